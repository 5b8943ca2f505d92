/*
 * Shows the library's trash as tiles grouped by age, and lets the user filter, search, select,
 * restore or permanently delete entries. The controller's library is the source of truth: its
 * update signal and the actions taken here lead to refresh(), which rebuilds the bar and the head
 * when their keys change and then has syncBody() bring the tiles in line with the trash. Tiles are
 * cached by entry id and section blocks by section name, so they survive from one refresh to the
 * next. Tile actions look their entry up by id when they run and work on a copy, because restoring
 * or deleting changes the list the entry lives in.
 */
#include "screens/trash/trash_screen.h"

#include "app_language.h"
#include "count_text.h"
#include "controller.h"
#include "core/date_time.h"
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
#include "text/text_analysis.h"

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

// Ties a kind to its icon and chip label. Labels hold accented characters and are read with
// fromUtf8, while the icon names are plain ASCII, for which QLatin1String is enough.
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

// An empty optional equals none of the kinds, so an entry whose kind is not recognised falls
// through to the generic "delete" icon.
QString kindIcon(const std::optional<TrashKind> &kind)
{
    for (const KindLook &k : kinds)
        if (kind == k.kind)
            return QLatin1String(k.icon);
    return QStringLiteral("delete");
}

// A missing key and a value of another type both give an empty string, so callers handle a
// malformed entry the same way as one without that text.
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
    // The lookup has to see the constant text with its placeholder; substituting first would turn
    // each value into a different text to translate.
    return app_language::tr(spanish).replace(QStringLiteral("{0}"), value);
}

// The number of pages the stored study material was made from.
qsizetype sourceCount(const Object &entry)
{
    // Walks data, material, sources; a step that is missing or has the wrong type ends the walk
    // with 0 instead of throwing.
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
    // textOf() gives an empty string for an entry without a string id, so an empty id would
    // otherwise match the first such entry. The pointer returned leads into the library's own list
    // and holds only until the trash changes; copy the entry before restoring or deleting.
    if (id.isEmpty())
        return nullptr;
    for (const Value &v : library.trash)
        if (v.is_object() && textOf(v.get_object(), "id") == id)
            return &v.get_object();
    return nullptr;
}

// Takes a widget out of a layout; it waits hidden until it is deleted (it may
// be the one whose action is running).
void retire(QWidget *&w, QLayout *layout)
{
    // The pointer comes by reference and ends up null, so the caller's member does not keep
    // pointing at a widget that is waiting for deletion. Null on entry is the normal case on the
    // first build.
    if (!w)
        return;
    layout->removeWidget(w);
    w->hide();
    w->deleteLater();
    w = nullptr;
}

// The leading icon and the selection highlight of a tile.
class TileFace : public KitWidget {
public:
    explicit TileFace(QString icon) : _icon(std::move(icon)) { setAttribute(Qt::WA_TransparentForMouseEvents); }
    // setMode() calls this for each visible tile on every refresh, so an unchanged state must not
    // cost a repaint.
    void setSelected(bool selected)
    {
        if (selected != _selected) {
            _selected = selected;
            update();
        }
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const AppColors c = colors();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (_selected) {
            QPainterPath band;
            // The band is inset by 4 at the sides and 2 at the top and bottom, and is filled
            // before the icon so that the icon lies on top of it.
            band.addRoundedRect(QRectF(rect()).adjusted(4, 2, -4, -2), 12, 12);
            p.fillPath(band, c.accentSoft);
        }
        // The icon is centred vertically: in a tile 64 high it starts at (64 - 24) / 2 = 20.
        // Horizontally it covers 16 to 40, which the 56 left margin set in setMode() keeps clear
        // of the texts.
        icons::paint(p, QRectF(16, (height() - 24) / 2.0, 24, 24),
                     _selected ? QStringLiteral("check_circle") : _icon, 24, _selected ? c.accent : c.inkSoft);
    }

private:
    QString _icon;
    bool _selected = false;
};

// An entry's tile: kind icon (a check mark while selected), title, subtitle
// and, outside selection mode, a restore button. A tap opens the entry's
// sheet, or toggles the selection in selection mode; a long press and, from
// the keyboard, Ctrl+Space toggle the selection in either mode.
class TrashTile : public Pressable {
public:
    using Look = TrashScreen::TileLook;

