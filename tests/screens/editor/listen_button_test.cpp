// The read-aloud button pressed as a person would, over a speech service whose
// answers the test gives, and once over the speech host speaking into a file.
#include "screens/editor/listen_button.h"

#include "core/errors.h"
#include "speech_service.h"
#include "support/test_env.h"
#include "ui/components/snack_bar.h"
#include "ui/components/app_text.h"
#include "ui/overlay_host.h"
#include "ui/widget_fixture.h"
#include "windows/speech_host/wav.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <qcoro/qcorosignal.h>


namespace {

// Lets a pending speak() complete when the test says so.
class Gate : public QObject {
    Q_OBJECT
signals:
    // The signal carries no value: the outcome travels in result and error, so these have to be
    // set before it is emitted.
    void opened();
};

// Every speak() is recorded and then held open until answer() or fail() emits the gate's signal,
// which lets a test look at the button while the speech is still starting. Nothing in here calls
// done by itself; the test calls it to play speech that ends on its own.
class FakeSpeech : public SpeechService {
public:
    struct Call {
        QStringList parts;
        QString language;
    };
    std::vector<Call> calls;
    int stops = 0;
    std::function<void()> done;
    // What the pending speak() gives once the gate opens.
    bool result = true;
    // When set, it wins over result: the pending speak() throws instead of returning.
    std::exception_ptr error;
    Gate gate;

    QCoro::Task<bool> speak(QStringList parts, QString language) override
    {
        // Recorded before the wait, so a test can check the parts and the language straight after
        // the press, with the answer still open.
        calls.push_back({parts, language});
        auto opened = qCoro(&gate, &Gate::opened);
        co_await std::move(opened);
        // The exchange empties error as it is thrown, so one fail() makes one speak() fail and the
        // next is free to succeed.
        if (error)
            std::rethrow_exception(std::exchange(error, nullptr));
        co_return result;
    }
    void stop() override { ++stops; }
    void onDone(std::function<void()> callback) override { done = std::move(callback); }

    // Stores the value first, because the waiting speak() reads it once the signal is out. Events
    // are then processed so that the button has taken the answer in by the time this returns and
    // the test can check it at once.
    void answer(bool value)
    {
        result = value;
        emit gate.opened();
        QCoreApplication::processEvents();
    }
    // Same order as in answer(): the error is in place before the signal wakes the waiting
    // speak().
    void fail(std::exception_ptr e)
    {
        error = std::move(e);
        emit gate.opened();
        QCoreApplication::processEvents();
    }
};

class ListenButtonTest : public UiTest {
protected:
    ListenButton *open(SpeechService &service)
    {
        auto *button = new ListenButton({QStringLiteral("Tema uno"), QStringLiteral("Punto")}, QStringLiteral("es"),
                                        service);
        return place(button, QRect(20, 20, 240, 48));
    }
    void press(ListenButton *button)
    {
        QTest::mouseClick(button, Qt::LeftButton);
        QCoreApplication::processEvents();
    }
    // Gives an empty string when no snack bar is shown, so waiting for a text that isn't empty
    // also waits for the bar.
    QString snack() const
    {
        SnackBar *bar = core::OverlayHost::of(window.get())->currentSnack();
        return bar ? bar->messageText()->shownText() : QString();
    }

    // The test framework builds a new fixture for each test, so calls and stops begin at zero, but
    // they add up within a test.
    FakeSpeech speech;
};

} // namespace

