/*
 * Builds the screen on which a notebook's page is written, and opens it from a notebook, a page id
 * or a notebook id. User actions change the screen's fields through setState() or the notes
 * through the controller, and both roads lead to scheduleRefresh(), which gathers them into one
 * refresh() on the next turn of the event loop. refresh() then pushes the state down into the app
 * bar, rail, tool bar, canvas, text boxes and text field, which are not a source of truth
 * themselves. Page changes go through _select(), and layoutSurface() places the layers whenever
 * the viewer's frame moves.
 */
#include "screens/editor/editor_screen.h"

#include "math/math_page_screen.h"

#include "app_language.h"
#include "screens/editor/class_recording.h"
#include "controller.h"
#include "core/clock.h"
#include "core/date_time.h"
#include "core/route_result.h"
#include "page_painter.h"
#include "screens/editor/ink_text_box.h"
#include "recognition_service.h"
#include "screens/editor/recording_controls.h"
#include "screens/editor/editor_toolbar.h"
#include "screens/editor/page_menu.h"
#include "screens/editor/page_rail.h"
#include "screens/editor/page_viewer.h"
#include "screens/editor/reading_screen.h"
#include "screens/study/study_screen.h"
#include "study/knowledge.h"
#include "text_font.h"
#include "transcription_service.h"
#include "screens/trash/trash_screen.h"
#include "ui/app_motion.h"
#include "ui/app_type.h"
#include "ui/components/elided_label.h"
#include "ui/components/icon_button.h"
#include "ui/components/inline_message.h"
#include "ui/components/pressable.h"
#include "ui/components/save_indicator.h"
#include "ui/components/text_controller.h"
#include "ui/native_widgets.h"
#include "ui/navigator.h"
#include "ui/overlay_host.h"
#include "screens/screens.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>

namespace editor_screen {

// Each bound belongs to the larger class: 900 is wide, 899 and 640 are medium, 639 is compact. The
// class decides whether the rail shows and whether the tool bar sits above the page or below it.
LayoutClass layoutFor(int width)
{
    if (width >= 900)
        return LayoutClass::wide;
    if (width >= 640)
        return LayoutClass::medium;
    return LayoutClass::compact;
}

// Waits until the pushed screen's route completes, so a caller that awaits this continues after
// the editor is left. The page may be null: the constructor then picks one. Without a navigator or
// notebook nothing opens.
QCoro::Task<void> openEditor(QWidget *context, NotesController &controller, NotebookPtr notebook, NotePagePtr page,
                             bool reading)
{
    core::Navigator *navigator = core::Navigator::of(context);
    if (!navigator || !notebook)
        co_return;
    auto *screen = new EditorScreen(controller, std::move(notebook), std::move(page));
    // Set before the push, because the first show of the screen decides by it between the reading
    // view and the tour.
    screen->reading = reading;
    QCoro::Task<std::optional<std::monostate>> route = navigator->push(screen);
    co_await std::move(route);
}

QCoro::Task<void> openPage(QWidget *context, NotesController &controller, QString pageId)
{
    // The search covers the whole library and gives the page together with its notebook; a page
    // that has gone is reported to the user.
    const auto found = knowledge::findPage(controller.library(), pageId);
    if (!found) {
        core::showAppSnack(context, QStringLiteral("Esa página ya no existe."));
        co_return;
    }
    QCoro::Task<void> opening = openEditor(context, controller, found->first, found->second);
    co_await std::move(opening);
}

QCoro::Task<void> openNotebook(QWidget *context, NotesController &controller, QString notebookId,
                               std::optional<QString> pageId)
{
    NotebookPtr notebook;
    for (const NotebookPtr &n : controller.library().notebooks)
        if (n->id == notebookId)
            notebook = n;
    // Unlike openPage(), an unknown notebook ends quietly, without a message.
    if (!notebook)
        co_return;
    // Stays null when no page id is given or the id is not in this notebook, which makes the
    // editor choose the page itself.
    NotePagePtr page;
    if (pageId)
        for (const NotePagePtr &p : notebook->pages)
            if (p->id == *pageId)
                page = p;
    QCoro::Task<void> open = openEditor(context, controller, notebook, page);
    co_await std::move(open);
}

} // namespace editor_screen

using editor_screen::LayoutClass;

namespace {
// The colour the page painter draws a page's text with.
constexpr quint32 pageTextInk = 0xFF223D43;
} // namespace

// ---- app bar ----------------------------------------------------------------------------