    // The toggle serves both the long press, set once here, and the tap in selection mode, which
    // setMode() switches. The id in the object names keeps them distinct from tile to tile.
    TrashTile(const Look &look, std::function<void()> open, std::function<void()> toggle,
              std::function<void()> restore)
        : _open(std::move(open)), _toggle(std::move(toggle))
    {
        setObjectName(QStringLiteral("trash-") + look.id);
        setPressedScale(1);
        setOnLongPress(_toggle);
        _face = new TileFace(look.icon);
        _face->setMinimumHeight(64);
        _row = new QHBoxLayout(_face);
        _row->setSpacing(8);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto *title = new ElidedLabel(look.title, AppType::bodyMedium());
        title->setObjectName(QStringLiteral("trash-tile-title"));
        texts->addWidget(title);
        auto *subtitle =
            new ElidedLabel(look.subtitle, AppType::bodySmall(), look.warning ? ColorRole::warning : ColorRole::inkSoft);
        subtitle->setObjectName(QStringLiteral("trash-tile-subtitle"));
        texts->addWidget(subtitle);
        _row->addLayout(texts, 1);
        _restore = new IconButton(QStringLiteral("restore"), QStringLiteral("Recuperar"), std::move(restore));
        _restore->setObjectName(QStringLiteral("trash-restore-") + look.id);
        _row->addWidget(_restore, 0, Qt::AlignVCenter);
        setChild(_face);
        setSemanticLabel(look.title + QStringLiteral(", ") + look.subtitle);
        // Gives the new tile its tap action and margins; syncBody() sets the real mode right after
        // placing it.
        setMode(false, false);
    }

    // The highlight is updated on each call, while the restore button, margins and tap action are
    // touched only when selection mode starts or ends.
    void setMode(bool selected, bool selecting)
    {
        _face->setSelected(selected);
        setSemanticSelected(selected);
        // _selecting starts as false, so without _modeSet the constructor's first call would look
        // like no change and leave the tile with no tap action and no margins.
        if (_modeSet && selecting == _selecting)
            return;
        _modeSet = true;
        _selecting = selecting;
        _restore->setVisible(!selecting);
        // The left margin is 16 before the icon, 24 for it and 16 after it. The right one grows
        // from 4 to 16 when the restore button no longer fills that edge.
        _row->setContentsMargins(56, 8, selecting ? 16 : 4, 8);
        setOnTap(selecting ? _toggle : _open);
    }

protected:
    void keyPressEvent(QKeyEvent *e) override
    {
        if (e->key() == Qt::Key_Space && (e->modifiers() & Qt::ControlModifier)) {
            e->accept();
            // A held key would flip the selection back and forth. Repeats are still accepted
            // above, so they do not reach Pressable as ordinary Space presses either.
            if (!e->isAutoRepeat()) {
                auto toggle = _toggle; // the toggle refreshes the screen
                toggle();
            }
            return;
        }
        Pressable::keyPressEvent(e);
    }

private:
    std::function<void()> _open, _toggle;
    TileFace *_face;
    QHBoxLayout *_row;
    IconButton *_restore;
    bool _selecting = false;
    bool _modeSet = false;
};

// The value a sheet row closes with. It travels as an int through closeOverlay() and is compared
// again in _menu(); a sheet closed without a choice yields an empty optional instead.
enum SheetChoice { restoreChoice = 1, deleteChoice = 2 };

} // namespace

// ---- the moved-to-trash message and the route ----------------------------------------

