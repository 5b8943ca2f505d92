// A person's road to prepared material from the home view against the real
// velora-server: a tile of the study tab, the viewer in each format, the
// concept network and a page chip opening the editor; a material search hit
// and the library's "Red de conceptos". Then the viewer's screenshots.
#include "account_screens_fixture.h"

#include "screens/study/concept_network.h"
#include "controller.h"
#include "screens/home/home_screen.h"
#include "screens/study/mind_map_view.h"
#include "package_files.h"
#include "screens/share/package_preview.h"
#include "screens/share/share_flow.h"
#include "share_package.h"
#include "screens/editor/editor_screen.h"
#include "screens/library/library_cards.h"
#include "storage.h"
#include "screens/study/flashcards.h"
#include "study/preparation_jobs.h"
#include "screens/study/quiz_game.h"
#include "screens/study/written_answers.h"
#include "screens/study/study_hooks.h"
#include "screens/study/study_material.h"
#include "study_repository.h"
#include "screens/study/study_session.h"
#include "text/text_analysis.h"
#include "ui/components/answer_tile.h"
#include "ui/components/app_card.h"
#include "ui/components/app_text_field.h"
#include "ui/components/app_text.h"
#include "ui/components/inline_message.h"
#include "ui/components/icon_button.h"
#include "ui/components/pressable.h"
#include "ui/components/segmented_pills.h"
#include "ui/components/text_controller.h"
#include "ui/theme.h"
#include "build_paths.h"
#include "viewer_frames.h"

#include <QDir>
#include <QFile>
#include <QScrollArea>

using json::Array;
using json::Object;

namespace {

// The folder sits below the directory named in the environment, and mkpath creates its missing
// parents and accepts one that is already there.
QString dirOf()
{
    const QString dir = qEnvironmentVariable("VELORA_TEST_BIN") + QStringLiteral("/screenshots/study_material");
    QDir().mkpath(dir);
    return dir;
}

// Fixture with a signed-in owner, a home view and a notebook of four biology pages. Tests prepare
// a set through a job, reach it with clicks as a person would, and check the page on top of the
// navigator and the library on disk.
class StudyMaterialRoad : public AccountScreensTest {
public:
    void SetUp() override
    {
        AccountScreensTest::SetUp();
        // The home view's startup steps are global and are emptied before the view is built, so
        // that none of them gets in the way of the clicks. TearDown puts the default ones back.
        home_screen::startupSteps() = home_screen::StartupSteps{};
        QFile f((QString::fromUtf8(STUDY_TEST_DATA) + QStringLiteral("/biologia_celular.txt")));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QStringList paragraphs = QString::fromUtf8(f.readAll()).split(QStringLiteral("\n\n"), Qt::SkipEmptyParts);
        Library library;
        book = Notebook::fresh(QStringLiteral("Biología"), 0xFF2E7D32, std::nullopt);
        // Whatever pages a new notebook brings are removed, so that it has exactly the four added
        // below.
        book->pages.clear();
        for (int i = 0; i < 4; ++i) {
            NotePagePtr page = NotePage::fresh(i + 1);
            // Piece 0 is skipped and each page takes two: page 1 has pieces 1 and 2, page 4 has 7
            // and 8. The text therefore needs nine pieces, as mid() silently returns fewer past
            // the end.
            page->recognizedText = paragraphs.mid(1 + 2 * i, 2).join(u'\n');
            book->pages.push_back(page);
        }
        // The library and the fixture share this notebook, so a test that changes book->pages
        // changes what the controller sees.
        library.notebooks.push_back(book);
        directory = test_env::freshDir(QStringLiteral("road-lib"));
        controller = std::make_unique<NotesController>(FileLibraryStore::at(directory), std::move(library));
        // The home view works on the controller by reference, and the navigator it is pushed on
        // takes it over; the fixture keeps a guarded pointer to it.
        homeView = new HomeScreen(*controller, false);
        (void)navigator->push(homeView);
        awaitTask(AccountService::instance().login(QStringLiteral("owner"), ownerPassword));
    }
    void TearDown() override
    {
        // The screens refer to the controller, which as a member of the fixture lives on until
        // after TearDown.
        navigator->deleteLater();
        AccountScreensTest::TearDown();
        home_screen::startupSteps() = home_screen::defaultStartupSteps();
    }
    // Prepares the whole notebook as it is now, through a job as the app does, and returns the id
    // of the new set, or an empty string when the job has no result.
    QString prepare(const QString &activity)
    {
        Array sources;
        for (const NotePagePtr &p : book->pages)
            sources.push_back(StudyRepository::source(*p, p->allText()));
        const PreparationJobPtr job = awaitTask(PreparationJobs::of(*controller).start(
            activity, StudyRepository::of(*controller), 0, StudySource(book->id, book->title, book->pages), sources));
        EXPECT_EQ(job->status, JobStatus::done) << job->error.value_or(QString()).toStdString();
        // The finished job is put away before the test goes on. The local pointer still gives
        // access to its result afterwards.
        job->dismissed = true;
        PreparationJobs::of(*controller).dismiss();
        return job->result ? json::qstr(job->result->at("id").as_string()) : QString();
    }
    // Null when another kind of page is on top. A quiz opens in its own game page, so tests that
    // may meet one ask for the shown set instead.
    StudyMaterialScreen *viewer() const { return qobject_cast<StudyMaterialScreen *>(navigator->top()); }
    // The library's set that the top page shows, of either kind.
    const Object *shownSet() const
    {
        // The result points into the library and may stop being valid when its sets change, so it
        // is fetched again on each check.
        return StudyRepository::findSet(controller->library(), study_material::shownSetId(navigator->top()));
    }
    // For sets whose id the test was not given, such as those made by switching the format. The
    // first match in library order counts, and an empty string means none.
    QString idOf(const QString &activity) const
    {
        for (const json::Value &v : controller->library().studySets)
            if (study_material::activityOf(v.as_object()) == activity)
                return json::qstr(v.as_object().at("id").as_string());
        return QString();
    }
    // Saves what is pending, then reads the folder through a separate store. The set is returned
    // by value because the loaded library ends with this call; a missing one gives an empty
    // object, on which at() throws.
    Object onDisk(const QString &id)
    {
        awaitTask(controller->flush());
        const Library saved = awaitTask(FileLibraryStore::at(directory)->load());
        const Object *set = StudyRepository::findSet(saved, id);
        return set ? *set : Object();
    }
    // The settling matters: the page below must be laid out again before the next click looks for
    // a widget on it.
    void back()
    {
        navigator->pop();
        settle();
    }

