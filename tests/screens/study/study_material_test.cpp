// The material viewer, its format switcher, the connections section and the
// concept network: sets of every shape on a real store, then against the real
// velora-server on a real library folder with a set the preparation made.
#include "screens/study/study_material.h"

#include "account_service.h"
#include "app_language.h"
#include "screens/study/concept_network.h"
#include "controller.h"
#include "screens/editor/listen_button.h"
#include "models.h"
#include "screens/home/shell_parts.h"
#include "server/study_fixtures.h"
#include "storage.h"
#include "study/connections.h"
#include "study/preparation_jobs.h"
#include "screens/study/flashcards.h"
#include "screens/study/preparation_progress.h"
#include "screens/study/quiz_game.h"
#include "screens/study/written_answers.h"
#include "screens/study/study_hooks.h"
#include "study_repository.h"
#include "screens/study/study_session.h"
#include "support/study_server.h"
#include "support/test_env.h"
#include "support/tls_peer.h"
#include "ui/components/app_button.h"
#include "ui/components/app_card.h"
#include "ui/components/app_text.h"
#include "ui/components/app_text_field.h"
#include "ui/components/choice_chip.h"
#include "ui/components/empty_state.h"
#include "ui/components/icon_button.h"
#include "ui/components/inline_message.h"
#include "ui/components/segmented_pills.h"
#include "ui/components/snack_bar.h"
#include "ui/components/source_info_button.h"
#include "ui/components/text_button.h"
#include "ui/components/app_top_bar.h"
#include "ui/navigator.h"
#include "ui/overlay_host.h"
#include "ui/widget_fixture.h"
#include "viewer_frames.h"

#include <QDir>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

using connections::ConceptNode;
using json::Array;
using json::Object;
using json::Value;

namespace {

// Builds one item in the JSON shape the sets here use. Fields the caller leaves out are still
// present as empty strings or an empty list, so a test decides what an item is by what it fills
// in: a heading and body for a summary, a question and answer for a card, key points for a mind
// map. `sourceIds` must name sources of the same set when a test looks up the page behind the
// item.
Object materialItem(const QString &heading, const QString &body, const QStringList &sourceIds, const QString &question = {},
            const QString &answer = {}, const QStringList &keyPoints = {})
{
    Array ids, points;
    for (const QString &id : sourceIds)
        ids.push_back(json::val(id));
    for (const QString &p : keyPoints)
        points.push_back(json::val(p));
    return Object{{"heading", json::val(heading)}, {"body", json::val(body)},       {"question", json::val(question)},
                  {"answer", json::val(answer)},   {"explanation", ""},             {"keyPoints", points},
                  {"author", ""},                  {"work", ""},                    {"year", ""},
                  {"evidence", "una cita"},        {"sourceIds", ids}};
}

// The id decides whether a source is tied to the library: given a page's id it stands for that
// page, and given an invented id such as "gone" it stands for one the library does not hold. No
// revision is written, unlike the sources that StudyRepository::source makes from a real page.
Object source(const QString &id, const QString &title, const QString &text = QStringLiteral("texto"))
{
    return Object{{"id", json::val(id)}, {"title", json::val(title)}, {"text", json::val(text)}};
}

// The book id is fixed to "b1", the id of the fixture's notebook, so the set belongs to the book
// the fixture creates. The keys "links" and "received" are left out on purpose: their absence is
// itself a state the viewer tells apart, and tests that need them add them to the returned object.
Object setOf(const QString &id, const QString &activity, Array items, Array sources)
{
    return Object{{"id", json::val(id)},
                  {"bookId", "b1"},
                  {"bookTitle", "Biología"},
                  {"activity", json::val(activity)},
                  {"language", "es"},
                  {"sources", std::move(sources)},
                  {"result", Object{{"title", "Biología"}, {"notice", ""}, {"items", std::move(items)}}}};
}

// The ids s0, s1, ... match no page of the fixture's notebook. That is enough for tests in which
// the number of sources matters rather than the pages behind them.
Array sourcesOf(int count)
{
    Array out;
    for (int i = 0; i < count; ++i)
        out.push_back(source(QStringLiteral("s%1").arg(i), QStringLiteral("Fuente %1").arg(i)));
    return out;
}

// Gives each test its own library folder, a controller over an empty library with one notebook in
// it, and a navigator with a plain root page. Tests put sets straight into the controller's
// library, open them by id through the same entry point the app uses, and then look widgets up by
// object name.
class MaterialTest : public UiTest {
protected:
    std::unique_ptr<NotesController> controller;
    QString folder;
    NotebookPtr book;
    core::Navigator *nav = nullptr;
    QWidget *home = nullptr;

    void SetUp() override
    {
        // The base comes first because the next line already uses its window.
        UiTest::SetUp();
        window->resize(900, 900);
        folder = test_env::freshDir(QStringLiteral("library"));
        // The store is a real folder on disk, so a test can load the same folder through a second
        // store and see what was actually written.
        controller = std::make_unique<NotesController>(FileLibraryStore::at(folder), Library::empty());
        book = std::make_shared<Notebook>();
        book->id = QStringLiteral("b1");
        book->title = QStringLiteral("Biología");
        lib().notebooks.push_back(book);
        home = new QWidget;
        nav = place(new core::Navigator(home), QRect(0, 0, 900, 900));
        // The hook is a global function pointer, so it outlives the test unless TearDown clears
        // it.
        study_hooks::openMaterial = &study_material::open;
    }
    void TearDown() override
    {
        study_hooks::openMaterial = nullptr;
        // The navigator and the pages on it go before the controller, because the screens were
        // built with a reference to that controller and its library.
        delete nav;
        nav = nullptr;
        controller.reset();
        UiTest::TearDown();
    }
    // A direct reference to the controller's live library. Writing through it tells the controller
    // nothing, so a test that needs a change noticed or saved calls changed(), changedStudySet()
    // or changedStudyLinks() itself.
    Library &lib() { return controller->libraryForTests(); }
    // The number is taken before the page is added, so the first page is 1. The notebook and the
    // caller share the same page object: editing the returned page edits the library.
    NotePagePtr addPage(const QString &text)
    {
        NotePagePtr page = NotePage::fresh(int(book->pages.size()) + 1);
        page->recognizedText = text;
        book->pages.push_back(page);
        return page;
    }
    // New sets go to the front, which moves the sets already there one place down. Tests therefore
    // look a set up by its id and not by a position they remember.
    void insert(const Object &set) { lib().studySets.insert(lib().studySets.begin(), set); }
    // Returns null when the page on top is not a StudyMaterialScreen. A quiz set opens a QuizGame
    // instead, so the quiz tests call study_material::open directly and cast the top page
    // themselves.
    StudyMaterialScreen *open(const QString &id)
    {
        (void)study_material::open(home, *controller, id);
        settle();
        return qobject_cast<StudyMaterialScreen *>(nav->top());
    }
    // The search starts at the window and not at the current page, so it also reaches sheets laid
    // over the page. For the same reason a page left open could answer for the next one, which is
    // why tests pop a page before they open another.
    template<class W = QWidget>
    W *find(const QString &name) { return shownChild<W>(window.get(), name); }
    // ASSERT_NE needs a function returning void, and it leaves this helper only: after a null
    // widget the test itself goes on with the failure recorded. A card takes its click on an inner
    // pressable, so the target is switched before the centre point is computed.
    static void click(QWidget *w)
    {
        ASSERT_NE(w, nullptr);
        if (auto *card = qobject_cast<AppCard *>(w))
            w = card->pressable();
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        settle();
    }
    // The texts of the visible selectable labels and plain texts under root.
    static QStringList shownTexts(QWidget *root)
    {
        // Pending layout and rebuilds run first, so the list tells what is shown now. Texts are
        // gathered by widget class and not from top to bottom, so callers may test whether a text
        // is there but not its position.
        settle();
        QStringList out;
        for (QLabel *l : root->findChildren<QLabel *>())
            if (l->isVisible())
                out << l->text();
        for (AppText *t : root->findChildren<AppText *>())
            if (t->isVisible())
                out << t->shownText();
        for (shell_parts::PlainText *t : root->findChildren<shell_parts::PlainText *>())
            if (t->isVisible())
                out << t->text();
        return out;
    }
    // Drags the message shown down, as a person dismisses it.
    void dismissSnack()
    {
        settle();
        if (SnackBar *bar = core::OverlayHost::of(window.get())->currentSnack()) {
            // The drag runs 40 pixels straight down, from y 10 to y 50 at the same x. With no
            // message shown the helper does nothing.
            QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(40, 10));
            QTest::mouseMove(bar, QPoint(40, 50));
            QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(40, 50));
        }
        settle();
    }
    QString snack()
    {
        settle();
        SnackBar *bar = core::OverlayHost::of(window.get())->currentSnack();
        // An empty string stands both for no message and for a message without a text, so a caller
        // can wait for one by polling until the result is not empty.
        return bar ? bar->findChild<AppText *>() ? bar->findChild<AppText *>()->shownText() : QString() : QString();
    }
};