namespace trash_screen {

// The screen keeps a reference to the controller, which must therefore outlive it. Without a
// navigator around the context no screen is created, and the task ends at once.
QCoro::Task<void> openTrash(QWidget *context, NotesController &controller)
{
    core::Navigator *navigator = core::Navigator::of(context);
    if (!navigator)
        co_return;
    QWidget *screen = new TrashScreen(controller);
    co_await navigator->push(screen);
}

// Returns null, showing nothing, when there is no entry. The undo action carries just the entry's
// id and a guarded pointer to the controller, since it may run after either has gone.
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
                                  // stored points into the list that the restore takes the entry
                                  // out of, so the call gets a copy that stays valid while that
                                  // list changes.
                                  const Object kept = *stored;
                                  try {
                                      Trash::restoreFromTrash(*owner, kept);
                                  } catch (const FormatError &) {
                                      // Refused: the entry stays in the trash.
                                  } catch (const std::exception &e) {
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
    centre->addStretch(1);
    _columnBox = new QWidget;
    _columnBox->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // With factors 1, 100 and 1 the column takes nearly the whole width: about 1000 of 1020
    // pixels, spacing aside. Once it reaches the maximum set in updateMargins(), the two side
    // stretches share the rest and keep it centred.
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
    // from coming back through setQuery() as a refresh nested in the running one.
    search.onChanged = [this](const QString &text) {
        if (!_syncingSearch)
            setQuery(text);
    };
    _search = new AppTextField(search);
    _search->setObjectName(QStringLiteral("trash-search"));
    // Stays hidden until refresh() finds more than searchAbove entries.
    _search->hide();
    _column->addWidget(_search);

    _noMatch = new AppText(QStringLiteral("Nada coincide con el filtro."), AppType::bodyMedium(), Qt::AlignHCenter);
    _noMatch->setColorRole(ColorRole::inkSoft);
    _noMatch->setObjectName(QStringLiteral("trash-no-match"));
    _noMatch->hide();
    _column->addWidget(_noMatch);
    auto *sections = new QWidget;
    sections->setObjectName(QStringLiteral("trash-sections"));
    _sectionsLayout = new QVBoxLayout(sections);
    _sectionsLayout->setContentsMargins(0, 0, 0, 0);
    _sectionsLayout->setSpacing(0);
    _column->addWidget(sections);
    // Takes up the spare height, so that a short list stays at the top of the page.
    _column->addStretch(1);

    _scroll->setWidget(page);
    _root->addWidget(_scroll, 1);

    // Goes through scheduleRefresh() rather than refresh(), so a burst of updates costs one
    // rebuild and no widget is replaced while the signal is still being delivered.
    connect(&controller, &NotesController::updated, this, &TrashScreen::scheduleRefresh);
    // The first refresh runs directly, so the screen already has its bar, head and tiles when it
    // is first shown.
    updateMargins();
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
        // Set before the timer starts, so that further paints do not queue more runs. It stays set
        // once the expiry has run, which limits it to one per screen. The zero timer moves the
        // work out of painting, where changing the trash and its widgets would be out of place.
        _expiryScheduled = true;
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
    // Queued, so that widgets are not replaced while the event is being delivered. The language is
    // part of the bar's key and the tile looks hold translated text, which is how the refresh
    // notices the difference.
    if (e->type() == QEvent::LanguageChange)
        scheduleRefresh();
    KitWidget::changeEvent(e);
}

void TrashScreen::updateMargins()
{
    // The margins lie inside the column box, so its maximum includes them: with m = 16 the box may
    // grow to maxWidth + 32, which leaves exactly maxWidth for the content.
    const int m = AppSpace::margin(this);
    _column->setContentsMargins(m, 0, m, m);
    _columnBox->setMaximumWidth(maxWidth + 2 * m);
}

// Merges requests made before the event loop runs again into one refresh. A direct refresh() in
// between clears the flag, and the queued call then finds nothing left to do.
void TrashScreen::scheduleRefresh()
{
    if (_refreshQueued)
        return;
    _refreshQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (_refreshQueued)
                refresh();
        },
        Qt::QueuedConnection);
}

// The order matters: the selection is pruned first because the bar and the tiles read it, and the
// query is settled before syncBody() filters by it. Focus is noted before any widget is replaced
// and restored once they are all in place.
void TrashScreen::refresh()
{
    _refreshQueued = false;
    const FocusByName focus(this);
    const Array &trash = _controller.library().trash;

    // Entries restored or deleted elsewhere leave the selection too.
    for (auto it = _selection.begin(); it != _selection.end();) {
        if (inTrash(_controller.library(), *it))
            ++it;
        else
            it = _selection.erase(it);
    }

    // The bar shows the mode, the number selected and whether there is anything to empty.
    const QString barKey = QStringLiteral("%1/%2/%3/%4")
                               .arg(app_language::appLanguage().value())
                               .arg(_selection.size())
                               .arg(trash.empty())
                               .arg(selecting());
    // The key joins the language, the number selected, whether the trash is empty and the mode.
    // With 2 selected in a filled trash its middle parts read 2/0; selecting a third makes that
    // 3/0 and the bar is rebuilt. Anything else the bar comes to show must join the key, or it
    // will go stale.
    if (barKey != _barKey || !_bar) {
        _barKey = barKey;
        AppTopBar *bar = buildBar();
        _bar = AppTopBar::replace(_root, _bar, bar);
        _bar->follow(_scroll);
        _bar->show();
    }

    // The query lives in the search field: without the field there is no query.
    const bool searchable = trash.size() > std::size_t(searchAbove);
    // When the trash shrinks to searchAbove entries or fewer, a query left behind would go on
    // hiding entries with no field in which to clear it.
    if (!searchable && !_query.isEmpty()) {
        _query.clear();
        _syncingSearch = true;
        _search->setText(QString());
        _syncingSearch = false;
    }
    _search->setVisible(searchable);

    const QString headKey = this->headKey();
    if (headKey != _headKey || !_head) {
        _headKey = headKey;
        QWidget *head = buildHead();
        retire(_head, _column);
        _head = head;
        // The position is asked for after the old head has left the layout; an index taken before
        // that would be one too high and put the new head below the search field.
        _column->insertWidget(_column->indexOf(_search), _head);
        _head->show();
    }
    syncBody();
    focus.restore();
}

