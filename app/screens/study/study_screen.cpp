/*
 * Lets the user pick a source and pages for a study activity and hands them to a preparation job.
 * A change of mode, range, custom text or tile goes through _applySelection, which turns it into
 * page ids in _selected and remembers it per source. The bottom bar then leads through _primary
 * either to the review of pages or to _generate, which starts the job. What is known of a page
 * (text, page source, readiness, requests) is cached by _derived and by the memos behind it, and a
 * library change empties both. Account, library and job signals end in a scheduled redraw from the
 * current state.
 */
#include "screens/study/study_screen.h"

#include "account_service.h"
#include "app_language.h"
#include "controller.h"
#include "core/errors.h"
#include "count_text.h"
#include "folders.h"
#include "notebook_tree.h"
#include "screens/library/notebook_tree_checklist.h"
#include "page_preview.h"
#include "screens/account/profile_screen.h"
#include "recognition_service.h"
#include "screens/screens.h"
#include "screens/home/shell_parts.h"
#include "screens/account/sign_in_dialog.h"
#include "study/page_selection.h"
#include "screens/study/preparation_progress.h"
#include "screens/study/study_screen_parts.h"
#include "trash.h"
#include "screens/trash/trash_screen.h"
#include "ui/app_type.h"
#include "ui/components/app_button.h"
#include "ui/components/app_text.h"
#include "ui/components/app_text_field.h"
#include "ui/components/choice_chip.h"
#include "ui/components/elided_label.h"
#include "ui/components/icon_button.h"
#include "ui/components/inline_message.h"
#include "ui/components/notebook_cover.h"
#include "ui/components/pressable.h"
#include "ui/components/section_header.h"
#include "ui/components/segmented_pills.h"
#include "ui/components/status_pill.h"
#include "ui/components/text_button.h"
#include "ui/components/text_controller.h"
#include "ui/flow_layout.h"
#include "ui/icons.h"
#include "ui/navigator.h"
#include "ui/overlay_host.h"
#include "ui/panel.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace study_screen {

// The names double as keys: titleFor compares against them, so a renamed activity has to be
// renamed there too.
const QStringList &activities()
{
    static const QStringList list{QStringLiteral("Resumen"), QStringLiteral("Quiz"), QStringLiteral("Tarjetas"),
                                  QStringLiteral("Mapa mental")};
    return list;
}

QString titleFor(const QString &activity)
{
    return activity == QLatin1String("Tarjetas") ? QStringLiteral("Fichas de preguntas") : activity;
}

// Completes at once, showing nothing, when the context has no navigator. The screen keeps a
// reference to the controller, which therefore has to outlive it.
QCoro::Task<void> openStudyScreen(QWidget *context, NotesController &controller, QString activity,
                                  NotebookPtr notebook, QSet<QString> pageIds)
{
    core::Navigator *navigator = core::Navigator::of(context);
    if (!navigator)
        co_return;
    auto *screen = new StudyScreen(controller, std::move(activity), std::move(notebook), std::move(pageIds));
    co_await navigator->push(screen);
}

namespace {
// The remembered selections of one controller, owned by it.
class RememberedStore : public QObject {
public:
    // Being a member of a QObject child, the map is destroyed together with the controller, and
    // references to it hold until then.
    QHash<QString, RememberedSelection> map;
};
} // namespace

QHash<QString, RememberedSelection> &remembered(NotesController &controller)
{
    // The store class has no Q_OBJECT macro, so findChild recognises it by this name and not by
    // its type. The name has to stay unique among the controller's direct children, since the
    // result is cast without a check.
    static const QString name = QStringLiteral("study-remembered-selections");
    auto *store = controller.findChild<RememberedStore *>(name, Qt::FindDirectChildrenOnly);
    if (!store) {
        store = new RememberedStore;
        store->setObjectName(name);
        store->setParent(&controller);
    }
    return store->map;
}