// ---- the concept network -------------------------------------------------------

// Saved material of a page: summary headings and mind-map items (heading, key points).
void savePack(Library &library, const QString &pageId, const QStringList &summary,
              const std::vector<std::pair<QString, QStringList>> &mindMap, const QString &language = QStringLiteral("es"))
{
    Array s, m;
    for (const QString &h : summary)
        s.push_back(materialItem(h, QString(), {pageId}));
    for (const auto &[h, points] : mindMap)
        m.push_back(materialItem(h, QString(), {pageId}, {}, {}, points));
    // The four kinds of material share this shape. Quiz and cards are left empty, so whatever
    // concepts the network finds in a pack can come only from the summary and the mind map.
    const auto result = [](Array items) { return Object{{"title", ""}, {"notice", ""}, {"items", std::move(items)}}; };
    // Packs are keyed by page id, so saving a second one for the same page replaces the first.
    library.studyPages[pageId.toStdString()] =
        Object{{"language", json::val(language)},
               {"bundle", Object{{"summary", result(s)}, {"quiz", result({})}, {"cards", result({})}, {"mindMap", result(m)}}}};
}

// Feeds the network from both of its inputs, the saved page packs and the saved links, and checks
// the nodes as data before it checks the screen drawn from them. The expected scores fit two
// points for a page and one for the link: three pages give 6 for "Célula", two pages and a link
// give 5 for "Mitocondria".
TEST_F(MaterialTest, ConceptNetworkKeepsRecurringConceptsByScore)
{
    std::vector<NotePagePtr> pages;
    for (int i = 0; i < 4; ++i)
        pages.push_back(addPage(QStringLiteral("p")));
    const auto id = [&](int i) { return pages[size_t(i)]->id; };
    // "Célula" on three pages (score 6), spelt three ways; "Mitocondria" on two
    // pages and the "from" of a link (score 5); "Núcleo" on one page only.
    savePack(lib(), id(0), {QStringLiteral("Célula")}, {{QStringLiteral("Mitocondria"), {QStringLiteral("ATP"), QStringLiteral("es")}}});
    // The full stop here and the missing accent in the next pack must not split the concept. If
    // spellings were compared as written there would be three concepts on one page each, and none
    // on three pages.
    savePack(lib(), id(1), {QStringLiteral("célula."), QStringLiteral("Mitocondria")}, {});
    // "Núcleo" is also in the English pack below and in an English link. If the language were
    // ignored it would stand on two pages, as "Mitocondria" does, so its absence from the result
    // shows that both inputs are filtered.
    savePack(lib(), id(2), {QStringLiteral("CELULA"), QStringLiteral("Núcleo")}, {});
    // Another language: never read.
    savePack(lib(), id(3), {QStringLiteral("Núcleo")}, {}, QStringLiteral("en"));
    // "gone" names a page that is not in the list. The first link still counts through its other
    // page, while the second has no other source, so neither "Ajeno" nor "Otro" may reach the
    // result.
    lib().studyLinks["k1"] = Object{{"language", "es"},
                                    {"links", Array{Object{{"from", "Mitocondria"}, {"to", "Energía"}, {"relation", "produce"},
                                                           {"sourceIds", Array{json::val(id(1)), "gone"}}},
                                                    Object{{"from", "Ajeno"}, {"to", "Otro"}, {"sourceIds", Array{"gone"}}}}}};
    lib().studyLinks["k2"] = Object{{"language", "en"},
                                    {"links", Array{Object{{"from", "Núcleo"}, {"to", "ADN"}, {"sourceIds", Array{json::val(id(2))}}}}}};

    const std::vector<ConceptNode> nodes = connections::conceptNetwork(lib(), pages, QStringLiteral("es"));
    std::vector<std::pair<QString, int>> shown;
    for (const ConceptNode &n : nodes)
        shown.emplace_back(n.label, n.score());
    // "Energía" is on one page and the "to" side only: not kept.
    const std::vector<std::pair<QString, int>> expected{{QStringLiteral("Célula"), 6}, {QStringLiteral("Mitocondria"), 5}};
    // The comparison is of ordered lists, so it also fixes the order, with the higher score first,
    // and the label, which is the first spelling met ("Célula", not "CELULA").
    EXPECT_EQ(shown, expected);
    // "ATP" relates to its heading; the two-letter key point makes no relation.
    ASSERT_EQ(nodes.size(), 2u);
    // Relations are held in the normalised form, lower case and without accents. "energia" is
    // listed here although "Energía" did not become a node of its own.
    EXPECT_EQ(nodes[1].related, (QStringList{QStringLiteral("atp"), QStringLiteral("energia")}));
    // The link also cites the second page, which the summary heading had already given; the page
    // is listed once.
    EXPECT_EQ(nodes[1].pages, (QStringList{id(0), id(1)}));
    ASSERT_EQ(nodes[1].links.size(), 1u);
    EXPECT_EQ(json::qstr(nodes[1].links[0].at("relation").as_string()), QStringLiteral("produce"));

    // The screen: the outline lists at most 4 related concepts of the network,
    // the cards open on their chips; without nodes, the empty state.
    auto *screen = new ConceptNetworkScreen(*controller, QStringLiteral("Biología"), pages);
    (void)nav->push(screen);
    settle();
    EXPECT_EQ(screen->nodeCount(), 2);
    ASSERT_NE(find(QStringLiteral("network-map")), nullptr);
    // The texts are joined first so that the phrase is found inside a longer label.
    // QStringList::contains would need a label equal to it.
    EXPECT_TRUE(shownTexts(screen).join(u'|').contains(QStringLiteral("Aparece en 3 páginas")));
    QWidget *card = find(QStringLiteral("network-node-1"));
    ASSERT_NE(card, nullptr);
    // The page chips exist once the card is opened, so this click has to come before the chip is
    // looked up. Node 1 is "Mitocondria", in the order checked above.
    click(card->findChild<Pressable *>());
    EXPECT_NE(find(QStringLiteral("node-1-page-") + id(0)), nullptr);
    nav->pop();
    settle();

    // This page's pack is in English and the app runs in Spanish, so the screen has a page with
    // saved material and still no concept to show.
    auto *empty = new ConceptNetworkScreen(*controller, QStringLiteral("Vacío"), {pages[3]});
    (void)nav->push(empty);
    settle();
    EXPECT_EQ(empty->nodeCount(), 0);
    EXPECT_NE(empty->findChild<EmptyState *>(QStringLiteral("network-empty")), nullptr);
}

// ---- the viewer on sets of every shape -----------------------------------------------

