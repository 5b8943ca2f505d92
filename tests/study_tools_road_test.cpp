// A person's road through the glossary and the career concepts from the home
// view, against velora-server on loopback, on a real store.
#include "account_screens_fixture.h"

#include "screens/study/career_concepts.h"
#include "controller.h"
#include "core/json_read.h"
#include "screens/study/glossary.h"
#include "screens/home/home_screen.h"
#include "screens/editor/editor_screen.h"
#include "storage.h"
#include "screens/study/study_material.h"
#include "study_repository.h"
#include "ui/components/app_button.h"
#include "ui/components/app_card.h"
#include "ui/components/app_text.h"
#include "ui/components/snack_bar.h"
#include "build_paths.h"

#include <QDir>
#include <QFile>

namespace {

// Every test starts signed in, with the home view on the navigator and two notebooks already in
// the library, each holding the same text.
class StudyToolsRoadTest : public AccountScreensTest {
public:
    void SetUp() override
    {
        AccountScreensTest::SetUp();
        // The startup steps are one object shared by the whole process. They are emptied before
        // the home view is built, and TearDown puts the defaults back for later tests.
        home_screen::startupSteps() = home_screen::StartupSteps{};
        QFile f((QString::fromUtf8(STUDY_TEST_DATA) + QStringLiteral("/biologia_celular.txt")));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        // Drops the file's first line and keeps the rest: "a\nb\nc" becomes "b\nc".
        const QString text = QString::fromUtf8(f.readAll()).section(u'\n', 1);
        Library library;
        // Both notebooks get the same text, so that their glossaries can have concepts in common;
        // the test needs at least one concept card that lists subjects.
        for (const QString &title : {QStringLiteral("Biología"), QStringLiteral("Fisiología")}) {
            NotebookPtr nb = Notebook::fresh(title, 0xFF2E7D32, std::nullopt);
            nb->pages.front()->recognizedText = text;
            library.notebooks.push_back(nb);
        }
        directory = test_env::freshDir(QStringLiteral("road-lib"));
        // The path is kept because the test later opens a second store on it, to read what really
        // reached the disk.
        controller = std::make_unique<NotesController>(FileLibraryStore::at(directory), std::move(library));
        homeView = new HomeScreen(*controller, false);
        (void)navigator->push(homeView);
        // Without a session a study call would stop at the sign-in dialog instead of reaching the
        // server.
        awaitTask(AccountService::instance().login(QStringLiteral("owner"), ownerPassword));
    }
    void TearDown() override
    {
        // This only posts the deletion. The home view was built on the controller, which stays
        // alive until the fixture itself is destroyed, after TearDown.
        navigator->deleteLater();
        AccountScreensTest::TearDown();
        home_screen::startupSteps() = home_screen::defaultStartupSteps();
    }
    // Makes one notebook's glossary through the interface and leaves the study tab on top again,
    // so that calls can follow one another. The study tab must be showing when it is called.
    void makeGlossaryOf(const QString &title)
    {
        auto *tool = shown<AppCard>("tool-translate");
        ASSERT_NE(tool, nullptr);
        click(tool->pressable());
        QWidget *chooser = shown<QWidget>("glossary-chooser");
        ASSERT_NE(chooser, nullptr);
        // The chooser's rows are named after notebook ids, so the title is first matched to its
        // notebook.
        for (const NotebookPtr &nb : controller->library().notebooks)
            if (nb->title == title)
                click(chooser->findChild<QWidget *>(QStringLiteral("glossary-notebook-") + nb->id));
        // The glossary needs a round trip to the server, hence the long wait. On failure the
        // server's log and the snack bar's text are printed, since either may hold the reason.
        ASSERT_TRUE(test_env::waitUntil([&] { return glossarySetOf(title) != nullptr; }, 20'000))
            << server.log().join(u'\n').toStdString() << " snack: "
            << (core::OverlayHost::of(window.get())->currentSnack()
                    ? core::OverlayHost::of(window.get())->currentSnack()->messageText()->shownText().toStdString()
                    : std::string("none"));
        // The glossary opens in the material viewer; back to the tab.
        ASSERT_TRUE(test_env::waitUntil([&] {
            // Comparing ids shows that the viewer holds this notebook's glossary and not just some
            // study material. The lookup can't be null here, as the wait above has already found
            // the set.
            auto *viewer = qobject_cast<StudyMaterialScreen *>(navigator->top());
            return viewer && viewer->setId() == json_read::stringIfText(*glossarySetOf(title), "id");
        }));
        EXPECT_NE(shown<QWidget>("material-items"), nullptr);
        navigator->pop();
        settle();
        // Saved as the run ends.
        awaitTask(controller->flush());
        settle();
    }
    // Null when no notebook has the title or its glossary is not saved yet, which is what
    // makeGlossaryOf polls for. as_const makes the lookup use a const library().
    const json::Object *glossarySetOf(const QString &title)
    {
        for (const NotebookPtr &nb : controller->library().notebooks)
            if (nb->title == title)
                return glossary::savedGlossary(std::as_const(*controller).library(), *nb);
        return nullptr;
    }

    QString directory;
    std::unique_ptr<NotesController> controller;
    QPointer<HomeScreen> homeView;
};

} // namespace

TEST_F(StudyToolsRoadTest, GlossariesOfTwoNotebooksMeetInTheCareerConceptsWhereOneIsCorrectedAndItsPageOpened)
{
    const QString dir = qEnvironmentVariable("VELORA_TEST_BIN") + QStringLiteral("/screenshots/study_tools");
    // mkpath also succeeds when the directory exists, so a repeated run just writes its pictures
    // over the old ones.
    ASSERT_TRUE(QDir().mkpath(dir));
    window->resize(1200, 900);
    homeView->selectTab(1);
    settle();
    EXPECT_TRUE(window->grab().save(dir + QStringLiteral("/road_study_tab.png")));

    makeGlossaryOf(QStringLiteral("Biología"));
    makeGlossaryOf(QStringLiteral("Fisiología"));
    // One successful request for each notebook: a repeated call would make it 3, and a failed one
    // would not match the "200".
    EXPECT_EQ(server.log().filter(QStringLiteral("POST /study/glossary 200")).size(), 2);

    auto *concepts = shown<AppCard>("tool-hub");
    ASSERT_NE(concepts, nullptr);
    click(concepts->pressable());
    ASSERT_TRUE(test_env::waitUntil([&] { return qobject_cast<CareerConceptsScreen *>(navigator->top()) != nullptr; }));
    settle();
    QWidget *cell = nullptr;
    // Takes the first visible card that has a subjects label. The search covers the whole window,
    // including screens lying under the top one, hence the visibility check.
    for (QWidget *card : window->findChildren<QWidget *>(QStringLiteral("career-concept")))
        if (card->isVisible() && card->findChild<QWidget *>(QStringLiteral("career-subjects")))
            cell = cell ? cell : card;
    ASSERT_NE(cell, nullptr) << "a concept of both subjects";
    EXPECT_TRUE(window->grab().save(dir + QStringLiteral("/road_career_concepts.png")));

    // A correction, on disk with its mark.
    click(cell->findChild<QWidget *>(QStringLiteral("career-fix")));
    auto *field = shown<AppTextField>("definition-field");
    ASSERT_NE(field, nullptr);
    field->setText(QStringLiteral("Mi definición corregida."));
    EXPECT_TRUE(window->grab().save(dir + QStringLiteral("/road_correction.png")));
    click(shown<QWidget>("definition-save"));
    settle();
    // The correction must be written out before the directory is read again below.
    awaitTask(controller->flush());
    // A new store reads the files themselves, so the check does not rest on what the controller
    // holds in memory.
    const Library saved = awaitTask(FileLibraryStore::at(directory)->load());
    int edited = 0;
    // An item adds 1 only when it has both the mark and the new text. The expected total of 1 also
    // shows that the correction was not copied to a second item in either glossary.
    for (const json::Value &set : saved.studySets)
        for (const json::Value &item : set.at("result").at("items").get_array())
            edited += item.get_object().contains("edited") && item.at("body") == json::Value("Mi definición corregida.");
    EXPECT_EQ(edited, 1);

    // A page opened from the concept.
    settle();
    QWidget *page = nullptr;
    // Only the beginning of the name is known, so all widgets are walked and the first visible
    // match is kept.
    for (QWidget *w : window->findChildren<QWidget *>())
        if (w->isVisible() && w->objectName().startsWith(QLatin1String("career-page-")))
            page = page ? page : w;
    ASSERT_NE(page, nullptr);
    click(page);
    ASSERT_TRUE(test_env::waitUntil([&] { return qobject_cast<EditorScreen *>(navigator->top()) != nullptr; }));
}
