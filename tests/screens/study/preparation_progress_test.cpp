// The views of a preparation job, driven by real jobs against a loopback
// study peer: the dial, the view's actions by state, the screen and the
// home view's banner; screenshots in both themes and languages.
#include "screens/study/preparation_progress.h"

#include "account_service.h"
#include "controller.h"
#include "storage.h"
#include "support/study_peer.h"
#include "support/study_server.h"
#include "ui/components/app_button.h"
#include "ui/components/app_text.h"
#include "ui/components/elided_label.h"
#include "ui/components/inline_message.h"
#include "ui/components/text_button.h"
#include "ui/navigator.h"
#include "ui/widget_fixture.h"

#include <QDir>

namespace {

// The job is filled in by hand and never started, so no request is sent and its state changes only
// when a test writes to it. The page count is fixed at 4, while callers choose the number of
// requests.
PreparationJobPtr jobOf(int requests, JobStatus status = JobStatus::running)
{
    auto job = std::make_shared<PreparationJob>(StudySource(QStringLiteral("b1"), QStringLiteral("Biología"), {}),
                                                QStringLiteral("Quiz"));
    job->pageCount = 4;
    job->requestCount = requests;
    job->status = status;
    return job;
}

// Fixture for jobs that really run: the account is logged in at a local peer, and the controller
// works on a fresh folder and one notebook of three pages. startJob() begins a job without waiting
// for its end, so the tests can look at the views while it runs.
class ProgressTest : public UiTest {
protected:
    study_peer::StudyPeer server;
    std::unique_ptr<NotesController> controller;
    NotebookPtr book;

    void SetUp() override
    {
        UiTest::SetUp();
        AccountService &account = AccountService::instance();
        // Address and certificate must be set before the login, which already talks to the peer.
        account.setBaseUrlForTests(server.peer->baseUrl());
        account.setCaCertificatesForTests({tls_peer::testCertificate().certificate});
        awaitTask(account.login(QStringLiteral("ana"), QStringLiteral("clave")));
        controller = std::make_unique<NotesController>(FileLibraryStore::at(test_env::freshDir(QStringLiteral("lib"))),
                                                       Library::empty());
        book = std::make_shared<Notebook>();
        book->id = QStringLiteral("b1");
        book->title = QStringLiteral("Biología celular");
        for (int i = 0; i < 3; ++i) {
            NotePagePtr page = NotePage::fresh(i + 1);
            // The index makes the three texts differ. The text is needed because sources() builds
            // the input of the job from it.
            page->recognizedText = QStringLiteral("Página %1: la mitocondria produce energía para la célula.").arg(i);
            book->pages.push_back(page);
        }
        controller->libraryForTests().notebooks.push_back(book);
    }
    void TearDown() override
    {
        // AccountService is a single instance that outlives the test, so the session is ended
        // here, while the peer is still there to answer.
        awaitTask(AccountService::instance().logout());
        controller.reset();
        UiTest::TearDown();
    }

    json::Array sources() const
    {
        json::Array out;
        for (const NotePagePtr &p : book->pages)
            out.push_back(StudyRepository::source(*p, p->allText()));
        return out;
    }
    std::shared_ptr<wait_task::Outcome<PreparationJobPtr>> startJob(int expected)
    {
        // The outcome is shared between the caller and the task: the task fills it in when the job
        // ends, and the caller polls done. The capture is not awaited, so this can return with the
        // job still under way.
        auto out = std::make_shared<wait_task::Outcome<PreparationJobPtr>>();
        (void)wait_task::capture(PreparationJobs::of(*controller).start(QStringLiteral("Quiz"),
                                                                        StudyRepository::of(*controller), expected,
                                                                        StudySource(book->id, book->title, book->pages),
                                                                        sources()),
                                 out);
        return out;
    }

