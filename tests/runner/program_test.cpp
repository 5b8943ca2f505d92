// The program end to end, under a private X server, with a stand-in application library.
#include "runner/x_server.h"
#include "engine_window.h"
#include "support/session_bus.h"
#include "support/test_env.h"
#include "build_paths.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// Runs the built program as a child process and judges it from outside: by the report file, by X
// tools and by the exit status. start() passes the paths and the display in environment variables,
// and the tests then read the report through waitFor() and ask the child to end through the quit
// file. gtest builds a new fixture for each test, so no server or directory is shared between
// tests.
class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.ok()); }

    // A test that stops at a failed assertion can leave the child running. It is killed here,
    // while the X server member still exists. The pointer is null when the test never called
    // start().
    void TearDown() override
    {
        if (program && program->state() != QProcess::NotRunning) {
            program->kill();
            program->waitForFinished(5000);
        }
    }

    // Calling it again replaces the QProcess, and destroying a QProcess kills a child that still
    // runs, so end the earlier run first. The assertion at the end returns from this function
    // only: the test that called it goes on after a failed start.
    void start(const QStringList &arguments, const QMap<QString, QString> &env = {},
               const QString &executable = QString::fromUtf8(VELORA_PROGRAM))
    {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert("QT_QPA_PLATFORM", "xcb");
        e.insert("DISPLAY", server.display());
        e.insert("VELORA_APP_LIBRARY", QString::fromUtf8(VELORA_TEST_APP));
        e.insert("VELORA_TEST_REPORT", report);
        e.insert("VELORA_TEST_QUIT", quitFile);
        // Applied after the defaults above, so a test can replace any of them, as the small-screen
        // test does with DISPLAY. A null QString is the way to take a variable out altogether.
        for (auto it = env.begin(); it != env.end(); ++it) {
            if (it.value().isNull())
                e.remove(it.key());
            else
                e.insert(it.key(), it.value());
        }
        program = std::make_unique<QProcess>();
        program->setProcessEnvironment(e);
        program->start(executable, arguments);
        ASSERT_TRUE(program->waitForStarted(5000));
    }

    // Reads the report from its beginning on each call, one JSON object per line. A file that does
    // not exist yet gives an empty list. A line caught half written does not parse and becomes an
    // empty object, which matches no event name, so a later poll can still find it whole.
    std::vector<QJsonObject> events() const
    {
        std::vector<QJsonObject> out;
        QFile f(report);
        if (!f.open(QIODevice::ReadOnly))
            return out;
        for (const QByteArray &line : f.readAll().split('\n'))
            if (!line.isEmpty())
                out.push_back(QJsonDocument::fromJson(line).object());
        return out;
    }

    // The first report line of the event, waiting for it to appear.
    QJsonObject waitFor(const QString &event, int count = 1, int timeoutMs = 20000)
    {
        QJsonObject found;
        test_env::waitUntil(
            [&] {
                // The count restarts in each poll because events() returns the whole report again.
                // With count 2, the first match raises seen to 1 and is passed over, and the
                // second is kept.
                int seen = 0;
                for (const QJsonObject &o : events())
                    if (o["event"].toString() == event && ++seen == count) {
                        found = o;
                        return true;
                    }
                return false;
            },
            timeoutMs);
        // A timeout fails the test without stopping it. The caller then gets an empty object,
        // whose fields read as empty strings, 0 or false.
        EXPECT_FALSE(found.isEmpty()) << "no report of " << qPrintable(event);
        return found;
    }

    // The exit code, or a negative number that no exit code on Linux can equal: -999 after a
    // crash, -1000 when the wait fails. Call it once per run, because waitForFinished() also
    // returns false when QProcess already knows that the child has ended.
    int finish(int timeoutMs = 20000)
    {
        if (!program->waitForFinished(timeoutMs))
            return -1000;
        return program->exitStatus() == QProcess::NormalExit ? program->exitCode() : -999;
    }

    // Closes the window through the stand-in application; the program must end with 0.
    void quitAndExpectZero()
    {
        // Nothing is written: opening creates the file, and the temporary QFile closes it at the
        // end of the statement.
        QFile(quitFile).open(QIODevice::WriteOnly);
        EXPECT_EQ(finish(), 0) << program->readAllStandardError().constData();
    }

    // The top-level window titled "Velora": x, y, width, height in physical pixels.
    QRect windowGeometry() { return windowGeometry(server.display()); }
    static QRect windowGeometry(const QString &display)
    {
        const QString info = runTool("xwininfo", {"-display", display, "-name", "Velora"});
        // Takes the number that follows the field's name and a colon. A field that is not found
        // gives -1, so when the tool finds no window the result is (-1, -1, -1, -1) and the
        // comparison fails.
        const auto field = [&](const char *name) {
            const auto m = QRegularExpression(QString(name) + R"(:\s+(-?\d+))").match(info);
            return m.hasMatch() ? m.captured(1).toInt() : -1;
        };
        return {field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"), field("Height")};
    }

    // The title-bar theme hint that the program set on its window ("" when none).
    QString themeVariant()
    {
        const QString out = runTool("xprop", {"-display", server.display(), "-name", "Velora", "_GTK_THEME_VARIANT"});
        const auto m = QRegularExpression(R"re(_GTK_THEME_VARIANT\(UTF8_STRING\) = "([^"]*)")re").match(out);
        return m.hasMatch() ? m.captured(1) : QString();
    }

    // Larger than the biggest window below, so that each fits as it is.
    XServer server{QStringLiteral("2560x1600x24")};
    // Members are initialised in the order written, and report and quitFile are built from dir, so
    // dir must stay above them. program is last and thus destroyed first, before the server it is
    // connected to.
    QString dir = test_env::freshDir("program");
    QString report = dir + "/report.jsonl";
    QString quitFile = dir + "/quit";
    std::unique_ptr<QProcess> program;
};

QStringList toStrings(const QJsonValue &v)
{
    QStringList out;
    for (const QJsonValue &item : v.toArray())
        out << item.toString();
    return out;
}

} // namespace

TEST_F(ProgramTest, ArgumentsReachTheApplicationExactly)
{
    // The cases cover what is easily lost on the way: spaces, an empty list, letters outside
    // ASCII, and options such as -platform that Qt itself recognises and takes out of the argument
    // list.
    const QList<QStringList> cases = {
        {"a.velora", "x y"},
        {},
        {QString::fromUtf8("Ñandú ü.velora"), "-platform", "offscreen", "", "--reverse"},
    };
    for (const QStringList &arguments : cases) {
        SCOPED_TRACE(qPrintable(arguments.join('|')));
        // Both files must go before each new run. An old report would satisfy waitFor() at once
        // with the previous run's events, and an old quit file would already be there when the
        // program starts.
        QFile::remove(report);
        QFile::remove(quitFile);
        start(arguments);
        const QJsonObject first = waitFor("start");
        EXPECT_EQ(toStrings(first["arguments"]), arguments);
        EXPECT_FALSE(first["visible"].toBool()) << "the window shows only after the first frame";
        EXPECT_EQ(waitFor("shown")["title"].toString(), "Velora");
        quitAndExpectZero();
    }
}

// The expected values are a 1280x720 window at 10,10 multiplied by the scale: 1.5 gives 15,15 and
// 1920x1080. xwininfo knows nothing of Qt's scale factor and reports physical pixels.
TEST_F(ProgramTest, WindowSizeAndPlaceFollowTheScale)
{
    const struct {
        const char *scale;
        QRect expected;
    } cases[] = {
        {"1", {10, 10, 1280, 720}},
        {"1.25", {12, 12, 1600, 900}}, // 12.5 is truncated, not rounded
        {"1.5", {15, 15, 1920, 1080}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.scale);
        QFile::remove(report);
        QFile::remove(quitFile);
        start({}, {{"QT_SCALE_FACTOR", c.scale}});
        waitFor("shown");
        EXPECT_EQ(windowGeometry(), c.expected);
        quitAndExpectZero();
    }
}

// Tests the calculation alone, without server or child process. The size is cut down to the area
// and the position moves just far enough: 1920x1080 at 15,15 in a 1920x1040 area becomes 1920x1040
// at 0,0, while under a 32-pixel top panel only y changes, from 10 to 32. An empty area leaves the
// rectangle as it was.
TEST(ProgramWindow, FitsInsideTheWorkArea)
{
    const struct {
        QRect wanted, area, fitted;
    } cases[] = {
        {{10, 10, 1280, 720}, {0, 0, 1920, 1080}, {10, 10, 1280, 720}},
        {{10, 10, 1280, 720}, {0, 0, 800, 600}, {0, 0, 800, 600}},
        {{15, 15, 1920, 1080}, {0, 0, 1920, 1040}, {0, 0, 1920, 1040}}, // a panel at the bottom
        {{10, 10, 1280, 720}, {0, 32, 1366, 736}, {10, 32, 1280, 720}}, // a panel at the top
        {{10, 10, 1280, 720}, {1920, 0, 1280, 1024}, {1920, 10, 1280, 720}},
        {{10, 10, 1280, 720}, {}, {10, 10, 1280, 720}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(runner::fitToWorkArea(c.wanted, c.area), c.fitted) << c.area.width() << "x" << c.area.height();
}

TEST_F(ProgramTest, OnASmallScreenTheWindowOpensInsideIt)
{
    XServer small(QStringLiteral("800x600x24"));
    ASSERT_TRUE(small.ok());
    // The child runs on the second server, so the geometry must be asked of that display and not
    // of the fixture's. That server ends with the test body, which is why the program has to
    // finish before it.
    start({}, {{"DISPLAY", small.display()}});
    waitFor("shown");
    EXPECT_EQ(windowGeometry(small.display()), QRect(0, 0, 800, 600));
    quitAndExpectZero();
}

TEST_F(ProgramTest, AnApplicationThatCannotStartEndsWithStatus1)
{
    // data/app.so beside the program is missing.
    const QString lonely = dir + "/bin";
    QDir().mkpath(lonely);
    // Only the executable is copied, so the new directory has no data folder beside it.
    ASSERT_TRUE(QFile::copy(QString::fromUtf8(VELORA_PROGRAM), lonely + "/velora"));
    QFile(lonely + "/velora").setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    // The null value in the first case removes VELORA_APP_LIBRARY, which start() sets by default,
    // and the program then looks beside itself. The other cases leave the variable set, and the
    // last one makes the library itself return a failure.
    const struct {
        const char *name;
        QString executable;
        QMap<QString, QString> env;
        QString message;
    } cases[] = {
        {"no data/app.so beside the program", lonely + "/velora", {{"VELORA_APP_LIBRARY", QString()}},
         "the application library " + lonely + "/data/app.so does not exist"},
        {"a library that does not exist", QString::fromUtf8(VELORA_PROGRAM),
         {{"VELORA_APP_LIBRARY", dir + "/missing.so"}}, "the application library " + dir + "/missing.so does not exist"},
        {"a file that is not a library", QString::fromUtf8(VELORA_PROGRAM), {{"VELORA_APP_LIBRARY", report}},
         "cannot load the application library " + report},
        {"an application that fails to start", QString::fromUtf8(VELORA_PROGRAM), {{"VELORA_TEST_STATUS", "3"}},
         "the application library " + QString::fromUtf8(VELORA_TEST_APP) + " failed to start (status 3)"},
    };
    QFile(report).open(QIODevice::WriteOnly); // exists, and is no library
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        start({"a.velora"}, c.env, c.executable);
        EXPECT_EQ(finish(), 1);
        // Read after finish(), when the child has ended and its error output is complete. The
        // message is searched for, not compared whole, so other output around it does no harm.
        const QString err = QString::fromUtf8(program->readAllStandardError());
        EXPECT_TRUE(err.contains("velora: " + c.message)) << qPrintable(err);
    }
}

TEST_F(ProgramTest, TheApplicationReachesBothChannels)
{
    const QString pdf = dir + "/doc.pdf";
    {
        // The inner block matters: the painter is destroyed first and then the writer, which
        // completes the PDF before the program opens it.
        QPdfWriter writer(pdf);
        writer.setPageSize(QPageSize(QPageSize::A4));
        QPainter painter(&writer);
        painter.drawText(100, 100, "one");
        writer.newPage();
        painter.drawText(100, 100, "two");
    }
    start({}, {{"VELORA_TEST_PDF", pdf}});
    const QJsonObject count = waitFor("pdfPageCount");
    EXPECT_EQ(count["kind"].toString(), "success");
    EXPECT_EQ(count["value"].toInt(), 2);
    const QJsonObject capture = waitFor("capture");
    EXPECT_EQ(capture["kind"].toString(), "success");
    // The whole screen of the private server.
    EXPECT_EQ(capture["width"].toInt(), 2560);
    EXPECT_EQ(capture["height"].toInt(), 1600);
    // Four bytes per pixel and no padding between rows: 2560 * 1600 * 4 = 16384000.
    EXPECT_EQ(capture["bytes"].toInt(), 2560 * 1600 * 4);
    EXPECT_TRUE(waitFor("registerHotkey")["value"].toBool());

    waitFor("shown");
    int code = -1;
    // Sent only after the report of registerHotkey, because a key pressed before the registration
    // would reach nobody.
    runTool("xdotool", {"key", "ctrl+alt+s"}, &code);
    ASSERT_EQ(code, 0);
    const QJsonObject hotkey = waitFor("hotkey");
    EXPECT_EQ(hotkey["count"].toInt(), 1);
    EXPECT_TRUE(hotkey["nullArguments"].toBool());
    quitAndExpectZero();
    // Counted after the program has ended, when no further report can be added, so a late second
    // call would be seen as well.
    int hotkeys = 0;
    for (const QJsonObject &o : events())
        hotkeys += o["event"].toString() == "hotkey";
    EXPECT_EQ(hotkeys, 1);
}

TEST_F(ProgramTest, TitleBarFollowsTheDesktopTheme)
{
    // A bus of its own keeps the portal of the desktop that runs the tests from answering.
    SessionBus bus;
    ASSERT_FALSE(bus.address().isEmpty());

    // Without a settings portal the title bar is left alone.
    start({}, {{"DBUS_SESSION_BUS_ADDRESS", bus.address()}});
    waitFor("shown");
    EXPECT_EQ(themeVariant(), "");
    quitAndExpectZero();

    // Created only after the first run has ended, so that run cannot have met it. It must be ready
    // before the second start, because the theme is checked as soon as the window is shown.
    FakePortal portal(bus.address(), {"1"}); // prefers dark
    ASSERT_TRUE(portal.ready());

    QFile::remove(report);
    QFile::remove(quitFile);
    start({}, {{"DBUS_SESSION_BUS_ADDRESS", bus.address()}});
    waitFor("shown");
    EXPECT_EQ(themeVariant(), "dark");
    // The desktop switches while the program runs: the title bar follows.
    const struct {
        const char *scheme;
        const char *variant;
    } switches[] = {{"2", "light"}, {"1", "dark"}, {"0", "light"}};
    // Each step expects a variant other than the one before it (dark, then light, dark, light), so
    // a missed change cannot pass on the old value. The change has to travel over the bus to
    // another process, hence the polling.
    for (const auto &s : switches) {
        SCOPED_TRACE(s.scheme);
        portal.set(s.scheme);
        EXPECT_TRUE(test_env::waitUntil([&] { return themeVariant() == s.variant; }, 10000)) << qPrintable(themeVariant());
    }
    quitAndExpectZero();
}