void replaceChild(QWidget *slot, QWidget *child)
{
    // The cast is unchecked: a slot has to have been given a QVBoxLayout before it comes here.
    auto *l = static_cast<QVBoxLayout *>(slot->layout());
    while (QLayoutItem *item = l->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            // Deletion waits for the event loop because the old child may be the sender of the
            // signal being handled. Until then it is still a child of the slot, so it is hidden to
            // keep it from showing beside the new one.
            w->hide();
            w->deleteLater();
        }
        // takeAt hands over the layout item, which does not own its widget, so the two are
        // released separately.
        delete item;
    }
    if (child)
        l->addWidget(child);
    slot->setVisible(child != nullptr);
}

QString filled(const QString &spanish, const QStringList &values)
{
    return preparation_progress::_filled(spanish, values);
}

} // namespace study_screen

namespace {

using json::Object;

bool blank(const QString &text) { return text.trimmed().isEmpty(); }

} // namespace


// ---- the screen ----

StudyScreen::StudyScreen(NotesController &controller, QString activity, NotebookPtr notebook, QSet<QString> pageIds,
                         const DeviceRecognitionService *recognition, study_screen::Gate ensureCanStudy,
                         QWidget *parent)
    : account_parts::ScreenPage(QStringLiteral("study-screen"), 820, parent), _controller(controller),
      _recognition(recognition ? recognition : &DeviceRecognitionService::instance()),
      _ensureCanStudy(ensureCanStudy ? std::move(ensureCanStudy) : study_screen::Gate(sign_in_dialog::ensureCanStudy)),
      _notebook(std::move(notebook)), _pageIds(std::move(pageIds)), _activity(std::move(activity)),
      _jobs(PreparationJobs::of(controller))
{
    _custom = new TextController(QString(), this);
    _rangeStart = new TextController(QStringLiteral("1"), this);
    _rangeEnd = new TextController(QStringLiteral("1"), this);

    // The strip goes in at index 0, above what the base page has already laid out, and the bar is
    // appended below it. The base page's layout has to be a QVBoxLayout for this cast.
    auto *root = static_cast<QVBoxLayout *>(layout());
    _strip = new StudyStepStrip;
    _strip->setObjectName(QStringLiteral("study-steps"));
    root->insertWidget(0, _strip);
    _bottom = new StudyBottomBar(this);
    root->addWidget(_bottom);
    _bottom->hide();

    _buildSelectionView();

    connect(&AccountService::instance(), &AccountService::changed, this, &StudyScreen::_accountChanged);
    connect(&controller, &NotesController::updated, this, &StudyScreen::_libraryChanged);
    connect(&_jobs, &PreparationJobs::changed, this, &StudyScreen::_jobChanged);
    if (AccountService::instance().token()) {
        // The account is a parameter and not a capture: parameters are copied into the coroutine's
        // frame, while captures would go away with the lambda object when this block ends,
        // possibly before the refresh does.
        auto refreshing = [](AccountService *account) -> QCoro::Task<void> {
            try {
                co_await account->refresh();
            } catch (...) {
                // The account service tells its own state; a failed refresh keeps the last one.
            }
        };
        (void)refreshing(&AccountService::instance());
    }
    _sync();
}

StudyScreen::~StudyScreen() = default;

QString StudyScreen::barTitle() const { return study_screen::titleFor(_activity); }

void StudyScreen::showEvent(QShowEvent *e)
{
    ScreenPage::showEvent(e);
    if (_firstChoiceDone)
        return;
    // Set before the notebook is tested, so that a later show, such as on coming back from another
    // screen, does not replace what the user has chosen since.
    _firstChoiceDone = true;
    if (!_notebook)
        return;
    // After the first frame: the notebook, then the pages asked for.
    QPointer<StudyScreen> self(this);
    QTimer::singleShot(0, this, [self] {
        if (!self)
            return;
        // The notebook is looked up again by id, so one that has left the library by now yields no
        // source and the screen stays without a choice.
        std::optional<StudySource> source = self->_sourceOfNotebook(self->_notebook->id);
        if (!source)
            return;
        // This first applies the remembered or default selection; the pages asked for replace it
        // below. If none of them is in the notebook any more, that first selection stays.
        self->_choose(source);
        if (self->_pageIds.isEmpty())
            return;
        QList<int> indices;
        for (int i = 0; i < int(self->_source->pages.size()); ++i)
            if (self->_pageIds.contains(self->_source->pages[i]->id))
                indices.append(i);
        if (indices.isEmpty())
            return;
        // Mode and text have to be in place before _applySelection, which reads the pages from
        // them.
        self->_pageMode = QStringLiteral("custom");
        self->_setCustomText(page_selection::compactPageSelection(indices));
        self->_applySelection();
    });
}

