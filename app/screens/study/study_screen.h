#pragma once

#include "screens/account/account_parts.h"
#include "core/json.h"
#include "models.h"
#include "study/preparation_jobs.h"
#include "study_repository.h"

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <map>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

class AppButton;
class AppText;
class AppTextField;
class DeviceRecognitionService;
class QComboBox;
class QVBoxLayout;
class TextController;
class StudyPageTile;
class StudyBottomBar;
class StudyStepStrip;
template<class T> class SegmentedPills;

namespace study_screen {

// The access gate in front of preparing material: yields whether the user
// may send pages to the study server (it explains a refusal itself).
using Gate = std::function<QCoro::Task<bool>(QWidget *context, NotesController &controller)>;

// The four activities the screen prepares, in the order of its pills.
const QStringList &activities();
// The screen's title for an activity ("Tarjetas" is titled "Fichas de preguntas").
QString titleFor(const QString &activity);

// Pushes the study screen for the activity, optionally on a notebook and some
// of its pages, with the device's recognition and the sign-in gate; completes
// when it closes.
QCoro::Task<void> openStudyScreen(QWidget *context, NotesController &controller, QString activity,
                                  NotebookPtr notebook = {}, QSet<QString> pageIds = {});

// The page mode and selection text last applied for each source (notebook or
// group id) of a controller: kept in memory for as long as the controller
// lives, never stored.
struct RememberedSelection {
    QString mode;
    QString selection;
};
QHash<QString, RememberedSelection> &remembered(NotesController &controller);

// Puts a fresh child (or none) in a slot (a widget with a box layout), letting
// the old one go; the slot shows only with a child.
void replaceChild(QWidget *slot, QWidget *child);

} // namespace study_screen

// The screen on which the user chooses a notebook or study group, its pages
// and an activity, reviews the text of pages that need it, starts their
// preparation and follows it. Step 0 chooses, step 1 reviews, step 2 prepares.
class StudyScreen : public account_parts::ScreenPage {
    Q_OBJECT
public:
    StudyScreen(NotesController &controller, QString activity, NotebookPtr notebook = {}, QSet<QString> pageIds = {},
                const DeviceRecognitionService *recognition = nullptr, study_screen::Gate ensureCanStudy = {},
                QWidget *parent = nullptr);
    ~StudyScreen() override;

    NotesController &controller() const { return _controller; }

    // ---- state (read by tests) ----
    int step() const { return _step; }
    const std::optional<StudySource> &source() const { return _source; }
    const QSet<QString> &selectedIds() const { return _selected; }
    const QString &pageMode() const { return _pageMode; }
    const QString &activity() const { return _activity; }
    const std::optional<QString> &selectionError() const { return _selectionError; }
    const std::optional<QString> &screenError() const { return _screenError; }
    QString customText() const;
    QString rangeStartText() const;
    QString rangeEndText() const;
    bool pagesOpen() const { return _pagesOpen; }
    const std::vector<NotePagePtr> &reviewQueue() const { return _queue; }
    const NotePagePtr &pageUnderReview() const { return _underReview; }
    const QHash<QString, QString> &acceptedTexts() const { return _accepted; }
    const QHash<QString, QString> &unconfirmedTexts() const { return _unconfirmed; }
    bool converting() const { return _converting; }
    const QString &recognitionLanguage() const { return _recognitionLanguage; }
    // The review editor's text control of a page, or null.
    TextController *editorOf(const QString &pageId) const;

    // ---- operations ----
    void _choose(std::optional<StudySource> source);
    void _applySelection();
    QString _rangeValue(bool update = false);
    // A range button: adds delta to the start (or end) field within 1 .. pages.
    void _stepRange(bool start, int delta);
    void _setPageMode(const QString &mode);
    void _setActivity(const QString &activity);
    void _setCustomText(const QString &text);
    void _setRangeTexts(const QString &start, const QString &end);
    // Enter in a range field.
    void _finishRange();
    // A tap on a page tile.
    void _togglePage(const QString &pageId);
    QCoro::Task<void> _generate();
    // The bottom bar's primary button and its "Omitirlas y continuar".
    void _primary();
    void _skipReview();
    void _setStep(int step);

    void _review(std::vector<NotePagePtr> pages);
    void _openReviewer(NotePagePtr page);
    void _acceptReview(bool remove = false);
    QCoro::Task<void> _convert(NotePagePtr page);
    void _setRecognitionLanguage(const QString &language);

    void _jobChanged();
    void _libraryChanged();
    void _accountChanged();

    QCoro::Task<void> _newStudyGroup();
    QCoro::Task<void> _groupMenu(StudyGroup group);
    QCoro::Task<void> _groupAction(StudyGroup group, QString action);
    QCoro::Task<void> _editStudyGroupMembers(StudyGroup group);
    QCoro::Task<std::optional<QSet<QString>>> _pickNotebooks(QString title, QSet<QString> initial);

    // ---- derived values ----
    std::vector<NotePagePtr> _included() const;
    QString sourceTextFor(const NotePage &page) const;
    json::Object _pageSource(const NotePage &page) const;
    // The text of the page source stored with the page's material, while its
    // signature still fits the page with that text.
    std::optional<QString> _storedText(const NotePage &page) const;
    bool _isReady(const NotePage &page);
    int _missing();
    int _pageRequests();
    int _connections();
    int _requests() { return _pageRequests() + _connections(); }
    bool _needsReview(const NotePage &page) const;
    // The included pages that need review, in source order.
    std::vector<NotePagePtr> _pagesNeedingReview() const;
    // The 0-based indices of the selected pages, in source order.
    QList<int> _selectedIndices() const;

