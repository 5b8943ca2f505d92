/*
 * Builds the study tab as one scrolling column and the screen that lists the saved materials of
 * one bucket. Library and account signals, resizes and the user's choices mark the tab for a
 * refresh, and a zero timer folds several of them into one. The refresh compares a text key of the
 * tab's inputs with the last one and, when it differs, builds a whole new page and swaps it into
 * the scroll area. Taps push other screens through the navigator. Callbacks on saved materials
 * keep an id and look the set up in the library when they run, so they don't depend on where it
 * was stored at build time.
 */
#include "screens/study/study_hub.h"

#include "account_service.h"
#include "app_language.h"
#include "screens/study/ask_notes.h"
#include "screens/study/career_concepts.h"
#include "controller.h"
#include "count_text.h"
#include "screens/study/glossary.h"
#include "math/math_study.h"
#include "screens/account/profile_screen.h"
#include "screens/share/share_flow.h"
#include "screens/home/shell_parts.h"
#include "screens/account/sign_in_dialog.h"
#include "screens/study/daily_review.h"
#include "screens/study/exam_plans.h"
#include "screens/study/study_material.h"
#include "screens/study/study_screen.h"
#include "screens/study/study_session.h"
#include "tour/tours.h"
#include "trash.h"
#include "screens/trash/trash_screen.h"
#include "ui/app_space.h"
#include "ui/app_type.h"
#include "ui/components/anchored_popup.h"
#include "ui/components/app_button.h"
#include "ui/components/app_card.h"
#include "ui/components/app_text.h"
#include "ui/components/elided_label.h"
#include "ui/components/empty_state.h"
#include "ui/components/eyebrow.h"
#include "ui/components/hero_card.h"
#include "ui/components/icon_button.h"
#include "ui/components/inline_message.h"
#include "ui/components/pressable.h"
#include "ui/components/section_header.h"
#include "ui/components/status_pill.h"
#include "ui/components/steps_row.h"
#include "ui/components/text_button.h"
#include "ui/components/type_badge.h"
#include "ui/icons.h"
#include "ui/navigator.h"
#include "ui/panel.h"
#include "ui/press_takeover.h"

#include <QApplication>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace {

using json::Object;

// One tile of the format grid, as UTF-8 literals. The activity is matched against the "activity"
// of the saved sets and handed to the study screen, so it has to stay exactly as stored; the other
// two are Spanish texts for display.
struct FormatTile {
    const char *activity;
    const char *title;
    const char *line;
};

// The order here is the order on screen, filled row by row: with two columns the first two entries
// make the first row.
constexpr FormatTile kFormats[] = {
    {"Quiz", "Cuestionarios", "Comprueba lo que sabes"},
    {"Resumen", "Resúmenes", "Las ideas principales"},
    {"Tarjetas", "Fichas de preguntas", "Preguntas abiertas"},
    {"Mapa mental", "Mapas mentales", "Conceptos conectados"},
};

QString filledWith(const QString &spanish, const QString &value)
{
    return app_language::tr(spanish).replace(QStringLiteral("{0}"), value);
}

// The quick review's panel: rounded, from the accent to the strong accent.
class AccentPanel : public KitWidget {
protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const AppColors c = colors();
        // The gradient runs from the top left to the bottom right corner, so its angle follows the
        // panel's proportions.
        QLinearGradient fill(QPointF(0, 0), QPointF(width(), height()));
        fill.setColorAt(0, c.accent);
        fill.setColorAt(1, c.accentStrong);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 22, 22);
        p.fillPath(shape, fill);
    }
};

// Sizes up to 14 start from the label style and larger ones from the title style. Pixel size and
// weight are then replaced, so only the rest of the style comes from that base.
TextStyle semibold(int px)
{
    TextStyle s = px <= 14 ? AppType::labelLarge() : AppType::titleMedium();
    s.font.setPixelSize(px);
    s.font.setWeight(QFont::DemiBold);
    return s;
}

// Swiping the child from the end towards the start uncovers a delete mark on
// the soft danger colour; a swipe past 40 % of the width completes. The
// swipe is watched on its way to whatever inside takes the press (the card
// does): once the pointer moves sideways the press is taken from it, so the
// card is not opened.
class SwipeToTrash : public KitWidget {
public:
    // How far, in pixels, the pointer has to travel to the left before a press counts as a swipe.
    // Below it the press stays a tap for the card.
    static constexpr int dragSlop = 12;

