// The link screen driven by its identifiers, against the fake tablet over
// loopback and a stand-in for the runner's screen channel.
#include "link/link_screen.h"

#include "file_dialogs.h"
#include "ink_canvas.h"
#include "link/fake_screen_runner.h"
#include "screens/home/shell_parts.h"
#include "support/fake_tablet.h"
#include "support/test_env.h"
#include "support/wait_task.h"
#include "ui/components/app_button.h"
#include "ui/components/app_text.h"
#include "ui/components/app_text_field.h"
#include "ui/components/inline_message.h"
#include "ui/components/text_controller.h"
#include "ui/navigator.h"
#include "ui/widget_fixture.h"
#include "build_paths.h"

#include <QDir>
#include <QFile>
#include <QProcess>

namespace {

// Expected for a code the tablet rejects while pairing, and also for a slide that it answers with
// 403.
const QString kWrongCode = QStringLiteral("El código no coincide con el de la tablet.");

// The process's memory now and at its peak, in KiB.
qint64 memoryKiB(const char *field)
{
    // The kernel's own figures for this process. VmRSS is what is resident now; VmHWM is the
    // highest that has ever been, and it does not fall when memory is given back.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // The field is given with its colon, so that it matches one line only. For "VmRSS:", a line
    // "VmRSS:     5120 kB" is cut to "5120 kB" after trimming, and its first word gives 5120.
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qsizetype(qstrlen(field))).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// Drives a LinkScreen as a user would, by clicks and keys on named widgets, and reads the screen's
// private state to know when a step is over. The tablet and the runner are members in this
// process, so a test must wait with the event loop running before it looks at what either
// received.
class LinkScreenTest : public UiTest {
protected:
    void SetUp() override
    {
        // The base goes first because the window resized below comes from it.
        UiTest::SetUp();
        window->resize(1000, 760);
        _savedTmp = qgetenv("TMPDIR");
        // The live folders are made under TMPDIR. With a folder of the test's own there,
        // liveFolders() counts what this test made and nothing else. It has to be set before a
        // screen connects.
        qputenv("TMPDIR", tmp.toUtf8());
        ASSERT_TRUE(tablet.ok());
        // Opening the screen starts a search at once, so the search's target is set here, ahead of
        // any open().
        searchAt(tablet.udpPort());
    }
    void TearDown() override
    {
        // A test's file dialog handler may hold references to that test's local variables, which
        // are gone by now.
        file_dialogs::setForTests({});
        // The screen goes with its window while the tablet and the runner, members of the fixture,
        // still exist. The search target and TMPDIR are put back only after that.
        window.reset();
        settle();
        LinkClient::setDiscoveryForTests(std::nullopt);
        qputenv("TMPDIR", _savedTmp);
        UiTest::TearDown();
    }

    // Points the search at one loopback port instead of the network. The short default keeps each
    // search brief; a very long wait holds the screen in its searching state for as long as a test
    // needs to look at it.
    static void searchAt(quint16 port, int waitMs = 150)
    {
        LinkClient::DiscoverOptions o;
        o.target = QStringLiteral("127.0.0.1");
        o.port = port;
        o.waitMs = waitMs;
        LinkClient::setDiscoveryForTests(o);
    }

    // Puts the link screen over a plain home route, so that going back has somewhere to return to.
    // Pass false to get the screen while its first search is still running.
    LinkScreen *open(bool waitForSearch = true)
    {
        auto *home = new QWidget;
        nav = place(new core::Navigator(home), window->rect());
        (void)link_screen::openLink(home);
        screen = qobject_cast<LinkScreen *>(nav->top());
        EXPECT_NE(screen, nullptr);
        if (waitForSearch) {
            // The null check matters when the cast above failed: the wait then times out and
            // reports it, where a plain dereference would crash.
            EXPECT_TRUE(test_env::waitUntil([&] { return screen && !screen->_searching; }));
        }
        settle();
        return screen;
    }

    template <class W = QWidget>
    W *find(const QString &name)
    {
        // Looks among the widgets on show, so null also means "not on view". The tests rely on
        // that to check that a view or a button is absent.
        return shownChild<W>(window.get(), name);
    }
    void press(const QString &name)
    {
        QWidget *w = find(name);
        // A failed ASSERT leaves this helper, not the test that called it; the test goes on with
        // its next line.
        ASSERT_NE(w, nullptr) << name.toStdString();
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        // This lets the click take effect on the screen but does not wait for the tablet's answer.
        // Callers wait for _busy or _searching to clear.
        settle();
    }
    void type(const QString &name, const QString &text)
    {
        auto *field = find<AppTextField>(name);
        ASSERT_NE(field, nullptr) << name.toStdString();
        // The field is emptied first, since typed keys would otherwise be added to the text
        // already there, such as an address that the search filled in.
        field->setText(QString());
        QTest::keyClicks(field->editor(), text);
    }
    QString fieldText(const QString &name)
    {
        auto *field = find<AppTextField>(name);
        // A marker that differs from the empty string, so that a missing field is not taken for an
        // empty one.
        return field ? field->text() : QStringLiteral("(none)");
    }
    // The message shown (Spanish source), "" when none.
    QString message(MessageTone *tone = nullptr)
    {
        // The tone is written only when a message is on show. Callers start it at a value other
        // than the one they expect, so that a missing message cannot pass the tone check.
        auto *m = find<InlineMessage>(QStringLiteral("link-message"));
        if (m && tone)
            *tone = m->tone();
        return m ? m->messageText()->text() : QString();
    }
    QString address() const { return QStringLiteral("127.0.0.1:%1").arg(tablet.port()); }

