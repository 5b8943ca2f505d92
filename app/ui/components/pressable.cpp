/*
 * Wraps a child widget in a control that answers taps, long presses, hover and keyboard focus. The
 * event handlers set flags and move three values, _scale, _hoverT and _focusT, through
 * animateTo(): the scale becomes an effect on the child, the focus a border on the ring above it,
 * and hover a tint on that ring or, when no tint is set, a shadow. Actions may destroy the
 * control, so each is copied before the call and no member is touched after it. An
 * application-wide filter remembers whether the last input was a key, which decides if the focus
 * border appears.
 */
#include "ui/components/pressable.h"

#include "core/timers.h"
#include "ui/app_motion.h"
#include "ui/app_shadow.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QGraphicsEffect>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace {

// Scales the child's rendering about its centre while pressed.
class ScaleEffect : public QGraphicsEffect {
public:
    explicit ScaleEffect(QObject *parent) : QGraphicsEffect(parent) {}
    void setScale(qreal s)
    {
        _scale = s;
        update();
    }

protected:
    void draw(QPainter *p) override
    {
        QPoint offset;
        const QPixmap pm = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
        // The logical size, so that the centre is in the painter's coordinates: at a pixel ratio
        // of 2 a pixmap 200 pixels wide counts as 100.
        const QRectF r(offset, pm.deviceIndependentSize());
        p->save();
        p->setRenderHint(QPainter::SmoothPixmapTransform);
        // Moving the centre to the origin, scaling and moving back keeps the centre still: at
        // scale 0.9 a child 100 wide is drawn from 5 to 95.
        p->translate(r.center());
        p->scale(_scale, _scale);
        p->translate(-r.center());
        p->drawPixmap(offset, pm);
        p->restore();
    }

private:
    qreal _scale = 1;
};

class PressableAccessible : public QAccessibleWidget {
public:
    explicit PressableAccessible(Pressable *w) : QAccessibleWidget(w, QAccessible::Button) {}
    Pressable *pressable() const { return static_cast<Pressable *>(widget()); }
    QAccessible::Role role() const override
    {
        // Without a tap action the control is only a container to a screen reader, not a button.
        return pressable()->hasOnTap() ? QAccessible::Button : QAccessible::Grouping;
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.disabled = !pressable()->hasOnTap();
        s.checkable = pressable()->isSemanticSelectable();
        s.checked = pressable()->isSemanticSelected();
        return s;
    }
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name && !pressable()->semanticLabel().isEmpty())
            return pressable()->semanticLabel();
        return QAccessibleWidget::text(t);
    }
};

// Serves each Pressable in the process; null leaves other objects to the other factories.
QAccessibleInterface *accessibleFactory(const QString &, QObject *o)
{
    if (auto *p = qobject_cast<Pressable *>(o))
        return new PressableAccessible(p);
    return nullptr;
}

} // namespace

// The hover tint and the focus border, drawn above the child.
class PressableRing : public QWidget {
public:
    explicit PressableRing(Pressable *owner) : QWidget(owner), _owner(owner)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (_owner->_tint && _owner->_hoverT > 0) {
            const auto &t = *_owner->_tint;
            const QRectF area = QRectF(rect()) - t.inset;
            // The value pill stands for a radius of half the shorter side: an area of 164 by 48
            // gets 24.
            const qreal r = t.radius == Pressable::pill ? std::min(area.width(), area.height()) / 2 : t.radius;
            QColor c = _owner->colors().role(t.role);
            // The role's own alpha is multiplied, not replaced, and _hoverT fades the tint in and
            // out.
            c.setAlphaF(float(c.alphaF() * Pressable::hoverTint * _owner->_hoverT));
            QPainterPath shape;
            shape.addRoundedRect(area, r, r);
            p.fillPath(shape, c);
        }
        if (_owner->_focusT <= 0)
            return;
        p.setOpacity(_owner->_focusT);
        p.setPen(QPen(_owner->colors().accent, 2));
        p.setBrush(Qt::NoBrush);
        // The 2 px pen runs 1 px inside the edge, so a radius smaller by 1 makes the border's
        // outer side follow Pressable::radius.
        const qreal r = Pressable::radius - 1;
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), r, r);
    }