// The editor's app bar: back, the notebook title over the page title, and the
// actions (save state, pages, new page).
class EditorAppBar : public KitWidget {
public:
    // Reads the controller and notebook from the screen while the screen's own constructor still
    // runs, so the screen must have set both before it creates the bar.
    EditorAppBar(EditorScreen *screen) : _screen(screen)
    {
        setObjectName(QStringLiteral("editor-app-bar"));
        setFixedHeight(EditorScreen::appBarHeight);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(8, 0, 12, 1);
        row->setSpacing(4);
        auto *back = new IconButton(QStringLiteral("arrow_back"), QStringLiteral("Atrás"), [this] { _back(); });
        back->setObjectName(QStringLiteral("editor-back"));
        row->addWidget(back);
        auto *titleArea = new QWidget;
        auto *titles = new QVBoxLayout(titleArea);
        titles->setContentsMargins(4, 0, 8, 0);
        titles->setSpacing(0);
        TextStyle notebookStyle = AppType::titleMedium();
        notebookStyle.font.setPixelSize(17);
        notebookStyle.font.setWeight(QFont::Bold);
        _notebookTitle = new ElidedLabel(QString(), notebookStyle);
        _notebookTitle->setObjectName(QStringLiteral("editor-notebook-title"));
        TextStyle pageStyle = AppType::labelMedium();
        pageStyle.font.setPixelSize(12);
        _pageTitle = new ElidedLabel(QString(), pageStyle, ColorRole::inkSoft);
        _pageTitle->setObjectName(QStringLiteral("editor-page-title"));
        titles->addStretch();
        titles->addWidget(_notebookTitle);
        titles->addWidget(_pageTitle);
        titles->addStretch();
        // Tapping the titles renames the notebook.
        auto *rename = new Pressable(titleArea);
        rename->setObjectName(QStringLiteral("editor-title"));
        rename->setSemanticLabel(QStringLiteral("Renombrar cuaderno"));
        // The task is dropped on purpose: a QCoro coroutine starts at once and runs on without its
        // task object. The other buttons here do the same.
        rename->setOnTap([this] { (void)_screen->_renameNotebook(); });
        row->addWidget(rename, 1);
        // Built in the full form to match _compact, which starts false; sync() swaps it if the
        // layout turns out compact.
        _save = new SaveIndicator(&screen->controller(), false);
        _save->setObjectName(QStringLiteral("editor-save-indicator"));
        row->addWidget(_save);
        // The kind is read once, so the button is there or not for the whole life of the bar.
        if (screen->notebook()->kind == NotebookKind::math) {
            auto *math = new IconButton(QStringLiteral("functions"), QStringLiteral("Matemáticas de esta página"),
                                        [this] { (void)_screen->_openMath(); });
            math->setObjectName(QStringLiteral("editor-math-page"));
            row->addWidget(math);
        }
        auto *read = new IconButton(QStringLiteral("chrome_reader_mode"), QStringLiteral("Modo lectura y estudio"),
                                    [this] { (void)_screen->_read(); });
        read->setObjectName(QStringLiteral("tour-read"));
        row->addWidget(read);
        _studyButton = new IconButton(QStringLiteral("school"), QStringLiteral("Estudiar este cuaderno"),
                                      [this] { (void)_screen->_study(); });
        _studyButton->setObjectName(QStringLiteral("tour-study"));
        row->addWidget(_studyButton);
        _writing = new IconButton(QStringLiteral("tune"), QStringLiteral("Ajustes de escritura"),
                                  [this] { (void)_screen->_writingSettings(); });
        _writing->setObjectName(QStringLiteral("editor-writing-settings"));
        row->addWidget(_writing);
        _pages = new IconButton(QStringLiteral("view_sidebar"), QStringLiteral("Ver páginas"), [this] { _pagesTapped(); });
        _pages->setObjectName(QStringLiteral("tour-pages"));
        row->addWidget(_pages);
        _add = new IconButton(QStringLiteral("note_add"), QStringLiteral("Nueva página"), [this] { _screen->_addPage(); });
        _add->setObjectName(QStringLiteral("editor-add-page"));
        row->addWidget(_add);
        _menu = new IconButton(QStringLiteral("more_vert"), QStringLiteral("Opciones de página"),
                               [this] { (void)_screen->openPageMenu(_menu); });
        _menu->setObjectName(QStringLiteral("tour-menu"));
        row->addWidget(_menu);
    }

    void sync(const QString &notebook, const QString &page, LayoutClass layout)
    {
        _notebookTitle->setText(notebook);
        _pageTitle->setText(page);
        const bool compact = layout == LayoutClass::compact;
        // The indicator takes its form in the constructor, so crossing into or out of the compact
        // layout means replacing it. Comparing with the last form avoids a new widget on each
        // refresh.
        if (compact != _compact) {
            _compact = compact;
            auto *row = static_cast<QHBoxLayout *>(this->layout());
            const int at = row->indexOf(_save);
            auto *fresh = new SaveIndicator(&_screen->controller(), compact);
            fresh->setObjectName(QStringLiteral("editor-save-indicator"));
            // The new indicator goes in at the old one's index, which keeps the order of the row.
            // The old one is hidden at once because deleteLater() frees it only when control
            // returns to the event loop.
            row->insertWidget(at, fresh);
            _save->hide();
            _save->deleteLater();
            _save = fresh;
        }
        // The compact bar has no room for these two; the same actions remain under "settings" and
        // "study" in runPageAction().
        _writing->setVisible(!compact);
        _studyButton->setVisible(!compact);
        // The icon follows what a tap does in _pagesTapped(): it opens or closes the rail when
        // wide, and shows the pages sheet otherwise.
        _pages->setIcon(layout == LayoutClass::wide ? QStringLiteral("view_sidebar") : QStringLiteral("grid_view"));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const AppColors c = colors();
        p.fillRect(rect(), c.surface);
        // Draws the dividing line in the bottom pixel row, which the layout's bottom margin of 1
        // leaves free.
        p.fillRect(QRect(0, height() - 1, width(), 1), c.line);
    }

private:
    void _back()
    {
        // Removes this screen's own route instead of popping whatever is on top of the navigator.
        if (core::Navigator *navigator = core::Navigator::of(_screen))
            navigator->removeRoute(_screen);
    }
    void _pagesTapped()
    {
        if (_screen->layoutClass() == LayoutClass::wide)
            _screen->setState([s = _screen] { s->_railOpen = !s->_railOpen; });
        else
            (void)_screen->_showPages();
    }

    EditorScreen *_screen;
    ElidedLabel *_notebookTitle;
    ElidedLabel *_pageTitle;
    SaveIndicator *_save;
    IconButton *_writing;
    IconButton *_studyButton;
    IconButton *_pages;
    IconButton *_add;
    IconButton *_menu;
    bool _compact = false;
};

// ---- the screen -------------------------------------------------------------------------

