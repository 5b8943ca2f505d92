// Test entry point: an application object on the offscreen platform and a
// temporary application-support folder for each case.
#include <QApplication>
#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

#include <map>
#include <memory>
#include <string>
#include "build_paths.h"

extern char **environ;

namespace {

// The cases of a suite share a process (cmake/VeloraTestSuites.cmake): each
// starts as it would in a process of its own, with a fresh empty VELORA_HOME,
// and leaves the environment and the default locale as it found them.
class FreshCase : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo &) override
    {
        _env.clear();
        for (char **e = environ; *e; ++e) {
            const std::string entry(*e);
            const auto eq = entry.find('=');
            if (eq != std::string::npos)
                _env.emplace(entry.substr(0, eq), entry.substr(eq + 1));
        }
        _locale = QLocale();
        _home = std::make_unique<QTemporaryDir>();
        qputenv("VELORA_HOME", _home->path().toUtf8());
    }

    void OnTestEnd(const ::testing::TestInfo &) override
    {
        std::map<std::string, std::string> now;
        for (char **e = environ; *e; ++e) {
            const std::string entry(*e);
            const auto eq = entry.find('=');
            if (eq != std::string::npos)
                now.emplace(entry.substr(0, eq), entry.substr(eq + 1));
        }
        for (const auto &[name, value] : now)
            if (!_env.count(name))
                ::unsetenv(name.c_str());
        for (const auto &[name, value] : _env) {
            const auto it = now.find(name);
            if (it == now.end() || it->second != value)
                ::setenv(name.c_str(), value.c_str(), 1);
        }
        QLocale::setDefault(_locale);
        _home.reset();
    }

    std::map<std::string, std::string> _env;
    QLocale _locale;
    std::unique_ptr<QTemporaryDir> _home;
};

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("VELORA_ASSET_DIR"))
        qputenv("VELORA_ASSET_DIR", VELORA_DEFAULT_ASSET_DIR);
    // Every save told what changed also compares the rest and stops the
    // test on a change nobody told of.
    if (qEnvironmentVariableIsEmpty("VELORA_CHECK_TOLD_SAVES"))
        qputenv("VELORA_CHECK_TOLD_SAVES", "1");
    if (qEnvironmentVariableIsEmpty("VELORA_TEST_BIN"))
        qputenv("VELORA_TEST_BIN", VELORA_BUILD_DIR);
    QTemporaryDir home;
    qputenv("VELORA_HOME", home.path().toUtf8());
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshCase);
    return RUN_ALL_TESTS();
}