void StudyScreen::retranslate()
{
    ScreenPage::retranslate();
    _sourcesKey.clear();
    _schedule();
}

TextController *StudyScreen::editorOf(const QString &pageId) const
{
    const auto it = _editors.find(pageId);
    return it == _editors.end() ? nullptr : it->second;
}

QString StudyScreen::customText() const { return _custom->text(); }
QString StudyScreen::rangeStartText() const { return _rangeStart->text(); }
QString StudyScreen::rangeEndText() const { return _rangeEnd->text(); }

// ---- sources ----

std::optional<StudySource> StudyScreen::_sourceOfNotebook(const QString &id) const
{
    for (const NotebookPtr &n : _controller.library().notebooks)
        if (n->id == id)
            return StudySource(n->id, n->title, n->pages);
    return std::nullopt;
}

std::optional<StudySource> StudyScreen::_sourceOfGroup(const QString &id) const
{
    const Library &library = _controller.library();
    for (const StudyGroup &g : library.studyGroups) {
        if (g.id != id)
            continue;
        // Members follow the order of the group's ids, not that of the library, and an id whose
        // notebook is no longer there is left out.
        std::vector<NotebookPtr> members;
        for (const QString &nid : g.notebookIds)
            for (const NotebookPtr &n : library.notebooks)
                if (n->id == nid)
                    members.push_back(n);
        return StudySource::group(g, members);
    }
    return std::nullopt;
}

void StudyScreen::_clearReview()
{
    // The map is emptied right after, so editorOf cannot return a control that is waiting to be
    // deleted.
    for (auto &[id, editor] : _editors)
        editor->deleteLater();
    _editors.clear();
    _accepted.clear();
    _unconfirmed.clear();
}