    QString directory;
    NotebookPtr book;
    std::unique_ptr<NotesController> controller;
    // Becomes null by itself when the navigator deletes the view, so it cannot be left pointing at
    // a deleted widget.
    QPointer<HomeScreen> homeView;
};

} // namespace

TEST_F(StudyMaterialRoad, FromATileThroughEveryFormatTheNetworkAndAPageAndFromTheLibrary)
{
    const QString dir = dirOf();
    window->resize(1200, 900);
    const QString summaryId = prepare(QStringLiteral("Resumen"));
    ASSERT_FALSE(summaryId.isEmpty());
    // Tab 1 is the study tab and tab 0 the library.
    homeView->selectTab(1);
    settle();

    // The notebook's group of material, then the tile of the set opens it.
    QWidget *bucket = shown(("bucket-book:" + book->id).toUtf8().constData());
    ASSERT_NE(bucket, nullptr);
    // The name may belong to the card or to a widget around it. A card takes its clicks through
    // its pressable, so that is what gets clicked when there is one.
    click(qobject_cast<AppCard *>(bucket) ? qobject_cast<AppCard *>(bucket)->pressable() : bucket);
    settle();
    EXPECT_TRUE(window->grab().save(dir + QStringLiteral("/road_material_list.png")));
    QWidget *tile = shown(("material-" + summaryId).toUtf8().constData());
    ASSERT_NE(tile, nullptr);
    // Every frame of the viewer, from the one the tile's tap opens it in until
    // all of its items are built, draws the connection cards and the items
    // at their height, where they stay.
    ViewerFrames frames;
    // Installed on the whole application before the click, since the viewer does not exist yet and
    // its very first frame has to be caught.
    qApp->installEventFilter(&frames);
    click(tile->findChild<AppCard *>()->pressable());
    ASSERT_TRUE(test_env::waitUntil([&] { return viewer() != nullptr; }));
    EXPECT_EQ(viewer()->setId(), summaryId);
    EXPECT_TRUE(window->grab().save(dir + QStringLiteral("/road_summary.png")));
    // The items are built over several turns of the event loop, so each check lets the loop run
    // and then compares the number built with the total.
    ASSERT_TRUE(test_env::waitUntil([&] {
        settle();
        return viewer()->builtItems() == viewer()->itemCount();
    }));
    settle();
    // Taken off here so that frames of the later pages are not measured too.
    qApp->removeEventFilter(&frames);
    // Without this check the test of squeezed parts below would pass when no frame at all had been
    // seen.
    EXPECT_GT(frames.frames, 0);
    EXPECT_TRUE(frames.first.contains(QStringLiteral("connection-0")));
    EXPECT_TRUE(frames.squeezed.isEmpty()) << frames.squeezed.join(QStringLiteral("\n")).toStdString();
    // What the first frame showed in view (the items, the page under the
    // bar, and the cards when they reach into the view) is where it stays.
    const QHash<QString, QRect> now = ViewerFrames::places(viewer());
    const QHash<QString, QRect> inView = frames.firstInView(viewer());
    // Again a guard against an empty comparison: at least two parts must have been in view.
    EXPECT_GE(inView.size(), 2);
    // A part that has disappeared since has no entry in the current places, so it compares with an
    // empty rectangle and fails as well.
    for (auto it = inView.cbegin(); it != inView.cend(); ++it)
        EXPECT_EQ(it.value(), now.value(it.key())) << it.key().toStdString();

    // Each format, in place of the viewer (above the list and the home view).
    const int depth = navigator->depth();
    // The summary comes last, so the round ends on the kind of set it began with.
    for (const char *activity : {"Quiz", "Tarjetas", "Mapa mental", "Resumen"}) {
        SCOPED_TRACE(activity);
        click(shown(("format-" + QByteArray(activity)).constData()));
        // The shown set is asked for its activity, because with the quiz the page on top is a game
        // and viewer() gives null.
        ASSERT_TRUE(test_env::waitUntil([&] {
            settle();
            const Object *set = shownSet();
            return set && study_material::activityOf(*set) == QLatin1String(activity);
        }));
        EXPECT_EQ(navigator->depth(), depth);
        // The space in "Mapa mental" becomes an underscore in the file name.
        EXPECT_TRUE(window->grab().save(dir + QStringLiteral("/road_format_%1.png").arg(QLatin1String(activity).toString().replace(u' ', u'_'))));
    }

    // The quiz: the exam above it and back, then a timed run played to its
    // result raises the set's best score, on disk.
    click(shown("format-Quiz"));
    ASSERT_TRUE(test_env::waitUntil([&] { return qobject_cast<QuizGame *>(navigator->top()) != nullptr; }));
    auto *game = qobject_cast<QuizGame *>(navigator->top());
    // Kept now, since the set is looked up on disk after the run has ended.
    const QString quizId = study_material::shownSetId(game);
    ASSERT_FALSE(game->questions().empty());
    click(shown("quiz-exam-action"));
    ASSERT_TRUE(test_env::waitUntil([&] { return qobject_cast<StudySessionScreen *>(navigator->top()) != nullptr; }));
    EXPECT_TRUE(window->grab().save(dir + QStringLiteral("/road_exam.png")));
    back();
    // The very same game must be on top again: the exam was pushed above it and did not replace
    // it.
    ASSERT_EQ(navigator->top(), game);
    click(shown("quiz-start"));
    while (game->phase() != QLatin1String("result")) {
        // Between two questions the game passes through other states. The wait ends at a question
        // not answered yet or at the result, and a timeout leaves the test, so the loop cannot run
        // for ever.
        ASSERT_TRUE(test_env::waitUntil([&] {
            settle();
            return (game->phase() == QLatin1String("question") && !game->answered()) || game->phase() == QLatin1String("result");
        }));
        // The last "next" leads to the result instead of a question, so there is nothing more to
        // answer.
        if (game->phase() == QLatin1String("result"))
            break;
        // The right option, as a person who knows it picks it.
        const Object &q = game->questions()[size_t(game->index())].as_object();
        const json::Array &options = q.at("options").as_array();
        int right = 0;
        // Finds the position of the option whose id is the correct one, because the answer tiles
        // are named by position.
        for (size_t i = 0; i < options.size(); ++i)
            if (options[i].as_object().at("id") == q.at("correctOptionId"))
                right = int(i);
        if (game->index() == 0)
            EXPECT_TRUE(window->grab().save(dir + QStringLiteral("/road_quiz_question.png")));
        auto *tile = shown<AnswerTile>(QStringLiteral("answer-option-%1").arg(right).toUtf8().constData());
        ASSERT_NE(tile, nullptr);
        click(tile->pressable());
        // Checked at once, without waiting: the click itself has to register the answer.
        ASSERT_TRUE(game->answered());
        click(shown("quiz-next"));
    }
    EXPECT_EQ(game->correct(), int(game->questions().size()));
    // A first run has no earlier score to beat, so it sets the record.
    EXPECT_TRUE(game->newRecord());
    EXPECT_TRUE(window->grab().save(dir + QStringLiteral("/road_quiz_result.png")));
    // The score on disk must equal the points shown, which ties the result page to the saved set.
    EXPECT_EQ(onDisk(quizId).at("bestScore").to_number<int>(), game->points());
    back();
    ASSERT_TRUE(test_env::waitUntil([&] { return navigator->depth() == depth - 1; }));

    // The cards from their tile: the deck turns a card and sorts it; written
    // answers grade a typed answer through the server and keep it on disk.
    const QString cardsId = idOf(QStringLiteral("Tarjetas"));
    QWidget *cardsTile = shown(("material-" + cardsId).toUtf8().constData());
    ASSERT_NE(cardsTile, nullptr);
    click(cardsTile->findChild<AppCard *>()->pressable());
    ASSERT_TRUE(test_env::waitUntil([&] { return viewer() != nullptr; }));
    StudyMaterialScreen *cards = viewer();
    ASSERT_NE(cards->deck(), nullptr);
    click(cards->deck()->card());
    // The card is fetched from the deck again on each turn and may be null meanwhile, so no
    // pointer to it is kept while it flips.
    ASSERT_TRUE(test_env::waitUntil([&] {
        settle();
        return cards->deck()->card() && cards->deck()->card()->showsBack();
    }));
    EXPECT_TRUE(window->grab().save(dir + QStringLiteral("/road_deck_flipped.png")));
    click(shown("flashcards-knew"));
    // Knowing card 0 puts it among the known ones and moves the deck on to card 1.
    EXPECT_EQ(cards->deck()->known(), std::set<int>{0});
    EXPECT_EQ(cards->deck()->index(), 1);
    // Segments count from 0, so this is the third mode, the one with written answers.
    click(shown<SegmentedPillsBase>("material-card-modes")->segment(2));
    ASSERT_NE(cards->writtenAnswers(), nullptr);
    auto *answer = shown<AppTextField>("written-answer-0");
    ASSERT_NE(answer, nullptr);
    answer->editor()->setFocus();
    // Typed as a person might, without accents; the draft on disk is later compared with exactly
    // this text.
    QTest::keyClicks(answer->editor(), QStringLiteral("Produce energia para la celula"));
    // Typing keeps the field (the viewer does not build itself again).
    EXPECT_EQ(shown<AppTextField>("written-answer-0"), answer);
    EXPECT_TRUE(answer->editor()->hasFocus());
    click(shown("written-grade"));
    // The grade comes from the server, so the test waits until a result for card 0 exists.
    ASSERT_TRUE(test_env::waitUntil([&] { return cards->writtenAnswers()->results().count(0) == 1; }));
    EXPECT_TRUE(window->grab().save(dir + QStringLiteral("/road_written_graded.png")));
    // The draft may still be waiting to be saved, so it is flushed before the folder is read.
    awaitTask(controller->flush());
    {
        const Library saved = awaitTask(FileLibraryStore::at(directory)->load());
        // Drafts are stored by set id, and inside them the answers and results by card position
        // written as text, so the first card is "0".
        const json::Value *draft = saved.practiceDrafts.if_contains(cardsId.toStdString());
        ASSERT_NE(draft, nullptr);
        EXPECT_EQ(draft->at("answers").at("0"), "Produce energia para la celula");
        EXPECT_TRUE(draft->at("results").as_object().contains("0"));
    }
    back();
    const QString summaryTile = "material-" + summaryId;
    click(shown(summaryTile.toUtf8().constData())->findChild<AppCard *>()->pressable());
    // Waits for the id as well, so that a viewer of another set would not do.
    ASSERT_TRUE(test_env::waitUntil([&] { return viewer() != nullptr && viewer()->setId() == summaryId; }));

    // The network of its pages, and a page of a concept in the editor.
    click(shown("material-network"));
    ASSERT_TRUE(test_env::waitUntil([&] { return qobject_cast<ConceptNetworkScreen *>(navigator->top()) != nullptr; }));
    settle();
    EXPECT_TRUE(window->grab().save(dir + QStringLiteral("/road_network.png")));
    QWidget *node = shown("network-node-0");
    ASSERT_NE(node, nullptr);
    click(node->findChild<Pressable *>());
    settle();
    QWidget *chip = nullptr;
    // Takes the first visible page chip of node 0. Chips that exist but are hidden are passed
    // over, as a click on them would mean nothing.
    for (QWidget *w : window->findChildren<QWidget *>())
        if (w->isVisible() && w->objectName().startsWith(QLatin1String("node-0-page-")))
            chip = chip ? chip : w;
    ASSERT_NE(chip, nullptr);
    click(chip);
    ASSERT_TRUE(test_env::waitUntil([&] { return qobject_cast<EditorScreen *>(navigator->top()) != nullptr; }));
    // Closes the editor, the network, the viewer and whatever else lies above the home view. The
    // depth condition ends the loop if the home view is not found.
    while (navigator->top() != homeView.data() && navigator->depth() > 1)
        back();
    ASSERT_EQ(navigator->top(), homeView.data());

    // A material search hit in the library opens the library's own set.
    homeView->selectTab(0);
    settle();
    const Object *set = StudyRepository::findSet(controller->library(), summaryId);
    // The search text comes from the set itself, so the test does not depend on the wording the
    // server chose.
    const QString heading =
        json::qstr(set->at("result").as_object().at("items").as_array()[0].as_object().at("heading").as_string());
    auto *search = shown<AppTextField>("tour-search");
    ASSERT_NE(search, nullptr);
    QTest::keyClicks(search->editor(), heading.left(12));
    QWidget *hit = shown("material-hit", 8000);
    ASSERT_NE(hit, nullptr);
    EXPECT_TRUE(window->grab().save(dir + QStringLiteral("/road_search_hit.png")));
    click(qobject_cast<AppCard *>(hit) ? qobject_cast<AppCard *>(hit)->pressable() : hit);
    ASSERT_TRUE(test_env::waitUntil([&] { return viewer() != nullptr; }));
    // Just that a set opened is checked, not which one: sets made from the same pages can share a
    // heading.
    EXPECT_FALSE(viewer()->setId().isEmpty());
    back();
    // The search is cleared so that the library shows its notebook cards again for the next step.
    search->setText(QString());
    settle();

    // The notebook's "Red de conceptos" from its card's menu.
    QWidget *cardView = nullptr;
    // The library has one notebook, so the visible card is its card.
    for (NotebookCard *c : window->findChildren<NotebookCard *>())
        if (c->isVisible())
            cardView = c;
    ASSERT_NE(cardView, nullptr);
    click(qobject_cast<NotebookCard *>(cardView)->optionsButton());
    click(shown("book-menu-network"));
    ASSERT_TRUE(test_env::waitUntil([&] { return qobject_cast<ConceptNetworkScreen *>(navigator->top()) != nullptr; }));
    // The network of the whole notebook is drawn from the saved work of its pages, with no set
    // open.
    EXPECT_GT(qobject_cast<ConceptNetworkScreen *>(navigator->top())->nodeCount(), 0);
    EXPECT_TRUE(window->grab().save(dir + QStringLiteral("/road_library_network.png")));
}

