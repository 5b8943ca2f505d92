/*
 * Lets the user choose pages of a notebook or study group, sends doubtful page text to review and
 * starts a job that prepares study material from the pages. A choice runs from _choose, which sets
 * the source, through _applySelection, which turns the page mode and text fields into a set of
 * page ids, to the derived values that tell which pages are ready, need review or must be sent.
 * _primary or _skipReview then leads to _generate, which hands the job to PreparationJobs, whose
 * changed signal comes back through _jobChanged. Handlers alter fields and call _schedule, and
 * _sync brings the widgets into line on a later turn of the event loop. Coroutines keep a QPointer
 * to the screen, because it can be destroyed while they are suspended.
 */
#include "study_screen.h"

#include "account_service.h"
#include "app_language.h"
#include "controller.h"
#include "core/errors.h"
#include "folders.h"
#include "notebook_tree.h"
#include "notebook_tree_checklist.h"
#include "page_preview.h"
#include "profile_screen.h"
#include "recognition_service.h"
#include "screens.h"
#include "shell_parts.h"
#include "sign_in_dialog.h"
#include "study/page_selection.h"
#include "study/preparation_progress.h"
#include "trash.h"
#include "trash_screen.h"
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

// These strings serve as the stored activity value and as the pill label alike, and titleFor
// compares against one of them, so a changed wording here also changes the value passed to the
// jobs.
const QStringList &activities()
{
    static const QStringList list{QStringLiteral("Resumen"), QStringLiteral("Quiz"), QStringLiteral("Tarjetas"),
                                  QStringLiteral("Mapa mental")};
    return list;
}

// Gives the bar title for an activity: "Tarjetas" becomes "Fichas de preguntas", and the other
// activities keep their own name.
QString titleFor(const QString &activity)
{
    return activity == QLatin1String("Tarjetas") ? QStringLiteral("Fichas de preguntas") : activity;
}

// The text, notebook and id set are taken by value so that they live in the coroutine frame. The
// controller is a reference and must outlive the pushed screen. Without a navigator around context
// nothing is opened.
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
    QHash<QString, RememberedSelection> map;
};
} // namespace

// Finds the store among the controller's direct children and creates it at the first call, so
// remembered selections outlast a single screen and end with the controller. The returned
// reference is valid as long as the controller lives.
QHash<QString, RememberedSelection> &remembered(NotesController &controller)
{
    static const QString name = QStringLiteral("study-remembered-selections");
    // RememberedStore declares no Q_OBJECT, so its object name is what tells it apart from the
    // controller's other children. The name must stay unique among them.
    auto *store = controller.findChild<RememberedStore *>(name, Qt::FindDirectChildrenOnly);
    if (!store) {
        store = new RememberedStore;
        store->setObjectName(name);
        store->setParent(&controller);
    }
    return store->map;
}

} // namespace study_screen

namespace {

using json::Object;

// Slots handed to replaceChild need the QVBoxLayout installed here, since that function casts the
// slot's layout without checking it.
QVBoxLayout *columnOf(QWidget *w, int spacing)
{
    auto *l = new QVBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(spacing);
    return l;
}

} // namespace

namespace study_screen {

// Empties the slot, puts the new child in and shows the slot only when it has one, so an empty
// slot takes no room or spacing in the column around it. A null child just clears the slot.
void replaceChild(QWidget *slot, QWidget *child)
{
    auto *l = static_cast<QVBoxLayout *>(slot->layout());
    while (QLayoutItem *item = l->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            // deleteLater leaves the widget alive until control returns to the event loop, so it
            // is hidden at once to keep the old and new content from showing together. The delay
            // also lets a handler of the old widget finish.
            w->hide();
            w->deleteLater();
        }
        // takeAt passes ownership of the layout item to the caller. Deleting the item does not
        // delete the widget it wraps.
        delete item;
    }
    if (child)
        l->addWidget(child);
    slot->setVisible(child != nullptr);
}

} // namespace study_screen

namespace {

void fill(QWidget *slot, QWidget *child) { study_screen::replaceChild(slot, child); }

QString filled(const QString &spanish, const QStringList &values)
{
    return preparation_progress::_filled(spanish, values);
}

bool blank(const QString &text) { return text.trimmed().isEmpty(); }

} // namespace

// ---- the step strip ----

class StudyStepStrip : public KitWidget {
public:
    // The bar is 4 high and starts at y 4, which leaves 4 above it and 4 below.
    StudyStepStrip() { setFixedHeight(4 + 8); }
    void setStep(int step)
    {
        _step = step;
        update();
    }

protected:
    // Paints three equal bars and fills those up to and including the current step with the accent
    // colour. Step 0 therefore shows one filled bar and step 2 shows three.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const AppColors c = colors();
        const qreal margin = 20, gap = 6;
        // Two margins and two gaps come off the width before it is divided. At a width of 412 that
        // is (412 - 40 - 12) / 3 = 120, with bars at x 20, 146 and 272, the last one ending 20
        // short of the edge.
        const qreal w = (width() - 2 * margin - 2 * gap) / 3;
        for (int i = 0; i < 3; ++i) {
            QPainterPath path;
            path.addRoundedRect(QRectF(margin + i * (w + gap), 4, w, 4), 2, 2);
            p.fillPath(path, i <= _step ? c.accent : c.line);
        }
    }

private:
    int _step = 0;
};

// ---- a page tile ----

class StudyPageTile : public Pressable {
public:
    enum class Dot { ready, review, send };

    // Stacks a painted face and a thumbnail inside a pressable of fixed size. The drawing in Face
    // uses coordinates that match this size and the thumbnail's rectangle, so the three have to be
    // changed together.
    StudyPageTile(NotePagePtr page, int number) : _page(std::move(page)), _number(number)
    {
        setObjectName(QStringLiteral("study-page-") + _page->id);
        setFixedSize(100, 108);
        auto *face = new Face(this);
        setChild(face);
        auto *thumb = new PageThumbnail(_page, 120, false, face);
        // The thumbnail covers the middle of the tile, so it lets mouse events through. Otherwise
        // presses there would not reach the tile's tap and long press handlers.
        thumb->setAttribute(Qt::WA_TransparentForMouseEvents);
        thumb->setGeometry(24, 20, 52, 58);
        setSemanticLabel(_page->title + QStringLiteral(", ") + QString::number(number));
    }
    const NotePagePtr &page() const { return _page; }
    // _syncTiles calls this for the whole grid at each refresh, so an unchanged state returns
    // early and costs no repaint.
    void setState(bool selected, Dot dot)
    {
        if (selected == _selected && dot == _dot)
            return;
        _selected = selected;
        _dot = dot;
        setSemanticSelected(selected);
        child()->update();
    }
    bool selected() const { return _selected; }
    Dot dot() const { return _dot; }

private:
    // Paints the outline, page number, selection mark, title and state dot. It reads the tile's
    // fields directly, which is why setState has to call update on it after changing them.
    class Face : public KitWidget {
    public:
        explicit Face(StudyPageTile *tile) : _tile(tile) { setAttribute(Qt::WA_TransparentForMouseEvents); }

    protected:
        void paintEvent(QPaintEvent *) override
        {
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            const AppColors c = colors();
            panel::paintOutlined(p, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, c.surface,
                                 _tile->_selected ? c.accent : c.line);
            QFont f = AppType::labelMedium().font;
            p.setFont(f);
            p.setPen(c.inkSoft);
            p.drawText(QRectF(8, 2, 40, 18), Qt::AlignVCenter | Qt::AlignLeft, QString::number(_tile->_number));
            // The mark takes the top right corner, x 78 to 92 on the 100 wide tile: a filled
            // circle with a check when selected, otherwise an empty ring.
            const QRectF mark(width() - 22, 4, 14, 14);
            if (_tile->_selected) {
                p.setPen(Qt::NoPen);
                p.setBrush(c.accent);
                p.drawEllipse(mark);
                icons::paint(p, mark, QStringLiteral("check"), 12, c.onAccent);
            } else {
                p.setPen(QPen(c.lineStrong, 1.5));
                p.setBrush(Qt::NoBrush);
                p.drawEllipse(mark.adjusted(1, 1, -1, -1));
            }
            p.setPen(c.ink);
            // The title may be 72 wide on a 100 wide tile and starts at 8, so it ends by 80 and
            // stays clear of the state dot at 84.
            const QString title = QFontMetrics(f).elidedText(_tile->_page->title, Qt::ElideRight, width() - 28);
            p.drawText(QRectF(8, 82, width() - 26, 18), Qt::AlignVCenter | Qt::AlignLeft, title);
            // The dot tells what preparing this page would involve: success for stored material,
            // warning for text that needs review, accent for a page still to be sent.
            const QColor dot = _tile->_dot == Dot::ready    ? c.success
                               : _tile->_dot == Dot::review ? c.warning
                                                            : c.accent;
            p.setPen(Qt::NoPen);
            p.setBrush(dot);
            p.drawEllipse(QRectF(width() - 16, 87, 8, 8));
        }

