// The library screen on a real store: the grid by width, the empty states,
// "Continuar", the location bar through nested folders, search while typing,
// and a person's road through folders and notebooks, checked on disk.
#include "screens/library/library_screen.h"

#include "app_language.h"
#include "controller.h"
#include "file_dialogs.h"
#include "folders.h"
#include "models.h"
#include "screens/editor/note_export.h"
#include "pdf_service.h"
#include "screens/editor/text_screen.h"
#include "screens/editor/editor_screen.h"
#include "screens/library/library_cards.h"
#include "screens/library/library_hooks.h"
#include "storage.h"
#include "support/library_samples.h"
#include "support/test_env.h"
#include "support/wait_task.h"
#include "trash.h"
#include "screens/trash/trash_screen.h"
#include "ui/app_space.h"
#include "ui/components/app_card.h"
#include "ui/components/app_text_field.h"
#include "ui/components/elided_label.h"
#include "ui/components/empty_state.h"
#include "ui/components/inline_message.h"
#include "ui/components/icon_button.h"
#include "ui/components/pressable.h"
#include "ui/components/segmented_pills.h"
#include "ui/components/snack_bar.h"
#include "ui/components/text_button.h"
#include "ui/navigator.h"
#include "ui/overlay_host.h"
#include "ui/widget_fixture.h"
#include "import/importer.h"

#include <QLineEdit>
#include <QContextMenuEvent>
#include <QScrollArea>
#include <QScrollBar>

namespace {

using core::DateTime;
using library_samples::makeNotebook;
using library_samples::titles;

struct Opened {
    QString notebookId, pageId;
    bool reading = false;
};

class LibraryScreenTest : public UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        _zone = std::make_unique<test_env::ScopedTimeZone>("Europe/Madrid");
        clock = std::make_unique<test_env::FakeClock>(now.micros());
        window->resize(1000, 900);
        library_hooks::openEditor = [this](QWidget *, NotesController &, NotebookPtr n, NotePagePtr p,
                                           bool reading) -> QCoro::Task<void> {
            opened.push_back({n->id, p ? p->id : QString(), reading});
            co_return;
        };
    }
    void TearDown() override
    {
        library_hooks::openEditor = nullptr;
        window.reset(); // the screen goes before its controller
        if (_controller)
            _controller->dispose();
        _controller.reset();
        clock.reset();
        _zone.reset();
        UiTest::TearDown();
    }

    NotesController &open(Library library)
    {
        directory = test_env::freshDir(QStringLiteral("library"));
        _controller = std::make_unique<NotesController>(FileLibraryStore::at(directory), std::move(library));
        return *_controller;
    }
    NotesController &ctl() { return *_controller; }
    Library &lib() { return _controller->libraryForTests(); }

    // The screen as the home view's first page, on the window's navigator.
    LibraryScreen *show()
    {
        screen = new LibraryScreen(*_controller, false);
        nav = place(new core::Navigator(screen), QRect(QPoint(), window->size()));
        EXPECT_TRUE(test_env::waitUntil([&] { return screen->isVisible(); }));
        settle();
        return screen;
    }

    template<class W = QWidget>
    W *find(const QString &name) { return shownChild<W>(window.get(), name); }
    // Clicks the middle of w, delivered to the view there that takes clicks.
    static void click(QWidget *w)
    {
        ASSERT_NE(w, nullptr);
        const QPoint at = w->rect().center();
        QWidget *target = w->childAt(at);
        if (!target)
            target = w;
        QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(w, at));
    }
    void clickName(const QString &name)
    {
        QWidget *w = nullptr;
        test_env::waitUntil([&] { return (w = find(name)) != nullptr; });
        ASSERT_NE(w, nullptr) << name.toStdString();
        click(w);
        settle();
    }
    // Types into the text field of that name, replacing its text.
    void type(const QString &fieldName, const QString &text)
    {
        AppTextField *field = nullptr;
        test_env::waitUntil([&] { return (field = find<AppTextField>(fieldName)) != nullptr; });
        ASSERT_NE(field, nullptr) << fieldName.toStdString();
        auto *line = qobject_cast<QLineEdit *>(field->editor());
        line->selectAll();
        QTest::keyClick(line, Qt::Key_Backspace);
        // Key clicks for plain letters; the others as an input method gives them.
        bool ascii = true;
        for (const QChar c : text)
            ascii = ascii && c.unicode() < 128;
        if (ascii)
            QTest::keyClicks(line, text);
        else
            line->insert(text);
    }
    QWidget *card(const QString &id) { return screen->grid()->card(id); }
    QString shownTitle(const QString &name)
    {
        auto *label = find<ElidedLabel>(name);
        return label ? label->text() : QString();
    }
    QString emptyState()
    {
        for (const char *key : {"empty-first", "empty-nothing", "empty-folder"})
            if (find(QLatin1String(key)))
                return QLatin1String(key);
        return QString();
    }
    // The library as a new start would read it from disk.
    Library onDisk()
    {
        wait_task::wait(_controller->flush());
        return wait_task::wait(FileLibraryStore::at(directory)->load());
    }

    // A summer Wednesday noon.
    const DateTime now = DateTime::fromLocal(QDate(2026, 6, 10), QTime(12, 0));
    std::unique_ptr<test_env::FakeClock> clock;
    QString directory;
    LibraryScreen *screen = nullptr;
    core::Navigator *nav = nullptr;
    std::vector<Opened> opened;