private:
    Pressable *_owner;
};

namespace {

// Whether the person's last input was a key (not the pointer, a finger or a
// pen), seen by a filter on the whole application.
class InputKind : public QObject {
public:
    bool keys = false;

protected:
    bool eventFilter(QObject *, QEvent *e) override
    {
        switch (e->type()) {
        case QEvent::KeyPress:
            keys = true;
            break;
        case QEvent::MouseButtonPress:
        case QEvent::TouchBegin:
        case QEvent::TabletPress:
            keys = false;
            break;
        default:
            break;
        }
        // The filter only watches; true would swallow the application's input.
        return false;
    }
};

// The application owns the filter, and the QPointer turns null when it goes, so a later
// application gets a new one. Before an application exists the result is null, which
// keyboardInUse() reads as no keyboard.
InputKind *inputKind()
{
    static QPointer<InputKind> kind;
    if (!kind && qApp) {
        kind = new InputKind;
        kind->setParent(qApp);
        qApp->installEventFilter(kind);
    }
    return kind;
}

} // namespace

bool Pressable::keyboardInUse()
{
    const InputKind *kind = inputKind();
    return kind && kind->keys;
}

Pressable::Pressable(QWidget *child, QWidget *parent)
    : KitWidget(parent), _longPress(std::make_unique<core::timers::OneShot>())
{
    // Starts the watch with the first control, so that keys pressed before the first focus change
    // are already known.
    inputKind();
    static bool factoryInstalled = false;
    if (!factoryInstalled) {
        QAccessible::installFactory(accessibleFactory);
        factoryInstalled = true;
    }
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The ring has to exist before setChild(), which raises it above the child.
    _ring = new PressableRing(this);
    setChild(child);
    setAttribute(Qt::WA_Hover);
    updateFocusPolicy();
    // Hover shows as a shadow only while no tint is set, so the two never appear together.
    ShadowCaster::attach(this, [this]() -> QList<ShadowShape> {
        if (_hoverT <= 0 || _tint)
            return {};
        return {ShadowShape{QRectF(rect()), radius, AppShadow::of(this, 2), _hoverT}};
    });
}

// Defaulted here, where OneShot is a complete type, as the unique_ptr needs in order to delete it.
Pressable::~Pressable() = default;

// Takes ownership of the child and deletes the former one; takeChild() is the way to get a child
// back alive. Passing the present child does nothing, since going on would delete the very widget
// being set.
void Pressable::setChild(QWidget *child)
{
    if (child == _child)
        return;
    if (_child) {
        _child->setGraphicsEffect(nullptr);
        delete _child;
    }
    _child = child;
    if (child) {
        layout()->addWidget(child);
        // A newly added child lies above its siblings and would hide the tint and the border.
        _ring->raise();
    }
    // A child swapped in during a press takes on the current scale.
    applyScale();
}

// Hands the child over without a parent: the caller owns it from here on. The effect is removed
// first so that it does not leave scaled.
QWidget *Pressable::takeChild()
{
    QWidget *c = _child;
    if (!c)
        return nullptr;
    c->setGraphicsEffect(nullptr);
    layout()->removeWidget(c);
    c->setParent(nullptr);
    _child = nullptr;
    return c;
}

void Pressable::setOnTap(std::function<void()> onTap)
{
    _onTap = std::move(onTap);
    // An action taken away in mid-press also ends the pressed look, and the coming release is no
    // tap.
    if (!_onTap)
        setPressed(false);
    updateFocusPolicy();
    updateHover();
}

void Pressable::setOnLongPress(std::function<void()> onLongPress)
{
    _onLongPress = std::move(onLongPress);
    updateFocusPolicy();
    updateHover();
}

void Pressable::setHoverTint(ColorRole role, qreal radius, QMarginsF inset)
{
    _tint = Tint{role, radius, inset};
    // A shadow already showing has to go once a tint takes its place.
    ShadowCaster::update(this);
    _ring->update();
}

