/*
 * Drives the trash screen in a real window and compares what it shows with what the library, its
 * stored copy and the import folders hold. The usual path is to fill a Library, hand it to open(),
 * which builds the controller over a store on disk, and then call show(), which pushes the screen
 * onto a navigator. open() has to come first, because show() passes the controller on. From there
 * a test finds widgets by object name, clicks or types, and reads the result both on screen and in
 * lib(). Day sections and countdowns depend on a fake clock and a fixed time zone that the fixture
 * holds for the length of each test.
 */
#include "screens/trash/trash_screen.h"

#include "controller.h"
#include "core/timers.h"
#include "models.h"
#include "storage.h"
#include "support/library_samples.h"
#include "support/test_env.h"
#include "support/wait_task.h"
#include "trash.h"
#include "ui/components/app_dialog.h"
#include "ui/components/app_button.h"
#include "ui/components/app_text.h"
#include "ui/components/app_text_field.h"
#include "ui/components/app_top_bar.h"
#include "ui/components/choice_chip.h"
#include "ui/components/elided_label.h"
#include "ui/components/section_header.h"
#include "ui/components/snack_bar.h"
#include "ui/components/text_button.h"
#include "ui/navigator.h"
#include "ui/overlay_host.h"
#include "ui/theme.h"
#include "ui/widget_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>

#include <map>

namespace {

using core::DateTime;
using json::Array;
using json::Object;
using json::Value;
using library_samples::makeNotebook;
using library_samples::titles;

// One hour in the unit of DateTime::micros(). The LL suffix matters: 3,600,000,000 does not fit in
// a 32-bit int.
constexpr qint64 hourMicros = 3600LL * 1000 * 1000;

QString text(const Value &v) { return json::qstr(v.as_string()); }

// Builds a trash entry by hand, so a test can choose its age and kind without deleting anything
// first. The deletion time is stored as ISO text, which is why a test can also overwrite it with
// something unreadable. Without data, the entry carries an empty object.
Object entry(const char *id, const char *kind, const QString &title, const QString &detail, const DateTime &deletedAt,
             Object data = {})
{
    return Object{{"id", id},
                  {"kind", kind},
                  {"title", json::str(title)},
                  {"detail", json::str(detail)},
                  {"deletedAt", json::str(deletedAt.toIso())},
                  {"data", std::move(data)}};
}

// Opens the trash and marks when it is closed; the mark outlives the test
// (the route completes when the window goes).
QCoro::Task<> openAndMark(QWidget *context, NotesController *controller, std::shared_ptr<bool> closed)
{
    co_await trash_screen::openTrash(context, *controller);
    *closed = true;
}

// A shown window holding the real navigator, in Madrid's time zone on a fixed
// clock, with a controller over a real store in a fresh library folder.
class TrashScreenTest : public UiTest {
protected:
    // The base SetUp has to run first, since the resize below needs its window. The fixed size
    // gives clicks and positions the same layout in each test.
    void SetUp() override
    {
        UiTest::SetUp();
        _zone = std::make_unique<test_env::ScopedTimeZone>("Europe/Madrid");
        clock = std::make_unique<test_env::FakeClock>(now.micros());
        window->resize(720, 1000);
    }
    // The resets are explicit because destructors would run in the wrong order: the members of
    // this class go before those of the base class, so the controller would be gone while the
    // window still held a screen that uses it.
    void TearDown() override
    {
        window.reset(); // the screen goes before its controller
        _controller.reset();
        clock.reset();
        _zone.reset();
        UiTest::TearDown();
    }

    // Starts a controller on the given library and a new folder. The path stays in directory, so a
    // test can open a second store there and read back what was really written.
    NotesController &open(Library library)
    {
        directory = test_env::freshDir(QStringLiteral("library"));
        _controller = std::make_unique<NotesController>(FileLibraryStore::at(directory), std::move(library));
        return *_controller;
    }
    NotesController &ctl() { return *_controller; }
    // The live library, open to direct edits. An edit made here goes past the controller, so with
    // the screen already open it needs ctl().changed() before the screen is checked.
    Library &lib() { return _controller->libraryForTests(); }

    // Opens the trash from a home page on the window's navigator, as the
    // library screen and the profile do.
    TrashScreen *show()
    {
        // The home page gives the navigator something to return to: depth 1 is home, depth 2 is
        // the trash on top of it.
        auto *home = new QWidget;
        nav = place(new core::Navigator(home), window->rect());
        (void)openAndMark(home, _controller.get(), closed);
        // The coroutine runs from its call up to its first suspension, so the screen is already on
        // top here although the task was not awaited. Its result is dropped, and the rest runs
        // when the route closes.
        auto *screen = qobject_cast<TrashScreen *>(nav->top());
        EXPECT_NE(screen, nullptr);
        EXPECT_TRUE(test_env::waitUntil([&] { return screen->isVisible(); }));
        settle();
        return screen;
    }

    template<class W = QWidget>
    W *find(const QString &name) { return shownChild<W>(window.get(), name); }
    QWidget *tile(const QString &id) { return find(QStringLiteral("trash-") + id); }
    // ASSERT_NE leaves only this helper when the widget is missing. The failure is recorded, but
    // the calling test goes on with its next line.
    static void click(QWidget *w)
    {
        ASSERT_NE(w, nullptr);
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
    }
    QString subtitle(const QString &id)
    {
        QWidget *t = tile(id);
        return t ? t->findChild<ElidedLabel *>(QStringLiteral("trash-tile-subtitle"))->text() : QString();
    }
    QString barTitle() { return find<AppTopBar>(QStringLiteral("app-top-bar"))->title(); }
    // Gives an empty string when no message is up, so a missing message shows as a failed
    // comparison and not as a crash.
    QString snackText()
    {
        SnackBar *bar = core::OverlayHost::of(window.get())->currentSnack();
        return bar ? bar->messageText()->shownText() : QString();
    }
    // Null while no dialog is shown. The tests poll it to wait both for the dialog to open and for
    // it to go.
    AppDialog *dialog() { return find<AppDialog>(QStringLiteral("trash-confirm-dialog")); }