    private:
        StudyPageTile *_tile;
    };

    NotePagePtr _page;
    int _number;
    bool _selected = false;
    Dot _dot = Dot::send;
};

namespace {

// The source list's rows: the title, then a notebook's folder path in the
// secondary ink colour.
class SourceDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Rows without a path, such as groups and notebooks outside folders, go to the standard
    // painting. For the others the style paints the row without its text, and the title and path
    // are then drawn over it by hand.
    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // UserRole + 1 is filled by _syncSources with the joined folder titles. UserRole itself
        // holds the key of the source.
        const QString path = index.data(Qt::UserRole + 1).toString();
        if (path.isEmpty()) {
            QStyledItemDelegate::paint(p, option, index);
            return;
        }
        QStyleOptionViewItem o = option;
        initStyleOption(&o, index);
        const QString title = o.text;
        // With the text cleared, drawControl still paints the background and the selection state
        // but no title, which would otherwise appear twice.
        o.text.clear();
        o.widget->style()->drawControl(QStyle::CE_ItemViewItem, &o, p, o.widget);
        const QRect r = o.rect.adjusted(8, 0, -8, 0);
        const QFontMetrics fm(o.font);
        // The title may take two thirds of the row, and the path gets what the title really
        // leaves. In a row 300 wide a title of 90 puts the path at 102 with 198 to fill, while a
        // very long title is cut at 200.
        const QString shownTitle = fm.elidedText(title, Qt::ElideRight, r.width() * 2 / 3);
        p->save();
        p->setPen(o.palette.color(QPalette::Text));
        p->drawText(r, Qt::AlignVCenter | Qt::AlignLeft, shownTitle);
        const int x = fm.horizontalAdvance(shownTitle) + 12;
        const QColor soft = AppColorContext::colors(o.widget).inkSoft;
        p->setPen(soft);
        // The width is held at zero or more, because in a very narrow row the offset of the path
        // can exceed the row itself.
        p->drawText(r.adjusted(x, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft,
                    fm.elidedText(path, Qt::ElideRight, std::max(0, r.width() - x)));
        p->restore();
    }
};

// A notebook cover in a frame: the accent colour for the chosen notebook.
class FramedCover : public KitWidget {
public:
    // The widget lets mouse events through so that the Pressable wrapped around it in _syncSources
    // receives the tap. The chosen state is fixed at construction, and a new choice is shown by
    // building new covers.
    FramedCover(const Notebook &notebook, bool chosen) : _chosen(chosen)
    {
        setFixedSize(84, 108);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        auto *cover = new NotebookCover(
            NotebookCover::Fields{notebook.id, notebook.title, notebook.color, notebook.folderId.has_value(), false},
            this);
        cover->setGeometry(6, 6, 72, 96);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const AppColors c = colors();
        p.setPen(QPen(_chosen ? c.accent : c.line, _chosen ? 2.5 : 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), 24, 24);
    }

private:
    bool _chosen;
};

} // namespace

// ---- the bottom bar ----

StudyBottomBar::StudyBottomBar(StudyScreen *screen, QWidget *parent) : KitWidget(parent), _screen(screen)
{
    setObjectName(QStringLiteral("study-bottom-bar"));
    auto *l = new QVBoxLayout(this);
    l->setContentsMargins(16, 12, 16, 12);
    l->setSpacing(8);
    _line = new AppText(QString(), AppType::labelLarge(), Qt::AlignHCenter);
    _line->setObjectName(QStringLiteral("study-counts"));
    l->addWidget(_line);
    _note = new AppText(QStringLiteral("Tardará unos minutos. Puedes seguir usando la app mientras se prepara."),
                        AppType::bodySmall(), Qt::AlignHCenter);
    _note->setObjectName(QStringLiteral("study-slow-note"));
    _note->setColorRole(ColorRole::warning);
    l->addWidget(_note);
    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    row->addStretch(1);
    // The button callbacks hold a guarded pointer, so a press delivered after the screen is gone
    // does nothing.
    QPointer<StudyScreen> s(screen);
    _primary = new AppButton(QString(), [s] {
        if (s)
            s->_primary();
    });
    _primary->setObjectName(QStringLiteral("study-primary"));
    row->addWidget(_primary);
    auto *skip = new TextButton(QStringLiteral("Omitirlas y continuar"), [s] {
        if (s)
            s->_skipReview();
    });
    skip->setObjectName(QStringLiteral("study-skip-review"));
    _skip = skip;
    row->addWidget(_skip);
    row->addStretch(1);
    l->addLayout(row);
}

// Fills the bar from numbers the screen has already worked out, and chooses the label by what the
// main button will do next. With 5 pages selected, 3 of them ready, and 2 requests, the line reads
// 5, 3 and 2.
void StudyBottomBar::sync(int selected, int ready, int requests, int reviewCount, int missing, bool enabled)
{
    _line->setText(filled(QStringLiteral("{0} páginas · {1} listas · {2} solicitudes de IA"),
                          {QString::number(selected), QString::number(ready), QString::number(requests)}));
    // The note about waiting appears from 61 requests upwards; at exactly 60 it stays hidden.
    _note->setVisible(requests > 60);
    // Review comes first because _primary sends doubtful pages to review before it generates. Only
    // without such pages does the label depend on whether any selected page lacks stored material.
    if (reviewCount >= 1)
        _primary->setLabel(filled(QStringLiteral("Revisar {0} páginas"), {QString::number(reviewCount)}));
    else if (missing > 0)
        _primary->setLabel(QStringLiteral("Preparar y estudiar"));
    else
        _primary->setLabel(QStringLiteral("Abrir material guardado"));
    QPointer<StudyScreen> s(_screen);
    // When the selection is empty or invalid the button is given an empty function. _primary
    // repeats the same test for itself.
    _primary->setOnPressed(enabled ? std::function<void()>([s] {
        if (s)
            s->_primary();
    })
                                   : std::function<void()>());
    // Skipping is offered just while at least one selected page needs review.
    _skip->setVisible(reviewCount >= 1);
}

QString StudyBottomBar::lineText() const { return _line->shownText(); }
// Asks isHidden instead of isVisible, because isVisible would also be false whenever the bar or
// one of its parents is not shown.
bool StudyBottomBar::noteShown() const { return !_note->isHidden(); }

void StudyBottomBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const AppColors c = colors();
    p.fillRect(rect(), c.surfaceRaised);
    p.fillRect(QRect(0, 0, width(), 1), c.line);
}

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
    // The controllers come before _buildSelectionView, which hands them to the text fields. Both
    // range ends start at 1 until _choose knows the length of a source.
    _custom = new TextController(QString(), this);
    _rangeStart = new TextController(QStringLiteral("1"), this);
    _rangeEnd = new TextController(QStringLiteral("1"), this);

    // The base page already has its vertical layout. The step strip goes in at the top and the
    // bottom bar after the existing content, so both stay outside the column that holds the views.
    auto *root = static_cast<QVBoxLayout *>(layout());
    _strip = new StudyStepStrip;
    _strip->setObjectName(QStringLiteral("study-steps"));
    root->insertWidget(0, _strip);
    _bottom = new StudyBottomBar(this);
    root->addWidget(_bottom);
    _bottom->hide();

    // This has to precede the signal connections and the _sync call below, since _sync uses the
    // views and slots created in it.
    _buildSelectionView();

    // Account, library and job signals are tied to this object, so Qt drops the connections when
    // the screen is destroyed.
    connect(&AccountService::instance(), &AccountService::changed, this, &StudyScreen::_accountChanged);
    connect(&controller, &NotesController::updated, this, &StudyScreen::_libraryChanged);
    connect(&_jobs, &PreparationJobs::changed, this, &StudyScreen::_jobChanged);
    // With a token at hand the account is refreshed in the background, so that a changed approval
    // reaches the screen through the changed signal. A failed refresh is swallowed and the known
    // account state stays on display.
    if (AccountService::instance().token()) {
        // The account is a parameter and not a capture. Parameters are kept in the coroutine
        // frame, whereas captures belong to the lambda object, which may be gone when the
        // coroutine resumes.
        auto refreshing = [](AccountService *account) -> QCoro::Task<void> {
            try {
                co_await account->refresh();
            } catch (...) {
            }
        };
        (void)refreshing(&AccountService::instance());
    }
    // Called directly and not through _schedule, so the widgets are filled before the screen is
    // first shown.
    _sync();
}

StudyScreen::~StudyScreen() = default;

QString StudyScreen::barTitle() const { return study_screen::titleFor(_activity); }