EditorScreen::EditorScreen(NotesController &controller, NotebookPtr notebook, NotePagePtr page,
                           const DeviceRecognitionService *recognition, QWidget *parent)
    : KitWidget(parent), _controller(controller), _notebook(std::move(notebook)), _recognition(recognition)
{
    // The constructor needs a notebook with at least one page. The assertion checks it in debug
    // builds; further down front() depends on it.
    Q_ASSERT(_notebook && !_notebook->pages.empty());
    setObjectName(QStringLiteral("editor-screen"));
    setAutoFillBackground(false);
    // The page is chosen in order: the one asked for, the one to resume, then the first.
    _page = page ? page : _notebook->resumePage();
    if (!_page)
        _page = _notebook->pages.front();
    _textController = new TextController(_page->recognizedText, this);

    _column = new QVBoxLayout(this);
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(0);
    _appBar = new EditorAppBar(this);
    _column->addWidget(_appBar);
    // The tool bar: here in the wide and medium layouts, last in the compact one.
    _toolbar = new EditorToolbar(this);
    connectToolbar();
    _column->addWidget(_toolbar);
    _bannerSlot = new QVBoxLayout;
    _bannerSlot->setContentsMargins(0, 0, 0, 0);
    _column->addLayout(_bannerSlot);

    _row = new QWidget(this);
    _row->setObjectName(QStringLiteral("editor-page-row"));
    auto *row = new QHBoxLayout(_row);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    _railSlot = new QWidget(_row);
    _railSlot->setObjectName(QStringLiteral("page-rail-slot"));
    _railSlot->setFixedWidth(railWidth);
    // The rail is a plain child of its slot, not in a layout, so narrowing the slot clips it
    // instead of squeezing its contents.
    _rail = new PageRail([this](NotePagePtr p) { _select(std::move(p)); }, [this] { _addPage(); }, _railSlot);
    _railSlot->installEventFilter(this);
    row->addWidget(_railSlot);

    _area = new QWidget(_row);
    _area->setObjectName(QStringLiteral("page-area"));
    _area->installEventFilter(this);
    row->addWidget(_area, 1);
    QPointer<EditorScreen> self(this);
    PageViewer::Hooks hooks;
    // The viewer asks these when it needs an answer, so they read the present mode and pointers
    // and need no updating.
    hooks.canPan = [this] { return _canPan(); };
    hooks.canZoom = [this] { return _penPointers.isEmpty(); };
    hooks.panWithMouse = [this] { return _panMode; };
    // Pointers are kept by id in two sets, so a repeated press does not count twice and a release
    // of an unknown id changes nothing. _canPan() and canZoom depend on these sets.
    hooks.pointer = [this](qint64 id, bool pen, bool down) {
        setState([&] {
            QSet<qint64> &set = pen ? _penPointers : _touchPointers;
            if (down)
                set.insert(id);
            else
                set.remove(id);
        });
    };
    _viewer = new PageViewer(std::move(hooks), _area);
    connect(_viewer, &PageViewer::frameMoved, this, &EditorScreen::layoutSurface);

    auto *canvas = new InkCanvas(_page);
    canvas->setOnChanged([this](const StrokeList &strokes) { _strokesChanged(strokes); });
    // The region wraps the canvas and lives in the viewer's frame, so both follow the page as it
    // pans and zooms.
    _region = new PenInputRegion(canvas, true, _viewer->frame());
    _region->setObjectName(QStringLiteral("page-pen-region"));

    _prev = new PageArrow(QStringLiteral("chevron_left"), QStringLiteral("Página anterior"), _area);
    _prev->setObjectName(QStringLiteral("page-previous"));
    _next = new PageArrow(QStringLiteral("chevron_right"), QStringLiteral("Página siguiente"), _area);
    _next->setObjectName(QStringLiteral("page-next"));
    _exitFocus = new IconButton(QStringLiteral("close_fullscreen"), QStringLiteral("Salir del modo enfoque"),
                                [this] { setState([this] { _focusMode = false; }); }, _area);
    _exitFocus->setObjectName(QStringLiteral("editor-exit-focus"));
    _exitFocus->hide();
    _column->addWidget(_row, 1);
    // The player bar; the tool bar of the compact layout goes below it.
    ClassRecording::Host host;
    // The callbacks below hold a bare pointer to the screen. That works because the screen deletes
    // the recording controller in its destructor before its own members go.
    host.context = this;
    host.pageId = [this] { return _page->id; };
    host.showMessage = [this](const QString &text) { _showMessage(text); };
    host.confirmDelete = screens::confirmDelete;
    host.trashed = [this](const std::optional<json::Object> &entry) {
        trash_screen::showTrashed(this, _controller, entry);
    };
    host.playerOpened = [this] {
        // Pan and text modes disable input on the canvas, so they are left here; otherwise a
        // stroke could not be tapped to play its moment.
        setState([this] {
            _endPanAndTextMode();
            _inkToText = false;
            _activeBoxId.reset();
        });
    };
    // Takes the host by move, so the callbacks have to be set before this. The controls below are
    // built from the controller and therefore follow it.
    _classRecording = new ClassRecording(_controller, _notebook, std::move(host), AudioService::instance(), this);
    connect(_classRecording, &ClassRecording::changed, this, &EditorScreen::scheduleRefresh);
    _toolbar->recordingSlot()->addWidget(new RecordControl(*_classRecording));
    _toolbar->recordingSlot()->addWidget(new ListenControl(*_classRecording));
    _playerBar = new PlayerBar(*_classRecording);
    _column->addWidget(_playerBar);
    buildSpeechControls();

    connect(&_controller, &NotesController::updated, this, &EditorScreen::scheduleRefresh);
    // The desktop's keys for the undo and redo buttons: Ctrl+Z, and Ctrl+Y or
    // Ctrl+Shift+Z. A text field with the keyboard keeps them for its own
    // text, and a dialog or sheet over the page takes them from the page.
    const auto key = [this](QKeySequence keys, void (EditorScreen::*run)()) {
        auto *shortcut = new QShortcut(keys, this);
        connect(shortcut, &QShortcut::activated, this, [this, run] {
            QWidget *focused = QApplication::focusWidget();
            if (qobject_cast<QLineEdit *>(focused) || qobject_cast<QPlainTextEdit *>(focused)
                || qobject_cast<QTextEdit *>(focused))
                return;
            if (core::OverlayHost *host = core::OverlayHost::of(this); host && host->modalCount() > 0)
                return;
            (this->*run)();
        });
    };
    key(QKeySequence(Qt::CTRL | Qt::Key_Z), &EditorScreen::_undo);
    key(QKeySequence(Qt::CTRL | Qt::Key_Y), &EditorScreen::_redo);
    key(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), &EditorScreen::_redo);
    _controllerAlive = &_controller;
    // Asks for the rail to scroll to the current page as soon as it shows.
    _revealPending = true;
    // Called directly instead of queued, so the widgets already carry the page's state when the
    // screen is first shown.
    refresh();
}

