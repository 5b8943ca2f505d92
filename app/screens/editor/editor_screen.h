#pragma once

#include "ink_canvas.h"
#include "models.h"
#include "screens/editor/page_menu.h"
#include "ui/back_guard.h"
#include "ui/kit_widget.h"

#include <QPointer>
#include <QSet>
#include <QString>
#include <QTransform>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <set>

class ClassRecording;
class DeviceRecognitionService;
class EditorAppBar;
class EditorToolbar;
class InkTextBoxView;
class InlineMessage;
class IconButton;
class NotesController;
class PageArrow;
class PageRail;
class PageViewer;
class PenInputRegion;
class PlayerBar;
class QTextEdit;
class QVBoxLayout;
class QVariantAnimation;
class TextController;
class TranscribeControl;
class ToolbarButton;
class TranscriptionService;

namespace editor_screen {

// The layout of the editor at a window width: wide from 900, medium from 640,
// compact below.
enum class LayoutClass { compact, medium, wide };
LayoutClass layoutFor(int width);

// The Spanish label of a pen style, as every list shows it.
QString penStyleLabel(PenStyle style);
// The y of a new text box below the page's last box: 40 on a page without
// boxes, else 20 below the last box's bottom, kept within 40..772.
double newTextBoxY(const NotePage &page);
// The y of a box the editor makes by itself on a page without boxes: the
// highest place from 40 down (as newTextBoxY bounds it) where a new box
// covers no ink, else newTextBoxY.
double freeTextBoxY(const NotePage &page);

// Pushes the editor on the notebook (on the page, when given, else on the
// notebook's resume page) onto context's navigator; completes when the editor
// has closed (at once when there is no navigator). With reading, the reading
// screen opens on that page after the editor's first frame.
QCoro::Task<void> openEditor(QWidget *context, NotesController &controller, NotebookPtr notebook,
                             NotePagePtr page = nullptr, bool reading = false);

// The same for a notebook of the library found by id (and a page of it by id);
// nothing when the library has no such notebook.
QCoro::Task<void> openNotebook(QWidget *context, NotesController &controller, QString notebookId,
                               std::optional<QString> pageId = std::nullopt);

// The same for a page of the library found by id, on its notebook; the snack
// "Esa página ya no existe." when it is gone.
QCoro::Task<void> openPage(QWidget *context, NotesController &controller, QString pageId);

} // namespace editor_screen

// The screen in which a notebook is written: one page at a time in a zoomable
// page viewer, with the app bar, the save banner, the page rail (wide), the
// page arrows and the pages and bookmarks sheets. Every change goes to the
// controller, which saves it; the screen also saves on every page switch and
// when it is left, without waiting.
//
// The screen follows the controller: every notification, and every change of
// its own state made through setState(), refreshes the screen in place once
// (coalesced). The state fields are public so that the screen's other files
// (tool menus, page actions, speech) and the tests read and write them; the
// tool bar and the page menu know nothing of the screen: they show what it
// gives them and report what is tapped.
class EditorScreen : public KitWidget, public core::InputHolder {
    Q_OBJECT
public:
    static constexpr int appBarHeight = 66;
    static constexpr int railWidth = 132;
    static constexpr qint64 rememberMicros = 300LL * 1000 * 1000;

    EditorScreen(NotesController &controller, NotebookPtr notebook, NotePagePtr page = nullptr,
                 const DeviceRecognitionService *recognition = nullptr, QWidget *parent = nullptr);
    ~EditorScreen() override;

    NotesController &controller() const { return _controller; }
    const NotebookPtr &notebook() const { return _notebook; }
    const DeviceRecognitionService &recognition() const;

    // Escape first lets go of the text box being written (as its "Listo" does).
    bool endInput() override;

    // Opens the reading screen after the first frame, in place of the tour.
    bool reading = false;

    // ---- state ----
    NotePagePtr _page;
    InkTool _tool = InkTool::pen;
    PenStyle _penStyle = PenStyle::ballpoint;
    quint32 _color = 0xFF223D43;
    double _width = 4;
    bool _stylusOnly = false;
    bool _panMode = false;
    TextController *_textController;
    bool _textMode = false;
    bool _focusMode = false;
    bool _railOpen = true;
    bool _inkToText = false;
    std::optional<QString> _activeBoxId;
    bool _dictating = false;
    bool _transcribing = false;
    // Progress of the running transcription, none until its first report.
    std::optional<double> _transcribeProgress;
    QSet<qint64> _penPointers;
    QSet<qint64> _touchPointers;
    std::set<InkTool> _hintedTools;