// Applies the notebook and pages given to the constructor, once, at the first show. Later show
// events, such as those after the screen was covered, must not overwrite what the user has chosen
// since.
void StudyScreen::showEvent(QShowEvent *e)
{
    ScreenPage::showEvent(e);
    if (_firstChoiceDone)
        return;
    _firstChoiceDone = true;
    if (!_notebook)
        return;
    // After the first frame: the notebook, then the pages asked for.
    QPointer<StudyScreen> self(this);
    QTimer::singleShot(0, this, [self] {
        if (!self)
            return;
        // The notebook is looked up again by id, so one that is no longer in the library leaves
        // the screen without a source.
        std::optional<StudySource> source = self->_sourceOfNotebook(self->_notebook->id);
        if (!source)
            return;
        // _choose sets its own default selection first. The pages asked for then replace it, which
        // is why this call has to come before the custom text is written.
        self->_choose(source);
        if (self->_pageIds.isEmpty())
            return;
        // Ids that do not belong to the source are ignored. If none match, the selection made by
        // _choose stands.
        QList<int> indices;
        for (int i = 0; i < int(self->_source->pages.size()); ++i)
            if (self->_pageIds.contains(self->_source->pages[i]->id))
                indices.append(i);
        if (indices.isEmpty())
            return;
        self->_pageMode = QStringLiteral("custom");
        self->_setCustomText(page_selection::compactPageSelection(indices));
        self->_applySelection();
    });
}

void StudyScreen::retranslate()
{
    ScreenPage::retranslate();
    // An empty key never equals the one _syncSources builds, so the next _sync rebuilds the source
    // list, covers and groups even though the library is the same.
    _sourcesKey.clear();
    _schedule();
}

// Returns null when the page has no open editor. _reviewText and _needsReview use that to tell
// whether its text is being edited.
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

// Gathers the member notebooks in the group's own order. Ids with no notebook in the library are
// left out, and an unknown group gives no value.
std::optional<StudySource> StudyScreen::_sourceOfGroup(const QString &id) const
{
    const Library &library = _controller.library();
    for (const StudyGroup &g : library.studyGroups) {
        if (g.id != id)
            continue;
        std::vector<NotebookPtr> members;
        for (const QString &nid : g.notebookIds)
            for (const NotebookPtr &n : library.notebooks)
                if (n->id == nid)
                    members.push_back(n);
        return StudySource::group(g, members);
    }
    return std::nullopt;
}

// Drops the review state of all pages. The editors are QObjects released by deleteLater, so one
// that is still in use by a signal or a field is not destroyed under it.
void StudyScreen::_clearReview()
{
    for (auto &[id, editor] : _editors)
        editor->deleteLater();
    _editors.clear();
    _accepted.clear();
    _unconfirmed.clear();
}

// Switches to another source, or to none, and resets what belonged to the old one: review texts,
// selection, errors and memos. The page mode and fields are then set from the remembered selection
// or from a default, and _applySelection turns them into page ids.
void StudyScreen::_choose(std::optional<StudySource> source)
{
    _clearReview();
    _source = std::move(source);
    _selected.clear();
    _connectionsMemo.reset();
    const auto *job = _jobs.job().get();
    // If a job for this source and activity is already running, the screen opens on its progress.
    // Otherwise it starts at the selection step.
    _step = _source && _jobs.isFor(*_source, _activity) && job && job->status == JobStatus::running ? 2 : 0;
    _underReview.reset();
    _selectionError.reset();
    _pageMode = QStringLiteral("all");
    const int count = _source ? int(_source->pages.size()) : 0;
    QString start = QStringLiteral("1");
    QString end = _source ? QString::number(count) : QStringLiteral("1");
    QString custom;
    // Windows at least 600 wide start with the page grid open. In narrower ones it stays closed
    // until the user toggles it.
    _pagesOpen = window()->width() >= 600;
    _gridOpen = _pagesOpen;
    if (_source) {
        const auto &map = study_screen::remembered(_controller);
        const auto it = map.find(_source->id);
        // A source of more than 30 pages with nothing remembered starts with a range and not with
        // all pages, which keeps the first selection small.
        if (it == map.end() && count > 30) {
            int startIndex = 0;
            if (!_source->groupId) {
                for (const NotebookPtr &n : _controller.library().notebooks) {
                    if (n->id != _source->id || !n->lastPageId)
                        continue;
                    // The range starts at the page stored as the notebook's last one. Groups, and
                    // notebooks where that page is not found, start at page 1.
                    for (int i = 0; i < count; ++i)
                        if (_source->pages[i]->id == *n->lastPageId)
                            startIndex = i;
                }
            }
            // The range covers up to twenty pages and is cut at the end of the source. In 40
            // pages, start index 10 gives pages 11 to 30, while start index 35 gives just 36 to
            // 40.
            const int endIndex = std::clamp(startIndex + 19, 0, count - 1);
            _pageMode = QStringLiteral("range");
            start = QString::number(startIndex + 1);
            end = QString::number(endIndex + 1);
        } else if (it != map.end()) {
            _pageMode = it->mode;
            custom = it->selection;
            // A remembered range is stored as "first-last". For a single page there is no dash, so
            // the split returns one piece that serves as both ends.
            if (_pageMode == QLatin1String("range")) {
                const QStringList pieces = it->selection.split(QLatin1Char('-'));
                start = pieces.first().trimmed();
                end = pieces.last().trimmed();
            }
        }
    }
    _setCustomText(custom);
    _setRangeTexts(start, end);
    // Forces _syncTiles to build new tiles, so the grid does not keep the page objects of the
    // earlier choice.
    _gridKey.clear();
    _schedule();
    if (_source)
        _applySelection();
}

// ---- selection ----

void StudyScreen::_setCustomText(const QString &text)
{
    // The _writing flag tells the fields' onChanged callbacks that the change comes from the
    // program. Without it, writing a text would start _applySelection again, with fields that may
    // be half updated.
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

// Turns the page mode and its fields into _selected, the set the rest of the screen reads. The
// text is the source of truth here: other code changes a selection by writing the mode and text
// and then calling this. With no source it does nothing.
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
        // A text that cannot be parsed leaves nothing selected, which also blocks the main button.
        // The remembered selection is not touched, so the last valid one is still there when the
        // source is opened again.
        _selectionError = e.message();
        _selected.clear();
        _schedule();
        return;
    }
    // Ids are stored in place of positions, so a selection still points at the same pages after
    // pages were added, moved or removed.
    _selected.clear();
    for (int i : indices)
        _selected.insert(_source->pages[i]->id);
    _selectionError.reset();
    // The number of connection requests depends on which pages are included, so it has to be
    // worked out again. The per page memos stay valid, as the pages themselves have not changed.
    _connectionsMemo.reset();
    // Saved in compact form together with the mode, which lets _choose restore both the pills and
    // the field. Selections are kept per source id.
    study_screen::remembered(_controller)[_source->id] = {_pageMode, page_selection::compactPageSelection(indices)};
    _schedule();
}

// Reads both range fields and returns "low-high" within the source. With 12 pages, 9 and 4 give
// "4-9", 0 and 40 give "1-12", and two unreadable fields give "1-12" as well. The fields are
// rewritten only when update is set, which would disturb a user who is still typing.
QString StudyScreen::_rangeValue(bool update)
{
    const int n = _source ? int(_source->pages.size()) : 1;
    bool ok = false;
    // An empty or unreadable start counts as page 1 and an unreadable end as the last page.
    // Numbers too large for an int fail to convert and fall under the same rule.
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

// Moves one end by delta within 1 and the page count, then lets _rangeValue put both ends in
// order. If the range is 5 to 5 and the start is raised, the start field becomes 6 and the
// ordering turns the pair into 5 to 6.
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
    // The fields must be in order before the selection is read from them, so this call comes
    // first.
    _rangeValue(true);
    _applySelection();
}

// Runs when editing of a range field is complete, so the corrected and ordered numbers can now
// replace what was typed. Taking the focus away ends the input.
void StudyScreen::_finishRange()
{
    _rangeValue(true);
    _applySelection();
    if (QWidget *focused = focusWidget())
        focused->clearFocus();
}

// Reapplies the selection, because the same source yields different pages depending on which field
// the new mode reads.
void StudyScreen::_setPageMode(const QString &mode)
{
    _pageMode = mode;
    _applySelection();
    _schedule();
}

// The bar title depends on the activity and is rebuilt here. The selection is kept, because pages
// are chosen independently of the activity.
void StudyScreen::_setActivity(const QString &activity)
{
    _activity = activity;
    rebuildBar();
    _applySelection();
    _schedule();
}

// Flips one page and moves the selection into custom mode. Unticking page 3 of the range 2 to 4
// leaves pages 2 and 4, which a range cannot express but the custom text can.
void StudyScreen::_togglePage(const QString &pageId)
{
    if (!_source)
        return;
    if (_selected.contains(pageId))
        _selected.remove(pageId);
    else
        _selected.insert(pageId);
    _pageMode = QStringLiteral("custom");
    // The text is written from the changed set and then parsed back by _applySelection, so field,
    // selection and remembered entry agree.
    _setCustomText(page_selection::compactPageSelection(_selectedIndices()));
    _applySelection();
}

