#pragma once

#include "core/date_time.h"
#include "models.h"
#include "search.h"
#include "ui/kit_widget.h"

#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class AppButton;
class Eyebrow;
class SaveIndicator;
class AppTextField;
class LibraryGrid;
class LinearProgress;
class NotesController;
class QScrollArea;
class QVBoxLayout;
class SearchResults;

namespace core::timers {
class OneShot;
}

namespace library_screen {

// The relative time shown on cards: "Ahora", "Hace N min", "Hace N h",
// "Hace N días" (1 to 6 days), else the short date; translated.
QString relativeDate(QWidget *context, const core::DateTime &time);

// A folder the chooser offers, with its depth below the top level.
struct FolderDestination {
    NotebookFolder folder;
    int depth = 0;
};

} // namespace library_screen

// The first tab of the home view: greeting and main buttons, the running
// import, "Continuar", the pinned search field and location bar, and the
// folders and notebooks of the open folder, an empty state, or, while a
// search is typed, the matching notebooks and the hits of library search.
// It follows the controller and refreshes in place, so scrolling, typing and
// the open folder survive every change.
class LibraryScreen : public KitWidget {
    Q_OBJECT
public:
    static constexpr int headerHeight = 148;
    static constexpr int searchDelayMs = 250;
    static constexpr int readErrorSnackMs = 10000;

    // tourKeys: the tour finds the new-notebook button, the import button and
    // the search field by their object names ("tour-new-notebook",
    // "tour-import", "tour-search").
    LibraryScreen(NotesController &controller, bool readError, QWidget *parent = nullptr);
    ~LibraryScreen() override;

    NotesController &controller() const { return _controller; }
    bool readError() const { return _readError; }
    const QString &query() const { return _query; }
    const std::vector<SearchHit> &results() const { return _results; }
    const std::optional<QString> &folderId() const { return _folderId; }
    // How many full-text searches ran (one per pause in typing).
    int searchCount() const { return _searchCount; }

    // Derived from the library at every refresh.
    bool searching() const;
    std::vector<NotebookPtr> visibleNotebooks() const;
    std::vector<NotebookFolder> visibleFolders() const;
    NotebookPtr latestNotebook() const;
    // The notebook of the library that latestNotebook shows.
    static NotebookPtr latestNotebookOf(const Library &library);
    static core::DateTime _activity(const Notebook &notebook);

    LibraryGrid *grid() const { return _grid; }
    SearchResults *searchResults() const { return _searchResults; }
    QScrollArea *scrollArea() const { return _scroll; }
    QWidget *header() const { return _header; }

    // ---- what the screen does ----
    void _onSearch(const QString &text);
    void _open(NotebookPtr notebook);
    void _openHit(const SearchHit &hit);
    // Pushes the editor (when it is installed) and completes when it closes.
    QCoro::Task<void> _pushEditor(NotebookPtr notebook, NotePagePtr page, bool reading);
    // Opens a folder (none: the top level).
    void _setFolder(std::optional<QString> folderId);

    QCoro::Task<void> _bookMenu(QString notebookId);
    QCoro::Task<void> _folderMenu(QString folderId, bool fromLocationBar);
    QCoro::Task<void> _bookAction(NotebookPtr notebook, QString key);
    QCoro::Task<void> _folderAction(NotebookFolder folder, QString key);
    QCoro::Task<void> _moveNotebook(NotebookPtr notebook);
    // "" for the top level, a folder id, or none when dismissed.
    QCoro::Task<std::optional<QString>> _chooseFolder(QString title, std::optional<QString> current,
                                                      std::optional<QString> excludeId);
    std::vector<library_screen::FolderDestination> _destinations(const std::optional<QString> &excludeId) const;
    QCoro::Task<void> _newFolder();
    QCoro::Task<void> _newNotebook();
    // The import sheet, the import, and then the what-next sheet.
    QCoro::Task<void> _import();
    QCoro::Task<void> _whatNext(NotebookPtr notebook);

    // The notebook menu's entries (key, Spanish label) for a notebook.
    static std::vector<std::pair<QString, QString>> _bookMenuEntries(const Notebook &notebook);

signals:
    // A refresh has put the current state on screen.
    void refreshed();

protected:
    void resizeEvent(QResizeEvent *e) override;
    void paintEvent(QPaintEvent *e) override;
    void changeEvent(QEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void _scheduleRefresh();
    void _refresh();
    void _refreshGreeting();
    void _refreshImport();
    void _refreshContinue();
    void _refreshLocation();
    void _refreshBody();
    void _placeHeader();
    void _runSearch(const QString &text);
    void _afterFirstFrame();
    QWidget *_buildGreeting();
    QWidget *_buildHeader();
    QWidget *_locationBar();
    NotebookPtr _notebookById(const QString &id) const;

    NotesController &_controller;
    bool _readError;
    QString _query;
    std::vector<SearchHit> _results;
    int _resultsGeneration = 0;
    std::unique_ptr<core::timers::OneShot> _debounce;
    std::optional<QString> _folderId;
    int _searchCount = 0;

    bool _refreshQueued = false;
    bool _firstFrame = false;
    bool _narrow = false;

    QScrollArea *_scroll;
    QWidget *_content;
    QWidget *_placeholder;
    QWidget *_header;
    AppTextField *_search;
    QVBoxLayout *_locationSlot;
    QString _locationKey;

    // Greeting block.
    Eyebrow *_date;
    SaveIndicator *_save = nullptr;
    QVBoxLayout *_saveSlot;
    QWidget *_greetingText;
    QString _greetingKey;
    AppButton *_importButton;
    AppButton *_newFolderButton;
    QVBoxLayout *_importSlot;
    LinearProgress *_progress = nullptr;
    QWidget *_message = nullptr;
    QString _messageKey;
    QVBoxLayout *_continueSlot;
    QString _continueKey;

    // Body.
    QVBoxLayout *_bodyLayout;
    QWidget *_empty = nullptr;
    QString _emptyKey;
    LibraryGrid *_grid;
    QWidget *_defineRow;
    SearchResults *_searchResults;
    int _shownGeneration = -1;
};
