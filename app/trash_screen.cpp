/*
 * Shows the library's trash as a list that can be searched, filtered by kind and split into
 * sections by age, and lets the user restore entries or delete them for good. The entries stay in
 * the controller's library; the screen itself keeps a query, a kind filter and a set of selected
 * ids. A change to one of these, or the controller's updated signal, leads to refresh(), which
 * rebuilds bar, head and body while the search field and scroll area stay in place. Callbacks hold
 * an id or a copy instead of a pointer, because the trash can change before they run. Deleting
 * asks for confirmation first.
 */
#include "trash_screen.h"

#include "app_language.h"
#include "controller.h"
#include "core/date_time.h"
#include "search.h"
#include "trash.h"
#include "ui/app_space.h"
#include "ui/app_type.h"
#include "ui/components/app_button.h"
#include "ui/components/app_card.h"
#include "ui/components/app_dialog.h"
#include "ui/components/app_text.h"
#include "ui/components/app_text_field.h"
#include "ui/components/app_top_bar.h"
#include "ui/components/choice_chip.h"
#include "ui/components/elided_label.h"
#include "ui/components/empty_state.h"
#include "ui/components/icon_button.h"
#include "ui/components/menu_row.h"
#include "ui/components/pressable.h"
#include "ui/components/section_header.h"
#include "ui/components/text_button.h"
#include "ui/flow_layout.h"
#include "ui/focus_by_name.h"
#include "ui/icons.h"
#include "ui/navigator.h"
#include "ui/overlay_host.h"
#include "ui/panel.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QHash>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <QtDebug>

#include <array>

namespace {

using json::Array;
using json::Object;
using json::Value;

// One row of the table below. Tiles take their icon from it through kindIcon() and buildHead()
// takes the chips, so both show the same icon for a kind.
struct KindLook {
    TrashKind kind;
    const char *icon;
    const char *label; // Spanish source text
};

// The kinds in the order of their chips.
constexpr std::array<KindLook, 7> kinds{{
    {TrashKind::notebook, "menu_book", "Cuadernos"},
    {TrashKind::page, "description", "Páginas"},
    {TrashKind::material, "school", "Material de estudio"},
    {TrashKind::recording, "mic", "Grabaciones"},
    {TrashKind::folder, "folder", "Carpetas"},
    {TrashKind::group, "workspaces", "Grupos de estudio"},
    {TrashKind::exam, "event_note", "Exámenes"},
}};

// An entry without a kind passes nullopt, which equals no row, and so ends at the generic icon.
QString kindIcon(const std::optional<TrashKind> &kind)
{
    for (const KindLook &k : kinds)
        if (kind == k.kind)
            return QLatin1String(k.icon);
    return QStringLiteral("delete");
}

// A missing key and a value that is not a string both give an empty QString, so callers need one
// emptiness test and a malformed entry does no harm here.
QString textOf(const Object &o, std::string_view key)
{
    const auto it = o.find(key);
    if (it == o.end() || !it->value().is_string())
        return QString();
    return json::qstr(it->value().get_string());
}

// The tr of a Spanish text with "{0}" replaced after translation.
QString trWith(const QString &spanish, const QString &value)
{
    // The text is looked up with its placeholder still in it; with the value put in first, the
    // lookup text would differ for each value.
    return app_language::tr(spanish).replace(QStringLiteral("{0}"), value);
}

// The number of pages the stored study material was made from.
qsizetype sourceCount(const Object &entry)
{
    // Walks data, material, sources and checks the type at each step. An entry that lacks one of
    // them counts as 0 pages.
    const auto data = entry.find("data");
    if (data == entry.end() || !data->value().is_object())
        return 0;
    const Object &d = data->value().get_object();
    const auto material = d.find("material");
    if (material == d.end() || !material->value().is_object())
        return 0;
    const Object &m = material->value().get_object();
    const auto sources = m.find("sources");
    if (sources == m.end() || !sources->value().is_array())
        return 0;
    return qsizetype(sources->value().get_array().size());
}

// The entry of the library's trash with that id, or null.
const Object *inTrash(const Library &library, const QString &id)
{
    // An entry without an id reads as an empty id, so an empty search id would otherwise match the
    // first such entry.
    if (id.isEmpty())
        return nullptr;
    // The result points into the library's own array. It holds only until the trash changes, so
    // callers copy the entry before they restore it or wait for the user.
    for (const Value &v : library.trash)
        if (v.is_object() && textOf(v.get_object(), "id") == id)
            return &v.get_object();
    return nullptr;
}

// Takes a widget out of a layout; it waits hidden until it is deleted (it may
// be the one whose action is running).
void retire(QWidget *&w, QLayout *layout)
{
    // Null on the first refresh, and for the body whenever the last build had none.
    if (!w)
        return;
    layout->removeWidget(w);
    w->hide();
    w->deleteLater();
    // The caller's own pointer is cleared through the reference, so the next refresh cannot retire
    // the same widget twice.
    w = nullptr;
}

// The leading icon and the selection highlight of a tile.
class TileFace : public KitWidget {
public:
    TileFace(QString icon, bool selected) : _icon(std::move(icon)), _selected(selected)
    {
        // The face covers the tile, so mouse events must pass through it to reach the TrashTile
        // that handles them.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    bool highlighted() const { return _selected; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const AppColors c = colors();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (_selected) {
            QPainterPath band;
            band.addRoundedRect(QRectF(rect()).adjusted(4, 2, -4, -2), 12, 12);
            p.fillPath(band, c.accentSoft);
        }
        // The icon spans x 16 to 40 and is centred vertically: in a tile 64 high it starts at y
        // 20. A selected tile swaps its own icon for the check mark.
        icons::paint(p, QRectF(16, (height() - 24) / 2.0, 24, 24),
                     _selected ? QStringLiteral("check_circle") : _icon, 24, _selected ? c.accent : c.inkSoft);
    }

private:
    QString _icon;
    bool _selected;
};