    // Pairs with the fake tablet through the fields and the button.
    void connectScreen()
    {
        type(QStringLiteral("link-address"), address());
        // The code is taken from the tablet at this moment, so a test that changes tablet.code
        // first still pairs.
        type(QStringLiteral("link-code"), tablet.code);
        press(QStringLiteral("link-connect"));
        // Both conditions are needed: _busy is also clear after a failed attempt, and the client
        // alone does not tell that connecting is over.
        ASSERT_TRUE(test_env::waitUntil([&] { return screen->_client && !screen->_busy; }, 10000)) << message().toStdString();
        // Pages travel over the live connection, so the tablet must have it open before a test
        // sends one.
        ASSERT_TRUE(tablet.waitForLive());
        settle();
    }
    // The canvas is named after its page's id. showPage() keeps shownId up to date; a test that
    // sends a page in another way has to set it by hand.
    InkCanvas *liveCanvas() { return find<InkCanvas>(QStringLiteral("live-") + shownId); }
    // Sends a page and waits until the screen shows it.
    void showPage(const QString &id, const std::optional<QByteArray> &png, bool hasImage, bool material = true)
    {
        // Pages are told apart by pointer as well as by id. When "p1" is sent twice, the id
        // matches at once the second time, but the page on the screen is still _last, so the wait
        // goes on until the second message has made a new page.
        const int before = _shown;
        tablet.sendPage(fakeTabletPage(id, 6, material), png, hasImage);
        ASSERT_TRUE(test_env::waitUntil([&] {
            if (screen->_livePage && screen->_livePage->id == id && screen->_livePage != _last) {
                _last = screen->_livePage;
                ++_shown;
            }
            return _shown > before;
        }));
        shownId = id;
        settle();
    }
    QStringList livePictures() const
    {
        // Read from the disk, not from the screen's memory, so a picture file left behind is
        // counted too. Without a screen or a live folder the list is empty.
        return screen && screen->_liveFolder ? QDir(*screen->_liveFolder).entryList(QDir::Files) : QStringList{};
    }
    QStringList liveFolders() const
    {
        // Searched by name pattern and without asking the screen, so it still works once the
        // screen has been destroyed.
        return QDir(tmp).entryList({QStringLiteral("velora-live-*")}, QDir::Dirs | QDir::NoDotAndDotDot);
    }

