// The study tab on a real store: its sections by the library's state, the
// material groups and their order, the lists with swipe to trash and undo,
// the review entries, and its refreshing only while shown.
#include "screens/study/study_hub.h"

#include "math/math_study.h"

#include "account_service.h"
#include "controller.h"
#include "storage.h"
#include "screens/study/daily_review.h"
#include "screens/study/exam_plans.h"
#include "study/review_screen_fixture.h"
#include "screens/study/study_screen.h"
#include "screens/study/study_session.h"
#include "support/test_env.h"
#include "tour/tours.h"
#include "ui/components/app_button.h"
#include "ui/components/app_card.h"
#include "ui/components/app_top_bar.h"
#include "ui/components/app_text.h"
#include "ui/components/elided_label.h"
#include "ui/components/hero_card.h"
#include "ui/components/section_header.h"
#include "ui/components/snack_bar.h"
#include "ui/components/text_button.h"
#include "ui/navigator.h"
#include "ui/overlay_host.h"
#include "ui/widget_fixture.h"

namespace {

using json::Object;

// The one page is there so that tests can hand `*pages[0]` to `controller->changed()`, as
// aHiddenTabWaitsUntilShown does to report an edit of a single page.
NotebookPtr notebookOf(const QString &id, const QString &title)
{
    auto book = std::make_shared<Notebook>();
    book->id = id;
    book->title = title;
    book->pages.push_back(NotePage::fresh(1));
    return book;
}

// Builds a saved study set as the library stores it, in JSON. An empty bookId or groupId leaves
// its keys out altogether, so a set can belong to a notebook, to a group or to neither. The stored
// titles are made from the ids ("Libro b1") and differ from the titles given to notebookOf. Tests
// that need a malformed set overwrite fields of the result.
Object setOf(const QString &id, const QString &activity, const QString &createdAt, const QString &bookId = {},
             const QString &groupId = {})
{
    Object s;
    s["id"] = json::val(id);
    s["activity"] = json::val(activity);
    if (!bookId.isEmpty()) {
        s["bookId"] = json::val(bookId);
        s["bookTitle"] = json::val(QStringLiteral("Libro ") + bookId);
    }
    if (!groupId.isEmpty()) {
        s["groupId"] = json::val(groupId);
        s["groupTitle"] = json::val(QStringLiteral("Grupo ") + groupId);
    }
    // The length of this list is what the material line reports as pages: these two give "Quiz · 2
    // pages" in the English test.
    s["sources"] = json::Array{Object{{"id", "p1"}}, Object{{"id", "p2"}}};
    s["createdAt"] = json::val(createdAt);
    return s;
}

// Runs the hub as the root route of a real navigator over a real controller. A test fills the
// library through lib(), then calls show(). If it changes the library afterwards, it calls
// controller->changed() and settles before looking at the screen again.
class StudyHubTest : public UiTest {
protected:
    // The hub is built on a reference to this controller, so it has to outlive the navigator and
    // its screens.
    std::unique_ptr<NotesController> controller;
    // Null until show() runs. TearDown deletes it, so a test that deletes it earlier must call
    // show() again to replace it, as formatTilesFollowTheWidth does.
    core::Navigator *nav = nullptr;
    // Set by show() and handed to the navigator as its root route. The fixture does not delete it
    // itself, and after a second show() it points at the new hub.
    StudyHub *hub = nullptr;