    // Takes the child over: reparenting makes this view its owner, and resizeEvent keeps it at the
    // full size of the view, without a layout.
    SwipeToTrash(QWidget *child, std::function<void()> onSwiped) : _child(child), _onSwiped(std::move(onSwiped))
    {
        _child->setParent(this);
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        // The filter sits on the application because the press goes to the card or to something
        // inside it, not to this view. Qt drops the filter by itself when this view is destroyed.
        qApp->installEventFilter(this);
    }
    // A hint has no width to measure at, so the height is taken at a nominal 320. A layout that
    // honours height for width then asks heightForWidth with the real one.
    QSize sizeHint() const override { return QSize(_child->sizeHint().width(), heightForWidth(320)); }
    // A least width of 0 lets a narrow column squeeze the tile instead of growing wider than its
    // window.
    QSize minimumSizeHint() const override { return QSize(0, heightForWidth(320)); }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override
    {
        return _child->hasHeightForWidth() ? _child->heightForWidth(w) : _child->sizeHint().height();
    }

protected:
    // Applies the current offset again, so a resize in the middle of a swipe does not put the
    // child back to its resting place.
    void resizeEvent(QResizeEvent *) override { _child->setGeometry(int(-_offset), 0, width(), height()); }
    void paintEvent(QPaintEvent *) override
    {
        // At rest the child covers the whole view, so there is nothing behind it to draw.
        if (_offset <= 0)
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const AppColors c = colors();
        p.setPen(Qt::NoPen);
        p.setBrush(c.dangerSoft);
        p.drawRoundedRect(QRectF(rect()), 16, 16);
        // The mark's box is 40 wide and ends 16 before the right edge: in a 400 wide tile it goes
        // from 344 to 384.
        icons::paint(p, QRectF(width() - 56, 0, 40, height()), QStringLiteral("delete"), 24, c.danger);
    }
    // Follows one press through three stages. The press is noted but let through, moves are let
    // through until they amount to a swipe and swallowed from then on, and the release either
    // completes the swipe or sends the child back. Returning true keeps the event from its
    // receiver; false lets the card work as usual.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        QMouseEvent *mouse = press_takeover::mouseWithin(this, watched, event);
        if (!mouse)
            return false;
        const QEvent::Type type = event->type();
        const QPointF global = mouse->globalPosition();
        if (type == QEvent::MouseButtonPress) {
            if (mouse->button() != Qt::LeftButton)
                return false;
            // A press nobody takes is delivered again to each parent: the
            // last delivery names the view that took it.
            _pressTarget = static_cast<QWidget *>(watched);
            // Only the first delivery of a press sets the starting point; the deliveries to its
            // parents that may follow only change the target.
            if (!_pressed) {
                _pressed = true;
                _pressGlobal = global;
            }
            return false;
        }
        if (!_pressed)
            return false;
        if (type == QEvent::MouseMove) {
            const QPointF d = global - _pressGlobal;
            if (!_dragging) {
                // Starts only on a move to the left of at least 12 that is more sideways than up
                // or down. A move of (-14, 5) starts it; (-14, 20) does not, which leaves vertical
                // scrolling alone, and neither does (30, 0), which goes the other way.
                if (-d.x() < dragSlop || std::abs(d.x()) <= std::abs(d.y()))
                    return false;
                _dragging = true;
                // The press no longer belongs to the view under it.
                if (_pressTarget != this)
                    press_takeover::takePress(_pressTarget, mouse->modifiers());
            }
            // Once the drag has begun, moving back past the starting point rests the child at 0
            // rather than pulling it to the right, and the drag still goes on until the release.
            setOffset(std::max(0.0, -d.x()));
            return true;
        }
        if (mouse->button() != Qt::LeftButton)
            return false;
        _pressed = false;
        // A press that never became a swipe hands its release on, so the card still gets its tap.
        if (!_dragging)
            return false;
        _dragging = false;
        // The limit itself is not enough: in a tile 400 wide, 160 springs back and anything above
        // it completes. Completing first moves the child fully out of view and then runs the
        // action.
        if (_offset > width() * 0.4) {
            setOffset(width());
            if (_onSwiped) {
                // The action may delete this view and _onSwiped with it, so a copy is called,
                // which stays alive until the call returns. No member may be touched after it.
                auto swiped = _onSwiped;
                swiped(); // last: the action may delete this view
            }
            return true;
        }
        setOffset(0);
        return true;
    }

private:
    // Moves the child without resizing it and repaints the strip it uncovers. The fraction is kept
    // in _offset and only dropped for the child's position.
    void setOffset(qreal offset)
    {
        _offset = offset;
        _child->move(int(-_offset), 0);
        update();
    }

    QWidget *_child;
    std::function<void()> _onSwiped;
    // Guarded, as the view that took the press can be deleted before the pointer moves.
    QPointer<QWidget> _pressTarget;
    QPointF _pressGlobal;
    // How far the child is shifted to the left, never negative; 0 is at rest.
    qreal _offset = 0;
    bool _pressed = false;
    bool _dragging = false;
};

} // namespace

