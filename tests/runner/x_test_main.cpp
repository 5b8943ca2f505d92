// Entry point of the tests that run the program's window code under a
// private X server, which lives for the whole run; the tests draw on it with
// the real window system.
#include "runner/x_server.h"
#include "build_paths.h"

#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

int main(int argc, char **argv)
{
    bool listing = false;
    for (int i = 1; i < argc; ++i)
        listing |= QByteArray(argv[i]).startsWith("--gtest_list_tests");
    std::unique_ptr<XServer> display;
    if (listing) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    } else {
        display = std::make_unique<XServer>(QStringLiteral("1920x1080x24"));
        if (!display->ok()) {
            std::fprintf(stderr, "no X server\n");
            return 1;
        }
        qputenv("QT_QPA_PLATFORM", "xcb");
    }
    // The device speaks English.
    qunsetenv("LC_ALL");
    qunsetenv("LC_MESSAGES");
    qunsetenv("LANGUAGE");
    qputenv("LANG", "en_US.UTF-8");
    qputenv("VELORA_ASSET_DIR", VELORA_DEFAULT_ASSET_DIR);
    qputenv("VELORA_TEST_BIN", VELORA_BUILD_DIR);
    QTemporaryDir home;
    qputenv("VELORA_HOME", home.path().toUtf8());
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