// Starts afresh on a source, or on none: review texts, selection and errors of the previous one
// are dropped, then mode and fields are filled from the remembered selection or from defaults and
// applied.
void StudyScreen::_choose(std::optional<StudySource> source)
{
    _clearReview();
    _source = std::move(source);
    _selected.clear();
    _connectionsMemo.reset();
    const auto *job = _jobs.job().get();
    // Choosing a source whose job for this activity is still running leads straight back to its
    // progress; otherwise the choice begins at step 0.
    _step = _source && _jobs.isFor(*_source, _activity) && job && job->status == JobStatus::running ? 2 : 0;
    _underReview.reset();
    _selectionError.reset();
    _pageMode = QStringLiteral("all");
    const int count = _source ? int(_source->pages.size()) : 0;
    QString start = QStringLiteral("1");
    QString end = _source ? QString::number(count) : QStringLiteral("1");
    QString custom;
    // The page section and its grid start open when the window is at least 600 wide and folded
    // when it is narrower.
    _pagesOpen = window()->width() >= 600;
    _gridOpen = _pagesOpen;
    if (_source) {
        const auto &map = study_screen::remembered(_controller);
        const auto it = map.find(_source->id);
        // A source of more than 30 pages with nothing remembered starts with a range of up to 20
        // pages instead of all of them. In a notebook the range begins at the last page visited;
        // in a group, or when that page is not found, at the first.
        if (it == map.end() && count > 30) {
            int startIndex = 0;
            if (!_source->groupId) {
                for (const NotebookPtr &n : _controller.library().notebooks) {
                    if (n->id != _source->id || !n->lastPageId)
                        continue;
                    for (int i = 0; i < count; ++i)
                        if (_source->pages[i]->id == *n->lastPageId)
                            startIndex = i;
                }
            }
            // With 50 pages and the last visited at index 40, 40 + 19 = 59 is cut to 49, so the
            // fields read 41 and 50. From index 0 they read 1 and 20.
            const int endIndex = std::clamp(startIndex + 19, 0, count - 1);
            _pageMode = QStringLiteral("range");
            start = QString::number(startIndex + 1);
            end = QString::number(endIndex + 1);
        } else if (it != map.end()) {
            _pageMode = it->mode;
            custom = it->selection;
            if (_pageMode == QLatin1String("range")) {
                // Text without a dash gives a single piece, which fills both fields. split returns
                // at least one piece even for an empty text, so first() and last() are valid.
                const QStringList pieces = it->selection.split(QLatin1Char('-'));
                start = pieces.first().trimmed();
                end = pieces.last().trimmed();
            }
        }
    }
    _setCustomText(custom);
    _setRangeTexts(start, end);
    _gridKey.clear();
    // Needed for the case without a source, where _applySelection is not called and nothing else
    // would ask for the redraw.
    _schedule();
    if (_source)
        _applySelection();
    // The pages of the chosen source come next: their heading, the ways to
    // choose them and, when shown, their first tiles in view once laid out.
    if (_source && _pagesSection && isVisible())
        panel::revealWhenLaidOut(scrollArea(), {_pagesSection->findChild<SectionHeader *>(), _modePills,
                                                _gridOpen ? _grid : nullptr});
}

// ---- selection ----

void StudyScreen::_setCustomText(const QString &text)
{
    // Marks the change as the screen's own, so that a listener on the field can tell it from
    // typing. The mark is lowered straight after, so it reaches only listeners called during
    // setText.
    _writing = true;
    _custom->setText(text);
    _writing = false;
}

void StudyScreen::_setRangeTexts(const QString &start, const QString &end)
{
    _writing = true;
    _rangeStart->setText(start);
    _rangeEnd->setText(end);
    _writing = false;
}

// Turns the current mode into page ids. "range" and "custom" go through the same parser, and a
// mode that is neither selects all pages.
void StudyScreen::_applySelection()
{
    if (!_source)
        return;
    const int count = int(_source->pages.size());
    QList<int> indices;
    try {
        if (_pageMode == QLatin1String("range"))
            indices = page_selection::parsePageSelection(_rangeValue(), count);
        else if (_pageMode == QLatin1String("custom"))
            indices = page_selection::parsePageSelection(_custom->text(), count);
        else
            for (int i = 0; i < count; ++i)
                indices.append(i);
    } catch (const FormatError &e) {
        // A text that cannot be parsed empties the selection and keeps the message, which blocks
        // _primary. The remembered entry is left at the last selection that was valid.
        _selectionError = e.message();
        _selected.clear();
        _schedule();
        return;
    }
    // The selection is kept as ids and not as indices, so it still means the same pages after a
    // library change has moved them.
    _selected.clear();
    for (int i : indices)
        _selected.insert(_source->pages[i]->id);
    _selectionError.reset();
    // Pending connections depend on the whole set of pages, so they are counted anew. Readiness
    // and requests belong to single pages and stay valid.
    _connectionsMemo.reset();
    study_screen::remembered(_controller)[_source->id] = {_pageMode, page_selection::compactPageSelection(indices)};
    _schedule();
}

