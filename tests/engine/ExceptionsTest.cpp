/*
 * Checks that JrnRaiseNested throws the requested type, caught through its base, with the outer
 * message, two carriage returns, then the inner one.
 */
#include "Jrn_Exceptions.h"
#include "TestPrinters.h"

#include <gtest/gtest.h>

TEST(JrnExceptions, NestedMessageJoinsWithTwoCarriageReturns)
{
    try {
        JrnRaiseNested<EJrnFileException>(QStringLiteral("A"), EZoException(QStringLiteral("B")));
    } catch (const EJrnException &e) {
        EXPECT_NE(dynamic_cast<const EJrnFileException *>(&e), nullptr);
        EXPECT_EQ(e.Message(), QStringLiteral("A\r\rB"));
        return;
    }
    FAIL() << "nothing raised";
}
