// Career concepts: the glossaries of all notebooks joined into concepts, the
// screen's filters, its page buttons and the correction of a definition, on a
// real store.
#include "screens/study/career_concepts.h"

#include "controller.h"
#include "core/json_read.h"
#include "screens/study/glossary.h"
#include "ui/components/inline_message.h"
#include "models.h"
#include "screens/editor/editor_screen.h"
#include "screens/home/shell_parts.h"
#include "storage.h"
#include "study_repository.h"
#include "support/test_env.h"
#include "support/wait_task.h"
#include "ui/components/app_button.h"
#include "ui/components/app_card.h"
#include "ui/components/app_dialog.h"
#include "ui/components/app_text.h"
#include "ui/components/app_text_field.h"
#include "ui/components/empty_state.h"
#include "ui/components/status_pill.h"
#include "ui/navigator.h"
#include "ui/overlay_host.h"
#include "ui/components/snack_bar.h"
#include "ui/theme.h"
#include "ui/widget_fixture.h"

#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace {

// Builds a notebook with the given number of pages, titled "Biología 1", "Biología 2" and so on.
// Notebook::fresh already brings the first page, so the loop starts at 2 and a count of 1 adds
// nothing. Page ids are generated, so tests read them from the notebook instead of writing them
// down.
NotebookPtr notebook(const QString &title, int pages, std::optional<QString> folder = std::nullopt)
{
    NotebookPtr nb = Notebook::fresh(title, 0xFF336699, folder);
    for (int i = 2; i <= pages; ++i)
        nb->pages.push_back(NotePage::fresh(i));
    for (size_t i = 0; i < nb->pages.size(); ++i)
        nb->pages[i]->title = QStringLiteral("%1 %2").arg(title).arg(i + 1);
    return nb;
}

// A glossary set of the notebook with items (heading, definition, page ids).
json::Object glossarySet(const Notebook &nb, const std::vector<std::tuple<QString, QString, QStringList>> &items)
{
    // The item is made with one page id and then gets its full "sourceIds" list.
    // QStringList::value(0) gives an empty string for an empty list, so an item without pages can
    // be built the same way.
    json::Array list;
    for (const auto &[heading, body, pages] : items) {
        json::Object item = glossary::glossaryItem(heading, body, pages.value(0), QStringLiteral("evidencia"), false);
        json::Array ids;
        for (const QString &p : pages)
            ids.push_back(json::val(p));
        item["sourceIds"] = std::move(ids);
        list.push_back(std::move(item));
    }
    // Mirrors the stored shape of a study set: the items sit under result.items, and bookId ties
    // the set to its notebook. The id is new on each call, so tests that need it read it back from
    // the set.
    return json::Object{{"id", json::val(models::newId())},
                        {"bookId", json::val(nb.id)},
                        {"bookTitle", json::val(nb.title)},
                        {"activity", "Glosario"},
                        {"result", json::Object{{"title", json::val(nb.title)}, {"notice", ""}, {"items", list}}}};
}

// Flattens concepts to "heading:entries", so one list comparison checks the shown spelling, the
// order and how many definitions were joined.
QStringList headings(const std::vector<CareerConcept> &concepts)
{
    QStringList out;
    for (const CareerConcept &c : concepts)
        out << QStringLiteral("%1:%2").arg(c.heading).arg(c.entries.size());
    return out;
}

} // namespace