private:
    std::unique_ptr<NotesController> _controller;
    std::unique_ptr<test_env::ScopedTimeZone> _zone;
};

// ---- layout -------------------------------------------------------------------------------

TEST_F(LibraryScreenTest, GridColumnsAndCellHeightsFollowTheWindowWidth)
{
    // Two notebooks in a tall window: no scroll bar takes width from the grid.
    Library library;
    for (int i = 0; i < 2; ++i)
        library.notebooks.push_back(makeNotebook(QStringLiteral("Cuaderno %1").arg(i), 1));
    open(std::move(library));
    window->resize(1000, 1600);
    const struct {
        int window, margin, grid, columns;
    } cases[] = {{599, 20, 559, 2}, {600, 32, 536, 3}, {964, 32, 900, 4}, {1214, 32, 1150, 5}, {1400, 32, 1336, 5}};
    show();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.window);
        window->resize(c.window, 1600);
        nav->resize(window->size());
        settle();
        EXPECT_EQ(AppSpace::margin(screen), c.margin);
        EXPECT_EQ(screen->grid()->width(), c.grid);
        EXPECT_EQ(screen->grid()->mapTo(screen, QPoint()).x(), c.margin);
        EXPECT_EQ(screen->grid()->columns(), c.columns);
        const qreal cell = (c.grid - (c.columns - 1) * 20.0) / c.columns;
        EXPECT_DOUBLE_EQ(screen->grid()->cellHeight(), cell * 4 / 3 + 64);
        // The second card stands one cell and one gap to the right of the first.
        const QRect first = card(lib().notebooks[0]->id)->geometry();
        const QRect second = card(lib().notebooks[1]->id)->geometry();
        EXPECT_NEAR(second.x() - first.x(), cell + 20, 1);
        EXPECT_NEAR(first.height(), cell * 4 / 3 + 64, 1);
    }
    EXPECT_DOUBLE_EQ(library_cards::gridMetrics(900, false).cellHeight, 344);
}

// The grid is as tall as its rows at the width it has, whatever the window
// did before: every card whole (caption and options inside the grid), and
// the last one reached by scrolling, after each resize.
TEST_F(LibraryScreenTest, TheGridIsAsTallAsItsRowsAfterEveryResize)
{
    Library library;
    for (int i = 0; i < 14; ++i)
        library.notebooks.push_back(makeNotebook(QStringLiteral("Cuaderno %1").arg(i), 1));
    open(std::move(library));
    window->resize(1440, 900);
    show();
    for (const QSize size : {QSize(1280, 720), QSize(800, 600), QSize(560, 700), QSize(1280, 720)}) {
        SCOPED_TRACE(size.width());
        window->resize(size);
        nav->resize(window->size());
        settle();
        LibraryGrid *grid = screen->grid();
        ASSERT_TRUE(grid->isVisible());
        const int rows = (14 + grid->columns() - 1) / grid->columns();
        EXPECT_GE(grid->height(), int(rows * grid->cellHeight() + (rows - 1) * 20.0));
        auto *scroll = find<QScrollArea>(QStringLiteral("library-scroll"));
        ASSERT_NE(scroll, nullptr);
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        settle();
        QWidget *last = card(lib().notebooks.back()->id);
        ASSERT_NE(last, nullptr);
        EXPECT_TRUE(last->isVisible());
        EXPECT_LE(last->geometry().bottom(), grid->height() - 1);
        // The options button of the last card shows inside the scrolled view.
        auto *options = last->findChild<QWidget *>(QStringLiteral("notebook-options"));
        ASSERT_NE(options, nullptr);
        const QRect shown(options->mapTo(scroll->viewport(), QPoint()), options->size());
        EXPECT_TRUE(scroll->viewport()->rect().contains(shown)) << shown.y() << " " << scroll->viewport()->height();
        scroll->verticalScrollBar()->setValue(0);
    }
}