// Returns zero based positions in page order. The set has no order of its own, so the source's
// pages are walked instead.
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
    // Walking the source gives the included pages in reading order, whatever order they were
    // selected in.
    for (const NotePagePtr &p : _source->pages)
        if (_selected.contains(p->id))
            out.push_back(p);
    return out;
}

// Returns the cached values of one page, first dropping those that are out of date. A change of
// the library or of the study language clears all entries, while a changed review text resets just
// this page. The other getters fill in the fields they need, so costly values are worked out on
// demand.
StudyScreen::Derived &StudyScreen::_derived(const NotePage &page) const
{
    const int changes = _controller.changeCount();
    const QString language = _controller.library().effectiveStudyLanguage();
    if (changes != _derivedChanges || language != _derivedLanguage) {
        _derivedPages.clear();
        _derivedChanges = changes;
        _derivedLanguage = language;
    }
    // Entries are keyed by the page's address and not by its id, so they must not outlive the page
    // objects. _resetMemos clears them on library changes.
    Derived &derived = _derivedPages[&page];
    std::optional<QString> review = _reviewText(page.id);
    // Text, source, memo key, readiness and request count all follow from the review text, so a
    // different text replaces the whole entry. While the text is the same, nested calls for this
    // page leave the entry in place.
    if (derived.review != review)
        derived = Derived{std::move(review)};
    return derived;
}

// Looks for the user's version of the text in order of precedence: the open editor, then accepted
// text, then text not yet confirmed. No value means the page has no review text, which is not the
// same as an empty one.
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