    // Section headers and entry tiles from top to bottom: "# Hoy", "a", "b", "# Ayer", ...
    QStringList shownOrder(const QStringList &ids)
    {
        // Keyed by vertical position in the window, so walking the map reads the list from top to
        // bottom. It relies on one item per row: two at the same height would overwrite each
        // other. Ids without a visible tile are left out.
        std::map<int, QString> byY;
        for (SectionHeader *h : window->findChildren<SectionHeader *>(QStringLiteral("trash-section")))
            if (h->isVisible())
                byY[h->mapTo(window.get(), QPoint()).y()] = QStringLiteral("# ") + h->titleText()->text();
        for (const QString &id : ids)
            if (QWidget *t = tile(id))
                byY[t->mapTo(window.get(), QPoint()).y()] = id;
        QStringList out;
        for (const auto &[y, name] : byY)
            out << name;
        return out;
    }

    // A summer Wednesday noon, far from any change of clocks.
    const DateTime now = DateTime::fromLocal(QDate(2026, 6, 10), QTime(12, 0));
    // Open to the tests, which move it to place "now" on either side of midnight or of a clock
    // change.
    std::unique_ptr<test_env::FakeClock> clock;
    QString directory;
    core::Navigator *nav = nullptr;
    // Shared with the coroutine in openAndMark, which holds its own reference and may write to it
    // after the fixture has gone.
    std::shared_ptr<bool> closed = std::make_shared<bool>(false);

private:
    std::unique_ptr<NotesController> _controller;
    std::unique_ptr<test_env::ScopedTimeZone> _zone;
};

// ---- sections, subtitles and the search field ------------------------------------------

TEST_F(TrashScreenTest, SectionsCountCalendarDaysAlsoAcrossTheSpringClockChange)
{
    // Summer time starts in Madrid on Sunday 29 March 2026: 02:00 becomes 03:00.
    const auto at = [](int day, int h, int m) { return DateTime::fromLocal(QDate(2026, 3, day), QTime(h, m)); };
    // Guards the cases below. From 01:30 on the 29th to 00:30 on the 30th a clock on the wall
    // advances 23 hours, but only 22 pass. If the zone were not in force, those cases would prove
    // nothing about the change.
    ASSERT_EQ(at(30, 0, 30).micros() - at(29, 1, 30).micros(), 22 * hourMicros); // the clocks moved
    // Each row gives the present, the deletion time and the section expected. What counts is the
    // difference in calendar dates: 0 is "Hoy", 1 is "Ayer", 2 to 6 is "Esta semana", 7 or more is
    // "Antes". Elapsed time would give other answers. In the 46-hour row fewer than two full days
    // have passed, yet the dates differ by two. In the last row not even six full days have
    // passed, yet the dates differ by seven.
    struct Case {
        const char *name;
        DateTime now, deleted;
        const char *section;
    } cases[] = {
        {"just before midnight, a few minutes after", at(29, 0, 5), at(28, 23, 55), "Ayer"},
        {"at midnight", at(29, 0, 5), at(29, 0, 0), "Hoy"},
        {"23 hours across the change", at(30, 0, 30), at(29, 1, 30), "Ayer"},
        {"46 hours across the change", at(30, 0, 10), at(28, 1, 10), "Esta semana"},
        {"the lost hour's day, late", at(29, 23, 59), at(29, 3, 0), "Hoy"},
        {"in the lost hour itself", at(30, 0, 10), at(29, 2, 30), "Ayer"},
        {"six days", at(30, 12, 0), at(24, 23, 59), "Esta semana"},
        {"seven days", at(30, 0, 0), at(23, 23, 59), "Antes"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // _section takes no present time as an argument, so the clock has to be set before each
        // call.
        clock->set(c.now.micros());
        EXPECT_EQ(TrashScreen::_section(entry("e", "page", "t", "d", c.deleted)), QString::fromUtf8(c.section));
    }
    // A deletion time that cannot be read counts as now.
    Object unreadable = entry("e", "page", "t", "d", now);
    unreadable["deletedAt"] = "ayer";
    EXPECT_EQ(TrashScreen::_section(unreadable), "Hoy");

    // On screen, sections come in the order of their first entry, each with its entries in trash order.
    clock->set(now.micros());
    // The ages are out of order on purpose. "b", three days old, stands before "c", one day old,
    // so "Esta semana" has to come above "Ayer". "d" is 11 hours old, which at noon means 01:00
    // the same day, so it joins "a" under "Hoy" although it comes later in the list.
    Library library;
    library.trash = {entry("a", "page", "A", "x", now.addMillis(-60000)),
                     entry("b", "page", "B", "x", now.addDays(-3)),
                     entry("c", "page", "C", "x", now.addDays(-1)),
                     entry("d", "page", "D", "x", now.addMicros(-11 * hourMicros)),
                     entry("e", "page", "E", "x", now.addDays(-12))};
    open(std::move(library));
    show();
    EXPECT_EQ(shownOrder({"a", "b", "c", "d", "e"}),
              (QStringList{"# Hoy", "a", "d", "# Esta semana", "b", "# Ayer", "c", "# Antes", "e"}));
}

// Checks the subtitle in two steps: first the wording for each kind in both languages through the
// static function, then the countdown and its colour on real tiles.
TEST_F(TrashScreenTest, SubtitleTellsWhatAndWhenInTheWarningColourForTheLastThreeDays)
{
    // The page count of a material comes from the length of data.material.sources, here two. An
    // entry without that data counts as 0 pages, and a single source takes the singular.
    const Object sources{{"material", Object{{"sources", Array{"p1", "p2"}}}}};
    // The detail is stored in Spanish and translated when shown: "12 páginas" reads "12 pages" in
    // English. With an empty detail the text begins at the next part, with no separator left in
    // front. For a kind the screen doesn't know, such as "sticker", the detail is dropped and only
    // the countdown remains.
    struct Kind {
        Object entry;
        const char *es, *en;
    } kinds[] = {
        {entry("1", "page", "T", "Física", now), "Página de «Física» · se borra en 30 días",
         "Page from “Física” · deleted in 30 days"},
        {entry("2", "material", "T", "Resumen", now, sources), "Resumen · 2 páginas · se borra en 30 días",
         "Summary · 2 pages · deleted in 30 days"},
        {entry("3", "material", "T", "", now), "0 páginas · se borra en 30 días", "0 pages · deleted in 30 days"},
        {entry("3b", "material", "T", "", now, Object{{"material", Object{{"sources", Array{"p1"}}}}}),
         "1 página · se borra en 30 días", "1 page · deleted in 30 days"},
        {entry("4", "recording", "T", "2 min", now), "Grabación de 2 min · se borra en 30 días",
         "Recording from 2 min · deleted in 30 days"},
        {entry("5", "notebook", "T", "12 páginas", now), "12 páginas · se borra en 30 días",
         "12 pages · deleted in 30 days"},
        {entry("6", "group", "T", "3 cuadernos", now), "3 cuadernos · se borra en 30 días",
         "3 notebooks · deleted in 30 days"},
        {entry("7", "folder", "T", "", now), "se borra en 30 días", "deleted in 30 days"},
        {entry("8", "exam", "T", "", now), "se borra en 30 días", "deleted in 30 days"},
        {entry("9", "sticker", "T", "raro", now), "se borra en 30 días", "deleted in 30 days"},
    };
    for (const Kind &k : kinds) {
        SCOPED_TRACE(json::write(k.entry));
        // The language is application-wide state that _subtitle reads at the call, so it is
        // switched just before each check.
        app_language::appLanguage().setValue(QStringLiteral("es"));
        EXPECT_EQ(TrashScreen::_subtitle(k.entry), QString::fromUtf8(k.es));
        app_language::appLanguage().setValue(QStringLiteral("en"));
        EXPECT_EQ(TrashScreen::_subtitle(k.entry), QString::fromUtf8(k.en));
    }
    // The countdown texts below are in Spanish, while the loop above ends in English.
    app_language::appLanguage().setValue(QStringLiteral("es"));

    const auto ago = [&](int days, int hours) { return now.addDays(-days).addMicros(-hours * hourMicros); };
    // Entries last 30 days and the text counts the whole days left. At 27 days old 3 are left, the
    // first value in the warning colour. At 28 days and 12 hours a day and a half is left, which
    // counts as 1 and reads "mañana". At 29 days and 13 hours only 11 hours are left, which counts
    // as 0 and reads "hoy".
    struct Age {
        const char *id;
        DateTime deleted;
        const char *text;
        bool warning;
    } ages[] = {
        {"d3", ago(3, 0), "se borra en 27 días", false},
        {"d26", ago(26, 0), "se borra en 4 días", false},
        {"d27", ago(27, 0), "se borra en 3 días", true},
        {"d28", ago(28, 12), "se borra mañana", true},
        {"d29", ago(29, 13), "se borra hoy", true},
    };
    Library library;
    for (const Age &a : ages)
        library.trash.push_back(entry(a.id, "exam", "Parcial", "", a.deleted));
    open(std::move(library));
    show();
    for (const Age &a : ages) {
        SCOPED_TRACE(a.id);
        ASSERT_NE(tile(a.id), nullptr);
        auto *label = tile(a.id)->findChild<ElidedLabel *>(QStringLiteral("trash-tile-subtitle"));
        EXPECT_EQ(label->text(), QString::fromUtf8(a.text));
        EXPECT_EQ(label->colorRole(), a.warning ? ColorRole::warning : ColorRole::inkSoft);
    }
}

// Follows the search field over its limit and back: absent with eight entries, present with nine,
// gone again with eight.
TEST_F(TrashScreenTest, SearchFieldAboveEightEntriesAndFiltersByKindAndFoldedText)
{
    Library library;
    const char *names[] = {"Física cuántica", "Química", "Historia", "Arte", "Latín", "Griego", "Música", "Dibujo"};
    // The first two entries are notebooks and the other six pages, which gives the chip counts
    // checked below. The number's temporary byte array lives until the end of the whole statement,
    // so the id pointer stays valid during the call.
    for (int n = 1; n <= 8; ++n)
        library.trash.push_back(entry(QByteArray::number(n).constData(), n <= 2 ? "notebook" : "page",
                                      QString::fromUtf8(names[n - 1]), QStringLiteral("Apuntes"), now));
    open(std::move(library));
    show();
    EXPECT_EQ(find(QStringLiteral("trash-search")), nullptr);
    EXPECT_EQ(find<ChoiceChip>(QStringLiteral("trash-chip-all"))->shownLabel(), "Todo (8)");

    // The ninth entry brings in the field and a new kind. Its empty detail also sets it apart from
    // the others, which all say "Apuntes".
    lib().trash.push_back(entry("9", "folder", QStringLiteral("Ciencias"), QString(), now));
    // The edit above went straight into the library, so the screen has to be told before the field
    // is looked for.
    ctl().changed();
    auto *search = find<AppTextField>(QStringLiteral("trash-search"));
    ASSERT_NE(search, nullptr);
    EXPECT_EQ(find<ChoiceChip>(QStringLiteral("trash-chip-all"))->shownLabel(), "Todo (9)");
    EXPECT_EQ(find<ChoiceChip>(QStringLiteral("trash-chip-notebook"))->shownLabel(), "Cuadernos (2)");
    EXPECT_EQ(find<ChoiceChip>(QStringLiteral("trash-chip-page"))->shownLabel(), "Páginas (6)");
    EXPECT_EQ(find<ChoiceChip>(QStringLiteral("trash-chip-folder"))->shownLabel(), "Carpetas (1)");
    // A kind with no entry in the trash gets no chip.
    EXPECT_EQ(find(QStringLiteral("trash-chip-recording")), nullptr);

    // Typed without accents or capitals, the query finds the title; the
    // detail is searched too; spaces alone show everything.
    auto *editor = qobject_cast<QLineEdit *>(search->editor());
    // "FISICA" finds "Física cuántica" and "  musica " finds "Música", so case, accents and outer
    // spaces don't count. "apuntes" is found only in the details, which leaves out entry 9.
    struct Query {
        const char *text;
        QStringList shown;
    } queries[] = {{"FISICA", {"1"}}, {"  musica ", {"7"}}, {"apuntes", {"1", "2", "3", "4", "5", "6", "7", "8"}},
                   {"   ", {"1", "2", "3", "4", "5", "6", "7", "8", "9"}}};
    for (const Query &q : queries) {
        SCOPED_TRACE(q.text);
        editor->setFocus();
        // With the old text selected, the first key typed replaces it, so the queries don't run
        // together.
        editor->selectAll();
        QTest::keyClicks(editor, QString::fromUtf8(q.text));
        QStringList shown;
        for (int i = 1; i <= 9; ++i)
            if (tile(QString::number(i)))
                shown << QString::number(i);
        EXPECT_EQ(shown, q.shown);
        EXPECT_TRUE(editor->hasFocus()); // typing goes on while the list changes
    }

    // A kind and a query that matches nothing: the note, and the chips stay.
    click(find(QStringLiteral("trash-chip-notebook")));
    EXPECT_TRUE(find<ChoiceChip>(QStringLiteral("trash-chip-notebook"))->isSelected());
    EXPECT_FALSE(find<ChoiceChip>(QStringLiteral("trash-chip-all"))->isSelected());
    // Kind and query both have to match. "Historia" is entry 3, a page, so it stays hidden while
    // the notebook chip is chosen. "quim" then finds entry 2, which is a notebook, from the start
    // of its title alone.
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("historia"));
    EXPECT_NE(find(QStringLiteral("trash-no-match")), nullptr);
    EXPECT_NE(find(QStringLiteral("trash-chip-notebook")), nullptr);
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("quim"));
    EXPECT_NE(tile(QStringLiteral("2")), nullptr);
    EXPECT_EQ(find(QStringLiteral("trash-no-match")), nullptr);