namespace home_screen {

// Gives an empty string when the key is missing or its value is not a string, so callers need no
// check of their own but cannot tell those cases from an empty text.
QString _textOf(const Object &set, std::string_view key)
{
    const auto it = set.find(key);
    return it != set.end() && it->value().is_string() ? json::qstr(it->value().get_string()) : QString();
}

// A set without a "sources" array counts as 0 pages.
int _sourceCount(const Object &set)
{
    const auto it = set.find("sources");
    return it != set.end() && it->value().is_array() ? int(it->value().get_array().size()) : 0;
}

// True when neither id of the set leads to a notebook or group that still exists. An empty id
// matches nothing, so a set without both ids is an orphan, and so is one whose notebook was
// deleted, unless its group is still there.
bool _isOrphanMaterial(const Library &library, const Object &set)
{
    const QString bookId = _textOf(set, "bookId");
    const QString groupId = _textOf(set, "groupId");
    for (const NotebookPtr &n : library.notebooks)
        if (!bookId.isEmpty() && n->id == bookId)
            return false;
    for (const StudyGroup &g : library.studyGroups)
        if (!groupId.isEmpty() && g.id == groupId)
            return false;
    return true;
}

// Makes a candidate bucket for each notebook, each group and the two kinds of orphans, counts the
// sets in each, drops the empty ones and puts the one with the newest material first. A set whose
// notebook and group both exist belongs to two buckets, so the counts can add up to more than the
// number of sets.
std::vector<MaterialBucket> _materialBuckets(const Library &library)
{
    std::vector<MaterialBucket> buckets;
    for (const NotebookPtr &n : library.notebooks) {
        const QString id = n->id;
        buckets.push_back({QStringLiteral("menu_book"), n->title, false, QStringLiteral("book:") + id,
                           [id](const Object &s) { return _textOf(s, "bookId") == id; }});
    }
    for (const StudyGroup &g : library.studyGroups) {
        const QString id = g.id;
        buckets.push_back({QStringLiteral("workspaces"), g.title, false, QStringLiteral("group:") + id,
                           [id](const Object &s) { return _textOf(s, "groupId") == id; }});
    }
    // The two orphan filters read the library whenever they are called, so they follow notebooks
    // and groups that come and go later. They hold a bare pointer: the library must outlive every
    // copy of them. The notebook and group filters carry just an id.
    const Library *lib = &library;
    buckets.push_back({QStringLiteral("inbox"), QStringLiteral("Recibidos"), true, QStringLiteral("received"),
                       [lib](const Object &s) {
                           const auto it = s.find("received");
                           return _isOrphanMaterial(*lib, s) && it != s.end() && it->value().is_object();
                       }});
    buckets.push_back({QStringLiteral("archive"), QStringLiteral("Otros"), true, QStringLiteral("others"),
                       [lib](const Object &s) {
                           const auto it = s.find("received");
                           return _isOrphanMaterial(*lib, s) && !(it != s.end() && it->value().is_object());
                       }});
    // Count and date every bucket in one pass over the sets, by their keys.
    QHash<QString, int> bookIndex, groupIndex;
    // The positions repeat the order in which the buckets were added above and have to change with
    // it. With 3 notebooks and 2 groups, the notebooks are 0 to 2, the groups 3 and 4, the
    // received sets 5 and the others 6.
    for (int i = 0; i < int(library.notebooks.size()); ++i)
        bookIndex.insert(library.notebooks[i]->id, i);
    for (int i = 0; i < int(library.studyGroups.size()); ++i)
        groupIndex.insert(library.studyGroups[i].id, int(library.notebooks.size()) + i);
    const int received = int(buckets.size()) - 2, others = int(buckets.size()) - 1;
    std::vector<QString> newest(buckets.size());
    // Dates are compared as text, which follows time only while they share a form that sorts that
    // way, as ISO 8601 dates of one format do. A missing date is empty and never replaces another.
    auto take = [&](int index, const QString &createdAt) {
        ++buckets[index].count;
        if (createdAt > newest[index])
            newest[index] = createdAt;
    };
    for (const json::Value &v : library.studySets) {
        if (!v.is_object())
            continue;
        const Object &set = v.get_object();
        const QString createdAt = _textOf(set, "createdAt");
        const auto book = bookIndex.constFind(_textOf(set, "bookId"));
        const auto group = groupIndex.constFind(_textOf(set, "groupId"));
        if (book != bookIndex.constEnd())
            take(*book, createdAt);
        if (group != groupIndex.constEnd())
            take(*group, createdAt);
        // Splits the orphans the way the filters of the last two buckets do, so that the number on
        // a card agrees with the list it opens. Change both together.
        if (book == bookIndex.constEnd() && group == groupIndex.constEnd()) {
            const auto it = set.find("received");
            take(it != set.end() && it->value().is_object() ? received : others, createdAt);
        }
    }
    std::vector<int> order;
    for (int i = 0; i < int(buckets.size()); ++i)
        if (buckets[i].count > 0)
            order.push_back(i);
    // Sorts positions instead of buckets, because newest is indexed by the original position.
    // Equal dates keep the order notebooks, groups, received, others, and a bucket without any
    // date ends up last.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return newest[a] > newest[b]; });
    std::vector<MaterialBucket> out;
    for (int i : order)
        out.push_back(buckets[i]);
    return out;
}

// Returns a tile without a parent; the layout it is added to takes it over. Tap, share and swipe
// each find the set again by its id and do nothing when it is gone.
QWidget *_materialTile(QWidget *context, NotesController &controller, const Object &set)
{
    (void)context;
    const QString id = _textOf(set, "id");
    const QString activity = _textOf(set, "activity");
    // Uses the titles stored on the set itself, so a material whose notebook no longer exists
    // still shows where it came from.
    QString title = _textOf(set, "bookTitle");
    if (title.isEmpty())
        title = _textOf(set, "groupTitle");
    auto *row = new QWidget;
    auto *l = new QHBoxLayout(row);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(14);
    auto *badge = new TypeBadge(activity);
    badge->setFixedSize(44, 44);
    l->addWidget(badge, 0, Qt::AlignVCenter);
    auto *texts = new QWidget;
    auto *tl = panel::column(texts, 2);
    auto *titleLabel = new ElidedLabel(title, semibold(17));
    titleLabel->setObjectName(QStringLiteral("material-title"));
    tl->addWidget(titleLabel);
    // For a set with activity "Resumen" and 3 sources the Spanish line reads "Resumen · 3
    // páginas"; with 1 source it takes the singular form.
    auto *line = new ElidedLabel(app_language::tr(activity) + QStringLiteral(" · ")
                                     + app_language::countText(_sourceCount(set), QStringLiteral("{0} página"),
                                                               QStringLiteral("{0} páginas")),
                                 AppType::bodySmall(), ColorRole::inkSoft);
    line->setObjectName(QStringLiteral("material-line"));
    tl->addWidget(line);
    l->addWidget(texts, 1);
    QPointer<NotesController> owner(&controller);
    // The button is made with an empty action and gets the real one below, because that action
    // needs a guard on the button itself.
    auto *share = new IconButton(QStringLiteral("ios_share"), QStringLiteral("Guardar material como archivo"), {});
    share->setObjectName(QStringLiteral("material-share-") + id);
    QPointer<IconButton> shareGuard(share);
    share->setOnTap([shareGuard, owner, id] {
        if (!shareGuard || !owner)
            return;
        // The set as it is now, found again by its id.
        for (const json::Value &v : owner->library().studySets)
            if (v.is_object() && _textOf(v.get_object(), "id") == id) {
                (void)share_flow::shareMaterial(shareGuard, *owner, v.get_object());
                return;
            }
    });
    l->addWidget(share, 0, Qt::AlignVCenter);
    l->addWidget(new shell_parts::IconView(QStringLiteral("chevron_right"), 24, ColorRole::inkSoft), 0,
                 Qt::AlignVCenter);
    // As with the share button, the tap is set once the card exists, so that it can hold a guard
    // on it.
    auto *card = new AppCard(row, {}, title);
    QPointer<AppCard> cardGuard(card);
    card->setOnTap([cardGuard, owner, id] {
        if (cardGuard && owner)
            (void)study_material::open(cardGuard, *owner, id);
    });
    // The bare card pointer is good here: the tile owns the card and is the one that runs this
    // action.
    auto *tile = new SwipeToTrash(card, [owner, id, card] {
        if (!owner)
            return;
        for (const json::Value &v : owner->library().studySets)
            if (v.is_object() && _textOf(v.get_object(), "id") == id) {
                // The loop's value lives inside studySets, the very list that trashing works on,
                // so the set is copied first. The return after the call matters for the same
                // reason: the loop must not go on over a list that may have changed.
                const Object copy = v.get_object();
                // The message is anchored to the window, since a rebuild after the trashing does
                // away with the tile and its card.
                QWidget *anchor = card->window();
                trash_screen::showTrashed(anchor, *owner, Trash::trashMaterial(*owner, copy));
                return;
            }
    });
    tile->setObjectName(QStringLiteral("material-") + id);
    return tile;
}

} // namespace home_screen

// ---- the tab ----

StudyHub::StudyHub(NotesController &controller, QWidget *parent) : KitWidget(parent), _controller(controller)
{
    // The constructor sets up only the scroll area and the signals. The sections are built by the
    // first showEvent, so a tab that is never opened costs no build.
    setObjectName(QStringLiteral("home-study"));
    auto *root = panel::column(this, 0);
    _scroll = panel::transparentScrollArea();
    _scroll->setObjectName(QStringLiteral("study-hub-scroll"));
    root->addWidget(_scroll);
    connect(&controller, &NotesController::updated, this, &StudyHub::_changed);
    connect(&AccountService::instance(), &AccountService::changed, this, &StudyHub::_changed);
}