// Joins glossaries without a screen. The chemistry set is stored before the biology sets while
// biology comes first in the library, which tells notebook order apart from set order in the
// results.
TEST(CareerConcepts, GlossariesOfAllNotebooksMeetByFoldedHeadingInFoldedOrder)
{
    NotebookPtr bio = notebook(QStringLiteral("Biología"), 2, QStringLiteral("f-ciencias"));
    NotebookPtr quim = notebook(QStringLiteral("Química"), 1, QStringLiteral("f-sub"));
    NotebookPtr hist = notebook(QStringLiteral("Historia"), 1);
    Library library;
    library.notebooks = {bio, quim, hist};
    library.folders = {{QStringLiteral("f-ciencias"), QStringLiteral("Ciencias"), std::nullopt},
                       {QStringLiteral("f-sub"), QStringLiteral("Laboratorio"), QStringLiteral("f-ciencias")},
                       {QStringLiteral("f-letras"), QStringLiteral("Letras"), std::nullopt}};
    const QString p1 = bio->pages[0]->id;
    // Besides the headings that should meet, the sets hold input that must yield no concept: a
    // heading of blanks, a result that is a string, a set of another activity with an "Imperio"
    // item, and a bare number in place of an object. "  Átomo " also shows that outer blanks do
    // not keep a heading apart.
    library.studySets = {
        glossarySet(*quim, {{QStringLiteral("celula"), QStringLiteral("Unidad química."), {quim->pages[0]->id}},
                            {QStringLiteral("  Átomo "), QStringLiteral("Partícula."), {}}}),
        glossarySet(*bio, {{QStringLiteral("Célula"), QStringLiteral("Unidad de la vida."), {p1}},
                           {QStringLiteral("   "), QStringLiteral("Sin título."), {}},
                           {QStringLiteral("Atomo"), QStringLiteral("Lo más pequeño."), {}}}),
        glossarySet(*bio, {{QStringLiteral("Célula"), QStringLiteral("Otra definición."), {p1}}}),
        json::Object{{"id", "x"}, {"bookId", json::val(hist->id)}, {"activity", "Glosario"}, {"result", "roto"}},
        json::Object{{"id", "y"}, {"bookId", json::val(hist->id)}, {"activity", "Resumen"},
                     {"result", json::Object{{"items", json::Array{json::Object{{"heading", "Imperio"}}}}}}},
        json::Value(42),
    };
    // Célula counts 3 entries: one in each of the two biology sets and one in chemistry. In the
    // sub-folder alone chemistry's own spellings appear, and Átomo precedes celula although it was
    // stored second and Á has the higher code point, so the order comes from the folded text.
    const struct {
        const char *name;
        std::optional<QString> folder;
        QStringList concepts; // heading:entries
    } cases[] = {
        {"all notebooks", std::nullopt, {QStringLiteral("Atomo:2"), QStringLiteral("Célula:3")}},
        {"a folder with its sub-folder", QStringLiteral("f-ciencias"), {QStringLiteral("Atomo:2"), QStringLiteral("Célula:3")}},
        {"the sub-folder alone", QStringLiteral("f-sub"), {QStringLiteral("Átomo:1"), QStringLiteral("celula:1")}},
        {"a folder without notebooks", QStringLiteral("f-letras"), {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(headings(career_concepts::careerConcepts(library, c.folder)), c.concepts) << c.name;

    // The first notebook in the library names the concept; entries follow it.
    const auto all = career_concepts::careerConcepts(library, std::nullopt);
    // Index 1 is Célula, after Atomo. Both biology definitions stand before the chemistry one,
    // even though the chemistry set is first in studySets.
    EXPECT_EQ(all[1].entries[0].book, bio);
    EXPECT_EQ(all[1].entries[2].book, quim);

    // All queries run against the Célula concept. "CELULA" needs case and accents folded, "vida"
    // occurs in a definition and not in the heading, and a query of blanks counts as no filter.
    const struct {
        const char *query;
        bool cell;
    } searches[] = {{"CELULA", true}, {"vida", true}, {"  ", true}, {"química", true}, {"protón", false}};
    for (const auto &s : searches)
        EXPECT_EQ(career_concepts::matches(all[1], QString::fromUtf8(s.query)), s.cell) << s.query;

    // Letras is offered although no notebook lies in it. The sub-folder follows its parent and
    // carries the parent's name in its label.
    const auto folders = career_concepts::folderChoices(library);
    ASSERT_EQ(folders.size(), 3u);
    EXPECT_EQ(folders[1].second, QStringLiteral("Ciencias › Laboratorio"));
}

namespace {

// Shows the real screen in a Navigator inside the test window, over a controller with a file
// store. A test calls open() first and show() second, because show() hands the controller to the
// screen.
class CareerConceptsScreenTest : public UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        window->resize(900, 1000);
        home = new QWidget;
        nav = new core::Navigator(home);
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(nav);
    }
    // The window goes first: its screens were built with a reference to the controller, so they
    // must be destroyed while it still exists.
    void TearDown() override
    {
        window.reset();
        controller.reset();
        UiTest::TearDown();
    }
    // Starts a store in a fresh directory and keeps the path, so a test can later load the same
    // directory through a second store.
    NotesController &open(Library library)
    {
        directory = test_env::freshDir(QStringLiteral("career-library"));
        controller = std::make_unique<NotesController>(FileLibraryStore::at(directory), std::move(library));
        return *controller;
    }
    // Waits until the pushed route is visible and the layout has settled, since the lookups below
    // consider visible widgets.
    CareerConceptsScreen *show()
    {
        auto *screen = new CareerConceptsScreen(*controller);
        nav->pushRoute(screen);
        EXPECT_TRUE(test_env::waitUntil([&] { return screen->isVisible(); }));
        settle();
        return screen;
    }
    template <class W = QWidget>
    W *find(const QString &name) { return shownChild<W>(window.get(), name); }
    // Settles before looking, so cards rebuilt by a search or a correction are found and not their
    // predecessors. Callers index the result as the order on screen.
    QList<QWidget *> shownAll(const QString &name)
    {
        settle();
        QList<QWidget *> out;
        for (QWidget *w : window->findChildren<QWidget *>(name))
            if (w->isVisible())
                out << w;
        return out;
    }
    // ASSERT_NE returns from this helper alone: a null widget marks the test as failed, but the
    // caller goes on with its next line.
    static void click(QWidget *w)
    {
        ASSERT_NE(w, nullptr);
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
    }
    QString count() { return find<AppText>(QStringLiteral("career-count"))->shownText(); }
    // Settles after typing, so that the count and the cards read next belong to the new query.
    void search(const QString &text)
    {
        auto *edit = find<AppTextField>(QStringLiteral("career-search"));
        ASSERT_NE(edit, nullptr);
        edit->setText(text);
        settle();
    }
    // Without a snack bar this gives an empty string, so a comparison with the expected message
    // fails plainly instead of dereferencing null.
    QString snackText()
    {
        SnackBar *bar = core::OverlayHost::of(window.get())->currentSnack();
        return bar ? bar->messageText()->shownText() : QString();
    }

    // Two subjects that both define the cell, a second glossary of biology,
    // and pages to open.
    Library twoSubjects()
    {
        // The notebooks are kept in the fixture because the names of page buttons and chooser rows
        // contain their generated ids.
        bio = notebook(QStringLiteral("Biología"), 4, QStringLiteral("f1"));
        quim = notebook(QStringLiteral("Química"), 1);
        Library library;
        library.notebooks = {bio, quim};
        library.folders = {{QStringLiteral("f1"), QStringLiteral("Primero"), std::nullopt}};
        // Tests rely on these positions: 0 is biology's first glossary, 1 is chemistry's, 2 is
        // biology's second with Mitocondria. The id "borrada" belongs to no page and stands for a
        // deleted one; it comes first in Célula's list on purpose.
        library.studySets = {
            glossarySet(*bio, {{QStringLiteral("Célula"), QStringLiteral("La unidad estructural de los seres vivos."),
                                {QStringLiteral("borrada"), bio->pages[0]->id, bio->pages[1]->id, bio->pages[2]->id}},
                               {QStringLiteral("Membrana plasmática"), QStringLiteral("Bicapa de fosfolípidos que separa la célula."),
                                {bio->pages[3]->id}}}),
            glossarySet(*quim, {{QStringLiteral("celula"), QStringLiteral("Recipiente de una reacción electroquímica."),
                                 {quim->pages[0]->id}}}),
            glossarySet(*bio, {{QStringLiteral("Mitocondria"), QStringLiteral("El orgánulo de la respiración celular."),
                                {bio->pages[1]->id}}}),
        };
        return library;
    }

    QWidget *home = nullptr;
    core::Navigator *nav = nullptr;
    // Screens refer to this object, so it has to outlive the window's content; TearDown keeps that
    // order.
    std::unique_ptr<NotesController> controller;
    QString directory;
    // Filled by twoSubjects(); a test that builds its own library leaves them unset.
    NotebookPtr bio, quim;
};

} // namespace

// Goes through one screen in sequence: cards, search, folder, page button. Later steps depend on
// the filters the earlier ones leave behind.
TEST_F(CareerConceptsScreenTest, ConceptsOfTwoSubjectsShowBothDefinitionsTheirPagesAndFilter)
{
    open(twoSubjects());
    show();
    // The sets hold four items, but Célula and celula share one card, which leaves three concepts.
    EXPECT_EQ(count(), QStringLiteral("3 conceptos"));
    const QList<QWidget *> cards = shownAll(QStringLiteral("career-concept"));
    ASSERT_EQ(cards.size(), 3);
    // Célula comes first, from biology, with both subjects.
    auto *pill = cards[0]->findChild<StatusPill *>(QStringLiteral("career-subjects"));
    ASSERT_NE(pill, nullptr);
    EXPECT_TRUE(pill->isVisible());
    EXPECT_EQ(pill->shownLabel(), QStringLiteral("2 materias"));
    EXPECT_EQ(cards[0]->findChildren<QWidget *>(QStringLiteral("career-body")).size(), 2);
    // With a single subject the pill is not created at all, rather than created and hidden.
    EXPECT_EQ(cards[1]->findChild<StatusPill *>(QStringLiteral("career-subjects")), nullptr) << "one subject";
    // The first page of Célula is gone: two buttons of its first three pages.
    EXPECT_EQ(cards[0]->findChild<QWidget *>(QStringLiteral("career-page-borrada")), nullptr);
    EXPECT_NE(cards[0]->findChild<QWidget *>(QStringLiteral("career-page-") + bio->pages[0]->id), nullptr);
    EXPECT_NE(cards[0]->findChild<QWidget *>(QStringLiteral("career-page-") + bio->pages[1]->id), nullptr);
    // The cut to three comes before missing pages are dropped. Célula cites borrada, page 1, page
    // 2 and page 3; the first three are kept, borrada falls out, and page 3 does not move up into
    // its place.
    EXPECT_EQ(cards[0]->findChild<QWidget *>(QStringLiteral("career-page-") + bio->pages[2]->id), nullptr);

    // The search: headings and definitions, without case or accents.
    const struct {
        // "célula" finds all three cards: Célula by its heading, Membrana plasmática by "separa la
        // célula", and Mitocondria because the folded "celular" contains "celula". "FOSFOLIPIDOS"
        // reaches Membrana through its definition.
        const char *query;
        const char *count;
        int cards;
    } searches[] = {{"FOSFOLIPIDOS", "1 conceptos", 1}, {"célula", "3 conceptos", 3},
                    {"   ", "3 conceptos", 3}, {"neutrón", "0 conceptos", 0}};
    for (const auto &s : searches) {
        search(QString::fromUtf8(s.query));
        EXPECT_EQ(count(), QString::fromUtf8(s.count)) << s.query;
        EXPECT_EQ(shownAll(QStringLiteral("career-concept")).size(), s.cards) << s.query;
    }
    // Clears the last query, "neutrón", which would otherwise keep every card hidden during the
    // folder check.
    search(QString());

    // The folder: biology alone.
    auto *folders = find<QComboBox>(QStringLiteral("career-folder"));
    ASSERT_NE(folders, nullptr);
    // One entry for all notebooks plus the single folder, Primero, at index 1.
    ASSERT_EQ(folders->count(), 2);
    // setCurrentIndex does not emit activated(), which Qt reserves for a choice by the user, so
    // the signal is sent by hand.
    folders->setCurrentIndex(1);
    emit folders->activated(1);
    settle();
    // The count stays at three because each concept has a definition from biology. What changes is
    // Célula: its chemistry entry is gone, and the pill with it.
    EXPECT_EQ(count(), QStringLiteral("3 conceptos"));
    EXPECT_EQ(shownAll(QStringLiteral("career-concept"))[0]->findChild<StatusPill *>(QStringLiteral("career-subjects")), nullptr);

    // A page button opens the editor on that page.
    click(find(QStringLiteral("career-page-") + bio->pages[1]->id));
    ASSERT_TRUE(test_env::waitUntil([&] { return qobject_cast<EditorScreen *>(nav->top()) != nullptr; }));
}

// Follows one definition from the dialog into the library in memory, then onto the card and
// finally into the stored file.
TEST_F(CareerConceptsScreenTest, ACorrectionIsWrittenIntoTheGlossaryItemAndOntoDisk)
{
    open(twoSubjects());
    show();
    const QList<QWidget *> cards = shownAll(QStringLiteral("career-concept"));
    // Folded order puts Célula first, Membrana plasmática second and Mitocondria third, hence
    // index 2.
    QWidget *fix = cards[2]->findChild<QWidget *>(QStringLiteral("career-fix")); // Mitocondria
    click(fix);
    auto *dialog = find<AppDialog>(QStringLiteral("definition-dialog"));
    ASSERT_NE(dialog, nullptr);
    auto *field = dialog->findChild<AppTextField *>(QStringLiteral("definition-field"));
    EXPECT_EQ(field->text(), QStringLiteral("El orgánulo de la respiración celular."));

    // Cancelling changes nothing; so does saving a blank text.
    click(dialog->findChild<QWidget *>(QStringLiteral("definition-cancel")));
    settle();
    // Reuses the button found before, which holds as long as cancelling does not rebuild the
    // cards.
    click(fix);
    dialog = find<AppDialog>(QStringLiteral("definition-dialog"));
    dialog->findChild<AppTextField *>(QStringLiteral("definition-field"))->setText(QStringLiteral("   "));
    click(dialog->findChild<QWidget *>(QStringLiteral("definition-save")));
    settle();
    // Points into the controller's live library, not at a copy. The same item is read again after
    // the real save below, so the correction has to change this object in place.
    const json::Object *set = StudyRepository::findSet(std::as_const(*controller).library(),
                                                       json_read::stringIfText(controller->library().studySets[2].as_object(), "id"));
    const json::Object &item = set->at("result").at("items").at(0).get_object();
    EXPECT_FALSE(item.contains("edited"));

    // Cards and button are looked up anew, since a save may have replaced the widgets found
    // earlier.
    click(shownAll(QStringLiteral("career-concept"))[2]->findChild<QWidget *>(QStringLiteral("career-fix")));
    dialog = find<AppDialog>(QStringLiteral("definition-dialog"));
    dialog->findChild<AppTextField *>(QStringLiteral("definition-field"))->setText(QStringLiteral("  Central energética de la célula.  "));
    click(dialog->findChild<QWidget *>(QStringLiteral("definition-save")));
    settle();
    // The definition is stored under both "body" and "answer". The two must stay equal, and both
    // receive the text without its outer blanks.
    EXPECT_EQ(item.at("body"), json::Value("Central energética de la célula."));
    EXPECT_EQ(item.at("answer"), json::Value("Central energética de la célula."));
    EXPECT_EQ(item.at("edited"), json::Value(true));
    // The card shows it at once.
    QStringList bodies;
    // The cast is unchecked, so widgets named career-body have to be PlainText.
    for (QWidget *w : shownAll(QStringLiteral("career-body")))
        bodies << static_cast<shell_parts::PlainText *>(w)->text();
    EXPECT_TRUE(bodies.contains(QStringLiteral("Central energética de la célula.")));

    // The pending write must finish before a second store reads the directory; otherwise the load
    // could see the old text.
    wait_task::wait(controller->flush());
    // Loads through a separate store, so the values checked below come from disk and not from the
    // controller's memory.
    const Library saved = wait_task::wait(FileLibraryStore::at(directory)->load());
    const json::Object &stored = saved.studySets[2].at("result").at("items").at(0).get_object();
    EXPECT_EQ(stored.at("body"), json::Value("Central energética de la célula."));
    EXPECT_EQ(stored.at("edited"), json::Value(true));
}

// The library has a notebook but neither study sets nor folders, so the empty state appears and
// the folder box is absent.
TEST_F(CareerConceptsScreenTest, WithoutGlossariesItOffersToMakeOneAndHasNoFolderChoice)
{
    Library library;
    library.notebooks = {notebook(QStringLiteral("Vacío"), 1)};
    open(std::move(library));
    show();
    auto *empty = find<EmptyState>(QStringLiteral("career-empty"));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->titleText()->shownText(), QStringLiteral("Aún no hay glosarios"));
    EXPECT_EQ(find(QStringLiteral("career-folder")), nullptr);
    // The search field exists even without glossaries. An empty state must remain after a query,
    // and it is fetched again because filtering may rebuild it.
    search(QStringLiteral("algo"));
    empty = find<EmptyState>(QStringLiteral("career-empty"));
    ASSERT_NE(empty, nullptr);
    // Its action: no notebook has text yet.
    click(empty->actionButton());
    settle();
    EXPECT_EQ(snackText(), QStringLiteral("Ningún cuaderno tiene texto todavía. Convierte tu escritura o importa un PDF."));
}