TEST_F(LibraryScreenTest, RelativeDates)
{
    const qint64 minute = 60'000'000;
    const struct {
        qint64 ago;
        const char *text;
    } cases[] = {
        {-5 * minute, "Ahora"},
        {59'999'999, "Ahora"},
        {minute, "Hace 1 min"},
        {59 * minute, "Hace 59 min"},
        {60 * minute, "Hace 1 h"},
        {24 * 60 * minute - 1, "Hace 23 h"},
        {24 * 60 * minute, "Hace 1 día"},
        {7 * 24 * 60 * minute - 1, "Hace 6 días"},
        {7 * 24 * 60 * minute, "3 jun 2026"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(library_screen::relativeDate(nullptr, now.addMicros(-c.ago)), QString::fromUtf8(c.text)) << c.text;
    app_language::appLanguage().setValue(QStringLiteral("en"));
    EXPECT_EQ(library_screen::relativeDate(nullptr, now.addMicros(-24 * 60 * minute)), "1 day ago");
    EXPECT_EQ(library_screen::relativeDate(nullptr, now.addDays(-30)), "May 11, 2026");
}

// ---- what the screen shows ----------------------------------------------------------------

TEST_F(LibraryScreenTest, EmptyStatesAndTheContinueCard)
{
    open(Library{});
    show();
    EXPECT_EQ(emptyState(), "empty-first");
    EXPECT_EQ(find(QStringLiteral("continue-card")), nullptr);
    type(QStringLiteral("tour-search"), QStringLiteral("zz"));
    settle();
    EXPECT_EQ(emptyState(), "empty-first"); // no notebook at all, even while searching

    // Opened yesterday but written a month ago: "Continuar" before one written a week ago.
    NotebookPtr read = makeNotebook(QStringLiteral("Historia"), 3);
    read->createdAt = now.addDays(-30);
    for (const NotePagePtr &p : read->pages)
        p->createdAt = p->updatedAt = now.addDays(-30);
    read->lastReadAt = now.addDays(-1);
    read->lastPageId = read->pages[1]->id;
    NotebookPtr written = makeNotebook(QStringLiteral("Física"), 1, QStringLiteral("f1"));
    written->createdAt = written->pages[0]->createdAt = written->pages[0]->updatedAt = now.addDays(-7);
    lib().notebooks = {written, read};
    lib().folders.push_back(NotebookFolder{QStringLiteral("f1"), QStringLiteral("Ciencias"), std::nullopt});
    lib().folders.push_back(NotebookFolder{QStringLiteral("f2"), QStringLiteral("Vacía"), std::nullopt});
    type(QStringLiteral("tour-search"), QString());
    ctl().changed();
    settle();
    EXPECT_EQ(emptyState(), QString());
    EXPECT_EQ(shownTitle(QStringLiteral("continue-title")), "Historia");
    EXPECT_EQ(shownTitle(QStringLiteral("continue-line")), "Página 2 de 3 · Hace 1 día");
    auto *readCard = qobject_cast<NotebookCard *>(card(read->id));
    ASSERT_NE(readCard, nullptr);
    EXPECT_EQ(readCard->look().caption, "3 páginas · 11 may 2026"); // the writing time, not the reading
    click(find(QStringLiteral("continue-card")));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].notebookId, read->id);
    EXPECT_EQ(opened[0].pageId, read->pages[1]->id);
    EXPECT_FALSE(opened[0].reading);

    // Blanks only: not searching (folders and top-level notebooks show) but no "Continuar".
    type(QStringLiteral("tour-search"), QStringLiteral("  "));
    settle();
    EXPECT_FALSE(screen->searching());
    EXPECT_NE(card(QStringLiteral("f1")), nullptr);
    EXPECT_EQ(find(QStringLiteral("continue-card")), nullptr);

    // No title matches and no hits.
    type(QStringLiteral("tour-search"), QStringLiteral("zzz"));
    ASSERT_TRUE(test_env::waitUntil([&] { return screen->searchCount() > 0; }));
    EXPECT_EQ(emptyState(), "empty-nothing");
    EXPECT_EQ(find<EmptyState>(QStringLiteral("empty-nothing"))->actionButton(), nullptr);

    // An empty folder.
    type(QStringLiteral("tour-search"), QString());
    settle();
    click(qobject_cast<FolderCard *>(card(QStringLiteral("f2")))->cover());
    settle();
    EXPECT_EQ(screen->folderId(), QStringLiteral("f2"));
    EXPECT_EQ(emptyState(), "empty-folder");
    EXPECT_EQ(find(QStringLiteral("continue-card")), nullptr);
}