    void shoot(QWidget *w, const QString &name)
    {
        const QString dir = qEnvironmentVariable("VELORA_TEST_BIN") + QStringLiteral("/screenshots/preparation");
        QDir().mkpath(dir);
        // settle() lets the widget take in the latest change of the job before it is drawn. grab()
        // renders the given widget alone, so a part such as the dial can be shot by itself.
        settle();
        w->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
    }
};

} // namespace

TEST(PreparationProgressTexts, remainingTimeAndFilledTemplates)
{
    // The times are in microseconds. 59 s is under a minute and gets a text of its own; 70 s is
    // about 1.17 minutes and is rounded up to 2.
    EXPECT_EQ(preparation_progress::_remainingText(nullptr, 59'000'000), QStringLiteral("menos de 1 min"));
    EXPECT_EQ(preparation_progress::_remainingText(nullptr, 70'000'000), QStringLiteral("≈ 2 min restantes"));
    // The template is filled in one pass: the {1} that belongs to the inserted title stays as it
    // is, though there is a value with that number.
    EXPECT_EQ(preparation_progress::_filled(QStringLiteral("Preparando {0} · {1}%"), {QStringLiteral("«A {1}»"), "7"}),
              QStringLiteral("Preparando «A {1}» · 7%"));
    // The dial has 60 ticks and the share is rounded down: 0.25 * 60 = 15, and 0.999 * 60 = 59.94
    // lights 59, so the ring is not full before the share reaches 1.
    EXPECT_EQ(preparation_progress::_litTicks(0.25), 15);
    EXPECT_EQ(preparation_progress::_litTicks(0.999), 59);
    EXPECT_EQ(preparation_progress::_litTicks(1), 60);
}

TEST_F(ProgressTest, theViewOffersStopOnlyForSeveralRequestsAndRetryWhenGiven)
{
    auto view = [&](PreparationJobPtr job, std::function<void()> retry = {}) {
        return place(new PreparationView(*controller, job, retry, [] {}), QRect(0, 0, 600, 700));
    };
    // A stop takes effect when the current request ends. With a single request the job is over at
    // that point anyway, so the button is left out.
    PreparationView *single = view(jobOf(1));
    EXPECT_EQ(single->findChild<AppButton *>(QStringLiteral("preparation-stop")), nullptr);
    EXPECT_NE(single->findChild<QWidget *>(QStringLiteral("preparation-keep-using")), nullptr);
    EXPECT_EQ(single->findChild<QWidget *>(QStringLiteral("preparation-back")), nullptr);
    delete single;

    PreparationJobPtr two = jobOf(2);
    two->doneRequests = 1;
    PreparationView *several = view(two);
    auto *stop = several->findChild<AppButton *>(QStringLiteral("preparation-stop"));
    ASSERT_NE(stop, nullptr);
    EXPECT_EQ(stop->shownLabel(), QStringLiteral("Detener al terminar esta solicitud"));
    EXPECT_EQ(several->diagram()->dial()->percentText(), QStringLiteral("50%"));
    EXPECT_EQ(several->diagram()->requestsLine(), QStringLiteral("1 de 2 solicitudes de IA"));
    delete several;
    // A stop lets the request under way finish, so the button stays in place with a new label but
    // takes no second press.
    two->stopRequested = true;
    PreparationView *asked = view(two);
    stop = asked->findChild<AppButton *>(QStringLiteral("preparation-stop"));
    EXPECT_EQ(stop->shownLabel(), QStringLiteral("Se detendrá al terminar la solicitud en curso…"));
    EXPECT_FALSE(stop->isActive());
    delete asked;

    // This job has no error text and the view gets no retry function, so the general message is
    // shown, and without an action.
    PreparationView *failed = view(jobOf(3, JobStatus::failed));
    auto *message = failed->findChild<InlineMessage *>(QStringLiteral("preparation-message"));
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->messageText()->shownText(), QStringLiteral("No se pudo generar. Revisa la conexión y reintenta."));
    EXPECT_EQ(message->actionButton(), nullptr);
    EXPECT_NE(failed->findChild<QWidget *>(QStringLiteral("preparation-back")), nullptr);
    delete failed;

    int retried = 0;
    PreparationView *stopped = view(jobOf(3, JobStatus::stopped), [&] { ++retried; });
    message = stopped->findChild<InlineMessage *>(QStringLiteral("preparation-message"));
    ASSERT_NE(message->actionButton(), nullptr);
    EXPECT_EQ(message->actionButton()->shownLabel(), QStringLiteral("Continuar"));
    QTest::mouseClick(message->actionButton(), Qt::LeftButton, {}, message->actionButton()->rect().center());
    EXPECT_EQ(retried, 1);
}