    // With eight entries again the field goes, and its query with it: nothing stays hidden.
    click(find(QStringLiteral("trash-chip-all")));
    // Index 8 is the ninth entry, "Ciencias". The field still holds "quim" at this point, so
    // seeing all eight tiles afterwards shows that the query was dropped along with the field.
    lib().trash.erase(lib().trash.begin() + 8);
    ctl().changed();
    EXPECT_EQ(find(QStringLiteral("trash-search")), nullptr);
    for (int i = 1; i <= 8; ++i)
        EXPECT_NE(tile(QString::number(i)), nullptr) << i;
}

// ---- restoring and deleting for ever -----------------------------------------------------

TEST_F(TrashScreenTest, ThreeSelectedEntriesComeBackToTheLibraryOnDisk)
{
    Library library;
    library.notebooks = {makeNotebook(QStringLiteral("Álgebra"), 3), makeNotebook(QStringLiteral("Biología"), 1),
                         makeNotebook(QStringLiteral("Cálculo"), 1)};
    library.folders = {{QStringLiteral("f1"), QStringLiteral("Primero"), std::nullopt}};
    open(std::move(library));
    // Held apart from the library, because positions there shift as notebooks go to the trash.
    const NotebookPtr algebra = lib().notebooks[0];
    // Read before the page is deleted; afterwards pages[1] is a different page.
    const QString pageId = algebra->pages[1]->id;
    // Index 1 is "Biología" now. Once it has gone, "Cálculo" moves up to index 1, and the last of
    // these four deletions takes that one.
    const QString bio = text(Trash::trashNotebook(ctl(), *lib().notebooks[1])->at("id"));
    const QString page = text(Trash::trashPage(ctl(), *algebra, *algebra->pages[1])->at("id"));
    const QString folder = text(Trash::trashFolder(ctl(), lib().folders[0])->at("id"));
    const QString other = text(Trash::trashNotebook(ctl(), *lib().notebooks[1])->at("id")); // Cálculo stays
    show();

    // Time for the long press moves only through advance(), so the test doesn't have to wait for
    // it.
    core::timers::ManualTimers timers;
    // A long press starts the selection, Ctrl+Space selects from the keyboard,
    // and in selection mode a tap selects.
    QWidget *first = tile(bio);
    // The release after a long press must not count as a tap as well, or it would undo the
    // selection just made. The title reading "1 seleccionado" shows that it doesn't.
    QTest::mousePress(first, Qt::LeftButton, {}, first->rect().center());
    timers.advance(Pressable::longPressMs);
    QTest::mouseRelease(first, Qt::LeftButton, {}, first->rect().center());
    EXPECT_EQ(barTitle(), "1 seleccionado");
    EXPECT_EQ(find(QStringLiteral("trash-restore-") + page), nullptr); // no per-tile restore while selecting
    tile(page)->setFocus(Qt::TabFocusReason);
    QTest::keyClick(tile(page), Qt::Key_Space, Qt::ControlModifier);
    EXPECT_TRUE(tile(page)->hasFocus()); // the keyboard stays where it was
    EXPECT_EQ(barTitle(), "2 seleccionados");
    click(tile(folder));
    EXPECT_EQ(barTitle(), "3 seleccionados");
    click(tile(other));
    EXPECT_EQ(barTitle(), "4 seleccionados");
    click(tile(other)); // and a second tap lets go
    EXPECT_EQ(barTitle(), "3 seleccionados");
    // Selecting changes only the screen; all four entries are still in the trash.
    EXPECT_EQ(ctl().library().trash.size(), 4u);

    click(find(QStringLiteral("trash-restore-selected")));
    EXPECT_EQ(snackText(), "3 elementos recuperados");
    // Restoring ends selection mode, so the title goes back to "Papelera".
    EXPECT_TRUE(find<TrashScreen>(QStringLiteral("trash-screen"))->selection().isEmpty());
    EXPECT_EQ(barTitle(), "Papelera");
    ASSERT_EQ(lib().trash.size(), 1u);
    EXPECT_NE(tile(other), nullptr);

    // The flush has to finish before the load. The second store reads the same folder, so the
    // checks below see what is on disk and not what the controller holds in memory.
    wait_task::wait(ctl().flush());
    const Library stored = wait_task::wait(FileLibraryStore::at(directory)->load());
    EXPECT_EQ(titles(stored), (QStringList{"Álgebra", "Biología"}));
    // The page comes back to its old place, second of three, and not at the end.
    ASSERT_EQ(stored.notebooks[0]->pages.size(), 3u);
    EXPECT_EQ(stored.notebooks[0]->pages[1]->id, pageId);
    ASSERT_EQ(stored.folders.size(), 1u);
    EXPECT_EQ(stored.folders[0].title, "Primero");
    ASSERT_EQ(stored.trash.size(), 1u);
    EXPECT_EQ(text(stored.trash[0].at("title")), "Cálculo");
}

