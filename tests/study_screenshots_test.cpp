// Screenshots of the study tab (empty, first material, with material) and of
// the study screen's three steps and its comparison sheet, at 1200 and 480
// wide, in both themes and both languages, each checked for views cut off.
#include "screens/study/study_hub.h"
#include "screens/study/study_screen.h"

#include "account_service.h"
#include "app_language.h"
#include "controller.h"
#include "recognition_service.h"
#include "storage.h"
#include "support/study_peer.h"
#include "support/study_server.h"
#include "support/test_env.h"
#include "ui/navigator.h"
#include "ui/overlay_host.h"
#include "ui/theme.h"
#include "ui/widget_fixture.h"

#include <QDir>

namespace {

// Answers with the same sentence for whatever page it is given and completes without waiting on
// anything, so the comparison sheet does not depend on a real recogniser.
struct Recognition : DeviceRecognitionService {
    QCoro::Task<QString> recognize(NotePagePtr, QString) const override
    {
        co_return QStringLiteral("La célula es la unidad básica de la vida.");
    }
};

// Holds what outlives a single look: the server and the recogniser are members, so they are still
// there while a test body tears down its screens and while TearDown signs out. The library is not
// shared; each look builds its own through controllerWith.
class StudyScreenshots : public UiTest {
protected:
    study_peer::StudyPeer server;
    Recognition recognition;

    void SetUp() override
    {
        UiTest::SetUp();
        AccountService &account = AccountService::instance();
        // The address and the certificate go in before login, which already talks to the test
        // server over TLS.
        account.setBaseUrlForTests(server.peer->baseUrl());
        account.setCaCertificatesForTests({tls_peer::testCertificate().certificate});
        awaitTask(account.login(QStringLiteral("ana"), QStringLiteral("clave")));
    }
    void TearDown() override
    {
        // The account service is one instance for the whole process, so a session left open would
        // carry over into the next test. The server member is destroyed only after TearDown, so it
        // can still answer here.
        awaitTask(AccountService::instance().logout());
        UiTest::TearDown();
    }
    // Builds a controller on a fresh folder with an empty library, then fills that library in
    // place before a screen sees it. Sets are dealt out over the first two notebooks, so a call
    // that asks for two or more sets needs at least two notebooks.
    static std::unique_ptr<NotesController> controllerWith(int notebooks, int sets)
    {
        auto controller = std::make_unique<NotesController>(
            FileLibraryStore::at(test_env::freshDir(QStringLiteral("shots"))), Library::empty());
        Library &lib = controller->libraryForTests();
        for (int n = 0; n < notebooks; ++n) {
            auto book = std::make_shared<Notebook>();
            book->id = QStringLiteral("b%1").arg(n);
            book->title = n == 0 ? QStringLiteral("Biología celular") : QStringLiteral("Historia de América");
            book->color = n == 0 ? 0xFF1B6E64 : 0xFF8E5A2B;
            for (int i = 0; i < 6; ++i) {
                NotePagePtr page = NotePage::fresh(i + 1);
                page->recognizedText = QStringLiteral("La mitocondria produce la energía de la célula (%1).").arg(i);
                // One page per notebook, the third, carries ink. theScreensSteps counts on there
                // being just one: its primary action must lead to step 1, and accepting a single
                // review must lead back to step 0.
                if (i == 2) {
                    // Handwriting never recognised: the page needs review.
                    auto stroke = std::make_shared<InkStroke>();
                    stroke->points = {QPointF(80, 120), QPointF(160, 150), QPointF(240, 120)};
                    page->strokes = {stroke};
                    page->inkRevision = 1;
                }
                book->pages.push_back(page);
            }
            lib.notebooks.push_back(book);
        }
        lib.studyGroups.push_back(StudyGroup{QStringLiteral("g1"), QStringLiteral("Parcial 1"), {"b0", "b1"}});
        const char *activities[] = {"Quiz", "Resumen", "Tarjetas"};
        for (int s = 0; s < sets; ++s) {
            json::Object set;
            set["id"] = json::val(QStringLiteral("s%1").arg(s));
            // Activities rotate by three and books by two. With 7 sets, Quiz gets sets 0, 3 and 6,
            // while b0 gets 0, 2, 4 and 6 and b1 gets 1, 3 and 5.
            set["activity"] = activities[s % 3];
            set["bookId"] = json::val(QStringLiteral("b%1").arg(s % 2));
            set["bookTitle"] = json::val(lib.notebooks[s % 2]->title);
            set["sources"] = json::Array{json::Object{{"id", "p"}}};
            // The day has one digit after a fixed 0, so the date stays well formed for up to nine
            // sets.
            set["createdAt"] = json::val(QStringLiteral("2026-03-0%1T10:00:00").arg(s + 1));
            lib.studySets.push_back(set);
        }
        return controller;
    }
    void shoot(const QString &name)
    {
        settle();
        settle();
        // An expectation rather than an assertion: a cut-off view fails the test, but the picture
        // is still saved to show it. A name used twice would overwrite the earlier picture.
        EXPECT_TRUE(nothingCutOff(window.get())) << name.toStdString();
        const QString dir = qEnvironmentVariable("VELORA_TEST_BIN") + QStringLiteral("/screenshots/study");
        QDir().mkpath(dir);
        window->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
    }
    // Runs the body eight times, two widths by two languages by two themes, with a look such as
    // "1200-es-light" to keep file names apart. An ASSERT inside the body returns from that lambda
    // only, so the remaining looks still run.
    template<class Body>
    void everyLook(Body body)
    {
        for (const int width : {1200, 480})
            for (const char *language : {"es", "en"})
                for (const bool dark : {false, true}) {
                    // Theme, language and size are set before the body, so the views it builds
                    // start out in that look.
                    theme::install(dark ? theme::buildDarkTheme() : theme::buildLightTheme(), false);
                    app_language::appLanguage().setValue(QString::fromLatin1(language));
                    window->resize(width, 860);
                    body(QStringLiteral("%1-%2-%3").arg(width).arg(QLatin1String(language),
                                                           dark ? QStringLiteral("dark") : QStringLiteral("light")));
                }
    }
};

} // namespace