TEST_F(LibraryScreenTest, LocationBarThroughNestedFoldersAndTheTrashButton)
{
    Library library;
    const auto folder = [&](const char *id, const char *title, std::optional<QString> parent) {
        library.folders.push_back(NotebookFolder{QLatin1String(id), QString::fromUtf8(title), parent});
    };
    folder("a", "Primero", std::nullopt);
    folder("b", "Anatomía", QStringLiteral("a"));
    folder("c", "Huesos", QStringLiteral("b"));
    library.notebooks.push_back(makeNotebook(QStringLiteral("Cráneo"), 2, QStringLiteral("c")));
    library.notebooks.push_back(makeNotebook(QStringLiteral("Suelto"), 1));
    open(std::move(library));
    show();

    // The top level: no back button, no trash button while the trash is empty.
    EXPECT_EQ(shownTitle(QStringLiteral("location-title")), "Mi biblioteca");
    EXPECT_EQ(find(QStringLiteral("location-back")), nullptr);
    EXPECT_EQ(find(QStringLiteral("trash-button")), nullptr);
    auto *folderCard = qobject_cast<FolderCard *>(card(QStringLiteral("a")));
    ASSERT_NE(folderCard, nullptr);
    // One of each reads in the singular, in either language.
    EXPECT_EQ(folderCard->look().caption, "1 cuaderno · 1 carpeta");
    EXPECT_EQ(qobject_cast<NotebookCard *>(card(lib().notebooks[1]->id))->look().caption.section(" · ", 0, 0),
              "1 página");
    app_language::appLanguage().setValue(QStringLiteral("en"));
    settle();
    EXPECT_EQ(qobject_cast<FolderCard *>(card(QStringLiteral("a")))->look().caption, "1 notebook · 1 folder");
    EXPECT_EQ(qobject_cast<NotebookCard *>(card(lib().notebooks[1]->id))->look().caption.section(" · ", 0, 0),
              "1 page");
    app_language::appLanguage().setValue(QStringLiteral("es"));
    settle();

    const struct {
        const char *open, *path, *title, *back;
    } steps[] = {
        {"a", "", "Primero", "Volver a Mi biblioteca"},
        {"b", "Primero", "Anatomía", "Volver a la carpeta de arriba"},
        {"c", "Primero › Anatomía", "Huesos", "Volver a la carpeta de arriba"},
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(s.open);
        click(qobject_cast<FolderCard *>(card(QLatin1String(s.open)))->cover());
        settle();
        EXPECT_EQ(screen->folderId(), QLatin1String(s.open));
        EXPECT_EQ(shownTitle(QStringLiteral("location-path")), QString::fromUtf8(s.path));
        EXPECT_EQ(shownTitle(QStringLiteral("location-title")), QString::fromUtf8(s.title));
        EXPECT_EQ(find(QStringLiteral("location-back"))->toolTip(), QString::fromUtf8(s.back));
        EXPECT_NE(find(QStringLiteral("location-options")), nullptr);
    }
    EXPECT_EQ(screen->grid()->items().size(), 1u);
    EXPECT_EQ(screen->grid()->items()[0].notebook.title, "Cráneo");
    // A notebook in the trash: still no trash button inside a folder.
    Trash::trashNotebook(ctl(), *lib().notebooks[1]);
    settle();
    EXPECT_EQ(find(QStringLiteral("trash-button")), nullptr);
    for (const char *parent : {"b", "a", ""}) {
        clickName(QStringLiteral("location-back"));
        EXPECT_EQ(screen->folderId().value_or(QString()), QLatin1String(parent));
    }
    EXPECT_EQ(find(QStringLiteral("location-back")), nullptr);

    // At the top level the trash button counts the entries and opens the trash.
    IconButton *trash = find<IconButton>(QStringLiteral("trash-button"));
    ASSERT_NE(trash, nullptr);
    EXPECT_EQ(trash->toolTip(), "Papelera (1)");
    click(trash);
    EXPECT_TRUE(test_env::waitUntil([&] { return nav->depth() == 2; }));
    EXPECT_NE(qobject_cast<TrashScreen *>(nav->top()), nullptr);
}

TEST_F(LibraryScreenTest, ANotebookCardOpensTheEditorOnTheResumePage)
{
    library_hooks::openEditor = nullptr; // the real editor
    Library library;
    NotebookPtr notebook = makeNotebook(QStringLiteral("Historia"), 3);
    notebook->lastPageId = notebook->pages[2]->id;
    library.notebooks.push_back(notebook);
    open(std::move(library));
    show();
    click(qobject_cast<NotebookCard *>(card(notebook->id))->cover());
    ASSERT_TRUE(test_env::waitUntil([&] { return nav->depth() == 2; }));
    auto *editor = qobject_cast<EditorScreen *>(nav->top());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->notebook(), notebook);
}

// Each import choice of the sheet asks for its kind of file; cancelling the
// file dialog leaves the library as it was and the import idle.
TEST_F(LibraryScreenTest, TheImportSheetStartsTheImportOfEachKind)
{
    open(Library{});
    show();
    std::vector<QStringList> asked;
    file_dialogs::setForTests([&](const file_dialogs::Request &request) {
        QStringList extensions;
        for (const file_dialogs::TypeGroup &group : request.groups)
            extensions += group.extensions;
        asked.push_back(extensions);
        return QStringList();
    });
    const std::pair<const char *, const char *> cases[] = {
        {"import-pdf", "pdf"}, {"import-slides", "pptx"}, {"import-document", "docx"}, {"import-images", "jpg"}};
    for (const auto &[choice, extension] : cases) {
        const size_t before = asked.size();
        clickName(QStringLiteral("tour-import"));
        clickName(QLatin1String(choice));
        ASSERT_TRUE(test_env::waitUntil([&] { return asked.size() == before + 1; })) << choice;
        EXPECT_TRUE(asked.back().contains(QLatin1String(extension))) << choice;
        ASSERT_TRUE(test_env::waitUntil([&] { return !Importer::of(ctl()).busy(); })) << choice;
    }
    file_dialogs::setForTests(nullptr);
    EXPECT_TRUE(lib().notebooks.empty());
    EXPECT_EQ(Importer::of(ctl()).message(), std::nullopt);
}