TEST_F(ProgressTest, theBannerFollowsTheJobAndHidesOnceSeen)
{
    // As the home view holds it: a child that shows itself only for a job.
    auto *indicator = new PreparationIndicator(*controller, window.get());
    indicator->setGeometry(20, 500, 520, 48);
    settle();
    EXPECT_FALSE(indicator->isVisible());

    // Each answer is held back for 400 ms, so that the banner can be checked and drawn while the
    // job still stands at 0%.
    server.delayMs = 400;
    auto running = startJob(3);
    settle();
    ASSERT_TRUE(indicator->isVisible());
    EXPECT_EQ(indicator->shownText(), QStringLiteral("Preparando «Biología celular» · 0%"));
    shoot(window.get(), QStringLiteral("banner-running-es-light"));
    ASSERT_TRUE(test_env::waitUntil([&] { return running->done; }, 20000));
    EXPECT_EQ(indicator->shownText(), QStringLiteral("«Biología celular» está listo"));
    shoot(window.get(), QStringLiteral("banner-done-es-light"));

    auto *close = indicator->findChild<QWidget *>(QStringLiteral("preparation-indicator-close"));
    ASSERT_NE(close, nullptr);
    QTest::mouseClick(close, Qt::LeftButton, {}, close->rect().center());
    settle();
    EXPECT_FALSE(indicator->isVisible());
    // The mark for having been seen is on the job and not on the banner, so the next job, which
    // starts without it, brings the banner back.
    EXPECT_TRUE(PreparationJobs::of(*controller).job()->dismissed);

    // The next job shows it again (here from the cache, done at once).
    controller->libraryForTests().studySets.clear();
    // With the study sets cleared a new job has to be made, but the answers for the unchanged
    // pages are still cached, so 0 requests are expected and no delay is needed.
    server.delayMs = 0;
    auto again = startJob(0);
    ASSERT_TRUE(test_env::waitUntil([&] { return again->done; }, 20000));
    EXPECT_TRUE(indicator->isVisible());
}

TEST_F(ProgressTest, theScreenFollowsTheJobToItsEnd)
{
    auto *navigator = place(new core::Navigator(new QWidget), QRect(0, 0, 800, 600));
    server.delayMs = 300;
    auto running = startJob(3);
    auto *screen = new PreparationScreen(*controller);
    // A QPointer goes null when its object is deleted, so the test can still ask about the screen
    // after it has closed.
    QPointer<PreparationScreen> watched(screen);
    (void)navigator->push(screen);
    settle();
    ASSERT_NE(screen->findChild<PreparationView *>(), nullptr);
    EXPECT_EQ(screen->findChild<ElidedLabel *>(QStringLiteral("preparation-title"))->text(), QStringLiteral("Biología celular"));
    EXPECT_NE(screen->findChild<QWidget *>(QStringLiteral("preparation-keep-using")), nullptr);
    shoot(window.get(), QStringLiteral("screen-running-es-light"));
    // While the job runs, the same view follows it: only its numbers move.
    const QPointer<PreparationView> view = screen->findChild<PreparationView *>();
    const PreparationJobPtr job = PreparationJobs::of(*controller).job();
    // The wait ends at the second of three requests, while the third is held back by the delay, so
    // the job must still be running. The share is then 2 / 3, shown as 66% because int() cuts off
    // the fraction.
    ASSERT_TRUE(test_env::waitUntil([&] { return job->doneRequests >= 2; }, 20000));
    ASSERT_EQ(job->status, JobStatus::running);
    ASSERT_FALSE(view.isNull());
    EXPECT_EQ(screen->findChild<PreparationView *>(), view.data());
    EXPECT_EQ(view->diagram()->dial()->percentText(), QStringLiteral("%1%").arg(int(job->progress() * 100)));
    ASSERT_TRUE(test_env::waitUntil([&] { return running->done; }, 20000));
    settle();
    // Done: the screen stays with its end and "Volver", which closes it; the job is not marked seen.
    ASSERT_FALSE(watched.isNull());
    // The view is looked up again here, since it is held to stay the same object only while the
    // job runs.
    EXPECT_EQ(screen->findChild<PreparationView *>()->diagram()->caption(), QStringLiteral("Listo"));
    auto *back = screen->findChild<AppButton *>(QStringLiteral("preparation-back"));
    ASSERT_NE(back, nullptr);
    EXPECT_FALSE(PreparationJobs::of(*controller).job()->dismissed);
    QTest::mouseClick(back, Qt::LeftButton, {}, back->rect().center());
    ASSERT_TRUE(test_env::waitUntil([&] { return watched.isNull() || navigator->depth() == 1; }));
    EXPECT_EQ(navigator->depth(), 1);
    // The navigator and its pages go before TearDown frees the controller that the screen was
    // built with.
    delete navigator;
}

