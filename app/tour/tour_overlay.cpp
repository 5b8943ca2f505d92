/*
 * Runs a guided tour over a window: a scrim with a hole around one target at a time, a card that
 * explains it and an arrow between them. showTour drops steps without a visible target, creates
 * the overlay and waits on a result slot shared with it. For each step _show scrolls the target
 * into view, sets the spotlight's start and end, changes the card, and then runs the move before
 * the arrow and the glow. Drawing, taps and the arrow all read the spotlight from current().
 * _close delivers the result once, after which the overlay fades and deletes itself.
 */
#include "tour/tour_overlay.h"

#include "app_language.h"
#include "core/route_result.h"
#include "screens/home/shell_parts.h"
#include "ui/app_motion.h"
#include "ui/app_type.h"
#include "ui/components/app_button.h"
#include "ui/components/app_text.h"
#include "ui/components/icon_button.h"
#include "ui/components/text_button.h"
#include "ui/icons.h"

#include <QAccessible>
#include <QEasingCurve>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVariantAnimation>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <set>

namespace tour {

CardLayout CardLayout::of(const QRectF &r, const QSizeF &s, const QMargins &insets)
{
    CardLayout c;
    c.width = std::min(s.width() - 32, 380.0);
    // Centres the card on the target but keeps 16 from the window's sides: in a window 1000 wide,
    // a target centred at 900 gives 710, limited to 604. The inner max keeps the upper bound from
    // falling below the lower one, which std::clamp requires.
    c.left = std::clamp(r.center().x() - c.width / 2, 16.0, std::max(s.width() - c.width - 16, 16.0));
    // The arrow leaves the card at least 28 in from its ends, clear of the rounded corners, as
    // near to the target's centre as that allows.
    const qreal startX = std::clamp(r.center().x(), c.left + 28, std::max(c.left + 28, c.left + c.width - 28));
    const qreal below = s.height() - r.bottom() - insets.bottom();
    const qreal above = r.top() - insets.top();
    // The roomier side is taken if it has at least 220; equal room goes below. Otherwise the card
    // rests at the window's lower edge without an arrow. Just one of top and bottom is set, and
    // _cardRect relies on that.
    if (std::max(below, above) >= 220) {
        if (below >= above) {
            c.top = r.bottom() + 64;
            c.arrow = std::make_pair(QPointF(startX, *c.top - 8), QPointF(r.center().x(), r.bottom() + 6));
        } else {
            // bottom is measured up from the window's lower edge. With height 800 and a target top
            // of 600 it is 264, so the card ends at 536, 64 above the target, and the arrow starts
            // at 544.
            c.bottom = s.height() - r.top() + 64;
            c.arrow = std::make_pair(QPointF(startX, r.top() - 56), QPointF(r.center().x(), r.top() - 6));
        }
    } else {
        c.bottom = insets.bottom() + 16;
    }
    return c;
}

QPointF arrowControl(QPointF start, QPointF end)
{
    // A control point on the midpoint gives a straight line. When the ends are less than 24 apart
    // sideways, it is pushed 28 to the right so that a nearly vertical arrow still curves.
    const qreal bend = std::abs(end.x() - start.x()) < 24 ? 28 : 0;
    return (start + end) / 2 + QPointF(bend, 0);
}

QWidget *findTarget(QWidget *context, const QString &key)
{
    if (!context || key.isEmpty())
        return nullptr;
    QWidget *window = context->window();
    // Several widgets may share an object name, for example on hidden pages, so the first one that
    // is really visible and has a size is taken.
    for (QWidget *w : window->findChildren<QWidget *>(key))
        if (w->isVisible() && w->width() > 0 && w->height() > 0)
            return w;
    return nullptr;
}

QCoro::Task<TourResult> showTour(QWidget *context, QList<TourStep> steps)
{
    // Steps are filtered before the overlay exists, so "Paso 1 de 3" counts only those whose
    // target was there at the start. Targets that vanish later are handled in TourOverlay::_show.
    QList<TourStep> kept;
    for (const TourStep &step : steps) {
        QWidget *target = findTarget(context, step.key);
        if (!target)
            continue;
        const QPointF at = target->mapTo(target->window(), QPointF(0, 0));
        if (std::isfinite(at.x()) && std::isfinite(at.y()))
            kept.append(step);
    }
    if (kept.isEmpty() || !context)
        co_return TourResult::finished;
    auto slot = std::make_shared<core::ResultSlot>();
    // The window owns the overlay as its parent, and the overlay deletes itself after closing. The
    // slot is shared because the overlay may be destroyed while this coroutine is still waiting.
    new TourOverlay(context->window(), kept, slot);
    const std::any value = co_await core::ResultSlot::wait(slot);
    // An overlay removed without a result counts as skipped.
    co_return core::resultAs<TourResult>(value).value_or(TourResult::skipped);
}

} // namespace tour

