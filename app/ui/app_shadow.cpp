#include "ui/app_shadow.h"

#include "ui/app_colors.h"
#include "ui/theme.h"

#include <QAbstractScrollArea>
#include <QCache>
#include <QEvent>
#include <QHash>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QWidget>

#include <cmath>
#include <vector>

namespace {

BoxShadow shadow(const QColor &ink, qreal opacity, qreal dy, qreal blur)
{
    QColor c = ink;
    c.setAlphaF(opacity);
    return BoxShadow{c, QPointF(0, dy), blur, 0};
}

// One pass of a box blur of the given radius along rows (horizontal) or columns.
void boxBlur(QImage &img, int radius, bool horizontal)
{
    if (radius <= 0)
        return;
    const int w = img.width(), h = img.height();
    const int lines = horizontal ? h : w;
    const int len = horizontal ? w : h;
    const int window = 2 * radius + 1;
    // Rows and columns are walked through the pixel buffer itself (scanLine()
    // would check for a detach at every pixel).
    uchar *bits = img.bits();
    const qsizetype stride = img.bytesPerLine();
    std::vector<uchar> buf(len);
    for (int l = 0; l < lines; ++l) {
        auto at = [&](int i) -> uchar & {
            return horizontal ? bits[l * stride + i] : bits[i * stride + l];
        };
        for (int i = 0; i < len; ++i)
            buf[i] = at(i);
        int sum = 0;
        for (int i = -radius; i <= radius; ++i)
            sum += (i >= 0 && i < len) ? buf[i] : 0;
        for (int i = 0; i < len; ++i) {
            at(i) = uchar(sum / window);
            const int add = i + radius + 1, drop = i - radius;
            sum += (add < len ? buf[add] : 0) - (drop >= 0 ? buf[drop] : 0);
        }
    }
}

// The blurred silhouette of a rounded box, tinted, with the box at (pad, pad).
QImage shadowImage(QSizeF box, qreal radius, const BoxShadow &s, qreal dpr, int &padOut)
{
    const qreal sigma = s.blur > 0 ? s.blur * 0.57735 + 0.5 : 0;
    const int pad = int(std::ceil(sigma * 3));
    padOut = pad;
    const QSize size(int(std::ceil((box.width() + 2 * pad) * dpr)), int(std::ceil((box.height() + 2 * pad) * dpr)));
    const QString key = QStringLiteral("%1x%2r%3b%4c%5d%6")
                            .arg(box.width())
                            .arg(box.height())
                            .arg(radius)
                            .arg(s.blur)
                            .arg(s.color.rgba())
                            .arg(dpr);
    static QCache<QString, QImage> cache(48 * 1024 * 1024);
    if (QImage *hit = cache.object(key))
        return *hit;

    QImage mask(size, QImage::Format_Alpha8);
    mask.fill(0);
    {
        QPainter p(&mask);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(dpr, dpr);
        QPainterPath path;
        const qreal r = std::min(radius, std::min(box.width(), box.height()) / 2);
        path.addRoundedRect(QRectF(QPointF(pad, pad), box), r, r);
        p.fillPath(path, Qt::black);
    }
    if (sigma > 0) {
        // Three box blurs approximate a gaussian of this sigma.
        const qreal sd = sigma * dpr;
        const int boxRadius = std::max(1, int(std::lround(std::sqrt(12 * sd * sd / 3 + 1) / 2 - 0.5)));
        for (int i = 0; i < 3; ++i) {
            boxBlur(mask, boxRadius, true);
            boxBlur(mask, boxRadius, false);
        }
    }
    QImage tinted(size, QImage::Format_ARGB32_Premultiplied);
    tinted.fill(s.color);
    {
        QPainter p(&tinted);
        p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        p.drawImage(0, 0, mask);
    }
    tinted.setDevicePixelRatio(dpr);
    cache.insert(key, new QImage(tinted), int(tinted.sizeInBytes()));
    return tinted;
}

class Manager : public QObject {
public:
    struct Entry {
        std::function<QList<ShadowShape>()> shapes;
        QPointer<QWidget> host;
        QRect area; // last painted area in host coordinates
    };

    static Manager &instance()
    {
        static Manager m;
        return m;
    }

    void attach(QWidget *view, std::function<QList<ShadowShape>()> shapes)
    {
        const bool fresh = !_views.contains(view);
        _views[view].shapes = std::move(shapes);
        if (fresh) {
            view->installEventFilter(this);
            connect(view, &QObject::destroyed, this, [this, view] { forget(view); });
        }
        refresh(view);
    }

