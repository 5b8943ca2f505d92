/*
 * Plays a burst of eight crosses that move outwards and fade around a child. The first show starts
 * a tween that carries _t from 0 to 1; each step places and repaints a SparkleLayer, which reads
 * the owner's state as it paints. placeLayer() is where the layer is created, moved and shown, and
 * setActive(), the show event, the tween and the event filter all go through it.
 */
#include "ui/components/gold_sparkle.h"

#include "ui/app_motion.h"

#include <QEvent>
#include <QPainter>

#include <cmath>
#include <numbers>

// Paints the crosses over the child and a little around it: it lives in the
// sparkle's window (when it has one), so the crosses are not cut at the edges
// of the child or of the views around it.
class SparkleLayer : public QWidget {
public:
    explicit SparkleLayer(GoldSparkle *owner) : _owner(owner)
    {
        // The layer lies over other views, so mouse events have to pass through to them.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!_owner || !_owner->showsSparkles())
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The owner's top left corner in the layer's own coordinates. mapTo() needs an ancestor of
        // the owner, which holds because placeLayer() keeps the layer in the owner's window.
        const QPoint origin = _owner->mapTo(parentWidget(), QPoint(0, 0)) - pos();
        GoldSparkle::paintSparkles(p, origin, _owner->size(), _owner->_t, _owner->colors().gold);
    }

private:
    QPointer<GoldSparkle> _owner;
};

GoldSparkle::GoldSparkle(QWidget *child, bool active, QWidget *parent) : MotionWrapper(child, parent), _active(active)
{
    // Watches its own events, so that eventFilter() can keep the layer in step with them.
    installEventFilter(this);
}

GoldSparkle::~GoldSparkle()
{
    // The layer usually belongs to the window and would outlive this widget there.
    if (_layer)
        delete _layer;
}

void GoldSparkle::setActive(bool active)
{
    // Does not restart the tween: activated halfway, the crosses join at the current _t, and after
    // the end nothing shows.
    _active = active;
    placeLayer();
}

bool GoldSparkle::showsSparkles() const { return _active && !AppMotion::animationsDisabled() && _t < 1; }

QList<QPointF> GoldSparkle::crossCentres(const QSizeF &area, qreal t)
{
    // The shorter side sets the distance. An area of 100 by 60 has its first cross at (80, 30)
    // when t is 0, 30 from the centre, and at (92, 30) when t is 1.
    const qreal s = std::min(std::abs(area.width()), std::abs(area.height()));
    const QPointF c(area.width() / 2, area.height() / 2);
    QList<QPointF> out;
    for (int i = 0; i < 8; ++i) {
        const qreal a = i * std::numbers::pi / 4;
        const qreal d = s / 2 + 12 * t;
        out.append(c + QPointF(std::cos(a), std::sin(a)) * d);
    }
    return out;
}

void GoldSparkle::paintSparkles(QPainter &p, const QPointF &origin, const QSizeF &area, qreal t, const QColor &color)
{
    p.save();
    // Clamped so that a t outside 0 to 1 still gives a valid opacity.
    p.setOpacity(std::clamp<qreal>(1 - t, 0, 1));
    p.setPen(QPen(color, 2));
    for (const QPointF &c : crossCentres(area, t)) {
        const QPointF q = origin + c;
        p.drawLine(q - QPointF(3, 0), q + QPointF(3, 0));
        p.drawLine(q - QPointF(0, 3), q + QPointF(0, 3));
    }
    p.restore();
}

void GoldSparkle::showEvent(QShowEvent *e)
{
    MotionWrapper::showEvent(e);
    placeLayer();
    if (_started)
        return;
    // Later shows do not play the burst again. The tween starts even while inactive.
    _started = true;
    tween(0, 1, AppMotion::duration(this, durationMs), [this](qreal t) {
        _t = t;
        placeLayer(); // follows the child if the views around it move
        if (_layer)
            _layer->update();
    });
}

bool GoldSparkle::eventFilter(QObject *obj, QEvent *e)
{
    if (obj == this) {
        switch (e->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::ParentChange:
        case QEvent::ZOrderChange:
            placeLayer();
            break;
        case QEvent::Hide:
            // As a child of the window, the layer does not disappear with this widget by itself.
            if (_layer)
                _layer->hide();
            break;
        default:
            break;
        }
    }
    return MotionWrapper::eventFilter(obj, e);
}

void GoldSparkle::placeLayer()
{
    QWidget *host = window();
    if (!_layer)
        _layer = new SparkleLayer(this);
    // The window changes when the widget is moved to another one. setParent() hides the layer and
    // resets its position, so placing and showing must come after.
    if (_layer->parentWidget() != host)
        _layer->setParent(host);
    const QRect own = host == this ? rect() : QRect(mapTo(host, QPoint(0, 0)), size());
    // The crosses end up to 12 + 3 pixels outside the child plus the pen's width, and whatever
    // lies beyond reach is cut.
    const QRect area = own.adjusted(-reach, -reach, reach, reach);
    if (_layer->geometry() != area)
        _layer->setGeometry(area);
    if (isVisible() && showsSparkles()) {
        _layer->show();
        _layer->raise();
    } else {
        _layer->hide();
    }
}