TourDots::TourDots(int from, int index, int count, QWidget *parent)
    : KitWidget(parent), _from(from), _index(index), _count(count)
{
    setObjectName(QStringLiteral("tour-dots"));
    // Room for a gap of 4 before each dot, one wide pill of 16 and the rest at 6: three dots take
    // 12 + 12 + 16 = 40. The width holds during the animation, since one pill shrinks by as much
    // as the other grows.
    setFixedSize(count * 4 + (count - 1) * 6 + 16, 6);
    const int ms = AppMotion::duration(this, AppMotion::standard);
    if (from == index || ms == 0)
        return;
    // Only the animated path starts from 0; the return above leaves _t at its initial value.
    _t = 0;
    auto *a = new QVariantAnimation(this);
    a->setStartValue(0.0);
    a->setEndValue(1.0);
    a->setDuration(ms);
    a->setEasingCurve(QEasingCurve::OutCubic);
    connect(a, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        _t = v.toReal();
        update();
    });
    a->start(QAbstractAnimation::DeleteWhenStopped);
}

QList<qreal> TourDots::pillWidths() const
{
    QList<qreal> widths;
    for (int i = 0; i < _count; ++i) {
        // Half way from dot 0 to dot 1 of three, the widths are 11, 11 and 6.
        const qreal from = i == _from ? 16 : 6, to = i == _index ? 16 : 6;
        widths.append(from + (to - from) * _t);
    }
    return widths;
}

void TourDots::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const AppColors c = colors();
    const QList<qreal> widths = pillWidths();
    qreal x = 0;
    for (int i = 0; i < _count; ++i) {
        x += 4;
        const QRectF pill(x, 0, widths[i], 6);
        // Dots up to and including the step are filled, so going back from step 2 to step 1 fades
        // dot 2 from the accent to the line colour.
        const QColor from = i <= _from ? c.accent : c.line, to = i <= _index ? c.accent : c.line;
        // The colour moves with the width: the new colour laid over the old.
        p.setOpacity(1);
        p.setBrush(_t < 1 ? from : to);
        p.drawRoundedRect(pill, 3, 3);
        if (_t > 0 && _t < 1 && from != to) {
            p.setOpacity(_t);
            p.setBrush(to);
            p.drawRoundedRect(pill, 3, 3);
        }
        x += widths[i];
    }
}

namespace {

// "Paso {0} de {1}".
class StepCount : public KitWidget {
public:
    StepCount(int index, int count) : _index(index), _count(count) { retranslate(); }
    QString text() const { return _text; }
    QSize sizeHint() const override { return QSize(80, 16); }

protected:
    void retranslate() override
    {
        // The index counts from 0, hence the + 1. The constructor calls this as well, so the text
        // is there before the first paint.
        _text = translate(QStringLiteral("Paso {0} de {1}"))
                    .replace(QStringLiteral("{0}"), QString::number(_index + 1))
                    .replace(QStringLiteral("{1}"), QString::number(_count));
        setProperty("text", _text);
        update();
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        QFont f = font();
        f.setPixelSize(11);
        f.setBold(true);
        f.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
        p.setFont(f);
        p.setPen(colors().inkSoft);
        p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, _text);
    }

private:
    int _index, _count;
    QString _text;
};

} // namespace