// The order matters: transcription is cancelled, the recording controller goes next, and the save
// comes last so that it includes what they changed. Left to QObject, the recording controller
// would be deleted after this class's members, which its callbacks still use.
EditorScreen::~EditorScreen()
{
    _closing = true;
    // A transcription still running ends with the lines found so far, which
    // are still stored.
    if (_transcribing) {
        // An exception that escapes a destructor ends the program, so none may pass this point.
        try {
            transcription().cancel();
        } catch (...) {
            // A transcription that cannot be cancelled ends on its own; the
            // screen closing has nobody to tell.
        }
    }
    // First, while the screen is whole: a recording still running is kept.
    delete _classRecording;
    // Leaving never waits: the save runs on in the controller, which outlives the screen.
    if (_controllerAlive)
        (void)_controller.flush();
}

// Deactivates the active text box and tells the caller whether there was one, so a caller can go
// on to something else when it returns false.
bool EditorScreen::endInput()
{
    if (!_activeBoxId)
        return false;
    setState([this] { _activeBoxId.reset(); });
    return true;
}

// A service passed to the constructor takes precedence over the shared instance.
const DeviceRecognitionService &EditorScreen::recognition() const
{
    return _recognition ? *_recognition : DeviceRecognitionService::instance();
}

// The cast is unchecked; it holds because the constructor gives the region an InkCanvas as its
// child.
InkCanvas *EditorScreen::canvas() const { return static_cast<InkCanvas *>(_region->child()); }

// The change is applied at once but the widgets follow on the next refresh, so code after this
// call sees the new fields and still the old widgets. An empty function just asks for the refresh.
void EditorScreen::setState(const std::function<void()> &change)
{
    if (change)
        change();
    scheduleRefresh();
}

// Changes the fields without queuing a refresh, so callers wrap it in setState() or schedule one
// themselves.
void EditorScreen::_endPanAndTextMode()
{
    _panMode = false;
    _textMode = false;
    if (_textField)
        _textField->clearFocus();
}

// Compares the page objects, not their ids. The -1 for a page no longer in the notebook is what
// makes refresh() pick another.
int EditorScreen::_pageIndex() const
{
    const auto &pages = _notebook->pages;
    const auto it = std::find(pages.begin(), pages.end(), _page);
    return it == pages.end() ? -1 : int(it - pages.begin());
}

bool EditorScreen::_canPan() const
{
    // A pen on the page stops panning before anything else, so a resting hand cannot move the page
    // under a stroke.
    if (!_penPointers.isEmpty())
        return false;
    // In these modes a finger does not draw, so one finger is enough to pan. Otherwise one finger
    // draws and it takes two to move the page.
    if (_stylusOnly || _panMode || _textMode)
        return true;
    return _touchPointers.size() >= 2;
}

QTransform EditorScreen::viewTransform() const { return _viewer->transform(); }
void EditorScreen::setViewTransform(const QTransform &transform) { _viewer->setTransform(transform); }

QList<InkTextBoxView *> EditorScreen::textBoxViews() const
{
    QList<InkTextBoxView *> out;
    // The list may hold pointers to views already deleted; they read as null and are skipped.
    for (const QPointer<InkTextBoxView> &view : _boxViews)
        if (view)
            out << view;
    return out;
}

// ---- save road and page switching -------------------------------------------------------

QCoro::Task<void> EditorScreen::_renameNotebook()
{
    auto naming = screens::editTitle(this, QStringLiteral("Renombrar cuaderno"), _notebook->title);
    // awaitFor() also tells whether the screen survived the dialog. That has to be tested first,
    // as the lines after it use members.
    auto [alive, title] = co_await core::awaitFor(this, std::move(naming));
    if (!alive || !title)
        co_return;
    _controller.renameNotebook(*_notebook, *title);
    scheduleRefresh();
}

QCoro::Task<void> EditorScreen::_read()
{
    QPointer<EditorScreen> self(this);
    // Kept as a local reference so that it can be used after the wait without reading the screen's
    // members.
    NotesController &controller = _controller;
    co_await controller.flush();
    if (!self)
        co_return;
    // The page current after the save.
    const NotebookPtr notebook = self->_notebook;
    const NotePagePtr page = self->_page;
    QCoro::Task<NotePagePtr> reading = reading_screen::openReading(self, controller, notebook, page, false);
    const NotePagePtr read = co_await std::move(reading);
    if (!self || !read)
        co_return;
    // The page read last may have left the notebook by now, so it is selected only if still
    // listed.
    const auto &pages = self->_notebook->pages;
    if (std::find(pages.begin(), pages.end(), read) != pages.end())
        self->_select(read);
}

QCoro::Task<void> EditorScreen::_study()
{
    QPointer<EditorScreen> self(this);
    NotesController &controller = _controller;
    const NotebookPtr notebook = _notebook;
    co_await controller.flush();
    if (!self)
        co_return;
    QCoro::Task<void> studying = study_screen::openStudyScreen(this, controller, QStringLiteral("Resumen"), notebook);
    co_await std::move(studying);
}

