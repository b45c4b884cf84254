#include "QloStandardDirs.h"

#include <QDir>
#include <gtest/gtest.h>

// The test main points every XDG folder at a private temporary folder.
TEST(StandardDirs, FollowTheXdgVariables)
{
    EXPECT_EQ(QloAppDataLocation(), QDir::cleanPath(qEnvironmentVariable("XDG_DATA_HOME")));
    EXPECT_EQ(QloConfigLocation(), QDir::cleanPath(qEnvironmentVariable("XDG_CONFIG_HOME")));
    EXPECT_EQ(QloRuntimeLocation(), QDir::cleanPath(qEnvironmentVariable("XDG_RUNTIME_DIR")));
}