TEST_F(StudyScreenshots, theTab)
{
    struct State {
        const char *name;
        int notebooks, sets;
    };
    for (const State s : {State{"empty", 0, 0}, State{"first", 2, 0}, State{"material", 2, 7}}) {
        everyLook([&](const QString &look) {
            auto controller = controllerWith(s.notebooks, s.sets);
            auto *hub = new StudyHub(*controller);
            auto *nav = place(new core::Navigator(hub), window->rect());
            shoot(QStringLiteral("tab-%1-%2").arg(QLatin1String(s.name), look));
            // The hub holds a reference to the controller, so the navigator goes before the
            // controller leaves scope.
            delete nav;
        });
    }
}

TEST_F(StudyScreenshots, aGroupsMaterialList)
{
    everyLook([&](const QString &look) {
        auto controller = controllerWith(2, 7);
        auto *nav = place(new core::Navigator(new QWidget), window->rect());
        (void)nav->push(new StudyMaterialListScreen(*controller, QStringLiteral("Biología celular"),
                                                    [](const json::Object &set) {
                                                        // Keeps sets 0, 2, 4 and 6, four of the seven.
                                                        return home_screen::_textOf(set, "bookId") == "b0";
                                                    }));
        // Without this wait the picture could catch the push halfway.
        ASSERT_TRUE(test_env::waitUntil([&] { return !nav->isTransitioning(); }));
        shoot(QStringLiteral("list-%1").arg(look));
        delete nav;
    });
}

TEST_F(StudyScreenshots, theScreensSteps)
{
    everyLook([&](const QString &look) {
        auto controller = controllerWith(2, 0);
        auto *nav = place(new core::Navigator(new QWidget), window->rect());
        // Deletes the navigator on every way out, a failed ASSERT included. Declared after the
        // controller, it is destroyed first, while the controller the screen refers to still
        // exists.
        const std::unique_ptr<core::Navigator, std::function<void(core::Navigator *)>> dropNav(
            nav, [](core::Navigator *n) { delete n; });
        // Lets the screen through without asking anything of the user.
        auto gate = [](QWidget *, NotesController &) -> QCoro::Task<bool> { co_return true; };
        auto *screen = new StudyScreen(*controller, QStringLiteral("Quiz"), controller->library().notebooks[0], {},
                                       &recognition, gate);
        (void)nav->push(screen);
        // The source arrives some time after the push, and the steps below work on it.
        ASSERT_TRUE(test_env::waitUntil([&] { return screen->source().has_value(); }));
        shoot(QStringLiteral("step0-") + look);

        screen->_primary();
        settle();
        ASSERT_EQ(screen->step(), 1);
        shoot(QStringLiteral("step1-") + look);
        (void)screen->_convert(screen->pageUnderReview());
        ASSERT_TRUE(test_env::waitUntil([&] { return shownChild(window.get(), "conversion-review") != nullptr; }));
        shoot(QStringLiteral("sheet-") + look);
        QWidget *cancel = shownChild(window.get(), "conversion-cancel");
        ASSERT_NE(cancel, nullptr);
        QTest::mouseClick(cancel, Qt::LeftButton, {}, cancel->rect().center());
        // The conversion runs on as a task after its sheet is cancelled; the review is accepted
        // only once it has ended.
        ASSERT_TRUE(test_env::waitUntil([&] { return !screen->converting(); }));
        screen->_acceptReview();
        settle();
        ASSERT_EQ(screen->step(), 0);

        // Slows the server's answers so that the preparation view stays up long enough to be found
        // and grabbed.
        server.delayMs = 400;
        (void)screen->_generate();
        ASSERT_TRUE(test_env::waitUntil([&] { return shownChild(window.get(), "preparation-view") != nullptr; }));
        shoot(QStringLiteral("step2-") + look);
        // The server is shared by all eight looks, so the delay is taken back before the next one,
        // which also lets this job finish sooner.
        server.delayMs = 0;
        // The job must stop running before the screen and controller are destroyed. Any end state
        // will do, since only the pictures matter here.
        ASSERT_TRUE(test_env::waitUntil(
            [&] { return PreparationJobs::of(*controller).job()->status != JobStatus::running; }, 30000));
    });
}
