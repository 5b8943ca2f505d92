// The link in the real program: the program's window code with the real
// application library (data/app.so) in this process under a private X
// server, the runner's real screen channel and hot key, and the fake tablet
// on loopback, which the program finds through VELORA_LINK_DISCOVERY.
#include "channel/app_channels.h"
#include "channel/messenger.h"
#include "engine_window.h"
#include "link/screen_service.h"
#include "runner/x_server.h"
#include "screen_channel.h"
#include "task_queue.h"
#include "shell_fixture.h"
#include "support/fake_tablet.h"
#include "build_paths.h"

#include <QDir>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class LinkProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tablet.ok());
        _savedTmp = qgetenv("TMPDIR");
        qputenv("TMPDIR", tmp.toUtf8());
        qputenv("VELORA_LINK_DISCOVERY", QByteArray("127.0.0.1:") + QByteArray::number(tablet.udpPort()));
    }
    void TearDown() override
    {
        if (window) {
            window->close();
            window.reset();
            QTest::qWait(50);
        }
        qputenv("TMPDIR", _savedTmp);
    }

    // A library whose first-run setup is done, with one notebook.
    void prepareLibrary(const QString &language, const QString &appearance)
    {
        shell_test::clearHome();
        QDir().mkpath(tmp);
        Library library = shell_test::sampleLibrary(true);
        library.seenReleaseNotes = QStringLiteral("0.9.2");
        library.pendingTours.clear();
        library.appLanguage = language;
        library.appAppearance = appearance;
        shell_test::saveLibrary(std::move(library));
    }

    void start()
    {
        runner::EngineProject project;
        project.applicationLibrary = QString::fromUtf8(VELORA_APP_SO);
        window = std::make_unique<runner::EngineWindow>(std::move(project));
        ASSERT_TRUE(window->Create(QStringLiteral("Velora"), QPoint(10, 10), QSize(1100, 720)))
            << qPrintable(window->failure());
        ASSERT_TRUE(test_env::waitUntil([&] { return window->isVisible(); }, 10000));
    }

    QWidget *shown(const QString &name, int timeoutMs = 10000)
    {
        return shell_test::findShown(window.get(), name, timeoutMs);
    }

    void tap(const QString &name)
    {
        QWidget *w = shown(name);
        ASSERT_NE(w, nullptr) << qPrintable(name);
        QTest::qWait(300); // the route's slide ends
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
    }

    void typeInto(const QString &name, const QString &text)
    {
        QWidget *field = shown(name);
        ASSERT_NE(field, nullptr) << qPrintable(name);
        QLineEdit *editor = field->findChild<QLineEdit *>();
        ASSERT_NE(editor, nullptr);
        QTest::mouseClick(editor, Qt::LeftButton);
        QTest::keyClicks(editor, text);
    }

    void screenshot(const QString &name)
    {
        const QString dir = qEnvironmentVariable("VELORA_TEST_BIN") + QStringLiteral("/screenshots/link");
        QDir().mkpath(dir);
        EXPECT_TRUE(window->grab().save(dir + QStringLiteral("/program_") + name + QStringLiteral(".png")));
        EXPECT_TRUE(nothingCutOff(window.get())) << name.toStdString();
    }

    // Ctrl+Alt+S from another client of the X server.
    static void pressCtrlAltS()
    {
        int code = -1;
        runTool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+alt+s")}, &code);
        EXPECT_EQ(code, 0) << "xdotool failed";
    }

    QStringList liveFolders() const
    {
        return QDir(tmp).entryList({QStringLiteral("velora-live-*")}, QDir::Dirs | QDir::NoDotAndDotDot);
    }

    QString tmp = test_env::freshDir(QStringLiteral("tmp"));
    FakeTablet tablet;
    std::unique_ptr<runner::EngineWindow> window;

private:
    QByteArray _savedTmp;
};

// Stands in for the main window where the runner's screen channel serves
// without one: captures reply through its queue, drained here.
class DrainingHost : public QWidget {
public:
    std::function<void()> drain;
    bool event(QEvent *e) override
    {
        if (e->type() == runner::kScreenChannelMessage && drain) {
            drain();
            return true;
        }
        return QWidget::event(e);
    }
};

// Watches a window for being minimised.
struct MinimiseWatch : QObject {
    explicit MinimiseWatch(QWidget *w) : window(w) { w->installEventFilter(this); }
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::WindowStateChange && window->isMinimized())
            minimised = true;
        return false;
    }
    QWidget *window;
    bool minimised = false;
};

