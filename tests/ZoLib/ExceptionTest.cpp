/*
 * Checks that library exceptions build their messages from numbered resource texts: details follow
 * the text after a blank line (CR LF twice) and are never read as a format, so "%" and "%s" in
 * them stay literal. ZoRaiseResFrom throws the requested subclass and puts the cause's what() text
 * into the details.
 */
#include "TestPrinters.h"
#include "ZoClasses.h"
#include "ZoRes.h"

#include <gtest/gtest.h>
#include <stdexcept>

namespace {
// A subclass with EZoException's constructors, used to check that ZoRaiseResFrom throws the class
// it is given.
class EParseFailed : public EZoException
{
public:
    using EZoException::EZoException;
};
} // namespace

TEST(Exception, ResourceTexts)
{
    EXPECT_EQ(EZoException::ResText(7001), ZoLibStr(7001));
    EXPECT_EQ(EZoException::ResText(7001, QStringLiteral("x")), ZoLibStr(7001) + QStringLiteral("\r\n\r\nx"));
    // The details are never taken as a format.
    const QString text = EZoException::ResFmtText(7005, {3, 7}, QStringLiteral("100% broken %s"));
    EXPECT_TRUE(text.endsWith(QStringLiteral("line 3, column 7.\r\n\r\n100% broken %s"))) << text.toStdString();
}

TEST(Exception, RaiseFromKeepsClassAndCause)
{
    try {
        ZoRaiseResFrom<EParseFailed>(std::runtime_error("disk on fire"), 7000, {});
        FAIL() << "no exception";
    } catch (const EParseFailed &e) {
        EXPECT_EQ(e.Message(), ZoLibStr(7000) + QStringLiteral("\r\n\r\ndisk on fire"));
    }
}