// Builds one of two bars, for selection mode or for normal use. The actions hold the screen
// through a QPointer and do nothing once it is gone. Several of them refresh the screen, which may
// replace the very bar whose button is running.
AppTopBar *TrashScreen::buildBar()
{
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
            if (self)
                self->_restore(self->selectedEntries());
        });
        restore->setObjectName(QStringLiteral("trash-restore-selected"));
        auto *remove = new IconButton(QStringLiteral("delete_forever"), QStringLiteral("Eliminar para siempre"), [self] {
            if (!self)
                return;
            // The choice is fixed at the press, before the confirmation appears. The coroutine
            // receives its own copy, and its task is dropped because nothing here waits for the
            // outcome.
            const Array entries = self->selectedEntries();
            (void)self->_deleteForever(entries);
        });
        remove->setObjectName(QStringLiteral("trash-delete-selected"));
        const QString title = app_language::countText(_selection.size(), QStringLiteral("{0} seleccionado"),
                                                      QStringLiteral("{0} seleccionados"));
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
            // Takes the whole trash, including what the filter or the query hides at the moment;
            // _deleteForever() then recognises it by its size and words the dialog as emptying.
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
    // The chips wrap, so their height depends on the width they are given; the layout asks for it
    // only if the policy says so.
    policy.setHeightForWidth(true);
    chips->setSizePolicy(policy);
    auto *flow = new FlowLayout(8, 8, chips);
    QPointer<TrashScreen> self(this);
    const auto count = [](qsizetype n) { return QStringLiteral(" (%1)").arg(n); };
    // The chips capture their chosen state by value. That holds because the filter is part of
    // headKey(): changing it makes refresh() build new chips.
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
        chip->setObjectName(QStringLiteral("trash-chip-") + trash::trashKindName(kind));
        flow->addWidget(chip);
    }
    return chips;
}

QString TrashScreen::headKey() const
{
    // The chips show the counts per kind and the filter.
    QString key = _kindFilter ? trash::trashKindName(*_kindFilter) : QStringLiteral("*");
    std::array<int, kinds.size()> counts{};
    for (const Value &v : _controller.library().trash)
        if (v.is_object())
            if (const auto kind = trash::trashKindOf(v.get_object()))
                for (std::size_t i = 0; i < kinds.size(); ++i)
                    counts[i] += kinds[i].kind == *kind ? 1 : 0;
    key += QLatin1Char('/') + QString::number(_controller.library().trash.size());
    for (int n : counts)
        key += QLatin1Char(',') + QString::number(n);
    return key;
}