TEST_F(ProgressTest, screenshotsInBothThemesAndLanguages)
{
    for (const bool dark : {false, true}) {
        for (const char *language : {"es", "en"}) {
            // Theme and language are global, so they are set before the views of this round are
            // built. Each round saves five images, 20 in all.
            theme::install(dark ? theme::buildDarkTheme() : theme::buildLightTheme(), false);
            app_language::appLanguage().setValue(QString::fromLatin1(language));
            PreparationJobPtr job = jobOf(12);
            job->doneRequests = 3;
            job->donePages = 1;
            auto *view = place(new PreparationView(*controller, job, {}, [] {}), QRect(0, 0, 800, 760));
            EXPECT_EQ(view->diagram()->dial()->percentText(), QStringLiteral("25%"));
            shoot(view, QStringLiteral("view-running-%1-%2").arg(QLatin1String(language), dark ? "dark" : "light"));
            delete view;
            PreparationJobPtr failed = jobOf(12, JobStatus::failed);
            failed->error = QStringLiteral("El servidor no pudo preparar la página.");
            view = place(new PreparationView(*controller, failed, [] {}, [] {}), QRect(0, 0, 800, 560));
            shoot(view, QStringLiteral("view-failed-%1-%2").arg(QLatin1String(language), dark ? "dark" : "light"));
            delete view;
            PreparationJobPtr stopped = jobOf(12, JobStatus::stopped);
            // A stopped job keeps what it has done, 7 of 12 requests here, and the retry function
            // passed to the view puts an action on the message.
            stopped->doneRequests = 7;
            stopped->donePages = 2;
            view = place(new PreparationView(*controller, stopped, [] {}, [] {}), QRect(0, 0, 800, 680));
            EXPECT_NE(view->findChild<InlineMessage *>(QStringLiteral("preparation-message"))->actionButton(), nullptr);
            shoot(view, QStringLiteral("view-stopped-%1-%2").arg(QLatin1String(language), dark ? "dark" : "light"));
            delete view;
            PreparationJobPtr done = jobOf(12, JobStatus::done);
            done->doneRequests = 12;
            done->donePages = 4;
            view = place(new PreparationView(*controller, done, {}, [] {}), QRect(0, 0, 800, 520));
            EXPECT_EQ(view->diagram()->dial()->percentText(), QStringLiteral("100%"));
            shoot(view, QStringLiteral("view-done-%1-%2").arg(QLatin1String(language), dark ? "dark" : "light"));
            shoot(view->diagram()->dial(), QStringLiteral("dial-done-%1-%2").arg(QLatin1String(language), dark ? "dark" : "light"));
            delete view;
        }
    }
}
