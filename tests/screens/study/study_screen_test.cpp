// The study screen on a real store, with the loopback study peer: choosing a
// source and its pages, the counts of the bottom bar, the text review and the
// conversion, the refusals and the job it starts and follows.
#include "screens/study/study_screen.h"

#include "account_service.h"
#include "controller.h"
#include "recognition_service.h"
#include "storage.h"
#include "study/page_selection.h"
#include "support/study_peer.h"
#include "support/study_server.h"
#include "support/test_env.h"
#include "support/wait_task.h"
#include "ui/components/app_button.h"
#include "ui/components/app_dialog.h"
#include "ui/components/app_text.h"
#include "ui/components/app_text_field.h"
#include "ui/components/inline_message.h"
#include "ui/components/snack_bar.h"
#include "ui/components/text_button.h"
#include "ui/components/text_controller.h"
#include "ui/navigator.h"
#include "ui/overlay_host.h"
#include "ui/widget_fixture.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>

namespace {

// Recognition that answers from a script, one text per call, and can act
// while it "reads" (the user typing meanwhile).
struct ScriptedRecognition : DeviceRecognitionService {
    // Read by call index: the first call returns the first entry, the second the next, and a call
    // past the end gets an empty string.
    QStringList answers;
    mutable QStringList languages;
    std::function<void()> meanwhile;
    // The language is logged before the answer is looked up, so the length of `languages` is also
    // the position in the script. Clearing `languages` therefore starts the answers again from the
    // first one.
    QCoro::Task<QString> recognize(NotePagePtr, QString language) const override
    {
        languages.append(language);
        // Runs inside the call, before the answer is returned, so what it changes has already
        // happened when the caller resumes with the text.
        if (meanwhile)
            meanwhile();
        co_return answers.value(int(languages.size()) - 1);
    }
};

// Builds a notebook with pages numbered from 1. Each page gets recognised text, so it counts as
// ready to send; a test that wants a page to need review clears that text or adds ink to it.
NotebookPtr notebookOf(const QString &id, int pages, const QString &title = QStringLiteral("Biología"))
{
    auto book = std::make_shared<Notebook>();
    book->id = id;
    book->title = title;
    for (int i = 0; i < pages; ++i) {
        NotePagePtr page = NotePage::fresh(i + 1);
        page->recognizedText = QStringLiteral("%1 página %2: la mitocondria produce energía.").arg(title).arg(i + 1);
        book->pages.push_back(page);
    }
    return book;
}

// One short stroke starting at x. The three lists run in parallel, one time and one pressure for
// each of the three points.
InkStrokePtr strokeAt(double x)
{
    auto s = std::make_shared<InkStroke>();
    s->points = {QPointF(x, 100), QPointF(x + 40, 120), QPointF(x + 80, 100)};
    s->times = {0, 10, 20};
    s->pressures = {0.5, 0.5, 0.5};
    return s;
}

// Each test gets a logged-in account on the loopback peer, a controller on a fresh library folder
// and a navigator filling the window. Tests change the library through lib() or add(), open the
// screen with open(), and then act on the shown widgets or call the screen directly.
class StudyScreenTest : public UiTest {
protected:
    study_peer::StudyPeer server;
    std::unique_ptr<NotesController> controller;
    core::Navigator *nav = nullptr;
    ScriptedRecognition recognition;
    // Counts calls of the replacement gate that open() installs; a screen opened with the real
    // gate does not change it.
    int gateCalls = 0;
    bool gateAnswer = true;

    void SetUp() override
    {
        UiTest::SetUp();
        window->resize(1000, 800);
        AccountService &account = AccountService::instance();
        // The address and the certificate must be set before the login below, since the login
        // itself already goes to the peer.
        account.setBaseUrlForTests(server.peer->baseUrl());
        account.setCaCertificatesForTests({tls_peer::testCertificate().certificate});
        awaitTask(account.login(QStringLiteral("ana"), QStringLiteral("clave")));
        controller = std::make_unique<NotesController>(FileLibraryStore::at(test_env::freshDir(QStringLiteral("lib"))),
                                                       Library::empty());
        // The navigator starts with a plain widget as its root, so its depth is 1 while no study
        // screen is pushed.
        nav = place(new core::Navigator(new QWidget), window->rect());
    }
    // Logging out comes first, while the peer can still answer, and is skipped when a test has
    // already signed out. The navigator goes before the controller because the screens pushed on
    // it were built with a reference to that controller.
    void TearDown() override
    {
        if (AccountService::instance().token())
            awaitTask(AccountService::instance().logout());
        delete nav;
        controller.reset();
        UiTest::TearDown();
    }
    Library &lib() { return controller->libraryForTests(); }
    // Pushing into the library is silent, so changed() has to follow for an open screen to notice
    // the new notebook.
    NotebookPtr add(NotebookPtr book)
    {
        lib().notebooks.push_back(book);
        controller->changed();
        return book;
    }