    QString tmp = test_env::freshDir(QStringLiteral("tmp"));
    FakeTablet tablet;
    FakeScreenRunner runner;
    core::Navigator *nav = nullptr;
    // Becomes null when the screen is destroyed, which is how the tests learn that leaving it is
    // complete.
    QPointer<LinkScreen> screen;
    QString shownId;

private:
    QByteArray _savedTmp;
    // The page seen by the last showPage(), and below it the number of pages seen so far.
    NotePagePtr _last;
    int _shown = 0;
};

TEST_F(LinkScreenTest, TheAddressAndTheCodeAreCheckedBeforeAnythingIsSent)
{
    open();
    struct Case {
        QString address, code, message; // no message: connects
    };
    const QString badAddress = QStringLiteral("Escribe la dirección que muestra la tablet.");
    const QString badCode = QStringLiteral("Escribe el código de 6 dígitos de la tablet.");
    // Each bad row has one fault and a valid other field, so the message shows which check stopped
    // it. The row that connects is the last, because it takes the screen out of the pairing view.
    const std::vector<Case> cases{
        {QStringLiteral(":8080"), QStringLiteral("123456"), badAddress},
        {QStringLiteral("tablet"), QStringLiteral("123456"), badAddress},
        {QStringLiteral("tablet:abc"), QStringLiteral("123456"), badAddress},
        {QStringLiteral("a:b:1"), QStringLiteral("123456"), badAddress},
        {address(), QStringLiteral("12345"), badCode},
        {address(), QStringLiteral("12a456"), badCode},
        {address(), QStringLiteral("١٢٣٤٥٦"), badCode}, // digits, but not the six that the tablet shows
        {QStringLiteral("  ") + address() + QStringLiteral(" "), QStringLiteral(" 123456 "), QString()},
    };
    for (const Case &c : cases) {
        // Counted anew for each row, so that a single request sent for a bad address or code fails
        // that row.
        const int requests = int(tablet.requests.size());
        screen->_address->setText(c.address);
        screen->_code->setText(c.code);
        press(QStringLiteral("link-connect"));
        if (c.message.isEmpty()) {
            ASSERT_TRUE(test_env::waitUntil([&] { return screen->_client && !screen->_busy; }));
            EXPECT_EQ(find(QStringLiteral("link-connected")) != nullptr, true);
            // The code was entered as " 123456 " with spaces around it; the header shows that they
            // are removed before sending.
            EXPECT_EQ(tablet.requests.first().header("x-velora-code"), QByteArray("123456"));
        } else {
            MessageTone tone = MessageTone::info;
            EXPECT_EQ(message(&tone), c.message) << c.address.toStdString() << " " << c.code.toStdString();
            EXPECT_EQ(tone, MessageTone::warning);
            EXPECT_EQ(tablet.requests.size(), requests) << "sent for " << c.address.toStdString();
        }
    }
}

TEST_F(LinkScreenTest, OneTabletFoundFillsAnEmptyAddressFieldOnly)
{
    // The tablet answers this first search while the address field is empty, so its address is
    // filled in.
    open();
    EXPECT_EQ(fieldText(QStringLiteral("link-address")), address());
    ASSERT_NE(find(QStringLiteral("link-device")), nullptr);
    EXPECT_EQ(find<shell_parts::PlainText>(QStringLiteral("link-device-name"))->text(), QStringLiteral("Tablet de Ana"));
    EXPECT_EQ(find<shell_parts::PlainText>(QStringLiteral("link-device-address"))->text(), address());

    // What the user typed must outlast a new search, even when that search finds exactly one
    // tablet.
    type(QStringLiteral("link-address"), QStringLiteral("otra:1234"));
    press(QStringLiteral("link-search-again"));
    // The searching note takes the place of the button, so a second search cannot be started by a
    // click during the first.
    EXPECT_NE(find(QStringLiteral("link-searching")), nullptr);
    EXPECT_EQ(find(QStringLiteral("link-search-again")), nullptr);
    ASSERT_TRUE(test_env::waitUntil([&] { return !screen->_searching; }));
    settle();
    EXPECT_EQ(fieldText(QStringLiteral("link-address")), QStringLiteral("otra:1234"));

    // Two tablets: the field stays empty until one is tapped.
    tablet.discoveryReplies = QList<QByteArray>{"{\"name\":\"Uno\",\"port\":5000}", "{\"name\":\"Dos\",\"port\":5001}"};
    // The field is empty again, as it was for the single tablet, so the two replies are the only
    // reason that nothing is filled in.
    type(QStringLiteral("link-address"), QString());
    press(QStringLiteral("link-search-again"));
    ASSERT_TRUE(test_env::waitUntil([&] { return !screen->_searching; }));
    settle();
    EXPECT_EQ(fieldText(QStringLiteral("link-address")), QString());
    // This list includes hidden widgets too, so a count of 2 also shows that the row from the
    // earlier search is gone.
    const QList<QWidget *> rows = window->findChildren<QWidget *>(QStringLiteral("link-device"));
    ASSERT_EQ(rows.size(), 2);
    QTest::mouseClick(rows[1], Qt::LeftButton, {}, rows[1]->rect().center());
    // The reply for "Dos" holds only a name and the port 5001; the host part is not in its text.
    EXPECT_EQ(fieldText(QStringLiteral("link-address")), QStringLiteral("127.0.0.1:5001"));

    // None: the hint to type the address.
    tablet.discoveryReplies = QList<QByteArray>{};
    press(QStringLiteral("link-search-again"));
    ASSERT_TRUE(test_env::waitUntil([&] { return !screen->_searching; }));
    EXPECT_NE(find(QStringLiteral("link-no-devices")), nullptr);
    EXPECT_EQ(find(QStringLiteral("link-device")), nullptr);
}

TEST_F(LinkScreenTest, AFailedConnectionStaysOnThePairingViewWithItsFields)
{
    open();
    struct Case {
        const char *what;
        std::function<void()> script;
        QString message;
    };
    // The order of the rows matters: each script first undoes the setting of the row before, so
    // that one thing at a time stands in the way of the connection.
    const std::vector<Case> cases{
        {"wrong code", [&] { tablet.code = QStringLiteral("999999"); }, kWrongCode},
        {"refused", [&] {
             tablet.code = QStringLiteral("123456");
             tablet.status = 500;
         },
         QStringLiteral("La tablet no aceptó la imagen.")},
        {"live refused", [&] {
             tablet.status.reset();
             tablet.refuseLive = true;
         },
         QStringLiteral("No se pudo conectar. Revisa que ambos estén en la misma red wifi.")},
        {"hot key call failed", [&] {
             tablet.refuseLive = false;
             // Only the registration fails and other calls succeed, so the failed connection can
             // come from nothing else on the channel.
             runner.answer = [](const channel::MethodCall &call, channel::MethodResult &r) {
                 if (call.method == QLatin1String("registerHotkey"))
                     r.error(QStringLiteral("hotkey"), QStringLiteral("no"));
                 else
                     r.success();
             };
         },
         QStringLiteral("No se pudo conectar. Revisa que ambos estén en la misma red wifi.")},
    };
    for (const Case &c : cases) {
        c.script();
        type(QStringLiteral("link-address"), address());
        type(QStringLiteral("link-code"), QStringLiteral("123456"));
        press(QStringLiteral("link-connect"));
        ASSERT_TRUE(test_env::waitUntil([&] { return !screen->_busy; })) << c.what;
        settle();
        EXPECT_EQ(message(), c.message) << c.what;
        // A failed attempt leaves no client behind, and both fields keep their text so that the
        // user can try again without retyping.
        EXPECT_FALSE(screen->_client) << c.what;
        EXPECT_NE(find(QStringLiteral("link-pairing")), nullptr) << c.what;
        EXPECT_EQ(fieldText(QStringLiteral("link-address")), address()) << c.what;
        EXPECT_EQ(fieldText(QStringLiteral("link-code")), QStringLiteral("123456")) << c.what;
        // An attempt can fail after the live connection was opened. That connection has to be
        // closed as well, or it would stay open beside the next attempt's. The tablet hears of the
        // close a little later, hence the wait.
        EXPECT_TRUE(test_env::waitUntil([&] { return !tablet.liveOpen(); })) << c.what;
    }

    // A port where nobody listens.
    runner.answer = nullptr;
    type(QStringLiteral("link-address"), QStringLiteral("127.0.0.1:%1").arg(fakeTabletClosedPort()));
    press(QStringLiteral("link-connect"));
    ASSERT_TRUE(test_env::waitUntil([&] { return !screen->_busy; }));
    // Finding nobody at the address has a message of its own, different from the one for a tablet
    // that was reached but could not be connected to.
    EXPECT_EQ(message(), QStringLiteral("No se encontró la tablet. Revisa que ambos estén en la misma red wifi."));
}

TEST_F(LinkScreenTest, TheHotKeyIsRegisteredOnlyWhileConnected)
{
    open();
    // Opening the screen and searching make no call to the runner; the hot key is left alone until
    // a tablet is connected.
    EXPECT_TRUE(runner.calls.empty());
    connectScreen();
    EXPECT_EQ(runner.methods(), QStringList{QStringLiteral("registerHotkey")});
    EXPECT_EQ(find<AppText>(QStringLiteral("link-hotkey-note"))->text(),
              QStringLiteral("Atajo: Ctrl+Alt+S envía la pantalla desde cualquier programa, por ejemplo durante una "
                             "clase virtual."));
    EXPECT_EQ(find<shell_parts::PlainText>(QStringLiteral("link-title"))->text(),
              QStringLiteral("Conectado con Tablet de Ana"));

    runner.pressHotkey();
    ASSERT_TRUE(test_env::waitUntil([&] { return tablet.requestsTo("/slide").size() == 1; }));
    // First that the argument is there as a bool, then its value. The hot key captures with hide
    // false, so that the screen is sent as it stands; the button on this screen passes true.
    EXPECT_EQ(runner.calls.back().arguments.find(QStringLiteral("hide"))->as<bool>() != nullptr, true);
    EXPECT_FALSE(*runner.calls.back().arguments.find(QStringLiteral("hide"))->as<bool>());
    EXPECT_EQ(QImage::fromData(tablet.requestsTo("/slide")[0].body, "PNG").size(), runner.screen.size());
    ASSERT_TRUE(test_env::waitUntil([&] { return !screen->_busy; }));
    MessageTone tone = MessageTone::warning;
    EXPECT_EQ(message(&tone), QStringLiteral("Enviada a la tablet."));
    EXPECT_EQ(tone, MessageTone::info);

    press(QStringLiteral("link-disconnect"));
    EXPECT_TRUE(test_env::waitUntil([&] { return runner.count("unregisterHotkey") == 1; }));
    EXPECT_NE(find(QStringLiteral("link-pairing")), nullptr);
    // Disconnecting also clears the "sent" message, which belonged to the connected view.
    EXPECT_EQ(message(), QString());
    // With the key released, the press is refused by the runner and no second capture is asked
    // for: the count stays at the 1 from before.
    runner.pressHotkey();
    EXPECT_TRUE(test_env::waitUntil([&] { return runner.hotkeyRefusals == 1; }));
    EXPECT_EQ(runner.count("capture"), 1);

    // A hot key that another program holds: the note says so, and nothing is released.
    runner.grantHotkey = false;
    // A key that is not granted does not stop the connection. An error from the registration call
    // does, as the table of failed connections shows.
    connectScreen();
    EXPECT_EQ(find<AppText>(QStringLiteral("link-hotkey-note"))->text(),
              QStringLiteral("El atajo Ctrl+Alt+S no está disponible: otro programa lo usa."));
    press(QStringLiteral("link-disconnect"));
    EXPECT_EQ(runner.count("unregisterHotkey"), 1);
}

TEST_F(LinkScreenTest, SlidesFromTheScreenAndFromAFile)
{
    open();
    connectScreen();
    press(QStringLiteral("link-send-screen"));
    ASSERT_TRUE(test_env::waitUntil([&] { return !screen->_busy; }));
    ASSERT_EQ(tablet.requestsTo("/slide").size(), 1);
    // The button hides the program's own window for the capture, unlike the hot key.
    EXPECT_TRUE(*runner.calls.back().arguments.find(QStringLiteral("hide"))->as<bool>());
    EXPECT_EQ(message(), QStringLiteral("Enviada a la tablet."));

    // The file's bytes as they are.
    const QString file = test_env::freshDir(QStringLiteral("pictures")) + QStringLiteral("/pizarra.jpg");
    const QByteArray bytes = QByteArray("\xff\xd8\xff\xe0 not really a jpeg", 24);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size());
    f.close();
    file_dialogs::Request asked;
    // No value stands for a dialog that the user cancels: the handler then returns an empty list,
    // and no slide may be sent.
    std::optional<QString> answer;
    file_dialogs::setForTests([&](const file_dialogs::Request &r) {
        asked = r;
        return answer ? QStringList{*answer} : QStringList{};
    });
    press(QStringLiteral("link-send-file")); // cancelled
    EXPECT_EQ(tablet.requestsTo("/slide").size(), 1);
    ASSERT_EQ(asked.groups.size(), 1u);
    EXPECT_EQ(asked.groups[0].label, QStringLiteral("Imagen"));
    EXPECT_EQ(asked.groups[0].extensions, (QStringList{"png", "jpg", "jpeg"}));
    answer = file;
    press(QStringLiteral("link-send-file"));
    ASSERT_TRUE(test_env::waitUntil([&] { return tablet.requestsTo("/slide").size() == 2 && !screen->_busy; }));
    EXPECT_EQ(tablet.requestsTo("/slide")[1].body, bytes);
    // The picture is not encoded again, and its request carries the type image/png even though the
    // file is a .jpg.
    EXPECT_EQ(tablet.requestsTo("/slide")[1].header("content-type"), QByteArray("image/png"));