// The step card: badge, step count and dots; the title and body; skip, back
// and next (or "¡Entendido!" on the last step).
class TourCard : public KitWidget {
public:
    // previous: the step shown before, which the dots move from.
    TourCard(const tour::TourStep &step, int index, int previous, int count, TourOverlay *overlay)
        : KitWidget(overlay)
    {
        setObjectName(QStringLiteral("tour-card"));
        auto *l = new QVBoxLayout(this);
        l->setContentsMargins(16, 16, 16, 12);
        l->setSpacing(0);
        auto *header = new QHBoxLayout;
        header->setSpacing(12);
        header->addWidget(new shell_parts::IconBadge(step.icon, 36));
        _count = new StepCount(index, count);
        _count->setObjectName(QStringLiteral("tour-step-count"));
        // The stretch gives the count the free width and pushes the dots to the right edge.
        header->addWidget(_count, 1);
        header->addWidget(new TourDots(previous, index, count));
        l->addLayout(header);
        l->addSpacing(12);
        auto *title = new AppText(step.title, AppType::title());
        title->setObjectName(QStringLiteral("tour-title"));
        l->addWidget(title);
        l->addSpacing(4);
        TextStyle bodyStyle = AppType::bodySmall();
        auto *body = new AppText(step.body, bodyStyle);
        body->setColorRole(ColorRole::inkSoft);
        body->setObjectName(QStringLiteral("tour-body"));
        l->addWidget(body);
        l->addSpacing(12);
        auto *bar = new QHBoxLayout;
        // The buttons capture the overlay as a bare pointer; it outlives them because the card is
        // its child.
        auto *skip = new TextButton(QStringLiteral("Saltar tutorial"), [overlay] { overlay->skip(); });
        skip->setObjectName(QStringLiteral("tour-skip"));
        bar->addWidget(skip);
        bar->addStretch(1);
        if (index > 0) {
            auto *back = new IconButton(QStringLiteral("arrow_back"), QStringLiteral("Atrás"), [overlay] { overlay->back(); });
            back->setObjectName(QStringLiteral("tour-back"));
            bar->addWidget(back);
        }
        // The last button also calls next(). That asks _show for a step past the end, which
        // finishes the tour.
        const bool last = index + 1 == count;
        _next = new AppButton(AppButton::Fields{last ? QStringLiteral("¡Entendido!") : QStringLiteral("Siguiente"),
                                                [overlay] { overlay->next(); },
                                                last ? QStringLiteral("check") : QStringLiteral("arrow_forward")});
        _next->setObjectName(QStringLiteral("tour-next"));
        bar->addWidget(_next);
        l->addLayout(bar);
        // The alert sent in _show refers to this card, so its name carries the translated title
        // and body.
        setAccessibleName(app_language::tr(step.title) + QStringLiteral(". ") + app_language::tr(step.body));
    }

    QString stepCount() const { return _count->text(); }
    AppButton *nextButton() const { return _next; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Half a pixel inwards, so that the border, one pixel wide, lies wholly inside the widget.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        // A soft shadow below the card.
        for (int i = 6; i >= 1; --i) {
            // The layers are painted from widest to narrowest with rising alpha, from 2 at i = 6
            // to 13 at i = 1, so the shadow darkens towards the card.
            QColor shade(0, 0, 0, int(255 * 0.18 / 6 * (7 - i) / 3.5));
            p.setPen(Qt::NoPen);
            p.setBrush(shade);
            p.drawRoundedRect(box.translated(0, 4).adjusted(-i, -i + 4, i, i), 22 + i, 22 + i);
        }
        p.setPen(QPen(colors().line, 1));
        p.setBrush(colors().surface);
        p.drawRoundedRect(box, 22, 22);
    }

private:
    StepCount *_count;
    AppButton *_next;
};