    void refresh(QWidget *view)
    {
        auto it = _views.find(view);
        if (it == _views.end())
            return;
        Entry &e = *it;
        QWidget *host = view->isVisible() ? hostFor(view, shadowBounds(e)) : nullptr;
        if (e.host && !e.area.isEmpty())
            e.host->update(e.area);
        if (host != e.host) {
            if (e.host)
                removeFromHost(e.host, view);
            e.host = host;
            if (host) {
                QList<QPointer<QWidget>> &list = _hosts[host];
                if (list.isEmpty()) {
                    host->installEventFilter(this);
                    _hostGone.insert(host, connect(host, &QObject::destroyed, this, [this, host] {
                                         _hosts.remove(host);
                                         _hostGone.remove(host);
                                     }));
                }
                list.append(view);
            }
        }
        e.area = host ? areaIn(host, view, e) : QRect();
        if (host && !e.area.isEmpty())
            host->update(e.area);
    }

protected:
    bool eventFilter(QObject *obj, QEvent *ev) override
    {
        switch (ev->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::ParentChange:
        case QEvent::ZOrderChange:
            if (auto *w = qobject_cast<QWidget *>(obj); w && _views.contains(w))
                refresh(w);
            break;
        case QEvent::Paint:
            if (auto *host = qobject_cast<QWidget *>(obj); host && _hosts.contains(host))
                return paintHost(host, static_cast<QPaintEvent *>(ev));
            break;
        default:
            break;
        }
        return false;
    }

private:
    // The nearest ancestor that holds the whole of the shadows (so that they
    // are not cut at the edge of a row just as tall as the view); a scroll
    // area's viewport, which clips what scrolls, or the window at the latest.
    static QWidget *hostFor(QWidget *view, const QRect &shadows)
    {
        QRect r = shadows.isEmpty() ? view->rect() : shadows;
        QWidget *host = nullptr;
        for (QWidget *w = view; w->parentWidget() && !w->isWindow(); w = w->parentWidget()) {
            QWidget *parent = w->parentWidget();
            r.translate(w->pos());
            host = parent;
            if (parent->rect().contains(r) || isScrollViewport(parent))
                break;
        }
        return host;
    }

    static bool isScrollViewport(QWidget *host)
    {
        auto *area = qobject_cast<QAbstractScrollArea *>(host->parentWidget());
        return area && area->viewport() == host;
    }

    // Where the view's shadows reach, in its own coordinates.
    static QRect shadowBounds(const Entry &e)
    {
        QRectF area;
        for (const ShadowShape &s : e.shapes())
            area |= AppShadow::bounds(s.box, s.shadows);
        // No shadow now (a control that is not hovered): nothing to repaint.
        if (area.isEmpty())
            return QRect();
        return area.toAlignedRect().adjusted(-1, -1, 1, 1);
    }

    QRect areaIn(QWidget *host, QWidget *view, const Entry &e) const
    {
        const QRect bounds = shadowBounds(e);
        return bounds.isEmpty() ? QRect() : bounds.translated(view->mapTo(host, QPoint(0, 0)));
    }

    void removeFromHost(QWidget *host, QWidget *view)
    {
        auto it = _hosts.find(host);
        if (it == _hosts.end())
            return;
        it->removeIf([view](const QPointer<QWidget> &w) { return !w || w == view; });
        if (it->isEmpty()) {
            // A host may cast shadows of its own: it keeps the filter and the
            // connection that forgets it as a view.
            if (!_views.contains(host))
                host->removeEventFilter(this);
            disconnect(_hostGone.take(host));
            _hosts.erase(it);
        }
    }

    void forget(QWidget *view)
    {
        auto it = _views.find(view);
        if (it == _views.end())
            return;
        if (it->host) {
            if (!it->area.isEmpty())
                it->host->update(it->area);
            removeFromHost(it->host, view);
        }
        _views.erase(it);
    }

    bool paintHost(QWidget *host, QPaintEvent *ev)
    {
        // Shadows go above the host's own painting; a scroll area's viewport is
        // painted through its area's filter, so there they go beneath it.
        const bool after = !isScrollViewport(host);
        if (after)
            static_cast<QObject *>(host)->event(ev);
        QPainter p(host);
        for (const QPointer<QWidget> &held : _hosts.value(host)) {
            // Only live views this host still holds (a view deleted without
            // being forgotten here leaves a null pointer, never a dangling one).
            QWidget *view = held.data();
            if (!view)
                continue;
            const auto entry = _views.constFind(view);
            if (entry == _views.constEnd() || entry->host != host || !view->isVisibleTo(host))
                continue;
            const QPoint origin = view->mapTo(host, QPoint(0, 0));
            for (const ShadowShape &s : entry->shapes())
                AppShadow::paint(p, s.box.translated(origin), s.radius, s.shadows, s.alpha);
        }
        p.end();
        return after;
    }

