// A person's road to the questions about the notes from the home view,
// against velora-server on loopback, on a real store.
#include "account_screens_fixture.h"

#include "screens/study/ask_notes.h"
#include "controller.h"
#include "screens/home/home_screen.h"
#include "screens/editor/editor_screen.h"
#include "storage.h"
#include "ui/components/app_card.h"
#include "ui/components/app_text.h"
#include "build_paths.h"

#include <QDir>
#include <QFile>

namespace {

// Puts two notebooks with known text into a store on disk, opens the home view on them and signs
// in, so that each test starts where a signed-in person would.
class AskNotesRoadTest : public AccountScreensTest {
public:
    void SetUp() override
    {
        AccountScreensTest::SetUp();
        // The steps are shared by the whole process. Emptying them keeps startup work from
        // interfering with the home view, and TearDown() puts the defaults back for later tests.
        home_screen::startupSteps() = home_screen::StartupSteps{};
        Library library;
        for (const auto &[title, file] : {std::pair{QStringLiteral("Biología"), "biologia_celular.txt"},
                                          std::pair{QStringLiteral("Historia"), "revolucion_industrial.txt"}}) {
            QFile f((QString::fromUtf8(STUDY_TEST_DATA) + QStringLiteral("/")) + QLatin1String(file));
            EXPECT_TRUE(f.open(QIODevice::ReadOnly));
            NotebookPtr nb = Notebook::fresh(title, 0xFF2E7D32, std::nullopt);
            // Drops the first line of the file: "Title\nA\nB" becomes "A\nB".
            nb->pages.front()->recognizedText = QString::fromUtf8(f.readAll()).section(u'\n', 1);
            library.notebooks.push_back(nb);
        }
        directory = test_env::freshDir(QStringLiteral("ask-road-lib"));
        // The library is moved into the controller, so from here on the notes are reached through
        // it.
        controller = std::make_unique<NotesController>(FileLibraryStore::at(directory), std::move(library));
        homeView = new HomeScreen(*controller, false);
        (void)navigator->push(homeView);
        awaitTask(AccountService::instance().login(QStringLiteral("owner"), ownerPassword));
    }
    void TearDown() override
    {
        navigator->deleteLater();
        AccountScreensTest::TearDown();
        // Comes last, once the views of this test are done with.
        home_screen::startupSteps() = home_screen::defaultStartupSteps();
    }
    // Null whenever another screen is on top, so the test polls it to learn when the conversation
    // has opened or come back.
    AskNotesScreen *screen() const { return qobject_cast<AskNotesScreen *>(navigator->top()); }
    void ask(const QString &question)
    {
        auto *field = shown<AppTextField>("ask-input");
        ASSERT_NE(field, nullptr);
        field->setText(question); // typed keys reach only ASCII through the test's key events
        tap("ask-send");
        // Checks screen() first, since state() can be read only while the conversation is on top.
        ASSERT_TRUE(test_env::waitUntil([&] { return screen() && !screen()->state()->busy; }));
        settle();
    }

    QString directory;
    std::unique_ptr<NotesController> controller;
    // A QPointer because the fixture does not delete the view; it turns null when the view is
    // destroyed.
    QPointer<HomeScreen> homeView;
};

} // namespace

TEST_F(AskNotesRoadTest, FromTheStudyTabThreeQuestionsAndACitationToTheEditorAndBack)
{
    const QString dir = qEnvironmentVariable("VELORA_TEST_BIN") + QStringLiteral("/screenshots/ask");
    ASSERT_TRUE(QDir().mkpath(dir));
    window->resize(1200, 900);
    homeView->selectTab(1);
    settle();
    auto *card = shown<AppCard>("tool-forum");
    ASSERT_NE(card, nullptr);
    click(card->pressable());
    ASSERT_TRUE(test_env::waitUntil([&] { return screen() != nullptr; }));
    EXPECT_NE(shown("ask-empty"), nullptr);

    ask(QStringLiteral("¿Qué es la mitocondria?"));
    ask(QStringLiteral("¿Y su membrana interna?"));
    ask(QStringLiteral("¿Cuántos quásares brillantes rodean Andrómeda?"));
    // Three questions but two requests: the last one finds nothing in the notes and is answered
    // without the server.
    EXPECT_EQ(server.log().filter(QStringLiteral("POST /study/ask 200")).size(), 2);
    const auto &history = screen()->state()->history;
    // The newest answer comes first: entry 0 is the question about quasars, 1 the follow-up about
    // the membrane, and 2 the first question.
    ASSERT_EQ(history.size(), 3u);
    EXPECT_TRUE(history[0]->local);
    EXPECT_TRUE(history[1]->followUp);
    EXPECT_TRUE(history[2]->found);
    EXPECT_TRUE(window->grab().save(dir + QStringLiteral("/road_three_questions.png")));

    // The first answer's citation opens its page in the editor.
    ASSERT_FALSE(history[2]->citations.empty());
    // A copy of the id, which stays valid while the editor covers the conversation.
    const QString page = history[2]->citations.front().first;
    QWidget *source = nullptr;
    for (QWidget *w : window->findChildren<QWidget *>(QStringLiteral("ask-source-") + page))
        if (w->isVisible())
            source = source ? source : w;
    ASSERT_NE(source, nullptr);
    click(source);
    ASSERT_TRUE(test_env::waitUntil([&] { return qobject_cast<EditorScreen *>(navigator->top()) != nullptr; }));
    EXPECT_EQ(qobject_cast<EditorScreen *>(navigator->top())->_page->id, page);
    EXPECT_EQ(qobject_cast<EditorScreen *>(navigator->top())->notebook()->title, QStringLiteral("Biología"));

    // Back to the conversation, as it was; on disk after the save.
    navigator->pop();
    ASSERT_TRUE(test_env::waitUntil([&] { return screen() != nullptr; }));
    EXPECT_EQ(screen()->state()->history.size(), 3u);
    // Waits for the save to finish; loading before that could read an older library.
    awaitTask(controller->flush());
    // A second store on the same folder reads the files, so the check does not rest on what the
    // controller holds in memory.
    const Library saved = awaitTask(FileLibraryStore::at(directory)->load());
    // at() throws when the key is missing, so an unsaved history fails the test here as well.
    EXPECT_EQ(saved.askHistory.at("all").get_array().size(), 3u);
}