    // Failures show in the connected view.
    tablet.status = 403;
    press(QStringLiteral("link-send-screen"));
    ASSERT_TRUE(test_env::waitUntil([&] { return !screen->_busy; }));
    // A 403 for a slide gives the same text as a wrong code at pairing, but the screen stays
    // connected.
    EXPECT_EQ(message(), kWrongCode);
    EXPECT_NE(find(QStringLiteral("link-connected")), nullptr);
    // The channel's own error text is not what the user sees. The tablet is still set to answer
    // 403, so getting the general message instead of the wrong-code one also shows that the
    // failure came before any request.
    runner.answer = [](const channel::MethodCall &, channel::MethodResult &r) {
        r.error(QStringLiteral("capture"), QStringLiteral("No se pudo capturar la pantalla."));
    };
    press(QStringLiteral("link-send-screen"));
    ASSERT_TRUE(test_env::waitUntil([&] { return !screen->_busy; }));
    EXPECT_EQ(message(), QStringLiteral("No se pudo enviar a la tablet."));
}

TEST_F(LinkScreenTest, LivePagesWithAndWithoutPictures)
{
    open();
    connectScreen();
    EXPECT_NE(find(QStringLiteral("link-waiting")), nullptr);
    const QByteArray first = fakeTabletPicture(400, 566);
    const QByteArray second = fakeTabletPicture(300, 424);

    // One message and what must follow from it. Bytes in png replace the one picture that the
    // screen keeps; hasImage tells whether the page shows the kept picture. The two are
    // independent, so a picture can arrive unshown and be shown by a later page.
    struct Step {
        const char *what;
        QString id;
        std::optional<QByteArray> png;
        bool hasImage;
        std::optional<QByteArray> shows; // the picture the page shows (none: no picture)
        // True when the page's id differs from the one before, and for the first page. A page with
        // the same id is shown in the canvas that is already there.
        bool freshCanvas;
    };
    // Followed through: the second picture arrives in the fourth step with hasImage false, so "p1"
    // shows none. In the fifth, "p2" brings no bytes but has hasImage true, and shows that second
    // picture.
    const std::vector<Step> steps{
        {"a picture", QStringLiteral("p1"), first, true, first, true},
        {"the same picture", QStringLiteral("p1"), std::nullopt, true, first, false},
        {"no picture, one received before", QStringLiteral("p1"), std::nullopt, false, std::nullopt, false},
        {"a new picture the page does not show", QStringLiteral("p1"), second, false, std::nullopt, false},
        {"that picture on another page", QStringLiteral("p2"), std::nullopt, true, second, true},
        {"a new page with a new picture", QStringLiteral("p3"), first, true, first, true},
    };
    // Null at the start, which makes the first canvas count as fresh. It also turns null when a
    // canvas is destroyed, so a new canvas at the same address is not mistaken for the old one.
    QPointer<InkCanvas> canvas;
    for (const Step &s : steps) {
        showPage(s.id, s.png, s.hasImage);
        InkCanvas *now = liveCanvas();
        ASSERT_NE(now, nullptr) << s.what;
        EXPECT_EQ(now != canvas.data(), s.freshCanvas) << s.what;
        // Hidden canvases count here, so the replaced one has to be gone and not just out of
        // sight.
        EXPECT_EQ(window->findChildren<InkCanvas *>().size(), 1) << s.what;
        canvas = now;
        EXPECT_TRUE(now->inputDisabled()) << s.what;
        const std::optional<QString> &picture = now->page()->pdfImage;
        EXPECT_EQ(picture.has_value(), s.shows.has_value()) << s.what;
        if (picture && s.shows) {
            QFile f(*picture);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << s.what;
            EXPECT_EQ(f.readAll(), *s.shows) << s.what;
            EXPECT_TRUE(picture->startsWith(*screen->_liveFolder)) << s.what;
            // Drawn: the picture's orange block shows in the middle of the canvas.
            const QImage drawn = now->grab().toImage();
            const QColor middle = drawn.pixelColor(drawn.width() / 2, drawn.height() / 3);
            EXPECT_TRUE(colorNear(middle, QColor(0xE0, 0x7A, 0x3F), 12)) << s.what;
        }
        // This holds in the steps that show no picture too: the kept file stays, ready for a page
        // that refers to it.
        EXPECT_EQ(livePictures().size(), 1) << s.what; // the last picture only
    }

    // The tablet cannot say where the page's picture is.
    json::Object page = fakeTabletPage(QStringLiteral("p4"), 2, true);
    page["pdfImage"] = "/etc/hostname";
    tablet.sendText(QString::fromUtf8(FakeTablet::pageMessage(page, std::nullopt, false)));
    ASSERT_TRUE(test_env::waitUntil([&] { return screen->_livePage->id == QStringLiteral("p4"); }));
    EXPECT_FALSE(screen->_livePage->pdfImage);

    // Messages that cannot be read are dropped; the page stays.
    shownId = QStringLiteral("p4");
    // In turn: bytes that are not a picture, a picture of another format, a page whose id is a
    // number, and a page that is a list instead of an object.
    for (const QByteArray &bad : {FakeTablet::pageMessage(fakeTabletPage("p5", 2, true), QByteArray("not base64!!"), true),
                                  FakeTablet::pageMessage(fakeTabletPage("p5", 2, true), QByteArray("GIF89a...."), true),
                                  QByteArray("{\"type\":\"page\",\"page\":{\"id\":5},\"hasImage\":false}"),
                                  QByteArray("{\"type\":\"page\",\"page\":[],\"hasImage\":false}")})
        tablet.sendText(QString::fromUtf8(bad));
    // Messages on one connection arrive in order. Once "p6" is on the screen the four before it
    // have been dealt with, so no fixed delay is needed before checking that they left no file and
    // no message.
    tablet.sendPage(fakeTabletPage(QStringLiteral("p6"), 2, false), std::nullopt, false);
    ASSERT_TRUE(test_env::waitUntil([&] { return screen->_livePage->id == QStringLiteral("p6"); }));
    EXPECT_EQ(livePictures().size(), 1);
    EXPECT_EQ(message(), QString());

    // A frame that is not JSON: the connection is reported lost, the page stays.
    tablet.sendText(QStringLiteral("<html>"));
    // Text that is not JSON at all is treated more strictly than a page that cannot be read: it
    // counts as a lost connection.
    ASSERT_TRUE(test_env::waitUntil([&] { return !message().isEmpty(); }));
    EXPECT_EQ(message(), QStringLiteral("Se perdió la conexión con la tablet."));
    shownId = QStringLiteral("p6");
    EXPECT_NE(liveCanvas(), nullptr);
}