    QHash<QWidget *, Entry> _views;
    QHash<QWidget *, QList<QPointer<QWidget>>> _hosts;
    QHash<QWidget *, QMetaObject::Connection> _hostGone; // forgets a destroyed host
};

} // namespace

QList<BoxShadow> AppShadow::forLevel(const AppColors &colors, bool dark, int level)
{
    if (dark)
        return {};
    const QColor &ink = colors.ink;
    if (level == 1)
        return {shadow(ink, 0.06, 1, 3), shadow(ink, 0.04, 1, 1)};
    if (level == 2)
        return {shadow(ink, 0.08, 6, 18)};
    return {shadow(ink, 0.12, 16, 40)};
}

QList<BoxShadow> AppShadow::of(const QWidget *context, int level)
{
    return forLevel(AppColorContext::colors(context), theme::of(context)->brightness == Brightness::dark, level);
}

QRectF AppShadow::bounds(const QRectF &box, const QList<BoxShadow> &shadows)
{
    QRectF r;
    for (const BoxShadow &s : shadows) {
        const qreal sigma = s.blur > 0 ? s.blur * 0.57735 + 0.5 : 0;
        const qreal reach = std::ceil(sigma * 3) + s.spread;
        r |= box.translated(s.offset).adjusted(-reach, -reach, reach, reach);
    }
    return r;
}

void AppShadow::paint(QPainter &p, const QRectF &box, qreal radius, const QList<BoxShadow> &shadows, qreal alpha)
{
    if (alpha <= 0 || box.isEmpty())
        return;
    const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1;
    p.save();
    p.setOpacity(p.opacity() * std::min<qreal>(alpha, 1));
    for (const BoxShadow &s : shadows) {
        const QRectF spread = box.adjusted(-s.spread, -s.spread, s.spread, s.spread);
        const qreal r = radius + s.spread;
        // Along a straight side the shadow is the same everywhere: a long box
        // is drawn from the shadow of a short one, its middle stretched, so a
        // tall card costs what a small one does.
        const qreal sigma = s.blur > 0 ? s.blur * 0.57735 + 0.5 : 0;
        const qreal corner = std::ceil(r + 2 * std::ceil(sigma * 3)) + 2; // from the image's edge, logical
        const qreal shortSide = 2 * corner + 4;
        const QSizeF drawn(std::min(spread.width(), shortSide), std::min(spread.height(), shortSide));
        int pad = 0;
        const QImage img = shadowImage(drawn, r, s, dpr, pad);
        const QPointF origin = spread.topLeft() + s.offset - QPointF(pad, pad);
        if (drawn == spread.size()) {
            p.drawImage(origin, img);
            continue;
        }
        // Nine slices: corners as they are, sides and middle stretched.
        const QSizeF full(spread.width() + 2 * pad, spread.height() + 2 * pad);
        const QSizeF small(drawn.width() + 2 * pad, drawn.height() + 2 * pad);
        const qreal cx = drawn.width() < spread.width() ? corner : small.width() / 2;
        const qreal cy = drawn.height() < spread.height() ? corner : small.height() / 2;
        const qreal xs[] = {0, cx, small.width() - cx, small.width()};
        const qreal ys[] = {0, cy, small.height() - cy, small.height()};
        const qreal xd[] = {0, cx, full.width() - cx, full.width()};
        const qreal yd[] = {0, cy, full.height() - cy, full.height()};
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                const QRectF source(xs[i] * dpr, ys[j] * dpr, (xs[i + 1] - xs[i]) * dpr, (ys[j + 1] - ys[j]) * dpr);
                const QRectF target(origin.x() + xd[i], origin.y() + yd[j], xd[i + 1] - xd[i], yd[j + 1] - yd[j]);
                if (!source.isEmpty() && !target.isEmpty())
                    p.drawImage(target, img, source);
            }
        }
    }
    p.restore();
}

namespace ShadowCaster {
void attach(QWidget *view, std::function<QList<ShadowShape>()> shapes)
{
    Manager::instance().attach(view, std::move(shapes));
}
void update(QWidget *view) { Manager::instance().refresh(view); }
} // namespace ShadowCaster