    // Pushes a study screen and returns once it is visible and settled, so callers can click at
    // once. With realGate the gate stays empty, which makes the screen use its own. Tests leave
    // the screen through closePage() or the navigator and do not delete the pointer.
    StudyScreen *open(NotebookPtr notebook = {}, QSet<QString> pageIds = {},
                      QString activity = QStringLiteral("Resumen"), bool realGate = false)
    {
        study_screen::Gate gate;
        if (!realGate)
            gate = [this](QWidget *, NotesController &) -> QCoro::Task<bool> {
                // Both members are read when the gate is called, not when the screen is built, so
                // a test may change gateAnswer at any time before the click.
                ++gateCalls;
                co_return gateAnswer;
            };
        auto *screen = new StudyScreen(*controller, activity, notebook, pageIds, &recognition, gate);
        (void)nav->push(screen);
        EXPECT_TRUE(test_env::waitUntil([&] { return screen->isVisible(); }));
        settle();
        return screen;
    }

    // Searches from the window instead of the screen, so dialogs, menus and sheets are found as
    // well. Tests also compare the result with null to show that something is not on display.
    template<class W = QWidget>
    W *find(const QString &name) { return shownChild<W>(window.get(), name); }
    static void click(QWidget *w)
    {
        // A null widget fails the test here, but ASSERT returns from this helper alone: the
        // calling test carries on with its next line.
        ASSERT_NE(w, nullptr);
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
    }
    QString snackText()
    {
        SnackBar *bar = core::OverlayHost::of(window.get())->currentSnack();
        // An empty string stands for no snack bar on display.
        return bar ? bar->messageText()->shownText() : QString();
    }
    // The requests of study work the server saw.
    int studyRequests()
    {
        int n = 0;
        // Page requests and the request for connections both have this part in their target, so
        // four prepared pages count as 5.
        for (const auto &r : server.peer->requests())
            n += r.target.contains("/study/") ? 1 : 0;
        return n;
    }
    QString primaryLabel(StudyScreen *s) { return s->bottomBar()->primaryButton()->shownLabel(); }
    bool primaryEnabled(StudyScreen *s) { return s->bottomBar()->primaryButton()->isActive(); }
    static QStringList numbers(StudyScreen *s)
    {
        QList<int> indices = s->_selectedIndices();
        // The result has exactly one entry, the compact form of the whole selection, such as
        // "4-9". An empty selection gives a list holding one empty string, not an empty list.
        return {page_selection::compactPageSelection(indices)};
    }
    // Types into a text field as a person would.
    void type(const QString &fieldName, const QString &text)
    {
        auto *field = find<AppTextField>(fieldName);
        ASSERT_NE(field, nullptr);
        auto *line = qobject_cast<QLineEdit *>(field->editor());
        ASSERT_NE(line, nullptr);
        line->setFocus();
        // The old text is removed first and the new one arrives key by key, so the screen sees
        // each state on the way: "3-5" passes through empty, "3" and "3-".
        line->selectAll();
        QTest::keyClick(line, Qt::Key_Backspace);
        QTest::keyClicks(line, text);
        settle();
    }
};

} // namespace

TEST_F(StudyScreenTest, theSourceDecidesTheFirstPageMode)
{
    NotebookPtr long45 = add(notebookOf(QStringLiteral("b45"), 45));
    // Index 39 is page 40. Twenty pages from there would end at 59, so the range is cut at the
    // last page and becomes 40-45.
    long45->lastPageId = long45->pages[39]->id;
    NotebookPtr unread = add(notebookOf(QStringLiteral("b45b"), 45));
    NotebookPtr thirty = add(notebookOf(QStringLiteral("b30"), 30));
    NotebookPtr lateRead = add(notebookOf(QStringLiteral("b33"), 33));
    // Index 30 is page 31; the range would run to 50 and is cut at 33.
    lateRead->lastPageId = lateRead->pages[30]->id;
    struct Case {
        NotebookPtr book;
        QString mode, start, end, selection;
    };
    // Thirty pages still open with everything selected, while 33 and 45 open as a range. Without a
    // last read page the range begins at page 1.
    const Case cases[] = {
        {long45, "range", "40", "45", "40-45"},
        {unread, "range", "1", "20", "1-20"},
        {thirty, "all", "1", "30", "1-30"},
        // Twenty pages from the page last read, fewer at the end.
        {lateRead, "range", "31", "33", "31-33"},
    };
    // One screen serves all the cases, so each choice must also replace the mode and range left by
    // the source before it.
    StudyScreen *screen = open();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.book->id.toStdString());
        screen->_choose(StudySource(c.book->id, c.book->title, c.book->pages));
        settle();
        EXPECT_EQ(screen->pageMode(), c.mode);
        // The range fields are filled in "all" mode too: the notebook of 30 pages shows 1 and 30
        // there.
        EXPECT_EQ(screen->rangeStartText(), c.start);
        EXPECT_EQ(screen->rangeEndText(), c.end);
        EXPECT_EQ(numbers(screen), QStringList{c.selection});
    }
}

