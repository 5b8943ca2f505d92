#pragma once

#include "ui/kit_widget.h"

#include <QDateTime>
#include <QPointer>
#include <QTimer>
#include <QString>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class NotesController;
class QVBoxLayout;

namespace shell_parts {
class WorkNote;
} // namespace shell_parts

namespace channel {
struct AppEntry;
} // namespace channel

// Start-up of the application library.
namespace app_main {

// Starts the application in the entry's host view: the UI binding, the
// package named on the command line, the font licences, the root view, and
// the session restore in the background. Returns 0.
int main(const channel::AppEntry &entry);

// The first argument whose lower-cased text ends with ".velora", or none.
std::optional<QString> packageArgument(const std::vector<std::string> &arguments);

// Starts opening and reading the library on the thread pool. The next root
// view made takes this read as its load instead of starting its own, so the
// library is read while the fonts and the root view are made. A large
// library is read as the store's first look (its pages without their ink),
// and its pages whole once the home view's first frame is on screen.
void startLibraryRead();
// For tests: the library size from which the home view is shown from a
// first look (FileLibraryStore::firstLook), its pages read whole after its
// first frame; none puts back the program's own.
void setFirstLookPagesForTests(std::optional<int> pages);

// What the root view says, once, when the study server started beside the
// program did not start (VELORA_SERVER_STATE, see app_settings::serverStarted).
extern const QString serverFailedSentence;

// What the home view says of a library the store kept aside that may hold
// later work than the one opened (FileLibraryStore::newerKept), written then.
QString keptNotice(const QDateTime &written);

// Makes the toolkit's own texts (standard dialog buttons, field menus) and
// the default locale follow the UI language code ("es" or "en").
void applyToolkitLanguage(const QString &code);

} // namespace app_main

// The root view: opens and loads the library, then shows first-run setup
// until it is done and the home view afterwards; shows an error view with a
// retry button when the library cannot be read. Saves whenever the
// application stops being the active one.
class TessaroApp : public KitWidget {
    Q_OBJECT
    // Whether the library's pages are still being read (the home view was
    // shown from the store's first look); what a measure of the start watches.
    Q_PROPERTY(bool pagesPending READ pagesPending)
public:
    enum class Screen { loading, error, setup, home };

    static const QString loadFailedSentence;

    // Starts loading at once.
    explicit TessaroApp(QWidget *parent = nullptr);
    ~TessaroApp() override;

    Screen screen() const { return _screenKind; }
    // The view shown now (the loading indicator, the error view, or the
    // navigator that holds the setup or the home view).
    QWidget *currentView() const { return _view; }
    NotesController *controller() const { return _controller.get(); }
    const std::optional<QString> &error() const { return _error; }
    bool readError() const { return _readError; }
    bool pagesPending() const;
    // The library's lock is held by a program of another computer (or one
    // that cannot be checked): the error view offers to open it here.
    bool lockedElsewhere() const { return _lockedElsewhere; }
    // The card over the view that says what long work runs (the pages being
    // read, the library brought to this version's files, held input that
    // waits for them), or null while none shows.
    shell_parts::WorkNote *workNote() const;

    // Opens and loads the library; also the retry button's action.
    QCoro::Task<void> _load();

signals:
    // The shown screen changed.
    void screenChanged();

private:
    void _rebuild();
    // The work that waits for the library's pages.
    void _afterPagesIn();
    // Reads the pages whole after a first look, once.
    void _startPagesRead();
    QCoro::Task<void> _readPages();
    class InputHold;
    void _holdInput(bool hold);
    // Held input waits: the work note shows at once.
    void _inputHeld();
    // The window was asked to close while held input waits for the pages:
    // it closes once they are in and that input has had its effect, saved.
    void _closeWhenIn();
    void _heldInputDone();
    QCoro::Task<void> _saveAndClose();
    // Shows, updates or hides the work note.
    void _tickWork();
    // The first save that puts the study records in files of their own, at once.
    QCoro::Task<void> _convert();
    // Opens the library the store kept aside (FileLibraryStore::newerKept).
    QCoro::Task<void> _openKept();
    QCoro::Task<void> _takeOverLock();
    void _show(QWidget *view, Screen kind);
    void _lifecycleChanged(Qt::ApplicationState state);
    QWidget *_buildError();

    QVBoxLayout *_layout;
    QPointer<QWidget> _view;
    Screen _screenKind = Screen::loading;
    std::unique_ptr<NotesController> _controller;
    std::optional<QString> _error;
    bool _readError = false;
    // Where the load set aside the pages of a cut-off first save; told once on the home view.
    QString _setAsidePages;
    bool _loading = false;
    // The first look's manifest (sequence, slot) while its pages are read.
    std::optional<std::pair<qint64, int>> _look;
    bool _readingPages = false;
    InputHold *_inputHold = nullptr;
    bool _lockedElsewhere = false;
    QString _lockedHost;
    QPointer<shell_parts::WorkNote> _workNote;
    QTimer *_workTick = nullptr;
    qint64 _waitingSinceMs = 0;
    bool _converting = false;
    bool _inputWaits = false;
    bool _closeAfterPages = false;
};