    void SetUp() override
    {
        UiTest::SetUp();
        window->resize(900, 800);
        // The store gets a directory from freshDir and the library starts empty, so what a test
        // sees comes from what it added.
        controller = std::make_unique<NotesController>(FileLibraryStore::at(test_env::freshDir(QStringLiteral("lib"))),
                                                       Library::empty());
    }
    void TearDown() override
    {
        // The order matters: the screens go while the controller they refer to still exists, then
        // the controller, then what the base fixture set up. Deleting a null nav does nothing, so
        // a test without show() is fine too.
        delete nav;
        controller.reset();
        UiTest::TearDown();
    }
    // Gives the library itself, so writing through it tells nobody. Before show() that is enough;
    // later the hub learns of the change through controller->changed().
    Library &lib() { return controller->libraryForTests(); }
    void show(int width = 900)
    {
        window->resize(width, 800);
        hub = new StudyHub(*controller);
        nav = place(new core::Navigator(hub), QRect(0, 0, width, 800));
        settle();
        settle();
    }
    // Tests read a null result as "not on screen" and use it to check absence as well as presence.
    // Naming a type other than QWidget gives access to that widget's own methods, such as
    // titleText().
    template<class W = QWidget>
    W *find(const QString &name) { return shownChild<W>(window.get(), name); }
    // The assertion returns from this helper alone: with a null widget the test is marked as
    // failed but its next lines still run.
    static void click(QWidget *w)
    {
        ASSERT_NE(w, nullptr);
        // A card takes its clicks through its inner pressable, so the event is sent there, and the
        // centre is then computed from the pressable's own rectangle.
        if (auto *card = qobject_cast<AppCard *>(w))
            w = card->pressable();
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
    }
    // The section headers shown, top to bottom.
    QStringList headers()
    {
        settle();
        // findChildren does not return widgets by position, so the map sorts them by their y in
        // the window. Two headers at the same y would share a key and leave one entry, which is
        // fine while sections are stacked.
        std::map<int, QString> byY;
        for (SectionHeader *h : window->findChildren<SectionHeader *>())
            if (h->isVisible())
                byY[h->mapTo(window.get(), QPoint()).y()] = h->titleText()->shownText();
        QStringList out;
        for (const auto &[y, t] : byY)
            out << t;
        return out;
    }
    // The material group cards, top to bottom, as their keys.
    QStringList buckets()
    {
        settle();
        std::map<int, QString> byY;
        // mid(7) cuts the seven characters of "bucket-", so "bucket-book:b1" becomes "book:b1".
        // What remains is a kind with an id, or a bare word such as "others".
        for (QWidget *w : window->findChildren<QWidget *>())
            if (w->isVisible() && w->objectName().startsWith(QLatin1String("bucket-")))
                byY[w->mapTo(window.get(), QPoint()).y()] = w->objectName().mid(7);
        QStringList out;
        for (const auto &[y, t] : byY)
            out << t;
        return out;
    }
};

} // namespace

TEST_F(StudyHubTest, anEmptyLibraryShowsOnlyTheFirstStep)
{
    show();
    auto *start = find<HeroCard>(QLatin1String(HomeTourKeys::studyStart));
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(start->titleText()->shownText(), "Primero, tus apuntes");
    // The card has the same key as the one in the next test. Here it only tells the user to start
    // with notes, so it must carry no button.
    EXPECT_EQ(start->findChild<AppButton *>(), nullptr);
    EXPECT_NE(find(QStringLiteral("study-hub-account")), nullptr);
    EXPECT_EQ(find<AppText>(QStringLiteral("study-hub-title"))->shownText(), "Estudio");
    EXPECT_EQ(headers(), QStringList());
    EXPECT_EQ(find(QLatin1String(HomeTourKeys::studyFormats)), nullptr);
}

TEST_F(StudyHubTest, notebooksWithoutMaterialOfferTheFormats)
{
    lib().notebooks.push_back(notebookOf(QStringLiteral("b1"), QStringLiteral("Física")));
    show();
    auto *start = find<HeroCard>(QLatin1String(HomeTourKeys::studyStart));
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(start->titleText()->shownText(), "Prepara tu primer material");
    EXPECT_EQ(headers(), (QStringList{"O empieza por un formato", "Próximos exámenes", "Herramientas con IA"}));
    EXPECT_NE(find(QStringLiteral("tool-translate")), nullptr);
    EXPECT_NE(find(QStringLiteral("tool-hub")), nullptr);
    QWidget *grid = find(QLatin1String(HomeTourKeys::studyFormats));
    ASSERT_NE(grid, nullptr);
    for (const char *a : {"Quiz", "Resumen", "Tarjetas", "Mapa mental"})
        EXPECT_NE(find(QStringLiteral("format-") + QLatin1String(a)), nullptr) << a;
    // A tile opens the study screen on its activity.
    click(find(QStringLiteral("format-Tarjetas")));
    // The click may take a few event rounds to put the new route on top. Until then the cast gives
    // null because the top is still the hub.
    ASSERT_TRUE(test_env::waitUntil([&] { return qobject_cast<StudyScreen *>(nav->top()) != nullptr; }));
    auto *screen = qobject_cast<StudyScreen *>(nav->top());
    EXPECT_EQ(screen->activity(), "Tarjetas");
    // A format tile chooses the activity and leaves the source open.
    EXPECT_FALSE(screen->source().has_value());
    // The tools' last card opens the math study screen.
    nav->removeRoute(screen);
    click(find(QStringLiteral("tool-functions")));
    ASSERT_TRUE(test_env::waitUntil([&] { return qobject_cast<MathStudyScreen *>(nav->top()) != nullptr; }));
}