TEST_F(TrashScreenTest, RestoreTellsOfCopiesAndRefusalsAndKeepsRefusedEntries)
{
    Library library;
    library.notebooks = {makeNotebook(QStringLiteral("Física"), 1), makeNotebook(QStringLiteral("Dibujo"), 1)};
    AudioRecording rec;
    rec.file = QStringLiteral("rec-1-1.wav");
    rec.durationMs = 61000;
    rec.startedAt = DateTime::fromMicros(now.millis() * 1000);
    library.notebooks[1]->recordings.push_back(rec);
    ExamPlan plan;
    plan.title = QStringLiteral("Parcial");
    plan.date = DateTime::fromLocal(QDate(2026, 7, 1));
    library.examPlans = {plan};
    open(std::move(library));
    // Keeps the notebook alive outside the library, so the very same one can be put back further
    // down.
    const NotebookPtr physics = lib().notebooks[0];
    const QString copied = text(Trash::trashNotebook(ctl(), *physics)->at("id"));
    // With "Física" in the trash, "Dibujo" has moved to index 0, and its recording is the one
    // deleted here.
    const QString refused =
        text(Trash::trashRecording(ctl(), *lib().notebooks[0], lib().notebooks[0]->recordings[0])->at("id"));
    Trash::trashNotebook(ctl(), *lib().notebooks[0]); // the recording's notebook is gone
    const QString exam = text(Trash::trashExam(ctl(), lib().examPlans[0])->at("id"));
    lib().notebooks.push_back(physics); // the same notebook came back another way
    core::timers::ManualTimers timers;
    show();

    // One notebook restored as a copy: the trash's words in place of "Recuperado en su lugar".
    click(find(QStringLiteral("trash-restore-") + copied));
    EXPECT_EQ(snackText(), "Ya había un cuaderno igual: se recuperó como copia.");
    EXPECT_EQ(titles(lib()), (QStringList{"Física", "Física"}));
    // The notebook in the library and the one in the trash had the same id. The restored copy
    // needs a new one, or the library would hold two notebooks with one id.
    EXPECT_NE(lib().notebooks[0]->id, lib().notebooks[1]->id);
    // Lets the first message run out, so that the next one read belongs to the second restore.
    timers.advance(core::OverlayHost::snackMs);

    // A refused entry stays and its refusal is told; the other one still comes back.
    for (const QString &id : {refused, exam}) {
        // The first long press starts the selection. The second comes when selection is already
        // on, and has to add its entry.
        QWidget *t = tile(id);
        QTest::mousePress(t, Qt::LeftButton, {}, t->rect().center());
        timers.advance(Pressable::longPressMs);
        QTest::mouseRelease(t, Qt::LeftButton, {}, t->rect().center());
    }
    EXPECT_EQ(barTitle(), "2 seleccionados");
    click(find(QStringLiteral("trash-restore-selected")));
    // The refusal takes the place of the usual count, even though the exam of the same selection
    // was restored.
    EXPECT_EQ(snackText(), "Su cuaderno ya no existe. Recupera primero el cuaderno.");
    ASSERT_EQ(lib().examPlans.size(), 1u);
    EXPECT_EQ(lib().examPlans[0].title, "Parcial");
    EXPECT_NE(tile(refused), nullptr);
    EXPECT_EQ(tile(exam), nullptr);
    // Selection ends even though one of the selected entries stayed behind.
    EXPECT_EQ(barTitle(), "Papelera");
}