// Reads the range fields as ordered text within the source. An unreadable start counts as 1 and an
// unreadable end as the last page. With 10 pages, 8 and 3 give "3-8", and 0 and 99 give "1-10".
// With update the fields are rewritten to match.
QString StudyScreen::_rangeValue(bool update)
{
    const int n = _source ? int(_source->pages.size()) : 1;
    bool ok = false;
    int a = _rangeStart->text().trimmed().toInt(&ok);
    if (!ok)
        a = 1;
    int b = _rangeEnd->text().trimmed().toInt(&ok);
    if (!ok)
        b = n;
    // A source without pages has no span: its range stays at 1.
    const int top = std::max(1, n);
    a = std::clamp(a, 1, top);
    b = std::clamp(b, 1, top);
    const int lo = std::min(a, b), hi = std::max(a, b);
    if (update)
        _setRangeTexts(QString::number(lo), QString::number(hi));
    return QString::number(lo) + QLatin1Char('-') + QString::number(hi);
}

// Unreadable text in either field counts as 1 before the step is added.
void StudyScreen::_stepRange(bool start, int delta)
{
    const int n = std::max(1, _source ? int(_source->pages.size()) : 1);
    TextController *field = start ? _rangeStart : _rangeEnd;
    bool ok = false;
    int value = field->text().trimmed().toInt(&ok);
    if (!ok)
        value = 1;
    value = std::clamp(value + delta, 1, n);
    _writing = true;
    field->setText(QString::number(value));
    _writing = false;
    // Puts the ends back in order when one has passed the other: with both at 5, a step of +1 on
    // the start makes it 6, and the fields become 5 and 6.
    _rangeValue(true);
    _applySelection();
}

void StudyScreen::_finishRange()
{
    // The fields are tidied first, so that what they show is what gets applied.
    _rangeValue(true);
    _applySelection();
    if (QWidget *focused = focusWidget())
        focused->clearFocus();
}

void StudyScreen::_setPageMode(const QString &mode)
{
    // The texts of the other modes are left alone, so going back to one applies what its fields
    // held.
    _pageMode = mode;
    _applySelection();
    _schedule();
}

void StudyScreen::_setActivity(const QString &activity)
{
    _activity = activity;
    // The bar's title is read from _activity through barTitle, so the new activity has to be set
    // before this.
    rebuildBar();
    _applySelection();
    _schedule();
}

void StudyScreen::_togglePage(const QString &pageId)
{
    if (!_source)
        return;
    if (_selected.contains(pageId))
        _selected.remove(pageId);
    else
        _selected.insert(pageId);
    // A tap turns whatever mode was active into "custom". With all of 5 pages selected, a tap on
    // the third leaves indices 0, 1, 3 and 4, which are written to the custom field and read back
    // from it, so field, mode and selection agree.
    _pageMode = QStringLiteral("custom");
    _setCustomText(page_selection::compactPageSelection(_selectedIndices()));
    _applySelection();
}

QList<int> StudyScreen::_selectedIndices() const
{
    QList<int> out;
    if (!_source)
        return out;
    for (int i = 0; i < int(_source->pages.size()); ++i)
        if (_selected.contains(_source->pages[i]->id))
            out.append(i);
    return out;
}

// ---- derived values ----

std::vector<NotePagePtr> StudyScreen::_included() const
{
    std::vector<NotePagePtr> out;
    if (!_source)
        return out;
    for (const NotePagePtr &p : _source->pages)
        if (_selected.contains(p->id))
            out.push_back(p);
    return out;
}

// Returns the page's cache entry after discarding what no longer holds. Callers keep the reference
// while calling other methods that come back here: inserting into an unordered_map leaves
// references intact, but clearing it does not, so library, language and review text must not
// change in between.
StudyScreen::Derived &StudyScreen::_derived(const NotePage &page) const
{
    const int changes = _controller.changeCount();
    const QString language = _controller.library().effectiveStudyLanguage();
    // Entries are keyed by page address, which says nothing about content, so a change in the
    // library or the study language drops them all.
    if (changes != _derivedChanges || language != _derivedLanguage) {
        _derivedPages.clear();
        _derivedChanges = changes;
        _derivedLanguage = language;
    }
    Derived &derived = _derivedPages[&page];
    std::optional<QString> review = _reviewText(page.id);
    // A new review text replaces the entry with one that holds only that text. Source, key,
    // readiness and requests follow from the text and are worked out again when asked for.
    if (derived.review != review)
        derived = Derived{std::move(review)};
    return derived;
}