TEST_F(StudyHubTest, formatTilesFollowTheWidth)
{
    lib().notebooks.push_back(notebookOf(QStringLiteral("b1"), QStringLiteral("Física")));
    lib().studySets.push_back(setOf(QStringLiteral("s1"), QStringLiteral("Quiz"), "2026-01-01", "b1"));
    struct Case {
        int width;
        bool twoColumns;
        bool emptyLine;
    };
    // 359 and 360 sit on either side of the switch from one column to two. At 600 a format with
    // nothing saved also gets its line, while Quiz, with one saved set, has a line at the three
    // widths.
    for (const Case c : {Case{359, false, false}, Case{360, true, false}, Case{600, true, true}}) {
        SCOPED_TRACE(c.width);
        // The previous hub must go before the next is shown, or its tiles could be found in place
        // of the new ones. On the first pass nav is null and this does nothing.
        delete nav;
        show(c.width);
        QWidget *quiz = find(QStringLiteral("format-Quiz"));
        QWidget *summary = find(QStringLiteral("format-Resumen"));
        ASSERT_NE(quiz, nullptr);
        // Equal y means the same row. y() is relative to the parent, so the comparison relies on
        // both tiles being placed in the same one.
        EXPECT_EQ(quiz->y() == summary->y(), c.twoColumns);
        EXPECT_EQ(quiz->findChild<ElidedLabel *>(QStringLiteral("format-line"))->text(), "1 guardado");
        EXPECT_EQ(summary->findChild<ElidedLabel *>(QStringLiteral("format-line")) != nullptr, c.emptyLine);
    }
}

TEST_F(StudyHubTest, materialGroupsSortByNewestAndCutAboveFive)
{
    // Notebooks alone make no group card: b3 and b4 have no set yet and are missing from the first
    // list of buckets below.
    for (int i = 1; i <= 4; ++i)
        lib().notebooks.push_back(notebookOf(QStringLiteral("b%1").arg(i), QStringLiteral("Cuaderno %1").arg(i)));
    lib().studyGroups.push_back(StudyGroup{QStringLiteral("g1"), QStringLiteral("Parcial"), {"b1", "b2"}});
    // b1 and g1 share the newest date: notebook before group.
    lib().studySets.push_back(setOf("s1", "Quiz", "2026-03-01", "b1"));
    lib().studySets.push_back(setOf("s2", "Resumen", "2026-03-01", {}, "g1"));
    lib().studySets.push_back(setOf("s3", "Resumen", "2026-02-01", "b2"));
    // Orphans: received and not.
    Object received = setOf("s4", "Quiz", "2026-01-15", "gone");
    // This mark gives the set its own "received" card. Without it, a set whose notebook "gone"
    // does not exist would land in "others", like s5 below.
    received["received"] = Object{{"from", "Luis"}, {"at", "2026-01-15"}};
    lib().studySets.push_back(received);
    // A "createdAt" that is not text sorts as empty; "sources" not a list counts none.
    Object odd = setOf("s5", "Tarjetas", "", "deleted");
    odd["createdAt"] = 12;
    odd["sources"] = "no";
    lib().studySets.push_back(odd);
    show();
    EXPECT_EQ(headers(),
              (QStringList{"Preparar material", "Materiales guardados", "Próximos exámenes", "Herramientas con IA"}));
    // The newest dates run 2026-03-01 for b1 and g1, 2026-02-01 for b2, 2026-01-15 for the
    // received set, and empty for the others. Five groups still fit, so there is no button.
    EXPECT_EQ(buckets(), (QStringList{"book:b1", "group:g1", "book:b2", "received", "others"}));
    EXPECT_EQ(find(QStringLiteral("all-materials")), nullptr);

    // A sixth group: four shown and the button.
    lib().studySets.push_back(setOf("s6", "Quiz", "2025-12-01", "b3"));
    controller->changed();
    settle();
    // The groups are now b1, g1, b2, b3, received and others. Going from five to six lowers the
    // cards shown to four, and the button's number counts all six, not the two left out.
    EXPECT_EQ(buckets().size(), 4);
    auto *all = find<TextButton>(QStringLiteral("all-materials"));
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(all->shownLabel(), "Ver todos (6)");
    click(all);
    EXPECT_EQ(buckets().size(), 6);

    // "Otros" lists the set whose "sources" is not a list as 0 pages.
    click(find(QStringLiteral("bucket-others")));
    ASSERT_TRUE(test_env::waitUntil([&] { return find(QStringLiteral("material-s5")) != nullptr; }));
    EXPECT_EQ(find(QStringLiteral("material-s5"))->findChild<ElidedLabel *>(QStringLiteral("material-line"))->text(),
              "Tarjetas · 0 páginas");
}