namespace {

// Draws a card faded and moved down by slide times its height (up when
// negative); a card at rest is drawn plainly.
void moveCard(QWidget *card, qreal opacity, qreal slide)
{
    if (!card)
        return;
    auto *effect = qobject_cast<shell_parts::MotionEffect *>(card->graphicsEffect());
    // At rest the effect is removed, and Qt deletes it then; a later motion makes a new one.
    // During a motion the same effect is reused from tick to tick.
    if (opacity >= 1 && slide == 0) {
        if (effect)
            card->setGraphicsEffect(nullptr);
        return;
    }
    if (!effect) {
        effect = new shell_parts::MotionEffect(card);
        card->setGraphicsEffect(effect);
    }
    effect->set(opacity, 1, 0, slide * card->height());
}

// Where a vertical scroll area around a target must stand to show it at 40 %
// of its viewport: the viewport's free height split 40 above the target and
// 60 below it, limited to the bar's range.
struct ScrollGoal {
    QScrollBar *bar;
    int value;
};

std::optional<ScrollGoal> scrollGoalOf(QWidget *target)
{
    // Walks outwards and takes the innermost area that holds the target in its content and can
    // scroll vertically. Areas further out are left where they stand.
    for (QWidget *w = target->parentWidget(); w; w = w->parentWidget()) {
        auto *area = qobject_cast<QScrollArea *>(w);
        if (!area || !area->widget() || !area->widget()->isAncestorOf(target))
            continue;
        QScrollBar *bar = area->verticalScrollBar();
        if (bar->maximum() <= bar->minimum())
            continue; // scrolls only sideways, or not at all: an outer area may
        const int y = target->mapTo(area->widget(), QPoint(0, 0)).y();
        // For a target 100 high at y 1000 in a viewport of 600, 500 is free and the goal is 1000 -
        // 200 = 800. A target taller than the viewport makes this negative, which scrolls its top
        // out of view by 40 % of the excess.
        const int free = area->viewport()->height() - target->height();
        return ScrollGoal{bar, std::clamp(y - int(std::lround(free * 0.4)), bar->minimum(), bar->maximum())};
    }
    return std::nullopt;
}

// Completes when the animation reaches its end, or when it is destroyed with
// the overlay, so that a step waiting for it always resumes.
std::shared_ptr<core::ResultSlot> endOf(QVariantAnimation *animation)
{
    auto slot = std::make_shared<core::ResultSlot>();
    // The watcher is a child of the animation and so dies with it. stop() does not emit finished,
    // so a wait on an animation that is stopped and restarted ends with the later run; callers
    // must check afterwards whether their step still counts.
    auto *watch = new QObject(animation);
    QObject::connect(animation, &QAbstractAnimation::finished, watch, [slot, watch] {
        slot->complete();
        watch->deleteLater();
    });
    // After a normal end this completes the slot a second time, when the watcher is deleted, so
    // complete() has to tolerate repeated calls.
    QObject::connect(watch, &QObject::destroyed, [slot] { slot->complete(); });
    return slot;
}

} // namespace

TourOverlay::TourOverlay(QWidget *window, QList<tour::TourStep> steps, std::shared_ptr<core::ResultSlot> slot)
    : KitWidget(window), _steps(std::move(steps)), _slot(std::move(slot))
{
    setObjectName(QStringLiteral("tour-overlay"));
    setFocusPolicy(Qt::StrongFocus);
    setGeometry(window->rect());
    // The overlay is not in a layout, so it follows the window's size through eventFilter.
    window->installEventFilter(this);
    const auto animation = [this](int ms) {
        auto *a = new QVariantAnimation(this);
        a->setStartValue(0.0);
        a->setEndValue(1.0);
        a->setDuration(ms);
        connect(a, &QVariantAnimation::valueChanged, this, [this] {
            _placeCard();
            update();
        });
        return a;
    };
    _move = animation(340);
    _move->setObjectName(QStringLiteral("tour-move"));
    _move->setEasingCurve(QEasingCurve::InOutCubic);
    _arrow = animation(520);
    _glow = animation(1300);
    // The glow pulses three times per step.
    connect(_glow, &QVariantAnimation::finished, this, [this] {
        // _show sets _glows back to 0, so the run it starts is followed by two more.
        if (++_glows < 3 && _glow->duration() > 0)
            _glow->start();
    });

    _fade = new QVariantAnimation(this);
    _fade->setObjectName(QStringLiteral("tour-fade"));
    connect(_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        _opacity = v.toReal();
        _applyCardMotion();
        update();
    });
    _cardChange = new QVariantAnimation(this);
    _cardChange->setObjectName(QStringLiteral("tour-card-change"));
    _cardChange->setStartValue(0.0);
    _cardChange->setEndValue(1.0);
    connect(_cardChange, &QVariantAnimation::valueChanged, this, [this] { _applyCardMotion(); });
    // With the leaving card deleted, _applyCardMotion treats the new card as fully arrived and
    // takes its effect off.
    connect(_cardChange, &QVariantAnimation::finished, this, [this] {
        delete _leaving.data();
        _applyCardMotion();
    });
    _scroll = new QVariantAnimation(this);
    _scroll->setObjectName(QStringLiteral("tour-scroll"));
    _scroll->setEasingCurve(QEasingCurve::OutCubic);
    connect(_scroll, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        if (_scrollBar)
            _scrollBar->setValue(int(std::lround(v.toReal())));
    });

    if (const int ms = AppMotion::duration(this, 340); ms > 0) {
        _opacity = 0;
        _fade->setStartValue(0.0);
        _fade->setEndValue(1.0);
        _fade->setDuration(ms);
        _fade->start();
    }
    show();
    raise();
    setFocus();
    // Queued, so the constructor returns and showTour reaches its wait before the first target is
    // looked for, even if that search ends the tour at once.
    QMetaObject::invokeMethod(this, [this] { (void)_show(0); }, Qt::QueuedConnection);
}