QCoro::Task<void> EditorScreen::_openMath()
{
    QPointer<EditorScreen> self(this);
    NotesController &controller = _controller;
    co_await controller.flush();
    if (!self)
        co_return;
    co_await math_page_screen::openMathPage(self, controller, self->_notebook, self->_page);
}

// The canvas hands over the page's whole stroke list, which replaces the stored one. An erasure
// puts down no ink, so it does not add the colour to the recent ones.
void EditorScreen::_strokesChanged(const StrokeList &strokes)
{
    _controller.replaceStrokes(*_page, strokes);
    if (_tool != InkTool::eraser)
        _controller.rememberColor(_color);
}

// The one way to another page: records the visit, starts a save without waiting for it, then
// resets what belongs to the old page, namely the active box, the text, the focus and the zoom.
// Null and pages of another notebook are ignored.
void EditorScreen::_select(NotePagePtr page)
{
    const auto &pages = _notebook->pages;
    if (!page || std::find(pages.begin(), pages.end(), page) == pages.end())
        return;
    _remember(*page);
    (void)_controller.flush();
    setState([&] {
        _page = page;
        _activeBoxId.reset();
        // While ink is turned into text there should be a box to write in, so the page's last one
        // becomes active.
        if (_inkToText && !_page->textBoxes.empty())
            _activeBoxId = _page->textBoxes.back()->id;
        // Marks a text set by code: while the flag is up, the text field's change handler returns
        // before it would store the text as typed.
        _syncingText = true;
        _textController->setText(_page->recognizedText);
        _syncingText = false;
        if (_textField)
            _textField->clearFocus();
        _viewer->setTransform(QTransform());
        _revealPending = true;
    });
    // Comes after the page has been switched, so that the box is made on the new page and not on
    // the one just left.
    if (_inkToText && _page->textBoxes.empty())
        _newTextBox(true);
}

void EditorScreen::_step(int by)
{
    // Steps past either end are ignored: with 5 pages, index 4 plus 1 gives 5, which is not below
    // 5.
    const int to = _pageIndex() + by;
    if (to >= 0 && to < int(_notebook->pages.size()))
        _select(_notebook->pages[size_t(to)]);
}

void EditorScreen::_remember(const NotePage &page)
{
    const Notebook &notebook = *_notebook;
    const core::DateTime now = core::DateTime::now();
    // Another page is recorded at once; the same page again is recorded only after rememberMicros
    // have passed, which spares the controller repeated updates.
    if (notebook.lastPageId == page.id && notebook.lastReadAt &&
        now.micros() - notebook.lastReadAt->micros() < rememberMicros)
        return;
    _controller.rememberPageRead(*_notebook, page.id, now);
}

void EditorScreen::_showMessage(const QString &text)
{
    core::showAppSnack(this, text);
}

// ---- refresh ----------------------------------------------------------------------------

void EditorScreen::scheduleRefresh()
{
    // Several changes in one turn of the event loop share one refresh: three setState() calls in a
    // handler cause a single pass. The timer is bound to the screen, so it does not fire once the
    // screen is deleted.
    if (_refreshQueued)
        return;
    _refreshQueued = true;
    QTimer::singleShot(0, this, [this] { refresh(); });
}

void EditorScreen::refresh()
{
    // Cleared first, so a change made while refreshing can queue another pass instead of being
    // lost.
    _refreshQueued = false;
    ++_refreshes;
    // The page shown may have left the notebook (deleted elsewhere): show its neighbour.
    if (_pageIndex() < 0) {
        _page = _notebook->resumePage();
        if (!_page)
            _page = _notebook->pages.front();
        _textController->setText(_page->recognizedText);
    }
    _layout = editor_screen::layoutFor(width());
    const bool focus = _focusMode;
    _appBar->setVisible(!focus);
    _appBar->sync(_notebook->title, _page->shownTitle(), _layout);

    // The save banner.
    const std::optional<QString> error = _controller.saveError();
    // The banner is rebuilt only when the message differs from the one shown, so its button is not
    // replaced under the user's finger by an unrelated refresh.
    if (error != _bannerText) {
        _bannerText = error;
        if (_banner) {
            _banner->hide();
            _banner->deleteLater();
            _banner = nullptr;
        }
        if (error) {
            QPointer<NotesController> controller(&_controller);
            _banner = new InlineMessage(*error, MessageTone::error, QStringLiteral("Reintentar"), [controller] {
                if (controller)
                    (void)controller->flush();
            });
            _banner->setObjectName(QStringLiteral("save-banner"));
            _bannerSlot->addWidget(_banner);
        }
    }

    // The rail: wide layout outside focus mode, its slot open or closed.
    const bool railShown = _layout == LayoutClass::wide && !focus;
    _railSlot->setVisible(railShown);
    const int railTarget = _railOpen ? railWidth : 0;
    // Starts a slide only if the slot is not at its target and no animation was already set to end
    // there; otherwise each refresh during the slide would start it again.
    if (railShown && _railSlot->width() != railTarget && (!_railAnimation || _railAnimation->endValue() != railTarget)) {
        if (_railAnimation)
            _railAnimation->stop();
        // _railShown still holds the value from the last refresh. A rail that has just appeared,
        // at opening or after widening the window, therefore jumps to its width; only one that was
        // already visible slides.
        const int ms = _railShown ? AppMotion::duration(this) : 0;
        if (ms <= 0) {
            _railSlot->setFixedWidth(railTarget);
        } else {
            if (!_railAnimation) {
                _railAnimation = new QVariantAnimation(this);
                connect(_railAnimation, &QVariantAnimation::valueChanged, this,
                        [this](const QVariant &v) { _railSlot->setFixedWidth(v.toInt()); });
            }
            _railAnimation->setStartValue(_railSlot->width());
            _railAnimation->setEndValue(railTarget);
            _railAnimation->setDuration(ms);
            _railAnimation->setEasingCurve(QEasingCurve::OutCubic);
            _railAnimation->start();
        }
    }
    _railShown = railShown;
    if (railShown) {
        _rail->sync(_notebook, _page);
        // Scrolls to the page once per request. While the rail is hidden the request stays pending
        // and is met when it next shows.
        if (_revealPending)
            _rail->reveal(_pageIndex());
        _revealPending = false;
    }

    // The arrows: each looks at the page shown when it is pressed.
    const int index = _pageIndex();
    const int count = int(_notebook->pages.size());
    // An empty function leaves an arrow without an action. With 5 pages, the first page (index 0)
    // has no previous, and the last (index 4) fails 4 < 4 and has no next.
    _prev->setAction(index >= 1 ? std::function<void()>([this] { _step(-1); }) : std::function<void()>());
    _next->setAction(index < count - 1 ? std::function<void()>([this] { _step(1); }) : std::function<void()>());
    _exitFocus->setVisible(focus);
    placeToolbar();
    syncSpeechControls();
    syncSurface();
}