// Material that Ana sent arrives as a ".velora" package, received and added as
// the home view receives a file; it waits under "Recibidos", and its viewer
// (the quiz game's header for a quiz) names her.
TEST_F(StudyMaterialRoad, MaterialReceivedInAPackageNamesItsSender)
{
    const QString dir = dirOf();
    window->resize(1200, 900);
    // Two rounds, because a summary opens in the material viewer and a quiz in the game, and both
    // must name the sender.
    for (const char *activity : {"Resumen", "Quiz"}) {
        SCOPED_TRACE(activity);
        const QString preparedId = prepare(QString::fromUtf8(activity));
        ASSERT_FALSE(preparedId.isEmpty());
        // A copy, since receiving the package changes the library that findSet points into.
        const Object prepared = *StudyRepository::findSet(controller->library(), preparedId);
        const QString file = test_env::freshDir(QStringLiteral("sent")) + QStringLiteral("/material.velora");
        awaitTask(share_package::writeMaterialPackage(prepared, file, QStringLiteral("Ana")));
        // Set by hand in place of the platform handing over a file; takeIncoming() then gives it
        // out as it would for the home view.
        PackageFiles::instance().incomingPath = file;
        const std::optional<QString> incoming = awaitTask(PackageFiles::instance().takeIncoming());
        ASSERT_TRUE(incoming);

        const size_t before = controller->library().studySets.size();
        // Not awaited yet: receiving stops at the preview until the person chooses, so waiting
        // here would keep the test from pressing "add". The task is awaited after that press.
        QCoro::Task<void> receiving = share_flow::receivePackage(homeView, *controller, *incoming);
        ASSERT_NE(shown<PackagePreview>("package-preview"), nullptr);
        tap("package-add");
        awaitTask(std::move(receiving));
        ASSERT_EQ(controller->library().studySets.size(), before + 1);
        // The new set is the received one, under an id of its own.
        const QString receivedId = json::qstr(controller->library().studySets[0].as_object().at("id").as_string());
        EXPECT_NE(receivedId, preparedId);
        // The sender's name has to be saved with the set, not just shown.
        EXPECT_EQ(onDisk(receivedId).at("received").as_object().at("from"), "Ana");

        homeView->selectTab(1);
        settle();
        QWidget *bucket = shown("bucket-received");
        ASSERT_NE(bucket, nullptr);
        click(qobject_cast<AppCard *>(bucket) ? qobject_cast<AppCard *>(bucket)->pressable() : bucket);
        settle();
        QWidget *tile = shown(("material-" + receivedId).toUtf8().constData());
        ASSERT_NE(tile, nullptr);
        click(tile->findChild<AppCard *>()->pressable());
        settle();
        // Asked through the shown set, as the page on top differs between the two rounds.
        EXPECT_EQ(study_material::shownSetId(navigator->top()), receivedId);
        auto *note = shown<InlineMessage>("material-received");
        ASSERT_NE(note, nullptr);
        EXPECT_EQ(note->messageText()->shownText(), QStringLiteral("Recibido de Ana"));
        EXPECT_TRUE(window->grab().save(dir + QStringLiteral("/road_received_%1.png").arg(QString::fromUtf8(activity))));
        // The home view is the second page of the navigator, so going back ends at depth 2, and
        // the next round can start from it.
        while (navigator->depth() > 2)
            back();
        EXPECT_EQ(navigator->top(), homeView.data());
    }
}