// An entry's tile. Besides tap and long press, Ctrl+Space toggles the
// entry's selection from the keyboard.
class TrashTile : public Pressable {
public:
    explicit TrashTile(std::function<void()> toggle) : _toggle(std::move(toggle))
    {
        setPressedScale(1);
        setOnLongPress(_toggle);
    }

protected:
    void keyPressEvent(QKeyEvent *e) override
    {
        // Tested before the base class sees the key, so that Ctrl+Space selects the entry and is
        // not handled as an ordinary key press by Pressable.
        if (e->key() == Qt::Key_Space && (e->modifiers() & Qt::ControlModifier)) {
            e->accept();
            // A held key is still accepted but does nothing more; otherwise the selection would
            // flip with each repeat.
            if (!e->isAutoRepeat()) {
                auto toggle = _toggle; // the toggle rebuilds the list
                toggle();
            }
            return;
        }
        Pressable::keyPressEvent(e);
    }

private:
    std::function<void()> _toggle;
};

// The values travel as int through closeOverlay() and are compared again in _menu(). A sheet
// dismissed without a choice gives an empty optional, not a third value.
enum SheetChoice { restoreChoice = 1, deleteChoice = 2 };

} // namespace

// ---- the moved-to-trash message and the route ----------------------------------------

namespace trash_screen {

QCoro::Task<void> openTrash(QWidget *context, NotesController &controller)
{
    core::Navigator *navigator = core::Navigator::of(context);
    if (!navigator)
        co_return;
    QWidget *screen = new TrashScreen(controller);
    co_await navigator->push(screen);
}

// Returns null and shows nothing when there is no entry. The undo action keeps only the id and a
// guarded controller pointer, as it may run long after this call has returned.
std::shared_ptr<core::SnackHandle> showTrashed(QWidget *context, NotesController &controller,
                                               const std::optional<json::Object> &entry)
{
    if (!entry)
        return nullptr;
    const QString id = textOf(*entry, "id");
    QPointer<NotesController> owner(&controller);
    return core::showAppSnack(context, QStringLiteral("Movido a la papelera"), QStringLiteral("delete"),
                              QStringLiteral("Deshacer"), [owner, id] {
                                  if (!owner)
                                      return;
                                  // Only that very entry, while it is still in the trash.
                                  const Object *stored = inTrash(owner->library(), id);
                                  if (!stored)
                                      return;
                                  // Copied before restoring, because the pointer leads into the
                                  // trash that the restore is about to change.
                                  const Object kept = *stored;
                                  try {
                                      Trash::restoreFromTrash(*owner, kept);
                                  } catch (const FormatError &) {
                                      // Refused: the entry stays in the trash.
                                  } catch (const std::exception &e) {
                                      // Logged and swallowed here, so that the exception does not
                                      // escape from a button callback into the event loop.
                                      qWarning("Restoring a trash entry failed: %s", e.what());
                                  }
                              });
}

} // namespace trash_screen

// ---- the screen ----------------------------------------------------------------------