TEST_F(LinkScreenTest, ANormalCloseKeepsThePageWithoutAMessage)
{
    open();
    connectScreen();
    showPage(QStringLiteral("pagina"), fakeTabletPicture(200, 283), true);
    tablet.closeLive();
    // The end of the subscription is awaited first; checking straight after the close would find
    // no message simply because the screen had not noticed yet.
    ASSERT_TRUE(test_env::waitUntil([&] { return screen->_subscription && screen->_subscription->ended(); }));
    settle();
    EXPECT_NE(liveCanvas(), nullptr);
    EXPECT_EQ(message(), QString());
    // Losing the live connection by a normal close does not undo the pairing.
    EXPECT_TRUE(screen->_client);
}

TEST_F(LinkScreenTest, LeavingClosesEverythingAndRemovesTheLiveFolder)
{
    open();
    connectScreen();
    showPage(QStringLiteral("pagina"), fakeTabletPicture(200, 283), true);
    ASSERT_EQ(liveFolders().size(), 1);
    // A new connection has a folder of its own; the last one goes.
    press(QStringLiteral("link-disconnect"));
    // Disconnecting leaves the folder in place; connecting again replaces it, so there is one
    // folder at each of these points.
    EXPECT_EQ(liveFolders().size(), 1);
    connectScreen();
    EXPECT_EQ(liveFolders().size(), 1);
    // The remembered picture must go with the old connection. Otherwise a page with hasImage true
    // and no bytes could show a picture from the earlier one.
    EXPECT_FALSE(screen->_lastPicture);

    press(QStringLiteral("link-back"));
    ASSERT_TRUE(test_env::waitUntil([&] { return screen.isNull(); }));
    EXPECT_TRUE(liveFolders().isEmpty());
    // One release from the disconnect and one from leaving. The call and the close may arrive
    // after the screen has been destroyed, so both are waited for.
    EXPECT_TRUE(test_env::waitUntil([&] { return runner.count("unregisterHotkey") == 2; }));
    EXPECT_TRUE(test_env::waitUntil([&] { return !tablet.liveOpen(); }));
}