TourOverlay::~TourOverlay()
{
    // _close empties _slot, so this runs only for an overlay destroyed without a result and lets
    // showTour resume.
    if (_slot)
        _slot->complete();
}

std::optional<QRectF> TourOverlay::current() const
{
    if (!_from || !_to)
        return std::nullopt;
    // A stopped move counts as arrived. Half way from a 100 x 40 box at (0, 0) to a 60 x 40 box at
    // (200, 100), the spotlight is 80 x 40 at (100, 50). Before the first step there is no
    // spotlight at all.
    const qreal t = _move->state() != QAbstractAnimation::Stopped ? _move->currentValue().toReal() : 1.0;
    return QRectF(_from->topLeft() + (_to->topLeft() - _from->topLeft()) * t,
                  _from->size() + (_to->size() - _from->size()) * t);
}

std::optional<tour::CardLayout> TourOverlay::cardLayout() const
{
    const std::optional<QRectF> r = current();
    if (!r || !_card)
        return std::nullopt;
    // Reads the card's real geometry instead of asking CardLayout::of again, because _cardRect may
    // have kept the card at its earlier place. There is an arrow only while the card is wholly
    // below or wholly above the moving spotlight.
    const QRectF k = _card->geometry();
    tour::CardLayout c;
    c.left = k.left();
    c.width = k.width();
    c.top = k.top();
    const qreal startX = std::clamp(r->center().x(), k.left() + 28, std::max(k.left() + 28, k.right() - 28));
    if (k.top() >= r->bottom())
        c.arrow = std::make_pair(QPointF(startX, k.top() - 8), QPointF(r->center().x(), r->bottom() + 6));
    else if (k.bottom() <= r->top())
        c.arrow = std::make_pair(QPointF(startX, k.bottom() + 8), QPointF(r->center().x(), r->top() - 6));
    return c;
}

QRectF TourOverlay::_cardRect(qreal h)
{
    const qreal w = std::min(width() - 32.0, 380.0);
    // The anchor is the card's left and lower edge, kept between steps so that the buttons stay
    // put. With the edge at 700, a card 240 high starts at 460 and the next, 200 high, at 500. It
    // is given up when the card would come within 16 of the target or leave the window. Needs _to,
    // which _placeCard checks.
    if (_cardAnchor) {
        const QRectF kept(_cardAnchor->x(), _cardAnchor->y() - h, w, h);
        const QRectF target = _to->adjusted(-16, -16, 16, 16);
        if (!kept.intersects(target) && kept.top() >= 8 && kept.bottom() <= height() && kept.right() <= width())
            return kept;
    }
    const tour::CardLayout layout = tour::CardLayout::of(*_to, QSizeF(size()));
    // The new anchor stores the lower edge even for a card placed by its top, so repeated calls
    // during the move give the same place.
    const qreal top = layout.top ? *layout.top : height() - *layout.bottom - h;
    _cardAnchor = QPointF(layout.left, top + h);
    return QRectF(layout.left, top, layout.width, h);
}

std::optional<QRectF> TourOverlay::_rectOf(const tour::TourStep &step) const
{
    QWidget *target = tour::findTarget(const_cast<TourOverlay *>(this), step.key);
    if (!target)
        return std::nullopt;
    // Goes through global coordinates to express the target's corner in the overlay's own,
    // whatever the nesting between them. No result means the target is gone, and _show then passes
    // the step over.
    const QPointF at = mapFromGlobal(target->mapToGlobal(QPointF(0, 0)));
    if (!std::isfinite(at.x()) || !std::isfinite(at.y()))
        return std::nullopt;
    return QRectF(at, QSizeF(target->size())).adjusted(-step.padding, -step.padding, step.padding, step.padding);
}