// The import message: a success offers the notebook while it exists and
// stays a plain notice once it is gone; a failed import reads as an error.
TEST_F(LibraryScreenTest, TheImportMessageFollowsTheOutcomeAndTheImportedNotebook)
{
    open(Library{});
    show();
    const QString dir = test_env::freshDir(QStringLiteral("library-import-message"));
    QImage board(400, 300, QImage::Format_RGB32);
    board.fill(Qt::white);
    const QString photo = dir + QStringLiteral("/pizarra.png");
    ASSERT_TRUE(board.save(photo, "PNG"));
    // Pages made ready at once with the photo as their picture.
    class ReadyPdf : public PdfService {
    public:
        explicit ReadyPdf(QString image) : _image(std::move(image)) {}
        QCoro::Task<std::optional<PdfImportSource>> pick() const override { co_return std::nullopt; }
        QCoro::Task<PdfPageResult> page(QString, qint64, QStringList) const override
        {
            co_return PdfPageResult{QString(), _image, QStringLiteral("empty"), false};
        }
        bool available() const override { return true; }

    private:
        QString _image;
    };
    Importer::of(ctl()).setPdfService(std::make_shared<ReadyPdf>(photo));
    QStringList picked;
    file_dialogs::setForTests([&](const file_dialogs::Request &) { return picked; });
    const AskImportOptions answer = [](ImportPreview) -> QCoro::Task<std::optional<ImportOptions>> {
        co_return ImportOptions{PageLayout::full, PaperStyle::blank, {}, {}};
    };
    // The message box once it shows the tone (the screen rebuilds it on changes).
    const auto shownIn = [&](MessageTone tone) -> InlineMessage * {
        InlineMessage *box = nullptr;
        test_env::waitUntil([&] {
            box = find<InlineMessage>(QStringLiteral("import-message"));
            return box && box->tone() == tone;
        });
        return box && box->tone() == tone ? box : nullptr;
    };

    picked = {photo};
    wait_task::wait(Importer::of(ctl()).importFile(ImportKind::images, answer, std::nullopt), 180000);
    ASSERT_EQ(lib().notebooks.size(), 1u);
    InlineMessage *box = shownIn(MessageTone::success);
    ASSERT_NE(box, nullptr);
    EXPECT_NE(box->actionButton(), nullptr);

    ctl().deleteNotebook(*lib().notebooks.front());
    box = shownIn(MessageTone::info);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->actionButton(), nullptr);

    picked = {dir + QStringLiteral("/missing.png")};
    wait_task::wait(Importer::of(ctl()).importFile(ImportKind::images, answer, std::nullopt), 180000);
    box = shownIn(MessageTone::error);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->actionButton(), nullptr);
    file_dialogs::setForTests(nullptr);
}

// "Convertir a texto" and "Exportar PDF o imagen" open their screens for the notebook.
TEST_F(LibraryScreenTest, TheNotebookMenuOpensTheTextAndExportScreens)
{
    Library library;
    NotebookPtr notebook = makeNotebook(QStringLiteral("Historia"), 2);
    library.notebooks.push_back(notebook);
    open(std::move(library));
    show();
    const auto choose = [&](const char *key) {
        click(qobject_cast<NotebookCard *>(card(notebook->id))->optionsButton());
        clickName(QStringLiteral("book-menu-") + QLatin1String(key));
    };
    choose("text");
    ASSERT_TRUE(test_env::waitUntil([&] { return qobject_cast<TextScreen *>(nav->top()) != nullptr; }));
    EXPECT_EQ(qobject_cast<TextScreen *>(nav->top())->_page, notebook->resumePage());
    nav->removeRoute(nav->top());
    ASSERT_TRUE(test_env::waitUntil([&] { return nav->depth() == 1; }));
    settle();
    choose("export");
    ASSERT_TRUE(test_env::waitUntil([&] { return qobject_cast<NoteExportScreen *>(nav->top()) != nullptr; }));
}

// A right click, or the menu key, on a card opens the card's menu, as its
// options button does.
TEST_F(LibraryScreenTest, ARightClickOrTheMenuKeyOnACardOpensItsMenu)
{
    Library library;
    library.folders.push_back(NotebookFolder{QStringLiteral("f"), QStringLiteral("Ciencias"), std::nullopt});
    NotebookPtr notebook = makeNotebook(QStringLiteral("Historia"), 2);
    library.notebooks.push_back(notebook);
    open(std::move(library));
    show();
    const struct {
        QString id, menu;
        QContextMenuEvent::Reason reason;
    } cases[] = {{notebook->id, QStringLiteral("book-menu-text"), QContextMenuEvent::Mouse},
                 {QStringLiteral("f"), QStringLiteral("folder-menu-rename"), QContextMenuEvent::Keyboard}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.menu.toStdString());
        QWidget *shown = card(c.id);
        ASSERT_NE(shown, nullptr);
        // Delivered where the pointer is (the cover), as the window system does.
        const QPoint at = shown->rect().center();
        QWidget *under = shown->childAt(at);
        QWidget *target = under ? under : shown;
        QContextMenuEvent event(c.reason, target->mapFrom(shown, at), target->mapToGlobal(target->mapFrom(shown, at)));
        QApplication::sendEvent(target, &event);
        EXPECT_TRUE(event.isAccepted());
        ASSERT_TRUE(test_env::waitUntil([&] { return find(c.menu) != nullptr; }));
        QTest::keyClick(find(c.menu), Qt::Key_Escape);
        ASSERT_TRUE(test_env::waitUntil([&] { return find(c.menu) == nullptr; }));
        settle();
    }
    EXPECT_TRUE(opened.empty()) << "a right click opens no notebook";
}