// A hidden tab only remembers that something changed, and showEvent catches up. However many
// changes come in meanwhile, they cost one refresh.
void StudyHub::_changed()
{
    _dirty = true;
    if (isVisible())
        _schedule();
}

// Puts the refresh off until control is back in the event loop. Ten changes in a row thus lead to
// one refresh, and a tap handler that asks for one finishes before its own button is replaced.
void StudyHub::_schedule()
{
    if (_scheduled)
        return;
    _scheduled = true;
    QPointer<StudyHub> self(this);
    QTimer::singleShot(0, this, [self] {
        if (!self)
            return;
        // Cleared before the refresh, so a change that arrives during the build can schedule the
        // next one.
        self->_scheduled = false;
        self->refreshNow();
    });
}

// Refreshes at once instead of through the timer, so the tab does not first appear with old
// content.
void StudyHub::showEvent(QShowEvent *e)
{
    KitWidget::showEvent(e);
    if (_dirty || !_content)
        refreshNow();
}

void StudyHub::resizeEvent(QResizeEvent *e)
{
    // Most resizes end at the key comparison, because the key holds the width's class and not the
    // width: going from 620 to 640 builds nothing, going from 590 to 610 does.
    KitWidget::resizeEvent(e);
    // The layout follows three widths: 360 (tile columns) and 600 (titles and lines).
    if (isVisible())
        _schedule();
    else
        _dirty = true;
}

// The key says nothing about the language. Emptying it forces the build, as a real key starts with
// a digit and so is never empty.
void StudyHub::retranslate()
{
    _key.clear();
    _changed();
}

// Writes the inputs of the tab into one text, and equal texts mean no new build. A newly shown
// value that can change on its own has to be added here, or the tab would go on showing the old
// one.
QString StudyHub::_contentKey() const
{
    const Library &library = _controller.library();
    const AccountService &account = AccountService::instance();
    const int w = width();
    // The first line holds the width class, the account state, whether all buckets are shown, the
    // number of attempts and the scope. At 700 wide with an approved account, the short list, 3
    // attempts and notebook b1 as scope it is "2a-3 book:b1".
    QString key = QString::number(w >= 600 ? 2 : w >= 360 ? 1 : 0) + (account.approved() ? QLatin1Char('a')
                                                                      : account.token() ? QLatin1Char('p')
                                                                                        : QLatin1Char('o'))
                  + (_showAll ? QLatin1Char('*') : QLatin1Char('-'))
                  + QString::number(library.studyAttempts.size()) + QLatin1Char(' ')
                  + (_scope ? _scope->second + QLatin1Char(':') + _scope->first : QString()) + QLatin1Char('\n');
    for (const NotebookPtr &n : library.notebooks)
        key += n->id + QLatin1Char('\t') + n->title + QLatin1Char('\n');
    for (const StudyGroup &g : library.studyGroups)
        key += g.id + QLatin1Char('\t') + g.title + QLatin1Char('\n');
    for (const json::Value &v : library.studySets) {
        if (!v.is_object())
            continue;
        const Object &s = v.get_object();
        key += home_screen::_textOf(s, "id") + QLatin1Char('\t') + home_screen::_textOf(s, "createdAt")
               + QLatin1Char('\t') + home_screen::_textOf(s, "bookTitle") + home_screen::_textOf(s, "groupTitle")
               + QLatin1Char('\t') + QString::number(home_screen::_sourceCount(s)) + QLatin1Char('\n');
    }
    return key;
}

// An unchanged key leaves the page alone, and with it the questions already drawn for the quick
// review. The check on _content lets the first build through.
void StudyHub::refreshNow()
{
    _dirty = false;
    const QString key = _contentKey();
    if (key == _key && _content)
        return;
    _key = key;
    _build();
}

// Takes ownership of the view: the navigator gets it, or it is deleted here when there is none,
// since callers pass views without a parent. The result of the push is not awaited, so the call
// returns while the view is still open.
void StudyHub::_open(QWidget *view)
{
    core::Navigator *navigator = core::Navigator::of(this);
    if (!navigator) {
        delete view;
        return;
    }
    (void)navigator->push(view);
}