void EditorScreen::connectToolbar()
{
    EditorToolbar *bar = _toolbar;
    connect(bar, &EditorToolbar::toolTapped, this, [this](InkTool tool) { _toolTapped(tool); });
    // Holding the eraser opens its own menu; any other tool opens the pen menu.
    connect(bar, &EditorToolbar::toolHeld, this, [this](InkTool tool) {
        if (tool == InkTool::eraser)
            (void)_eraserMenu();
        else
            (void)_penMenu();
    });
    connect(bar, &EditorToolbar::undoTapped, this, [this] { _undo(); });
    connect(bar, &EditorToolbar::redoTapped, this, [this] { _redo(); });
    connect(bar, &EditorToolbar::colorChosen, this, [this](quint32 color) { setState([&] { _color = color; }); });
    connect(bar, &EditorToolbar::customColorTapped, this, [this] { (void)_customColor(); });
    connect(bar, &EditorToolbar::fontTapped, this, [this](QWidget *button) { (void)_fontMenu(button); });
    connect(bar, &EditorToolbar::widthTapped, this, [this](QWidget *button) { (void)_widthMenu(button); });
    connect(bar, &EditorToolbar::paperTapped, this, [this] { (void)_paperSettings(); });
    connect(bar, &EditorToolbar::panTapped, this, [this] { setState([&] { _panMode = !_panMode; }); });
    // The identity transform undoes zoom and pan. It goes straight to the viewer, with no refresh
    // in between.
    connect(bar, &EditorToolbar::fitTapped, this, [this] { setViewTransform(QTransform()); });
}

void EditorScreen::placeToolbar()
{
    // Matched by position with the fields of the tool bar's state, so the order counts. Undo and
    // redo are asked for the page shown.
    _toolbar->sync({_tool, _color, _panMode, _textMode, _controller.canUndo(*_page), _controller.canRedo(*_page),
                    _controller.library().recentColors});
    _toolbar->setVisible(!_focusMode);
    // Above the page from 640 wide, else last in the column (under the player bar).
    const int at = _column->indexOf(_toolbar);
    // The bar is moved only when it is not in its place already, since this runs on each refresh.
    // removeWidget() takes it out of the layout but leaves it a child of the screen, so it keeps
    // its state and connections.
    if (_layout == editor_screen::LayoutClass::compact) {
        if (at != _column->count() - 1) {
            _column->removeWidget(_toolbar);
            _column->addWidget(_toolbar);
        }
    } else {
        const int top = _column->indexOf(_appBar) + 1;
        if (at != top) {
            _column->removeWidget(_toolbar);
            _column->insertWidget(_column->indexOf(_appBar) + 1, _toolbar);
        }
    }
}

void EditorScreen::syncSurface()
{
    const Library &library = _controller.library();
    _viewer->setPageSize(_page->size());
    InkCanvas *ink = canvas();
    ink->setPage(_page);
    ink->setTool(_tool);
    ink->setColor(_color);
    ink->setWidth(_width);
    ink->setPenStyle(_penStyle);
    ink->setStylusOnly(_stylusOnly);
    // In pan mode a drag moves the page and in text mode the field takes the input, so the canvas
    // must not draw.
    ink->setInputDisabled(_panMode || _textMode);
    ink->setInstantErase(library.instantErase);
    // In text mode the text field shows the same text in the same place; drawn by the canvas as
    // well, it would appear twice.
    ink->setShowText(!_textMode);
    ink->setSnapShapes(true);
    ink->setPencilOpacity(library.pencilOpacity);
    // Playback: the ink after the moment played is faded, and a tapped stroke
    // plays its moment while the player bar is open.
    const auto fade = _classRecording->fade();
    if (ink->fade() != fade)
        ink->setFade(fade);
    // _strokeTap remembers what the canvas was last given, so the callback is replaced only when
    // listening starts or ends. The callback passes the stroke by value, which lets the coroutine
    // keep it even if the stroke is erased while it waits.
    if (_strokeTap != _classRecording->_listening()) {
        _strokeTap = _classRecording->_listening();
        QPointer<ClassRecording> recording(_classRecording);
        ink->setOnStrokeTap(_strokeTap ? InkCanvas::StrokeTapCallback([recording](const InkStrokePtr &stroke) {
                                if (recording && stroke)
                                    (void)recording->_playStroke(*stroke);
                            })
                                       : InkCanvas::StrokeTapCallback());
    }
    _region->setRegionEnabled(!_panMode && !_textMode);
    // Boxes and field are created or removed first, because layoutSurface() places the ones that
    // exist.
    syncTextBoxes();
    syncTextField();
    layoutSurface();
}

