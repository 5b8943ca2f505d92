// Test entry point: an application object on the offscreen platform and a
// temporary application-support folder for this process.
#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("VELORA_ASSET_DIR"))
        qputenv("VELORA_ASSET_DIR", VELORA_DEFAULT_ASSET_DIR);
    if (qEnvironmentVariableIsEmpty("VELORA_TEST_BIN"))
        qputenv("VELORA_TEST_BIN", VELORA_BUILD_DIR);
    QTemporaryDir home;
    qputenv("VELORA_HOME", home.path().toUtf8());
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