    // Changes the state and refreshes the screen.
    void setState(const std::function<void()> &change);

    // ---- derived values ----
    int _pageIndex() const;
    bool _canPan() const;
    editor_screen::LayoutClass layoutClass() const { return _layout; }
    // The viewer's zoom and offset (identity after every page switch).
    QTransform viewTransform() const;
    void setViewTransform(const QTransform &transform);

    // ---- operations ----
    // Switches to the page: remembers it, starts a save and shows it at zoom 1.
    void _select(NotePagePtr page);
    // Shows the page that many places after (before) the one shown, when there is one.
    void _step(int by);
    // Records the page as the notebook's last read, at most every 300 s for the same page.
    void _remember(const NotePage &page);
    // A plain snack message with the translated text, while the screen is open.
    void _showMessage(const QString &text);
    // The stroke-change handler of the canvas.
    void _strokesChanged(const StrokeList &strokes);

    // ---- page navigation and bookmarks ----
    void _addPage();
    QCoro::Task<void> _showPages();
    QCoro::Task<void> _goToPage();
    void _toggleBookmark();
    bool _bookmarked() const;
    QCoro::Task<void> _showBookmarks();
    // The bookmarks sorted by the position of their pages (unknown ids first).
    static QStringList sortedBookmarks(const Notebook &notebook, const QStringList &ids);
    // The go-to answer as a page index, none when the text is not a whole number.
    static std::optional<int> goToIndex(const QString &text, int pageCount);

    // ---- tool bar and tool options ----
    // A tap on a tool button: opens the tool's options when it is already
    // chosen (and no mode is on), else chooses it (showing its hint once).
    void _toolTapped(InkTool tool);
    // Sets the width; while the pencil is chosen it also becomes the pencil's width.
    void _setWidth(double width);
    // Chooses a pen style from the options sheet; the pencil brings its own width.
    void _setPenStyle(PenStyle style);
    QCoro::Task<void> _toolOptions();
    QCoro::Task<void> _penMenu();
    QCoro::Task<void> _eraserMenu();
    QCoro::Task<void> _widthMenu(QWidget *anchor);
    QCoro::Task<void> _fontMenu(QWidget *anchor);
    QCoro::Task<void> _customColor();
    QCoro::Task<void> _paperSettings();
    void _undo();
    void _redo();

    // ---- page menu ----
    // The page menu's entries for the state now.
    std::vector<page_menu::Entry> pageMenuEntries() const;
    // Opens the page menu under anchor; completes when the chosen action is
    // done (at once when the menu is dismissed).
    QCoro::Task<void> openPageMenu(QWidget *anchor);
    // Runs one page-menu action; unknown keys and disabled actions do nothing.
    QCoro::Task<void> runPageAction(QString key);

    // Asks for a new notebook title ("Renombrar cuaderno") and applies it.
    QCoro::Task<void> _renameNotebook();

    // Saves, then opens the study screen on this notebook.
    QCoro::Task<void> _study();
    // Saves, then opens the math screen of the page shown (math notebooks).
    QCoro::Task<void> _openMath();
    // Saves, then opens the reading screen on the page shown; afterwards
    // shows the page read last when it is still in the notebook.
    QCoro::Task<void> _read();

    // ---- writing settings and text boxes ----
    QCoro::Task<void> _writingSettings();
    // The one-line hint on the current tool, translated.
    QString _writingHint() const;
    // Leaves pan mode and page-text mode, and the page text gives up the
    // keyboard (inside a state change: a tool, a pen, a text box or the player
    // takes over).
    void _endPanAndTextMode();
    void _toggleInkToText(bool on);
    // Appends a text box to the page shown and makes it active.
    // automatic: made by the editor itself (ink-to-text on a page without
    // boxes), placed where it covers no ink when it can.
    void _newTextBox(bool automatic = false);