TEST_F(StudyHubTest, eachQuickReviewDrawsItsQuestionsAgain)
{
    lib().notebooks.push_back(notebookOf(QStringLiteral("nb-bio"), QStringLiteral("Biología")));
    json::Array items;
    for (int i = 1; i <= 30; ++i)
        items.push_back(review_fixture::quizItem(QStringLiteral("¿Cuántas células da la división número %1?").arg(i),
                                                 {QStringLiteral("Dos"), QStringLiteral("Tres")},
                                                 QStringLiteral("la división de una célula en dos células hijas"),
                                                 QStringLiteral("p1")));
    lib().studySets.push_back(
        review_fixture::studySet("Quiz", "nb-bio", "Biología", review_fixture::biologyPages(), std::move(items)));
    show();
    auto questionsOf = [](const json::Array &questions) {
        QStringList out;
        for (const json::Value &q : questions)
            out << json::qstr(q.as_object().at("question").as_string());
        return out;
    };
    // The hub holds its draw before the game starts: 20 of the 30 questions. The test compares
    // their texts in order.
    QStringList before = questionsOf(hub->reviewQuestions());
    ASSERT_EQ(before.size(), 20);
    // The second run compares with the draw made after the first, so a hub that drew again just
    // once would fail.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        through_window::click(find(QStringLiteral("quick-review-start")));
        ASSERT_TRUE(test_env::waitUntil([&] { return qobject_cast<QuizGame *>(nav->top()) != nullptr; }));
        // The game must play the very draw the hub was holding, in the same order, rather than
        // make one of its own.
        EXPECT_EQ(questionsOf(qobject_cast<QuizGame *>(nav->top())->questions()), before);
        // Leaving from the intro (nothing played, nothing recorded) and coming back.
        through_window::key(window.get(), Qt::Key_Escape);
        // The depth alone is not enough: the closing animation has to end too before the hub is
        // used again.
        ASSERT_TRUE(test_env::waitUntil([&] { return nav->depth() == 1 && !nav->isTransitioning(); }));
        settle();
        const QStringList after = questionsOf(hub->reviewQuestions());
        EXPECT_EQ(after.size(), 20);
        // There are 30,045,015 ways to pick 20 of 30 even without regard to order, so equal random
        // draws are not a practical concern. A pool of 20 or fewer would leave just the order to
        // differ.
        EXPECT_NE(after, before);
        before = after;
    }
}

TEST_F(StudyHubTest, inEnglishUserTitlesStayAsWrittenAndCountsOfOneAreSingular)
{
    app_language::appLanguage().setValue(QStringLiteral("en"));
    // "Resumen" is also a format name, shown as "Summary" in English. If the title went through
    // translation, the bar would read "Summary" and the first case would fail.
    lib().notebooks.push_back(notebookOf(QStringLiteral("b1"), QStringLiteral("Resumen")));
    lib().studySets.push_back(setOf("s1", "Quiz", "2026-01-01", "b1"));
    Object orphan = setOf("s2", "Resumen", "2025-01-01", "gone");
    orphan["sources"] = json::Array{Object{{"id", "p1"}}};
    lib().studySets.push_back(orphan);
    show();
    const struct {
        const char *bucket;
        const char *barTitle;
        const char *tile;
        const char *line;
    } cases[] = {
        // A notebook named like a format keeps its own name.
        {"bucket-book:b1", "Resumen", "material-s1", "Quiz · 2 pages"},
        // The program's own group name is translated.
        {"bucket-others", "Others", "material-s2", "Summary · 1 page"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.bucket);
        through_window::click(find(QLatin1String(c.bucket)));
        ASSERT_TRUE(test_env::waitUntil([&] { return find(QLatin1String(c.tile)) != nullptr; }));
        EXPECT_EQ(find<AppTopBar>(QString())->title(), QLatin1String(c.barTitle));
        // The expected line holds "·", which takes two bytes in UTF-8. Reading it as Latin-1 would
        // yield two characters and the comparison would fail.
        EXPECT_EQ(find(QLatin1String(c.tile))->findChild<ElidedLabel *>(QStringLiteral("material-line"))->text(),
                  QString::fromUtf8(c.line));
        through_window::key(window.get(), Qt::Key_Escape);
        ASSERT_TRUE(test_env::waitUntil([&] { return nav->depth() == 1 && !nav->isTransitioning(); }));
    }
}