// Puts a complete new page together before touching the old one, then swaps them. _questions,
// _content and _column are replaced along the way, so the section builders called from here have
// to run after the steps that set what they use.
void StudyHub::_build()
{
    ++_builds;
    // Read before the swap, which resets the scroll bar for the new page.
    const int scrollY = _scroll->verticalScrollBar()->value();
    const Library &library = _controller.library();
    const bool hasNotebooks = !library.notebooks.empty();
    const bool hasSets = !library.studySets.empty();
    const int w = width();

    // A scope whose notebook or group is gone ends after this frame.
    if (_scope && !_scopeTitle()) {
        // The current build still runs with the outdated scope. The timer checks it again, since
        // by then the user may have chosen another one, and then drops it and asks for a build
        // over all sets.
        QPointer<StudyHub> self(this);
        QTimer::singleShot(0, this, [self] {
            if (!self || !self->isVisible() || !self->_scope || self->_scopeTitle())
                return;
            self->_scope.reset();
            self->_changed();
        });
    }
    // Without a scope every set goes in. With one, only sets whose "bookId" or "groupId",
    // depending on the kind, equals the id of the scope.
    json::Array scoped;
    for (const json::Value &v : library.studySets) {
        const Object *set = v.if_object();
        if (!_scope || (set && home_screen::_textOf(*set, _scope->second == QLatin1String("book") ? "bookId" : "groupId")
                                   == _scope->first))
            scoped.push_back(v);
    }
    // Draws at most 20 questions at random. They are kept in _questions, so the start button opens
    // the same draw that decided whether the panel is shown.
    study_session::ReviewOptions options;
    options.random = true;
    options.limit = 20;
    _questions = study_session::reviewQuestions(scoped, options);

    auto *page = new QWidget;
    auto *centre = new QHBoxLayout(page);
    const int margin = int(AppSpace::marginForWidth(w));
    centre->setContentsMargins(margin, margin, margin, margin);
    // A stretch of 100 against 1 on either side gives the content nearly the whole width until it
    // reaches its limit of 820; from there on the sides take the rest evenly and centre it.
    centre->addStretch(1);
    _content = new QWidget;
    _content->setMaximumWidth(820);
    _content->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    centre->addWidget(_content, 100);
    centre->addStretch(1);
    _column = panel::column(_content, 20);

    auto *head = new QWidget;
    auto *headCol = panel::column(head, 8);
    headCol->addWidget(new Eyebrow(QStringLiteral("De tus apuntes a la práctica")), 0, Qt::AlignLeft);
    auto *title = new AppText(QStringLiteral("Estudio"), w >= 600 ? AppType::display() : AppType::displayPhone());
    title->setObjectName(QStringLiteral("study-hub-title"));
    headCol->addWidget(title);
    _column->addWidget(head);
    _column->addWidget(_accountStatus());

    // One of three outcomes: the start card while nothing is saved, the daily review when its
    // index has cards, and neither when there are sets but no cards.
    if (!hasSets)
        _column->addWidget(_startCard(hasNotebooks));
    else if (!daily_review::reviewIndex(_controller).cards.empty()) // the index the panel reads, kept
        _column->addWidget(new DailyReviewPanel(_controller));
    if (hasSets && !_questions.empty())
        _column->addWidget(_quickReview());
    if (hasNotebooks) {
        auto *header = new SectionHeader(hasSets ? QStringLiteral("Preparar material")
                                                 : QStringLiteral("O empieza por un formato"));
        header->setObjectName(QStringLiteral("study-formats-header"));
        _column->addWidget(header);
        _column->addWidget(_formatTiles());
    }
    if (hasSets) {
        QPointer<StudyHub> self(this);
        auto *header = new SectionHeader(
            QStringLiteral("Materiales guardados"), QString(),
            library.studyAttempts.empty() ? QString() : QStringLiteral("Historial de intentos"), [self] {
                if (self)
                    self->_open(new StudyHistoryScreen(self->_controller));
            });
        header->setObjectName(QStringLiteral("study-materials-header"));
        // The action title is empty while there are no attempts, so the header may come without a
        // button.
        if (header->actionButton())
            header->actionButton()->setObjectName(QStringLiteral("study-history"));
        _column->addWidget(header);
        _column->addWidget(_materials());
    }
    if (hasNotebooks) {
        _column->addWidget(new ExamPlansSection(_controller));
        auto *tools = new SectionHeader(QStringLiteral("Herramientas con IA"));
        // The name ties this header to the home tour, so it has to change together with the tour's
        // key.
        tools->setObjectName(QLatin1String(HomeTourKeys::studyTools));
        _column->addWidget(tools);
        auto *note = new AppText(QStringLiteral("Cada respuesta dice de qué página de tus apuntes sale."),
                                 AppType::bodySmall());
        note->setColorRole(ColorRole::inkSoft);
        _column->addWidget(note);
        QPointer<StudyHub> self(this);
        _column->addWidget(_toolCard(QStringLiteral("forum"), QStringLiteral("Pregúntale a tus apuntes"),
                                     QStringLiteral("Respuestas con la página de donde salen"), [self] {
                                         if (self)
                                             self->_open(new AskNotesScreen(self->_controller));
                                     }));
        _column->addWidget(_toolCard(QStringLiteral("translate"), QStringLiteral("Glosario de un cuaderno"),
                                     QStringLiteral("Los términos clave, listos para repasar"), [self] {
                                         if (self)
                                             (void)glossary::chooseGlossaryNotebook(self, &self->_controller);
                                     }));
        _column->addWidget(_toolCard(QStringLiteral("hub"), QStringLiteral("Conceptos de la carrera"),
                                     QStringLiteral("Tus glosarios juntos: cada término con la definición de cada "
                                                    "materia"),
                                     [self] {
                                         if (self)
                                             self->_open(new CareerConceptsScreen(self->_controller));
                                     }));
        _column->addWidget(_toolCard(QStringLiteral("functions"), QStringLiteral("Matemáticas"),
                                     QStringLiteral("Cálculo, física, ingeniería: paso a paso, fórmulas, práctica y tus "
                                                    "errores"),
                                     [self] {
                                         if (self)
                                             self->_open(new MathStudyScreen(self->_controller));
                                     }));
    }
    // Takes up the spare height when the page is shorter than the window, so the sections stay at
    // the top.
    _column->addStretch(1);

    // QScrollArea::setWidget deletes the widget it already holds on the spot. Taking the old page
    // out first and deleting it later lets events still under way in it finish.
    QWidget *old = _scroll->takeWidget();
    _scroll->setWidget(page);
    if (old)
        old->deleteLater();
    QPointer<StudyHub> self(this);
    // The scroll bar limits a value to its current range, and the range only grows to fit the new
    // page once that has been laid out, so the position is restored one turn later.
    QTimer::singleShot(0, this, [self, scrollY] {
        if (self)
            self->_scroll->verticalScrollBar()->setValue(scrollY);
    });
}

// The icon's name also makes the card's object name, as in "tool-forum", so two tools with the
// same icon would share a name.
QWidget *StudyHub::_toolCard(const QString &icon, const QString &title, const QString &line,
                             std::function<void()> action)
{
    auto *row = new QWidget;
    auto *rl = new QHBoxLayout(row);
    rl->setContentsMargins(0, 0, 0, 0);
    rl->setSpacing(14);
    rl->addWidget(new shell_parts::IconView(icon, 24, ColorRole::accent), 0, Qt::AlignVCenter);
    auto *texts = new QWidget;
    auto *tl = panel::column(texts, 2);
    tl->addWidget(new AppText(title, semibold(17)));
    auto *second = new AppText(line, AppType::bodySmall());
    second->setColorRole(ColorRole::inkSoft);
    tl->addWidget(second);
    rl->addWidget(texts, 1);
    rl->addWidget(new shell_parts::IconView(QStringLiteral("chevron_right"), 24, ColorRole::inkSoft), 0,
                  Qt::AlignVCenter);
    auto *card = new AppCard(row, std::move(action), app_language::tr(title));
    card->setObjectName(QStringLiteral("tool-") + icon);
    return card;
}

// Empty both without a scope and when the scope's notebook or group no longer exists; _build tests
// _scope first to tell the two apart. Any kind other than "book" is looked up among the groups.
std::optional<QString> StudyHub::_scopeTitle() const
{
    const Library &library = _controller.library();
    if (!_scope)
        return std::nullopt;
    if (_scope->second == QLatin1String("book")) {
        for (const NotebookPtr &n : library.notebooks)
            if (n->id == _scope->first)
                return n->title;
    } else {
        for (const StudyGroup &g : library.studyGroups)
            if (g.id == _scope->first)
                return g.title;
    }
    return std::nullopt;
}