// ---- search ---------------------------------------------------------------------------------

TEST_F(LibraryScreenTest, SearchWhileTyping)
{
    Library library;
    library.folders.push_back(NotebookFolder{QStringLiteral("f"), QStringLiteral("Ciencias"), std::nullopt});
    NotebookPtr cells = makeNotebook(QStringLiteral("Células"), 2, QStringLiteral("f"));
    cells->pages[1]->title = QStringLiteral("La mitocondria");
    NotebookPtr other = makeNotebook(QStringLiteral("Mitología"), 1);
    other->pages[0]->title = QStringLiteral("Mitos griegos");
    library.notebooks = {cells, other, makeNotebook(QStringLiteral("Latín"), 1)};
    open(std::move(library));
    show();

    // Fast typing runs one search, 250 ms after the last key; the title filter follows every key.
    type(QStringLiteral("tour-search"), QStringLiteral("mit"));
    settle();
    EXPECT_EQ(screen->searchCount(), 0);
    EXPECT_TRUE(screen->searching());
    QStringList shown;
    for (const LibraryGrid::Item &item : screen->grid()->items())
        shown << (item.folder ? QStringLiteral("folder ") + item.folderLook.title : item.notebook.title);
    EXPECT_EQ(shown, QStringList{"Mitología"});
    ASSERT_TRUE(test_env::waitUntil([&] { return screen->searchCount() == 1; }));
    QTest::qWait(400);
    EXPECT_EQ(screen->searchCount(), 1);
    ASSERT_EQ(screen->results().size(), 2u); // "La mitocondria", "Mitos griegos"
    EXPECT_NE(find(QStringLiteral("define-button")), nullptr);

    // A one-letter query across all folders: titles only, no definition button, no hits.
    type(QStringLiteral("tour-search"), QStringLiteral("é"));
    ASSERT_TRUE(test_env::waitUntil([&] { return screen->searchCount() == 2; }));
    shown.clear();
    for (const LibraryGrid::Item &item : screen->grid()->items())
        shown << item.notebook.title;
    EXPECT_EQ(shown, QStringList{"Células"}); // folded: "e" inside "células", in a folder
    EXPECT_EQ(find(QStringLiteral("define-button")), nullptr);
    EXPECT_EQ(find(QStringLiteral("page-hit")), nullptr);

    // A hit opens its page; once its notebook is in the trash, it opens nothing.
    type(QStringLiteral("tour-search"), QStringLiteral("mitocondria"));
    ASSERT_TRUE(test_env::waitUntil([&] { return screen->searchCount() == 3; }));
    ASSERT_EQ(screen->results().size(), 1u);
    EXPECT_EQ(SearchResults::titleLine(screen->results()[0]), "Células · La mitocondria");
    clickName(QStringLiteral("page-hit"));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].pageId, cells->pages[1]->id);
    Trash::trashNotebook(ctl(), *cells);
    settle();
    ASSERT_NE(find(QStringLiteral("page-hit")), nullptr); // the hits stay until the next search
    clickName(QStringLiteral("page-hit"));
    EXPECT_EQ(opened.size(), 1u);
}