// Picks the text to study: review text first, then text stored with earlier material, and last the
// page's own text. An emptied editor still counts as review text, so the page then has empty text
// and does not fall back.
QString StudyScreen::sourceTextFor(const NotePage &page) const
{
    Derived &derived = _derived(page);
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

// The memo is an optional inside an optional. The outer one tells that the lookup was made and the
// inner one whether it found a text, so a page without stored text is not looked up again each
// time.
std::optional<QString> StudyScreen::_storedText(const NotePage &page) const
{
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
    // Each missing or wrongly typed field ends the lookup without a value, so a malformed entry
    // counts as no stored text.
    if (it == pages.end() || !it->value().is_object())
        return std::nullopt;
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
    // The signature is recomputed from the page as it is now together with the stored text. A
    // mismatch means the page has changed since then, and the old text must not be used for it.
    if (json::qstr(signatureIt->value().get_string()) != StudyRepository::signature(page, text))
        return std::nullopt;
    return text;
}

json::Object StudyScreen::_pageSource(const NotePage &page) const { return _sourceOf(page); }

// Builds the JSON form of the page once per derived entry. It feeds the cache lookup, the request
// count and the job itself, so the numbers shown refer to the same data that is sent.
const json::Object &StudyScreen::_sourceOf(const NotePage &page) const
{
    Derived &derived = _derived(page);
    if (!derived.source)
        derived.source = StudyRepository::source(page, sourceTextFor(page));
    return *derived.source;
}

// The key is "id|signature|language". Text typed into an editor gives a new signature and so a new
// key, and undoing the edit leads back to the old key and its remembered answers.
const QString &StudyScreen::_memoKeyOf(const NotePage &page) const
{
    Derived &derived = _derived(page);
    if (derived.memoKey.isEmpty()) {
        const Object &pageSource = _sourceOf(page);
        QString signature;
        if (const auto it = pageSource.find("signature"); it != pageSource.end() && it->value().is_string())
            signature = json::qstr(it->value().get_string());
        derived.memoKey = page.id + QLatin1Char('|') + signature + QLatin1Char('|')
                          + _controller.library().effectiveStudyLanguage();
    }
    return derived.memoKey;
}

// Tells whether the repository has material for the page's present source. The answer is sought in
// the derived entry, then in _readyMemo, and last in the repository, so repeated calls during a
// refresh of the grid and bar stay cheap.
bool StudyScreen::_isReady(const NotePage &page)
{
    Derived &derived = _derived(page);
    if (!derived.ready) {
        const QString &key = _memoKeyOf(page);
        auto it = _readyMemo.constFind(key);
        if (it == _readyMemo.constEnd())
            it = _readyMemo.insert(key, StudyRepository::of(_controller).cached(_sourceOf(page)).has_value());
        derived.ready = *it;
    }
    return *derived.ready;
}

// Counts the included pages that have no stored material. _sync subtracts it from the selection
// size to get the number of ready pages.
int StudyScreen::_missing()
{
    int missing = 0;
    for (const NotePagePtr &p : _included())
        if (!_isReady(*p))
            ++missing;
    return missing;
}

// Adds up the requests still open for the included pages. Ready pages add nothing, and the count
// of a page is cached in the same two layers as its readiness.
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

// Gives the requests needed to connect the included pages with one another, counted apart from
// those for single pages. The memo covers the selection as a whole, so _applySelection resets it.
int StudyScreen::_connections()
{
    if (!_source)
        return 0;
    if (!_connectionsMemo) {
        json::Array sources;
        // All included pages go in, the ready ones too, because the connections concern the
        // selection as a whole.
        for (const NotePagePtr &p : _included())
            sources.push_back(_sourceOf(*p));
        _connectionsMemo = StudyRepository::of(_controller).pendingConnections(*_source, sources);
    }
    return *_connectionsMemo;
}

// Decides whether the user should check a page's text before it is used. Acceptance settles the
// matter first, then stored text that nobody is editing, and only then are the page's text and ink
// examined.
bool StudyScreen::_needsReview(const NotePage &page) const
{
    if (_accepted.contains(page.id))
        return false;
    // A text stored with material made for the page as it is now was
    // confirmed then: the page is not sent to review again.
    if (!editorOf(page.id) && !_unconfirmed.contains(page.id) && _storedText(page))
        return false;
    // A page without text has nothing to study unless it has a PDF image that can be read instead.
    if (blank(sourceTextFor(page)) && !page.pdfImage)
        return true;
    // Handwriting needs review when the text was taken from another revision of the ink than the
    // current one, for instance after strokes were added. A page without strokes has no ink text
    // that could be out of date.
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

// Clears the answers that depend on the repository or the library. This is needed after a library
// change and after a job start, when a page remembered as missing may have material by then.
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
    // Guards against a press that arrives when the selection is empty or invalid, whatever state
    // the button is in.
    if (_selected.isEmpty() || _selectionError)
        return;
    // Review comes before generation, and only a selection without doubtful pages goes straight on
    // to _generate.
    std::vector<NotePagePtr> review = _pagesNeedingReview();
    if (!review.empty()) {
        _review(std::move(review));
        return;
    }
    (void)_generate();
}

// Reduces the selection to the pages that need no review and generates from those. The reduced
// selection is written as custom text, so the user sees it on returning to the selection step.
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
    // If all selected pages needed review there is nothing left to prepare. The selection is
    // emptied and the screen stays where it is.
    if (indices.isEmpty()) {
        _selected.clear();
        _schedule();
        return;
    }
    // This has to happen before _generate is called, since that reads the selected ids and not the
    // indices collected here.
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

// Starts the job for the selected pages and moves the screen to the generation step. Work that
// needs requests first passes the study gate, and a refusal there leaves the step unchanged.
QCoro::Task<void> StudyScreen::_generate()
{
    if (!_source)
        co_return;
    QPointer<StudyScreen> self(this);
    if (_pageRequests() > 0) {
        NotesController &controller = _controller;
        QCoro::Task<bool> gate = _ensureCanStudy(this, controller);
        // The gate can keep the coroutine waiting on the user. The screen may be closed by then,
        // so self is tested before a member is touched again.
        const bool allowed = co_await std::move(gate);
        if (!allowed || !self)
            co_return;
    }
    // The sources are collected after the gate, so they reflect the selection and texts at the
    // time the job really starts. They follow page order.
    json::Array pages;
    for (const NotePagePtr &p : _source->pages)
        if (_selected.contains(p->id))
            pages.push_back(_sourceOf(*p));
    const int requests = _pageRequests() + _connections();
    _screenError.reset();
    // The step changes before the job starts, because _jobChanged opens finished material only
    // while the generation step is current.
    _step = 2;
    _schedule();
    PreparationJobs &jobs = _jobs;
    StudyRepository &repository = StudyRepository::of(_controller);
    // Activity, source and pages are held as locals of the coroutine, which keeps them independent
    // of the screen's members while the start is awaited.
    QString activity = _activity;
    StudySource source = *_source;
    try {
        QCoro::Task<PreparationJobPtr> starting = jobs.start(activity, repository, requests, source, pages);
        co_await std::move(starting);
    } catch (const FormatError &e) {
        // The message is stored and not shown here. As the step is now 2, _syncGeneration places
        // it above its back button.
        if (self) {
            self->_screenError = e.message();
            self->_schedule();
        }
    }
    if (!self)
        co_return;
    // Material may have been stored while the coroutine waited, so readiness and request counts
    // are worked out afresh.
    _resetMemos();
    _schedule();
}

// ---- listeners ----

void StudyScreen::_jobChanged()
{
    const PreparationJobPtr &job = _jobs.job();
    // Finished material opens by itself only while the user is on the generation step and the job
    // belongs to the chosen source and activity. Someone who went back to the selection meanwhile
    // is not pulled away from it.
    if (job && job->status == JobStatus::done && !job->dismissed && _step == 2 && _source
        && _jobs.isFor(*_source, _activity)) {
        // Marking the job first means that a changed signal raised by the dismissal would fail the
        // test above and not open the material twice.
        job->dismissed = true;
        _jobs.dismiss();
        _step = 0;
        QPointer<StudyScreen> self(this);
        PreparationJobPtr finished = job;
        // Opening waits for the next turn of the event loop, so no new screen is opened from
        // inside the job's signal.
        QTimer::singleShot(0, this, [self, finished] {
            if (self)
                preparation_progress::openPreparedMaterial(self, self->_controller, finished);
        });
    }
    _schedule();
}

// Takes the source afresh from the library, since titles, pages and group members may have
// changed. The selection and the page mode survive as far as their pages still exist.
void StudyScreen::_libraryChanged()
{
    _resetMemos();
    if (_source) {
        std::optional<StudySource> now =
            _source->groupId ? _sourceOfGroup(*_source->groupId) : _sourceOfNotebook(_source->id);
        // When the notebook or group is gone the screen falls back to having no source. _choose
        // schedules the refresh itself, hence the early return.
        if (!now) {
            _choose(std::nullopt);
            return;
        }
        _source = std::move(now);
        QSet<QString> present;
        for (const NotePagePtr &p : _source->pages)
            present.insert(p->id);
        // Removes the ids of pages that have left the source. Pages that were added are not
        // selected on their own.
        _selected.intersect(present);
    }
    _schedule();
}

void StudyScreen::_accountChanged() { _schedule(); }

// ---- groups ----

QCoro::Task<void> StudyScreen::_newStudyGroup()
{
    QPointer<StudyScreen> self(this);
    QCoro::Task<std::optional<QString>> asking =
        screens::editTitle(this, QStringLiteral("Nuevo grupo de estudio"), QString());
    const std::optional<QString> name = co_await std::move(asking);
    if (!name || !self)
        co_return;
    QCoro::Task<std::optional<QSet<QString>>> picking = _pickNotebooks(QStringLiteral("Elige los cuadernos"), {});
    const std::optional<QSet<QString>> ids = co_await std::move(picking);
    // A group needs at least one notebook. Cancelling the sheet and saving it with nothing ticked
    // both end here without creating one.
    if (!ids || ids->isEmpty() || !self)
        co_return;
    // The picked ids form a set without order, so the new group takes its members in library
    // order.
    QStringList ordered;
    for (const NotebookPtr &n : _controller.library().notebooks)
        if (ids->contains(n->id))
            ordered.append(n->id);
    const StudyGroup group = _controller.addStudyGroup(*name, ordered);
    // The group is chosen at once, looked up by its id so that its pages are assembled the usual
    // way.
    _choose(_sourceOfGroup(group.id));
}

// Shows a checklist in a sheet and returns the ticked notebook ids. No value means the sheet was
// closed without saving, while an empty set is a saved result; the callers treat the two
// differently.
QCoro::Task<std::optional<QSet<QString>>> StudyScreen::_pickNotebooks(QString title, QSet<QString> initial)
{
    // The set is shared between the sheet's builder and this coroutine, so the ticks can still be
    // read after the sheet and its widgets have closed. It starts as a copy, and closing without
    // saving leaves the caller's set as it was.
    auto edited = std::make_shared<QSet<QString>>(initial);
    const Library *library = &_controller.library();
    std::function<QWidget *(QWidget *)> build = [title, edited, library](QWidget *) -> QWidget * {
        auto *content = new QWidget;
        content->setObjectName(QStringLiteral("study-pick-notebooks"));
        auto *column = columnOf(content, 12);
        column->addWidget(new SectionHeader(title));
        auto *list = new NotebookTreeChecklist(*library, *edited, [] {});
        list->setObjectName(QStringLiteral("study-pick-list"));
        column->addWidget(list);
        auto *save = new AppButton(QStringLiteral("Guardar"), {});
        save->setObjectName(QStringLiteral("study-pick-save"));
        // The handler needs the button's own pointer to close the overlay it sits in, so it is set
        // after the button has been created.
        save->setOnPressed([save] { core::closeOverlay(save, true); });
        column->addWidget(save, 0, Qt::AlignRight);
        return content;
    };
    QCoro::Task<std::optional<bool>> sheet = core::showAppSheet<bool>(this, build);
    const std::optional<bool> saved = co_await std::move(sheet);
    if (!saved.value_or(false))
        co_return std::nullopt;
    co_return *edited;
}

// Offers rename, edit and delete for a group in a sheet. The chosen row closes the sheet with its
// key, and _groupAction acts on that key after the sheet is done. The group is taken by value so
// that it outlives the suspension.
QCoro::Task<void> StudyScreen::_groupMenu(StudyGroup group)
{
    std::function<QWidget *(QWidget *)> build = [](QWidget *) -> QWidget * {
        auto *content = new QWidget;
        content->setObjectName(QStringLiteral("study-group-menu"));
        auto *column = columnOf(content, 4);
        const std::pair<const char *, const char *> entries[] = {
            {"rename", "Renombrar grupo"}, {"edit", "Editar cuadernos"}, {"delete", "Eliminar grupo"}};
        // Matched to the entries by position, so both arrays must keep the same order and length.
        const char *iconsOf[] = {"edit", "library_books", "delete"};
        int i = 0;
        for (const auto &[key, label] : entries) {
            auto *row = new account_parts::EntryRow(
                account_parts::EntryRow::Fields{QString::fromLatin1(iconsOf[i++]), QString::fromUtf8(label), {}, false,
                                                key == std::string_view("delete") ? ColorRole::danger : ColorRole::ink},
                {});
            const QString k = QString::fromLatin1(key);
            row->setOnPressed([row, k] { core::closeOverlay(row, k); });
            row->setObjectName(QStringLiteral("study-group-") + k);
            column->addWidget(row);
        }
        return content;
    };
    QPointer<StudyScreen> self(this);
    QCoro::Task<std::optional<QString>> sheet = core::showAppSheet<QString>(this, build);
    const std::optional<QString> action = co_await std::move(sheet);
    if (!action || !self)
        co_return;
    QCoro::Task<void> acting = _groupAction(group, *action);
    co_await std::move(acting);
}

// Carries out the key returned by the menu; an unknown key does nothing. Each branch waits on a
// dialog and tests self before it touches the controller or the screen again.
QCoro::Task<void> StudyScreen::_groupAction(StudyGroup group, QString action)
{
    QPointer<StudyScreen> self(this);
    if (action == QLatin1String("rename")) {
        QCoro::Task<std::optional<QString>> asking =
            screens::editTitle(this, QStringLiteral("Renombrar grupo"), group.title);
        const std::optional<QString> title = co_await std::move(asking);
        if (title && self)
            _controller.renameStudyGroup(group, *title);
    } else if (action == QLatin1String("edit")) {
        QCoro::Task<void> editing = _editStudyGroupMembers(group);
        co_await std::move(editing);
    } else if (action == QLatin1String("delete")) {
        const QString question = filled(QStringLiteral("¿Eliminar «{0}»?"), {group.title});
        QCoro::Task<bool> asking = screens::confirmDelete(
            this, question, QStringLiteral("Los cuadernos y su material se conservan; solo el grupo va a la papelera."));
        const bool confirmed = co_await std::move(asking);
        if (!confirmed || !self)
            co_return;
        // A group that is the current source is let go before it moves to the trash. A notebook
        // source has no groupId, and an empty optional never equals an id, so it stays chosen.
        if (_source && _source->groupId == group.id)
            _choose(std::nullopt);
        trash_screen::showTrashed(this, _controller, Trash::trashGroup(_controller, group));
    }
}

// Edits the members of a group while keeping the order they already have. With members C and A, a
// library order of A, B, C and all three ticked, the result is C, A, B.
QCoro::Task<void> StudyScreen::_editStudyGroupMembers(StudyGroup group)
{
    QPointer<StudyScreen> self(this);
    const QSet<QString> initial(group.notebookIds.begin(), group.notebookIds.end());
    // Only the leading words are translated. The group title is the user's own text and is put in
    // quotes unchanged.
    const QString title = app_language::tr(QStringLiteral("Cuadernos de ")) + QLatin1Char('"') + group.title
                          + QLatin1Char('"');
    QCoro::Task<std::optional<QSet<QString>>> picking = _pickNotebooks(title, initial);
    const std::optional<QSet<QString>> ids = co_await std::move(picking);
    if (!ids || !self)
        co_return;
    // Members keep their order; new ones follow in library order.
    QStringList ordered;
    for (const QString &id : group.notebookIds)
        if (ids->contains(id))
            ordered.append(id);
    for (const NotebookPtr &n : _controller.library().notebooks)
        if (ids->contains(n->id) && !ordered.contains(n->id))
            ordered.append(n->id);
    _controller.updateStudyGroupMembers(group, ordered);
    // If the group is on screen it is chosen again, which rebuilds its pages and also resets the
    // step and the review texts.
    if (_source && _source->groupId == group.id)
        _choose(_sourceOfGroup(group.id));
}

// ---- views ----

void StudyScreen::_schedule()
{
    // Several changes in one turn of the event loop lead to a single _sync. The delay also means
    // that a widget whose handler caused the change is not replaced while that handler runs.
    if (_scheduled)
        return;
    _scheduled = true;
    QPointer<StudyScreen> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self)
            self->_sync();
    });
}