TEST_F(TrashScreenTest, DeletingForEverAsksFirstAndRemovesOnlyFilesNothingElseNames)
{
    test_env::freshDir(QStringLiteral("pdf-imports"));
    const QString pdf = test_env::home() + QStringLiteral("/pdf-imports/");
    // Makes an import folder with one empty page picture in it and returns its path. Only the
    // presence of the folder is checked later, so the file needs no content.
    const auto importFolder = [&](const QString &id) {
        QDir().mkpath(pdf + id);
        QFile f(pdf + id + QStringLiteral("/page-0.png"));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        return pdf + id;
    };
    // A page's pdfId is the name of the import folder its picture lies in. That is the link that
    // decides whether a folder is still needed.
    const auto pictured = [](const QString &title, const QString &pdfId) {
        NotebookPtr n = makeNotebook(title, 1);
        n->pages[0]->pdfId = pdfId;
        return n;
    };
    // "100-1" is named only by "Mapas", which goes to the trash. "100-2" is named by "Atlas",
    // which goes too, and by "Queda", which stays in the library.
    const QString onlyTrash = importFolder(QStringLiteral("100-1"));
    const QString shared = importFolder(QStringLiteral("100-2"));
    Library library;
    library.notebooks = {pictured(QStringLiteral("Mapas"), QStringLiteral("100-1")),
                         pictured(QStringLiteral("Atlas"), QStringLiteral("100-2")),
                         pictured(QStringLiteral("Queda"), QStringLiteral("100-2")),
                         makeNotebook(QStringLiteral("Suelto"), 1)};
    open(std::move(library));
    // Each deletion shifts the rest: "Mapas" and then "Atlas" are at index 0 when taken. After
    // that "Queda" is at 0 and "Suelto" at 1, so "Queda" is the one left.
    const QString maps = text(Trash::trashNotebook(ctl(), *lib().notebooks[0])->at("id"));
    const QString atlas = text(Trash::trashNotebook(ctl(), *lib().notebooks[0])->at("id"));
    const QString loose = text(Trash::trashNotebook(ctl(), *lib().notebooks[1])->at("id"));
    show();

    // The rows must run in this order, since each starts from what the last one left. Cancelling
    // keeps the selection, so the third row only adds "Suelto" to the two already chosen. With all
    // entries selected, the dialog speaks of emptying the trash, as it does for the "Vaciar"
    // button.
    struct Ask {
        const char *name;
        std::function<void()> start;
        const char *title, *text, *button;
    } asks[] = {
        {"one from its sheet",
         [&] {
             // Outside selection mode a tap opens the entry's sheet; in the later rows the same
             // tap selects.
             click(tile(loose));
             click(find(QStringLiteral("trash-sheet-delete")));
         },
         "Eliminar para siempre", "Se eliminará para siempre. No se puede deshacer.", "Eliminar"},
        {"two selected",
         [&] {
             tile(maps)->setFocus(Qt::TabFocusReason);
             QTest::keyClick(tile(maps), Qt::Key_Space, Qt::ControlModifier);
             click(tile(atlas));
             click(find(QStringLiteral("trash-delete-selected")));
         },
         "Eliminar para siempre", "Se eliminarán para siempre 2 elementos. No se puede deshacer.", "Eliminar"},
        {"every entry selected",
         [&] {
             click(tile(loose));
             click(find(QStringLiteral("trash-delete-selected")));
         },
         "Vaciar papelera", "Se eliminarán para siempre 3 elementos. No se puede deshacer.", "Vaciar"},
        {"Vaciar",
         [&] {
             click(find(QStringLiteral("trash-cancel-selection")));
             click(find(QStringLiteral("trash-clear")));
         },
         "Vaciar papelera", "Se eliminarán para siempre 3 elementos. No se puede deshacer.", "Vaciar"},
    };
    // Each is asked, and cancelling changes nothing.
    for (const Ask &a : asks) {
        SCOPED_TRACE(a.name);
        a.start();
        ASSERT_TRUE(test_env::waitUntil([&] { return dialog() != nullptr; }));
        EXPECT_EQ(dialog()->titleText()->text(), QString::fromUtf8(a.title));
        // The message is looked for among all the texts of the dialog, so its place there doesn't
        // matter.
        QStringList texts;
        for (AppText *t : dialog()->findChildren<AppText *>())
            texts << t->text();
        EXPECT_TRUE(texts.contains(QString::fromUtf8(a.text))) << texts.join(" | ").toStdString();
        EXPECT_EQ(find<AppButton>(QStringLiteral("trash-dialog-confirm"))->shownLabel(), QString::fromUtf8(a.button));
        click(find(QStringLiteral("trash-dialog-cancel")));
        // The old dialog has to be gone before the next row, or its wait would find this one and
        // return at once.
        ASSERT_TRUE(test_env::waitUntil([&] { return dialog() == nullptr; }));
        EXPECT_EQ(lib().trash.size(), 3u);
    }

    // The last row left selection mode, so the button for the whole trash is on screen again.
    click(find(QStringLiteral("trash-clear")));
    ASSERT_TRUE(test_env::waitUntil([&] { return dialog() != nullptr; }));
    click(find(QStringLiteral("trash-dialog-confirm")));
    ASSERT_TRUE(test_env::waitUntil([&] { return lib().trash.empty(); }));
    // The files may go later than the entries, so they get a wait of their own.
    EXPECT_TRUE(test_env::waitUntil([&] { return !QFileInfo::exists(onlyTrash); }));
    // Checked once the other folder has gone, so it can't pass merely because no file had been
    // removed yet.
    EXPECT_TRUE(QFileInfo::exists(shared)); // "Queda" still shows its pictures
    EXPECT_NE(find(QStringLiteral("trash-empty-state")), nullptr);
    EXPECT_EQ(find(QStringLiteral("trash-clear")), nullptr);
    EXPECT_EQ(find(QStringLiteral("trash-chips")), nullptr);
}