TEST_F(MaterialTest, EachKindOfSetShowsWhatItShould)
{
    NotePagePtr p1 = addPage(QStringLiteral("uno"));
    NotePagePtr p2 = addPage(QStringLiteral("dos"));
    NotePagePtr p3 = addPage(QStringLiteral("tres"));
    Array three{source(p1->id, "P1"), source(p2->id, "P2"), source(p3->id, "P3")};
    // A question about a delivery date is course logistics and not subject matter. The viewer and
    // the quiz are both expected to leave it out, though it stays in the set.
    Object logistics = materialItem({}, {}, {p1->id}, QStringLiteral("¿Cuál es la fecha de entrega del trabajo?"));
    Object quizItem = materialItem({}, {}, {p1->id}, QStringLiteral("¿Qué produce la mitocondria?"));
    quizItem["options"] = Array{Object{{"id", "a"}, {"text", "Energía"}}, Object{{"id", "b"}, {"text", "Agua"}}};
    quizItem["correctOptionId"] = "a";

    // The flags say which parts of the viewer must be present: the item list, the listen button,
    // the network button, the sources section and the mind-map outline.
    struct Case {
        const char *name;
        Object set;
        bool items, listen, network, sources, outline;
    };
    // The second case shows what depends on what: with its one item filtered out there is nothing
    // to list or to listen to, yet sources and network stay, since they follow the set's pages.
    // The mind map replaces the item list with an outline. With one source instead of three the
    // network button goes away.
    const std::vector<Case> cases{
        {"summary", setOf("r", "Resumen", {materialItem("Mitocondria", "Produce energía.", {p1->id})}, three), true, true, true, true, false},
        {"logistics only", setOf("l", "Resumen", {logistics}, three), false, false, true, true, false},
        {"mind map", setOf("m", "Mapa mental", {materialItem("Célula", "", {p1->id}, {}, {}, {"Núcleo"})}, three), false, false, true, true, true},
        {"one source", setOf("o", "Resumen", {materialItem("A", "B", {p1->id})}, Array{source(p1->id, "P1")}), true, true, false, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        insert(c.set);
        StudyMaterialScreen *viewer = open(json::qstr(c.set.at("id").as_string()));
        ASSERT_NE(viewer, nullptr);
        QWidget *items = find(QStringLiteral("material-items"));
        // The pattern is anchored at both ends, so children whose names merely start like an
        // item's are not counted. A missing section counts as zero items.
        const int itemCount = items ? int(items->findChildren<QWidget *>(QRegularExpression("^material-item-\\d+$")).size()) : 0;
        EXPECT_EQ(itemCount > 0, c.items);
        EXPECT_EQ(find(QStringLiteral("material-listen")) != nullptr, c.listen);
        EXPECT_EQ(find(QStringLiteral("material-network")) != nullptr, c.network);
        EXPECT_EQ(find(QStringLiteral("material-sources")) != nullptr, c.sources);
        EXPECT_EQ(find(QStringLiteral("material-mind-map")) != nullptr, c.outline);
        EXPECT_NE(find<ChoiceChip>(QStringLiteral("format-") + study_material::activityOf(c.set)), nullptr);
        nav->pop();
        settle();
    }
    // A quiz set is the game: its questions without the logistics one, the
    // switcher on its header, no sources and no network; the exam action
    // runs the same questions above it.
    Object received = setOf("q2", "Quiz", {quizItem, logistics}, three);
    received["received"] = Object{{"from", "Ana"}};
    insert(received);
    (void)study_material::open(home, *controller, QStringLiteral("q2"));
    settle();
    auto *game = qobject_cast<QuizGame *>(nav->top());
    ASSERT_NE(game, nullptr);
    EXPECT_EQ(study_material::shownSetId(game), QStringLiteral("q2"));
    // Two items went in and one question comes out: the logistics item is dropped before the game
    // gets its questions.
    ASSERT_EQ(game->questions().size(), 1u);
    EXPECT_EQ(game->questions()[0].at("question"), "¿Qué produce la mitocondria?");
    QWidget *header = find(QStringLiteral("material-quiz-header"));
    ASSERT_NE(header, nullptr);
    EXPECT_TRUE(header->findChild<ChoiceChip *>(QStringLiteral("format-Quiz"))->isSelected());
    EXPECT_EQ(find<InlineMessage>(QStringLiteral("material-received"))->messageText()->shownText(), QStringLiteral("Recibido de Ana"));
    EXPECT_EQ(find(QStringLiteral("material-sources")), nullptr);
    EXPECT_EQ(find(QStringLiteral("material-network")), nullptr);
    click(find(QStringLiteral("quiz-exam-action")));
    auto *exam = qobject_cast<StudySessionScreen *>(nav->top());
    ASSERT_NE(exam, nullptr);
}

// The quiz header stands on the game's accent stage: every chip, the "Ver como"
// label and the notices read on it as drawn, and the chosen chip stands out
// from the stage, in both themes.
TEST_F(MaterialTest, TheQuizHeaderReadsOnTheAccentStageInBothThemes)
{
    NotePagePtr p1 = addPage(QStringLiteral("uno"));
    Object quizItem = materialItem({}, {}, {p1->id}, QStringLiteral("¿Qué produce la mitocondria?"));
    quizItem["options"] = Array{Object{{"id", "a"}, {"text", "Energía"}}, Object{{"id", "b"}, {"text", "Agua"}}};
    quizItem["correctOptionId"] = "a";
    Object set = setOf("q", "Quiz", {quizItem}, Array{source(p1->id, "P1")});
    // The header shows its notices toggle for this text, and the last check of the loop below
    // needs the toggle to exist.
    set["result"].as_object()["notice"] = "Se omitieron preguntas sin respuesta clara.";
    insert(set);
    (void)study_material::open(home, *controller, QStringLiteral("q"));
    settle();
    auto *game = qobject_cast<QuizGame *>(nav->top());
    ASSERT_NE(game, nullptr);
    // The strongest contrast of a pixel inside w's area against the colour at
    // its inner left edge (the chip's own fill, or the stage under it), or
    // against the given colour.
    const auto check = [&](const QImage &shot, QWidget *w, const char *what, double least, QColor against = {}) {
        SCOPED_TRACE(what);
        // The lambda returns a colour, so the ASSERT macros, which return nothing, cannot be used
        // in it. A missing widget is recorded as a failure and an invalid colour is returned.
        if (!w) {
            ADD_FAILURE() << "not shown";
            return QColor();
        }
        // The widget's rectangle is mapped into the game, because the picture was grabbed from the
        // game. Widget coordinates are then used as pixel coordinates, which needs a device pixel
        // ratio of 1.
        const QRect r(w->mapTo(game, QPoint()), w->size());
        const QColor under = against.isValid() ? against : shot.pixelColor(r.left() + 3, r.center().y());
        // 1 is the contrast of a colour with itself, the lowest a ratio can be. The loops stay a
        // few pixels inside the rectangle, so that an outline along the edge cannot pass for
        // readable text.
        double best = 1;
        for (int y = r.top() + 2; y < r.bottom() - 1; ++y)
            for (int x = r.left() + 4; x < r.right() - 3; ++x)
                best = std::max(best, contrastRatio(shot.pixelColor(x, y), under));
        EXPECT_GE(best, least) << "on " << under.name().toStdString();
        // The caller gets the sampled fill back and compares it with the stage, to tell a filled
        // chip from one that lets the stage through.
        return under;
    };
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        theme::install(dark ? theme::buildDarkTheme() : theme::buildLightTheme(), false);
        settle();
        // Read after the theme is installed and settled, since both the palette and the choice of
        // stage colour change with it.
        const AppColors c = AppColorContext::colors(game);
        const QColor stage = dark ? c.accentSoft : c.accentStrong;
        const QImage shot = game->grab().toImage();
        // Confirms near the bottom left corner that the stage really is drawn in the expected
        // colour. The later checks compare against this colour and would mean nothing if it were
        // wrong.
        ASSERT_TRUE(colorNear(shot.pixelColor(2, game->height() - 3), stage, 2));
        QWidget *header = find(QStringLiteral("material-quiz-header"));
        ASSERT_NE(header, nullptr);
        for (ChoiceChip *chip : header->findChildren<ChoiceChip *>()) {
            const QColor under = check(shot, chip, qPrintable(chip->objectName()), 4.5);
            // The chosen chip is filled apart from the stage; the others let it show.
            if (chip->isSelected())
                EXPECT_GE(contrastRatio(under, stage), 3.0) << chip->objectName().toStdString();
            else
                EXPECT_TRUE(colorNear(under, stage, 2)) << chip->objectName().toStdString();
        }
        // Makes sure the loop above did not pass by finding too few chips, or none.
        EXPECT_EQ(header->findChildren<ChoiceChip *>().size(), 4);
        // The label has no fill of its own, so the stage colour is handed in. Sampling near its
        // left edge could hit a letter instead of the ground.
        check(shot, header->findChild<FormatSwitcher *>()->findChild<AppText *>(), "Ver como", 4.5, stage);
        check(shot, header->findChild<QWidget *>(QStringLiteral("notices-toggle")), "notices", 4.5);
    }
}

