// A person's road from the home view against the real velora-server over TLS
// on loopback, on a real library folder: the study tab empty and then with
// notebooks, a format tile, a new group of two notebooks, range mode,
// preparing two pages, the review of a page of never-recognised handwriting,
// the preparation of the rest (an image-only document page among them), the
// saved material on the tab with a swipe to the trash and its undo, and the
// same screen reached from the editor and from the what-next sheet.
#include "account_service.h"
#include "controller.h"
#include "screens/home/home_screen.h"
#include "screens/editor/editor_screen.h"
#include "screens/library/library_screen.h"
#include "storage.h"
#include "screens/study/quiz_game.h"
#include "screens/study/study_hub.h"
#include "screens/study/study_material.h"
#include "screens/study/study_screen.h"
#include "support/study_server.h"
#include "support/test_env.h"
#include "ui/components/app_button.h"
#include "ui/components/app_card.h"
#include "ui/components/app_dialog.h"
#include "ui/components/app_text.h"
#include "ui/components/app_text_field.h"
#include "ui/components/hero_card.h"
#include "ui/components/section_header.h"
#include "ui/components/snack_bar.h"
#include "ui/components/text_button.h"
#include "ui/components/text_controller.h"
#include "ui/navigator.h"
#include "ui/overlay_host.h"
#include "ui/widget_fixture.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QRegularExpression>

namespace {

NotePagePtr textPage(int number, const QString &text)
{
    NotePagePtr page = NotePage::fresh(number);
    page->recognizedText = text;
    return page;
}

// The page files of the library folder, by name with their bytes.
QMap<QString, QByteArray> pageFiles(const QString &folder)
{
    QMap<QString, QByteArray> out;
    QDirIterator it(folder + QStringLiteral("/pages"), QDir::Files);
    while (it.hasNext()) {
        QFile f(it.next());
        if (f.open(QIODevice::ReadOnly))
            out.insert(QFileInfo(f).fileName(), f.readAll());
    }
    return out;
}

class StudyRoad : public UiTest {
protected:
    std::unique_ptr<StudyServer> server;
    std::unique_ptr<NotesController> controller;
    std::unique_ptr<core::Navigator> navigator;
    HomeScreen *home = nullptr;
    QString folder;

    void SetUp() override
    {
        UiTest::SetUp();
        window->resize(1100, 820);
        server = std::make_unique<StudyServer>();
        AccountService &account = AccountService::instance();
        account.setBaseUrlForTests(server->baseUrl());
        account.setCaCertificatesForTests({server->certificate()});
        home_screen::startupSteps() = home_screen::StartupSteps{};
        folder = test_env::freshDir(QStringLiteral("library"));
        controller = std::make_unique<NotesController>(FileLibraryStore::at(folder), Library::empty());
        home = new HomeScreen(*controller, false);
        navigator.reset(place(new core::Navigator(home), window->rect()));
        settle();
    }
    void TearDown() override
    {
        if (AccountService::instance().token())
            awaitTask(AccountService::instance().logout());
        navigator.reset();
        controller.reset();
        home_screen::startupSteps() = home_screen::defaultStartupSteps();
        server.reset();
        UiTest::TearDown();
    }
    template<class W = QWidget>
    W *find(const QString &name) { return shownChild<W>(window.get(), name); }
    template<class W = QWidget>
    W *waitFor(const QString &name, int ms = 10000)
    {
        W *found = nullptr;
        test_env::waitUntil([&] { return (found = find<W>(name)) != nullptr; }, ms);
        return found;
    }
    static void click(QWidget *w)
    {
        ASSERT_NE(w, nullptr);
        if (auto *card = qobject_cast<AppCard *>(w))
            w = card->pressable();
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
    }
    void type(QWidget *fieldOrEditor, const QString &text)
    {
        ASSERT_NE(fieldOrEditor, nullptr);
        QWidget *editor = fieldOrEditor;
        if (auto *field = qobject_cast<AppTextField *>(fieldOrEditor))
            editor = field->editor();
        editor->setFocus();
        if (auto *line = qobject_cast<QLineEdit *>(editor))
            line->selectAll();
        QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(editor, Qt::Key_Backspace);
        // Accented letters go in as input (key clicks take ASCII only).
        if (auto *line = qobject_cast<QLineEdit *>(editor))
            line->insert(text);
        else if (auto *plain = qobject_cast<QPlainTextEdit *>(editor))
            plain->insertPlainText(text);
        settle();
    }
    StudyScreen *top() { return qobject_cast<StudyScreen *>(navigator->top()); }
    // "POST /study/page" and "/study/connect" lines of the server's log.
    int studyLines(const QString &route)
    {
        int n = 0;
        for (const QString &line : server->log())
            n += line.contains(QStringLiteral("POST /study/") + route) ? 1 : 0;
        return n;
    }
    void shoot(const QString &name)
    {
        settle();
        const QString dir = qEnvironmentVariable("VELORA_TEST_BIN") + QStringLiteral("/screenshots/study_road");
        QDir().mkpath(dir);
        window->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
    }
    int pressedRequests(StudyScreen *s)
    {
        const QRegularExpression count(QStringLiteral("· (\\d+) solicitudes de IA"));
        return count.match(s->bottomBar()->lineText()).captured(1).toInt();
    }
};

} // namespace