TEST_F(StudyHubTest, swipingATileTrashesItAndUndoPutsItBack)
{
    lib().notebooks.push_back(notebookOf(QStringLiteral("b1"), QStringLiteral("Física")));
    // The three sets share a date and a notebook, and s2 is the middle one, so the undo has to
    // restore a position and not merely append.
    for (const char *id : {"s1", "s2", "s3"})
        lib().studySets.push_back(setOf(QLatin1String(id), "Quiz", "2026-01-01", "b1"));
    show();
    click(find(QStringLiteral("bucket-book:b1")));
    ASSERT_TRUE(test_env::waitUntil([&] { return find(QStringLiteral("material-s2")) != nullptr; }));
    QWidget *tile = find(QStringLiteral("material-s2"));
    // Kept to tell that no card was opened: a tap on one would put another route on top.
    const QWidget *list = nav->top();
    // A short swipe springs back; the card under it opens nothing.
    const QPoint from(tile->width() - 20, tile->height() / 2);
    // The drag starts 20 pixels from the right edge and goes left by a quarter of the tile, too
    // little to trash it. The later one, of 45 percent, is enough.
    through_window::drag(tile, from, from - QPoint(tile->width() / 4, 0));
    settle();
    EXPECT_EQ(nav->top(), list);
    EXPECT_EQ(lib().studySets.size(), 3u);
    EXPECT_EQ(tile->findChild<AppCard *>()->x(), 0);
    // The card takes the press the swipe starts with, on its title; the swipe still wins.
    QWidget *title = tile->findChild<QWidget *>(QStringLiteral("material-title"));
    through_window::drag(title, title->rect().center(), title->rect().center() - QPoint(tile->width() * 45 / 100, 0));
    settle();
    EXPECT_EQ(nav->top(), list);
    ASSERT_EQ(lib().studySets.size(), 2u);
    EXPECT_EQ(find(QStringLiteral("material-s2")), nullptr);
    SnackBar *bar = core::OverlayHost::of(window.get())->currentSnack();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->messageText()->shownText(), "Movido a la papelera");
    auto *undo = bar->findChild<TextButton *>();
    ASSERT_NE(undo, nullptr);
    EXPECT_EQ(undo->shownLabel(), "Deshacer");
    click(undo);
    settle();
    ASSERT_EQ(lib().studySets.size(), 3u);
    // Index 1 is where s2 was before the swipe. A set added back at the end would leave s3 here.
    EXPECT_EQ(home_screen::_textOf(lib().studySets[1].as_object(), "id"), "s2");
    EXPECT_NE(find(QStringLiteral("material-s2")), nullptr);
}

TEST_F(StudyHubTest, aHiddenTabWaitsUntilShown)
{
    lib().notebooks.push_back(notebookOf(QStringLiteral("b1"), QStringLiteral("Física")));
    show();
    const int builds = hub->builds();
    hub->hide();
    // Twenty page edits and one new set arrive while the hub is hidden. None may build it, and
    // showing it must make up for all 21 notices with a single build.
    for (int i = 0; i < 20; ++i)
        controller->changed(*lib().notebooks[0]->pages[0]);
    lib().studySets.push_back(setOf("s1", "Quiz", "2026-01-01", "b1"));
    controller->changed();
    settle();
    EXPECT_EQ(hub->builds(), builds);
    hub->show();
    settle();
    EXPECT_EQ(hub->builds(), builds + 1);
    EXPECT_EQ(buckets(), QStringList{"book:b1"});
    // A change that shows nothing new builds nothing.
    controller->changed(*lib().notebooks[0]->pages[0]);
    settle();
    EXPECT_EQ(hub->builds(), builds + 1);
}