// Matches the views to the page's boxes by id: existing views are reused, missing ones made and
// the rest removed. With views for A and B and a page holding B and C, B stays, C is created and A
// goes. In text mode no box is shown, so all the views go.
void EditorScreen::syncTextBoxes()
{
    std::vector<QPointer<InkTextBoxView>> kept;
    const bool shown = !_textMode;
    QHash<QString, InkTextBoxView *> byId;
    for (const QPointer<InkTextBoxView> &view : _boxViews)
        if (view)
            byId.insert(view->fields().box->id, view);
    if (shown) {
        for (const InkTextBoxPtr &box : _page->textBoxes) {
            InkTextBoxView::Fields fields;
            fields.box = box;
            fields.pageSize = _page->size();
            fields.active = _activeBoxId == box->id && !_panMode;
            fields.autoConvert = _inkToText;
            fields.stylusOnly = _stylusOnly;
            fields.recognition = &recognition();
            const QString id = box->id;
            QPointer<EditorScreen> self(this);
            // The callbacks hold the page the box belongs to, so a late change or deletion reaches
            // that page even if the screen has moved on.
            NotePagePtr page = _page;
            fields.onChanged = [self, page] {
                if (self)
                    self->_controller.changed(*page);
            };
            fields.onSelect = [self, id] {
                if (self)
                    self->setState([&] { self->_activeBoxId = id; });
            };
            fields.onDone = [self] {
                if (self)
                    self->setState([&] { self->_activeBoxId.reset(); });
            };
            fields.onDelete = [self, page, id] {
                if (!self)
                    return;
                auto &boxes = page->textBoxes;
                boxes.erase(std::remove_if(boxes.begin(), boxes.end(), [&](const InkTextBoxPtr &b) { return b->id == id; }),
                            boxes.end());
                if (self->_activeBoxId == id)
                    self->_activeBoxId.reset();
                self->_controller.changed(*page);
            };
            // Taking the view out of the map leaves in it just the views whose box is no longer on
            // the page.
            InkTextBoxView *view = byId.take(box->id);
            // The same id with another box object means the view would edit an outdated box, so it
            // is replaced instead of updated.
            if (view && view->fields().box == box) {
                const InkTextBoxView::Fields &old = view->fields();
                if (old.active != fields.active || old.autoConvert != fields.autoConvert ||
                    old.stylusOnly != fields.stylusOnly || old.pageSize != fields.pageSize)
                    view->setFields(std::move(fields));
            } else {
                if (view) {
                    view->hide();
                    view->deleteLater();
                }
                view = new InkTextBoxView(std::move(fields), _viewer->frame());
                view->setObjectName(QStringLiteral("text-box-") + id);
                view->show();
            }
            // In pan mode the mouse passes through the boxes to the widgets below, so a drag can
            // start on top of one.
            view->setAttribute(Qt::WA_TransparentForMouseEvents, _panMode);
            kept.push_back(view);
        }
    }
    for (InkTextBoxView *gone : std::as_const(byId)) {
        // Hidden now because deleteLater() waits for the event loop, and the view would stay
        // visible until then.
        gone->hide();
        gone->deleteLater();
    }
    _boxViews = std::move(kept);
}

void EditorScreen::syncTextField()
{
    // Leaving text mode closes the typing session before the field is dropped. When the mode was
    // off already there is nothing to do.
    if (!_textMode) {
        if (_textField) {
            _endTyping();
            _textField->hide();
            _textField->deleteLater();
            _textField = nullptr;
        }
        return;
    }
    // The page changed while text mode stayed on: the session of the old page ends and one for the
    // new page begins, with the same field.
    if (_textField && _typingPage != _page) {
        _endTyping();
        _startTyping();
    }
    if (!_textField) {
        // A rich text field that takes plain text only: its lines take the
        // page's fixed line height, which a plain text field's layout ignores.
        _textField = new QTextEdit(_viewer->frame());
        _textField->setAcceptRichText(false);
        _textField->setObjectName(QStringLiteral("page-text-editor"));
        _textField->setFrameShape(QFrame::NoFrame);
        // The text sits on the page itself: no frame, no field background, no focus ring.
        native_widgets::setOwnFrame(_textField);
        _textField->setStyleSheet(
            QStringLiteral("QTextEdit { border: none; background: transparent; padding: 0; margin: 0; }"));
        _textField->setAttribute(Qt::WA_TranslucentBackground);
        _textField->viewport()->setAutoFillBackground(false);
        // The text is set before the change handler is connected, so filling a new field does not
        // count as typing.
        _textField->setPlainText(_textController->text());
        _textField->moveCursor(QTextCursor::End);
        // Typing goes from the field to the text controller and then to the page in the notes
        // controller. The flag is up during the first step to mark the text as coming from the
        // field itself.
        connect(_textField, &QTextEdit::textChanged, this, [this] {
            if (_syncingText)
                return;
            const QString text = _textField->toPlainText();
            _syncingText = true;
            _textController->setText(text);
            _syncingText = false;
            _controller.updateText(*_page, text);
        });
        // Mouse presses on a text edit arrive at its viewport, not at the widget, so the filter is
        // set there.
        _textField->viewport()->installEventFilter(this);
        _textField->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        _textField->setLineWrapMode(QTextEdit::WidgetWidth);
        // Without the default margin the text starts exactly at the field's corner, where the page
        // draws its own.
        _textField->document()->setDocumentMargin(0);
        _textField->show();
        _startTyping();
    }
    // Catches text set from elsewhere, such as on a page change. It is replaced only if different,
    // because setPlainText() discards the cursor position and the field's undo history.
    if (_textField->toPlainText() != _textController->text()) {
        _syncingText = true;
        _textField->setPlainText(_textController->text());
        // The replaced text has new blocks without the page's line height, so it is applied again.
        _fitTextLines();
        _textField->moveCursor(QTextCursor::End);
        _syncingText = false;
    }
    _textField->setReadOnly(_dictating);
    _textField->setPlaceholderText(translate(QStringLiteral("Escribe aquí o dicta tu nota…")));
    QPalette palette = _textField->palette();
    // The paper stays light in the dark theme too: the text keeps the ink the
    // page itself draws its text with, so it reads the same in and out of text mode.
    palette.setColor(QPalette::Text, QColor::fromRgba(pageTextInk));
    palette.setColor(QPalette::PlaceholderText, AppColors::light().inkFaint);
    _textField->setPalette(palette);
}