void Pressable::updateHover()
{
    // Disabled and busy controls (no action) do not react to the pointer.
    const bool show = _hovered && isEnabled() && (_onTap || _onLongPress);
    animateTo(_hoverAnim, _hoverT, show ? 1.0 : 0.0, AppMotion::duration(this));
    ShadowCaster::update(this);
    _ring->update();
}

void Pressable::setSemanticLabel(const QString &label)
{
    _semanticLabel = label;
    setAccessibleName(label);
}

void Pressable::setSemanticSelected(bool selected)
{
    // Set before the early return: a first call with false still makes the control checkable,
    // though nothing has changed to announce.
    _semanticSelectable = true;
    if (selected == _semanticSelected)
        return;
    _semanticSelected = selected;
    QAccessible::State changed;
    changed.checked = true;
    QAccessibleStateChangeEvent ev(this, changed);
    QAccessible::updateAccessibility(&ev);
}

void Pressable::updateFocusPolicy()
{
    // Focus comes from the keyboard only: a click does not take it from a field.
    const bool reacts = _onTap || _onLongPress;
    setFocusPolicy(reacts ? Qt::TabFocus : Qt::NoFocus);
    // Changing the policy does not take away focus already held, so it is dropped here.
    if (!reacts && hasFocus())
        clearFocus();
}

void Pressable::animateTo(QVariantAnimation *&anim, qreal &value, qreal target, int ms)
{
    // Each animation is made once and then reused. Deleting or adding a child
    // here would change the child list Qt may be walking: the pointer leaves
    // this control while a tap on it hides the screen it is on.
    if (anim)
        anim->stop();
    // This path emits no valueChanged, which is why callers repaint the ring or call applyScale()
    // themselves.
    if (ms <= 0 || value == target) {
        value = target;
        return;
    }
    if (!anim) {
        anim = new QVariantAnimation(this);
        // The handler keeps the address of the value given on the first call, so an animation must
        // be passed with the same member each time. It is a child of this control, so the address
        // outlives it.
        qreal *slot = &value;
        connect(anim, &QVariantAnimation::valueChanged, this, [this, slot](const QVariant &v) {
            *slot = v.toReal();
            if (slot == &_scale) {
                applyScale();
                return;
            }
            if (slot == &_hoverT)
                ShadowCaster::update(this);
            _ring->update();
        });
    }
    // Starting from the present value lets a hover that ends at 0.4 fade from 0.4 to 0.
    anim->setStartValue(value);
    anim->setEndValue(target);
    anim->setDuration(ms);
    anim->start();
}

void Pressable::applyScale()
{
    if (!_child)
        return;
    // At rest the effect is removed, so the child paints directly and not through a pixmap.
    if (_scale == 1) {
        if (_child->graphicsEffect())
            _child->setGraphicsEffect(nullptr);
        return;
    }
    auto *effect = dynamic_cast<ScaleEffect *>(_child->graphicsEffect());
    if (!effect) {
        effect = new ScaleEffect(_child);
        _child->setGraphicsEffect(effect);
    }
    effect->setScale(_scale);
}

void Pressable::setPressed(bool pressed)
{
    if (pressed == _pressed)
        return;
    _pressed = pressed;
    // Without animations the child is never scaled.
    const int ms = AppMotion::duration(this, AppMotion::press);
    if (ms == 0) {
        _scale = 1;
        applyScale();
        return;
    }
    animateTo(_scaleAnim, _scale, pressed ? _pressedScale : 1.0, ms);
    applyScale();
}

void Pressable::activate()
{
    if (!_onTap)
        return;
    auto tap = _onTap; // the action may replace or delete this view
    tap();
}

// Returns whether there was an action, so that contextMenuEvent() can pass an unused request on to
// the parent.
bool Pressable::activateLongPress()
{
    if (!_onLongPress)
        return false;
    // Otherwise the timer of a press still held could run the action a second time.
    _longPress->stop();
    setPressed(false);
    auto action = _onLongPress; // the action may replace or delete this view
    action();
    return true;
}

void Pressable::contextMenuEvent(QContextMenuEvent *e)
{
    if (!activateLongPress())
        e->ignore();
}