// The open editor comes first, then the accepted text, then the unconfirmed one. An empty text is
// still a review text; only nullopt means that the page has none.
std::optional<QString> StudyScreen::_reviewText(const QString &pageId) const
{
    if (TextController *editor = editorOf(pageId))
        return editor->text();
    if (const auto it = _accepted.find(pageId); it != _accepted.end())
        return *it;
    if (const auto it = _unconfirmed.find(pageId); it != _unconfirmed.end())
        return *it;
    return std::nullopt;
}

QString StudyScreen::sourceTextFor(const NotePage &page) const
{
    Derived &derived = _derived(page);
    // The review text wins over the text stored with earlier material, and that wins over the
    // page's own text.
    if (!derived.text) {
        if (derived.review)
            derived.text = *derived.review;
        else if (std::optional<QString> stored = _storedText(page))
            derived.text = *stored;
        else
            derived.text = page.allText();
    }
    return *derived.text;
}

std::optional<QString> StudyScreen::_storedText(const NotePage &page) const
{
    // The outer optional tells whether the lookup was made and the inner one whether it found a
    // text, so a page without stored text is not looked up again either.
    Derived &derived = _derived(page);
    if (!derived.stored)
        derived.stored = _readStoredText(page);
    return *derived.stored;
}

std::optional<QString> StudyScreen::_readStoredText(const NotePage &page) const
{
    // The text stored with earlier material, while the page is as it was then.
    const Object &pages = _controller.library().studyPages;
    const auto it = pages.find(json::str(page.id));
    if (it == pages.end() || !it->value().is_object())
        return std::nullopt;
    // An entry that lacks a field or has one of the wrong type is treated like a missing entry.
    const Object &entry = it->value().get_object();
    const auto sourceIt = entry.find("source");
    const auto signatureIt = entry.find("signature");
    if (sourceIt == entry.end() || !sourceIt->value().is_object() || signatureIt == entry.end()
        || !signatureIt->value().is_string())
        return std::nullopt;
    const Object &stored = sourceIt->value().get_object();
    const auto textIt = stored.find("text");
    if (textIt == stored.end() || !textIt->value().is_string())
        return std::nullopt;
    const QString text = json::qstr(textIt->value().get_string());
    // The signature is computed again from the page as it is now with the stored text; a
    // difference means the page has changed since, and the text is not used.
    if (json::qstr(signatureIt->value().get_string()) != StudyRepository::signature(page, text))
        return std::nullopt;
    return text;
}

json::Object StudyScreen::_pageSource(const NotePage &page) const { return _sourceOf(page); }

// The reference points into the page's cache entry and holds until that entry is renewed or
// dropped.
const json::Object &StudyScreen::_sourceOf(const NotePage &page) const
{
    Derived &derived = _derived(page);
    if (!derived.source)
        derived.source = StudyRepository::source(page, sourceTextFor(page));
    return *derived.source;
}

const QString &StudyScreen::_memoKeyOf(const NotePage &page) const
{
    Derived &derived = _derived(page);
    if (derived.memoKey.isEmpty()) {
        const Object &pageSource = _sourceOf(page);
        QString signature;
        if (const auto it = pageSource.find("signature"); it != pageSource.end() && it->value().is_string())
            signature = json::qstr(it->value().get_string());
        // The signature makes the key follow the text: an edited page gets a new key, and going
        // back to the earlier text finds the earlier answer in the memos. The separators keep the
        // key from being empty, which is how it is recognised as computed.
        derived.memoKey = page.id + QLatin1Char('|') + signature + QLatin1Char('|')
                          + _controller.library().effectiveStudyLanguage();
    }
    return derived.memoKey;
}