// Works in passes: find what each visible entry should show, hide the lists about to change, drop
// tiles of entries that are gone, create or move tiles, hide the filtered ones, then order the
// sections and show the lists again. The entry pointers from _visible() are used up in the first
// pass.
void TrashScreen::syncBody()
{
    const Library &library = _controller.library();
    // Covers the whole trash and not just the visible entries: it gives the positions for sorting
    // and also tells a tile that is merely filtered out from one whose entry has left.
    QHash<QString, int> order; // entry id -> position in the trash
    for (std::size_t i = 0; i < library.trash.size(); ++i)
        if (library.trash[i].is_object())
            order.insert(textOf(library.trash[i].get_object(), "id"), int(i));
    const std::vector<const Object *> visible = library.trash.empty() ? std::vector<const Object *>() : _visible();
    _noMatch->setVisible(!library.trash.empty() && visible.empty());

    // What each visible entry's tile shows, and which lists change.
    struct Wanted {
        TileLook look;
        QString section;
    };
    std::vector<Wanted> wanted;
    QStringList sections; // in the order of their first entry
    QSet<QString> shown, changed;
    for (const Object *entry : visible) {
        Wanted w{lookOf(*entry), _section(*entry)};
        if (!sections.contains(w.section))
            sections.append(w.section);
        const auto cached = _tiles.constFind(w.look.id);
        // A list changes when a tile is new, looks different, comes back from being filtered out
        // or moves. A move touches two lists: an entry that passes from "Hoy" to "Ayer" at
        // midnight marks both.
        if (cached == _tiles.cend() || !cached->tile || cached->look != w.look || cached->section != w.section ||
            cached->tile->isHidden()) {
            changed.insert(w.section);
            if (cached != _tiles.cend())
                changed.insert(cached->section);
        }
        shown.insert(w.look.id);
        wanted.push_back(std::move(w));
    }
    // Adds the lists that are about to lose a tile now on display. Tiles that are already hidden
    // leave without affecting the layout.
    for (auto it = _tiles.cbegin(); it != _tiles.cend(); ++it)
        if (!shown.contains(it.key()) && (!it->tile || !it->tile->isHidden()))
            changed.insert(it->section);

    // A list that changes is out of sight while its tiles come and go, so that
    // it is laid out once and not once per tile.
    QList<QWidget *> paused;
    for (const QString &section : std::as_const(changed)) {
        const auto block = _blocks.constFind(section);
        if (block == _blocks.cend())
            continue;
        // This is the widget inside the card that holds the tiles, not the whole block, so the
        // section header is not hidden with it. A box that is not visible is skipped, and the
        // show() at the end then touches only what was hidden here.
        QWidget *box = block->list->parentWidget();
        if (box->isVisible()) {
            box->hide();
            paused.append(box);
        }
    }

    // Tiles of entries that left the trash go.
    for (auto it = _tiles.begin(); it != _tiles.end();) {
        // Cache entries whose tile pointer is null are erased too, which lets the later loop use
        // it->tile without a check.
        if (it->tile && order.contains(it.key())) {
            ++it;
            continue;
        }
        dropTile(*it);
        it = _tiles.erase(it);
    }
    const bool selecting = this->selecting();
    for (const Wanted &w : wanted) {
        // The cast holds because _tile() is where cached tiles are made, and it makes TrashTile
        // objects.
        auto *tile = static_cast<TrashTile *>(_tile(w.look));
        // Looked up after _tile(), which may insert into the hash and so invalidate an earlier
        // reference. sectionBlock() below inserts into another hash and leaves this one valid.
        CachedTile &cached = _tiles[w.look.id];
        // A tile that was just made has an empty section and so always gets placed; a reused tile
        // in its right section keeps its position.
        if (cached.section != w.section) {
            if (QWidget *list = tile->parentWidget(); list && list->layout())
                list->layout()->removeWidget(tile);
            QVBoxLayout *list = sectionBlock(w.section).list;
            // Before the first tile that comes later in the trash.
            const int position = order.value(w.look.id);
            // If the list holds tiles at trash positions 2 and 5, a tile at position 3 stops at
            // the second and is inserted at index 1. A widget without a known entry counts as -1
            // and is passed over.
            int index = 0;
            while (index < list->count()) {
                QWidget *other = list->itemAt(index)->widget();
                if (other && order.value(other->property("entryId").toString(), -1) > position)
                    break;
                ++index;
            }
            list->insertWidget(index, tile);
            cached.section = w.section;
        }
        // The selection is not part of a tile's look, so it has to be applied to reused tiles as
        // well.
        tile->setMode(_selection.contains(w.look.id), selecting);
        tile->setVisible(true);
    }
    // Tiles filtered out wait hidden for the filter to change again.
    for (auto it = _tiles.begin(); it != _tiles.end(); ++it)
        if (!shown.contains(it.key()))
            it->tile->setVisible(false);

    for (auto it = _blocks.begin(); it != _blocks.end(); ++it) {
        // The index is -1 for a section with no visible entry; its block is kept hidden and used
        // again when an entry returns to it.
        const int index = int(sections.indexOf(it.key()));
        if (index >= 0 && _sectionsLayout->indexOf(it->block) != index) {
            _sectionsLayout->removeWidget(it->block);
            _sectionsLayout->insertWidget(index, it->block);
        }
        it->block->setVisible(index >= 0);
    }
    for (QWidget *box : std::as_const(paused))
        box->show();
}

