// The page menu's actions on the editor: the menu shows the entries for the
// screen's state, the screen runs the one chosen.
#include "screens/editor/editor_screen.h"

#include "controller.h"
#include "screens/editor/note_export.h"
#include "recognition_service.h"
#include "screens/screens.h"
#include "screens/editor/text_screen.h"
#include "trash.h"
#include "screens/trash/trash_screen.h"
#include "ui/components/text_controller.h"

#include <QPointer>

#include <algorithm>

namespace {

const QString kClearMessage =
    QStringLiteral("Se borrarán los trazos. Puedes recuperarlos con Deshacer mientras la app esté abierta.");
const QString kDeleteMessage =
    QStringLiteral("Irá a la papelera con todos sus trazos. Podrás recuperarla durante 30 días.");

} // namespace

std::vector<page_menu::Entry> EditorScreen::pageMenuEntries() const
{
    // The values are matched by position, so their order has to follow the fields of the type that
    // page_menu::entries() takes: page count, bookmark count, then the flags for bookmarked,
    // converted strokes, original ink shown, any strokes, and a maths notebook.
    return page_menu::entries({int(_notebook->pages.size()), int(_notebook->bookmarks.size()), _bookmarked(),
                               !_page->convertedStrokeIds.isEmpty(), _page->showOriginalInk, !_page->strokes.empty(),
                               _notebook->kind == NotebookKind::math});
}

// Shows the menu for the state at this moment and runs the choice. The screen may close while the
// menu is open, so it is checked before the key is used.
QCoro::Task<void> EditorScreen::openPageMenu(QWidget *anchor)
{
    QPointer<EditorScreen> self(this);
    QCoro::Task<std::optional<QString>> choosing = page_menu::choose(anchor, pageMenuEntries());
    const std::optional<QString> key = co_await std::move(choosing);
    if (!self || !key)
        co_return;
    QCoro::Task<void> running = self->runPageAction(*key);
    co_await std::move(running);
}

// Notebook and page are held from the start, so renaming, clearing and deleting act on the page
// shown when the entry was chosen, even if the screen moves to another during a dialog. The
// controller is taken as a reference so that later steps need not go through the screen.
QCoro::Task<void> EditorScreen::runPageAction(QString key)
{
    QPointer<EditorScreen> self(this);
    NotesController &controller = _controller;
    const NotebookPtr notebook = _notebook;
    const NotePagePtr page = _page;
    // The entries are built afresh and the key must be among them and enabled. The state may have
    // changed since the menu opened, and a direct caller gets the same check.
    const std::vector<page_menu::Entry> list = pageMenuEntries();
    if (std::none_of(list.begin(), list.end(), [&](const page_menu::Entry &e) { return e.key == key && e.enabled; }))
        co_return;

    if (key == QLatin1String("math")) {
        QCoro::Task<void> opening = _openMath();
        co_await std::move(opening);
    } else if (key == QLatin1String("study")) {
        QCoro::Task<void> studying = _study();
        co_await std::move(studying);
    } else if (key == QLatin1String("read")) {
        QCoro::Task<void> reading = _read();
        co_await std::move(reading);
    } else if (key == QLatin1String("focus")) {
        setState([this] { _focusMode = true; });
    } else if (key == QLatin1String("settings")) {
        QCoro::Task<void> showing = _writingSettings();
        co_await std::move(showing);
    } else if (key == QLatin1String("paper")) {
        QCoro::Task<void> showing = _paperSettings();
        co_await std::move(showing);
    } else if (key == QLatin1String("bookmark")) {
        _toggleBookmark();
    } else if (key == QLatin1String("goto")) {
        QCoro::Task<void> going = _goToPage();
        co_await std::move(going);
    } else if (key == QLatin1String("bookmarks")) {
        QCoro::Task<void> showing = _showBookmarks();
        co_await std::move(showing);
    } else if (key == QLatin1String("export")) {
        QCoro::Task<void> exporting = note_export::openExport(this, notebook, page);
        co_await std::move(exporting);
    } else if (key == QLatin1String("text")) {
        // Pending changes are saved before the text screen opens. That wait can outlast the
        // screen, and the page may change during it, so the call below reads the page through the
        // checked pointer.
        QCoro::Task<void> saving = controller.flush();
        co_await std::move(saving);
        if (!self)
            co_return;
        QCoro::Task<void> showing =
            text_screen::openText(self, controller, notebook, self->_page, self->recognition());
        co_await std::move(showing);
        if (!self)
            co_return;
        // The text screen may have changed the page's text.
        self->_textController->setText(self->_page->recognizedText);
        // An empty change still queues a refresh, which carries the new text into the widgets.
        self->setState({});
    } else if (key == QLatin1String("original")) {
        page->showOriginalInk = !page->showOriginalInk;
        controller.changed(*page);
    } else if (key == QLatin1String("rename")) {
        QCoro::Task<std::optional<QString>> asking =
            screens::editTitle(this, QStringLiteral("Nombre de la página"), page->shownTitle());
        const std::optional<QString> name = co_await std::move(asking);
        if (!self || !name)
            co_return;
        page->title = *name;
        controller.changed(*page);
    } else if (key == QLatin1String("clear")) {
        QCoro::Task<bool> asking = screens::confirmDelete(this, QStringLiteral("¿Vaciar esta página?"), kClearMessage);
        const bool yes = co_await std::move(asking);
        if (!self || !yes)
            co_return;
        // An empty stroke list goes through the same call as a drawn or erased stroke, so the
        // controller handles clearing as one more replacement of strokes.
        controller.replaceStrokes(*page, {});
    } else if (key == QLatin1String("delete")) {
        QCoro::Task<bool> asking = screens::confirmDelete(this, QStringLiteral("¿Eliminar esta página?"), kDeleteMessage);
        const bool yes = co_await std::move(asking);
        // The page count is tested again after the dialog, because pages may have gone while it
        // was open. A notebook must keep at least one page: the editor falls back to the first
        // one.
        if (!self || !yes || notebook->pages.size() < 2)
            co_return;
        const auto &pages = notebook->pages;
        // Takes the first page that is not the one being deleted: from A, B, C, deleting A shows B
        // and deleting C shows A. At least two pages remain here, so the search finds one.
        const auto other = std::find_if(pages.begin(), pages.end(), [&](const NotePagePtr &p) { return p != page; });
        // Moves away before trashing, so the screen is not left on a page that has gone from the
        // notebook.
        self->_select(*other);
        const std::optional<json::Object> entry = Trash::trashPage(controller, *notebook, *page);
        trash_screen::showTrashed(self, controller, entry);
    } else if (key == QLatin1String("help")) {
        QCoro::Task<void> showing = page_menu::toolsHelp(this, controller);
        co_await std::move(showing);
    }
}