bool StudyScreen::_isReady(const NotePage &page)
{
    Derived &derived = _derived(page);
    // Two levels are asked before the repository: the page's entry, then the memo by content key,
    // which outlives an entry renewed by a review edit.
    if (!derived.ready) {
        const QString &key = _memoKeyOf(page);
        auto it = _readyMemo.constFind(key);
        if (it == _readyMemo.constEnd())
            it = _readyMemo.insert(key, StudyRepository::of(_controller).cached(_sourceOf(page)).has_value());
        derived.ready = *it;
    }
    return *derived.ready;
}

int StudyScreen::_missing()
{
    int missing = 0;
    for (const NotePagePtr &p : _included())
        if (!_isReady(*p))
            ++missing;
    return missing;
}

// Sums the requests the selected pages still need. Ready pages add nothing, and the others use the
// same two cache levels as _isReady.
int StudyScreen::_pageRequests()
{
    int total = 0;
    StudyRepository &repository = StudyRepository::of(_controller);
    for (const NotePagePtr &p : _included()) {
        if (_isReady(*p))
            continue;
        Derived &derived = _derived(*p);
        if (!derived.requests) {
            const QString &key = _memoKeyOf(*p);
            auto it = _requestsMemo.constFind(key);
            if (it == _requestsMemo.constEnd())
                it = _requestsMemo.insert(key, repository.pendingRequests(_sourceOf(*p)));
            derived.requests = *it;
        }
        total += *derived.requests;
    }
    return total;
}

int StudyScreen::_connections()
{
    if (!_source)
        return 0;
    // This memo has no key, so it holds until it is reset explicitly, as _applySelection and
    // _resetMemos do.
    if (!_connectionsMemo) {
        json::Array sources;
        for (const NotePagePtr &p : _included())
            sources.push_back(_sourceOf(*p));
        _connectionsMemo = StudyRepository::of(_controller).pendingConnections(*_source, sources);
    }
    return *_connectionsMemo;
}

// Decides from the page's state whether its text has to be confirmed before it is sent. An
// accepted text settles it; an open editor or an unconfirmed text rules out the shortcut through
// stored text below.
bool StudyScreen::_needsReview(const NotePage &page) const
{
    if (_accepted.contains(page.id))
        return false;
    // A text stored with material made for the page as it is now was
    // confirmed then: the page is not sent to review again.
    if (!editorOf(page.id) && !_unconfirmed.contains(page.id) && _storedText(page))
        return false;
    // A page without text passes this test if it has a PDF image.
    if (blank(sourceTextFor(page)) && !page.pdfImage)
        return true;
    // Handwriting counts as unread when its revision differs from the one the text was taken from,
    // for example ink at 4 and text at 3. A page without strokes passes.
    return !page.strokes.empty() && page.textInkRevision != page.inkRevision;
}

std::vector<NotePagePtr> StudyScreen::_pagesNeedingReview() const
{
    std::vector<NotePagePtr> out;
    for (const NotePagePtr &p : _included())
        if (_needsReview(*p))
            out.push_back(p);
    return out;
}

void StudyScreen::_resetMemos()
{
    _derivedPages.clear();
    _readyMemo.clear();
    _requestsMemo.clear();
    _connectionsMemo.reset();
}

// ---- the bottom bar's actions ----

void StudyScreen::_primary()
{
    if (_selected.isEmpty() || _selectionError)
        return;
    // Nothing is generated from here while a selected page still needs review; those pages are
    // opened first.
    std::vector<NotePagePtr> review = _pagesNeedingReview();
    if (!review.empty()) {
        _review(std::move(review));
        return;
    }
    (void)_generate();
}

// Narrows the selection to the pages that need no review and goes on with them. With pages 1 to 4
// selected and page 3 in need of review, indices 0, 1 and 3 remain, and they become the remembered
// custom selection.
void StudyScreen::_skipReview()
{
    QList<int> indices;
    if (_source)
        for (int i = 0; i < int(_source->pages.size()); ++i) {
            const NotePagePtr &p = _source->pages[i];
            if (_selected.contains(p->id) && !_needsReview(*p))
                indices.append(i);
        }
    core::showAppSnack(this, app_language::tr(QStringLiteral("Se omitieron las páginas que necesitan revisión.")));
    // With no page left the selection is emptied directly, so the fields and the remembered
    // selection keep their values and no job starts.
    if (indices.isEmpty()) {
        _selected.clear();
        _schedule();
        return;
    }
    _pageMode = QStringLiteral("custom");
    _setCustomText(page_selection::compactPageSelection(indices));
    _applySelection();
    (void)_generate();
}