// The reference leads into _blocks and may not survive the next insertion, so callers should take
// what they need from it at once. A new block starts hidden at the end of the layout; syncBody()
// moves it to its place and shows it.
TrashScreen::SectionBlock &TrashScreen::sectionBlock(const QString &section)
{
    auto it = _blocks.find(section);
    if (it != _blocks.end())
        return *it;
    auto *block = new QWidget;
    auto *column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *header = new SectionHeader(section);
    header->setObjectName(QStringLiteral("trash-section"));
    column->addWidget(header);
    auto *tiles = new QWidget;
    auto *list = new QVBoxLayout(tiles);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(0);
    column->addWidget(new AppCard(tiles, {}, QString(), QMargins(0, 6, 0, 6)));
    block->hide();
    _sectionsLayout->addWidget(block);
    return *_blocks.insert(section, SectionBlock{block, list});
}

// The tile may be the one whose action is running, so it is hidden now and deleted later from the
// event loop. The cache entry stays; erasing it is up to the caller.
void TrashScreen::dropTile(CachedTile &cached)
{
    if (!cached.tile)
        return;
    if (QWidget *list = cached.tile->parentWidget(); list && list->layout())
        list->layout()->removeWidget(cached.tile);
    cached.tile->hide();
    cached.tile->deleteLater();
}

// Collects what a tile displays. Comparing two looks decides whether the tile is rebuilt, so
// anything more that a tile is to show must be added here. The subtitle counts days, so a look can
// change with the date even though the entry does not.
TrashScreen::TileLook TrashScreen::lookOf(const json::Object &entry)
{
    TileLook look;
    look.id = textOf(entry, "id");
    look.icon = kindIcon(trash::trashKindOf(entry));
    const QString stored = textOf(entry, "title");
    look.title = stored.isEmpty() ? app_language::tr(QStringLiteral("Sin título")) : stored;
    look.subtitle = _subtitle(entry);
    look.warning = trash::trashDaysLeft(entry) <= warningDays;
    return look;
}

QWidget *TrashScreen::_tile(const TileLook &look)
{
    // A tile whose look is the same as in the last build stays as it is.
    auto cached = _tiles.find(look.id);
    if (cached != _tiles.end() && cached->tile && cached->look == look)
        return cached->tile;

    // Actions find the entry by its id when they run: tiles hold no copy of
    // what may be a whole notebook.
    const QString id = look.id;
    QPointer<TrashScreen> self(this);
    auto *tile = new TrashTile(
        look,
        [self, id] {
            if (!self)
                return;
            if (const Object *stored = inTrash(self->_controller.library(), id)) {
                // The sheet stays open across event loop turns, during which the trash may change,
                // so the menu gets a copy rather than the pointer.
                const Object entry = *stored;
                (void)self->_menu(entry);
            }
        },
        [self, id] {
            if (self)
                self->toggleSelection(id);
        },
        [self, id] {
            if (!self)
                return;
            if (const Object *stored = inTrash(self->_controller.library(), id))
                self->_restore(Array{*stored});
        });
    tile->setProperty("entryId", id);
    // The old tile had another look or was already gone. The new cache entry gets an empty
    // section, which makes syncBody() put the new tile into a list.
    if (cached != _tiles.end()) {
        dropTile(*cached);
        _tiles.erase(cached);
    }
    _tiles.insert(id, CachedTile{tile, look, QString()});
    return tile;
}

// ---- state ---------------------------------------------------------------------------

std::vector<const json::Object *> TrashScreen::_visible() const
{
    // Query and entry text are folded the same way before they are compared. A query of blanks
    // folds to nothing and filters nothing. The pointers returned lead into the library and hold
    // only until the trash changes.
    const QString folded = text_analysis::fold(_query.trimmed());
    std::vector<const Object *> out;
    for (const Value &v : _controller.library().trash) {
        if (!v.is_object())
            continue;
        const Object &entry = v.get_object();
        // An entry without a recognised kind has an empty optional, which differs from any set
        // filter, so it shows up only when no kind is chosen.
        if (_kindFilter && trash::trashKindOf(entry) != _kindFilter)
            continue;
        if (!folded.isEmpty() &&
            !text_analysis::fold(textOf(entry, "title") + QLatin1Char(' ') + textOf(entry, "detail")).contains(folded))
            continue;
        out.push_back(&entry);
    }
    return out;
}