TEST_F(TrashScreenTest, EntrySheetRestoresTheEntry)
{
    Library library;
    library.notebooks = {makeNotebook(QStringLiteral("Física"), 2), makeNotebook(QStringLiteral("Otro"), 1)};
    open(std::move(library));
    const NotebookPtr physics = lib().notebooks[0];
    // Kept by value, since the title and id are still needed for comparison and the entry leaves
    // the trash when it is restored.
    const Object trashed = *Trash::trashPage(ctl(), *physics, *physics->pages[1]);
    show();

    click(tile(text(trashed.at("id"))));
    QWidget *sheet = find(QStringLiteral("trash-sheet"));
    ASSERT_NE(sheet, nullptr);
    const auto lines = sheet->findChildren<ElidedLabel *>();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0]->text(), text(trashed.at("title")));
    // Without this, the comparison above would also pass with both titles empty.
    EXPECT_FALSE(lines[0]->text().isEmpty());
    EXPECT_EQ(lines[1]->text(), "Página de «Física» · se borra en 30 días");
    click(find(QStringLiteral("trash-sheet-restore")));
    ASSERT_TRUE(test_env::waitUntil([&] { return lib().trash.empty(); }));
    // Read through the pointer taken at the start: the page went back into that same notebook
    // object and not into a copy.
    EXPECT_EQ(physics->pages.size(), 2u);
    EXPECT_EQ(snackText(), "Recuperado en su lugar");
}