TEST_F(ListenButtonTest, StartsStopsAndReturnsWhenSpeechEndsByItself)
{
    ListenButton *button = open(speech);
    EXPECT_EQ(button->shownLabel(), QStringLiteral("Escuchar"));

    press(button);
    ASSERT_EQ(speech.calls.size(), 1u);
    EXPECT_EQ(speech.calls[0].parts, (QStringList{QStringLiteral("Tema uno"), QStringLiteral("Punto")}));
    EXPECT_EQ(speech.calls[0].language, QStringLiteral("es"));
    // Between the press and the answer the button is starting and not yet speaking; the two states
    // are told apart here.
    EXPECT_TRUE(button->starting());
    EXPECT_FALSE(button->speaking());
    speech.answer(true);
    EXPECT_FALSE(button->starting());
    EXPECT_TRUE(button->speaking());
    EXPECT_EQ(button->shownLabel(), QStringLiteral("Detener lectura"));

    // Speech that ends by itself brings the button back.
    ASSERT_TRUE(speech.done);
    // Called by hand as the service would at the end of the text. No stop may follow, which is why
    // stops is still 0 below.
    speech.done();
    EXPECT_FALSE(button->speaking());
    EXPECT_EQ(button->shownLabel(), QStringLiteral("Escuchar"));
    EXPECT_EQ(speech.stops, 0);

    // Pressed while speaking: the callback is cleared before the service stops.
    press(button);
    speech.answer(true);
    ASSERT_TRUE(button->speaking());
    press(button);
    EXPECT_EQ(speech.stops, 1);
    EXPECT_FALSE(speech.done);
    EXPECT_FALSE(button->speaking());
    // Two calls, one for each press that started speech. The press that stopped it must not add a
    // third.
    EXPECT_EQ(speech.calls.size(), 2u);

    // Nothing to say: the button stays as it was.
    press(button);
    // False without an error is not a failure, so the button just leaves its starting state.
    speech.answer(false);
    EXPECT_FALSE(button->speaking());
    EXPECT_FALSE(button->starting());

    // The language changes under a live button, whose label has to follow without being built
    // again.
    app_language::appLanguage().setValue(QStringLiteral("en"));
    EXPECT_EQ(button->shownLabel(), QStringLiteral("Listen"));
}

TEST_F(ListenButtonTest, FailuresShowTheirSentenceOrTheButtonsOwn)
{
    // The first error brings its own sentence, which is shown as it is. The second has an empty
    // one, so the button's general sentence takes its place.
    const struct {
        std::exception_ptr error;
        QString snack;
    } cases[] = {
        {std::make_exception_ptr(PlatformError(QStringLiteral("speech"), QStringLiteral("Sin voz."))),
         QStringLiteral("Sin voz.")},
        {std::make_exception_ptr(PlatformError(QStringLiteral("speech"), QString())),
         QStringLiteral("No se pudo leer en voz alta.")},
    };
    for (const auto &c : cases) {
        // A window of its own for each case, so that no earlier message is still shown.
        window = std::make_unique<QWidget>();
        window->resize(400, 300);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        ListenButton *button = open(speech);
        press(button);
        // Has to come after the press, since only a speak() that is already waiting can receive
        // the error.
        speech.fail(c.error);
        EXPECT_EQ(snack(), c.snack);
        EXPECT_FALSE(button->speaking());
        EXPECT_FALSE(button->starting());
    }
}

TEST_F(ListenButtonTest, LeavingTheScreenStopsTheSpeechItStarted)
{
    // While speaking.
    ListenButton *button = open(speech);
    press(button);
    speech.answer(true);
    // The service outlives the button, so a callback left behind would point to a deleted object.
    // Both the stop and the cleared callback are checked.
    delete button;
    EXPECT_EQ(speech.stops, 1);
    EXPECT_FALSE(speech.done);

    // While the speech is starting: stopped once it has started.
    button = open(speech);
    press(button);
    delete button;
    // Counted after the delete, so the rise checked below can only come from a stop made once the
    // speech had started. A stop during the delete would not satisfy it.
    const int before = speech.stops;
    speech.answer(true);
    EXPECT_GT(speech.stops, before);
    EXPECT_FALSE(speech.done);

    // A button that never spoke stops nothing.
    const int stops = speech.stops;
    // Opened and deleted without a press: speech that another part of the program started must not
    // be cut off by this button.
    delete open(speech);
    EXPECT_EQ(speech.stops, stops);
}