QString TrashScreen::_section(const json::Object &entry)
{
    // Counts calendar days in local time, not spans of 24 hours: an entry trashed at 23:50 is
    // under "Ayer" at 00:10. Days 2 to 6 are "Esta semana" and day 7 is "Antes"; a date in the
    // future gives a negative number and lands in "Hoy".
    const qint64 days = trash::trashDate(entry).toLocal().calendarDaysTo(core::DateTime::now().toLocal());
    if (days < 1)
        return QStringLiteral("Hoy");
    if (days == 1)
        return QStringLiteral("Ayer");
    if (days <= 6)
        return QStringLiteral("Esta semana");
    return QStringLiteral("Antes");
}

QString TrashScreen::_subtitle(const json::Object &entry)
{
    using app_language::tr;
    // A page with the detail "Física" and 5 days left reads "Página de «Física» · se borra en 5
    // días". Folders, exams and unrecognised kinds have no first part, so just the remaining time
    // is shown, without the separator.
    const QString detail = textOf(entry, "detail");
    QString what;
    if (const auto kind = trash::trashKindOf(entry)) {
        switch (*kind) {
        case TrashKind::page:
            what = trWith(QStringLiteral("Página de «{0}»"), detail);
            break;
        case TrashKind::material: {
            const QString pages = app_language::countText(sourceCount(entry), QStringLiteral("{0} página"),
                                                          QStringLiteral("{0} páginas"));
            what = detail.isEmpty() ? pages : tr(detail) + QStringLiteral(" · ") + pages;
            break;
        }
        case TrashKind::recording:
            what = trWith(QStringLiteral("Grabación de {0}"), detail);
            break;
        case TrashKind::notebook:
        case TrashKind::group:
            what = tr(detail);
            break;
        case TrashKind::folder:
        case TrashKind::exam:
            break;
        }
    }
    const int days = trash::trashDaysLeft(entry);
    const QString when = days == 0   ? tr(QStringLiteral("se borra hoy"))
                         : days == 1 ? tr(QStringLiteral("se borra mañana"))
                                     : trWith(QStringLiteral("se borra en {0} días"), QString::number(days));
    return what.isEmpty() ? when : what + QStringLiteral(" · ") + when;
}

void TrashScreen::toggleSelection(const QString &id)
{
    // remove() reports whether the id was there, so one call both tests and takes it out.
    if (!_selection.remove(id))
        _selection.insert(id);
    refresh();
}

void TrashScreen::setKindFilter(std::optional<TrashKind> kind)
{
    // The filter is part of the head's key, so the refresh redraws the chips as well as the list.
    _kindFilter = kind;
    refresh();
}

void TrashScreen::setQuery(const QString &query)
{
    // The query is in neither the bar's nor the head's key, so typing changes the list alone and
    // the search field is not rebuilt under the cursor.
    _query = query;
    refresh();
}

void TrashScreen::goBack()
{
    // Removes this screen's own route by name of the widget, rather than whichever route happens
    // to be on top.
    if (core::Navigator *navigator = core::Navigator::of(this))
        navigator->removeRoute(this);
}

json::Array TrashScreen::selectedEntries() const
{
    // Gives copies in trash order, not in the order of selection. Entries that are selected but
    // hidden by the filter or the query are included, so the bar's actions apply to them too.
    Array out;
    for (const Value &v : _controller.library().trash)
        if (v.is_object() && _selection.contains(textOf(v.get_object(), "id")))
            out.push_back(v);
    return out;
}

// ---- actions -------------------------------------------------------------------------