// Places the page's layers in the frame: the canvas over all of it, the text
// boxes and the page text in page units times the frame's zoom.
void EditorScreen::layoutSurface()
{
    QWidget *frame = _viewer->frame();
    _region->setGeometry(frame->rect());
    // Pixels per page unit: a page 800 wide in a frame of 1200 gives 1.5, so a box at x = 100 is
    // placed at 150. A page without a width falls back to 1 instead of dividing by zero.
    const double zoom = _page->width > 0 ? frame->width() / _page->width : 1;
    for (const QPointer<InkTextBoxView> &view : _boxViews) {
        if (!view)
            continue;
        const InkTextBox &box = *view->fields().box;
        // toAlignedRect() rounds outward to whole pixels, so no edge of the box is cut off.
        view->setGeometry(QRectF(box.x * zoom, box.y * zoom, box.width * zoom, box.height * zoom).toAlignedRect());
        view->raise();
    }
    if (_textField) {
        // Laid out as the page draws its text, so that typed text stays put.
        _textField->setGeometry(QRectF(page_text::left * zoom, page_text::top * zoom,
                                       page_text::wrapWidth(_page->width) * zoom,
                                       frame->height() - (page_text::top + 40) * zoom)
                                    .toAlignedRect());
        const QFont font = text_font::forFamily(_page->textFont, page_text::size * zoom, _textField);
        // This runs whenever the frame moves, so font and line heights are set again only when the
        // zoom or the family has changed the font.
        if (_textField->font() != font) {
            _textField->setFont(font);
            _fitTextLines();
        }
        // Raised last, so the field lies above the canvas and the boxes.
        _textField->raise();
    }
}

// Places the viewer over the whole area with the arrows centred vertically, 8 pixels from the
// sides. They are siblings of the viewer, so they must be raised to stay visible above it.
void EditorScreen::layoutArea()
{
    const QRect r = _area->rect();
    _viewer->setGeometry(r);
    const int y = (r.height() - PageArrow::size) / 2;
    _prev->setGeometry(8, y, PageArrow::size, PageArrow::size);
    _next->setGeometry(r.width() - 8 - PageArrow::size, y, PageArrow::size, PageArrow::size);
    _prev->raise();
    _next->raise();
    // 56 is the button's 48 plus a margin of 8: in an area 1000 wide it spans 944 to 992.
    _exitFocus->setGeometry(r.width() - 56, 8, 48, 48);
    _exitFocus->raise();
}

bool EditorScreen::eventFilter(QObject *watched, QEvent *event)
{
    // The area has no layout of its own, so its children are placed by hand when it is resized.
    if (watched == _area && event->type() == QEvent::Resize)
        layoutArea();
    if (_textField && watched == _textField->viewport() && event->type() == QEvent::MouseButtonPress)
        _reachLine(static_cast<QMouseEvent *>(event)->position().toPoint().y());
    // The rail keeps its width while its slot opens and closes.
    if (watched == _railSlot && event->type() == QEvent::Resize && _rail->height() != _railSlot->height()) {
        // Reached only when the slot's height changed, so the many width changes of the slide do
        // not each cause a refresh. A new height shows a different stretch of the list, hence the
        // new request to reveal the page.
        _rail->setGeometry(0, 0, railWidth, _railSlot->height());
        _revealPending = true;
        scheduleRefresh();
    }
    // The filter only observes; the event goes on to the base class and, unless that stops it, to
    // its target.
    return KitWidget::eventFilter(watched, event);
}

void EditorScreen::resizeEvent(QResizeEvent *e)
{
    KitWidget::resizeEvent(e);
    // Refreshes at once, not queued, so that the new layout is in place before the next paint. A
    // resize within one class, such as 950 to 920, needs no refresh.
    if (editor_screen::layoutFor(width()) != _layout)
        refresh();
}

void EditorScreen::showEvent(QShowEvent *e)
{
    KitWidget::showEvent(e);
    // A screen can be shown again, for instance after another covered it; the reading view or the
    // tour must start just the first time.
    if (_firstFrame)
        return;
    _firstFrame = true;
    QPointer<EditorScreen> self(this);
    // Put off by one turn of the event loop, so that opening another view does not happen inside
    // the show event.
    QTimer::singleShot(0, this, [self] {
        if (self)
            self->afterFirstFrame();
    });
}

void EditorScreen::afterFirstFrame()
{
    // The opening page was not chosen through _select(), so its visit is recorded here.
    _remember(*_page);
    if (reading)
        (void)_read();
    else
        (void)page_menu::runEditorTour(this, _controller, 450);
}

void EditorScreen::paintEvent(QPaintEvent *e)
{
    QPainter p(this);
    p.fillRect(e->rect(), colors().background);
    // The rail's edge line.
    if (_railSlot->isVisible() && _railSlot->width() > 0) {
        // The slot's position is relative to the page row, so it is mapped to the screen's
        // coordinates. QRect::right() is left + width - 1: a slot at 0 that is 200 wide has its
        // line at x = 199, its last column.
        const QRect slot(_railSlot->mapTo(this, QPoint()), _railSlot->size());
        p.fillRect(QRect(slot.right(), slot.top(), 1, slot.height()), colors().line);
    }
}

// A refresh sets the titles and the translated placeholder again, so a change of language needs
// nothing more here.
void EditorScreen::retranslate() { scheduleRefresh(); }