QWidget *StudyHub::_quickReview()
{
    QPointer<StudyHub> self(this);
    auto *panel = new AccentPanel;
    panel->setObjectName(QStringLiteral("quick-review"));
    auto *l = panel::column(panel, 12);
    l->setContentsMargins(20, 20, 20, 20);
    auto *head = new QWidget;
    auto *hl = new QHBoxLayout(head);
    hl->setContentsMargins(0, 0, 0, 0);
    hl->setSpacing(12);
    hl->addWidget(new shell_parts::IconView(QStringLiteral("bolt"), 28, ColorRole::gold), 0, Qt::AlignTop);
    auto *texts = new QWidget;
    auto *tl = panel::column(texts, 2);
    auto *title = new AppText(QStringLiteral("Repaso rápido"), AppType::titleMedium());
    title->setColorRole(ColorRole::onAccent);
    tl->addWidget(title);
    auto *line = new AppText(QStringLiteral("Hasta 20 preguntas de tus cuestionarios"), AppType::bodySmall());
    line->setColorRole(ColorRole::onAccent);
    tl->addWidget(line);
    hl->addWidget(texts, 1);
    l->addWidget(head);

    // The scope chooser: the notebook or group the questions come from.
    auto *chooserRow = new QWidget;
    auto *cl = new QHBoxLayout(chooserRow);
    cl->setContentsMargins(0, 4, 0, 4);
    cl->setSpacing(6);
    cl->addWidget(new shell_parts::IconView(QStringLiteral("menu_book"), 20, ColorRole::onAccent), 0, Qt::AlignVCenter);
    TextStyle underlined = AppType::labelLarge();
    underlined.font.setUnderline(true);
    const std::optional<QString> scopeTitle = _scopeTitle();
    // A notebook's or group's title is shown as the user wrote it; just the entry for all
    // notebooks is translated.
    auto *name = new ElidedLabel(scopeTitle ? *scopeTitle : app_language::tr(QStringLiteral("Todos los cuadernos")),
                                 underlined, ColorRole::onAccent);
    name->setObjectName(QStringLiteral("quick-review-scope-name"));
    cl->addWidget(name, 1);
    cl->addWidget(new shell_parts::IconView(QStringLiteral("expand_more"), 20, ColorRole::onAccent), 0, Qt::AlignVCenter);
    auto *chooser = new Pressable(chooserRow);
    chooser->setObjectName(QStringLiteral("quick-review-scope"));
    chooser->setSemanticLabel(name->text());
    QPointer<Pressable> anchor(chooser);
    chooser->setOnTap([self, anchor] {
        if (self && anchor)
            (void)self->_chooseScope(anchor);
    });
    l->addWidget(chooser);

    auto *start = new AppButton(
        QStringLiteral("Repaso aleatorio"),
        [self] {
            if (!self)
                return;
            // The next build, when the tab shows again, draws new questions.
            self->_key.clear();
            // Sets the flag directly, since _changed would schedule a rebuild while the tab is
            // still visible. This way the refresh waits for showEvent, and the session opened
            // below gets the questions already drawn.
            self->_dirty = true;
            self->_open(study_session::sessionScreen(self->_controller, self->_questions, false));
        },
        AppButtonVariant::tonal);
    start->setObjectName(QStringLiteral("quick-review-start"));
    l->addWidget(start, 0, Qt::AlignLeft);
    return panel;
}

// Shows a popup with all notebooks and groups, waits for the choice and stores it as the scope.
// Closing the popup without choosing leaves the scope as it was, which is different from choosing
// every notebook.
QCoro::Task<void> StudyHub::_chooseScope(QWidget *anchor)
{
    QPointer<StudyHub> self(this);
    struct Entry {
        QString value; // "" for every notebook, else "<kind>:<id>"
        QString title;
        // True for a text of the interface, which is translated; titles given by the user are
        // shown unchanged.
        bool fixedTitle;
    };
    std::vector<Entry> entries{{QString(), QStringLiteral("Todos los cuadernos"), true}};
    const Library &library = _controller.library();
    for (const NotebookPtr &n : library.notebooks)
        entries.push_back({QStringLiteral("book:") + n->id, n->title, false});
    // The position of the first group, where the divider goes. With 2 notebooks it is 3, after the
    // entry for all notebooks. Without groups it equals the number of entries, so the loop never
    // reaches it and draws no divider.
    const size_t groupsFrom = entries.size();
    for (const StudyGroup &g : library.studyGroups)
        entries.push_back({QStringLiteral("group:") + g.id, g.title, false});
    // Written in the same form as the entries' values, so a plain comparison finds the row to
    // tick; no scope gives the empty text of the first entry.
    const QString current = _scope ? _scope->second + QLatin1Char(':') + _scope->first : QString();
    QCoro::Task<std::optional<QString>> choosing =
        AnchoredPopup::showAt<QString>(anchor, [entries, groupsFrom, current](QWidget *popup) -> QWidget * {
            auto *content = new QWidget;
            content->setObjectName(QStringLiteral("quick-review-scopes"));
            content->setMinimumWidth(260);
            content->setMaximumWidth(360);
            auto *l = panel::column(content, 0);
            QPointer<QWidget> popupGuard(popup);
            for (size_t i = 0; i < entries.size(); ++i) {
                const Entry &e = entries[i];
                if (i == groupsFrom) {
                    auto *divider = new QFrame;
                    divider->setFrameShape(QFrame::HLine);
                    divider->setObjectName(QStringLiteral("quick-review-scopes-divider"));
                    l->addWidget(divider);
                }
                auto *row = new QWidget;
                auto *rl = new QHBoxLayout(row);
                rl->setContentsMargins(16, 10, 16, 10);
                rl->setSpacing(12);
                // Rows that are not chosen get an icon view without a name in the place of the
                // tick.
                rl->addWidget(new shell_parts::IconView(e.value == current ? QStringLiteral("check") : QString(), 20,
                                                        ColorRole::accent));
                rl->addWidget(new ElidedLabel(e.fixedTitle ? app_language::tr(e.title) : e.title, AppType::bodyMedium()),
                              1);
                auto *item = new Pressable(row);
                item->setObjectName(QStringLiteral("quick-review-scope-")
                                    + (e.value.isEmpty() ? QStringLiteral("all") : e.value));
                // The tap outlives this function and the entries it reads, so it keeps its own
                // copy of the value.
                const QString value = e.value;
                item->setOnTap([popupGuard, value] {
                    if (popupGuard)
                        static_cast<AnchoredPopup *>(popupGuard.data())->close(value);
                });
                l->addWidget(item);
            }
            return content;
        });
    const std::optional<QString> chosen = co_await std::move(choosing);
    // The tab can be destroyed while the popup is open, so nothing of it may be used before this
    // check.
    if (!self || !chosen)
        co_return;
    if (chosen->isEmpty()) {
        self->_scope.reset();
    } else {
        // Splits at the first colon only, so an id may contain colons itself: "book:a:b" gives the
        // kind "book" and the id "a:b". The scope stores the id first and the kind second.
        const qsizetype colon = chosen->indexOf(QLatin1Char(':'));
        self->_scope = std::pair{chosen->mid(colon + 1), chosen->left(colon)};
    }
    self->_changed();
}