void TrashScreen::_restore(const json::Array &entries)
{
    // The entries must be copies, as they are in the callers here: each restore changes the
    // library's trash, and iterating over that list itself would break.
    QStringList messages;
    int restored = 0;
    for (const Value &v : entries) {
        if (!v.is_object())
            continue;
        try {
            if (const std::optional<QString> message = Trash::restoreFromTrash(_controller, v.get_object()))
                messages.append(*message);
            // Counts an entry that came back with a message too; a refused one jumps to the
            // handler and is not counted.
            ++restored;
        } catch (const FormatError &refused) {
            // This entry stays in the trash; the others still come back.
            messages.append(refused.message());
        } catch (const std::exception &e) {
            // Anything else stops here and keeps the selection.
            qWarning("Restoring from the trash failed: %s", e.what());
            // Entries restored before the failure stay restored. The refresh drops their ids from
            // the selection, so what remains selected is what has not come back.
            refresh();
            return;
        }
    }
    _selection.clear();
    refresh();
    QString text;
    // One snack has room for one text: the first message wins over the count, even if other
    // entries were restored in silence. Without messages, three restored entries give "3 elementos
    // recuperados".
    if (!messages.isEmpty())
        text = messages.first();
    else if (restored == 1)
        text = QStringLiteral("Recuperado en su lugar");
    else
        text = QStringLiteral("{0} elementos recuperados").replace(QStringLiteral("{0}"), QString::number(restored));
    core::showAppSnack(this, text, QStringLiteral("restore"));
}

// The entries are taken by value because the coroutine is suspended while the dialog is open, and
// a reference to the caller's list could be dangling by the time it resumes.
QCoro::Task<void> TrashScreen::_deleteForever(json::Array entries)
{
    // Judged by number alone, so selecting every entry, say 4 of 4, is worded as emptying the
    // trash just like the bar's "Vaciar".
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
    // The button is passed as the widget that identifies the overlay to close; the value becomes
    // the dialog's result, awaited below.
    cancel->setOnPressed([cancel] { core::closeOverlay(cancel, false); });
    auto *confirm =
        new AppButton(whole ? QStringLiteral("Vaciar") : QStringLiteral("Eliminar"), {}, AppButtonVariant::danger);
    confirm->setObjectName(QStringLiteral("trash-dialog-confirm"));
    confirm->setOnPressed([confirm] { core::closeOverlay(confirm, true); });
    auto *dialog = new AppDialog(title, message, {cancel, confirm});
    dialog->setObjectName(QStringLiteral("trash-confirm-dialog"));

    // When the screen has gone during the wait, alive is false and no member may be touched any
    // more. A dialog closed without an answer counts as a no.
    auto [alive, yes] = co_await core::awaitFor(this, core::showAppDialog<bool>(this, dialog));
    if (!alive || !yes.value_or(false))
        co_return;
    // Only what is still in the trash: a "Deshacer" may have taken an entry back meanwhile.
    Array still;
    // Of three confirmed entries with one restored in the meantime, two are found again by id and
    // deleted. The copies are taken from the trash as it is now, not as it was when the dialog
    // opened.
    for (const Value &v : entries)
        if (v.is_object())
            if (const Object *stored = inTrash(_controller.library(), textOf(v.get_object(), "id")))
                still.push_back(*stored);
    Trash::deleteForever(_controller, still);
    _selection.clear();
    refresh();
}

// The entry comes by value so that it lasts through the sheet and, if chosen, the confirmation
// after it.
QCoro::Task<void> TrashScreen::_menu(json::Object entry)
{
    const QString title = textOf(entry, "title");
    const QString subtitle = _subtitle(entry);
    // Captures the two texts by value and not the entry, so the builder depends on neither the
    // screen nor the library when it is called.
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
        // The rows do no work themselves: they close the sheet with their choice, and the action
        // runs below once the sheet has answered.
        restore->setOnTap([restore] { core::closeOverlay(restore, int(restoreChoice)); });
        column->addWidget(restore);
        auto *remove = new MenuRow(QStringLiteral("delete_forever"), QStringLiteral("Eliminar para siempre"), {},
                                   ColorRole::danger);
        remove->setObjectName(QStringLiteral("trash-sheet-delete"));
        remove->setOnTap([remove] { core::closeOverlay(remove, int(deleteChoice)); });
        column->addWidget(remove);
        return content;
    };
    // Stops when the screen has gone or the sheet was closed without a choice; the order of the
    // test matters, since nothing of the screen may be used in the first case.
    auto [alive, choice] = co_await core::awaitFor(this, core::showAppSheet<int>(this, build));
    if (!alive || !choice)
        co_return;
    Array one{entry};
    // Restoring happens at once, while deleting still goes through its own confirmation dialog,
    // and this coroutine stays suspended until that has been answered.
    if (*choice == restoreChoice)
        _restore(one);
    else
        co_await _deleteForever(one);
}