    // ---- text mode, dictation and transcription ----
    // Turns text mode on (the page text field takes the keyboard) or off;
    // either way ink-to-text and pan mode end and no text box stays active.
    void _editPageText();
    // Dictates into the page text at the cursor or over the selection (text
    // mode comes on first); the words stay on the page where dictation began.
    QCoro::Task<void> _dictatePage();
    // Transcribes the recording; its lines replace the recording's transcript.
    QCoro::Task<void> _transcribe(AudioRecording recording);
    // The transcript sheet: make a page of it, or play from a tapped line.
    QCoro::Task<void> _showTranscript(AudioRecording recording);
    // Adds the recording's transcript as the notebook's last page and shows it.
    void _transcriptPage(const AudioRecording &recording);
    // The speech the editor calls: one dictation from the microphone and the
    // transcription service (by default the system's own).
    using Dictate = std::function<QCoro::Task<QString>(QString language)>;
    void setSpeechServices(Dictate dictate, TranscriptionService *transcription);

    // ---- pieces, for the tests and the screen's other parts ----
    PageViewer *viewer() const { return _viewer; }
    InkCanvas *canvas() const;
    PageRail *rail() const { return _rail; }
    QWidget *railSlot() const { return _railSlot; }
    PageArrow *previousArrow() const { return _prev; }
    PageArrow *nextArrow() const { return _next; }
    InlineMessage *saveBanner() const { return _banner; }
    EditorAppBar *appBar() const { return _appBar; }
    // The floating tool bar (above the page, or below it in the compact layout).
    EditorToolbar *toolbar() const { return _toolbar; }
    QTextEdit *pageTextField() const { return _textField; }
    // The text box views on the page now, in list order.
    QList<InkTextBoxView *> textBoxViews() const;
    // The class recording of the notebook: recording, the player bar under
    // the page, playback along the ink.
    ClassRecording *classRecording() const { return _classRecording; }
    PlayerBar *playerBar() const { return _playerBar; }
    // How many times the screen has been refreshed (coalesced).
    int refreshes() const { return _refreshes; }

protected:
    void resizeEvent(QResizeEvent *e) override;
    void showEvent(QShowEvent *e) override;
    void paintEvent(QPaintEvent *e) override;
    void retranslate() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void scheduleRefresh();
    void refresh();
    void syncRail();
    void syncSurface();
    void syncTextBoxes();
    void syncTextField();
    void layoutSurface();
    void layoutArea();
    void afterFirstFrame();
    void buildSpeechControls();
    void syncSpeechControls();
    TranscriptionService &transcription() const;
    // Typing on the page (editor_typing.cpp). A blank page text starts on the
    // first free line under the ink; a press below the text carries the
    // caret down to the line pressed; the blank lines left after the text go
    // when text mode ends or the page changes, and the view zoomed in for
    // typing comes back.
    void _startTyping();
    void _reachLine(int y);
    // Gives every line of the text field the page's line height at the
    // present zoom (again after each new text in it).
    void _fitTextLines();
    void _endTyping();
    void _zoomForTyping();

    NotesController &_controller;
    NotebookPtr _notebook;
    const DeviceRecognitionService *_recognition;
    editor_screen::LayoutClass _layout = editor_screen::LayoutClass::wide;
    bool _refreshQueued = false;
    bool _firstFrame = false;
    int _refreshes = 0;
    bool _syncingText = false;
    bool _revealPending = false; // the rail scrolls to the page shown at the next refresh
    QPointer<NotesController> _controllerAlive;

    QVBoxLayout *_column;
    EditorAppBar *_appBar;
    EditorToolbar *_toolbar = nullptr;
    // The screen acts on the tool bar's taps.
    void connectToolbar();
    void placeToolbar();
    QVBoxLayout *_bannerSlot;
    InlineMessage *_banner = nullptr;
    std::optional<QString> _bannerText;
    QWidget *_row;
    QWidget *_railSlot;
    PageRail *_rail;
    QVariantAnimation *_railAnimation = nullptr;
    bool _railShown = false;
    QWidget *_area;
    PageViewer *_viewer;
    PenInputRegion *_region;
    PageArrow *_prev;
    PageArrow *_next;
    IconButton *_exitFocus;
    QTextEdit *_textField = nullptr;
    NotePagePtr _typingPage;                     // the page the text field edits
    std::optional<QTransform> _viewBeforeTyping; // the view before it was zoomed in for typing
    std::vector<QPointer<InkTextBoxView>> _boxViews;
    ClassRecording *_classRecording;
    PlayerBar *_playerBar;
    bool _strokeTap = false;
    Dictate _dictate;
    TranscriptionService *_transcription = nullptr;
    ToolbarButton *_pageTextButton = nullptr;
    ToolbarButton *_dictateButton = nullptr;
    TranscribeControl *_transcribeControl = nullptr;
    bool _transcribeBusy = false;
    bool _closing = false; // set first thing in the destructor
};