// Shows one of three states: without a token an offer to sign in, with an approved account a small
// pill, and with a token but no approval a warning that leads to the profile. All share one object
// name, so the place can be found whatever the state.
QWidget *StudyHub::_accountStatus()
{
    const AccountService &account = AccountService::instance();
    QPointer<StudyHub> self(this);
    QWidget *card;
    if (!account.token()) {
        card = new InlineMessage(QStringLiteral("Inicia sesión para preparar material nuevo. Tu material guardado y el "
                                                "repaso funcionan sin cuenta."),
                                 MessageTone::info, QStringLiteral("Iniciar sesión"), [self] {
                                     if (self)
                                         (void)sign_in_dialog::showSignInDialog(self, false);
                                 });
    } else if (account.approved()) {
        auto *box = new QWidget;
        auto *row = new QHBoxLayout(box);
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(new StatusPill(QStringLiteral("Acceso autorizado"), StatusTone::success));
        // The stretch keeps the pill at its own width instead of letting it fill the row.
        row->addStretch(1);
        card = box;
    } else {
        card = new InlineMessage(QStringLiteral("Necesitas autorización del administrador"), MessageTone::warning,
                                 QStringLiteral("Mi perfil"), [self] {
                                     if (self)
                                         self->_open(new ProfileScreen(&self->_controller));
                                 });
    }
    card->setObjectName(QStringLiteral("study-hub-account"));
    return card;
}

// The card for a library without saved sets. With notebooks it offers to prepare material; without
// them it has no button and its text sends the user to create or import one first.
QWidget *StudyHub::_startCard(bool hasNotebooks)
{
    QPointer<StudyHub> self(this);
    QList<QWidget *> actions;
    if (hasNotebooks) {
        auto *button = new AppButton(QStringLiteral("Preparar material"), [self] {
            if (self)
                (void)study_screen::openStudyScreen(self, self->_controller, QStringLiteral("Resumen"));
        });
        button->setIcon(QStringLiteral("auto_awesome"));
        button->setObjectName(QStringLiteral("study-start-prepare"));
        actions.append(button);
    }
    auto *steps = new StepsRow({QStringLiteral("Elige páginas"), QStringLiteral("Practica con preguntas"),
                                QStringLiteral("Repasa cada día")});
    auto *card = new HeroCard(
        hasNotebooks ? QStringLiteral("Prepara tu primer material") : QStringLiteral("Primero, tus apuntes"),
        hasNotebooks ? QStringLiteral("Elige un cuaderno y sus páginas: con ellas se arman un resumen, preguntas, "
                                      "fichas y un mapa mental. Cada respuesta dice de qué página sale.")
                     : QStringLiteral("Crea un cuaderno o importa un PDF, diapositivas o un documento en Apuntes. "
                                      "Después vuelve aquí para convertirlo en práctica."),
        actions, steps);
    // The card is the study tour's first target.
    card->setObjectName(QLatin1String(HomeTourKeys::studyStart));
    card->setProperty("key", QStringLiteral("study-start"));
    return card;
}

// Lays out one tile per format, two to a row from 360 wide and otherwise one. From 600 on, the
// title is larger and a format with nothing saved shows its description.
QWidget *StudyHub::_formatTiles()
{
    const Library &library = _controller.library();
    const int w = width();
    const bool wide = w >= 600;
    const int columns = w >= 360 ? 2 : 1;
    QHash<QString, int> saved;
    for (const json::Value &v : library.studySets)
        if (v.is_object())
            ++saved[home_screen::_textOf(v.get_object(), "activity")];

    auto *grid = new QWidget;
    grid->setObjectName(QLatin1String(HomeTourKeys::studyFormats));
    auto *l = new QGridLayout(grid);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(12);
    QPointer<StudyHub> self(this);
    int i = 0;
    for (const FormatTile &f : kFormats) {
        const QString activity = QString::fromUtf8(f.activity);
        auto *row = new QWidget;
        auto *rl = new QHBoxLayout(row);
        rl->setContentsMargins(0, 0, 0, 0);
        rl->setSpacing(12);
        auto *badge = new TypeBadge(activity);
        badge->setFixedSize(40, 40);
        rl->addWidget(badge, 0, Qt::AlignVCenter);
        auto *texts = new QWidget;
        auto *tl = panel::column(texts, 2);
        // Together with the stretch after the texts this centres them vertically, whether there
        // are one or two lines.
        tl->addStretch(1);
        const QString title = app_language::tr(QString::fromUtf8(f.title));
        if (wide) {
            tl->addWidget(new ElidedLabel(title, semibold(17)));
        } else {
            tl->addWidget(new AppText(QString::fromUtf8(f.title), semibold(14)));
        }
        // The number saved takes the place of the description. With 3 quizzes the line is "3
        // guardados" at any width; with none it is the description at 700 wide, and at 400 there
        // is no second line.
        const int n = saved.value(activity);
        QString line;
        if (n > 0)
            line = app_language::countText(n, QStringLiteral("{0} guardado"), QStringLiteral("{0} guardados"));
        else if (wide)
            line = app_language::tr(QString::fromUtf8(f.line));
        if (!line.isEmpty()) {
            auto *second = new ElidedLabel(line, AppType::bodySmall(), ColorRole::inkSoft);
            second->setObjectName(QStringLiteral("format-line"));
            tl->addWidget(second);
        }
        tl->addStretch(1);
        rl->addWidget(texts, 1);
        auto *card = new AppCard(
            row,
            [self, activity] {
                if (self)
                    (void)study_screen::openStudyScreen(self, self->_controller, activity);
            },
            title, QMargins(14, 8, 14, 8));
        card->setObjectName(QStringLiteral("format-") + activity);
        // A fixed height keeps the tiles alike, with or without a second line.
        card->setFixedHeight(76);
        l->addWidget(card, i / columns, i % columns);
        ++i;
    }
    // Equal stretches share the width evenly between the columns instead of following the length
    // of the titles.
    for (int c = 0; c < columns; ++c)
        l->setColumnStretch(c, 1);
    return grid;
}