    // The bottom bar's line, note and button as shown (tests).
    StudyBottomBar *bottomBar() const { return _bottom; }

protected:
    QString barTitle() const override;
    void showEvent(QShowEvent *e) override;
    void retranslate() override;

private:
    // One rebuild of what the state shows, after the current event.
    void _schedule();
    void _sync();
    void _syncSelection();
    void _syncSources();
    void _syncTiles();
    void _syncReview();
    void _syncGeneration();
    void _buildSelectionView();
    // Parts of the selection view: the notebook or group list, the pages
    // (mode, range, custom field, grid, activity) and the range's fields.
    QWidget *_sourcePicker();
    QWidget *_pagesView();
    QWidget *_rangeFields();
    QWidget *_buildReviewView();
    void _resetMemos();
    void _clearReview();
    std::optional<StudySource> _sourceOfNotebook(const QString &id) const;
    std::optional<StudySource> _sourceOfGroup(const QString &id) const;

    NotesController &_controller;
    const DeviceRecognitionService *_recognition;
    study_screen::Gate _ensureCanStudy;
    NotebookPtr _notebook;
    QSet<QString> _pageIds;

    int _step = 0;
    std::optional<StudySource> _source;
    QSet<QString> _selected;
    QString _pageMode = QStringLiteral("all");
    TextController *_custom;
    TextController *_rangeStart;
    TextController *_rangeEnd;
    std::optional<QString> _selectionError;
    std::optional<QString> _screenError;
    QString _activity;
    PreparationJobs &_jobs;
    bool _pagesOpen = false;

    // Review.
    std::vector<NotePagePtr> _queue;
    NotePagePtr _underReview;
    std::map<QString, TextController *> _editors;
    QHash<QString, QString> _accepted;
    QHash<QString, QString> _unconfirmed;
    bool _converting = false;
    QString _recognitionLanguage = QStringLiteral("es");

    // What the screen derives from a page: its stored text, its source text,
    // its page source (with the signature), the memos' key, readiness and
    // requests. Each is computed once per change: the entries hold while the
    // library (its change count and study language) and the page's text under
    // review stay as they were, so a selection change reads them again.
    struct Derived {
        std::optional<QString> review;
        std::optional<std::optional<QString>> stored;
        std::optional<QString> text;
        std::optional<json::Object> source;
        QString memoKey;
        std::optional<bool> ready;
        std::optional<int> requests;
    };
    Derived &_derived(const NotePage &page) const;
    const json::Object &_sourceOf(const NotePage &page) const;
    const QString &_memoKeyOf(const NotePage &page) const;
    std::optional<QString> _reviewText(const QString &pageId) const;
    std::optional<QString> _readStoredText(const NotePage &page) const;
    mutable std::unordered_map<const NotePage *, Derived> _derivedPages;
    mutable int _derivedChanges = -1;
    mutable QString _derivedLanguage;

    // Memos.
    QHash<QString, bool> _readyMemo;
    QHash<QString, int> _requestsMemo;
    std::optional<int> _connectionsMemo;

    // Views.
    bool _scheduled = false;
    bool _writing = false; // the screen itself is writing a field
    bool _firstChoiceDone = false;
    StudyStepStrip *_strip = nullptr;
    StudyBottomBar *_bottom = nullptr;
    QWidget *_selectionView = nullptr;
    QWidget *_reviewView = nullptr;
    QWidget *_generationView = nullptr;
    PreparationJobPtr _shownJob;
    int _shownJobState = -1;
    QString _reviewKey;
    QPointer<QWidget> _reviewBody;

    // Parts of the selection view.
    QWidget *_accountSlot = nullptr;
    QString _accountKey;
    QComboBox *_sourceList = nullptr;
    QString _sourcesKey;
    QWidget *_coversSlot = nullptr;
    QWidget *_groupsSlot = nullptr;
    QWidget *_pagesSection = nullptr;
    SegmentedPills<QString> *_modePills = nullptr;
    QWidget *_rangeRow = nullptr;
    AppTextField *_customField = nullptr;
    QWidget *_selectionErrorSlot = nullptr;
    AppText *_summary = nullptr;
    QWidget *_gridToggle = nullptr;
    QWidget *_grid = nullptr;
    QString _gridKey;
    bool _gridOpen = false;
    std::vector<StudyPageTile *> _tiles;
    SegmentedPills<QString> *_activityPills = nullptr;
    QWidget *_errorSlot = nullptr;

    friend class StudyBottomBar;
};

// The bottom bar of step 0: the counts line, the note above 60 requests, the
// primary button and "Omitirlas y continuar".
class StudyBottomBar : public KitWidget {
    Q_OBJECT
public:
    explicit StudyBottomBar(StudyScreen *screen, QWidget *parent = nullptr);
    void sync(int selected, int ready, int requests, int reviewCount, int missing, bool enabled);
    QString lineText() const;
    bool noteShown() const;
    AppButton *primaryButton() const { return _primary; }
    QWidget *skipButton() const { return _skip; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    StudyScreen *_screen;
    AppText *_line;
    AppText *_note;
    AppButton *_primary;
    QWidget *_skip;
};

class QPlainTextEdit;

// The comparison sheet of a handwriting conversion: the text before and the
// proposal (editable; every edit is reported), side by side when wide, else
// as two tabs with "Después" open.
class ConversionReview : public KitWidget {
    Q_OBJECT
public:
    ConversionReview(const QString &before, const QString &proposal, std::function<void(const QString &)> onEdit,
                     bool wide, QWidget *parent = nullptr);
    QPlainTextEdit *afterEdit() const { return _after; }

private:
    QPlainTextEdit *_after;
    SegmentedPills<int> *_tabs = nullptr;
};