// Brings the whole screen in line with its fields: strip, views, error and bottom bar. It is meant
// to be repeatable, so the parts that are costly to rebuild compare keys and leave unchanged
// widgets alone.
void StudyScreen::_sync()
{
    // Cleared first, so that a change made during this run can schedule another one.
    _scheduled = false;
    _strip->setStep(_step);
    _selectionView->setVisible(_step == 0);
    if (_step == 0)
        _syncSelection();
    _syncReview();
    // Called at every step, because it also has to clear its view when the generation step is no
    // longer current.
    _syncGeneration();
    // Steps 1 and 2 show the screen error in their own views.
    if (_screenError && _step == 0) {
        auto *message = new InlineMessage(*_screenError, MessageTone::error);
        message->setObjectName(QStringLiteral("study-error"));
        fill(_errorSlot, message);
    } else {
        fill(_errorSlot, nullptr);
    }
    // The bar belongs to the selection step and needs a source, since its counts are taken from
    // the source's pages.
    const bool bar = _step == 0 && _source.has_value();
    _bottom->setVisible(bar);
    if (bar) {
        const int selected = int(_selected.size());
        const int missing = _missing();
        // Ready pages are the selected ones minus those without material: with 8 selected and 3
        // missing the bar shows 5 as ready. The button is enabled only for a selection that is
        // valid and not empty.
        _bottom->sync(selected, selected - missing, _requests(), int(_pagesNeedingReview().size()), missing,
                      !_selected.isEmpty() && !_selectionError);
    }
}

// Creates the widgets once. What changes later goes into empty slots filled by the sync methods,
// or is set on the widgets kept as members. The review and generation views and the error slot
// share the same column, and _sync decides what appears in them.
void StudyScreen::_buildSelectionView()
{
    QPointer<StudyScreen> self(this);
    _selectionView = new QWidget;
    _selectionView->setObjectName(QStringLiteral("study-selection"));
    auto *col = columnOf(_selectionView, 16);
    auto *head = new QWidget;
    auto *headCol = columnOf(head, 8);
    headCol->addWidget(new AppText(QStringLiteral("Estudia por páginas"), AppType::headline()));
    auto *intro = new AppText(QStringLiteral("Selecciona qué páginas quieres estudiar. Al preparar material nuevo se "
                                             "envían el texto y, en los PDF, la imagen de cada página para leer sus "
                                             "diagramas."),
                              AppType::bodySmall());
    intro->setColorRole(ColorRole::inkSoft);
    headCol->addWidget(intro);
    _accountSlot = new QWidget;
    columnOf(_accountSlot, 0);
    headCol->addWidget(_accountSlot);
    col->addWidget(head);

    auto *sourceBox = new QWidget;
    auto *sourceCol = columnOf(sourceBox, 6);
    auto *sourceLabel = new AppText(QStringLiteral("Cuaderno o grupo"), AppType::labelMedium());
    sourceLabel->setColorRole(ColorRole::inkSoft);
    sourceCol->addWidget(sourceLabel);
    _sourceList = new QComboBox;
    _sourceList->setObjectName(QStringLiteral("study-source"));
    _sourceList->setItemDelegate(new SourceDelegate(_sourceList));
    _sourceList->setMinimumContentsLength(16);
    // Sizes the box by the 16 characters set above and not by its longest entry, so a long
    // notebook title does not widen the column.
    _sourceList->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // The activated signal comes from user choices and not from setCurrentIndex, so filling the
    // list does not choose a source. It is also sent when the current entry is picked again, which
    // resets that source through _choose.
    connect(_sourceList, &QComboBox::activated, this, [self](int index) {
        if (!self)
            return;
        const QString key = self->_sourceList->itemData(index).toString();
        // Item data is "book:" or "group:" followed by the id, as _syncSources writes it. The
        // offsets 5 and 6 are the lengths of these prefixes.
        if (key.startsWith(QLatin1String("book:")))
            self->_choose(self->_sourceOfNotebook(key.mid(5)));
        else if (key.startsWith(QLatin1String("group:")))
            self->_choose(self->_sourceOfGroup(key.mid(6)));
    });
    sourceCol->addWidget(_sourceList);
    col->addWidget(sourceBox);

    _coversSlot = new QWidget;
    columnOf(_coversSlot, 0);
    col->addWidget(_coversSlot);
    _groupsSlot = new QWidget;
    columnOf(_groupsSlot, 0);
    col->addWidget(_groupsSlot);

    // Pages.
    _pagesSection = new QWidget;
    _pagesSection->setObjectName(QStringLiteral("study-pages"));
    auto *pages = columnOf(_pagesSection, 12);
    pages->addWidget(new SectionHeader(QStringLiteral("Páginas")));
    _modePills = new SegmentedPills<QString>(
        {{QStringLiteral("all"), QStringLiteral("Todas")},
         {QStringLiteral("range"), QStringLiteral("Rango")},
         {QStringLiteral("custom"), QStringLiteral("Personalizado")}},
        _pageMode, [self](const QString &mode) {
            if (self)
                self->_setPageMode(mode);
        });
    _modePills->setObjectName(QStringLiteral("study-page-mode"));
    pages->addWidget(_modePills, 0, Qt::AlignLeft);

    _rangeRow = new QWidget;
    _rangeRow->setObjectName(QStringLiteral("study-range"));
    auto *range = new QHBoxLayout(_rangeRow);
    range->setContentsMargins(0, 0, 0, 0);
    range->setSpacing(16);
    // Builds the start and end boxes with the same code; start decides the controller, label,
    // object name and which end the buttons move.
    for (const bool start : {true, false}) {
        auto *box = new QWidget;
        auto *boxCol = columnOf(box, 4);
        AppTextField::Fields f;
        f.controller = start ? _rangeStart : _rangeEnd;
        f.label = start ? QStringLiteral("Desde") : QStringLiteral("Hasta");
        f.keyboardType = KeyboardKind::number;
        // Each keystroke updates the selection, but changes written by the program are ignored
        // through _writing. Otherwise rewriting one field would apply a range whose other end is
        // still old.
        f.onChanged = [self](const QString &) {
            if (self && !self->_writing)
                self->_applySelection();
        };
        // Only on completion are the fields themselves corrected and put in order, so that the
        // user can type a number digit by digit.
        f.onEditingComplete = [self] {
            if (self)
                self->_finishRange();
        };
        auto *field = new AppTextField(f);
        field->setObjectName(start ? QStringLiteral("study-range-start") : QStringLiteral("study-range-end"));
        boxCol->addWidget(field);
        auto *buttons = new QHBoxLayout;
        buttons->setSpacing(4);
        auto *minus = new IconButton(QStringLiteral("remove"), QStringLiteral("Página anterior"), [self, start] {
            if (self)
                self->_stepRange(start, -1);
        });
        minus->setObjectName(field->objectName() + QStringLiteral("-minus"));
        auto *plus = new IconButton(QStringLiteral("add"), QStringLiteral("Página siguiente"), [self, start] {
            if (self)
                self->_stepRange(start, 1);
        });
        plus->setObjectName(field->objectName() + QStringLiteral("-plus"));
        buttons->addWidget(minus);
        buttons->addWidget(plus);
        buttons->addStretch(1);
        boxCol->addLayout(buttons);
        range->addWidget(box, 1);
    }
    pages->addWidget(_rangeRow);

    AppTextField::Fields cf;
    cf.controller = _custom;
    cf.label = QStringLiteral("Páginas personalizadas");
    cf.hint = QStringLiteral("1-3, 5, 8");
    cf.onChanged = [self](const QString &) {
        if (self && !self->_writing)
            self->_applySelection();
    };
    _customField = new AppTextField(cf);
    _customField->setObjectName(QStringLiteral("study-custom"));
    pages->addWidget(_customField);
    _selectionErrorSlot = new QWidget;
    columnOf(_selectionErrorSlot, 0);
    pages->addWidget(_selectionErrorSlot);
    _summary = new AppText(QString(), AppType::bodySmall());
    _summary->setObjectName(QStringLiteral("study-summary"));
    _summary->setColorRole(ColorRole::inkSoft);
    pages->addWidget(_summary);

    auto *toggleFace = new QWidget;
    auto *toggleRow = new QHBoxLayout(toggleFace);
    toggleRow->setContentsMargins(4, 6, 4, 6);
    toggleRow->setSpacing(8);
    toggleRow->addWidget(new AppText(QStringLiteral("Ver páginas"), AppType::labelLarge()));
    auto *chevron = new shell_parts::IconView(QStringLiteral("expand_more"), 20, ColorRole::inkSoft);
    chevron->setObjectName(QStringLiteral("study-grid-chevron"));
    toggleRow->addWidget(chevron);
    toggleRow->addStretch(1);
    // The face sits on top of the pressable, so it has to let the mouse through for the tap to
    // count.
    toggleFace->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *toggle = new Pressable(toggleFace);
    toggle->setObjectName(QStringLiteral("study-grid-toggle"));
    toggle->setSemanticLabel(QStringLiteral("Ver páginas"));
    toggle->setHoverTint(ColorRole::ink, 12);
    toggle->setOnTap([self] {
        if (!self)
            return;
        self->_gridOpen = !self->_gridOpen;
        self->_schedule();
    });
    _gridToggle = toggle;
    pages->addWidget(_gridToggle);
    _grid = new QWidget;
    _grid->setObjectName(QStringLiteral("study-grid"));
    // The layout attaches itself to the grid, and _syncTiles later gets it back with a cast. The
    // grid must therefore keep a FlowLayout.
    new FlowLayout(8, 8, _grid);
    pages->addWidget(_grid);

    std::vector<std::pair<QString, QString>> activityOptions;
    for (const QString &a : study_screen::activities())
        activityOptions.emplace_back(a, a);
    _activityPills = new SegmentedPills<QString>(activityOptions, _activity, [self](const QString &a) {
        if (self)
            self->_setActivity(a);
    });
    _activityPills->setObjectName(QStringLiteral("study-activity"));
    pages->addWidget(_activityPills, 0, Qt::AlignLeft);
    col->addWidget(_pagesSection);

    column()->addWidget(_selectionView);
    _reviewView = new QWidget;
    columnOf(_reviewView, 0);
    column()->addWidget(_reviewView);
    _generationView = new QWidget;
    columnOf(_generationView, 0);
    column()->addWidget(_generationView);
    _errorSlot = new QWidget;
    columnOf(_errorSlot, 0);
    column()->addWidget(_errorSlot);
    // The stretch at the end keeps the views at the top when they are shorter than the page.
    column()->addStretch(1);
}