TrashScreen::TrashScreen(NotesController &controller, QWidget *parent) : KitWidget(parent), _controller(controller)
{
    setObjectName(QStringLiteral("trash-screen"));
    app_language::appLanguage().addDependent(this);

    _root = new QVBoxLayout(this);
    _root->setContentsMargins(0, 0, 0, 0);
    _root->setSpacing(0);

    _scroll = panel::transparentScrollArea();
    _scroll->setObjectName(QStringLiteral("trash-scroll"));
    auto *page = new QWidget;
    auto *centre = new QHBoxLayout(page);
    centre->setContentsMargins(0, 0, 0, 0);
    // The column has stretch 100 against 1 on each side, so it takes nearly all the width until it
    // reaches the maximum set in updateMargins(). Beyond that the two side stretches share the
    // rest equally and keep it centred.
    centre->addStretch(1);
    _columnBox = new QWidget;
    _columnBox->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    centre->addWidget(_columnBox, 100);
    centre->addStretch(1);
    _column = new QVBoxLayout(_columnBox);
    _column->setSpacing(16);

    _note = new AppText(
        QStringLiteral("Lo que eliminas se guarda aquí 30 días, con su lugar de origen. Después se borra para siempre."),
        AppType::bodySmall());
    _note->setColorRole(ColorRole::inkSoft);
    _column->addWidget(_note);

    AppTextField::Fields search;
    search.label = QStringLiteral("Buscar en la papelera");
    search.icon = QStringLiteral("search");
    // refresh() empties the field itself when the search goes away. The flag keeps that change
    // from coming back through setQuery() and starting a second refresh inside the first.
    search.onChanged = [this](const QString &text) {
        if (!_syncingSearch)
            setQuery(text);
    };
    _search = new AppTextField(search);
    _search->setObjectName(QStringLiteral("trash-search"));
    _search->hide();
    _column->addWidget(_search);
    // Keeps short content at the top. Head and body are inserted before this stretch, at positions
    // counted from the search field.
    _column->addStretch(1);

    _scroll->setWidget(page);
    _root->addWidget(_scroll, 1);

    // Goes through the queue instead of calling refresh() directly, so several updates in a row
    // cost one rebuild.
    connect(&controller, &NotesController::updated, this, &TrashScreen::scheduleRefresh);
    updateMargins();
    // Runs last because it needs the scroll area, the column and the search field to exist; the
    // bar, head and body are first made here.
    refresh();
}

TrashScreen::~TrashScreen() = default;

void TrashScreen::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), colors().background);
    // Entries past their time go once the screen has been drawn, before the
    // user acts on them.
    if (!_expiryScheduled && isVisible()) {
        // Set before the timer starts, so that further paints do not start another one. It stays
        // set once the expiry has run, which makes it one run per screen.
        _expiryScheduled = true;
        // Expiry changes the library and so can rebuild the screen, which must not happen inside a
        // paint event. With this as the timer's context, the call is dropped if the screen is
        // destroyed first.
        QTimer::singleShot(0, this, [this] {
            if (isVisible())
                Trash::expireTrash(_controller);
            else
                _expiryScheduled = false; // drawn while leaving the screen: wait for a frame on screen
        });
    }
}

void TrashScreen::resizeEvent(QResizeEvent *e)
{
    updateMargins();
    KitWidget::resizeEvent(e);
}

void TrashScreen::changeEvent(QEvent *e)
{
    // Titles, subtitles and counts are translated while the widgets are built, so a new language
    // needs a rebuild and not just a repaint.
    if (e->type() == QEvent::LanguageChange)
        scheduleRefresh();
    KitWidget::changeEvent(e);
}

void TrashScreen::updateMargins()
{
    const int m = AppSpace::margin(this);
    _column->setContentsMargins(m, 0, m, m);
    // The side margins lie inside the box, so they are added to its limit to leave maxWidth for
    // the content. With a margin of 16 the box may grow to maxWidth + 32.
    _columnBox->setMaximumWidth(maxWidth + 2 * m);
}

void TrashScreen::scheduleRefresh()
{
    // A rebuild is already waiting and will read the library as it is then, so it covers this
    // request too.
    if (_refreshQueued)
        return;
    _refreshQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // A direct refresh() may have run in the meantime and cleared the flag; the queued
            // call then has nothing left to do.
            if (_refreshQueued)
                refresh();
        },
        Qt::QueuedConnection);
}