TEST_F(StudyScreenTest, aSelectionIsRememberedPerSourceForTheControllersLife)
{
    NotebookPtr a = add(notebookOf(QStringLiteral("a"), 8, QStringLiteral("Álgebra")));
    NotebookPtr b = add(notebookOf(QStringLiteral("b"), 6, QStringLiteral("Botánica")));
    StudyScreen *screen = open(a);
    ASSERT_TRUE(screen->source().has_value());
    // The third button of the mode control is the custom one, as the mode restored further down
    // confirms.
    click(find(QStringLiteral("study-page-mode"))->findChildren<TextButton *>().at(2));
    type(QStringLiteral("study-custom"), QStringLiteral("3-5"));
    EXPECT_EQ(screen->selectedIds().size(), 3);
    click(find(QStringLiteral("study-cover-b")));
    settle();
    EXPECT_EQ(screen->source()->id, "b");
    // The second notebook has not been chosen before, so it starts from its own default and takes
    // nothing from the custom selection of the first.
    EXPECT_EQ(screen->pageMode(), "all");
    click(find(QStringLiteral("study-cover-a")));
    settle();
    EXPECT_EQ(screen->pageMode(), "custom");
    EXPECT_EQ(screen->customText(), "3-5");
    screen->closePage();
    settle();
    // This is a new screen on the same controller, so the selection must have outlived the screen
    // that made it.
    StudyScreen *again = open(a);
    EXPECT_EQ(again->pageMode(), "custom");
    EXPECT_EQ(again->customText(), "3-5");
    EXPECT_EQ(numbers(again), QStringList{"3-5"});
}

TEST_F(StudyScreenTest, rangeFieldsSortOnEnterAndClampTheirButtons)
{
    NotebookPtr book = add(notebookOf(QStringLiteral("b"), 12));
    StudyScreen *screen = open(book);
    screen->_setPageMode(QStringLiteral("range"));
    settle();
    // The start is now above the end. Range mode accepts that and selects the pages between the
    // two, 4 to 9.
    type(QStringLiteral("study-range-start"), QStringLiteral("9"));
    type(QStringLiteral("study-range-end"), QStringLiteral("4"));
    // Typing selects without rewriting the fields.
    EXPECT_EQ(screen->rangeStartText(), "9");
    EXPECT_EQ(numbers(screen), QStringList{"4-9"});
    // Return commits the fields: now the two texts are swapped into order, while the selection
    // stays the same.
    QTest::keyClick(find<AppTextField>(QStringLiteral("study-range-end"))->editor(), Qt::Key_Return);
    settle();
    EXPECT_EQ(screen->rangeStartText(), "4");
    EXPECT_EQ(screen->rangeEndText(), "9");
    EXPECT_EQ(numbers(screen), QStringList{"4-9"});
    // Unparsable: the start counts as 1, the end as the page count.
    type(QStringLiteral("study-range-start"), QStringLiteral("x"));
    type(QStringLiteral("study-range-end"), QStringLiteral("?"));
    EXPECT_EQ(screen->_rangeValue(), "1-12");
    // The buttons stay within the pages.
    screen->_setRangeTexts(QStringLiteral("12"), QStringLiteral("12"));
    click(find(QStringLiteral("study-range-end-plus")));
    EXPECT_EQ(screen->rangeEndText(), "12");
    click(find(QStringLiteral("study-range-start-minus")));
    EXPECT_EQ(screen->rangeStartText(), "11");
    EXPECT_EQ(numbers(screen), QStringList{"11-12"});
}