TEST_F(LibraryScreenTest, HitCardsAreMadeNearTheViewAndReusedByTheNextSearch)
{
    // 120 pages whose titles match, capped at 100 hits; every third page has a
    // long text, so that excerpts take one to three lines.
    Library library;
    for (const QString &title : {QStringLiteral("Historia"), QStringLiteral("Geografía")}) {
        NotebookPtr n = makeNotebook(title, 60);
        for (int i = 0; i < 60; ++i) {
            n->pages[size_t(i)]->title = QStringLiteral("Tema %1").arg(i + 1);
            if (i % 3 == 0)
                n->pages[size_t(i)]->recognizedText = QStringLiteral("Resumen del tema con las fechas, los lugares y las "
                                                           "personas que conviene repasar antes del examen final. ")
                                                .repeated(i % 9 == 0 ? 3 : 1);
        }
        library.notebooks.push_back(n);
    }
    open(std::move(library));
    show();
    const auto shownHits = [&] {
        std::vector<AppCard *> out;
        for (AppCard *card : window->findChildren<AppCard *>(QStringLiteral("page-hit")))
            if (card->isVisible())
                out.push_back(card);
        std::sort(out.begin(), out.end(), [](AppCard *a, AppCard *b) { return a->y() < b->y(); });
        return out;
    };
    // Each card shown stands for its hit: its spoken title, and a height that
    // holds its excerpt at its width.
    const auto checkShown = [&] {
        const std::vector<AppCard *> cards = shownHits();
        ASSERT_FALSE(cards.empty());
        for (AppCard *card : cards) {
            EXPECT_EQ(card->height(), card->heightForWidth(card->width())) << card->accessibleName().toStdString();
            const auto hit = std::find_if(screen->results().begin(), screen->results().end(),
                                          [&](const SearchHit &h) { return SearchResults::titleLine(h) == card->accessibleName(); });
            EXPECT_NE(hit, screen->results().end()) << card->accessibleName().toStdString();
        }
    };

    type(QStringLiteral("tour-search"), QStringLiteral("tema"));
    ASSERT_TRUE(test_env::waitUntil([&] { return screen->searchCount() == 1; }));
    ASSERT_EQ(screen->results().size(), size_t(SearchResults::cap));
    settle();
    SearchResults *list = screen->searchResults();
    const int made = list->madeTiles();
    EXPECT_GT(made, 0);
    EXPECT_LT(made, 40); // not one card per hit
    checkShown();
    EXPECT_EQ(shownHits().front()->accessibleName(), QStringLiteral("Historia · Tema 1"));

    // At the end of the list the cards of the first hits show the last ones,
    // with the closing line below; a tap opens the hit the card shows now.
    QScrollBar *bar = screen->scrollArea()->verticalScrollBar();
    bar->setValue(bar->maximum());
    settle();
    checkShown();
    EXPECT_LE(list->madeTiles(), made + 8);
    EXPECT_NE(find(QStringLiteral("search-cap")), nullptr);
    AppCard *last = shownHits().back();
    EXPECT_EQ(last->accessibleName(), SearchResults::titleLine(screen->results().back()));
    click(last);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].pageId, screen->results().back().page->id);

    // The next search takes the cards it needs from those made.
    const int before = list->madeTiles();
    type(QStringLiteral("tour-search"), QStringLiteral("tema 7"));
    ASSERT_TRUE(test_env::waitUntil([&] { return screen->searchCount() == 2; }));
    settle();
    ASSERT_EQ(screen->results().size(), 2u);
    EXPECT_EQ(list->madeTiles(), before);
    checkShown();
    const std::vector<AppCard *> cards = shownHits();
    ASSERT_EQ(cards.size(), 2u);
    EXPECT_EQ(cards[0]->accessibleName(), QStringLiteral("Historia · Tema 7"));
    EXPECT_EQ(cards[1]->accessibleName(), QStringLiteral("Geografía · Tema 7"));
    EXPECT_EQ(find(QStringLiteral("search-cap")), nullptr);
    click(cards[1]);
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[1].pageId, lib().notebooks[1]->pages[6]->id);
}

// ---- a person's road --------------------------------------------------------------------------