// The reading item that holds w, or -1.
int itemHolding(const QWidget *w)
{
    // Starts at the widget itself and climbs its parents, so a null widget gives -1 at once. The
    // prefix is 14 characters long, so "material-item-39" gives 39, while the container
    // "material-items" does not match it.
    for (; w; w = w->parentWidget())
        if (w->objectName().startsWith(QStringLiteral("material-item-")))
            return w->objectName().mid(14).toInt();
    return -1;
}

// Follows one long set from its first painted frame to its last item, then reads it by keyboard
// and pointer. An event filter on the application records the frames while the viewer builds
// itself, and the places it noted are later compared with the finished page.
TEST_F(MaterialTest, ALongSetShowsWhatIsInViewLaidOutInItsFirstFrameBuildsTheRestAfterAndTheirTextSelectsOncePointedAt)
{
    NotePagePtr p1 = addPage(QStringLiteral("uno"));
    NotePagePtr p2 = addPage(QStringLiteral("dos"));
    Array items;
    // Repeated so that each item is several lines tall. With 40 of them the page is far longer
    // than the 900 pixel window, which makes building in steps worthwhile.
    const QString body = QStringLiteral("La mitocondria produce la energía que la célula usa para vivir y dividirse. ").repeated(4);
    for (int i = 0; i < 40; ++i)
        items.push_back(materialItem(QStringLiteral("Tema %1").arg(i), body, {p1->id}, {}, {}, {QStringLiteral("Un punto")}));
    Object set = setOf("long", "Resumen", std::move(items), Array{source(p1->id, "P1"), source(p2->id, "P2")});
    // Connection cards above the items, with a title that wraps and page chips.
    Array links;
    for (int i = 0; i < 3; ++i)
        links.push_back(Object{{"from", json::val(QStringLiteral("Mitocondria y sus crestas de la membrana interna %1").arg(i))},
                               {"to", "Energía"},
                               {"relation", "produce la energía que la célula usa para vivir y dividirse"},
                               {"sourceIds", Array{json::val(p1->id), json::val(p2->id)}}});
    set["links"] = std::move(links);
    insert(set);
    ViewerFrames frames;
    // Installed before the viewer opens, otherwise the first frame would already be drawn and
    // lost. It comes off again once building is done, so the frames drawn while scrolling below
    // are not judged.
    qApp->installEventFilter(&frames);
    StudyMaterialScreen *viewer = open(QStringLiteral("long"));
    ASSERT_NE(viewer, nullptr);
    // The first frame holds the items that reach the bottom of the view, and
    // only those; the others follow without the page being scrolled.
    EXPECT_EQ(frames.count, 40);
    EXPECT_GT(frames.built, 0);
    // This figure was noted at the first frame, so it can be read here although open() has already
    // let the event loop run and more items may exist by now.
    EXPECT_LT(frames.built, 15);
    EXPECT_TRUE(frames.covered) << frames.built << " items drawn";
    ASSERT_TRUE(test_env::waitUntil([&] {
        settle();
        return viewer->builtItems() == 40;
    }));
    settle();
    qApp->removeEventFilter(&frames);
    // No frame drew a card or an item squeezed, and what the first frame
    // showed in view (its items, the page under the bar) is where it stays;
    // the connection cards come after the items.
    EXPECT_GT(frames.frames, 1);
    EXPECT_TRUE(frames.squeezed.isEmpty()) << frames.squeezed.join(QStringLiteral("\n")).toStdString();
    const QHash<QString, QRect> now = ViewerFrames::places(viewer);
    EXPECT_TRUE(frames.first.contains(QStringLiteral("connection-2")));
    const QHash<QString, QRect> shown = frames.firstInView(viewer);
    EXPECT_TRUE(shown.contains(QStringLiteral("material-item-0")));
    // Compares names with rectangles. An item that arrived later and pushed a visible one even a
    // pixel would show up here as a different rectangle.
    for (auto it = shown.cbegin(); it != shown.cend(); ++it)
        EXPECT_EQ(it.value(), now.value(it.key())) << it.key().toStdString();
    EXPECT_GT(now.value(QStringLiteral("connection-0")).top(), now.value(QStringLiteral("material-item-39")).top());
    // In Qt bottom() is the last row inside a rectangle, so the row below the bar is one more: a
    // bar from y 0 with height 56 has its bottom at 55 and the page starts at 56.
    EXPECT_EQ(viewer->scrollArea()->y(), viewer->topBar()->geometry().bottom() + 1);

    // Paged down from the keyboard through the window, as a person reads on:
    // the end of the page holds the last item laid out at its own width, with
    // all of its text, and the sources after it.
    viewer->scrollArea()->setFocus(Qt::OtherFocusReason);
    settle();
    QScrollBar *bar = viewer->scrollArea()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    // The maximum is read again on each pass, since the page may still grow. The limit of 200 ends
    // the loop if the keys stop moving the page, and the assertion after it then reports that.
    for (int i = 0; i < 200 && bar->value() < bar->maximum(); ++i) {
        // The key goes to the window and not to the scroll area, so it has to find its way through
        // the focus set above, as a real key press would.
        QTest::keyClick(window->windowHandle(), Qt::Key_PageDown);
        settle();
    }
    ASSERT_EQ(bar->value(), bar->maximum());
    QWidget *last = find(QStringLiteral("material-item-39"));
    ASSERT_NE(last, nullptr);
    const QWidget *viewport = viewer->scrollArea()->viewport();
    EXPECT_TRUE(viewport->rect().intersects(QRect(last->mapTo(viewport, QPoint()), last->size())));
    // Equality catches both errors: an item squeezed below what its width needs and one stretched
    // beyond it.
    EXPECT_EQ(last->height(), last->heightForWidth(last->width()));
    auto *lastBody = last->findChild<QLabel *>(QStringLiteral("material-body"));
    ASSERT_NE(lastBody, nullptr);
    EXPECT_GE(lastBody->height(), lastBody->heightForWidth(lastBody->width()));
    EXPECT_EQ(lastBody->text(), body);
    // The sources section stays last.
    EXPECT_GT(find(QStringLiteral("material-sources"))->mapTo(viewer, QPoint()).y(),
              last->mapTo(viewer, QPoint()).y());

    // A text selects once the pointer comes over it, at the same height...
    auto *text = find(QStringLiteral("material-item-39"))->findChild<QLabel *>(QStringLiteral("material-body"));
    ASSERT_NE(text, nullptr);
    // The flags must still be off here, or the enter event below would prove nothing. Height and
    // pixels are recorded in this state and compared after the switch.
    EXPECT_FALSE(text->textInteractionFlags() & Qt::TextSelectableByMouse);
    const int height = text->height();
    const QImage drawn = text->grab().toImage();
    // The event is made by hand and sent straight to the label, so the result does not depend on
    // where the real pointer is.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), text->mapToGlobal(QPointF(5, 5)));
    QCoreApplication::sendEvent(text, &enter);
    settle();
    EXPECT_TRUE(text->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_EQ(text->height(), height);
    // ... and it is drawn as it was: not a pixel of it moves.
    EXPECT_EQ(text->grab().toImage(), drawn);
    // What a label selectable from the start needs at that width: all of it fits.
    QLabel probe(text->text());
    probe.setFont(text->font());
    probe.setWordWrap(true);
    // A QLabel that can be selected lays its text out through a text control and may want another
    // height than a plain one. The plain label must therefore already be at least as tall, or
    // switching would cut off its last line.
    probe.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    EXPECT_LE(probe.heightForWidth(text->width()), text->height());

    // The keyboard reaches a text never pointed at: Tab gives it focus, and
    // from its start (Ctrl+Home) the arrows with Shift select.
    auto *unread = find(QStringLiteral("material-item-38"))->findChild<QLabel *>(QStringLiteral("material-body"));
    ASSERT_NE(unread, nullptr);
    EXPECT_FALSE(unread->textInteractionFlags() & Qt::TextSelectableByKeyboard);
    // Focus starts in the item just before, so the wanted text is a few Tab presses away and 20
    // are plenty.
    find(QStringLiteral("material-item-37"))->findChild<QLabel *>(QStringLiteral("material-body"))->setFocus(Qt::TabFocusReason);
    for (int i = 0; i < 20 && QApplication::focusWidget() != unread; ++i) {
        QTest::keyClick(window->windowHandle(), Qt::Key_Tab);
        settle();
    }
    ASSERT_EQ(QApplication::focusWidget(), unread);
    EXPECT_TRUE(unread->textInteractionFlags() & Qt::TextSelectableByKeyboard);
    // QLabel sets its own focus policy to click only when keyboard selection is turned on. Unless
    // it is set back, Tab would reach the text once and skip it afterwards.
    EXPECT_EQ(unread->focusPolicy(), Qt::StrongFocus); // Tab comes back to it later
    settle();
    QTest::keyClick(window->windowHandle(), Qt::Key_Home, Qt::ControlModifier);
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(window->windowHandle(), Qt::Key_Right, Qt::ShiftModifier);
    // Three presses of Shift and Right from the very start select the first three characters, "La
    // " with its space.
    EXPECT_EQ(unread->selectedText(), body.left(3));

    // Tab goes through the items in their order and then to the connections
    // after them, though most items were built after that section.
    QWidget *connections = find(QStringLiteral("material-connections"));
    ASSERT_NE(connections, nullptr);
    find(QStringLiteral("material-item-0"))->findChild<QLabel *>(QStringLiteral("material-heading"))->setFocus(Qt::TabFocusReason);
    int reached = 0;
    for (int i = 0; i < 400; ++i) {
        QTest::keyClick(window->windowHandle(), Qt::Key_Tab);
        const int at = itemHolding(QApplication::focusWidget());
        if (at < 0)
            break;
        // An item has several stops (heading, body, key points), so the index may stay the same or
        // rise by one. A jump ahead or a step back means the Tab order does not follow the reading
        // order.
        ASSERT_TRUE(at == reached || at == reached + 1) << "item " << at << " after item " << reached;
        reached = at;
    }
    EXPECT_EQ(reached, 39);
    // The loop ends at the first stop outside the items, and that stop has to be inside the
    // connections. If 400 presses never left the items, this fails too.
    EXPECT_TRUE(connections->isAncestorOf(QApplication::focusWidget()));
}

// A reading text is as tall at each width as a label of the same text and
// font needs there, whatever widths were asked before it: a narrower width
// that still holds every line keeps the height, one that cuts a line does not.
TEST_F(MaterialTest, AReadingTextIsAsTallAsItsLabelAtEveryWidthInAnyOrder)
{
    NotePagePtr p1 = addPage(QStringLiteral("uno"));
    const QString sentence = QStringLiteral("La mitocondria produce la energía que la célula usa para vivir. ");
    struct Case {
        const char *name;
        QString heading, body, point;
    };
    // Each case is awkward to wrap in its own way: ordinary prose, text with tabs and forced
    // breaks including an empty line, and unbroken words wider than the narrow widths asked below.
    const std::vector<Case> cases{
        {"prose", QStringLiteral("Mitocondria y sus crestas"), sentence.repeated(6), QStringLiteral("Produce ATP")},
        {"tabs and line breaks", QStringLiteral("Tabla\tde\tdatos"),
         QStringLiteral("Primera línea\nSegunda\tcon tabulador\n\nTras una vacía ") + sentence, QStringLiteral("a\tb\nc")},
        {"a word longer than the line", QString(40, QLatin1Char('M')), QStringLiteral("x ") + QString(90, QLatin1Char('a')) + QStringLiteral(" y"),
         sentence + QString(70, QLatin1Char('i'))},
    };
    Array items;
    for (const Case &c : cases)
        items.push_back(materialItem(c.heading, c.body, {p1->id}, {}, {}, {c.point}));
    insert(setOf("widths", "Resumen", std::move(items), Array{source(p1->id, "P1")}));
    StudyMaterialScreen *viewer = open(QStringLiteral("widths"));
    ASSERT_NE(viewer, nullptr);
    ASSERT_TRUE(test_env::waitUntil([&] {
        settle();
        return viewer->builtItems() == viewer->itemCount();
    }));
    // From wide to narrow a pixel at a time, then back a few at a time.
    std::vector<int> widths;
    // First 640 down to 120 by one, 521 widths, then 121 up to 628 by 13, another 40. The same
    // text object answers them all in this order, so a height remembered from an earlier width and
    // wrongly used again is caught in both directions.
    for (int w = 640; w >= 120; --w)
        widths.push_back(w);
    for (int w = 121; w <= 640; w += 13)
        widths.push_back(w);
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        QWidget *item = find(QStringLiteral("material-item-") + QString::number(i));
        ASSERT_NE(item, nullptr);
        QList<QLabel *> texts;
        for (QLabel *label : item->findChildren<QLabel *>())
            if (label->wordWrap())
                texts.append(label);
        // The heading, the body and the one key point. The count guards against a text that is no
        // longer wrapped slipping out of the comparison.
        ASSERT_EQ(texts.size(), 3);
        for (QLabel *text : texts) {
            QLabel label(text->text());
            label.setFont(text->font());
            label.setWordWrap(true);
            int wrong = 0;
            for (int w : widths)
                if (text->heightForWidth(w) != label.heightForWidth(w) && wrong++ < 3)
                    ADD_FAILURE() << text->text().left(20).toStdString() << " at " << w << ": " << text->heightForWidth(w)
                                  << " against " << label.heightForWidth(w);
            EXPECT_EQ(wrong, 0);
        }
    }
}