TEST_F(StudyMaterialRoad, AMindMapFromItsTileMapOutlineFullScreenAndDetailsInEveryLook)
{
    const QString dir = qEnvironmentVariable("VELORA_TEST_BIN") + QStringLiteral("/screenshots/mind_map");
    QDir().mkpath(dir);
    window->resize(1200, 900);
    // The library shares this notebook, so the preparation below sees three pages.
    book->pages.pop_back(); // a notebook of 3 pages
    const QString setId = prepare(QStringLiteral("Mapa mental"));
    ASSERT_FALSE(setId.isEmpty());

    // The first page is an imported page whose saved visual reading names two
    // ideas of the map in its relation lines (the offline reading has none).
    QStringList headings;
    for (const auto &v : StudyRepository::findSet(controller->library(), setId)->at("result").at("items").as_array())
        headings.append(json::qstr(v.at("heading").as_string()));
    // Two are needed so that the first and the last heading are different entries of the map.
    ASSERT_GE(headings.size(), 2);
    NotePagePtr first = book->pages[0];
    first->pdfId = QStringLiteral("pdf-fixture");
    // A reference to the slot inside the library, so the change below is what the map finds there.
    Object &slot = controller->libraryForTests().studyPages[first->id.toStdString()].as_object();
    ASSERT_TRUE(slot.contains("bundle"));
    // Written after the set was prepared, so the link can come only from the page's saved reading,
    // taken up when the map is opened. The line has the form "first → second: label." and the
    // label is read without its full stop.
    slot["bundle"].as_object()["_visualText"] = json::val(
        QStringLiteral("El esquema de la página une dos ideas.\nConnections / Conexiones:\n%1 → %2: se explica con.\n[Fin]\n")
            .arg(headings[0], headings.last()));

    // Home, the study tab, the notebook's group, the map's tile.
    homeView->selectTab(1);
    settle();
    QWidget *bucket = shown(("bucket-book:" + book->id).toUtf8().constData());
    ASSERT_NE(bucket, nullptr);
    click(qobject_cast<AppCard *>(bucket) ? qobject_cast<AppCard *>(bucket)->pressable() : bucket);
    settle();
    QWidget *tile = shown(("material-" + setId).toUtf8().constData());
    ASSERT_NE(tile, nullptr);
    click(tile->findChild<AppCard *>()->pressable());
    ASSERT_TRUE(test_env::waitUntil([&] { return viewer() != nullptr; }));
    auto *view = shown<MindMapView>("material-mind-map");
    ASSERT_NE(view, nullptr);

    // The notebook's concepts, each once, and the explicit link.
    const MindMapModel &model = view->model();
    // The root at depth 0 stands for the notebook and is left out. The rest are compared by
    // concept key, so two spellings with the same key would count as a repeat.
    QStringList concepts;
    for (const MindNode *n : model.nodes())
        if (n->depth > 0)
            concepts.append(text_analysis::conceptKey(n->label));
    EXPECT_GE(model.root().children.size(), 2u);
    // A set drops repeats, so equal sizes mean that no concept appears twice.
    EXPECT_EQ(QSet<QString>(concepts.begin(), concepts.end()).size(), concepts.size()) << concepts.join(u'|').toStdString();
    ASSERT_FALSE(model.links().empty());
    EXPECT_TRUE(model.links()[0].isExplicit);
    EXPECT_EQ(model.links()[0].label, QStringLiteral("se explica con"));

    // Scrolls the map into the viewport first, so that the picture shows it and the clicks land on
    // it.
    const auto showMap = [&] { viewer()->scrollArea()->ensureWidgetVisible(view, 0, 0); settle(); };
    // A key point is a visible node with an item, no children and a parent that has an item too.
    // The id is empty when none is in view.
    const auto keyPoint = [&]() -> QString {
        for (const MindNode *n : view->canvas()->visibleNodes())
            if (n->item && !n->hasChildren() && n->parent && n->parent->item)
                return n->id;
        return QString();
    };
    const auto shoot = [&](const QString &name) {
        settle();
        EXPECT_TRUE(window->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"))) << name.toStdString();
    };

    // Two widths, two languages and two themes make eight looks, each going through the map, the
    // details, the full screen and the outline.
    for (const int width : {1200, 480})
        for (const char *language : {"es", "en"})
            for (const bool dark : {false, true}) {
                theme::install(dark ? theme::buildDarkTheme() : theme::buildLightTheme(), false);
                app_language::appLanguage().setValue(QString::fromLatin1(language));
                window->resize(width, 900);
                settle();
                // Looked up again because the change of look may have rebuilt the viewer. The
                // helpers above capture this variable by reference, so they follow it.
                view = shown<MindMapView>("material-mind-map");
                ASSERT_NE(view, nullptr);
                const QString look = QStringLiteral("%1-%2-%3").arg(width).arg(QLatin1String(language),
                                                                         dark ? QStringLiteral("dark") : QStringLiteral("light"));
                // The map; a key point's sheet.
                if (view->mode() != QLatin1String("map"))
                    view->setMode(QStringLiteral("map"));
                showMap();
                MindMapCanvas *canvas = view->canvas();
                // The compact form starts below 600, so it holds at 480 and not at 1200.
                EXPECT_EQ(canvas->compact(), width < 600);
                shoot(QStringLiteral("map-") + look);
                const QString point = keyPoint();
                ASSERT_FALSE(point.isEmpty());
                // The cards are drawn on the canvas and are not widgets, so the click goes to the
                // canvas at the centre of the card's rectangle.
                QTest::mouseClick(canvas, Qt::LeftButton, {}, canvas->cardRect(point).center().toPoint());
                // The sheet is looked for from the window, because it opens as an overlay and not
                // inside the map.
                QWidget *sheet = shownChild(window.get(), QStringLiteral("mind-map-details"));
                ASSERT_NE(sheet, nullptr);
                EXPECT_NE(sheet->findChild<QWidget *>(QStringLiteral("mind-map-details-branch")), nullptr);
                shoot(QStringLiteral("details-") + look);
                // Closed before going on, as an open sheet would lie over the control clicked
                // next.
                core::closeOverlay(sheet);
                settle();
                // The full-screen page, without its own "Pantalla completa".
                click(canvas->control(QStringLiteral("mind-map-expand")));
                ASSERT_TRUE(test_env::waitUntil([&] { return qobject_cast<MindMapPage *>(navigator->top()) != nullptr; }));
                EXPECT_EQ(qobject_cast<MindMapPage *>(navigator->top())->canvas()->control(QStringLiteral("mind-map-expand")),
                          nullptr);
                shoot(QStringLiteral("fullscreen-") + look);
                // Back to the viewer, so that the view found above is on show again for the
                // outline.
                back();
                // The outline, with its connections.
                view->setMode(QStringLiteral("outline"));
                showMap();
                EXPECT_NE(shownChild(view, QStringLiteral("mind-map-outline-links")), nullptr);
                shoot(QStringLiteral("outline-") + look);
                // Leaves the map mode on, which the next look begins with.
                view->setMode(QStringLiteral("map"));
            }
    // Theme and language belong to the whole process, so they are set back for the tests that
    // follow.
    theme::install(theme::buildLightTheme(), false);
    app_language::appLanguage().setValue(QStringLiteral("es"));
}

// ---- screenshots ------------------------------------------------------------------------

namespace {

// Builds an item with the full set of text fields, so that the viewers find each key they read.
// The key points and the quote are the same throughout, and the caller chooses the page it cites.
Object shotItem(const QString &heading, const QString &body, const QString &pageId, const QString &question = {},
                const QString &answer = {})
{
    return Object{{"heading", json::val(heading)}, {"body", json::val(body)},  {"question", json::val(question)},
                  {"answer", json::val(answer)},   {"explanation", ""},        {"keyPoints", Array{"Produce ATP", "Tiene ADN propio"}},
                  {"author", ""},                  {"work", ""},               {"year", ""},
                  {"evidence", "La mitocondria produce la energía de la célula."}, {"sourceIds", Array{json::val(pageId)}}};
}

// Takes pictures of the study pages from a library written by hand, with no server and no
// preparation, so that the content is the same on each run.
class MaterialScreenshots : public UiTest {
protected:
    void shoot(const QString &name)
    {
        settle();
        settle();
        // Besides taking the picture this checks the layout: a text that does not fit at this
        // width or in this language fails the test under the picture's name.
        EXPECT_TRUE(nothingCutOff(window.get())) << name.toStdString();
        window->grab().save(dirOf() + QLatin1Char('/') + name + QStringLiteral(".png"));
    }
    template<class Body>
    void everyLook(Body body)
    {
        // Runs the body eight times. The look is installed before each call, so widgets built in
        // the body start out in it; the last name is "480-en-dark".
        for (const int width : {1200, 480})
            for (const char *language : {"es", "en"})
                for (const bool dark : {false, true}) {
                    theme::install(dark ? theme::buildDarkTheme() : theme::buildLightTheme(), false);
                    app_language::appLanguage().setValue(QString::fromLatin1(language));
                    window->resize(width, 900);
                    body(QStringLiteral("%1-%2-%3").arg(width).arg(QLatin1String(language),
                                                           dark ? QStringLiteral("dark") : QStringLiteral("light")));
                }
    }
    // A controller in a folder of its own with three pages, one set for each of the five
    // activities, a sixth with connections, and saved work for the pages. The ids of the sets are
    // the names the test opens them by.
    std::unique_ptr<NotesController> library()
    {
        auto controller = std::make_unique<NotesController>(FileLibraryStore::at(test_env::freshDir(QStringLiteral("shots"))),
                                                            Library::empty());
        NotebookPtr nb = Notebook::fresh(QStringLiteral("Biología"), 0xFF2E7D32, std::nullopt);
        nb->pages.clear();
        Array sources;
        for (int i = 0; i < 3; ++i) {
            NotePagePtr page = NotePage::fresh(i + 1);
            page->recognizedText = QStringLiteral("La mitocondria produce la energía de la célula. Página %1.").arg(i + 1);
            nb->pages.push_back(page);
            sources.push_back(StudyRepository::source(*page, page->allText()));
        }
        controller->libraryForTests().notebooks.push_back(nb);
        // The items of the sets cite the first page as their source.
        const QString p = nb->pages[0]->id;
        // Appends a set in the shape the library stores, straight to the test library. The sources
        // are the same three pages each time, and the notice is there so that the viewer has one
        // to show.
        const auto set = [&](const QString &id, const QString &activity, Array items) {
            Object s{{"id", json::val(id)}, {"bookId", json::val(nb->id)}, {"bookTitle", "Biología"}, {"activity", json::val(activity)},
                     {"language", "en"}, {"sources", sources},
                     {"result", Object{{"title", "Biología celular"}, {"notice", "Página 1: Se omitieron 2 elementos."}, {"items", std::move(items)}}}};
            controller->libraryForTests().studySets.push_back(s);
        };
        Object quiz = shotItem({}, {}, p, QStringLiteral("¿Qué produce la mitocondria?"));
        // A quiz item needs options and the id of the right one on top of the common fields.
        quiz["options"] = Array{Object{{"id", "a"}, {"text", "Energía"}}, Object{{"id", "b"}, {"text", "Agua"}}};
        quiz["correctOptionId"] = "a";
        set("Resumen", "Resumen", {shotItem("Mitocondria", "Orgánulo que produce la energía de la célula.", p),
                                   shotItem("Núcleo", "Guarda el ADN.", p)});
        set("Quiz", "Quiz", {quiz});
        set("Tarjetas", "Tarjetas", {shotItem({}, {}, p, "¿Qué es la mitocondria?", "El orgánulo de la energía."),
                                     shotItem({}, {}, p, "¿Dónde está el ADN?", "En el núcleo.")});
        set("Mapa mental", "Mapa mental", {shotItem("Mitocondria", "Energía", p), shotItem("Núcleo", "ADN", p)});
        set("Glosario", "Glosario", {shotItem("Mitocondria", "Orgánulo de la energía.", p)});
        // Set 0 is the summary added first. Its copy keeps the activity "Resumen" and differs by
        // its id and its links.
        Object connected = controller->library().studySets[0].as_object();
        connected["id"] = "Conexiones";
        // The link cites two different pages, as a connection between pages does.
        connected["links"] = Array{Object{{"from", "Mitocondria"}, {"to", "Energía"}, {"relation", "La mitocondria produce la energía."},
                                          {"sourceIds", Array{json::val(p), json::val(nb->pages[1]->id)}}}};
        controller->libraryForTests().studySets.push_back(connected);
        // Saved material of each page, for the network.
        for (const NotePagePtr &page : nb->pages) {
            const auto result = [&](Array items) { return Object{{"title", ""}, {"notice", ""}, {"items", std::move(items)}}; };
            // The same headings are stored for each of the three pages, so a concept of the
            // network has several pages behind it. The quiz and the cards are empty, so the
            // concepts come from the summary and the mind map.
            controller->libraryForTests().studyPages[page->id.toStdString()] =
                Object{{"language", "es"}, {"bundle", Object{{"summary", result({shotItem("Mitocondria", "", page->id), shotItem("Célula", "", page->id)})},
                                                             {"quiz", result({})}, {"cards", result({})},
                                                             {"mindMap", result({shotItem("Energía", "", page->id)})}}}};
        }
        return controller;
    }
};

} // namespace

TEST_F(MaterialScreenshots, EachKindOfSetTheSourcesTheEditSheetTheConnectionsAndTheNetwork)
{
    // Six kinds in eight looks make 48 viewers, each with a library of its own, so what one round
    // flips, types or opens does not show in the next.
    for (const char *kind : {"Resumen", "Quiz", "Tarjetas", "Mapa mental", "Glosario", "Conexiones"}) {
        everyLook([&](const QString &look) {
            // Declared before the navigator, whose screens refer to it; these are deleted at the
            // end of the body, while the controller still exists.
            auto controller = library();
            // A global hook through which other screens open material. It is set for this round
            // and cleared at its end.
            study_hooks::openMaterial = &study_material::open;
            auto *home = new QWidget;
            auto *nav = place(new core::Navigator(home), window->rect());
            (void)nav->push(study_material::screen(*controller, QString::fromUtf8(kind)));
            settle();
            // "Mapa mental" becomes "mapa_mental" in the file names.
            const QString name = QString::fromUtf8(kind).toLower().replace(u' ', u'_');
            shoot(QStringLiteral("viewer-%1-%2").arg(name, look));
            if (QLatin1String(kind) == QLatin1String("Tarjetas")) {
                // The deck turned, the list with a card turned, written answers.
                auto *cards = qobject_cast<StudyMaterialScreen *>(nav->top());
                // The cards are turned and the modes changed by direct calls, since this test is
                // about the pictures; the clicks are covered by the road tests.
                cards->deck()->_flip();
                shoot(QStringLiteral("cards-deck-flipped-%1").arg(look));
                cards->setCardMode(QStringLiteral("list"));
                cards->toggleFlip(0);
                shoot(QStringLiteral("cards-list-%1").arg(look));
                cards->setCardMode(QStringLiteral("write"));
                // The answer is filled in and not graded, as grading needs the server.
                cards->writtenAnswers()->answer(0)->setText(QStringLiteral("El orgánulo que da energía"));
                shoot(QStringLiteral("cards-write-%1").arg(look));
            }
            // Compared with the id that was opened and not with the activity, so the connected
            // set, also a summary, does not go through this part.
            if (QLatin1String(kind) == QLatin1String("Resumen")) {
                auto *sources = nav->findChild<QWidget *>(QStringLiteral("material-sources"));
                if (sources && sources->findChild<Pressable *>()) {
                    QTest::mouseClick(sources->findChild<Pressable *>(), Qt::LeftButton);
                    settle();
                    auto *screen = qobject_cast<StudyMaterialScreen *>(nav->top());
                    // The opened list of sources may lie below the visible part, so it is scrolled
                    // into view for the picture.
                    screen->scrollArea()->ensureWidgetVisible(sources, 0, 0);
                    shoot(QStringLiteral("sources-%1").arg(look));
                }
                auto *edit = nav->findChild<QWidget *>(QStringLiteral("material-edit-0"));
                if (edit) {
                    QTest::mouseClick(edit, Qt::LeftButton);
                    shoot(QStringLiteral("edit-sheet-%1").arg(look));
                    // The sheet is closed through one of its own fields, so that it is gone before
                    // the navigator is deleted.
                    core::closeOverlay(shownChild(window.get(), QStringLiteral("material-edit-field")));
                    settle();
                }
            }
            if (QLatin1String(kind) == QLatin1String("Conexiones")) {
                // The network is given the notebook's pages and finds their concepts in the saved
                // work of the controller's library.
                auto *screen = new ConceptNetworkScreen(*controller, QStringLiteral("Biología"),
                                                        controller->library().notebooks[0]->pages);
                (void)nav->push(screen);
                shoot(QStringLiteral("network-%1").arg(look));
                (void)nav->push(new ConceptNetworkScreen(*controller, QStringLiteral("Vacío"), {}));
                // With no pages there is no concept to draw, which gives the picture of the empty
                // state.
                shoot(QStringLiteral("network-empty-%1").arg(look));
            }
            // Deletes the screens here and now, before the controller they refer to goes out of
            // scope at the end of the body.
            delete nav;
            settle();
            study_hooks::openMaterial = nullptr;
        });
    }
}