void TrashScreen::refresh()
{
    // Cleared at the start, so a change that arrives during the rebuild can queue another one.
    _refreshQueued = false;
    // Created before any widget is replaced and restored at the very end. The rebuilt widgets must
    // keep their object names for the focus to find its way back.
    const FocusByName focus(this);
    const Array &trash = _controller.library().trash;

    // Entries restored or deleted elsewhere leave the selection too.
    for (auto it = _selection.begin(); it != _selection.end();) {
        if (inTrash(_controller.library(), *it))
            ++it;
        else
            it = _selection.erase(it);
    }

    // Built after the selection has been pruned, since the selection decides which bar appears and
    // which number its title shows.
    AppTopBar *bar = buildBar();
    if (_bar) {
        _root->replaceWidget(_bar, bar);
        // Hidden now but deleted later: the refresh may have been started by a button of this very
        // bar, whose callback is still running.
        _bar->hide();
        _bar->deleteLater();
    } else {
        _root->insertWidget(0, bar);
    }
    _bar = bar;
    _bar->follow(_scroll);
    _bar->show();

    // The query lives in the search field: without the field there is no query.
    const bool searchable = trash.size() > std::size_t(searchAbove);
    // When the trash shrinks to searchAbove entries or fewer the field disappears, and a query
    // left behind would go on filtering the list with no way to clear it.
    if (!searchable && !_query.isEmpty()) {
        _query.clear();
        _syncingSearch = true;
        _search->setText(QString());
        _syncingSearch = false;
    }
    _search->setVisible(searchable);

    retire(_head, _column);
    retire(_body, _column);
    _head = buildHead();
    // With the note at 0 and the search field at 1, the head goes in at 1 and pushes the field to
    // 2. The position is therefore looked up again for the body, which lands at 3, before the
    // stretch.
    _column->insertWidget(_column->indexOf(_search), _head);
    _head->show();
    // An empty trash has no body, and _body then stays null for the next retire().
    if ((_body = buildBody())) {
        _column->insertWidget(_column->indexOf(_search) + 1, _body);
        _body->show();
    }
    focus.restore();
}

AppTopBar *TrashScreen::buildBar()
{
    // The callbacks hold a guarded pointer, so one that runs after the screen is gone does
    // nothing.
    QPointer<TrashScreen> self(this);
    if (selecting()) {
        auto *cancel = new IconButton(QStringLiteral("close"), QStringLiteral("Cancelar selección"), [self] {
            if (!self)
                return;
            self->_selection.clear();
            self->refresh();
        });
        cancel->setObjectName(QStringLiteral("trash-cancel-selection"));
        auto *restore = new IconButton(QStringLiteral("restore"), QStringLiteral("Recuperar"), [self] {
            // selectedEntries() returns copies, so the restore can change the trash while it goes
            // through them.
            if (self)
                self->_restore(self->selectedEntries());
        });
        restore->setObjectName(QStringLiteral("trash-restore-selected"));
        auto *remove = new IconButton(QStringLiteral("delete_forever"), QStringLiteral("Eliminar para siempre"), [self] {
            if (!self)
                return;
            // The coroutine takes the array by value and keeps its own copy while the dialog is
            // open, after this callback has returned.
            const Array entries = self->selectedEntries();
            (void)self->_deleteForever(entries);
        });
        remove->setObjectName(QStringLiteral("trash-delete-selected"));
        // The ids were pruned in refresh(), so the number counts only entries that are still in
        // the trash.
        const QString title = trWith(QStringLiteral("{0} seleccionados"), QString::number(_selection.size()));
        return new AppTopBar(title, {restore, remove}, cancel);
    }

    auto *back = new IconButton(QStringLiteral("arrow_back"), QStringLiteral("Atrás"), [self] {
        if (self)
            self->goBack();
    });
    back->setObjectName(QStringLiteral("trash-back"));
    QList<QWidget *> actions;
    if (!_controller.library().trash.empty()) {
        auto *clear = new TextButton(QStringLiteral("Vaciar"), [self] {
            if (!self)
                return;
            // A snapshot from the moment of the press. An entry that reaches the trash while the
            // dialog is open is not part of it and is kept.
            const Array everything = self->_controller.library().trash;
            (void)self->_deleteForever(everything);
        });
        clear->setObjectName(QStringLiteral("trash-clear"));
        actions.append(clear);
    }
    return new AppTopBar(app_language::tr(QStringLiteral("Papelera")), actions, back);
}