// ---- the moved-to-trash message, the route and expiry -------------------------------------

TEST_F(TrashScreenTest, UndoRestoresOnlyWhileThatEntryIsInTheTrash)
{
    Library library;
    library.notebooks = {makeNotebook(QStringLiteral("Física"), 1), makeNotebook(QStringLiteral("Química"), 1)};
    open(std::move(library));
    core::timers::ManualTimers timers;
    // Built by hand and not with show(), because the message has to appear on a home page with no
    // trash screen open.
    auto *home = new QWidget;
    nav = place(new core::Navigator(home), window->rect());
    auto *host = core::OverlayHost::of(window.get());

    // A refused delete shows nothing.
    EXPECT_EQ(trash_screen::showTrashed(home, ctl(), std::nullopt), nullptr);
    EXPECT_EQ(host->currentSnack(), nullptr);

    // The message stays past the usual 5 s; "Deshacer" brings the notebook back.
    auto handle = trash_screen::showTrashed(home, ctl(), Trash::trashNotebook(ctl(), *lib().notebooks[0]));
    timers.advance(2 * core::OverlayHost::snackMs);
    ASSERT_NE(host->currentSnack(), nullptr);
    EXPECT_EQ(snackText(), "Movido a la papelera");
    click(host->currentSnack()->actionButton());
    // "Física" is first again, so undoing puts the notebook back in its old position and not at
    // the end.
    EXPECT_EQ(titles(lib()), (QStringList{"Física", "Química"}));
    EXPECT_TRUE(lib().trash.empty());

    // Restored from the trash screen first, a later "Deshacer" does nothing.
    const Object second = *Trash::trashNotebook(ctl(), *lib().notebooks[1]);
    trash_screen::showTrashed(home, ctl(), second);
    settle();
    // Taken before the trash screen opens. The restore below can put up a message of its own, and
    // currentSnack() would then give a different button.
    TextButton *undo = host->currentSnack()->actionButton();
    (void)openAndMark(home, &ctl(), closed);
    settle();
    click(find(QStringLiteral("trash-restore-") + text(second.at("id"))));
    EXPECT_EQ(titles(lib()), (QStringList{"Física", "Química"}));
    click(undo);
    // The late click must not restore a second time, which would leave another "Química" in the
    // list.
    EXPECT_EQ(titles(lib()), (QStringList{"Física", "Química"}));
    EXPECT_TRUE(lib().trash.empty());
}

TEST_F(TrashScreenTest, OpensOnTheNavigatorExpiresOldEntriesOnceDrawnAndClosesWithBack)
{
    Library library;
    // One entry on each side of the 30-day limit, so that exactly one expires.
    library.trash = {entry("young", "exam", QStringLiteral("Nuevo"), QString(), now.addDays(-29)),
                     entry("old", "exam", QStringLiteral("Viejo"), QString(), now.addDays(-31))};
    open(std::move(library));
    TrashScreen *screen = show();
    EXPECT_EQ(nav->depth(), 2);
    // Expiry comes after the first drawing, so the entry may still be there when show() returns.
    EXPECT_TRUE(test_env::waitUntil([&] { return lib().trash.size() == 1u; }));
    EXPECT_EQ(text(lib().trash[0].at("id")), "young");
    EXPECT_EQ(tile(QStringLiteral("old")), nullptr);
    EXPECT_NE(tile(QStringLiteral("young")), nullptr);
    EXPECT_EQ(screen->kindFilter(), std::nullopt);

    EXPECT_FALSE(*closed);
    click(find(QStringLiteral("trash-back")));
    // Going back completes the route. That resumes openAndMark, which sets the mark, possibly a
    // little after the click.
    EXPECT_TRUE(test_env::waitUntil([&] { return *closed; }));
    EXPECT_EQ(nav->depth(), 1);
}