TEST_F(LinkScreenTest, TheCodeIsNeverLogged)
{
    // The message handler is a plain function pointer, so its lambda cannot capture a local
    // variable; a static one needs no capture. It is cleared because it would keep its lines if
    // the test ran twice in one process.
    static QStringList logged;
    logged.clear();
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext &, const QString &text) { logged << text; });
    open();
    // Set before pairing, as connectScreen() types whatever code the tablet has. The search below
    // for these digits covers the pairing, a page, a slide, a broken frame and an abnormal close.
    tablet.code = QStringLiteral("482913");
    connectScreen();
    showPage(QStringLiteral("pagina"), std::nullopt, false);
    press(QStringLiteral("link-send-screen"));
    ASSERT_TRUE(test_env::waitUntil([&] { return !screen->_busy; }));
    tablet.sendText(QStringLiteral("roto"));
    tablet.closeLive(QWebSocketProtocol::CloseCodeProtocolError);
    press(QStringLiteral("link-back"));
    ASSERT_TRUE(test_env::waitUntil([&] { return screen.isNull(); }));
    qInstallMessageHandler(previous);
    for (const QString &line : logged)
        EXPECT_FALSE(line.contains(QStringLiteral("482913"))) << line.toStdString();
}

// ---- a hostile tablet, in a process of its own so that its memory is not the test's ----------