TEST_F(MaterialTest, CardsFlipAndEditsChangeTheirOwnFieldInTheLibrarysSet)
{
    NotePagePtr p1 = addPage(QStringLiteral("uno"));
    insert(setOf("c", "Tarjetas", {materialItem({}, {}, {p1->id}, "¿Qué es ATP?", "Energía"), materialItem({}, {}, {p1->id}, "¿Y ADN?", "Genes")},
                 Array{source(p1->id, "P1")}));
    insert(setOf("r", "Resumen", {materialItem("Célula", "Unidad de vida.", {p1->id})}, Array{source(p1->id, "P1")}));

    StudyMaterialScreen *cards = open(QStringLiteral("c"));
    ASSERT_NE(cards, nullptr);
    // The deck first, then the list by its segment; a flipped card stays
    // flipped across the modes.
    EXPECT_EQ(cards->cardMode(), QStringLiteral("deck"));
    ASSERT_NE(cards->deck(), nullptr);
    EXPECT_TRUE(cards->deck()->isVisible());
    EXPECT_EQ(find(QStringLiteral("material-items")), nullptr);
    auto *modes = find<SegmentedPillsBase>(QStringLiteral("material-card-modes"));
    ASSERT_NE(modes, nullptr);
    EXPECT_EQ(modes->segment(0)->shownLabel(), QStringLiteral("Mazo"));
    EXPECT_EQ(modes->segment(2)->shownLabel(), QStringLiteral("Responder"));
    // Segment 0 is the deck, 1 the list and 2 the written answers.
    click(modes->segment(1));
    EXPECT_EQ(cards->cardMode(), QStringLiteral("list"));
    EXPECT_FALSE(shownTexts(cards).contains(QStringLiteral("Energía")));
    click(find(QStringLiteral("material-flip-0")));
    EXPECT_TRUE(shownTexts(cards).contains(QStringLiteral("Energía")));
    EXPECT_FALSE(shownTexts(cards).contains(QStringLiteral("Genes")));
    EXPECT_EQ(find<TextButton>(QStringLiteral("material-flip-0"))->shownLabel(), QStringLiteral("Ocultar respuesta"));
    click(find<SegmentedPillsBase>(QStringLiteral("material-card-modes"))->segment(2));
    ASSERT_NE(cards->writtenAnswers(), nullptr);
    EXPECT_TRUE(cards->writtenAnswers()->isVisible());
    // Changing mode takes the deck away, so a pointer to it must not be kept across a switch. The
    // flipped state survives all the same, as the return to the list shows.
    EXPECT_EQ(cards->deck(), nullptr);
    click(find<SegmentedPillsBase>(QStringLiteral("material-card-modes"))->segment(1));
    EXPECT_TRUE(shownTexts(cards).contains(QStringLiteral("Energía")));

    // Which field an edit changes, and a dismissed sheet that changes nothing;
    // another set inserted first while the sheet is open moves nothing.
    struct Edit {
        QString setId, field, expected;
        bool save;
    };
    // The order matters. The first edit uses the card viewer that is already open, and the third
    // expects the text the second one saved, which proves that "descartado" was thrown away.
    for (const Edit &e : {Edit{"c", "answer", "Adenosín trifosfato", true}, Edit{"r", "body", "La unidad de la vida.", true},
                          Edit{"r", "body", "La unidad de la vida.", false}}) {
        SCOPED_TRACE(e.setId.toStdString() + (e.save ? " saved" : " dismissed"));
        if (e.setId != QLatin1String("c")) {
            nav->pop();
            settle();
            open(e.setId);
        }
        click(find(QStringLiteral("material-edit-0")));
        auto *field = find<AppTextField>(QStringLiteral("material-edit-field"));
        ASSERT_NE(field, nullptr);
        // Pushes the edited set one place down while its sheet is open. A save that had remembered
        // the set's position would now write into this empty one.
        insert(setOf(models::newId(), "Resumen", {}, {}));
        if (e.save) {
            field->setText(e.expected);
            click(find(QStringLiteral("material-edit-save")));
        } else {
            field->setText(QStringLiteral("descartado"));
            core::closeOverlay(field);
            settle();
        }
        const Object *set = StudyRepository::findSet(lib(), e.setId);
        const Object &first = set->at("result").as_object().at("items").as_array()[0].as_object();
        EXPECT_EQ(json::qstr(first.at(e.field.toStdString()).as_string()), e.expected);
        EXPECT_FALSE(first.contains("edited"));
    }
    // On disk after the controller's autosave.
    ASSERT_TRUE(test_env::waitUntil([&] { return controller->saved(); })) << controller->saveError().value_or(QString()).toStdString();
    ASSERT_TRUE(test_env::waitUntil([&] {
        // A new store on the same folder reads what is on disk, not what the controller holds in
        // memory. The load is repeated until the autosaved answer turns up or the wait runs out.
        const Library saved = awaitTask(FileLibraryStore::at(folder)->load());
        const Object *set = StudyRepository::findSet(saved, QStringLiteral("c"));
        return set && set->at("result").as_object().at("items").as_array()[0].as_object().at("answer") == "Adenosín trifosfato";
    }));
}