// One card for each bucket that holds something, newest first; a tap opens the list of that
// bucket's sets.
QWidget *StudyHub::_materials()
{
    const std::vector<home_screen::MaterialBucket> buckets = home_screen::_materialBuckets(_controller.library());
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("study-materials"));
    auto *l = panel::column(box, 12);
    // Five buckets are shown in full, while from six on only four appear with a link to the rest.
    // The link thus always stands for at least two hidden buckets and never takes the place of a
    // single one.
    const bool cut = buckets.size() > 5 && !_showAll;
    const int shown = cut ? 4 : int(buckets.size());
    QPointer<StudyHub> self(this);
    for (int i = 0; i < shown; ++i) {
        const home_screen::MaterialBucket &b = buckets[i];
        const QString title = b.fixedTitle ? app_language::tr(b.title) : b.title;
        auto *row = new QWidget;
        auto *rl = new QHBoxLayout(row);
        rl->setContentsMargins(0, 0, 0, 0);
        rl->setSpacing(14);
        rl->addWidget(new shell_parts::IconView(b.icon, 24, ColorRole::accent), 0, Qt::AlignVCenter);
        auto *texts = new QWidget;
        auto *tl = panel::column(texts, 2);
        tl->addWidget(new ElidedLabel(title, semibold(17)));
        tl->addWidget(new ElidedLabel(app_language::countText(b.count, QStringLiteral("{0} guardado"),
                                                              QStringLiteral("{0} guardados")),
                                      AppType::bodySmall(), ColorRole::inkSoft));
        rl->addWidget(texts, 1);
        rl->addWidget(new shell_parts::IconView(QStringLiteral("chevron_right"), 24, ColorRole::inkSoft), 0,
                      Qt::AlignVCenter);
        // The buckets end with this function, so the tap takes copies of what the list screen
        // needs.
        const QString listTitle = b.title;
        const bool fixedTitle = b.fixedTitle;
        const auto filter = b.filter;
        auto *card = new AppCard(
            row,
            [self, listTitle, filter, fixedTitle] {
                if (self)
                    self->_open(new StudyMaterialListScreen(self->_controller, listTitle, filter, fixedTitle));
            },
            title);
        card->setObjectName(QStringLiteral("bucket-") + b.key);
        l->addWidget(card);
    }
    if (cut) {
        auto *all = new TextButton(filledWith(QStringLiteral("Ver todos ({0})"), QString::number(buckets.size())),
                                   [self] {
                                       if (!self)
                                           return;
                                       // The flag is part of the key, so the scheduled refresh
                                       // finds a difference and builds the full list.
                                       self->_showAll = true;
                                       self->_schedule();
                                   });
        all->setObjectName(QStringLiteral("all-materials"));
        auto *row = new QHBoxLayout;
        row->setSpacing(4);
        row->addWidget(new shell_parts::IconView(QStringLiteral("expand_more"), 20, ColorRole::accent));
        row->addWidget(all);
        row->addStretch(1);
        l->addLayout(row);
    }
    return box;
}

// ---- the list of one group ----

StudyMaterialListScreen::StudyMaterialListScreen(NotesController &controller, QString title,
                                                 std::function<bool(const json::Object &)> filter, bool fixedTitle,
                                                 QWidget *parent)
    : account_parts::ScreenPage(QStringLiteral("study-material-list"), 820, parent), _controller(controller),
      _title(std::move(title)), _filter(std::move(filter)), _fixedTitle(fixedTitle)
{
    // The rebuild waits a turn because the update may come from a swipe on one of this screen's
    // own tiles. Each update queues its own, but once the first has run, the others find the same
    // key and return.
    connect(&controller, &NotesController::updated, this, [this] {
        QPointer<StudyMaterialListScreen> self(this);
        QTimer::singleShot(0, this, [self] {
            if (self)
                self->_rebuild();
        });
    });
    _rebuild();
    // The tiles keep their own height however tall the window is.
    column()->addStretch(1);
}

void StudyMaterialListScreen::retranslate()
{
    ScreenPage::retranslate();
    _key.clear();
    _rebuild();
}

// Filters the library again and compares the ids of the matching sets, in library order, with
// those shown. Tiles are rebuilt when a set is added, removed or moved, and otherwise kept.
void StudyMaterialListScreen::_rebuild()
{
    QString key;
    // These point into the library and hold only until it changes, so they are used within this
    // call and not stored.
    std::vector<const Object *> sets;
    for (const json::Value &v : _controller.library().studySets)
        if (v.is_object() && _filter(v.get_object())) {
            sets.push_back(&v.get_object());
            key += home_screen::_textOf(v.get_object(), "id") + QLatin1Char('\n');
        }
    // An empty list gives an empty key, the same as before the first build; the check on _body is
    // what lets the empty notice be built then.
    if (key == _key && _body)
        return;
    _key = key;
    auto *body = new QWidget;
    auto *l = panel::column(body, 12);
    if (sets.empty()) {
        auto *empty = new EmptyState(EmptyState::Fields{QStringLiteral("Todavía no hay materiales."),
                                                        QStringLiteral("Elige una sección para preparar tus páginas."),
                                                        {}, {}, {}, {}, true});
        empty->setObjectName(QStringLiteral("study-material-empty"));
        l->addWidget(empty);
    } else {
        for (const Object *s : sets)
            l->addWidget(home_screen::_materialTile(this, _controller, *s));
    }
    if (_body) {
        // The old body stays in place until the event loop deletes it, so it is hidden now to keep
        // it from showing next to the new one.
        _body->hide();
        _body->deleteLater();
    }
    _body = body;
    // Position 0 keeps the body above the stretch that the constructor adds after the first build.
    column()->insertWidget(0, body);
}