QWidget *TrashScreen::buildHead()
{
    const Array &trash = _controller.library().trash;
    // The empty state takes the place of the chips, and buildBody() returns null in the same case.
    if (trash.empty()) {
        EmptyState::Fields empty;
        empty.title = QStringLiteral("La papelera está vacía");
        empty.text = QStringLiteral(
            "Los cuadernos, páginas y materiales que elimines aparecerán aquí por si necesitas recuperarlos.");
        auto *state = new EmptyState(empty);
        state->setObjectName(QStringLiteral("trash-empty-state"));
        return state;
    }

    std::array<int, kinds.size()> counts{};
    for (const Value &v : trash)
        if (v.is_object())
            if (const auto kind = trash::trashKindOf(v.get_object()))
                for (std::size_t i = 0; i < kinds.size(); ++i)
                    counts[i] += kinds[i].kind == *kind ? 1 : 0;

    auto *chips = new QWidget;
    chips->setObjectName(QStringLiteral("trash-chips"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // The chips wrap, so their height depends on the width they get; without this the layout would
    // not ask for it.
    policy.setHeightForWidth(true);
    chips->setSizePolicy(policy);
    auto *flow = new FlowLayout(8, 8, chips);
    QPointer<TrashScreen> self(this);
    const auto count = [](qsizetype n) { return QStringLiteral(" (%1)").arg(n); };
    // Captured by value as a fixed state. That is enough because setKindFilter() rebuilds the
    // chips after each change.
    const bool all = !_kindFilter;
    auto *everything = new ChoiceChip(
        QStringLiteral("Todo"), [all] { return all; },
        [self] {
            if (self)
                self->setKindFilter(std::nullopt);
        },
        QString(), count(qsizetype(trash.size())));
    everything->setObjectName(QStringLiteral("trash-chip-all"));
    flow->addWidget(everything);
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        // A kind without entries gets no chip, so the row offers only what is there.
        if (counts[i] == 0)
            continue;
        const TrashKind kind = kinds[i].kind;
        const bool chosen = _kindFilter == kind;
        auto *chip = new ChoiceChip(
            QString::fromUtf8(kinds[i].label), [chosen] { return chosen; },
            [self, kind] {
                if (self)
                    self->setKindFilter(kind);
            },
            QLatin1String(kinds[i].icon), count(counts[i]));
        // Built from the kind and not from its position, so the name stays the same when other
        // chips come or go.
        chip->setObjectName(QStringLiteral("trash-chip-") + trash::trashKindName(kind));
        flow->addWidget(chip);
    }
    return chips;
}

QWidget *TrashScreen::buildBody()
{
    if (_controller.library().trash.empty())
        return nullptr;
    // These pointers lead into the library and are used only during this build; no widget keeps
    // them.
    const std::vector<const Object *> visible = _visible();
    if (visible.empty()) {
        auto *none = new AppText(QStringLiteral("Nada coincide con el filtro."), AppType::bodyMedium(), Qt::AlignHCenter);
        none->setColorRole(ColorRole::inkSoft);
        none->setObjectName(QStringLiteral("trash-no-match"));
        return none;
    }

    // Sections in the order of their first entry, each with its entries in trash order.
    QStringList order;
    // QHash has no fixed order, so the list above holds the order of the sections. Entries from
    // "Hoy", "Ayer", "Hoy" give two sections, the first with two tiles.
    QHash<QString, QList<const Object *>> members;
    for (const Object *entry : visible) {
        const QString section = _section(*entry);
        // Must come before the append below, whose operator[] creates the key; after it the test
        // would always find the section and the header would be lost.
        if (!members.contains(section))
            order.append(section);
        members[section].append(entry);
    }

    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("trash-sections"));
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    for (const QString &section : order) {
        auto *header = new SectionHeader(section);
        header->setObjectName(QStringLiteral("trash-section"));
        column->addWidget(header);
        auto *tiles = new QWidget;
        auto *list = new QVBoxLayout(tiles);
        list->setContentsMargins(0, 0, 0, 0);
        list->setSpacing(0);
        for (const Object *entry : members[section])
            list->addWidget(_tile(*entry));
        column->addWidget(new AppCard(tiles, {}, QString(), QMargins(0, 6, 0, 6)));
    }
    return body;
}