TEST_F(LibraryScreenTest, PersonsRoadThroughFoldersAndNotebooksOnDisk)
{
    open(Library{});
    show();
    const auto folderNamed = [&](const QString &title) {
        for (const NotebookFolder &f : lib().folders)
            if (f.title == title)
                return f;
        return NotebookFolder{};
    };

    // A folder at the top level, then a subfolder inside it: the screen follows into each.
    clickName(QStringLiteral("new-folder-button"));
    type(QStringLiteral("edit-title-field"), QStringLiteral("  Ciencias "));
    clickName(QStringLiteral("edit-title-save"));
    ASSERT_TRUE(test_env::waitUntil([&] { return lib().folders.size() == 1; }));
    const QString sciences = folderNamed(QStringLiteral("Ciencias")).id;
    EXPECT_EQ(screen->folderId(), sciences);
    EXPECT_EQ(emptyState(), "empty-first"); // still no notebook at all
    clickName(QStringLiteral("new-folder-button"));
    type(QStringLiteral("edit-title-field"), QStringLiteral("Biología"));
    QTest::keyClick(find<AppTextField>(QStringLiteral("edit-title-field"))->editor(), Qt::Key_Return);
    ASSERT_TRUE(test_env::waitUntil([&] { return lib().folders.size() == 2; }));
    const QString biology = folderNamed(QStringLiteral("Biología")).id;
    EXPECT_EQ(folderNamed(QStringLiteral("Biología")).parentId, sciences);
    EXPECT_EQ(screen->folderId(), biology);
    clickName(QStringLiteral("location-back"));

    // A notebook inside "Ciencias": a blank name is refused, then it is made and opened.
    clickName(QStringLiteral("tour-new-notebook"));
    clickName(QStringLiteral("notebook-create"));
    EXPECT_EQ(find<AppTextField>(QStringLiteral("notebook-name"))->fields().errorText,
              "Escribe un nombre para tu cuaderno");
    type(QStringLiteral("notebook-name"), QStringLiteral("Células"));
    // The kind pills follow each click; the last one is what is made.
    auto *kinds = find<SegmentedPillsBase>(QStringLiteral("notebook-kind"));
    ASSERT_NE(kinds, nullptr);
    click(kinds->segment(1));
    EXPECT_EQ(kinds->selectedIndex(), 1);
    EXPECT_TRUE(kinds->segment(1)->isSemanticSelected());
    EXPECT_NE(find(QStringLiteral("notebook-math-note")), nullptr);
    click(kinds->segment(0));
    EXPECT_EQ(kinds->selectedIndex(), 0);
    click(kinds->segment(1));
    EXPECT_EQ(kinds->selectedIndex(), 1);
    clickName(QStringLiteral("notebook-color-2"));
    clickName(QStringLiteral("notebook-create"));
    ASSERT_TRUE(test_env::waitUntil([&] { return lib().notebooks.size() == 1; }));
    NotebookPtr notebook = lib().notebooks[0];
    EXPECT_EQ(notebook->title, "Células");
    EXPECT_EQ(notebook->kind, NotebookKind::math);
    EXPECT_EQ(notebook->folderId, sciences);
    EXPECT_EQ(notebook->color, 0xFFB26D4Bu);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].notebookId, notebook->id);
    Library disk = onDisk();
    ASSERT_EQ(disk.notebooks.size(), 1u);
    EXPECT_EQ(disk.notebooks[0]->folderId, sciences);
    EXPECT_EQ(disk.folders.size(), 2u);

    // Rename from the card's menu: the name is trimmed.
    settle();
    click(qobject_cast<NotebookCard *>(card(notebook->id))->optionsButton());
    clickName(QStringLiteral("book-menu-rename"));
    type(QStringLiteral("edit-title-field"), QStringLiteral(" Células eucariotas  "));
    clickName(QStringLiteral("edit-title-save"));
    ASSERT_TRUE(test_env::waitUntil([&] { return notebook->title == "Células eucariotas"; }));
    EXPECT_EQ(titles(onDisk()), QStringList{"Células eucariotas"});

    // Move the notebook into "Biología", offered below "Ciencias" with "Ciencias" ticked.
    click(qobject_cast<NotebookCard *>(card(notebook->id))->optionsButton());
    clickName(QStringLiteral("book-menu-move"));
    clickName(QStringLiteral("folder-choice-") + biology);
    ASSERT_TRUE(test_env::waitUntil([&] { return notebook->folderId == biology; }));
    EXPECT_EQ(onDisk().notebooks[0]->folderId, biology);
    EXPECT_EQ(screen->grid()->items().size(), 1u); // "Biología" left; the notebook went inside

    // Move "Ciencias": neither it nor its subfolder is offered; "Sin carpeta" is ticked.
    click(qobject_cast<FolderCard *>(card(biology))->cover());
    settle();
    clickName(QStringLiteral("location-back"));
    clickName(QStringLiteral("location-back"));
    click(qobject_cast<FolderCard *>(card(sciences))->optionsButton());
    clickName(QStringLiteral("folder-menu-move"));
    ASSERT_NE(find(QStringLiteral("folder-chooser")), nullptr);
    EXPECT_EQ(find(QStringLiteral("folder-choice-") + sciences), nullptr);
    EXPECT_EQ(find(QStringLiteral("folder-choice-") + biology), nullptr);
    EXPECT_TRUE(find<Pressable>(QStringLiteral("folder-choice-none"))->isSemanticSelected());
    core::closeOverlay(find(QStringLiteral("folder-chooser")));
    settle();
    EXPECT_EQ(screen->_destinations(sciences).size(), 0u);
    ASSERT_EQ(screen->_destinations(std::nullopt).size(), 2u);
    EXPECT_EQ(screen->_destinations(std::nullopt)[1].depth, 1);

    // Delete the notebook, then undo.
    click(qobject_cast<FolderCard *>(card(sciences))->cover());
    settle();
    click(qobject_cast<FolderCard *>(card(biology))->cover());
    settle();
    click(qobject_cast<NotebookCard *>(card(notebook->id))->optionsButton());
    clickName(QStringLiteral("book-menu-delete"));
    clickName(QStringLiteral("confirm-delete-confirm"));
    ASSERT_TRUE(test_env::waitUntil([&] { return lib().notebooks.empty(); }));
    disk = onDisk();
    EXPECT_TRUE(disk.notebooks.empty());
    EXPECT_EQ(disk.trash.size(), 1u);
    EXPECT_EQ(emptyState(), "empty-first");
    SnackBar *snack = core::OverlayHost::of(window.get())->currentSnack();
    ASSERT_NE(snack, nullptr);
    click(snack->actionButton());
    ASSERT_TRUE(test_env::waitUntil([&] { return lib().notebooks.size() == 1; }));
    disk = onDisk();
    EXPECT_EQ(titles(disk), QStringList{"Células eucariotas"});
    EXPECT_EQ(disk.notebooks[0]->folderId, biology);
    EXPECT_TRUE(disk.trash.empty());

    // Delete the open folder from the location bar: back to its parent; its notebook moves up.
    clickName(QStringLiteral("location-options"));
    clickName(QStringLiteral("folder-menu-delete"));
    clickName(QStringLiteral("confirm-delete-confirm"));
    ASSERT_TRUE(test_env::waitUntil([&] { return lib().folders.size() == 1; }));
    EXPECT_EQ(screen->folderId(), sciences);
    disk = onDisk();
    ASSERT_EQ(disk.notebooks.size(), 1u);
    EXPECT_EQ(disk.notebooks[0]->folderId, sciences);
    EXPECT_EQ(disk.folders.size(), 1u);
}

} // namespace