TEST_F(StudyRoad, fromTheStudyTabToSavedMaterialAndBack)
{
    // The tab with an empty library: the first step only.
    home->selectTab(1);
    ASSERT_TRUE(test_env::waitUntil([&] { return home->tab() == 1; }));
    auto *start = waitFor<HeroCard>(QStringLiteral("tour-study-start"));
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(start->titleText()->shownText(), "Primero, tus apuntes");
    shoot(QStringLiteral("01-tab-empty"));

    // The owner signs up (approved) and has notebooks: a 6-page one with a
    // page of handwriting never recognised and an image-only document page.
    awaitTask(AccountService::instance().registerAccount(QStringLiteral("ana"), QStringLiteral("Ana"),
                                                         QStringLiteral("clave-segura-1"), true));
    awaitTask(AccountService::instance().login(QStringLiteral("ana"), QStringLiteral("clave-segura-1")));
    ASSERT_TRUE(AccountService::instance().approved());
    auto biology = std::make_shared<Notebook>();
    biology->id = QStringLiteral("bio");
    biology->title = QStringLiteral("Biología celular");
    const QStringList texts = {
        QStringLiteral("La célula es la unidad básica de la vida. Todas las células proceden de otras células."),
        QStringLiteral("La mitocondria produce la energía de la célula mediante la respiración celular."),
        QString(),
        QString(),
        QStringLiteral("El núcleo guarda el material genético y dirige la síntesis de proteínas."),
        QStringLiteral("La membrana plasmática regula el paso de sustancias entre la célula y su entorno."),
    };
    for (int i = 0; i < 6; ++i)
        biology->pages.push_back(textPage(i + 1, texts[i]));
    auto stroke = std::make_shared<InkStroke>();
    stroke->points = {QPointF(100, 200), QPointF(180, 240), QPointF(260, 200)};
    biology->pages[2]->strokes = {stroke};
    biology->pages[2]->inkRevision = 1;
    const QString pdfFolder = test_env::freshDir(QStringLiteral("pdf-imports/doc"));
    QImage picture(400, 560, QImage::Format_RGB32);
    picture.fill(Qt::white);
    {
        QPainter p(&picture);
        p.setPen(QPen(Qt::black, 4));
        p.drawEllipse(QRect(100, 150, 200, 200));
        p.drawLine(100, 250, 300, 250);
    }
    ASSERT_TRUE(picture.save(pdfFolder + QStringLiteral("/page-1.png")));
    biology->pages[3]->pdfId = QStringLiteral("doc");
    biology->pages[3]->pdfImage = pdfFolder + QStringLiteral("/page-1.png");
    auto history = std::make_shared<Notebook>();
    history->id = QStringLiteral("his");
    history->title = QStringLiteral("Historia");
    history->pages.push_back(textPage(1, QStringLiteral("La independencia se declaró tras años de guerra.")));
    controller->libraryForTests().notebooks = {biology, history};
    controller->changed();
    awaitTask(controller->flush());
    const QMap<QString, QByteArray> pagesBefore = pageFiles(folder);
    ASSERT_EQ(pagesBefore.size(), 7);
    settle();
    ASSERT_TRUE(test_env::waitUntil([&] {
        auto *card = find<HeroCard>(QStringLiteral("tour-study-start"));
        return card && card->titleText()->shownText() == "Prepara tu primer material";
    }));
    shoot(QStringLiteral("02-tab-notebooks"));

    // A format tile opens the study screen on its activity.
    click(find(QStringLiteral("format-Quiz")));
    ASSERT_TRUE(test_env::waitUntil([&] { return top() != nullptr; }));
    StudyScreen *screen = top();
    EXPECT_EQ(screen->activity(), "Quiz");
    settle();

    // "Nuevo grupo" of the two notebooks.
    click(find<SectionHeader>(QStringLiteral("study-groups-header"))->actionButton());
    type(waitFor(QStringLiteral("edit-title-field")), QStringLiteral("Parcial"));
    click(find(QStringLiteral("edit-title-save")));
    ASSERT_NE(waitFor(QStringLiteral("study-pick-notebooks")), nullptr);
    click(find(QStringLiteral("checklist-tick-bio")));
    click(find(QStringLiteral("checklist-tick-his")));
    click(find(QStringLiteral("study-pick-save")));
    ASSERT_TRUE(test_env::waitUntil([&] { return screen->source() && screen->source()->groupId; }));
    ASSERT_EQ(controller->library().studyGroups.size(), 1u);
    EXPECT_EQ(controller->library().studyGroups[0].notebookIds, (QStringList{"bio", "his"}));
    EXPECT_EQ(screen->source()->pages.size(), 7u);
    shoot(QStringLiteral("03-group"));

    // The biology notebook, pages 1 and 2 in range mode, prepared first.
    click(find(QStringLiteral("study-cover-bio")));
    settle();
    click(find(QStringLiteral("study-page-mode"))->findChildren<TextButton *>().at(1));
    type(find(QStringLiteral("study-range-start")), QStringLiteral("1"));
    type(find(QStringLiteral("study-range-end")), QStringLiteral("2"));
    ASSERT_EQ(screen->selectedIds().size(), 2);
    shoot(QStringLiteral("04-range"));
    int counted = pressedRequests(screen);
    EXPECT_EQ(counted, 2);
    click(screen->bottomBar()->primaryButton());
    ASSERT_TRUE(test_env::waitUntil([&] { return controller->library().studySets.size() == 1; }, 60000));
    ASSERT_TRUE(test_env::waitUntil([&] { return screen->step() == 0; }));
    EXPECT_EQ(studyLines(QStringLiteral("page")) + studyLines(QStringLiteral("connect")), counted);
    // The quiz set opened as the game; back to the study screen.
    ASSERT_TRUE(test_env::waitUntil([&] { return qobject_cast<QuizGame *>(navigator->top()) != nullptr; }));
    navigator->pop();
    settle();

    // All pages: two ready, the handwriting page goes to review first.
    click(find(QStringLiteral("study-page-mode"))->findChildren<TextButton *>().at(0));
    settle();
    EXPECT_TRUE(screen->bottomBar()->lineText().startsWith("6 páginas · 2 listas"));
    EXPECT_EQ(screen->bottomBar()->primaryButton()->shownLabel(), "Revisar 1 página");
    counted = pressedRequests(screen);
    const int before = studyLines(QStringLiteral("page")) + studyLines(QStringLiteral("connect"));
    click(screen->bottomBar()->primaryButton());
    settle();
    ASSERT_EQ(screen->step(), 1);
    EXPECT_EQ(screen->pageUnderReview(), biology->pages[2]);
    type(find(QStringLiteral("study-review-text")), QStringLiteral("El ribosoma fabrica las proteínas de la célula."));
    shoot(QStringLiteral("05-review"));
    click(find(QStringLiteral("study-review-accept")));
    settle();
    ASSERT_EQ(screen->step(), 0);
    EXPECT_EQ(screen->bottomBar()->primaryButton()->shownLabel(), "Preparar y estudiar");
    counted = pressedRequests(screen);
    click(screen->bottomBar()->primaryButton());
    ASSERT_TRUE(test_env::waitUntil([&] { return screen->step() == 2; }));
    shoot(QStringLiteral("06-preparing"));
    ASSERT_TRUE(test_env::waitUntil([&] { return controller->library().studySets.size() == 2; }, 120000));
    ASSERT_TRUE(test_env::waitUntil([&] { return screen->step() == 0; }));
    // What the bar counted is what the server saw.
    EXPECT_EQ(studyLines(QStringLiteral("page")) + studyLines(QStringLiteral("connect")) - before, counted);
    // The finished set was opened once, without the home view's message.
    EXPECT_TRUE(PreparationJobs::of(*controller).job()->dismissed);
    EXPECT_EQ(core::OverlayHost::of(window.get())->currentSnack(), nullptr);
    // It opened as the quiz game, above the study screen.
    ASSERT_TRUE(test_env::waitUntil([&] { return qobject_cast<QuizGame *>(navigator->top()) != nullptr; }));
    shoot(QStringLiteral("06-opened"));
    navigator->pop();
    settle();

    // The set is on disk, the notes are not touched.
    awaitTask(controller->flush());
    const Library stored = awaitTask(FileLibraryStore::at(folder)->load());
    EXPECT_EQ(stored.studySets.size(), 2u);
    EXPECT_EQ(pageFiles(folder), pagesBefore);
    const json::Object &slot = stored.studyPages.at(biology->pages[2]->id.toStdString()).as_object();
    EXPECT_EQ(json::qstr(slot.at("source").as_object().at("text").as_string()),
              "El ribosoma fabrica las proteínas de la célula.");

    // Reopened: every page ready, no gate, the confirmed text kept.
    screen->closePage();
    settle();
    click(find(QStringLiteral("format-Resumen")));
    ASSERT_TRUE(test_env::waitUntil([&] { return top() != nullptr; }));
    screen = top();
    settle();
    click(find(QStringLiteral("study-cover-bio")));
    settle();
    EXPECT_TRUE(screen->bottomBar()->lineText().startsWith("6 páginas · 6 listas"));
    EXPECT_EQ(screen->bottomBar()->primaryButton()->shownLabel(), "Abrir material guardado");
    EXPECT_EQ(screen->sourceTextFor(*biology->pages[2]), "El ribosoma fabrica las proteínas de la célula.");
    shoot(QStringLiteral("07-all-ready"));
    screen->closePage();
    settle();

    // Back on the tab: the notebook's group card, its list, a swipe and undo.
    click(waitFor(QStringLiteral("bucket-book:bio")));
    ASSERT_TRUE(test_env::waitUntil([&] { return find(QStringLiteral("study-material-list")) != nullptr; }));
    const QString first = home_screen::_textOf(controller->library().studySets[0].as_object(), "id");
    QWidget *tile = waitFor(QStringLiteral("material-") + first);
    ASSERT_NE(tile, nullptr);
    // Two tiles on a tall page keep their own height (they once shared the whole page).
    EXPECT_LT(tile->height(), 2 * tile->sizeHint().height());
    shoot(QStringLiteral("08-list"));
    through_window::drag(tile, QPoint(tile->width() - 20, tile->height() / 2), QPoint(10, tile->height() / 2));
    settle();
    EXPECT_EQ(controller->library().studySets.size(), 1u);
    SnackBar *bar = core::OverlayHost::of(window.get())->currentSnack();
    ASSERT_NE(bar, nullptr);
    shoot(QStringLiteral("09-trashed"));
    click(bar->findChild<TextButton *>());
    settle();
    EXPECT_EQ(controller->library().studySets.size(), 2u);
    qobject_cast<account_parts::ScreenPage *>(navigator->top())->closePage();
    settle();

    // The same screen from the editor's app bar and from the what-next sheet.
    (void)editor_screen::openEditor(home, *controller, biology);
    QWidget *studyButton = waitFor(QStringLiteral("tour-study"));
    ASSERT_NE(studyButton, nullptr);
    click(studyButton);
    ASSERT_TRUE(test_env::waitUntil([&] { return top() != nullptr && top()->source().has_value(); }));
    EXPECT_EQ(top()->source()->id, "bio");
    EXPECT_EQ(top()->activity(), "Resumen");
    while (navigator->depth() > 1)
        navigator->pop();
    settle();
    home->selectTab(0);
    settle();
    auto *library = home->findChild<LibraryScreen *>();
    ASSERT_NE(library, nullptr);
    (void)library->_whatNext(history);
    click(waitFor(QStringLiteral("next-study")));
    ASSERT_TRUE(test_env::waitUntil([&] { return top() != nullptr && top()->source().has_value(); }));
    EXPECT_EQ(top()->source()->id, "his");
    shoot(QStringLiteral("10-from-what-next"));

    // A user the administrator has not approved yet is told so; nothing is sent.
    const int sent = studyLines(QStringLiteral("page")) + studyLines(QStringLiteral("connect"));
    awaitTask(AccountService::instance().logout());
    awaitTask(AccountService::instance().registerAccount(QStringLiteral("bea"), QStringLiteral("Bea"),
                                                         QStringLiteral("clave-segura-2"), true));
    awaitTask(AccountService::instance().login(QStringLiteral("bea"), QStringLiteral("clave-segura-2")));
    ASSERT_FALSE(AccountService::instance().approved());
    settle();
    EXPECT_NE(find(QStringLiteral("study-account")), nullptr);
    click(top()->bottomBar()->primaryButton());
    auto *refusal = waitFor<AppDialog>(QStringLiteral("access-dialog"));
    ASSERT_NE(refusal, nullptr);
    EXPECT_EQ(refusal->titleText()->shownText(), "Autorización pendiente");
    shoot(QStringLiteral("11-pending"));
    EXPECT_EQ(top()->step(), 0);
    EXPECT_EQ(studyLines(QStringLiteral("page")) + studyLines(QStringLiteral("connect")), sent);
}