// Builds the tile for one entry. What a tap does is fixed by the selection state at this moment,
// which holds because each change of the selection rebuilds the tiles.
QWidget *TrashScreen::_tile(const json::Object &entry)
{
    const QString id = textOf(entry, "id");
    const bool selected = _selection.contains(id);
    const bool selecting = this->selecting();
    QPointer<TrashScreen> self(this);

    auto *tile = new TrashTile([self, id] {
        if (self)
            self->toggleSelection(id);
    });
    // The id makes the name unique among tiles and stable across rebuilds.
    tile->setObjectName(QStringLiteral("trash-") + id);

    auto *face = new TileFace(kindIcon(trash::trashKindOf(entry)), selected);
    face->setMinimumHeight(64);
    auto *row = new QHBoxLayout(face);
    // The left margin of 56 clears the icon painted by TileFace, which ends at 40, by 16. The
    // right margin is narrow when the restore button stands there and wide when it does not.
    row->setContentsMargins(56, 8, selecting ? 16 : 4, 8);
    row->setSpacing(8);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    const QString stored = textOf(entry, "title");
    const QString title = stored.isEmpty() ? app_language::tr(QStringLiteral("Sin título")) : stored;
    auto *titleLabel = new ElidedLabel(title, AppType::bodyMedium());
    titleLabel->setObjectName(QStringLiteral("trash-tile-title"));
    texts->addWidget(titleLabel);
    const QString subtitle = _subtitle(entry);
    // The limit is inclusive: an entry with exactly warningDays left already gets the warning
    // colour.
    const bool warn = trash::trashDaysLeft(entry) <= warningDays;
    auto *subtitleLabel = new ElidedLabel(subtitle, AppType::bodySmall(), warn ? ColorRole::warning : ColorRole::inkSoft);
    subtitleLabel->setObjectName(QStringLiteral("trash-tile-subtitle"));
    texts->addWidget(subtitleLabel);
    row->addLayout(texts, 1);

    if (!selecting) {
        // Actions find the entry by its id when they run (tiles hold no copy
        // of what may be a whole notebook).
        auto *restore = new IconButton(QStringLiteral("restore"), QStringLiteral("Recuperar"), [self, id] {
            // Between the build and the press the screen may have gone or the entry may have left
            // the trash; in both cases nothing happens.
            if (!self)
                return;
            if (const Object *stored = inTrash(self->_controller.library(), id))
                self->_restore(Array{*stored});
        });
        restore->setObjectName(QStringLiteral("trash-restore-") + id);
        row->addWidget(restore, 0, Qt::AlignVCenter);
        tile->setOnTap([self, id] {
            if (!self)
                return;
            if (const Object *stored = inTrash(self->_controller.library(), id)) {
                // The menu stays open across event loop turns, during which a pointer into the
                // trash could become invalid, so it works from a copy.
                const Object entry = *stored;
                (void)self->_menu(entry);
            }
        });
    } else {
        // While a selection is going on, a tap adds or removes the entry instead of opening the
        // menu.
        tile->setOnTap([self, id] {
            if (self)
                self->toggleSelection(id);
        });
    }
    tile->setChild(face);
    // Joins title and subtitle, so the kind and the days left are part of the tile's label and not
    // only visible text.
    tile->setSemanticLabel(title + QStringLiteral(", ") + subtitle);
    tile->setSemanticSelected(selected);
    return tile;
}

// ---- state ---------------------------------------------------------------------------

std::vector<const json::Object *> TrashScreen::_visible() const
{
    // Folded once for the whole loop. A query of spaces alone trims to nothing and so filters
    // nothing.
    const QString folded = search::foldForSearch(_query.trimmed());
    std::vector<const Object *> out;
    for (const Value &v : _controller.library().trash) {
        if (!v.is_object())
            continue;
        const Object &entry = v.get_object();
        if (_kindFilter && trash::trashKindOf(entry) != _kindFilter)
            continue;
        // Title and detail are searched as one string, so a query may match either of them or run
        // across the space between them.
        if (!folded.isEmpty() &&
            !search::foldForSearch(textOf(entry, "title") + QLatin1Char(' ') + textOf(entry, "detail")).contains(folded))
            continue;
        out.push_back(&entry);
    }
    return out;
}

QString TrashScreen::_section(const json::Object &entry)
{
    // Counts calendar days in local time, not spans of 24 hours: an entry from 23:50 is under
    // "Ayer" twenty minutes later.
    const qint64 days = trash::trashDate(entry).toLocal().calendarDaysTo(core::DateTime::now().toLocal());
    // Below 1 also takes in negative values, so an entry dated in the future, as after a clock
    // change, counts as today.
    if (days < 1)
        return QStringLiteral("Hoy");
    if (days == 1)
        return QStringLiteral("Ayer");
    // Covers 2 to 6 days back, counted from today and not from the start of a week; 7 days is
    // already "Antes".
    if (days <= 6)
        return QStringLiteral("Esta semana");
    return QStringLiteral("Antes");
}