// Refreshes the selection step from top to bottom. The account line and the sources are updated
// even without a source; the page section is hidden then and the rest is skipped, as it reads
// _source.
void StudyScreen::_syncSelection()
{
    QPointer<StudyScreen> self(this);
    // The account line.
    const AccountService &account = AccountService::instance();
    // Approval is tested first. Without it, a missing token means signed out, and a token means
    // that the approval is still pending.
    const QString accountKey = account.approved()   ? QStringLiteral("approved")
                               : !account.token()   ? QStringLiteral("out")
                                                    : QStringLiteral("pending");
    // The line is rebuilt only when the account state changes, which spares a new widget at each
    // refresh.
    if (accountKey != _accountKey) {
        _accountKey = accountKey;
        QWidget *line = nullptr;
        if (accountKey == QLatin1String("approved")) {
            line = new StatusPill(QStringLiteral("Acceso autorizado"), StatusTone::success);
        } else if (accountKey == QLatin1String("out")) {
            line = new InlineMessage(QStringLiteral("Inicia sesión para preparar material nuevo. Tu material guardado "
                                                    "y el repaso funcionan sin cuenta."),
                                     MessageTone::info, QStringLiteral("Iniciar sesión"), [self] {
                                         if (self)
                                             (void)sign_in_dialog::showSignInDialog(self, false);
                                     });
        } else {
            line = new InlineMessage(QStringLiteral("Necesitas autorización del administrador"), MessageTone::warning,
                                     QStringLiteral("Mi perfil"), [self] {
                                         core::Navigator *navigator = self ? core::Navigator::of(self) : nullptr;
                                         if (navigator)
                                             (void)navigator->push(new ProfileScreen(&self->_controller));
                                     });
        }
        line->setObjectName(QStringLiteral("study-account"));
        auto *holder = new QWidget;
        auto *row = new QHBoxLayout(holder);
        row->setContentsMargins(0, 0, 0, 0);
        // The approval pill keeps its natural width with the free space after it, while the
        // messages stretch over the full width.
        row->addWidget(line, accountKey == QLatin1String("approved") ? 0 : 1);
        row->addStretch(accountKey == QLatin1String("approved") ? 1 : 0);
        fill(_accountSlot, holder);
    }
    _syncSources();

    _pagesSection->setVisible(_source.has_value());
    if (!_source)
        return;
    _modePills->setValue(_pageMode);
    _rangeRow->setVisible(_pageMode == QLatin1String("range"));
    const bool custom = _pageMode == QLatin1String("custom");
    _customField->setVisible(custom);
    // An error in custom mode is shown at the field that caused it. In the other modes that field
    // is hidden, so the message goes into a slot of its own.
    _customField->setErrorText(custom && _selectionError ? *_selectionError : QString());
    if (!custom && _selectionError) {
        auto *message = new InlineMessage(*_selectionError, MessageTone::error);
        message->setObjectName(QStringLiteral("study-selection-error"));
        fill(_selectionErrorSlot, message);
    } else {
        fill(_selectionErrorSlot, nullptr);
    }
    _summary->setVisible(!_selected.isEmpty());
    if (!_selected.isEmpty())
        _summary->setText(filled(QStringLiteral("Páginas {0} · {1} en total"),
                                 {page_selection::compactPageSelection(_selectedIndices()),
                                  QString::number(_selected.size())}));
    // The chevron is found by its object name, so this name must match the one given in
    // _buildSelectionView.
    if (auto *chevron = _gridToggle->findChild<shell_parts::IconView *>(QStringLiteral("study-grid-chevron")))
        chevron->setIcon(_gridOpen ? QStringLiteral("expand_less") : QStringLiteral("expand_more"));
    _grid->setVisible(_gridOpen);
    _syncTiles();
    _activityPills->setValue(_activity);
}