TEST_F(LinkProgram, FindPairSendByButtonAndHotKeySeeThePageDisconnectAndLeave)
{
    prepareLibrary(QStringLiteral("es"), QStringLiteral("light"));
    tablet.name = QStringLiteral("Tablet del aula");
    start();

    // 1. Library → "Conectar con la tablet" → the tablet is found → its code → connected.
    tap(QStringLiteral("connect-tablet-button"));
    ASSERT_NE(shown(QStringLiteral("link-device")), nullptr) << "the tablet was not found";
    QLineEdit *address = shown(QStringLiteral("link-address"))->findChild<QLineEdit *>();
    EXPECT_EQ(address->text(), QStringLiteral("127.0.0.1:%1").arg(tablet.port()));
    screenshot(QStringLiteral("pairing_found"));
    typeInto(QStringLiteral("link-code"), QStringLiteral("123456"));
    tap(QStringLiteral("link-connect"));
    ASSERT_NE(shown(QStringLiteral("link-connected")), nullptr);
    ASSERT_TRUE(tablet.waitForLive());

    // 2. "Enviar mi pantalla a la tablet": the window goes and comes back; the tablet gets the screen.
    MinimiseWatch watch(window.get());
    tap(QStringLiteral("link-send-screen"));
    ASSERT_TRUE(test_env::waitUntil([&] { return tablet.requestsTo("/slide").size() == 1; }, 15000));
    EXPECT_TRUE(watch.minimised);
    EXPECT_TRUE(test_env::waitUntil([&] { return !window->isMinimized() && window->isVisible(); }));
    const QImage first = QImage::fromData(tablet.requestsTo("/slide")[0].body, "PNG");
    EXPECT_EQ(first.size(), QSize(1920, 1080));
    const QPoint inside = window->geometry().center();

    // 3. Ctrl+Alt+S from another program sends another, with the window in it.
    pressCtrlAltS();
    ASSERT_TRUE(test_env::waitUntil([&] { return tablet.requestsTo("/slide").size() == 2; }, 15000));
    const QImage second = QImage::fromData(tablet.requestsTo("/slide")[1].body, "PNG");
    ASSERT_EQ(second.size(), QSize(1920, 1080));
    EXPECT_EQ(second.pixel(inside), window->grab().toImage().pixel(window->mapFromGlobal(inside)));
    EXPECT_NE(second.pixel(inside), qRgb(0, 0, 0));

    // 4. A page with strokes and a picture shows.
    const QByteArray picture = fakeTabletPicture(800, 1132);
    tablet.sendPage(fakeTabletPage(QStringLiteral("clase-1"), 40, true), picture, true);
    QWidget *canvas = shown(QStringLiteral("live-clase-1"));
    ASSERT_NE(canvas, nullptr);
    QTest::qWait(100);
    const QImage drawn = canvas->grab().toImage();
    EXPECT_TRUE(colorNear(drawn.pixelColor(drawn.width() / 2, drawn.height() / 3), QColor(0xE0, 0x7A, 0x3F), 12));
    ASSERT_EQ(liveFolders().size(), 1);
    EXPECT_EQ(QDir(tmp + QLatin1Char('/') + liveFolders()[0]).entryList(QDir::Files).size(), 1);
    screenshot(QStringLiteral("connected"));

    // 5. "Desconectar": Ctrl+Alt+S then sends nothing.
    tap(QStringLiteral("link-disconnect"));
    ASSERT_NE(shown(QStringLiteral("link-pairing")), nullptr);
    QTest::qWait(200);
    pressCtrlAltS();
    QTest::qWait(1500);
    EXPECT_EQ(tablet.requestsTo("/slide").size(), 2);

    // 6. Leaving removes the live folder.
    tap(QStringLiteral("link-back"));
    EXPECT_TRUE(test_env::waitUntil([&] { return liveFolders().isEmpty(); }));
    EXPECT_NE(shown(QStringLiteral("connect-tablet-button")), nullptr);
}

// A screen 4,400 pixels wide, captured by the runner's channel and encoded
// by the screen service: a PNG 2,200 wide with half the height.
TEST(LinkCapture, ARealCaptureOfAWideScreenIsHalved)
{
    channel::Messenger messenger;
    DrainingHost host;
    {
        XServer wide(QStringLiteral("4400x1100x24"));
        ASSERT_TRUE(wide.ok());
        runner::ScreenChannel channel(messenger.runner(), &host);
        host.drain = [&] { channel.DrainUiQueue(); };
        app_channels::setMessenger(&messenger.app());
        const QImage png = QImage::fromData(wait_task::wait(ScreenService::instance().capture()), "PNG");
        EXPECT_EQ(png.size(), QSize(2200, 550));
        EXPECT_EQ(png.pixel(1100, 275), qRgb(0, 0, 0));
    }
    // This process's own server: kept at its size.
    runner::ScreenChannel channel(messenger.runner(), &host);
    host.drain = [&] { channel.DrainUiQueue(); };
    const QImage png = QImage::fromData(wait_task::wait(ScreenService::instance().capture()), "PNG");
    EXPECT_EQ(png.size(), QSize(1920, 1080));
    app_channels::setMessenger(nullptr);
}

} // namespace