void Pressable::mousePressEvent(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton || (!_onTap && !_onLongPress)) {
        e->ignore();
        return;
    }
    e->accept();
    _longPressFired = false;
    // A control with only a long press is never shown as pressed, so its release does not count as
    // a tap either.
    if (_onTap)
        setPressed(true);
    if (_onLongPress) {
        // The callback runs later, when the control or its action may be gone, so both are checked
        // first.
        QPointer<Pressable> self(this);
        _longPress->start(longPressMs, [self] {
            if (!self || !self->_onLongPress)
                return;
            // Marked before the action runs, so that the release that follows is not taken for a
            // tap.
            self->_longPressFired = true;
            self->setPressed(false);
            auto action = self->_onLongPress;
            action();
        });
    }
}

void Pressable::mouseMoveEvent(QMouseEvent *e)
{
    if (!(e->buttons() & Qt::LeftButton) || (!_onTap && !_onLongPress)) {
        e->ignore();
        return;
    }
    // Leaving the control cancels the press for good: coming back does not set _pressed again, so
    // the release does nothing.
    if (!rect().contains(e->position().toPoint())) {
        _longPress->stop();
        setPressed(false);
    }
}

void Pressable::mouseReleaseEvent(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton || (!_onTap && !_onLongPress)) {
        e->ignore();
        return;
    }
    // Read before setPressed() clears it; it is false if the pointer left or the long press fired.
    const bool wasPressed = _pressed;
    _longPress->stop();
    setPressed(false);
    const bool tapped = !_longPressFired && wasPressed && rect().contains(e->position().toPoint());
    _longPressFired = false;
    if (tapped)
        activate(); // last: the action may delete this view
}

void Pressable::keyPressEvent(QKeyEvent *e)
{
    const int k = e->key();
    // Auto-repeat is left out, so a key held down activates once.
    if (_onTap && !e->isAutoRepeat() && (k == Qt::Key_Return || k == Qt::Key_Enter || k == Qt::Key_Space)) {
        e->accept();
        activate();
        return;
    }
    // The keyboard's way to the long press: the Menu key or Shift+F10.
    const bool menuKey = k == Qt::Key_Menu || (k == Qt::Key_F10 && e->modifiers() == Qt::ShiftModifier);
    if (menuKey && !e->isAutoRepeat() && _onLongPress) {
        e->accept();
        activateLongPress();
        return;
    }
    KitWidget::keyPressEvent(e);
}

void Pressable::focusInEvent(QFocusEvent *e)
{
    // The border shows where the keyboard is, for a person using the
    // keyboard: not when a click elsewhere hid the view that had the focus
    // and the toolkit handed it on.
    const Qt::FocusReason r = e->reason();
    _focusHighlight = keyboardInUse() && (r == Qt::TabFocusReason || r == Qt::BacktabFocusReason ||
                                          r == Qt::ShortcutFocusReason || r == Qt::OtherFocusReason);
    animateTo(_focusAnim, _focusT, _focusHighlight ? 1.0 : 0.0, AppMotion::duration(this));
    _ring->update();
    KitWidget::focusInEvent(e);
}

void Pressable::focusOutEvent(QFocusEvent *e)
{
    _focusHighlight = false;
    animateTo(_focusAnim, _focusT, 0.0, AppMotion::duration(this));
    _ring->update();
    KitWidget::focusOutEvent(e);
}

void Pressable::enterEvent(QEnterEvent *e)
{
    // The pointer's presence is kept apart from the hover look, so an action set while the pointer
    // rests here lights the control at once through updateHover().
    _hovered = true;
    updateHover();
    KitWidget::enterEvent(e);
}

void Pressable::leaveEvent(QEvent *e)
{
    _hovered = false;
    updateHover();
    KitWidget::leaveEvent(e);
}

void Pressable::resizeEvent(QResizeEvent *e)
{
    // The ring is not in the layout, so it is fitted to the control here.
    _ring->setGeometry(rect());
    KitWidget::resizeEvent(e);
}

void Pressable::themeChanged()
{
    // The ring reads its colours while painting, so a repaint is enough for a new theme; the
    // shadow needs renewing only if hover has begun to show.
    _ring->update();
    if (_hoverT > 0)
        ShadowCaster::update(this);
}