// Joins what the entry is with the time it has left. An entry without a kind, or one whose first
// part is empty, shows only the time.
QString TrashScreen::_subtitle(const json::Object &entry)
{
    using app_language::tr;
    const QString detail = textOf(entry, "detail");
    QString what;
    if (const auto kind = trash::trashKindOf(entry)) {
        switch (*kind) {
        case TrashKind::page:
            what = trWith(QStringLiteral("Página de «{0}»"), detail);
            break;
        case TrashKind::material: {
            // Four sources give "4 páginas"; a detail, if there is one, is translated and put in
            // front with a dot between.
            const QString pages = QString::number(sourceCount(entry)) + QLatin1Char(' ') + tr(QStringLiteral("páginas"));
            what = detail.isEmpty() ? pages : tr(detail) + QStringLiteral(" · ") + pages;
            break;
        }
        case TrashKind::recording:
            what = trWith(QStringLiteral("Grabación de {0}"), detail);
            break;
        case TrashKind::notebook:
        // The detail is itself passed through tr here, whereas pages and recordings insert it
        // unchanged into a translated sentence.
        case TrashKind::group:
            what = tr(detail);
            break;
        // Listed although they add nothing, so that without a default the compiler can warn when a
        // new kind is not handled.
        case TrashKind::folder:
        case TrashKind::exam:
            break;
        }
    }
    // 0 and 1 have wordings of their own; 12, for example, gives "se borra en 12 días".
    const int days = trash::trashDaysLeft(entry);
    const QString when = days == 0   ? tr(QStringLiteral("se borra hoy"))
                         : days == 1 ? tr(QStringLiteral("se borra mañana"))
                                     : trWith(QStringLiteral("se borra en {0} días"), QString::number(days));
    return what.isEmpty() ? when : what + QStringLiteral(" · ") + when;
}

void TrashScreen::toggleSelection(const QString &id)
{
    // remove() reports whether the id was there, so one lookup decides between taking it out and
    // putting it in.
    if (!_selection.remove(id))
        _selection.insert(id);
    refresh();
}

void TrashScreen::setKindFilter(std::optional<TrashKind> kind)
{
    _kindFilter = kind;
    refresh();
}

void TrashScreen::setQuery(const QString &query)
{
    // The search field survives the refresh, so typing goes on undisturbed while the list below is
    // rebuilt.
    _query = query;
    refresh();
}

void TrashScreen::goBack()
{
    // Names this screen's own route to the navigator. Without a navigator the call does nothing.
    if (core::Navigator *navigator = core::Navigator::of(this))
        navigator->removeRoute(this);
}

// Copies the selected entries in trash order, not in the order of selection, since the set of ids
// keeps none.
json::Array TrashScreen::selectedEntries() const
{
    Array out;
    for (const Value &v : _controller.library().trash)
        if (v.is_object() && _selection.contains(textOf(v.get_object(), "id")))
            out.push_back(v);
    return out;
}

// ---- actions -------------------------------------------------------------------------

void TrashScreen::_restore(const json::Array &entries)
{
    // Restores the entries one by one. The array must not be the library's own trash, because each
    // restore can change that while this loop is running.
    QStringList messages;
    int restored = 0;
    for (const Value &v : entries) {
        if (!v.is_object())
            continue;
        try {
            // A message means the entry did come back but with something to tell, so it is counted
            // as restored either way.
            if (const std::optional<QString> message = Trash::restoreFromTrash(_controller, v.get_object()))
                messages.append(*message);
            ++restored;
        } catch (const FormatError &refused) {
            // This entry stays in the trash; the others still come back.
            messages.append(refused.message());
        } catch (const std::exception &e) {
            // Anything else stops here and keeps the selection.
            qWarning("Restoring from the trash failed: %s", e.what());
            // Earlier entries of the loop may already be back, so the list is rebuilt; refresh()
            // also drops their ids from the selection that is kept.
            refresh();
            return;
        }
    }
    // Cleared before the rebuild, so that the bar and tiles come back in their normal state.
    _selection.clear();
    refresh();
    QString text;
    // Only one snack is shown, and the first message has priority over the count. Without
    // messages, 3 restored entries give "3 elementos recuperados".
    if (!messages.isEmpty())
        text = messages.first();
    else if (restored == 1)
        text = QStringLiteral("Recuperado en su lugar");
    else
        text = QStringLiteral("{0} elementos recuperados").replace(QStringLiteral("{0}"), QString::number(restored));
    core::showAppSnack(this, text, QStringLiteral("restore"));
}