// ---- screenshots ------------------------------------------------------------------------

TEST_F(TrashScreenTest, ScreenshotsOfEveryKindInBothThemesAndLanguages)
{
    // The folder comes from the environment. With the variable unset the path would begin at the
    // file system's root.
    const QString dir = qEnvironmentVariable("VELORA_TEST_BIN") + QStringLiteral("/screenshots/trash");
    ASSERT_TRUE(QDir().mkpath(dir));
    const auto ago = [&](int days, int minutes) { return now.addDays(-days).addMillis(-minutes * 60000LL); };
    // Six sources, so the material's subtitle speaks of 6 pages.
    const Object material{{"material", Object{{"sources", Array{"a", "b", "c", "d", "e", "f"}}}}};
    Library library;
    // Covers each kind the subtitles know and one they don't, with a long title to be shortened
    // and an empty one. The oldest entry is 29 days and 13 hours old: it has the last-day warning
    // but is still under the limit, so expiry leaves all nine in place.
    library.trash = {entry("1", "notebook", QStringLiteral("Física II"), QStringLiteral("48 páginas"), ago(0, 10)),
                     entry("2", "page", QStringLiteral("Tema 4: Ondas y sonido"), QStringLiteral("Física II"), ago(0, 130)),
                     entry("3", "material", QStringLiteral("Física II"), QStringLiteral("Resumen"), ago(1, 0), material),
                     entry("4", "recording", QStringLiteral("Química orgánica"), QStringLiteral("52 min"), ago(1, 90)),
                     entry("5", "folder", QStringLiteral("Segundo cuatrimestre"), QString(), ago(3, 0)),
                     entry("6", "group", QStringLiteral("Parciales de junio"), QStringLiteral("3 cuadernos"), ago(5, 0)),
                     entry("7", "exam", QStringLiteral("Final de Historia del arte contemporáneo y sus corrientes"),
                           QString(), ago(12, 0)),
                     entry("8", "page", QString(), QStringLiteral("Latín"), ago(28, 0)),
                     entry("9", "sticker", QStringLiteral("Pegatina"), QString(), ago(29, 13 * 60))};
    open(std::move(library));

    // after runs once the screen is up and brings it into the state to be pictured; it may be
    // empty. emptyTrash takes the entries away for that one picture.
    struct Shot {
        const char *name;
        QSize size;
        std::function<void()> after;
        bool emptyTrash = false;
    } shots[] = {
        {"list", {760, 1240}, {}},
        {"list_narrow", {420, 900}, {}},
        {"selection", {760, 1240},
         [&] {
             for (const char *id : {"1", "3"}) {
                 tile(QString::fromLatin1(id))->setFocus(Qt::TabFocusReason);
                 QTest::keyClick(tile(QString::fromLatin1(id)), Qt::Key_Space, Qt::ControlModifier);
             }
             // Moves the focus off the last tile, so the picture shows the selection and not a
             // focused tile.
             window->setFocus();
         }},
        {"filtered", {760, 700}, [&] { click(find(QStringLiteral("trash-chip-page"))); }},
        {"sheet", {760, 900}, [&] { click(tile(QStringLiteral("2"))); }},
        {"empty_dialog", {760, 900}, [&] { click(find(QStringLiteral("trash-clear"))); }},
        {"empty", {760, 700}, {}, true},
    };
    // Two themes, two languages and seven shots make 28 pictures. Theme and language are set
    // before each window is built, so the screen is made with them from the start.
    for (const Brightness b : {Brightness::light, Brightness::dark}) {
        for (const char *lang : {"es", "en"}) {
            theme::install(b == Brightness::light ? theme::buildLightTheme() : theme::buildDarkTheme(), false);
            app_language::appLanguage().setValue(QLatin1String(lang));
            for (const Shot &shot : shots) {
                SCOPED_TRACE(shot.name);
                // Replaces the fixture's window. Each shot gets a new one, so no selection, filter
                // or open sheet carries over to the next picture.
                window = std::make_unique<QWidget>();
                window->setAutoFillBackground(true);
                window->resize(shot.size);
                window->show();
                ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
                // Saved because the shot of the empty trash clears the list that the following
                // shots still need.
                const Array kept = lib().trash;
                if (shot.emptyTrash)
                    lib().trash.clear();
                show();
                if (shot.after)
                    shot.after();
                settle();
                const QImage image = window->grab().toImage();
                const QString file = QStringLiteral("%1/%2_%3_%4.png")
                                         .arg(dir, QLatin1String(shot.name),
                                              b == Brightness::light ? QStringLiteral("light") : QStringLiteral("dark"),
                                              QLatin1String(lang));
                EXPECT_TRUE(image.save(file)) << file.toStdString();
                EXPECT_TRUE(nothingCutOff(window.get()));
                // Every tile lies across the window's width, none cut off at the sides.
                for (int i = 1; i <= 9; ++i)
                    if (QWidget *t = tile(QString::number(i))) {
                        // Only the sides are tested: the rectangle is flattened to one pixel at
                        // the top of the window, so a tile below the visible part of the list
                        // doesn't count as a failure.
                        const QRect r(t->mapTo(window.get(), QPoint()), t->size());
                        EXPECT_TRUE(window->rect().contains(QRect(r.left(), 0, r.width(), 1))) << i;
                    }
                // The window goes before the entries are put back, so no screen is open while the
                // list under it changes.
                window.reset();
                lib().trash = kept;
            }
        }
    }
    // All nine are left at the end, so neither expiry nor any of the shots took an entry away for
    // good.
    EXPECT_EQ(lib().trash.size(), 9u);
}

} // namespace