class HostileTablet : public LinkScreenTest {
protected:
    void SetUp() override
    {
        // The base also sets up the tablet in this process, and the search finds that one. Typing
        // the helper's address below replaces it, so the screen pairs with the helper.
        LinkScreenTest::SetUp();
        // Standard output carries the helper's answers and is read line by line; its errors go
        // straight to the test's own output and cannot mix with them.
        helper.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        helper.start(QString::fromUtf8(VELORA_FAKE_TABLET), {"--bind", "127.0.0.1"});
        ASSERT_TRUE(helper.waitForStarted(5000));
        const QByteArray ready = line();
        ASSERT_TRUE(ready.startsWith("ready ")) << ready.constData();
        // The third word of the "ready" line is the port to pair with.
        port = ready.split(' ').value(2).toInt();
        open();
        type(QStringLiteral("link-address"), QStringLiteral("127.0.0.1:%1").arg(port));
        type(QStringLiteral("link-code"), QStringLiteral("123456"));
        press(QStringLiteral("link-connect"));
        ASSERT_TRUE(test_env::waitUntil([&] { return screen->_client && !screen->_busy; }, 10000));
        // This line has to be taken here. Left unread, it would be the answer that the first
        // command() gets in place of "done".
        ASSERT_EQ(line(), QByteArray("live"));
    }
    void TearDown() override
    {
        helper.write("quit\n");
        // The helper gets five seconds to end by itself and is then killed, so that it does not
        // outlive the test.
        if (!helper.waitForFinished(5000))
            helper.kill();
        LinkScreenTest::TearDown();
    }
    QByteArray line(int timeoutMs = 60000)
    {
        QDeadlineTimer deadline(timeoutMs);
        // Events are processed here instead of blocking on the process, because the screen runs in
        // this same thread and must go on reading what the helper sends. On a timeout the result
        // is not the line expected, and the caller's check fails.
        while (!helper.canReadLine() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return helper.readLine().trimmed();
    }
    void command(const QByteArray &text)
    {
        helper.write(text + '\n');
        // "done" tells that the helper has finished its part, not that the screen has handled the
        // message; tests wait for the page separately.
        EXPECT_EQ(line(), QByteArray("done")) << text.constData();
    }
    // A page without a picture, from the helper, once the screen shows it.
    void plainPage(const QString &id)
    {
        command("page " + id.toUtf8());
        ASSERT_TRUE(test_env::waitUntil([&] { return screen->_livePage && screen->_livePage->id == id; }));
    }

    QProcess helper;
    int port = 0;
};

TEST_F(HostileTablet, AHundredMegabyteFrameIsRefusedWithoutHoldingIt)
{
    // A first page is shown before measuring, so that what ordinary use allocates is already in
    // the peak.
    plainPage(QStringLiteral("antes"));
    const qint64 peakBefore = memoryKiB("VmHWM:");
    // Written directly and not through command(), since what matters is the screen's reaction and
    // not the helper's "done".
    helper.write("huge 100000000\n");
    // The helper spends most of this making the frame; on a loaded machine that is slow.
    ASSERT_TRUE(test_env::waitUntil([&] { return !message().isEmpty(); }, 180000));
    EXPECT_EQ(message(), QStringLiteral("Se perdió la conexión con la tablet."));
    // The frame is 100,000,000 bytes, about 97,656 KiB, and the limit is 49,152 KiB. Holding even
    // one whole copy would break it, and as the peak does not fall, a copy freed at once would
    // still show.
    EXPECT_LT(memoryKiB("VmHWM:") - peakBefore, 48 * 1024) << "the peak grew";
    EXPECT_EQ(screen->_livePage->id, QStringLiteral("antes"));
}

TEST_F(HostileTablet, APictureClaiming60000By60000IsDropped)
{
    plainPage(QStringLiteral("antes"));
    // Decoded at four bytes a pixel, such a picture would need 60000 × 60000 × 4 bytes, about 14.4
    // GB, so it has to be refused from its claimed size.
    command("claim 60000 60000");
    // This page comes after the picture on the same connection: once it shows, the picture has
    // been handled and the connection has survived it.
    plainPage(QStringLiteral("despues"));
    EXPECT_TRUE(livePictures().isEmpty());
    EXPECT_FALSE(screen->_lastPicture);
}

TEST_F(HostileTablet, AThousandPicturedPagesInARowKeepOnePictureAndBoundedMemory)
{
    command("pictures 5 600 850"); // warm up: the first pages allocate what every later one reuses
    // The helper numbers its pages from zero, so five of them end with "p4" and a thousand end
    // with "p999".
    ASSERT_TRUE(test_env::waitUntil([&] { return screen->_livePage && screen->_livePage->id == QStringLiteral("p4"); }));
    settle();
    const qint64 before = memoryKiB("VmRSS:");
    command("pictures 1000 600 850");
    ASSERT_TRUE(test_env::waitUntil(
        [&] { return screen->_livePage && screen->_livePage->id == QStringLiteral("p999"); }, 120000));
    settle();
    EXPECT_EQ(livePictures().size(), 1);
    // The limit is 64 MiB for a thousand pages. One 600 by 850 picture decoded at four bytes a
    // pixel is 2,040,000 bytes, so keeping about 33 of them would already exceed it.
    EXPECT_LT(memoryKiB("VmRSS:") - before, 64 * 1024) << "memory grew with the pages";
    EXPECT_EQ(message(), QString());
}

// ---- screenshots ----------------------------------------------------------------------------

// Pairing (searching, none found, one found, an error) and the connected view,
// wide and narrow with a live page, in both themes and both languages, under
// <build>/screenshots/link/ for review.
TEST_F(LinkScreenTest, Screenshots)
{
    const QString dir = qEnvironmentVariable("VELORA_TEST_BIN") + QStringLiteral("/screenshots/link");
    ASSERT_TRUE(QDir().mkpath(dir));
    tablet.name = QStringLiteral("Galaxy Tab de Lucía");
    const QByteArray picture = fakeTabletPicture(800, 1132);
    // Four rounds, one for each pair of theme and language. Both are set before the round's
    // screens are built.
    for (const bool dark : {false, true}) {
        for (const char *language : {"es", "en"}) {
            theme::install(dark ? theme::buildDarkTheme() : theme::buildLightTheme(), false);
            app_language::appLanguage().setValue(QString::fromLatin1(language));
            const auto shot = [&](const QString &name) {
                settle();
                const QString file = QStringLiteral("%1/%2_%3_%4.png")
                                         .arg(dir, name, dark ? QStringLiteral("dark") : QStringLiteral("light"),
                                              QLatin1String(language));
                EXPECT_TRUE(window->grab().toImage().save(file)) << file.toStdString();
                EXPECT_TRUE(nothingCutOff(window.get())) << file.toStdString();
            };
            // Each round needs windows of its own, so that nothing built under the previous theme
            // or language is in the picture.
            const auto fresh = [&](QSize size) {
                window = std::make_unique<QWidget>();
                window->setAutoFillBackground(true);
                window->resize(size);
                window->show();
                ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
            };
            fresh({1000, 760});
            // With a minute to wait, the search is still running when the picture is taken.
            // Destroying the window then also ends the screen in the middle of a search.
            searchAt(tablet.udpPort(), 60000);
            open(false);
            shot(QStringLiteral("pairing_searching"));
            window.reset();
            settle();

            fresh({1000, 760});
            // An empty list means that no reply comes; resetting it further down brings back the
            // tablet's ordinary reply.
            tablet.discoveryReplies = QList<QByteArray>{};
            searchAt(tablet.udpPort());
            open();
            shot(QStringLiteral("pairing_none"));
            tablet.discoveryReplies.reset();
            press(QStringLiteral("link-search-again"));
            ASSERT_TRUE(test_env::waitUntil([&] { return !screen->_searching; }));
            shot(QStringLiteral("pairing_found"));
            // Any code other than the tablet's gives the error view; the right one is typed
            // afterwards in the same screen.
            type(QStringLiteral("link-code"), QStringLiteral("111111"));
            press(QStringLiteral("link-connect"));
            ASSERT_TRUE(test_env::waitUntil([&] { return !screen->_busy && !message().isEmpty(); }));
            shot(QStringLiteral("pairing_error"));

            type(QStringLiteral("link-code"), QStringLiteral("123456"));
            press(QStringLiteral("link-connect"));
            ASSERT_TRUE(test_env::waitUntil([&] { return screen->_client && !screen->_busy; }));
            ASSERT_TRUE(tablet.waitForLive());
            shot(QStringLiteral("connected_waiting"));
            showPage(QStringLiteral("pagina-1"), picture, true);
            press(QStringLiteral("link-send-screen"));
            ASSERT_TRUE(test_env::waitUntil([&] { return !screen->_busy; }));
            // From 900 wide the controls have a column of their own; below, one list holds them and the page.
            const auto holder = [&] {
                // Climbs from the controls to the nearest parent whose name ends in "scroll".
                // Which of the two lists that is tells the wide layout from the narrow one.
                for (QWidget *w = find(QStringLiteral("link-controls")); w; w = w->parentWidget())
                    if (w->objectName().endsWith(QLatin1String("scroll")))
                        return w->objectName();
                return QString();
            };
            EXPECT_EQ(holder(), QStringLiteral("link-controls-scroll"));
            shot(QStringLiteral("connected_wide"));
            // One pixel under the limit of 900, to check that the layout changes exactly there.
            window->resize(899, 900);
            // The navigator is resized by hand together with the window, so that the screen inside
            // it gets the new width.
            nav->setGeometry(window->rect());
            settle();
            EXPECT_EQ(holder(), QStringLiteral("link-connected-scroll"));
            EXPECT_EQ(find(QStringLiteral("link-live-page"))->height(), LinkScreen::narrowPageHeight);
            window->resize(420, 900);
            nav->setGeometry(window->rect());
            shot(QStringLiteral("connected_narrow"));
            press(QStringLiteral("link-back"));
            window.reset();
            settle();
        }
    }
}

} // namespace