QCoro::Task<void> TourOverlay::_scrollIntoView(QWidget *target)
{
    const std::optional<ScrollGoal> goal = scrollGoalOf(target);
    if (!goal || goal->bar->value() == goal->value)
        co_return;
    const int ms = AppMotion::duration(this, 340);
    if (ms == 0) {
        goal->bar->setValue(goal->value);
        co_return;
    }
    // The one scroll animation is shared by all steps, so an earlier scroll is stopped before its
    // bar and range are replaced.
    _scroll->stop();
    _scrollBar = goal->bar;
    _scroll->setDuration(ms);
    _scroll->setStartValue(qreal(goal->bar->value()));
    _scroll->setEndValue(qreal(goal->value));
    // Watched before the start, so that the end cannot be missed.
    const std::shared_ptr<core::ResultSlot> scrolled = endOf(_scroll);
    _scroll->start();
    // Nothing may touch members after this wait: it also ends when the overlay is destroyed.
    co_await core::ResultSlot::wait(scrolled);
}

QCoro::Task<void> TourOverlay::_show(int i)
{
    if (_closed || i < 0)
        co_return;
    // The coroutine does not keep the overlay alive, so self is tested after each wait before a
    // member is read.
    QPointer<TourOverlay> self(this);
    // A newer request raises _shows, which makes this one give up when its scroll ends.
    const int call = ++_shows;
    // Steps tried in this search: coming back to one means every step left
    // in both directions has vanished, and the tour ends.
    std::set<int> tried;
    std::optional<QRectF> rect;
    // Both are read before the search, since they tell its direction and are overwritten once a
    // step is found.
    const int shown = _index;
    const bool started = _to.has_value();
    // With step 2 shown, a vanished step 3 leads on to 4 and a vanished step 1 back to 0. Running
    // past the last step finishes the tour, which is also how next() on the last card ends it.
    while (true) {
        if (i >= count() || tried.count(i)) {
            _close(tour::TourResult::finished);
            co_return;
        }
        tried.insert(i);
        if (QWidget *target = tour::findTarget(this, _steps[i].key)) {
            QCoro::Task<void> scrolling = _scrollIntoView(target);
            co_await std::move(scrolling);
            // Gone meanwhile, or another step was asked for during the scroll:
            // that request goes on from here.
            if (!self || _closed || call != _shows)
                co_return;
        }
        // Measured only now, because the scroll has moved the target.
        rect = _rectOf(_steps[i]);
        if (rect)
            break;
        // Passed over in the direction of travel.
        i = (started && i <= shown && i > 0) ? i - 1 : i + 1;
    }
    // Must be read before _to is replaced: a step asked for during a move starts from where the
    // spotlight is at that moment. The first one opens from a point at the target's centre.
    _from = current().value_or(QRectF(rect->center(), QSizeF(0, 0)));
    _to = rect;
    _index = i;
    // For the first step previous equals i, so the dots stand still.
    _changeCard(i, started ? shown : i);
    // The overlay handles the keys, so it takes the focus again at each step.
    setFocus();
    QAccessibleEvent announce(_card, QAccessible::Alert);
    QAccessible::updateAccessibility(&announce);
    // Set anew for each step, so a change of the motion setting during the tour takes effect.
    _move->setDuration(AppMotion::duration(this, 340));
    _arrow->setDuration(AppMotion::duration(this, 520));
    _glow->setDuration(AppMotion::duration(this, 1300));
    _glows = 0;
    update();
    if (_move->duration() > 0) {
        _move->stop();
        const std::shared_ptr<core::ResultSlot> moved = endOf(_move);
        _move->start();
        co_await core::ResultSlot::wait(moved);
    }
    // If another step was shown during the move, that step's own call starts the arrow and the
    // glow.
    if (!self || _closed || _index != i)
        co_return;
    _arrow->stop();
    _arrow->start();
    _glow->stop();
    if (AppMotion::animationsDisabled())
        _glow->setCurrentTime(_glow->duration() / 2);
    else
        _glow->start();
    update();
}