TEST_F(StudyScreenTest, customSelectionsAndTheirSentences)
{
    NotebookPtr book = add(notebookOf(QStringLiteral("b"), 12));
    StudyScreen *screen = open(book);
    screen->_setPageMode(QStringLiteral("custom"));
    settle();
    struct Case {
        QString text, selection, error;
    };
    // Spaces around the dash are accepted. A reversed range is an error here, although range mode
    // sorts it; page numbers start at 1, so 0 does not exist; separators alone name no page and
    // give the sentence for an empty selection.
    const Case cases[] = {
        {"2 - 4", "2-4", ""},
        {"5-3", "", "Rango no válido: 5-3"},
        {"0", "", "La página 0 no existe (el cuaderno tiene 12)"},
        {", ;", "", "Selecciona al menos una página."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        type(QStringLiteral("study-custom"), c.text);
        EXPECT_EQ(numbers(screen), QStringList{c.selection});
        EXPECT_EQ(screen->selectionError().value_or(QString()), c.error);
        EXPECT_EQ(find<AppTextField>(QStringLiteral("study-custom"))->shownBelowText(), c.error);
        // The button follows the error: it is active exactly when the text gives a usable
        // selection.
        EXPECT_EQ(primaryEnabled(screen), c.error.isEmpty());
    }
    // In another mode the error shows under the pills.
    screen->_setPageMode(QStringLiteral("range"));
    screen->_setRangeTexts(QStringLiteral("1"), QStringLiteral("2"));
    screen->_applySelection();
    settle();
    EXPECT_EQ(find(QStringLiteral("study-selection-error")), nullptr);
}

TEST_F(StudyScreenTest, theBarCountsRequestsAndWarnsAbove60)
{
    NotebookPtr book = add(notebookOf(QStringLiteral("b"), 1));
    StudyScreen *screen = open(book);
    // The two values lie on either side of the limit: 60 requests show no note, 61 do.
    for (const int parts : {60, 61}) {
        SCOPED_TRACE(parts);
        // One page whose text needs that many requests (18,000 units each).
        book->pages[0]->recognizedText = QString(parts * StudyRepository::partLimit, QLatin1Char('a'));
        // Keeps the text in step with the ink, so the page counts as ready and the button offers
        // to prepare it instead of reviewing it.
        book->pages[0]->textInkRevision = book->pages[0]->inkRevision;
        // The page was changed directly, so the bar recounts only after the controller reports a
        // change.
        controller->changed();
        settle();
        // The count equals the parts of the one page: a single page adds no request for
        // connections, unlike the four pages in the next test.
        EXPECT_EQ(screen->bottomBar()->lineText(),
                  QStringLiteral("1 página · 0 listas · %1 solicitudes de IA").arg(parts));
        EXPECT_EQ(screen->bottomBar()->noteShown(), parts > 60);
        EXPECT_EQ(primaryLabel(screen), "Preparar y estudiar");
    }
}

TEST_F(StudyScreenTest, preparingSendsWhatTheBarCountedAndAllReadyOpensWithoutTheGate)
{
    NotebookPtr book = add(notebookOf(QStringLiteral("b"), 4));
    StudyScreen *screen = open(book);
    // One request for each of the four pages and one more for the connections between them.
    EXPECT_EQ(screen->bottomBar()->lineText(), "4 páginas · 0 listas · 5 solicitudes de IA");
    // The full JSON of each page is kept, so a change to any stored field of the notes would show
    // in the comparison after the job.
    QStringList before;
    for (const NotePagePtr &p : book->pages)
        before << QString::fromStdString(json::write(p->toJson()));
    click(screen->bottomBar()->primaryButton());
    // The screen moves to its progress step directly on the click, before the peer has answered.
    EXPECT_EQ(screen->step(), 2);
    // The saved study set marks the end of the work; the return to step 0 is awaited separately
    // because the screen reacts to the finished job afterwards.
    ASSERT_TRUE(test_env::waitUntil([&] { return lib().studySets.size() == 1; }, 20000));
    ASSERT_TRUE(test_env::waitUntil([&] { return screen->step() == 0; }));
    EXPECT_EQ(gateCalls, 1);
    EXPECT_EQ(server.pageRequests().size(), 4);
    EXPECT_EQ(studyRequests(), 5);
    // Opened once: the job is marked seen.
    EXPECT_TRUE(PreparationJobs::of(*controller).job()->dismissed);
    // The notes were not touched.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(QString::fromStdString(json::write(book->pages[i]->toJson())), before[i]);

    // Again: every page ready, no gate, only the saved connections (none).
    settle();
    EXPECT_EQ(screen->bottomBar()->lineText(), "4 páginas · 4 listas · 0 solicitudes de IA");
    EXPECT_EQ(primaryLabel(screen), "Abrir material guardado");
    // The total so far is kept because the peer's request list keeps growing; the second run must
    // leave it unchanged.
    const int sent = studyRequests();
    click(screen->bottomBar()->primaryButton());
    ASSERT_TRUE(test_env::waitUntil([&] { return screen->step() == 0; }));
    EXPECT_EQ(gateCalls, 1);
    EXPECT_EQ(studyRequests(), sent);
    // Opening saved material also goes through a job, here one that counts no requests.
    EXPECT_EQ(PreparationJobs::of(*controller).job()->requestCount, 0);
}

TEST_F(StudyScreenTest, refusalsSendNothing)
{
    NotebookPtr book = add(notebookOf(QStringLiteral("b"), 2));
    // A refused gate leaves the screen as it was.
    gateAnswer = false;
    // The gate is asked once and says no, so the click must not lead to the progress step or reach
    // the peer.
    StudyScreen *screen = open(book);
    click(screen->bottomBar()->primaryButton());
    settle();
    EXPECT_EQ(gateCalls, 1);
    EXPECT_EQ(screen->step(), 0);
    EXPECT_TRUE(server.pageRequests().isEmpty());
    screen->closePage();
    settle();

    // Signed out: the real gate opens the sign-in dialog.
    awaitTask(AccountService::instance().logout());
    // Passing true leaves the gate empty, so the screen's own check runs. The account notice is
    // already on display before the button is pressed.
    StudyScreen *signedOut = open(book, {}, QStringLiteral("Quiz"), true);
    EXPECT_NE(find(QStringLiteral("study-account")), nullptr);
    click(signedOut->bottomBar()->primaryButton());
    ASSERT_TRUE(test_env::waitUntil([&] { return find(QStringLiteral("sign-in-dialog")) != nullptr; }));
    EXPECT_TRUE(server.pageRequests().isEmpty());
    // Waiting for the sign-in leaves the screen on its first step, with nothing sent.
    EXPECT_EQ(signedOut->step(), 0);
}

TEST_F(StudyScreenTest, aSecondJobIsRefusedWithVolver)
{
    NotebookPtr a = add(notebookOf(QStringLiteral("a"), 2));
    NotebookPtr b = add(notebookOf(QStringLiteral("b"), 2));
    // Slow answers keep the first job running long enough for the second screen to open and be
    // refused.
    server.delayMs = 400;
    StudyScreen *first = open(a);
    click(first->bottomBar()->primaryButton());
    ASSERT_TRUE(test_env::waitUntil([&] {
        const auto &job = PreparationJobs::of(*controller).job();
        // There may be no job yet right after the click, so the pointer is checked before its
        // status.
        return job && job->status == JobStatus::running;
    }));
    // The second screen goes on top of the first, which stays open, and both share the jobs of one
    // controller.
    StudyScreen *second = open(b);
    click(second->bottomBar()->primaryButton());
    ASSERT_TRUE(test_env::waitUntil([&] { return second->screenError().has_value(); }));
    settle();
    EXPECT_EQ(*second->screenError(), "Ya se está preparando otro material. Espera a que termine o detenlo.");
    // The refusal is shown on the progress step, not on the page choice; the back button of that
    // step leads to the choice again.
    EXPECT_EQ(second->step(), 2);
    auto *message = find<InlineMessage>(QStringLiteral("study-error"));
    ASSERT_NE(message, nullptr);
    click(find(QStringLiteral("study-back")));
    settle();
    EXPECT_EQ(second->step(), 0);
    // Opened on a source whose job runs: straight to its progress.
    second->closePage();
    settle();
    StudyScreen *again = open(a);
    EXPECT_EQ(again->step(), 2);
    EXPECT_NE(find(QStringLiteral("preparation-view")), nullptr);
    // Waiting for the end keeps TearDown from logging out and dropping the controller while the
    // job is still running.
    ASSERT_TRUE(test_env::waitUntil(
        [&] { return PreparationJobs::of(*controller).job()->status == JobStatus::done; }, 20000));
}

TEST_F(StudyScreenTest, libraryChangesFollowTheSource)
{
    NotebookPtr book = add(notebookOf(QStringLiteral("b"), 3));
    NotebookPtr other = add(notebookOf(QStringLiteral("o"), 2));
    StudyScreen *screen = open(book);
    EXPECT_EQ(screen->selectedIds().size(), 3);
    // A page added meanwhile shows unselected, also in "all" mode.
    book->pages.push_back(NotePage::fresh(4));
    controller->changed();
    settle();
    EXPECT_EQ(screen->selectedIds().size(), 3);
    EXPECT_NE(find(QStringLiteral("study-page-") + book->pages[3]->id), nullptr);
    // A deleted page leaves the selection at once.
    const QString gone = book->pages[0]->id;
    book->pages.erase(book->pages.begin());
    controller->changed();
    settle();
    EXPECT_FALSE(screen->selectedIds().contains(gone));
    // Pages 2 and 3 remain from the first selection; the page added later is still not part of it.
    EXPECT_EQ(screen->selectedIds().size(), 2);
    // The notebook deleted elsewhere: no source.
    lib().notebooks.erase(lib().notebooks.begin());
    controller->changed();
    settle();
    EXPECT_FALSE(screen->source().has_value());
    EXPECT_FALSE(screen->bottomBar()->isVisible());

    // A group whose notebooks are gone has no pages: nothing to prepare.
    const StudyGroup group = controller->addStudyGroup(QStringLiteral("Vacío"), {QStringLiteral("nadie")});
    settle();
    click(find(QStringLiteral("study-group-") + group.id));
    settle();
    ASSERT_TRUE(screen->source().has_value());
    EXPECT_TRUE(screen->source()->pages.empty());
    EXPECT_TRUE(screen->selectedIds().isEmpty());
    // The bar is back because there is a source, but an empty selection keeps its button inactive.
    EXPECT_FALSE(primaryEnabled(screen));
    // The chosen group deleted elsewhere.
    controller->deleteStudyGroup(group);
    settle();
    EXPECT_FALSE(screen->source().has_value());
    (void)other;
}

TEST_F(StudyScreenTest, aRightClickOrTheMenuKeyDoesWhatALongPressDoes)
{
    NotebookPtr book = add(notebookOf(QStringLiteral("b"), 3));
    const StudyGroup group = controller->addStudyGroup(QStringLiteral("Parcial"), {book->id});
    const QString tile = QStringLiteral("study-page-") + book->pages[1]->id;
    // Both ways of asking run on both kinds of view, a group and a page tile, and must end in the
    // same place for each kind.
    const struct {
        const char *what;
        QString view;
        bool key; // the menu key on the focused view, else a right click
    } cases[] = {
        {"group menu, right click", QStringLiteral("study-group-") + group.id, false},
        {"group menu, menu key", QStringLiteral("study-group-") + group.id, true},
        {"page review, right click", tile, false},
        {"page review, menu key", tile, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own screen, because a review leaves the previous one on step 1.
        StudyScreen *screen = open(book);
        QWidget *view = find(c.view);
        ASSERT_NE(view, nullptr);
        screen->scrollArea()->ensureWidgetVisible(view); // as a person scrolls to it
        if (c.key) {
            view->setFocus(Qt::TabFocusReason);
            // The menu key is sent to the window and reaches the view through the focus, so the
            // case would prove nothing without it.
            ASSERT_TRUE(view->hasFocus());
            through_window::key(window.get(), Qt::Key_Menu);
        } else {
            through_window::click(view, Qt::RightButton);
        }
        settle();
        if (c.view == tile) {
            EXPECT_EQ(screen->step(), 1);
            ASSERT_NE(screen->pageUnderReview(), nullptr);
            // The review opens on the page that was clicked, page 2, even though all three pages
            // are selected.
            EXPECT_EQ(screen->pageUnderReview()->id, book->pages[1]->id);
        } else {
            EXPECT_NE(find(QStringLiteral("study-group-menu")), nullptr);
            EXPECT_EQ(screen->step(), 0); // a right click chooses nothing
            through_window::key(window.get(), Qt::Key_Escape); // closes the menu, not the screen
            ASSERT_TRUE(test_env::waitUntil([&] { return core::OverlayHost::of(window.get())->modalCount() == 0; }));
            EXPECT_EQ(nav->top(), screen);
        }
        nav->pop();
        // Depth 1 is the bare root widget. The next case waits for the transition as well, so that
        // find() does not pick up widgets of the screen that is leaving.
        ASSERT_TRUE(test_env::waitUntil([&] { return nav->depth() == 1 && !nav->isTransitioning(); }));
    }
}

TEST_F(StudyScreenTest, tabFollowsTheScreenInReadingOrder)
{
    window->resize(1000, 1400); // everything shows without scrolling
    // The navigator took its size from the window in SetUp, so it has to be enlarged by hand after
    // the resize.
    nav->setGeometry(window->rect());
    NotebookPtr book = add(notebookOf(QStringLiteral("b"), 4));
    controller->addStudyGroup(QStringLiteral("Parcial"), {book->id});
    StudyScreen *screen = open(book);
    settle();
    // Tab from the screen itself round to the first view again, through the window.
    screen->setFocus();
    QList<QWidget *> visited;
    // The walk ends when Tab reaches a view for the second time; 200 is merely a stop in case that
    // does not happen.
    for (int i = 0; i < 200; ++i) {
        through_window::key(window.get(), Qt::Key_Tab);
        QWidget *focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        if (visited.contains(focused))
            break;
        visited << focused;
    }
    // Guards the checks below, which would say little if focus went round just a few views.
    ASSERT_GT(visited.size(), 8);
    // From the top bar's back arrow down to the bottom bar's button, every page tile on the way.
    EXPECT_EQ(visited.front()->objectName(), "study-screen-back");
    EXPECT_EQ(visited.back()->objectName(), "study-primary");
    for (const NotePagePtr &page : book->pages)
        EXPECT_TRUE(visited.contains(find(QStringLiteral("study-page-") + page->id))) << page->id.toStdString();
    // Each step goes to the right on the same row, or down to a later row.
    for (qsizetype i = 1; i < visited.size(); ++i) {
        // Both rectangles are brought into window coordinates, since the views have different
        // parents.
        const QRect a(visited[i - 1]->mapTo(window.get(), QPoint()), visited[i - 1]->size());
        const QRect b(visited[i]->mapTo(window.get(), QPoint()), visited[i]->size());
        // Two views share a row when their vertical spans overlap. With tops at 100 and 120 and
        // heights of 40, the spans are 100-139 and 120-159, so the second must start further
        // right. Without overlap it must not start higher.
        const bool sameRow = b.top() < a.bottom() && a.top() < b.bottom();
        EXPECT_TRUE(sameRow ? b.left() > a.left() : b.top() >= a.top())
            << visited[i - 1]->objectName().toStdString() << " (" << a.x() << "," << a.y() << ") then "
            << visited[i]->objectName().toStdString() << " (" << b.x() << "," << b.y() << ")";
    }
}

TEST_F(StudyScreenTest, pagesAskedForOpenInCustomMode)
{
    NotebookPtr book = add(notebookOf(QStringLiteral("b"), 6));
    // Index 4 is page 5. Asking for given pages overrides the default, which for six pages would
    // be everything.
    StudyScreen *screen = open(book, {book->pages[4]->id});
    EXPECT_EQ(screen->pageMode(), "custom");
    EXPECT_EQ(screen->customText(), "5");
    EXPECT_EQ(screen->selectedIds(), QSet<QString>{book->pages[4]->id});
    EXPECT_EQ(find<AppText>(QStringLiteral("study-summary"))->shownText(), "Páginas 5 · 1 en total");
}

TEST_F(StudyScreenTest, tilesToggleAndShowReadiness)
{
    NotebookPtr book = add(notebookOf(QStringLiteral("b"), 3));
    book->pages[1]->recognizedText.clear(); // nothing to send: needs review
    StudyScreen *screen = open(book);
    EXPECT_EQ(primaryLabel(screen), "Revisar 1 página");
    // Taking page 1 out of "all" turns the selection into the custom text for what is left, pages
    // 2 and 3.
    click(find(QStringLiteral("study-page-") + book->pages[0]->id));
    settle();
    EXPECT_EQ(screen->pageMode(), "custom");
    EXPECT_EQ(screen->customText(), "2-3");
    // Page 2 was the one needing review. Once it is out, the button offers to prepare and there is
    // nothing left to skip.
    click(find(QStringLiteral("study-page-") + book->pages[1]->id));
    settle();
    EXPECT_EQ(screen->customText(), "3");
    EXPECT_EQ(primaryLabel(screen), "Preparar y estudiar");
    EXPECT_FALSE(screen->bottomBar()->skipButton()->isVisible());
}

TEST_F(StudyScreenTest, skippingWhenEveryPageNeedsReviewEmptiesTheSelection)
{
    NotebookPtr book = add(notebookOf(QStringLiteral("b"), 2));
    for (const NotePagePtr &p : book->pages) {
        // The pages still carry the text from notebookOf(), but their ink has moved on since, so
        // that text does not count as ready.
        p->strokes = {strokeAt(10)};
        p->inkRevision = 3; // handwriting never recognised
    }
    StudyScreen *screen = open(book);
    EXPECT_EQ(primaryLabel(screen), "Revisar 2 páginas");
    click(screen->bottomBar()->skipButton());
    settle();
    EXPECT_EQ(snackText(), "Se omitieron las páginas que necesitan revisión.");
    EXPECT_TRUE(screen->selectedIds().isEmpty());
    // With no page left there is nothing to prepare, so skipping ends before the gate is asked.
    EXPECT_EQ(gateCalls, 0);
}

TEST_F(StudyScreenTest, theReviewQueueKeepsLeftTextsAndReturnsWhenDone)
{
    NotebookPtr book = add(notebookOf(QStringLiteral("b"), 3));
    // Without text each page needs review, so the queue holds all three in page order.
    for (const NotePagePtr &p : book->pages)
        p->recognizedText.clear();
    StudyScreen *screen = open(book);
    click(screen->bottomBar()->primaryButton());
    settle();
    ASSERT_EQ(screen->step(), 1);
    ASSERT_EQ(screen->reviewQueue().size(), 3u);
    EXPECT_EQ(find<AppText>(QStringLiteral("study-review-title"))->shownText(), "Página 1 · 1/3");
    EXPECT_FALSE(find(QStringLiteral("study-review-previous"))->isEnabled());
    // This text is typed but not accepted. Moving to the next page and back must bring it up
    // again.
    screen->editorOf(book->pages[0]->id)->setText(QStringLiteral("texto uno"));
    click(find(QStringLiteral("study-review-next")));
    settle();
    EXPECT_EQ(screen->pageUnderReview(), book->pages[1]);
    click(find(QStringLiteral("study-review-previous")));
    settle();
    EXPECT_EQ(screen->editorOf(book->pages[0]->id)->text(), "texto uno");
    // Accepting confirms the text and moves on to the next page in the queue; on the last page it
    // returns to step 0.
    click(find(QStringLiteral("study-review-accept")));
    settle();
    ASSERT_NE(screen->editorOf(book->pages[1]->id), nullptr);
    screen->editorOf(book->pages[1]->id)->setText(QStringLiteral("texto dos"));
    click(find(QStringLiteral("study-review-accept")));
    settle();
    // Next is disabled on the last page, so accepting or removing that page is what finishes the
    // queue.
    EXPECT_FALSE(find(QStringLiteral("study-review-next"))->isEnabled());
    screen->editorOf(book->pages[2]->id)->setText(QStringLiteral("texto tres"));
    click(find(QStringLiteral("study-review-accept")));
    settle();
    EXPECT_EQ(screen->step(), 0);
    EXPECT_EQ(primaryLabel(screen), "Preparar y estudiar");
    // The confirmed texts are what the pages send; the pages keep theirs.
    EXPECT_EQ(screen->sourceTextFor(*book->pages[2]), "texto tres");
    EXPECT_TRUE(book->pages[2]->recognizedText.isEmpty());
    click(screen->bottomBar()->primaryButton());
    ASSERT_TRUE(test_env::waitUntil([&] { return lib().studySets.size() == 1; }, 20000));
    // Stored study pages are keyed by page id and keep the text they were made from, here the
    // confirmed one instead of the page's own empty text.
    const json::Object &stored = lib().studyPages.at(book->pages[2]->id.toStdString()).as_object();
    EXPECT_EQ(json::qstr(stored.at("source").as_object().at("text").as_string()), "texto tres");
    // While the page stays as it was, a new screen sends the confirmed text again.
    ASSERT_TRUE(test_env::waitUntil([&] { return screen->step() == 0; }));
    screen->closePage();
    settle();
    StudyScreen *again = open(book);
    EXPECT_EQ(again->sourceTextFor(*book->pages[2]), "texto tres");
    // The confirmed text matches what was prepared, so all three pages count as ready and no new
    // request is needed.
    EXPECT_EQ(primaryLabel(again), "Abrir material guardado");
}

TEST_F(StudyScreenTest, removingTheOnlyPageLeavesAnEmptySelection)
{
    NotebookPtr book = add(notebookOf(QStringLiteral("b"), 1));
    book->pages[0]->recognizedText.clear();
    StudyScreen *screen = open(book);
    click(screen->bottomBar()->primaryButton());
    settle();
    // Removing takes the page out of the selection, not out of the notebook. The queue is then
    // empty, so the screen returns to step 0 with an empty custom text and its error.
    click(find(QStringLiteral("study-review-remove")));
    settle();
    EXPECT_EQ(screen->step(), 0);
    EXPECT_EQ(screen->pageMode(), "custom");
    EXPECT_EQ(screen->customText(), "");
    EXPECT_EQ(screen->selectionError().value_or(QString()), "Selecciona al menos una página.");
}

TEST_F(StudyScreenTest, conversionProposesTheTextsInOrderAndNeedsConfirming)
{
    NotebookPtr book = add(notebookOf(QStringLiteral("b"), 1));
    NotePagePtr page = book->pages[0];
    page->pdfText = QStringLiteral("Texto del PDF");
    page->recognizedText = QStringLiteral("Antes CONVERTIDO después");
    // Start 6 and length 11 cover "CONVERTIDO " with its trailing space. Cutting them out leaves
    // "Antes después", so ink that was converted before is not proposed twice.
    page->conversionStart = 6;
    page->conversionLength = 11;
    page->strokes = {strokeAt(10)};
    page->inkRevision = 2;
    auto box = std::make_shared<InkTextBox>();
    box->text = QStringLiteral("Caja");
    box->language = QStringLiteral("en");
    // Ink waiting in a text box is read separately from the page's ink, in the language of the
    // box.
    box->pending = {strokeAt(200)};
    page->textBoxes.push_back(box);
    // The page's ink is read first and the box's pending ink second, so the answers are listed in
    // that order.
    recognition.answers = {QStringLiteral("tinta nueva"), QStringLiteral("pendiente")};
    const QString pageBefore = QString::fromStdString(json::write(page->toJson()));

    StudyScreen *screen = open(book);
    click(screen->bottomBar()->primaryButton());
    settle();
    ASSERT_EQ(screen->step(), 1);
    click(find(QStringLiteral("study-review-convert")));
    ASSERT_TRUE(test_env::waitUntil([&] { return find(QStringLiteral("conversion-review")) != nullptr; }));
    EXPECT_EQ(recognition.languages, (QStringList{"es", "en"}));
    auto *after = find<QPlainTextEdit>(QStringLiteral("conversion-after"));
    // The order is PDF text, recognised text without its converted part, newly read ink, the text
    // of the box and its pending ink, with a blank line between each.
    EXPECT_EQ(after->toPlainText(),
              "Texto del PDF\n\nAntes después\n\ntinta nueva\n\nCaja\n\npendiente");
    // Side by side at this width.
    EXPECT_EQ(find(QStringLiteral("conversion-tabs")), nullptr);
    // The proposal can be edited in the sheet, and the edited version is what goes into the
    // editor.
    after->setPlainText(QStringLiteral("corregido"));
    click(find(QStringLiteral("conversion-use")));
    ASSERT_TRUE(test_env::waitUntil([&] { return !screen->converting(); }));
    EXPECT_EQ(screen->editorOf(page->id)->text(), "corregido");
    // Still a proposal: the page needs review until confirmed.
    EXPECT_FALSE(screen->acceptedTexts().contains(page->id));
    // Neither reading the ink nor taking the proposal writes to the page itself.
    EXPECT_EQ(QString::fromStdString(json::write(page->toJson())), pageBefore);

    // Cancelling leaves the editor alone.
    recognition.languages.clear();
    click(find(QStringLiteral("study-review-convert")));
    ASSERT_TRUE(test_env::waitUntil([&] { return find(QStringLiteral("conversion-cancel")) != nullptr; }));
    click(find(QStringLiteral("conversion-cancel")));
    ASSERT_TRUE(test_env::waitUntil([&] { return !screen->converting(); }));
    EXPECT_EQ(screen->editorOf(page->id)->text(), "corregido");
}

TEST_F(StudyScreenTest, conversionFailuresShowTheirSentence)
{
    NotebookPtr book = add(notebookOf(QStringLiteral("b"), 1));
    NotePagePtr page = book->pages[0];
    page->recognizedText.clear();
    StudyScreen *screen = open(book);
    click(screen->bottomBar()->primaryButton());
    settle();
    // No ink and no text box.
    click(find(QStringLiteral("study-review-convert")));
    // The conversion ends with an error and no sheet, so both conditions are awaited together.
    ASSERT_TRUE(test_env::waitUntil([&] { return !screen->converting() && screen->screenError(); }));
    EXPECT_EQ(*screen->screenError(), "No se pudo reconocer texto. Los apuntes se conservan.");
    EXPECT_NE(find(QStringLiteral("study-error")), nullptr);

    // Typing while the ink is read.
    page->strokes = {strokeAt(10)};
    page->inkRevision = 1;
    recognition.answers = {QStringLiteral("palabra")};
    // The editor changes while the ink is being read. The result was asked for a state that no
    // longer exists, so it is dropped and what the user typed stays.
    recognition.meanwhile = [&] { screen->editorOf(page->id)->setText(QStringLiteral("escrito a la vez")); };
    click(find(QStringLiteral("study-review-convert")));
    ASSERT_TRUE(test_env::waitUntil([&] { return !screen->converting(); }));
    EXPECT_EQ(screen->screenError().value_or(QString()), "La página cambió durante la conversión. Reintenta.");
    // The comparison sheet must not open for a result that was dropped.
    EXPECT_EQ(find(QStringLiteral("conversion-review")), nullptr);
    EXPECT_EQ(screen->editorOf(page->id)->text(), "escrito a la vez");
}

TEST_F(StudyScreenTest, theComparisonSheetShowsTabsWhenNarrow)
{
    // The previous text holds just spaces, which counts as none, so the sheet shows a sentence in
    // its place. At a width of 480 the two sides do not fit next to each other and tabs appear.
    auto *sheet = place(new ConversionReview(QStringLiteral("  "), QStringLiteral("nuevo"), {}, false),
                        QRect(0, 0, 480, 700));
    settle();
    auto *tabs = sheet->findChild<QWidget *>(QStringLiteral("conversion-tabs"));
    ASSERT_NE(tabs, nullptr);
    // The sheet starts on the new text, with the previous one hidden behind its tab.
    EXPECT_TRUE(sheet->afterEdit()->isVisible());
    auto *before = sheet->findChild<AppText *>(QStringLiteral("conversion-before"));
    ASSERT_NE(before, nullptr);
    EXPECT_FALSE(before->isVisible());
    EXPECT_EQ(before->shownText(), "Sin texto previo");
    // The first tab is the previous text; choosing it swaps which of the two sides is visible.
    click(tabs->findChildren<TextButton *>().at(0));
    settle();
    EXPECT_TRUE(before->isVisible());
    EXPECT_FALSE(sheet->afterEdit()->isVisible());
}
