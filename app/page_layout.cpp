/*
 * Converts layouts to and from their stored text, and turns a layout plus the material's aspect
 * (width / height) into a page size and the rectangle the material fills, in page units. Both
 * geometry functions pass the aspect through clampAspect first, so no later division by it can
 * meet zero. Nothing is kept between calls: a size from pageSizeFor can be handed to
 * materialRectFor.
 */
#include "page_layout.h"

#include <boost/json/value.hpp>

#include <algorithm>
#include <cmath>

namespace page_layout {

QString key(PageLayout layout)
{
    switch (layout) {
    case PageLayout::centered:
        return QString();
    case PageLayout::full:
        return QStringLiteral("full");
    case PageLayout::top:
        return QStringLiteral("top");
    case PageLayout::bottom:
        return QStringLiteral("bottom");
    case PageLayout::left:
        return QStringLiteral("left");
    case PageLayout::right:
        return QStringLiteral("right");
    }
    return QString();
}

PageLayout layoutOf(QStringView text)
{
    for (PageLayout l : allLayouts) {
        // Centered is skipped because its key is empty and the fallback below returns it anyway.
        // The match is case-sensitive, so "Full" also ends as centered.
        if (l != PageLayout::centered && key(l) == text)
            return l;
    }
    return PageLayout::centered;
}

PageLayout layoutOf(const std::optional<QString> &text) { return text ? layoutOf(QStringView(*text)) : PageLayout::centered; }

double clampAspect(std::optional<double> aspect)
{
    if (!aspect || !std::isfinite(*aspect) || *aspect <= 0)
        return standardAspect;
    return std::clamp(*aspect, 0.25, 4.0);
}

double pageSide(const boost::json::value *value, double fallback)
{
    double side = fallback;
    if (value) {
        if (value->is_double())
            side = value->get_double();
        else if (value->is_int64())
            side = double(value->get_int64());
        else if (value->is_uint64())
            side = double(value->get_uint64());
    }
    // Must come before the clamp, which would let NaN through and turn infinity into a limit.
    if (!std::isfinite(side))
        side = fallback;
    // The fallback is clamped too: 100 comes back as 400.
    return std::clamp(side, 400.0, 3200.0);
}

QSizeF pageSizeFor(PageLayout layout, std::optional<double> aspect)
{
    const double a = clampAspect(aspect);
    switch (layout) {
    case PageLayout::centered:
    case PageLayout::top:
    case PageLayout::bottom:
        return standardPageSize;
    case PageLayout::full: {
        // Landscape or square material gets the wider page: aspect 2 gives 1132 x 566, aspect 0.5
        // gives 800 x 1600.
        const double w = a >= 1 ? 1132.0 : 800.0;
        return QSizeF(w, std::round(w / a));
    }
    case PageLayout::left:
    case PageLayout::right:
        return QSizeF(1600.0, 1132.0);
    }
    return standardPageSize;
}

namespace {
// The largest rectangle of aspect a within r, centred horizontally, sharing r's top.
QRectF fit(const QRectF &r, double a)
{
    double w, h;
    // At full width the height would be width / a; if that is too tall, height sets the size. A
    // 752 x 701.84 box with a = 1 gives a 701.84 square, moved right by 25.08.
    if (r.width() / a > r.height()) {
        h = r.height();
        w = a * h;
    } else {
        w = r.width();
        h = r.width() / a;
    }
    return QRectF(r.left() + (r.width() - w) / 2, r.top(), w, h);
}
} // namespace

QRectF materialRectFor(PageLayout layout, QSizeF pageSize, std::optional<double> aspect)
{
    const double a = clampAspect(aspect);
    const double W = pageSize.width();
    const double H = pageSize.height();
    switch (layout) {
    case PageLayout::centered:
    case PageLayout::full:
        return QRectF(0, 0, W, H);
    case PageLayout::top:
        return fit(QRectF(QPointF(24, 24), QPointF(W - 24, 24 + 0.62 * H)), a);
    case PageLayout::bottom: {
        QRectF r = fit(QRectF(QPointF(24, 24), QPointF(W - 24, 24 + 0.62 * H)), a);
        // fit aligns to the top, so the finished rectangle is shifted down, size unchanged, to
        // leave 24 units below it.
        r.moveBottom(H - 24);
        return r;
    }
    case PageLayout::left:
        return fit(QRectF(QPointF(24, 24), QPointF(W / 2 - 24, H - 24)), a);
    case PageLayout::right:
        return fit(QRectF(QPointF(W / 2 + 24, 24), QPointF(W - 24, H - 24)), a);
    }
    return QRectF(0, 0, W, H);
}

} // namespace page_layout