void TourOverlay::_changeCard(int i, int previous)
{
    // A card still leaving from an earlier change goes at once; the one shown
    // now leaves, fading out in the new one's place and taking no input.
    delete _leaving.data();
    _leaving = _card;
    if (_leaving) {
        // Renamed so that a search for "tour-card" finds just the current card.
        _leaving->setObjectName(QStringLiteral("tour-card-leaving"));
        _leaving->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    _card = new TourCard(_steps[i], i, previous, count(), this);
    // The card must be placed before the slide is chosen, since the direction depends on which
    // side of the target it landed.
    _placeCard();
    // Under its target the card rises from below; elsewhere it comes down.
    _cardSlide = _to && _card->geometry().top() >= _to->bottom() ? 0.08 : -0.08;
    _cardChange->stop();
    _cardChange->setDuration(AppMotion::duration(this, 220));
    if (_leaving && _cardChange->duration() > 0)
        _cardChange->start();
    else
        delete _leaving.data();
    // Applied before show(), so that the new card does not appear at full strength before its
    // fade.
    _applyCardMotion();
    _card->show();
}

void TourOverlay::_applyCardMotion()
{
    // The first card comes with the overlay's fade alone; later ones change
    // over the card animation, the new card in as the old one goes.
    const qreal t = _leaving ? _cardChange->currentValue().toReal() : 1.0;
    // With a slide of 0.08 and t at 0.25, the new card has a quarter of the overlay's opacity and
    // is 0.06 of its height away from its place, while the old one keeps three quarters and has
    // moved by 0.02.
    moveCard(_card, _opacity * t, _cardSlide * (1 - t));
    moveCard(_leaving, _opacity * (1 - t), _cardSlide * t);
}

void TourOverlay::_placeCard()
{
    if (!_to || !_card)
        return;
    const int w = int(std::min(width() - 32.0, 380.0));
    const auto heightOf = [w](QWidget *card) {
        // The text wraps, so the height depends on the width; a layout without a height for that
        // width gives no positive number and the size hint is used.
        const int h = card->layout() ? card->layout()->heightForWidth(w) : card->sizeHint().height();
        return h > 0 ? h : card->sizeHint().height();
    };
    const QRectF rect = _cardRect(heightOf(_card));
    _card->setGeometry(rect.toAlignedRect());
    // The card leaving during a change stays where the new one stands, on
    // the same lower edge.
    if (_leaving) {
        const int h = heightOf(_leaving);
        _leaving->setGeometry(QRectF(rect.left(), rect.bottom() - h, rect.width(), h).toAlignedRect());
    }
}

// Dropping the task does not stop the coroutine. _index changes only once the target has been
// scrolled to, so a second press during the scroll asks for the same step and does not skip one.
void TourOverlay::next() { (void)_show(_index + 1); }

void TourOverlay::back()
{
    if (_index > 0)
        (void)_show(_index - 1);
}

void TourOverlay::skip() { _close(tour::TourResult::skipped); }

void TourOverlay::_close(tour::TourResult result)
{
    if (_closed)
        return;
    // Set before the slot completes, so whatever the result sets off finds the tour closed, and
    // later steps, skips and closes do nothing.
    _closed = true;
    if (_slot)
        _slot->complete(result);
    // Emptied so that the destructor does not complete the slot again.
    _slot.reset();
    // The result is given at once; the overlay then fades out, letting input
    // through to the screen below.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    clearFocus();
    const int ms = AppMotion::duration(this, 220);
    if (ms == 0 || _opacity <= 0) {
        hide();
        deleteLater();
        return;
    }
    _fade->stop();
    // Starts at the present opacity: a tour closed at 0.4 of its fade-in goes down from 0.4
    // without a jump.
    _fade->setStartValue(_opacity);
    _fade->setEndValue(0.0);
    _fade->setDuration(ms);
    // Connected only here because the same animation also does the fade-in, whose end must not
    // delete the overlay.
    connect(_fade, &QVariantAnimation::finished, this, [this] {
        hide();
        deleteLater();
    });
    _fade->start();
}

void TourOverlay::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(_opacity);
    QColor scrim = colors().scrim;
    scrim.setAlphaF(0.78);
    const std::optional<QRectF> r = current();
    if (!r) {
        p.fillRect(rect(), scrim);
        return;
    }
    // At most half the shorter side, so a target 30 high gets 15 and becomes a pill; larger ones
    // get 22.
    const qreal radius = std::min(std::min(r->width(), r->height()) / 2, 22.0);
    QPainterPath whole;
    whole.addRect(QRectF(rect()));
    QPainterPath hole;
    hole.addRoundedRect(*r, radius, radius);
    p.fillPath(whole.subtracted(hole), scrim);

    // The gold rings: their spread and strength follow the glow.
    const bool glowing = _glow->state() == QAbstractAnimation::Running;
    // Each run takes g from 0 up to 1 and back to 0, and between runs it rests at 0.5. The
    // outermost ring thus stands 12 away at rest and 21 at the peak, where the rings are also at
    // their faintest.
    const qreal g = glowing ? std::sin(M_PI * _glow->currentValue().toReal()) : 0.5;
    const QColor gold = colors().gold;
    for (int i = 0; i < 3; ++i) {
        const qreal spread = 3 + 6 * g * (i + 1);
        const qreal opacity = (0.42 - 0.12 * i) * (1 - 0.4 * g);
        // A blur drawn as widening strokes of falling strength.
        const qreal sigma = 4 + 4 * i;
        for (int k = 0; k < 3; ++k) {
            QColor c = gold;
            c.setAlphaF(opacity / (k + 1.5));
            p.setPen(QPen(c, 4 + sigma * k * 0.7));
            p.setBrush(Qt::NoBrush);
            const QRectF ring = r->adjusted(-spread, -spread, spread, spread);
            p.drawRoundedRect(ring, std::max(0.0, radius + spread), std::max(0.0, radius + spread));
        }
    }
    p.setPen(QPen(gold, 2.5));
    p.drawRoundedRect(*r, radius, radius);

    // The arrow from the card to the target, drawn as far as its progress.
    const std::optional<tour::CardLayout> layout = cardLayout();
    // A stopped arrow counts as complete once it has run or when it has no duration. Before the
    // first step's move has ended it has done neither, so nothing is drawn.
    const qreal progress = _arrow->state() == QAbstractAnimation::Running ? _arrow->currentValue().toReal()
                                                                          : (_arrow->currentTime() > 0 || _arrow->duration() == 0 ? 1.0 : 0.0);
    if (layout && layout->arrow && progress > 0) {
        QPointF start = layout->arrow->first, end = layout->arrow->second;
        const qreal bob = glowing ? 4 * std::sin(2 * M_PI * _glow->currentValue().toReal()) : 0;
        // The sign makes the tip draw back from the target in the first half of a glow run and
        // press towards it in the second, by up to 4, whether the arrow points up or down.
        end.ry() += end.y() > start.y() ? -bob : bob;
        QPainterPath path(start);
        path.quadTo(tour::arrowControl(start, end), end);
        // Progress is taken along the length and converted, because a percentage of a curve is not
        // proportional to distance. The part reached is then drawn as 24 short lines.
        const qreal length = path.length() * progress;
        const qreal t = path.percentAtLength(length);
        QPainterPath drawn(start);
        for (int k = 1; k <= 24; ++k)
            drawn.lineTo(path.pointAtPercent(t * k / 24.0));
        QPen pen(gold, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.setPen(pen);
        p.drawPath(drawn);
        const QPointF tip = path.pointAtPercent(t);
        // The heading is taken from a point 2 % back on the curve, so the head turns with the
        // bend. Its two strokes, 12 long, open 0.5 radians to either side.
        const qreal theta = std::atan2(tip.y() - path.pointAtPercent(std::max(0.0, t - 0.02)).y(),
                                       tip.x() - path.pointAtPercent(std::max(0.0, t - 0.02)).x());
        for (qreal d : {-0.5, 0.5})
            p.drawLine(tip, tip - QPointF(std::cos(theta + d), std::sin(theta + d)) * 12);
    }
}

void TourOverlay::mousePressEvent(QMouseEvent *e)
{
    // Taps are taken here: only one inside the spotlight does something.
    if (const std::optional<QRectF> r = current(); r && r->contains(e->position()))
        next();
    // Accepted in either case, so the press does not travel on to the window below.
    e->accept();
}

void TourOverlay::keyPressEvent(QKeyEvent *e)
{
    // A held key is swallowed, so that it cannot run through the steps or close the tour by
    // repetition.
    if (e->isAutoRepeat()) {
        e->accept();
        return;
    }
    switch (e->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Back:
        skip();
        break;
    case Qt::Key_Right:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        next();
        break;
    case Qt::Key_Left:
        back();
        break;
    default:
        KitWidget::keyPressEvent(e);
        return;
    }
    e->accept();
}

bool TourOverlay::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
        _cardAnchor.reset(); // placed afresh for the new size
        if (_to && !_closed)
            if (const std::optional<QRectF> r = _rectOf(_steps[_index])) {
                // Start and end become equal, so the spotlight jumps to the target's new place
                // even during a move. If the target is not found, the old rectangle stays.
                _from = _to = r;
                _placeCard();
            }
    }
    // The window still gets its resize: the event is only observed here.
    return KitWidget::eventFilter(watched, event);
}

QWidget *TourOverlay::card() const { return _card; }