// Saves eight images, two themes by two languages by two widths, from one open screen, so it also
// has to follow theme and language changes while shown.
TEST_F(CareerConceptsScreenTest, ScreenshotsAtTwoWidthsInBothThemesAndLanguages)
{
    const QString dir = qEnvironmentVariable("VELORA_TEST_BIN") + QStringLiteral("/screenshots/study_tools");
    ASSERT_TRUE(QDir().mkpath(dir));
    open(twoSubjects());
    show();
    for (const bool dark : {false, true})
        for (const char *language : {"es", "en"})
            for (const int width : {1200, 480}) {
                theme::install(dark ? theme::buildDarkTheme() : theme::buildLightTheme(), false);
                app_language::appLanguage().setValue(QString::fromLatin1(language));
                window->resize(width, 1000);
                settle();
                // Checked at both widths: longer texts in one language are most likely to be
                // clipped at 480.
                EXPECT_TRUE(nothingCutOff(window.get())) << width;
                const QString name = QStringLiteral("%1/career_concepts_%2_%3_%4.png")
                                         .arg(dir, dark ? QStringLiteral("dark") : QStringLiteral("light"),
                                              QString::fromLatin1(language))
                                         .arg(width);
                EXPECT_TRUE(window->grab().save(name));
            }
}

// Shows a partial and a complete coverage line, then the notebook chooser, and saves both for each
// theme and language.
TEST_F(CareerConceptsScreenTest, ScreenshotsOfTheChooserAndTheCoverageLines)
{
    const QString dir = qEnvironmentVariable("VELORA_TEST_BIN") + QStringLiteral("/screenshots/study_tools");
    ASSERT_TRUE(QDir().mkpath(dir));
    Library library = twoSubjects();
    // Gives text to all five pages, four in biology and one in chemistry. The notebook without
    // text is added after this loop so that it stays empty.
    for (const NotebookPtr &nb : library.notebooks)
        for (const NotePagePtr &p : nb->pages)
            p->recognizedText = QStringLiteral("La célula es la unidad estructural y funcional de los seres vivos.");
    NotebookPtr blank = notebook(QStringLiteral("Sin texto"), 2);
    library.notebooks.push_back(blank);
    // Biology's glossary covers none of its blocks yet; chemistry's covers all.
    json::Array keys;
    // Collects the key of every block in chemistry, at index 1. Stored as the set's coverage, they
    // make its glossary complete, while biology's set has no coverage entry and counts as 0 of 4.
    for (const GlossaryBlock &b : glossary::glossaryBlocks(library, *library.notebooks[1]))
        keys.push_back(json::val(glossary::blockKey(b)));
    library.studySets[1].as_object()["coverage"] = json::Object{{"blocks", keys}};
    open(std::move(library));
    // The ids are read from the controller because the local library has been moved away by
    // open().
    const QString partial = json_read::stringIfText(controller->library().studySets[0].as_object(), "id");
    const QString whole = json_read::stringIfText(controller->library().studySets[1].as_object(), "id");

    auto *lines = new QWidget;
    auto *l = new QVBoxLayout(lines);
    l->setContentsMargins(24, 24, 24, 24);
    auto *first = new GlossaryCoverage(*controller, partial);
    auto *second = new GlossaryCoverage(*controller, whole);
    l->addWidget(first);
    l->addWidget(second);
    l->addStretch(1);
    // The route's layout is the parent of both coverage lines, so they are destroyed together with
    // it.
    nav->pushRoute(lines);
    settle();
    EXPECT_EQ(first->message()->messageText()->shownText(), QStringLiteral("Glosario parcial: cubre 0 de 4 páginas con texto."));
    EXPECT_NE(first->message()->actionButton(), nullptr);
    EXPECT_EQ(second->message()->messageText()->shownText(), QStringLiteral("Cubre todo el texto del cuaderno (1 páginas)."));

    for (const bool dark : {false, true})
        for (const char *language : {"es", "en"}) {
            theme::install(dark ? theme::buildDarkTheme() : theme::buildLightTheme(), false);
            app_language::appLanguage().setValue(QString::fromLatin1(language));
            const QString suffix = QStringLiteral("%1_%2").arg(dark ? QStringLiteral("dark") : QStringLiteral("light"),
                                                              QString::fromLatin1(language));
            window->resize(480, 400);
            settle();
            EXPECT_TRUE(window->grab().save(QStringLiteral("%1/glossary_coverage_%2.png").arg(dir, suffix)));
            // The window grows for the chooser after the narrow picture of the coverage lines. The
            // chooser's result is discarded, as the test inspects the dialog and picks nothing.
            window->resize(1200, 900);
            (void)glossary::chooseGlossaryNotebook(lines, controller.get());
            settle();
            QWidget *chooser = find(QStringLiteral("glossary-chooser"));
            ASSERT_NE(chooser, nullptr);
            // Notebooks with typed text only, in library order.
            EXPECT_NE(chooser->findChild<QWidget *>(QStringLiteral("glossary-notebook-") + bio->id), nullptr);
            // The notebook without recognized text must not be offered.
            EXPECT_EQ(chooser->findChild<QWidget *>(QStringLiteral("glossary-notebook-") + blank->id), nullptr);
            EXPECT_TRUE(window->grab().save(QStringLiteral("%1/glossary_chooser_%2.png").arg(dir, suffix)));
            // Climbs from the chooser through its parents until closeOverlay accepts one, since
            // the overlay may be registered on an enclosing widget. Stopping there closes a single
            // overlay.
            for (QWidget *w = chooser; w; w = w->parentWidget())
                if (core::closeOverlay(w))
                    break;
            // Lets the closing finish, so the next round finds its own chooser and takes its
            // coverage picture without this one on top.
            settle();
        }
}