TEST_F(MaterialTest, LanguagesReceivedSetsAndChangedSources)
{
    NotePagePtr here = addPage(QStringLiteral("texto de la página"));
    // Made from the page by the repository itself, so it matches the page as it now stands and
    // counts as unchanged. The other cases are variations of it.
    const Object local = StudyRepository::source(*here, here->allText());
    // The language label by the set's language (the app speaks Spanish).
    for (const auto &[language, label] : std::vector<std::pair<const char *, QString>>{
             {"es", QString()}, {"en", QStringLiteral("English")}, {"source", QStringLiteral("Idioma original de los apuntes")},
             {"xx", QString()}}) {
        Object set = setOf("x", "Resumen", {}, Array{local});
        // Spanish is the app's own language and "xx" is unknown, so both leave the label empty.
        // The info line then ends after the page count, with no separator hanging: "1 página" as
        // against "1 página · English".
        set["language"] = language;
        EXPECT_EQ(study_material::languageLabel(lib(), set), label) << language;
        EXPECT_EQ(study_material::infoLine(lib(), set),
                  QStringLiteral("1 página") + (label.isEmpty() ? QString() : QStringLiteral(" · ") + label));
    }

    struct Case {
        const char *name;
        Array sources;
        std::optional<Object> received;
        bool warning;
        QString note;
    };
    Object moved = local;
    // A revision the new page does not have, which makes its ink look changed since the set was
    // made.
    moved["inkRevision"] = 7;
    // For the user's own set a missing page is a change. For a received one it is normal, so there
    // is no warning while none of its pages are here. Once one of them is, the missing "far2"
    // counts again. An empty sender gives the general note in place of "Recibido de ...".
    const std::vector<Case> cases{
        {"own, unchanged", Array{local}, std::nullopt, false, QString()},
        {"own, ink changed", Array{moved}, std::nullopt, true, QString()},
        {"own, page gone", Array{local, source("gone", "Ida")}, std::nullopt, true, QString()},
        {"received, no page here", Array{source("far1", "A"), source("far2", "B")}, Object{{"from", "Ana"}}, false,
         QStringLiteral("Recibido de Ana")},
        {"received, one page here", Array{local, source("far2", "B")}, Object{{"from", ""}}, true,
         QStringLiteral("Material recibido")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Object set = setOf(models::newId(), "Resumen", {materialItem("H", "B", {"far1"})}, c.sources);
        if (c.received)
            set["received"] = *c.received;
        EXPECT_EQ(study_material::showsChangeWarning(lib(), set), c.warning);
        EXPECT_EQ(study_material::receivedNote(set).value_or(QString()), c.note);
        insert(set);
        open(json::qstr(set.at("id").as_string()));
        EXPECT_EQ(find(QStringLiteral("material-changed")) != nullptr, c.warning);
        auto *note = find<InlineMessage>(QStringLiteral("material-received"));
        EXPECT_EQ(note ? note->messageText()->shownText() : QString(), c.note);
        // The item of a page not here is named by the set's own source title.
        if (c.received && !c.warning)
            EXPECT_EQ(study_material::sourceName(lib(), set, set.at("result").as_object().at("items").as_array()[0].as_object()),
                      QStringLiteral("A"));
        nav->pop();
        settle();
    }
    // A part of a page keeps its own title; a whole page takes the library's label.
    Object part = local;
    part["partId"] = "p#1";
    part["title"] = "Parte 2";
    EXPECT_EQ(study_material::sourceTitle(lib(), part), QStringLiteral("Parte 2"));
    EXPECT_EQ(study_material::sourceTitle(lib(), local), QStringLiteral("Biología › ") + here->title);
}

TEST_F(MaterialTest, TheConnectionsSectionByLinksSourcesAndReceivedSets)
{
    NotePagePtr p1 = addPage(QStringLiteral("uno"));
    // One source is a page of the book and the other is not, so the cards must show exactly one of
    // the two as a chip.
    const Array link{Object{{"from", "Mitocondria"}, {"to", "Energía"}, {"relation", "La produce."},
                            {"sourceIds", Array{json::val(p1->id), "deleted-page"}}}};
    struct Case {
        const char *name;
        int sources;
        // Absent and empty are different states: no value means the pages have not been connected
        // yet, and an empty list means they were and nothing was found, which must not bring the
        // offer back.
        std::optional<Array> links;
        bool received;
        QString shows; // "", "links" or the offer's text
    };
    // The number appears in the sentence and also picks the singular or plural noun.
    auto offer = [](int requests) {
        return QStringLiteral("Crea preguntas que unen ideas de páginas distintas, con lo que ya preparaste. Usa %1 %2 de IA.")
            .arg(requests)
            .arg(requests == 1 ? QStringLiteral("solicitud") : QStringLiteral("solicitudes"));
    };
    // The pairs 2 and 3, and 45 and 46, sit on both sides of a limit. No offer is made below three
    // sources, and the 46th raises the cost from one request to two. A received set gets no offer,
    // though it still shows links it came with.
    const std::vector<Case> cases{
        {"2 sources", 2, std::nullopt, false, QString()},
        {"3 sources", 3, std::nullopt, false, offer(1)},
        {"45 sources", 45, std::nullopt, false, offer(1)},
        {"46 sources", 46, std::nullopt, false, offer(2)},
        {"connected, nothing found", 46, Array(), false, QString()},
        {"received", 5, std::nullopt, true, QString()},
        {"received with links", 5, link, true, QStringLiteral("links")},
        {"own links", 3, link, false, QStringLiteral("links")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Object set = setOf(models::newId(), "Resumen", {materialItem("H", "B", {p1->id})}, sourcesOf(c.sources));
        if (c.links)
            set["links"] = *c.links;
        if (c.received)
            set["received"] = Object{{"from", "Ana"}};
        insert(set);
        open(json::qstr(set.at("id").as_string()));
        auto *section = find(QStringLiteral("material-connections"));
        QString shows;
        if (section && find(QStringLiteral("connection-0")))
            shows = QStringLiteral("links");
        else if (auto *text = find<AppText>(QStringLiteral("connect-offer-text")))
            shows = text->shownText();
        EXPECT_EQ(shows, c.shows);
        if (shows == QLatin1String("links")) {
            // The deleted page has no chip; the page here opens the editor's route.
            EXPECT_EQ(find(QStringLiteral("connection-page-deleted-page")), nullptr);
            EXPECT_NE(find(QStringLiteral("connection-page-") + p1->id), nullptr);
        }
        nav->pop();
        settle();
    }
    // A chip whose page was deleted after the view was built.
    Object set = setOf(QStringLiteral("late"), "Resumen", {}, sourcesOf(3));
    set["links"] = link;
    insert(set);
    open(QStringLiteral("late"));
    QWidget *chip = find(QStringLiteral("connection-page-") + p1->id);
    ASSERT_NE(chip, nullptr);
    // Emptied directly, without telling the controller, so the chip stays on show for a page that
    // is no longer there. The click has to notice this when it happens.
    book->pages.clear();
    click(chip);
    EXPECT_EQ(snack(), QStringLiteral("Esa página ya no existe."));
}

TEST_F(MaterialTest, TheSwitcherOnItsOwnChipDoesNothing)
{
    NotePagePtr p1 = addPage(QStringLiteral("uno"));
    insert(setOf("r", "Resumen", {materialItem("A", "B", {p1->id})}, Array{source(p1->id, "P1")}));
    StudyMaterialScreen *viewer = open(QStringLiteral("r"));
    auto *own = find<ChoiceChip>(QStringLiteral("format-Resumen"));
    ASSERT_NE(own, nullptr);
    EXPECT_TRUE(own->isSelected());
    click(own);
    // The same object on top means the viewer was not even reopened, and the count below shows
    // that no second set was made.
    EXPECT_EQ(nav->top(), viewer);
    EXPECT_EQ(lib().studySets.size(), 1u);
}

// A closed page waiting to be deleted still hears of a change of language,
// by when its library may be gone: its switcher no longer reads it.
TEST_F(MaterialTest, ASwitcherOutlivingItsLibraryHearsALanguageChange)
{
    NotePagePtr p1 = addPage(QStringLiteral("uno"));
    insert(setOf("r", "Resumen", {materialItem("A", "B", {p1->id})}, Array{source(p1->id, "P1")}));
    // Made on its own and not on a page, so it survives the controller. TearDown copes with this,
    // since resetting an empty pointer again does nothing.
    auto switcher = std::make_unique<FormatSwitcher>(*controller, QStringLiteral("r"), false);
    ASSERT_TRUE(switcher->chip(QStringLiteral("Resumen"))->isSelected());
    // The library goes away with the controller. From here on the switcher may hear of the
    // language but must not read the set, so it can no longer know its own format and the chip
    // turns unselected.
    controller.reset();
    app_language::appLanguage().setValue(QStringLiteral("en"));
    settle();
    EXPECT_FALSE(switcher->chip(QStringLiteral("Resumen"))->isSelected());
}

// ---- against the real server -------------------------------------------------------

const QString kPassword = QStringLiteral("long-password-1");

// Takes the course texts apart at blank lines and drops pieces of 120 characters or fewer, which
// leaves out headings and other short lines.
QStringList paragraphs()
{
    QStringList out;
    for (const study_fixtures::Course &c : study_fixtures::courses())
        for (const QString &p : c.text.split(QStringLiteral("\n\n"), Qt::SkipEmptyParts))
            if (p.trimmed().size() > 120)
                out.append(p.trimmed());
    return out;
}

// Adds a running server and a signed-in account to the fixture, so preparation, grading and
// connecting go over real requests that the server logs and the test can count.
class LiveMaterial : public MaterialTest {
protected:
    std::unique_ptr<StudyServer> server;

    void SetUp() override
    {
        MaterialTest::SetUp();
        server = std::make_unique<StudyServer>();
        AccountService &account = AccountService::instance();
        // The address and the accepted certificates have to be in place before the first request,
        // and the account must be registered before it can log in.
        account.setBaseUrlForTests(server->baseUrl());
        account.setCaCertificatesForTests({server->certificate(), tls_peer::testCertificate().certificate});
        awaitTask(account.registerAccount(QStringLiteral("owner"), QStringLiteral("Owner"), kPassword, true));
        awaitTask(account.login(QStringLiteral("owner"), kPassword));
    }
    void TearDown() override
    {
        // Logging out needs the server, so it comes first. A test that stops early may have left
        // the address pointing at nothing, and the failed request must not keep the rest of the
        // teardown from running.
        try {
            if (AccountService::instance().token())
                awaitTask(AccountService::instance().logout());
        } catch (const std::exception &) {
        }
        MaterialTest::TearDown();
        // The server goes last, after the screens and the controller that might still be talking
        // to it.
        server.reset();
    }
    std::vector<NotePagePtr> addPages(int count)
    {
        static const QStringList texts = paragraphs();
        std::vector<NotePagePtr> out;
        // Past the last paragraph the texts start again from the first. The "Página n." line in
        // front keeps such pages from being identical.
        for (int i = 0; i < count; ++i)
            out.push_back(addPage(QStringLiteral("Página %1.\n").arg(i + 1) + texts[i % texts.size()]));
        return out;
    }
    // Hides the free function of the same name inside this fixture. These sources come from real
    // pages, so the app can find the pages again and tell whether they changed.
    static Array sourcesOf(const std::vector<NotePagePtr> &pages)
    {
        Array out;
        for (const NotePagePtr &p : pages)
            out.push_back(StudyRepository::source(*p, p->allText()));
        return out;
    }
    // The preparation job of the study screen, to its end.
    PreparationJobPtr prepare(const QString &activity, const std::vector<NotePagePtr> &pages)
    {
        StudySource source(book->id, book->title, book->pages);
        // Waits until the job has ended, which includes ending in failure, so callers check its
        // status before they use the result.
        return awaitTask(PreparationJobs::of(*controller).start(activity, StudyRepository::of(*controller), 0, source,
                                                               sourcesOf(pages)));
    }
    int studyRequests()
    {
        // The server's log arrives on its own time. A harmless account request is sent as a
        // marker, and once its line shows up after this point, the lines of earlier requests are
        // taken to be there too. The marker is not under /study/, so it does not change the count.
        const int mark = int(server->log().size());
        awaitTask(AccountService::instance().refresh());
        EXPECT_FALSE(server->waitForLog(QRegularExpression(QStringLiteral(" GET /me ")), mark).isNull());
        int n = 0;
        for (const QString &line : server->log())
            n += line.contains(QStringLiteral(" /study/")) ? 1 : 0;
        // The total since the server started, so tests compare two readings and not one number.
        return n;
    }
};

TEST_F(LiveMaterial, APreparedSetThroughEveryFormatConnectionsAndNetwork)
{
    const std::vector<NotePagePtr> pages = addPages(4);
    const PreparationJobPtr job = prepare(QStringLiteral("Resumen"), pages);
    ASSERT_EQ(job->status, JobStatus::done) << job->error.value_or(QString()).toStdString();
    const QString summaryId = json::qstr(job->result->at("id").as_string());

    // The finished job opens the library's set in the viewer.
    preparation_progress::openPreparedMaterial(home, *controller, job);
    settle();
    auto *viewer = qobject_cast<StudyMaterialScreen *>(nav->top());
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(viewer->setId(), summaryId);
    EXPECT_TRUE(job->dismissed);
    EXPECT_NE(find<ListenButton>(QStringLiteral("material-listen")), nullptr);
    // The preparation connected its 4 pages: the cards, no offer.
    EXPECT_NE(find(QStringLiteral("connection-0")), nullptr);
    EXPECT_EQ(find(QStringLiteral("connect-offer")), nullptr);

    // "Cuestionario", "Fichas" and back, without a request.
    const int before = studyRequests();
    for (const char *activity : {"Quiz", "Tarjetas", "Resumen"}) {
        SCOPED_TRACE(activity);
        click(find(QStringLiteral("format-") + QLatin1String(activity)));
        // A format may take a while to be put together, so the wait polls for the set of the page
        // on top. Between pages there may be no such set, and the null check covers that.
        ASSERT_TRUE(test_env::waitUntil([&] {
            settle();
            const Object *set = StudyRepository::findSet(lib(), study_material::shownSetId(nav->top()));
            return set && study_material::activityOf(*set) == QLatin1String(activity);
        }));
        // The root and one page: switching replaces the page shown and does not pile formats on
        // top of each other.
        EXPECT_EQ(nav->depth(), 2);
        EXPECT_EQ(qobject_cast<QuizGame *>(nav->top()) != nullptr, QLatin1String(activity) == QLatin1String("Quiz"));
    }
    // Coming back lands on the very set it started from and not on a new copy.
    EXPECT_EQ(qobject_cast<StudyMaterialScreen *>(nav->top())->setId(), summaryId);
    EXPECT_EQ(studyRequests(), before);

    // "Responder" on the cards: one answer graded through the server's route.
    click(find(QStringLiteral("format-Tarjetas")));
    ASSERT_TRUE(test_env::waitUntil([&] {
        settle();
        auto *top = qobject_cast<StudyMaterialScreen *>(nav->top());
        return top && top->setId() != summaryId;
    }));
    auto *cards = qobject_cast<StudyMaterialScreen *>(nav->top());
    click(find<SegmentedPillsBase>(QStringLiteral("material-card-modes"))->segment(2));
    ASSERT_NE(cards->writtenAnswers(), nullptr);
    const Object firstCard = study_material::visibleItems(*cards->studySet())[0].as_object();
    auto *answer = find<AppTextField>(QStringLiteral("written-answer-0"));
    ASSERT_NE(answer, nullptr);
    // The card's own answer with a few words added, so the text is right in substance but not
    // equal to the stored one.
    answer->setText(json::qstr(firstCard.at("answer").as_string()) + QStringLiteral(" y algo más"));
    click(find(QStringLiteral("written-grade")));
    ASSERT_TRUE(test_env::waitUntil([&] { return !cards->writtenAnswers()->results().empty(); }));
    EXPECT_EQ(cards->writtenAnswers()->results().count(0), 1u);
    const int graded = studyRequests();
    EXPECT_EQ(graded, before + 1);
    EXPECT_TRUE(server->log().join(u'\n').contains(QStringLiteral("/study/grade")));
    // The written answers live on in the library's drafts; the viewer keeps them shown.
    EXPECT_TRUE(lib().practiceDrafts.contains(json::qstr(cards->studySet()->at("id").as_string()).toStdString()));
    // The same widget as before grading: showing the result did not rebuild the fields, so the
    // written text and the focus are not lost.
    EXPECT_EQ(cards->writtenAnswers()->field(0), answer);
    click(find(QStringLiteral("format-Resumen")));
    ASSERT_TRUE(test_env::waitUntil([&] {
        settle();
        auto *top = qobject_cast<StudyMaterialScreen *>(nav->top());
        return top && top->setId() == summaryId;
    }));

    // The network of the 4 pages, with no request.
    click(find(QStringLiteral("material-network")));
    auto *network = qobject_cast<ConceptNetworkScreen *>(nav->top());
    ASSERT_NE(network, nullptr);
    EXPECT_GT(network->nodeCount(), 0);
    // Compared with the count after grading, so it also covers the switch back to the summary.
    EXPECT_EQ(studyRequests(), graded);
    nav->pop();
    settle();

    // A set whose connection step failed: the offer; the server stopped gives
    // the sentence; back, one request lands the links on disk.
    Object unconnected = *StudyRepository::findSet(lib(), summaryId);
    // A set without this key counts as not connected yet. The saved links are cleared too, so the
    // connections have to be asked for again and the request can be counted.
    unconnected.erase("links");
    unconnected["id"] = "unconnected";
    lib().studyLinks = Object();
    insert(unconnected);
    // The library was changed behind the controller's back, so it is told about the links and the
    // set by hand.
    controller->changedStudyLinks();
    controller->changedStudySet(QStringLiteral("unconnected"));
    nav->pop();
    settle();
    open(QStringLiteral("unconnected"));
    ASSERT_NE(find(QStringLiteral("connect-offer")), nullptr);
    // The server out of reach: its address answers nothing.
    AccountService::instance().setBaseUrlForTests(QStringLiteral("https://127.0.0.1:1"));
    click(find(QStringLiteral("connect-pages")));
    auto *section = qobject_cast<ConnectionsSection *>(find(QStringLiteral("material-connections")));
    // The pointer is checked for null inside the wait, so a missing section fails here and is not
    // followed later.
    ASSERT_TRUE(test_env::waitUntil([&] { return section && !section->busy() && section->error(); }, 20000));
    EXPECT_EQ(*section->error(), QStringLiteral("No se pudieron conectar estas páginas. Revisa la conexión y reintenta."));
    EXPECT_NE(find(QStringLiteral("connect-error")), nullptr);
    // The address is restored before requests are counted, because counting sends a request of its
    // own.
    AccountService::instance().setBaseUrlForTests(server->baseUrl());
    const int beforeConnect = studyRequests();
    click(find(QStringLiteral("connect-pages")));
    ASSERT_TRUE(test_env::waitUntil([&] { return !section->busy(); }, 20000));
    EXPECT_EQ(studyRequests(), beforeConnect + 1);
    ASSERT_TRUE(test_env::waitUntil([&] {
        const Library saved = awaitTask(FileLibraryStore::at(folder)->load());
        const Object *set = StudyRepository::findSet(saved, QStringLiteral("unconnected"));
        return set && set->contains("links");
    }));
    nav->pop();
    settle();
    open(QStringLiteral("unconnected"));
    EXPECT_EQ(find(QStringLiteral("connect-offer")), nullptr);
    EXPECT_NE(find(QStringLiteral("connection-0")), nullptr);
    nav->pop();
    settle();

    // A changed page: the warning; once prepared again, another format gives
    // the snack; a deleted page's source gives "Esa página ya no existe.".
    pages[0]->recognizedText += QStringLiteral(" Una frase más.");
    controller->changed(*pages[0]);
    open(summaryId);
    EXPECT_NE(find(QStringLiteral("material-changed")), nullptr);
    nav->pop();
    settle();
    ASSERT_EQ(prepare(QStringLiteral("Resumen"), pages)->status, JobStatus::done);
    open(summaryId);
    // A format not made before (the cards of these pages exist already).
    click(find(QStringLiteral("format-Mapa mental")));
    ASSERT_TRUE(test_env::waitUntil([&] { return !snack().isEmpty(); }));
    EXPECT_EQ(snack(), QStringLiteral("Algunas páginas cambiaron desde que se prepararon. Prepáralas de nuevo desde "
                                      "Estudio para verlas en este formato."));
    EXPECT_EQ(qobject_cast<StudyMaterialScreen *>(nav->top())->setId(), summaryId);
    auto *viewerNow = qobject_cast<StudyMaterialScreen *>(nav->top());
    // The old message has to go first, or the wait at the end could look at it instead of the new
    // one.
    dismissSnack();
    // Removes the page from the notebook alone. The list of the test still shares it, so its id
    // can be read on the next line.
    book->pages.erase(book->pages.begin() + 1);
    (void)viewerNow->openPage(pages[1]->id);
    settle();
    ASSERT_TRUE(test_env::waitUntil([&] { return snack() == QStringLiteral("Esa página ya no existe."); }));
}

} // namespace