TEST_F(ListenButtonTest, TheSpeechHostSpeaksUntilStopped)
{
    // The sound goes to a file that grows at the pace a sound card would play it.
    const QString dir = test_env::freshDir(QStringLiteral("listen"));
    const QString output = dir + QStringLiteral("/spoken.wav");
    // In place before the first press and until the test ends.
    test_env::ScopedEnv speaker("VELORA_SPEECH_OUTPUT", output);
    const QStringList parts{QStringLiteral("Uno, dos, tres, cuatro, cinco, seis, siete, ocho, nueve, diez."),
                            QStringLiteral("Once, doce, trece, catorce, quince, dieciséis.")};
    auto *button = place(new ListenButton(parts, QStringLiteral("es"), SpeechService::instance()), QRect(20, 20, 240, 48));
    press(button);
    ASSERT_TRUE(test_env::waitUntil([&] { return button->speaking(); }, 10000));
    // More than 44 + 16000 = 16044 bytes, which is past the usual 44-byte WAV header and well into
    // the sound, so the stop below falls in the middle of the speech.
    ASSERT_TRUE(test_env::waitUntil([&] { return QFile(output).size() > 44 + 16000; }, 10000));

    press(button);
    EXPECT_FALSE(button->speaking());
    // The host is killed: the file stops growing well before the text is said.
    QTest::qWait(300);
    // Taken after a short pause for the last writes, then compared with the size 700 ms later.
    // Equal sizes mean that nothing is writing any more.
    const qint64 stopped = QFile(output).size();
    QTest::qWait(700);
    EXPECT_EQ(QFile(output).size(), stopped);
    const std::optional<speech_host::Samples> sound = speech_host::readWav(output.toStdString());
    ASSERT_TRUE(sound);
    // Samples divided by samples per second: 44100 samples at a rate of 22050 would be 2 seconds.
    const double seconds = double(sound->data.size()) / sound->rate;
    EXPECT_LT(seconds, 4.0) << "the whole text was spoken";
    // One sample beyond 3000 either way is enough to tell a voice from a silent file.
    EXPECT_TRUE(std::any_of(sound->data.begin(), sound->data.end(), [](std::int16_t s) { return std::abs(s) > 3000; }));
}

TEST_F(ListenButtonTest, WithNoSoundDeviceThePersonIsTold)
{
    // A sound output that cannot be opened, as on a machine with no sound card.
    test_env::ScopedEnv speaker("VELORA_SPEECH_OUTPUT", test_env::freshDir(QStringLiteral("listen")) +
                                                            QStringLiteral("/no-such-folder/spoken.wav"));
    auto *button = place(new ListenButton({QStringLiteral("Uno, dos, tres.")}, QStringLiteral("es"),
                                          SpeechService::instance()),
                         QRect(20, 20, 240, 48));
    through_window::click(button);
    // The failure arrives some time after the click, so the message is waited for before the
    // button's state is checked.
    ASSERT_TRUE(test_env::waitUntil([&] { return !snack().isEmpty(); }, 10000));
    EXPECT_EQ(snack(), "No se pudo reproducir la lectura. Revisa que haya un dispositivo de sonido conectado y "
                       "activado en los ajustes de sonido del sistema.");
    EXPECT_FALSE(button->speaking());
    EXPECT_EQ(button->shownLabel(), QStringLiteral("Escuchar"));
}

TEST_F(ListenButtonTest, Screenshots)
{
    const QString dir = qEnvironmentVariable("VELORA_TEST_BIN") + QStringLiteral("/screenshots/speech");
    ASSERT_TRUE(QDir().mkpath(dir));
    for (const bool dark : {false, true}) {
        for (const char *lang : {"es", "en"}) {
            theme::install(dark ? theme::buildDarkTheme() : theme::buildLightTheme(), false);
            app_language::appLanguage().setValue(QLatin1String(lang));
            window->resize(300, 150);
            // Both buttons are built after the theme and language are set, and sit one above the
            // other: the first ends at 20 + 48 = 68, the second starts at 84.
            ListenButton *idle = open(speech);
            ListenButton *speaking = open(speech);
            speaking->move(20, 84);
            press(speaking);
            speech.answer(true);
            ASSERT_TRUE(speaking->speaking());
            QWidget *idleFit = idle;
            // Shrunk from the 240 given by open() to the width the label asks for, so the cut-off
            // check runs on the tightest fit in each language.
            idleFit->resize(idle->sizeHint().width(), idle->height());
            speaking->resize(speaking->sizeHint().width(), speaking->height());
            settle();
            const QString file = QStringLiteral("%1/listen_button_%2_%3.png")
                                     .arg(dir, dark ? QStringLiteral("dark") : QStringLiteral("light"), QLatin1String(lang));
            EXPECT_TRUE(nothingCutOff(window.get()));
            EXPECT_TRUE(window->grab().save(file)) << file.toStdString();
            // Both go before the next round, which places its own pair in the same window.
            delete idle;
            delete speaking;
        }
    }
}

#include "listen_button_test.moc"