void StudyScreen::_setStep(int step)
{
    _step = step;
    _schedule();
}

QCoro::Task<void> StudyScreen::_generate()
{
    if (!_source)
        co_return;
    QPointer<StudyScreen> self(this);
    // The gate is asked only when some selected page still needs a request; if all are ready the
    // job starts without it.
    if (_pageRequests() > 0) {
        NotesController &controller = _controller;
        QCoro::Task<bool> gate = _ensureCanStudy(this, controller);
        const bool allowed = co_await std::move(gate);
        // The screen may have been closed while the gate was open, so self is tested before any
        // member is read again.
        if (!allowed || !self)
            co_return;
    }
    json::Array pages;
    for (const NotePagePtr &p : _source->pages)
        if (_selected.contains(p->id))
            pages.push_back(_sourceOf(*p));
    const int requests = _pageRequests() + _connections();
    _screenError.reset();
    // Step 2 is set before the job starts because _jobChanged opens finished material only on that
    // step, and the job may report before start returns.
    _step = 2;
    _schedule();
    // From here on the call works with locals, which live in the coroutine's frame and stay valid
    // if the screen is closed or its source changes during the wait.
    PreparationJobs &jobs = _jobs;
    StudyRepository &repository = StudyRepository::of(_controller);
    QString activity = _activity;
    StudySource source = *_source;
    try {
        QCoro::Task<PreparationJobPtr> starting = jobs.start(activity, repository, requests, source, pages);
        co_await std::move(starting);
    } catch (const FormatError &e) {
        if (self) {
            self->_screenError = e.message();
            self->_schedule();
        }
    }
    if (!self)
        co_return;
    // The repository may hold new material by now while the content keys are the same, so without
    // this the memos would go on reporting pages as missing.
    _resetMemos();
    _schedule();
}

// ---- listeners ----

void StudyScreen::_jobChanged()
{
    const PreparationJobPtr &job = _jobs.job();
    // Only a job for the source and activity shown, finished while the user is on step 2, opens
    // its material; other changes just redraw.
    if (job && job->status == JobStatus::done && !job->dismissed && _step == 2 && _source
        && _jobs.isFor(*_source, _activity)) {
        // Marked before dismiss() is called, so that if this leads to another change signal, the
        // test above fails and the material is not opened twice.
        job->dismissed = true;
        _jobs.dismiss();
        // The screen behind the opened material goes back to the choice of pages.
        _step = 0;
        QPointer<StudyScreen> self(this);
        PreparationJobPtr finished = job;
        // Opening waits until the current signal has been handled, and is dropped if the screen is
        // gone by then.
        QTimer::singleShot(0, this, [self, finished] {
            if (self)
                preparation_progress::openPreparedMaterial(self, self->_controller, finished);
        });
    }
    _schedule();
}

void StudyScreen::_libraryChanged()
{
    _resetMemos();
    if (_source) {
        // The source is built again from the library by its id, since the one held may have
        // outdated pages or title.
        std::optional<StudySource> now =
            _source->groupId ? _sourceOfGroup(*_source->groupId) : _sourceOfNotebook(_source->id);
        // A deleted notebook or group returns the screen to having no source; _choose schedules
        // the redraw itself.
        if (!now) {
            _choose(std::nullopt);
            return;
        }
        _source = std::move(now);
        QSet<QString> present;
        for (const NotePagePtr &p : _source->pages)
            present.insert(p->id);
        // Pages that have left the source leave the selection too. Pages new to it are not added
        // here.
        _selected.intersect(present);
    }
    _schedule();
}

void StudyScreen::_accountChanged() { _schedule(); }