// Rebuilds the source list, covers and group chips when something they show has changed. All of it
// is gathered in a key and compared with the last one, so a refresh caused by a keystroke leaves
// these widgets and their scroll position alone.
void StudyScreen::_syncSources()
{
    const Library &library = _controller.library();
    // The chosen source is part of the key because covers and chips are built with a fixed chosen
    // state. It has the same form as the item data, so it can also be looked up in the list.
    const QString chosen = !_source ? QString()
                           : _source->groupId ? QStringLiteral("group:") + *_source->groupId
                                              : QStringLiteral("book:") + _source->id;
    // Anything these widgets display must be included here, or a change to it would not reach the
    // screen.
    QString key = chosen + QLatin1Char('\n');
    for (const NotebookPtr &n : library.notebooks)
        key += n->id + QLatin1Char('\t') + n->title + QLatin1Char('\t') + n->folderId.value_or(QString())
               + QLatin1Char('\t') + QString::number(n->color) + QLatin1Char('\n');
    for (const NotebookFolder &f : library.folders)
        key += f.id + QLatin1Char('\t') + f.title + QLatin1Char('\t') + f.parentId.value_or(QString())
               + QLatin1Char('\n');
    for (const StudyGroup &g : library.studyGroups)
        key += g.id + QLatin1Char('\t') + g.title + QLatin1Char('\t') + g.notebookIds.join(QLatin1Char(','))
               + QLatin1Char('\n');
    if (key == _sourcesKey)
        return;
    _sourcesKey = key;
    QPointer<StudyScreen> self(this);

    // The list: notebooks in tree order, then groups in library order.
    {
        // Clearing and refilling moves the current index several times, and the blocker keeps
        // those signals from the list's listeners until the block ends.
        const QSignalBlocker quiet(_sourceList);
        _sourceList->clear();
        for (const NotebookPtr &n : notebook_tree::notebooksInTreeOrder(library)) {
            QStringList path;
            for (const NotebookFolder &f : folders::folderPath(library, n->folderId))
                path.append(f.title);
            _sourceList->addItem(n->title, QStringLiteral("book:") + n->id);
            // The path is put in the role SourceDelegate reads. Nested folders show as their
            // titles joined by " › ", and a notebook outside folders gets an empty path.
            _sourceList->setItemData(_sourceList->count() - 1, path.join(QStringLiteral(" › ")), Qt::UserRole + 1);
        }
        for (const StudyGroup &g : library.studyGroups)
            _sourceList->addItem(g.title + QStringLiteral(" (") + QString::number(g.notebookIds.size())
                                     + QLatin1Char(')'),
                                 QStringLiteral("group:") + g.id);
        // An index of -1 leaves the list without a current entry when no source is chosen.
        _sourceList->setCurrentIndex(chosen.isEmpty() ? -1 : _sourceList->findData(chosen));
    }

    const bool hasNotebooks = !library.notebooks.empty();
    // The covers.
    if (hasNotebooks) {
        auto *scroll = panel::transparentScrollArea();
        scroll->setObjectName(QStringLiteral("study-covers"));
        scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setFixedHeight(108 + 14);
        auto *strip = new QWidget;
        auto *row = new QHBoxLayout(strip);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(12);
        for (const NotebookPtr &n : library.notebooks) {
            // A cover is marked only for a notebook source. When a group is chosen, its member
            // notebooks stay unmarked.
            const bool on = _source && !_source->groupId && _source->id == n->id;
            auto *cover = new Pressable(new FramedCover(*n, on));
            cover->setObjectName(QStringLiteral("study-cover-") + n->id);
            cover->setSemanticLabel(n->title);
            cover->setSemanticSelected(on);
            // The handler keeps the id and looks the notebook up when tapped, so it does not
            // depend on the notebook object still existing.
            const QString id = n->id;
            cover->setOnTap([self, id] {
                if (self)
                    self->_choose(self->_sourceOfNotebook(id));
            });
            row->addWidget(cover);
        }
        row->addStretch(1);
        scroll->setWidget(strip);
        fill(_coversSlot, scroll);
    } else {
        fill(_coversSlot, nullptr);
    }

    // The groups.
    if (hasNotebooks) {
        auto *box = new QWidget;
        auto *col = columnOf(box, 8);
        auto *header = new SectionHeader(QStringLiteral("Grupos de estudio"), QString(), QStringLiteral("Nuevo grupo"),
                                         [self] {
                                             if (self)
                                                 (void)self->_newStudyGroup();
                                         });
        header->setObjectName(QStringLiteral("study-groups-header"));
        col->addWidget(header);
        if (library.studyGroups.empty()) {
            auto *hint = new AppText(QStringLiteral("Combina varios cuadernos para generar material conjunto."),
                                     AppType::bodySmall());
            hint->setColorRole(ColorRole::inkSoft);
            col->addWidget(hint);
        } else {
            auto *chips = new QWidget;
            auto *flow = new FlowLayout(8, 8, chips);
            for (const StudyGroup &g : library.studyGroups) {
                const QString id = g.id;
                // The value can be captured as a constant, because choosing another source changes
                // the key and builds new chips.
                const bool on = _source && _source->groupId == id;
                // Group titles are the user's own: shown as they are, not translated.
                auto *chip = new ChoiceChip(
                    QString(), [on] { return on; },
                    [self, id] {
                        if (self)
                            self->_choose(self->_sourceOfGroup(id));
                    },
                    QString(), g.title + QStringLiteral(" (") + QString::number(g.notebookIds.size()) + QLatin1Char(')'));
                chip->setObjectName(QStringLiteral("study-group-") + id);
                // The long press needs a copy, since g refers to an element of the library's list,
                // which can change while the chip exists. A renamed group or changed members alter
                // the key and so renew this copy.
                const StudyGroup group = g;
                chip->setOnLongPress([self, group] {
                    if (self)
                        (void)self->_groupMenu(group);
                });
                flow->addWidget(chip);
            }
            col->addWidget(chips);
        }
        fill(_groupsSlot, box);
    } else {
        fill(_groupsSlot, nullptr);
    }
}

// Keeps one tile per page of the source and updates their selection and dots. It needs a chosen
// source, which _syncSelection has checked before the call.
void StudyScreen::_syncTiles()
{
    // A closed grid is not kept up to date, which avoids working out readiness for all pages of a
    // long source. Opening it schedules a _sync that catches up.
    if (!_gridOpen)
        return;
    // Source and page ids in order make up the key, so adding, removing or moving a page rebuilds
    // the tiles, while a changed selection only updates their state.
    QString key = _source->groupId.value_or(QString()) + QLatin1Char('|') + _source->id;
    for (const NotePagePtr &p : _source->pages)
        key += QLatin1Char('|') + p->id;
    if (key != _gridKey) {
        _gridKey = key;
        auto *flow = static_cast<FlowLayout *>(_grid->layout());
        for (StudyPageTile *t : _tiles) {
            flow->removeWidget(t);
            // The old tiles live on until the event loop deletes them, so they are taken out of
            // the layout and hidden first.
            t->hide();
            t->deleteLater();
        }
        _tiles.clear();
        QPointer<StudyScreen> self(this);
        int number = 0;
        for (const NotePagePtr &p : _source->pages) {
            auto *tile = new StudyPageTile(p, ++number);
            const QString id = p->id;
            tile->setOnTap([self, id] {
                if (self)
                    self->_togglePage(id);
            });
            NotePagePtr page = p;
            // A long press opens the review for this single page, whether or not it is selected or
            // needs review.
            tile->setOnLongPress([self, page] {
                if (self)
                    self->_review({page});
            });
            flow->addWidget(tile);
            _tiles.push_back(tile);
        }
    }
    for (StudyPageTile *t : _tiles) {
        const NotePage &p = *t->page();
        // Stored material wins over doubtful text, so a ready page is not marked for review in the
        // grid.
        const StudyPageTile::Dot dot = _isReady(p)        ? StudyPageTile::Dot::ready
                                       : _needsReview(p) ? StudyPageTile::Dot::review
                                                         : StudyPageTile::Dot::send;
        t->setState(_selected.contains(p.id), dot);
    }
}

// Shows the progress of the job for the chosen source and activity, or a way back when there is
// none. The view is rebuilt when its buttons or messages would differ and otherwise just gets the
// new job data, so the diagram stays in place during progress.
void StudyScreen::_syncGeneration()
{
    const PreparationJobPtr &job = _jobs.job();
    const bool ours = job && _source && _jobs.isFor(*_source, _activity);
    if (_step != 2) {
        // The view is cleared once on leaving the step. A _shownJobState of -1 says that nothing
        // is shown, which makes later calls do no work.
        if (_shownJob || _shownJobState != -1)
            fill(_generationView, nullptr);
        _shownJob.reset();
        _shownJobState = -1;
        return;
    }
    // The state that changes what the view holds (its buttons and messages).
    const int state = !ours ? 1000 + (_screenError ? 1 : 0)
                            : int(job->status) * 4 + (job->stopRequested ? 2 : 0) + (_jobs.canRetry() ? 1 : 0);
    // The same job in the same state needs no new widgets. The job is passed on, so that the
    // diagram can show how far it has come.
    if (ours && job == _shownJob && state == _shownJobState) {
        if (auto *view = _generationView->findChild<PreparationView *>())
            view->diagram()->setJob(job);
        return;
    }
    _shownJob = ours ? job : nullptr;
    _shownJobState = state;
    QPointer<StudyScreen> self(this);
    // Going back changes the step alone and does not stop the job, which can go on while the user
    // is at the selection.
    std::function<void()> back = [self] {
        if (self)
            self->_setStep(0);
    };
    if (ours) {
        std::function<void()> retry;
        // Retry is offered only for a stopped or failed job that the job list can still restart.
        // Otherwise the function stays empty.
        if (_jobs.canRetry() && (job->status == JobStatus::stopped || job->status == JobStatus::failed)) {
            // The handler captures the job list and not the screen, because a retry needs nothing
            // from the screen itself.
            PreparationJobs *jobs = &_jobs;
            retry = [jobs] { (void)jobs->retry(); };
        }
        fill(_generationView, new PreparationView(_controller, job, retry, back));
        return;
    }
    // Reached when no job matches, for instance after a failed start. The error, if there is one,
    // appears above the button that leads back to the selection.
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("study-generation-back"));
    auto *col = columnOf(box, 16);
    if (_screenError) {
        auto *message = new InlineMessage(*_screenError, MessageTone::error);
        message->setObjectName(QStringLiteral("study-error"));
        col->addWidget(message);
    }
    auto *button = new AppButton(QStringLiteral("Volver"), back, AppButtonVariant::ghost);
    button->setObjectName(QStringLiteral("study-back"));
    col->addWidget(button, 0, Qt::AlignLeft);
    fill(_generationView, box);
}