TEST_F(StudyHubTest, theReviewEntriesFollowTheLibrary)
{
    lib().notebooks.push_back(notebookOf(QStringLiteral("nb-bio"), QStringLiteral("Biología")));
    // A summary holds no review card: no daily review panel, no history yet.
    lib().studySets.push_back(setOf("s1", "Resumen", "2026-01-01", "nb-bio"));
    show();
    EXPECT_EQ(find(QStringLiteral("daily-review-panel")), nullptr);
    EXPECT_EQ(find(QStringLiteral("study-history")), nullptr);
    EXPECT_NE(find<ExamPlansSection>(QStringLiteral("exam-plans")), nullptr);
    EXPECT_EQ(headers(),
              (QStringList{"Preparar material", "Materiales guardados", "Próximos exámenes", "Herramientas con IA"}));

    // A quiz brings the panel with today's cards.
    lib().studySets.push_back(review_fixture::biologyQuiz());
    controller->changed();
    settle();
    auto *panel = find<DailyReviewPanel>(QStringLiteral("daily-review-panel"));
    ASSERT_NE(panel, nullptr);
    // The summary adds no card, so the count of one comes from the quiz just added.
    EXPECT_EQ(panel->findChild<AppText *>(QStringLiteral("daily-review-count"))->shownText(), "1 tarjeta para hoy");
    EXPECT_EQ(find(QStringLiteral("study-history")), nullptr);

    // A stored attempt brings "Historial de intentos", which opens the history.
    lib().addStudyAttempt(Object{{"id", "a1"}, {"kind", "exam"}, {"correct", 3}, {"total", 4},
                                 {"finishedAt", "2026-01-02T10:00:00.000"}});
    controller->changed();
    settle();
    auto *history = find<AppButton>(QStringLiteral("study-history"));
    ASSERT_NE(history, nullptr);
    EXPECT_EQ(history->shownLabel(), "Historial de intentos");
    click(history);
    ASSERT_TRUE(test_env::waitUntil([&] { return qobject_cast<StudyHistoryScreen *>(nav->top()) != nullptr; }));

    // Without notebooks, no exam plans.
    nav->pop();
    // The study sets stay in the library, so this shows that the exam plans depend on having
    // notebooks and not on having material.
    lib().notebooks.clear();
    controller->changed();
    settle();
    EXPECT_EQ(find(QStringLiteral("exam-plans")), nullptr);
}

TEST_F(StudyHubTest, theQuickReviewDrawsFromTheChosenScope)
{
    lib().notebooks.push_back(notebookOf(QStringLiteral("nb-bio"), QStringLiteral("Biología")));
    lib().notebooks.push_back(notebookOf(QStringLiteral("nb-his"), QStringLiteral("Historia")));
    lib().studyGroups.push_back(StudyGroup{QStringLiteral("g1"), QStringLiteral("Parcial"), {"nb-bio"}});
    lib().studySets.push_back(review_fixture::biologyQuiz());
    show();
    ASSERT_NE(find(QStringLiteral("quick-review")), nullptr);
    // The quiz fixture brings one question, so the draw is one long instead of the 20 seen with a
    // larger pool.
    EXPECT_EQ(hub->reviewQuestions().size(), 1u);
    EXPECT_EQ(find<ElidedLabel>(QStringLiteral("quick-review-scope-name"))->text(), "Todos los cuadernos");

    // The menu: every notebook, then the groups; a notebook without quizzes hides the panel.
    click(find(QStringLiteral("quick-review-scope")));
    settle();
    for (const char *name : {"all", "book:nb-bio", "book:nb-his", "group:g1"})
        EXPECT_NE(find(QStringLiteral("quick-review-scope-") + QLatin1String(name)), nullptr) << name;
    EXPECT_NE(find(QStringLiteral("quick-review-scopes-divider")), nullptr);
    click(find(QStringLiteral("quick-review-scope-book:nb-his")));
    settle();
    // The pair holds the id first and the kind second, the reverse of the menu's "book:nb-his".
    EXPECT_EQ(hub->scope(), (std::pair{QStringLiteral("nb-his"), QStringLiteral("book")}));
    EXPECT_EQ(find(QStringLiteral("quick-review")), nullptr);

    // Deleting that notebook ends the scope after the next frame.
    lib().notebooks.pop_back();
    controller->changed();
    settle();
    settle();
    // With no scope the hub draws from all notebooks again, so the biology quiz counts and the
    // panel returns.
    EXPECT_FALSE(hub->scope().has_value());
    ASSERT_NE(find(QStringLiteral("quick-review")), nullptr);

    // "Repaso aleatorio" plays the quiz game over the drawn questions.
    click(find(QStringLiteral("quick-review-start")));
    ASSERT_TRUE(test_env::waitUntil([&] { return qobject_cast<QuizGame *>(nav->top()) != nullptr; }));
    auto *game = qobject_cast<QuizGame *>(nav->top());
    EXPECT_EQ(game->questions().size(), 1u);
}