// Asks first, then deletes. The array is taken by value because the coroutine outlives the
// caller's variables while the dialog is open.
QCoro::Task<void> TrashScreen::_deleteForever(json::Array entries)
{
    // Comparing sizes is enough, as the callers take their entries from this same trash. Selecting
    // every entry by hand therefore asks in the same words as "Vaciar".
    const bool whole = entries.size() == _controller.library().trash.size();
    const QString title = whole ? QStringLiteral("Vaciar papelera") : QStringLiteral("Eliminar para siempre");
    const QString text =
        entries.size() == 1
            ? QStringLiteral("Se eliminará para siempre. No se puede deshacer.")
            : QStringLiteral("Se eliminarán para siempre {0} elementos. No se puede deshacer.")
                  .replace(QStringLiteral("{0}"), QString::number(entries.size()));

    auto *message = new AppText(text, AppType::bodyMedium());
    message->setColorRole(ColorRole::inkSoft);
    auto *cancel = new AppButton(QStringLiteral("Cancelar"), {}, AppButtonVariant::ghost);
    cancel->setObjectName(QStringLiteral("trash-dialog-cancel"));
    // The button captures itself to tell closeOverlay() which overlay to close, and the value
    // given there becomes the awaited answer.
    cancel->setOnPressed([cancel] { core::closeOverlay(cancel, false); });
    auto *confirm =
        new AppButton(whole ? QStringLiteral("Vaciar") : QStringLiteral("Eliminar"), {}, AppButtonVariant::danger);
    confirm->setObjectName(QStringLiteral("trash-dialog-confirm"));
    confirm->setOnPressed([confirm] { core::closeOverlay(confirm, true); });
    auto *dialog = new AppDialog(title, message, {cancel, confirm});
    dialog->setObjectName(QStringLiteral("trash-confirm-dialog"));

    // The screen may be destroyed while the dialog is open, so alive must be tested before any
    // member is touched. A dialog dismissed without an answer counts as no.
    auto [alive, yes] = co_await core::awaitFor(this, core::showAppDialog<bool>(this, dialog));
    if (!alive || !yes.value_or(false))
        co_return;
    // Only what is still in the trash: a "Deshacer" may have taken an entry back meanwhile.
    Array still;
    // Looks each entry up again by id and takes the stored one, not the copy made before the
    // dialog.
    for (const Value &v : entries)
        if (v.is_object())
            if (const Object *stored = inTrash(_controller.library(), textOf(v.get_object(), "id")))
                still.push_back(*stored);
    Trash::deleteForever(_controller, still);
    _selection.clear();
    refresh();
}

// Shows the sheet with the actions for one entry. It owns its copy of the entry, which must last
// until the sheet has closed.
QCoro::Task<void> TrashScreen::_menu(json::Object entry)
{
    const QString title = textOf(entry, "title");
    const QString subtitle = _subtitle(entry);
    // Captures finished strings and not the entry, so building the sheet needs neither the screen
    // nor the library.
    std::function<QWidget *(QWidget *)> build = [title, subtitle](QWidget *) -> QWidget * {
        auto *content = new QWidget;
        content->setObjectName(QStringLiteral("trash-sheet"));
        auto *column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(4);
        column->addWidget(new ElidedLabel(title, AppType::title()));
        column->addWidget(new ElidedLabel(subtitle, AppType::bodySmall(), ColorRole::inkSoft));
        column->addSpacing(12);
        auto *restore = new MenuRow(QStringLiteral("restore"), QStringLiteral("Recuperar"), {});
        restore->setObjectName(QStringLiteral("trash-sheet-restore"));
        restore->setOnTap([restore] { core::closeOverlay(restore, int(restoreChoice)); });
        column->addWidget(restore);
        auto *remove = new MenuRow(QStringLiteral("delete_forever"), QStringLiteral("Eliminar para siempre"), {},
                                   ColorRole::danger);
        remove->setObjectName(QStringLiteral("trash-sheet-delete"));
        remove->setOnTap([remove] { core::closeOverlay(remove, int(deleteChoice)); });
        column->addWidget(remove);
        return content;
    };
    auto [alive, choice] = co_await core::awaitFor(this, core::showAppSheet<int>(this, build));
    if (!alive || !choice)
        co_return;
    // Both actions take an array, so the single entry is wrapped in one.
    Array one{entry};
    // Restoring happens at once, while deleting still goes through the confirmation dialog of
    // _deleteForever().
    if (*choice == restoreChoice)
        _restore(one);
    else
        co_await _deleteForever(one);
}
