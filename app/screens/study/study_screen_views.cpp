/*
 * Builds the study screen's widgets and brings them in line with its state. The build methods lay
 * out fixed parts and empty slots; taps and edits change the state, and _schedule then gathers
 * requests into one later _sync, which refreshes the strip, the views of the three steps, the
 * error slot and the bottom bar. Costly parts such as the source lists, the page tiles and the
 * preparation view keep a key of what they last showed and are rebuilt when it changes. The build
 * has to come before the first _sync, which uses the widgets without testing them for null.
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
#include "ui/reading_order.h"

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

namespace {

// A null child stands for a slot with nothing to show, as when an error has gone.
void fill(QWidget *slot, QWidget *child) { study_screen::replaceChild(slot, child); }

} // namespace

// ---- the step strip ----

StudyStepStrip::StudyStepStrip() { setFixedHeight(4 + 8); }

// Takes a step counted from zero, without a range check: a negative one lights no bar, and 2 or
// more lights all three.
void StudyStepStrip::setStep(int step)
{
    _step = step;
    update();
}

void StudyStepStrip::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const AppColors c = colors();
    const qreal margin = 20, gap = 6;
    // Three equal bars share what the margins and two gaps leave. At a width of 352 each is (352 -
    // 40 - 12) / 3 = 100 wide, starting at 20, 126 and 232, and the last ends at 332, one margin
    // from the edge.
    const qreal w = (width() - 2 * margin - 2 * gap) / 3;
    for (int i = 0; i < 3; ++i) {
        QPainterPath path;
        path.addRoundedRect(QRectF(margin + i * (w + gap), 4, w, 4), 2, 2);
        p.fillPath(path, i <= _step ? c.accent : c.line);
    }
}

// ---- a page tile ----

class StudyPageTile : public Pressable {
public:
    // What studying the page would take: ready pages show the success colour, pages to review the
    // warning colour, and the rest the accent colour. _syncTiles picks the value.
    enum class Dot { ready, review, send };

    // The number is the page's place in the source counted from 1, not an index. Face and
    // thumbnail both let mouse events through, so that the tile itself receives the tap and the
    // long press.
    StudyPageTile(NotePagePtr page, int number) : _page(std::move(page)), _number(number)
    {
        setObjectName(QStringLiteral("study-page-") + _page->id);
        setFixedSize(100, 108);
        auto *face = new Face(this);
        setChild(face);
        auto *thumb = new PageThumbnail(_page, 120, false, face);
        thumb->setAttribute(Qt::WA_TransparentForMouseEvents);
        thumb->setGeometry(24, 20, 52, 58);
        setSemanticLabel(_page->shownTitle() + QStringLiteral(", ") + QString::number(number));
    }
    const NotePagePtr &page() const { return _page; }
    // _syncTiles calls this for every tile on each pass, so an unchanged state returns early and
    // costs no repaint. A new tile already holds the defaults, unselected and send, which makes an
    // early return right for it too.
    void setState(bool selected, Dot dot)
    {
        if (selected == _selected && dot == _dot)
            return;
        _selected = selected;
        _dot = dot;
        setSemanticSelected(selected);
        // The face does the drawing, so it is the widget that must be repainted.
        child()->update();
    }
    bool selected() const { return _selected; }
    Dot dot() const { return _dot; }

private:
    // Draws everything on the tile but the thumbnail. It reads number, selection and dot through
    // _tile at paint time, so there is no second copy of the state to keep in step.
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
            // Leaves room for the dot: on a tile 100 wide the title gets 72 from x = 8, so it ends
            // by 80, and the dot starts at 84.
            const QString title = QFontMetrics(f).elidedText(_tile->_page->shownTitle(), Qt::ElideRight, width() - 28);
            p.drawText(QRectF(8, 82, width() - 26, 18), Qt::AlignVCenter | Qt::AlignLeft, title);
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
    // The folder path travels in Qt::UserRole + 1, filled in by _syncSources. Rows without one,
    // such as groups and notebooks outside folders, are drawn the standard way.
    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const QString path = index.data(Qt::UserRole + 1).toString();
        if (path.isEmpty()) {
            QStyledItemDelegate::paint(p, option, index);
            return;
        }
        QStyleOptionViewItem o = option;
        initStyleOption(&o, index);
        const QString title = o.text;
        // With the text emptied, the style still draws the row's background and selection; title
        // and path are then written on top in two colours.
        o.text.clear();
        o.widget->style()->drawControl(QStyle::CE_ItemViewItem, &o, p, o.widget);
        const QRect r = o.rect.adjusted(8, 0, -8, 0);
        const QFontMetrics fm(o.font);
        // A title gets at most two thirds of the row, so a long one cannot push the path out. In a
        // row 240 wide it is cut at 160; a title 100 wide puts the path at x = 112 with 128 left.
        const QString shownTitle = fm.elidedText(title, Qt::ElideRight, r.width() * 2 / 3);
        p->save();
        p->setPen(o.palette.color(QPalette::Text));
        p->drawText(r, Qt::AlignVCenter | Qt::AlignLeft, shownTitle);
        const int x = fm.horizontalAdvance(shownTitle) + 12;
        const QColor soft = AppColorContext::colors(o.widget).inkSoft;
        p->setPen(soft);
        // The title's share plus the gap can exceed a row narrower than 36, and std::max keeps the
        // path's width from going negative there.
        p->drawText(r.adjusted(x, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft,
                    fm.elidedText(path, Qt::ElideRight, std::max(0, r.width() - x)));
        p->restore();
    }
};

// A notebook to choose: its cover and, beside it, its title written whole
// (the cover is too small for a label one could read), in a frame of the
// accent colour for the chosen notebook.
class FramedCover : public KitWidget {
public:
    // Fixed so that the wrapped height can be worked out in the constructor and all frames come
    // out equally wide.
    static constexpr int titleWidth = 148;

    // The frame is drawn for one choice and has no setter for it. A new choice is shown by
    // building new covers, which _syncSources does because the chosen source is part of its key.
    FramedCover(const Notebook &notebook, bool chosen) : _chosen(chosen)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(8, 8, 12, 8);
        row->setSpacing(10);
        NotebookCover::Fields fields{notebook.id, notebook.title, notebook.color, notebook.folderId.has_value(), false};
        fields.label = false;
        auto *cover = new NotebookCover(fields);
        cover->setFixedSize(36, 48);
        row->addWidget(cover, 0, Qt::AlignVCenter);
        auto *title = new shell_parts::PlainText(notebook.title, AppType::labelLarge());
        title->setObjectName(QStringLiteral("study-cover-title"));
        const int titleHeight = title->heightForWidth(titleWidth);
        title->setFixedSize(titleWidth, titleHeight);
        row->addWidget(title, 0, Qt::AlignVCenter);
        // Repeats the row's margins and spacing, so they must change together. The width is 8 + 36
        // + 10 + 148 + 12 = 214. The height follows the taller of cover and title: a title 20 high
        // gives 48 + 16 = 64, one 80 high gives 96.
        setFixedSize(8 + 36 + 10 + titleWidth + 12, std::max(48, titleHeight) + 16);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const AppColors c = colors();
        p.setPen(QPen(_chosen ? c.accent : c.line, _chosen ? 2.5 : 1));
        p.setBrush(Qt::NoBrush);
        // The inset of 1.5 is more than half of the widest pen, 1.25, so the stroke is not clipped
        // at the widget's edge.
        p.drawRoundedRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), 16, 16);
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
    // The buttons hold a guarded pointer, so a press after the screen has gone does nothing.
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

// Shows the counts that _sync worked out and chooses what the main button offers. With 12 pages
// selected, 9 ready and 2 requests the Spanish line reads "12 páginas · 9 listas · 2 solicitudes
// de IA".
void StudyBottomBar::sync(int selected, int ready, int requests, int reviewCount, int missing, bool enabled)
{
    _line->setText(app_language::countText(selected, QStringLiteral("{0} página"), QStringLiteral("{0} páginas"))
                   + QStringLiteral(" · ")
                   + app_language::countText(ready, QStringLiteral("{0} lista"), QStringLiteral("{0} listas"))
                   + QStringLiteral(" · ")
                   + app_language::countText(requests, QStringLiteral("{0} solicitud de IA"),
                                             QStringLiteral("{0} solicitudes de IA")));
    // Shown from 61 requests on; exactly 60 still hides it.
    _note->setVisible(requests > 60);
    // Review comes first, then preparation, then opening what is saved. With 2 pages to review and
    // 5 missing the button therefore speaks of the 2 reviews. The label alone is decided here; the
    // press goes to the screen's _primary in every case.
    if (reviewCount >= 1)
        _primary->setLabel(app_language::countText(reviewCount, QStringLiteral("Revisar {0} página"),
                                                   QStringLiteral("Revisar {0} páginas")));
    else if (missing > 0)
        _primary->setLabel(QStringLiteral("Preparar y estudiar"));
    else
        _primary->setLabel(QStringLiteral("Abrir material guardado"));
    QPointer<StudyScreen> s(_screen);
    // Without a valid selection the button gets an empty function in place of its handler, so the
    // handler has to be set again on every pass.
    _primary->setOnPressed(enabled ? std::function<void()>([s] {
        if (s)
            s->_primary();
    })
                                   : std::function<void()>());
    // Skipping makes sense only while there are pages to review.
    _skip->setVisible(reviewCount >= 1);
}

QString StudyBottomBar::lineText() const { return _line->shownText(); }
// Asks whether the note itself was hidden. isVisible would also be false whenever a parent is not
// on screen, even with the note switched on.
bool StudyBottomBar::noteShown() const { return !_note->isHidden(); }

void StudyBottomBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const AppColors c = colors();
    p.fillRect(rect(), c.surfaceRaised);
    p.fillRect(QRect(0, 0, width(), 1), c.line);
}

// ---- views ----

void StudyScreen::_schedule()
{
    // Several state changes in one handler end in a single _sync: the first call queues it and
    // later ones return here until it has run.
    if (_scheduled)
        return;
    _scheduled = true;
    QPointer<StudyScreen> self(this);
    // A zero timer runs once control is back in the event loop, so the caller finishes its changes
    // first and widgets are not replaced in the middle of their own event handler.
    QTimer::singleShot(0, this, [self] {
        if (self)
            self->_sync();
    });
}

void StudyScreen::_sync()
{
    // Cleared before the work, so that a _schedule call made during this pass queues another one
    // and is not lost.
    _scheduled = false;
    _strip->setStep(_step);
    _selectionView->setVisible(_step == 0);
    // The selection view is brought up to date just while it shows; a return to step 0 catches up
    // on whatever changed in between.
    if (_step == 0)
        _syncSelection();
    _syncReview();
    _syncGeneration();
    // Steps 1 and 2 show the screen error in their own views.
    if (_screenError && _step == 0) {
        auto *message = new InlineMessage(*_screenError, MessageTone::error);
        message->setObjectName(QStringLiteral("study-error"));
        fill(_errorSlot, message);
    } else {
        fill(_errorSlot, nullptr);
    }
    // The counts need a source, and the later steps bring their own buttons.
    const bool bar = _step == 0 && _source.has_value();
    _bottom->setVisible(bar);
    if (bar) {
        const int selected = int(_selected.size());
        const int missing = _missing();
        // Ready pages are passed as the selected ones less the missing ones, so the two always add
        // up to the selection. The last argument enables the main button: it needs at least one
        // page and no selection error.
        _bottom->sync(selected, selected - missing, _requests(), int(_pagesNeedingReview().size()), missing,
                      !_selected.isEmpty() && !_selectionError);
    }
}

// Lays out the parts that stay and leaves empty slots, each with a column of its own, for those
// the sync methods replace. The selection, review and generation views sit one under another in
// the same column, and a step is shown by hiding or emptying the others.
void StudyScreen::_buildSelectionView()
{
    _selectionView = new QWidget;
    _selectionView->setObjectName(QStringLiteral("study-selection"));
    auto *col = panel::column(_selectionView, 16);
    auto *head = new QWidget;
    auto *headCol = panel::column(head, 8);
    headCol->addWidget(new AppText(QStringLiteral("Estudia por páginas"), AppType::headline()));
    auto *intro = new AppText(QStringLiteral("Selecciona qué páginas quieres estudiar. Al preparar material nuevo se "
                                             "envían el texto y, en los PDF, la imagen de cada página para leer sus "
                                             "diagramas."),
                              AppType::bodySmall());
    intro->setColorRole(ColorRole::inkSoft);
    headCol->addWidget(intro);
    _accountSlot = new QWidget;
    panel::column(_accountSlot, 0);
    headCol->addWidget(_accountSlot);
    col->addWidget(head);

    col->addWidget(_sourcePicker());

    _coversSlot = new QWidget;
    panel::column(_coversSlot, 0);
    col->addWidget(_coversSlot);
    _groupsSlot = new QWidget;
    panel::column(_groupsSlot, 0);
    col->addWidget(_groupsSlot);

    col->addWidget(_pagesView());

    column()->addWidget(_selectionView);
    _reviewView = new QWidget;
    panel::column(_reviewView, 0);
    column()->addWidget(_reviewView);
    _generationView = new QWidget;
    panel::column(_generationView, 0);
    column()->addWidget(_generationView);
    _errorSlot = new QWidget;
    panel::column(_errorSlot, 0);
    column()->addWidget(_errorSlot);
    // Takes up the spare height, so short content stays at the top.
    column()->addStretch(1);
}

// Creates the combo box without entries; _syncSources fills it. Each entry carries a key made of a
// prefix and an id, which tells notebooks from groups.
QWidget *StudyScreen::_sourcePicker()
{
    QPointer<StudyScreen> self(this);
    auto *sourceBox = new QWidget;
    auto *sourceCol = panel::column(sourceBox, 6);
    auto *sourceLabel = new AppText(QStringLiteral("Cuaderno o grupo"), AppType::labelMedium());
    sourceLabel->setColorRole(ColorRole::inkSoft);
    sourceCol->addWidget(sourceLabel);
    _sourceList = new QComboBox;
    _sourceList->setObjectName(QStringLiteral("study-source"));
    _sourceList->setItemDelegate(new SourceDelegate(_sourceList));
    // Together with the size policy below, this sizes the box for about 16 characters, so that a
    // long title does not widen the whole column.
    _sourceList->setMinimumContentsLength(16);
    _sourceList->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // The activated signal comes from the user's choice and not from setCurrentIndex, so refilling
    // the list does not choose a source again.
    connect(_sourceList, &QComboBox::activated, this, [self](int index) {
        if (!self)
            return;
        const QString key = self->_sourceList->itemData(index).toString();
        // The number given to mid is the length of the prefix, 5 for "book:" and 6 for "group:".
        // The key "group:g7" thus yields the id g7.
        if (key.startsWith(QLatin1String("book:")))
            self->_choose(self->_sourceOfNotebook(key.mid(5)));
        else if (key.startsWith(QLatin1String("group:")))
            self->_choose(self->_sourceOfGroup(key.mid(6)));
    });
    sourceCol->addWidget(_sourceList);
    return sourceBox;

}

// Builds the two ends of the range with the same code. The handlers capture start by value, so
// each keeps the end it was made for after the loop has moved on.
QWidget *StudyScreen::_rangeFields()
{
    QPointer<StudyScreen> self(this);
    _rangeRow = new QWidget;
    _rangeRow->setObjectName(QStringLiteral("study-range"));
    auto *range = new QHBoxLayout(_rangeRow);
    range->setContentsMargins(0, 0, 0, 0);
    range->setSpacing(16);
    for (const bool start : {true, false}) {
        auto *box = new QWidget;
        auto *boxCol = panel::column(box, 4);
        AppTextField::Fields f;
        f.controller = start ? _rangeStart : _rangeEnd;
        f.label = start ? QStringLiteral("Desde") : QStringLiteral("Hasta");
        f.keyboardType = KeyboardKind::number;
        // While _writing is set a change of text is not taken as the user's edit. Without that
        // test, text the screen writes into the field would run the selection again.
        f.onChanged = [self](const QString &) {
            if (self && !self->_writing)
                self->_applySelection();
        };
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
    return _rangeRow;
}

// Builds the mode pills, the range and custom fields, the grid and the activity pills all at once.
// Which of them show is left to _syncSelection, so a change of mode builds nothing new.
QWidget *StudyScreen::_pagesView()
{
    QPointer<StudyScreen> self(this);
    _pagesSection = new QWidget;
    _pagesSection->setObjectName(QStringLiteral("study-pages"));
    auto *pages = panel::column(_pagesSection, 12);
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

    pages->addWidget(_rangeFields());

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
    panel::column(_selectionErrorSlot, 0);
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
    // Label and chevron let the mouse through, so the Pressable around them gets the tap wherever
    // it lands.
    toggleFace->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *toggle = new Pressable(toggleFace);
    toggle->setObjectName(QStringLiteral("study-grid-toggle"));
    toggle->setSemanticLabel(QStringLiteral("Ver páginas"));
    toggle->setHoverTint(ColorRole::ink, 12);
    toggle->setOnTap([self] {
        if (!self)
            return;
        self->_gridOpen = !self->_gridOpen;
        // Only the flag changes here; the next pass turns the chevron, shows the grid and builds
        // its tiles if needed.
        self->_schedule();
    });
    _gridToggle = toggle;
    pages->addWidget(_gridToggle);
    _grid = new QWidget;
    _grid->setObjectName(QStringLiteral("study-grid"));
    // _syncTiles casts this widget's layout to FlowLayout without a check, so the two places must
    // agree on the type.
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
    return _pagesSection;
}

void StudyScreen::_syncSelection()
{
    QPointer<StudyScreen> self(this);
    // The account line.
    const AccountService &account = AccountService::instance();
    // Approval is tested first, then the lack of a token. What remains is a user who has signed in
    // but is not yet approved.
    const QString accountKey = account.approved()   ? QStringLiteral("approved")
                               : !account.token()   ? QStringLiteral("out")
                                                    : QStringLiteral("pending");
    // The line is built again only when the account's state changes, not on each pass.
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
                                         // Null if the screen has gone or no navigator is found,
                                         // and then the press does nothing.
                                         core::Navigator *navigator = self ? core::Navigator::of(self) : nullptr;
                                         if (navigator)
                                             (void)navigator->push(new ProfileScreen(&self->_controller));
                                     });
        }
        line->setObjectName(QStringLiteral("study-account"));
        auto *holder = new QWidget;
        auto *row = new QHBoxLayout(holder);
        row->setContentsMargins(0, 0, 0, 0);
        // The stretch goes to the spacer for the approved pill, which keeps its natural width, and
        // to the line itself for the messages, which fill the row.
        row->addWidget(line, accountKey == QLatin1String("approved") ? 0 : 1);
        row->addStretch(accountKey == QLatin1String("approved") ? 1 : 0);
        fill(_accountSlot, holder);
    }
    _syncSources();

    _pagesSection->setVisible(_source.has_value());
    // Everything below, _syncTiles included, reads _source and must not run without one.
    if (!_source)
        return;
    _modePills->setValue(_pageMode);
    _rangeRow->setVisible(_pageMode == QLatin1String("range"));
    const bool custom = _pageMode == QLatin1String("custom");
    _customField->setVisible(custom);
    // In custom mode the error belongs to the text field; in the other modes it goes to the slot
    // below. It therefore never appears twice.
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
        _summary->setText(study_screen::filled(QStringLiteral("Páginas {0} · {1} en total"),
                                 {page_selection::compactPageSelection(_selectedIndices()),
                                  QString::number(_selected.size())}));
    if (auto *chevron = _gridToggle->findChild<shell_parts::IconView *>(QStringLiteral("study-grid-chevron")))
        chevron->setIcon(_gridOpen ? QStringLiteral("expand_less") : QStringLiteral("expand_more"));
    _grid->setVisible(_gridOpen);
    _syncTiles();
    _activityPills->setValue(_activity);
}

// Rebuilds the combo box, the covers and the group chips together, but only when something they
// show has changed.
void StudyScreen::_syncSources()
{
    const Library &library = _controller.library();
    // A source with a groupId is a group, otherwise a notebook. The result has the same form as
    // the keys in the combo box, so findData can look it up below.
    const QString chosen = !_source ? QString()
                           : _source->groupId ? QStringLiteral("group:") + *_source->groupId
                                              : QStringLiteral("book:") + _source->id;
    // The key gathers every value the three lists draw, the chosen source among them, because
    // covers and chips fix their highlight when built. Anything new drawn from the library must be
    // added here, or its changes will not show.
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
    // Leaving early also spares the widgets under the user's pointer, which would otherwise be
    // replaced on each pass.
    if (key == _sourcesKey)
        return;
    _sourcesKey = key;
    QPointer<StudyScreen> self(this);

    // The list: notebooks in tree order, then groups in library order.
    {
        // Clearing, filling and selecting would send index signals as though the choice had
        // changed; they stay quiet until the end of this block.
        const QSignalBlocker quiet(_sourceList);
        _sourceList->clear();
        for (const NotebookPtr &n : notebook_tree::notebooksInTreeOrder(library)) {
            QStringList path;
            for (const NotebookFolder &f : folders::folderPath(library, n->folderId))
                path.append(f.title);
            _sourceList->addItem(n->title, QStringLiteral("book:") + n->id);
            // Folder titles are joined into a path such as "Ciencias › Física" for SourceDelegate.
            // A notebook outside any folder gets an empty string.
            _sourceList->setItemData(_sourceList->count() - 1, path.join(QStringLiteral(" › ")), Qt::UserRole + 1);
        }
        for (const StudyGroup &g : library.studyGroups)
            _sourceList->addItem(g.title + QStringLiteral(" (") + QString::number(g.notebookIds.size())
                                     + QLatin1Char(')'),
                                 QStringLiteral("group:") + g.id);
        // An index of -1 leaves the box with no current entry. findData also returns -1 for a
        // source the list does not hold.
        _sourceList->setCurrentIndex(chosen.isEmpty() ? -1 : _sourceList->findData(chosen));
    }

    const bool hasNotebooks = !library.notebooks.empty();
    // The covers.
    if (hasNotebooks) {
        // Lines of whole covers, as many to a line as the screen's width
        // holds: a cover is never cut at the edge of a narrow window.
        auto *covers = new QWidget;
        covers->setObjectName(QStringLiteral("study-covers"));
        auto *flow = new FlowLayout(12, 12, covers);
        flow->setCentredLines(true);
        for (const NotebookPtr &n : library.notebooks) {
            // A group has an id of its own, so groupId is ruled out before comparing; no cover is
            // framed while a group is chosen.
            const bool on = _source && !_source->groupId && _source->id == n->id;
            auto *cover = new Pressable(new FramedCover(*n, on));
            cover->setObjectName(QStringLiteral("study-cover-") + n->id);
            cover->setSemanticLabel(n->title);
            cover->setSemanticSelected(on);
            // The handler keeps a copy of the id and looks the notebook up when tapped, so it does
            // not depend on the loop's reference.
            const QString id = n->id;
            cover->setOnTap([self, id] {
                if (self)
                    self->_choose(self->_sourceOfNotebook(id));
            });
            flow->addWidget(cover);
        }
        fill(_coversSlot, covers);
    } else {
        fill(_coversSlot, nullptr);
    }

    // The groups.
    if (hasNotebooks) {
        auto *box = new QWidget;
        auto *col = panel::column(box, 8);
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
                // For a notebook source groupId is empty, and an empty optional equals no id, so
                // no chip lights up.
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
                // Copied for the handler, since a reference into the library's list could dangle
                // once groups are added or removed.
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

// Works in two stages: tiles are made anew when the source or its list of pages changes, and their
// marks are refreshed on every pass. Needs a source, which _syncSelection has checked.
void StudyScreen::_syncTiles()
{
    // A closed grid is left as it was; opening it schedules a pass that compares the key and
    // catches up.
    if (!_gridOpen)
        return;
    // Page ids go in by order, so adding, removing or moving a page gives a new key and new
    // numbers. Selecting a page leaves it the same, so the tiles survive a tap.
    QString key = _source->groupId.value_or(QString()) + QLatin1Char('|') + _source->id;
    for (const NotePagePtr &p : _source->pages)
        key += QLatin1Char('|') + p->id;
    if (key != _gridKey) {
        _gridKey = key;
        auto *flow = static_cast<FlowLayout *>(_grid->layout());
        for (StudyPageTile *t : _tiles) {
            flow->removeWidget(t);
            t->hide();
            // Deletion waits for the event loop, so a tile whose handler is still running is not
            // freed under it. Hidden and out of the layout, it no longer shows in the meantime.
            t->deleteLater();
        }
        _tiles.clear();
        QPointer<StudyScreen> self(this);
        int number = 0;
        for (const NotePagePtr &p : _source->pages) {
            // Raised before use, so the first page is number 1.
            auto *tile = new StudyPageTile(p, ++number);
            const QString id = p->id;
            tile->setOnTap([self, id] {
                if (self)
                    self->_togglePage(id);
            });
            NotePagePtr page = p;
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
        // Readiness is asked first: a page that is ready gets that dot even if _needsReview would
        // also hold for it.
        const StudyPageTile::Dot dot = _isReady(p)        ? StudyPageTile::Dot::ready
                                       : _needsReview(p) ? StudyPageTile::Dot::review
                                                         : StudyPageTile::Dot::send;
        t->setState(_selected.contains(p.id), dot);
    }
}

// Shows the running or finished preparation, or a way back when there is no job for this source
// and activity. _shownJob and _shownJobState record what the view holds, so that progress can be
// passed on without building it again.
void StudyScreen::_syncGeneration()
{
    const PreparationJobPtr &job = _jobs.job();
    // The order matters: job and _source are tested before _source is dereferenced.
    const bool ours = job && _source && _jobs.isFor(*_source, _activity);
    if (_step != 2) {
        // A state of -1 with no job means the view is already empty, so leaving step 2 clears it
        // once.
        if (_shownJob || _shownJobState != -1)
            fill(_generationView, nullptr);
        _shownJob.reset();
        _shownJobState = -1;
        return;
    }
    // The state that changes what the view holds (its buttons and messages).
    const int state = !ours ? 1000 + (_screenError ? 1 : 0)
                            : int(job->status) * 4 + (job->stopRequested ? 2 : 0) + (_jobs.canRetry() ? 1 : 0);
    // Same job and same state: only the diagram is given the job again, and the buttons the user
    // may be about to press stay in place.
    if (ours && job == _shownJob && state == _shownJobState) {
        if (auto *view = _generationView->findChild<PreparationView *>())
            view->diagram()->setJob(job);
        return;
    }
    _shownJob = ours ? job : nullptr;
    _shownJobState = state;
    QPointer<StudyScreen> self(this);
    std::function<void()> back = [self] {
        if (self)
            self->_setStep(0);
    };
    if (ours) {
        // Stays empty unless the job has stopped or failed and can be retried, so the view
        // receives no retry action while work is still going on.
        std::function<void()> retry;
        if (_jobs.canRetry() && (job->status == JobStatus::stopped || job->status == JobStatus::failed)) {
            PreparationJobs *jobs = &_jobs;
            retry = [jobs] { (void)jobs->retry(); };
        }
        fill(_generationView, new PreparationView(_controller, job, retry, back));
        return;
    }
    // Without a job of ours the step would be blank, so it shows the error, if there is one, and a
    // button back to the selection.
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("study-generation-back"));
    auto *col = panel::column(box, 16);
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
