/*
 * Paints slide models into images or PNG data with QPainter. The drawing functions settle one
 * scale s, pixels per EMU, and hand it to paintSlide, which lays down the background and then the
 * shapes in order. paintShape paints fill, picture, outline, table, text and label under the
 * shape's rotation and flips. A PNG is painted in bands, the slide anew for each, so a
 * PictureCache and the thread's LaidTexts carry decoded pictures and laid-out text from band to
 * band. The coroutines at the end run the same drawing on the render pool with a slide of their
 * own.
 */
#include "import/slide_renderer.h"

#include "core/worker.h"
#include "import/drawn_picture.h"
#include "import/page_png.h"
#include "import/text_lines.h"
#include "import/word_paginator.h"
#include "text_font.h"

#include <QBuffer>
#include <QFontMetricsF>
#include <QHash>
#include <QImageReader>
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>
#include <QScopeGuard>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <tuple>

namespace slide_renderer {

namespace {

using text_lines::Span;
using text_lines::TextBlock;

constexpr double emuPerPoint = 12700;
constexpr quint32 undecodableColor = 0xFFF1F1F1;
constexpr quint32 gridColor = 0xFFBFBFBF;
constexpr quint32 labelColor = 0xFF59595B;
// EMU, for table rows without a stored height; 29.2 points.
constexpr double defaultRowHeight = 370840;
// At least this much of a picture stays in each direction, whatever the crop.
constexpr double leastShown = 0.05;
// Pictures whose decoder cannot shrink while decoding are read whole only up to this size.
constexpr qint64 maxWholePixels = qint64(32) << 20;

const QString family = QStringLiteral("Inter");

// The device that fonts measure against when no page is at hand (72 dots per
// inch, so that a font's size in points is its size in pixels).
const QImage &metrics()
{
    // One device per thread, made on first use, because slides are drawn on pool threads and a
    // paint device is not meant to be shared between them.
    static thread_local const QImage device = text_lines::metricsDevice();
    return device;
}

QFont fontOf(double pixels, bool bold, bool italic, bool underline, bool strike)
{
    QFont font = text_font::forFamily(family, pixels, &metrics());
    font.setWeight(bold ? QFont::Bold : QFont::Normal);
    font.setItalic(italic);
    font.setUnderline(underline);
    font.setStrikeOut(strike);
    return font;
}

Qt::Alignment alignmentOf(const QString &align)
{
    if (align == QLatin1String("ctr"))
        return Qt::AlignHCenter;
    if (align == QLatin1String("r"))
        return Qt::AlignRight;
    if (align == QLatin1String("just") || align == QLatin1String("dist"))
        return Qt::AlignJustify;
    return Qt::AlignLeft;
}

QTextOption optionOf(Qt::Alignment alignment)
{
    // A word is broken inside just where it does not fit a line by itself. The fixed direction
    // keeps left and right as stored, where right-to-left text would otherwise mirror them. Design
    // metrics leave glyph advances unhinted, so line breaks depend less on the pixel size.
    QTextOption option(alignment);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTextDirection(Qt::LeftToRight);
    option.setUseDesignMetrics(true);
    return option;
}

// One paragraph laid out for painting.
struct _LaidParagraph {
    // Borrowed from the SlideText that was laid out, which must outlive this struct: the bullet's
    // position is read through it when painting.
    const SlideParagraph *paragraph = nullptr;
    TextBlock painter;
    std::optional<TextBlock> bulletPainter;
    double spaceBefore = 0;
    double spaceAfter = 0;
    double textLeft = 0; // from the inner left edge of the box

    // In pixels, like the fields it adds up. The bullet's own height is not taken into account.
    double height() const { return spaceBefore + painter.height + spaceAfter; }
};

// Lays out the paragraphs for a text area that is available pixels wide. s turns EMU into pixels;
// c scales font sizes and paragraph spacing but not the margins, and autofit calls this again with
// a smaller c until the text fits.
std::vector<_LaidParagraph> _layout(const SlideText &text, double available, double s, double c)
{
    std::vector<_LaidParagraph> laid;
    laid.reserve(text.paragraphs.size());
    for (const SlideParagraph &p : text.paragraphs) {
        _LaidParagraph out;
        out.paragraph = &p;
        // On a slide 12192000 EMU wide drawn at 1280 pixels, s is 1/9525, so 18 points become 18 *
        // 12700 / 9525 = 24 pixels. The floor of one pixel keeps tiny text from asking for a font
        // of size 0.
        auto pixels = [&](double points) { return std::max(points * emuPerPoint * s * c, 1.0); };
        const double lineFactor = p.lineSpacing * 1.18;

        out.textLeft = p.marginLeft * s;
        if (p.bullet && !p.runs.empty()) {
            // The bullet takes its size, and its colour when it has none of its own, from the
            // first run, but stays upright and regular even where that run is bold or italic.
            const SlideRun &first = p.runs.front();
            const double size = pixels(first.size);
            const QFont font = fontOf(size, false, false, false, false);
            const QString shown = text_lines::drawableLabel(*p.bullet, font);
            TextBlock bullet;
            bullet.layout = std::make_unique<QTextLayout>(shown, font, &metrics());
            bullet.layout->setTextOption(optionOf(Qt::AlignLeft));
            QTextLayout::FormatRange range{0, int(shown.size()), {}};
            range.format.setForeground(QColor::fromRgba(p.bulletColor.value_or(first.color)));
            bullet.layout->setFormats({range});
            // The huge width keeps the label from wrapping, so that its natural width can be
            // measured below.
            text_lines::layOutLines(bullet, {Span{0, int(shown.size()), lineFactor * size}}, 1e9, 0);
            double width = 0;
            for (int i = 0; i < bullet.layout->lineCount(); ++i)
                width = std::max(width, bullet.layout->lineAt(i).naturalTextWidth());
            // With a negative indent the bullet hangs to the left and the text stays at the
            // margin. Otherwise both would start at the margin, so the text moves right by the
            // bullet's width plus 0.4 of the font size: 19.6 pixels for a 10 pixel bullet at 24
            // pixels.
            if (p.indent >= 0)
                out.textLeft += width + 0.4 * first.size * emuPerPoint * s * c;
            out.bulletPainter = std::move(bullet);
        }
        // Margins wider than the box would leave nothing to wrap in, hence the minimum.
        const double textWidth = std::max(available - out.textLeft, 8.0);

        QString content;
        QList<QTextLayout::FormatRange> formats;
        std::vector<Span> spans;
        QFont base;
        // A paragraph without runs still has to take up a line, so it is laid out as one space at
        // endSize.
        if (p.runs.empty()) {
            content = QStringLiteral(" ");
            const double size = pixels(p.endSize);
            base = fontOf(size, false, false, false, false);
            spans.push_back(Span{0, 1, lineFactor * size});
        } else {
            for (const SlideRun &run : p.runs) {
                QString piece = run.text;
                // One character replaces one, so the lengths stay the same; the separator starts a
                // new line within the same layout. The start is taken before the piece is
                // appended: runs of 2 and 5 characters cover 0 to 2 and 2 to 7.
                piece.replace(QLatin1Char('\n'), QChar::LineSeparator);
                const double size = pixels(run.size);
                QTextLayout::FormatRange range;
                range.start = int(content.size());
                range.length = int(piece.size());
                // Setting all font properties keeps a regular run from picking up the weight or
                // slant of the first run, whose font is the layout's base.
                range.format.setFont(fontOf(size, run.bold, run.italic, run.underline, run.strike),
                                     QTextCharFormat::FontPropertiesAll);
                range.format.setForeground(QColor::fromRgba(run.color));
                spans.push_back(Span{range.start, range.start + range.length, lineFactor * size});
                formats.append(range);
                content += piece;
            }
            base = formats.front().format.font();
        }
        out.painter.layout = std::make_unique<QTextLayout>(content, base, &metrics());
        out.painter.layout->setTextOption(optionOf(alignmentOf(p.align)));
        out.painter.layout->setFormats(formats);
        // Keeps the shaped text after layout, which pays off when the same layout is drawn once
        // per band.
        out.painter.layout->setCacheEnabled(true);
        text_lines::layOutLines(out.painter, spans, textWidth, 0);
        out.spaceBefore = p.spaceBefore * emuPerPoint * s * c;
        out.spaceAfter = p.spaceAfter * emuPerPoint * s * c;
        laid.push_back(std::move(out));
    }
    return laid;
}

// Texts laid out once for a whole drawing: a slide drawn in bands paints
// every shape once per band, each time from the same layouts and heights.
// Set on the drawing's thread while it draws.
struct LaidTexts {
    using Key = std::tuple<const SlideText *, double, double, double>; // text, width, height, scale
    // The key holds the text's address, so entries are good just while the slide stays in place.
    // Layouts are stored after autofit, which depends on the height; measured heights do not
    // depend on it and leave that slot at 0.
    std::map<Key, std::vector<_LaidParagraph>> painted;
    std::map<Key, double> measured;
};

// Null outside drawSlideInBands; texts are then laid out afresh on each call.
thread_local LaidTexts *laidTexts = nullptr;

double totalHeight(const std::vector<_LaidParagraph> &laid)
{
    double sum = 0;
    for (const _LaidParagraph &p : laid)
        sum += p.height();
    return sum;
}

// Decoded pictures of one slide, keyed by the part they were decoded from
// (shapes showing the same picture share one part) and the size they were
// read at. Null when undecodable. Each part is read once per drawing.
class PictureCache {
public:
    // The picture as shown whole at `drawn` device pixels: read no larger
    // than that (an invalid size reads it at its own size).
    drawn_picture::Picture &get(const office::PartBytes &part, QSizeF drawn)
    {
        const void *key = part.key();
        const QSize size = drawn_picture::readSize(wholeSize(part), drawn);
        // Keyed by the size actually read, so a picture shown at two sizes may be decoded twice,
        // from the same bytes. A failed decode is stored as well and not tried again.
        const std::tuple<const void *, int, int> at{key, size.width(), size.height()};
        auto found = _images.find(at);
        if (found == _images.end())
            found = _images.emplace(at, decode(bytesOf(part), size)).first;
        return found->second;
    }

    // The size a picture is read at when shown whole: its own (turned as
    // its file says), at most maxPictureSide a side. Invalid when the file
    // gives none.
    QSize wholeSize(const office::PartBytes &part)
    {
        const void *key = part.key();
        // An invalid size is remembered too, so a file that gives none is not opened again to ask.
        auto whole = _wholeSizes.constFind(key);
        if (whole == _wholeSizes.constEnd())
            whole = _wholeSizes.insert(key, sizeOf(bytesOf(part)));
        return *whole;
    }

private:
    const QByteArray &bytesOf(const office::PartBytes &part)
    {
        // The returned reference holds until the next insertion into _bytes, so callers use it at
        // once and do not keep it.
        auto held = _bytes.constFind(part.key());
        if (held == _bytes.constEnd())
            held = _bytes.insert(part.key(), part.read());
        return *held;
    }

    static QSize sizeOf(const QByteArray &bytes)
    {
        // QBuffer takes a non-const array; this copy shares its data with the original instead of
        // duplicating it.
        QByteArray data = bytes;
        QBuffer buffer(&data);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        reader.setAutoTransform(true);
        QSize size = reader.size();
        // size() reports the stored pixels, before the transform. The flag is part of the quarter
        // turns in both directions, so a 4000 by 3000 photo stored sideways counts as 3000 by
        // 4000.
        if (size.isValid() && reader.transformation().testFlag(QImageIOHandler::TransformationRotate90))
            size.transpose();
        // The short side of a very long, thin picture could round to 0, which expandedTo lifts to
        // 1.
        if (size.isValid() && (size.width() > maxPictureSide || size.height() > maxPictureSide))
            size = size.scaled(maxPictureSide, maxPictureSide, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
        return size;
    }

    static drawn_picture::Picture decode(const QByteArray &bytes, QSize size)
    {
        QByteArray data = bytes;
        QBuffer buffer(&data);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        reader.setAutoTransform(true);
        const QSize own = reader.size();
        // The pixel limit is 33,554,432 and is tested just for pictures with a side over
        // maxPictureSide. Outside JPEG, such a picture is given up as null at 40 million pixels
        // and read at 30 million.
        if (own.isValid() && (own.width() > maxPictureSide || own.height() > maxPictureSide)) {
            // Only JPEG shrinks while it decodes; other formats are decoded whole first.
            if (reader.format() != "jpeg" && qint64(own.width()) * qint64(own.height()) > maxWholePixels)
                return {};
        }
        return drawn_picture::Picture(reader, bytes, size);
    }

    // The nodes of a std::map stay where they are, so the references get() hands out survive later
    // insertions.
    std::map<std::tuple<const void *, int, int>, drawn_picture::Picture> _images;
    QHash<const void *, QByteArray> _bytes;
    QHash<const void *, QSize> _wholeSizes;
};

// The part of a picture that a crop leaves, never turned inside out, in
// a picture of `size`.
QRectF sourceRect(QSizeF size, const std::optional<std::array<double, 4>> &crop)
{
    std::array<double, 4> cut = crop.value_or(std::array<double, 4>{0, 0, 0, 0});
    for (double &v : cut)
        v = std::clamp(v, 0.0, 1.0);
    // Pairs left with right, then top with bottom. With 0.9 cut on both sides the sum is 1.8, so
    // each is scaled by 0.95 / 1.8 to 0.475 and the middle 5 percent stays. Something is therefore
    // left to divide by in drawnWhole and paintPicture.
    for (int i = 0; i < 2; ++i) {
        double &near = cut[size_t(i)];
        double &far = cut[size_t(i + 2)];
        if (near + far > 1 - leastShown) {
            const double factor = (1 - leastShown) / (near + far);
            near *= factor;
            far *= factor;
        }
    }
    const double w = size.width(), h = size.height();
    return QRectF(QPointF(cut[0] * w, cut[1] * h), QPointF(w * (1 - cut[2]), h * (1 - cut[3])));
}

QRectF sourceRect(const drawn_picture::Picture &picture, const std::optional<std::array<double, 4>> &crop)
{
    return sourceRect(QSizeF(picture.size()), crop);
}

// The size of the whole picture when its cropped part fills `r`.
QSizeF drawnWhole(const SlideShape &shape, const QRectF &r)
{
    // The crop is applied to a unit square: with a quarter cut off left and right, a frame 300
    // pixels wide shows half the picture, so the whole one is 600 wide.
    const QRectF part = sourceRect(QSizeF(1, 1), shape.crop);
    return QSizeF(r.width() / part.width(), r.height() / part.height());
}

void paintPicture(QPainter &canvas, drawn_picture::Picture &picture, const SlideShape &shape, const QRectF &r,
                  const QPainterPath &outline)
{
    // A picture that could not be decoded leaves a plain area in the shape's form. Saving and
    // restoring drops the clip again, so that the outline painted next is not cut by it.
    if (picture.isNull()) {
        canvas.save();
        canvas.setClipPath(outline, Qt::IntersectClip);
        canvas.fillRect(r, QColor::fromRgba(undecodableColor));
        canvas.restore();
        return;
    }
    const QRectF source = sourceRect(picture, shape.crop);
    QPainterPath box;
    box.addRect(r);
    // _outline builds rectangles with the same addRect, so these paths compare equal and the
    // picture can be drawn without a brush.
    if (outline == box) {
        picture.draw(canvas, r, source);
        return;
    }
    // Another outline: the picture as a brush, so that its edge is smooth.
    QBrush brush(picture.whole());
    // The calls act on a point last to first: the source corner moves to 0, is scaled, then moves
    // to r. With a source from 100 to 300 and a frame starting at 50 and 400 wide, 200 lands on
    // (200 - 100) * 2 + 50 = 250.
    QTransform mapping;
    mapping.translate(r.left(), r.top());
    mapping.scale(r.width() / source.width(), r.height() / source.height());
    mapping.translate(-source.left(), -source.top());
    brush.setTransform(mapping);
    canvas.fillPath(outline, brush);
}

// A gradient over a box: along a line through its centre at the angle,
// spanning the box's extent in that direction, or out from the focus to the
// farthest corner.
QBrush gradientBrush(const SlideGradient &gradient, const QRectF &r)
{
    QGradientStops stops;
    for (const GradientStop &stop : gradient.stops)
        stops.append({std::clamp(stop.position, 0.0, 1.0), QColor::fromRgba(stop.color)});
    if (gradient.radial) {
        const QPointF centre(r.left() + gradient.focus.center().x() * r.width(),
                             r.top() + gradient.focus.center().y() * r.height());
        // With the focus at the centre of a 300 by 400 box the radius is 250. The minimum of 1
        // below covers a box without extent.
        double radius = 0;
        for (const QPointF &corner : {r.topLeft(), r.topRight(), r.bottomLeft(), r.bottomRight()})
            radius = std::max(radius, std::hypot(corner.x() - centre.x(), corner.y() - centre.y()));
        QRadialGradient radial(centre, std::max(radius, 1.0));
        radial.setStops(stops);
        return QBrush(radial);
    }
    const double angle = gradient.angle * std::numbers::pi / 180;
    const QPointF direction(std::cos(angle), std::sin(angle));
    // A scaled angle is that of the unit square, stretched to the box.
    const QSizeF box = gradient.scaled ? QSizeF(1, 1) : r.size();
    // At 0 degrees in a 200 by 100 box this is 100, so the line runs from edge to edge. At 45
    // degrees it is about 106, and the perpendiculars through the two ends touch opposite corners.
    // Because y grows downwards, larger angles turn clockwise.
    const double half = (std::abs(direction.x()) * box.width() + std::abs(direction.y()) * box.height()) / 2;
    const QPointF centre(box.width() / 2, box.height() / 2);
    QLinearGradient linear(centre - direction * half, centre + direction * half);
    linear.setStops(stops);
    QBrush brush(linear);
    // The scaling acts before the shift. A scaled gradient at 45 degrees runs from 0,0 to 1,1 in
    // the unit square, and so from corner to corner in a box of whatever proportions.
    QTransform placed = QTransform::fromTranslate(r.left(), r.top());
    if (gradient.scaled)
        placed.scale(r.width(), r.height());
    brush.setTransform(placed);
    return brush;
}

// Straight lines and connectors: outlines that are never closed or filled.
bool openPreset(const QString &g)
{
    // paintShape uses this to leave out the fill, strokeOutline to allow line ends. An open custom
    // path is recognised separately there.
    return g == QLatin1String("line") || g == QLatin1String("straightConnector1") || g.startsWith(QLatin1String("bentConnector"))
        || g.startsWith(QLatin1String("curvedConnector"));
}

// The elbow or curved route of a connector preset from the frame's top left
// to its bottom right; adj1..adj3 place its turns in 100,000ths of the frame
// (across, down, across), half way when not stored. False for other presets.
bool connectorRoute(QPainterPath &path, const SlideShape &shape, const QRectF &r)
{
    const QString &g = shape.geometry;
    const bool bent = g.startsWith(QLatin1String("bentConnector"));
    if (!bent && !g.startsWith(QLatin1String("curvedConnector")))
        return false;
    const int turns = g.back().digitValue(); // 2..5 points where the route changes direction
    // One digit must follow the name: bentConnector3 has 14 characters, curvedConnector3 has 16.
    // digitValue() gives -1 for a non-digit. Leaving before the first moveTo matters, because the
    // caller goes on to build another shape in the same path.
    if (turns < 2 || turns > 5 || g.size() != (bent ? 14 : 16))
        return false;
    const double l = r.left(), t = r.top(), w = r.width(), h = r.height(), right = r.right(), b = r.bottom();
    // Counted from 1, like the stored names: an adj1 of 25000 in a frame 400 wide puts the first
    // turn 100 from the left.
    auto adj = [&](int i) { return shape.adjust[size_t(i - 1)].value_or(50000) / 100000; };
    auto mid = [](double a, double c) { return (a + c) / 2; };
    path.moveTo(l, t);
    // The legs alternate between across and down. Three turns go across to x1, down to the bottom
    // and across to the right; four end with a downward leg, and five add a turn at x3 on the way.
    if (bent) {
        if (turns == 2) {
            path.lineTo(right, t);
        } else {
            const double x1 = l + w * adj(1);
            path.lineTo(x1, t);
            if (turns == 3) {
                path.lineTo(x1, b);
            } else {
                const double y2 = t + h * adj(2);
                path.lineTo(x1, y2);
                if (turns == 4) {
                    path.lineTo(right, y2);
                } else {
                    const double x3 = l + w * adj(3);
                    path.lineTo(x3, y2);
                    path.lineTo(x3, b);
                }
            }
        }
        path.lineTo(right, b);
        return true;
    }
    // Where two curves join, the control points on either side lie on one vertical or horizontal
    // line through the join, which keeps the route smooth. With three turns the join is at x2 half
    // way down, with controls a quarter of the height above and below it. Moving one control off
    // that line would show as a kink.
    if (turns == 2) {
        path.cubicTo(l + w / 2, t, right, t + h / 2, right, b);
    } else if (turns == 3) {
        const double x2 = l + w * adj(1);
        path.cubicTo(mid(l, x2), t, x2, t + h / 4, x2, t + h / 2);
        path.cubicTo(x2, t + h * 3 / 4, mid(right, x2), b, right, b);
    } else if (turns == 4) {
        const double x2 = l + w * adj(1), x1 = mid(l, x2), x3 = mid(right, x2), x4 = mid(x2, x3), x5 = mid(x3, right);
        const double y4 = t + h * adj(2), y1 = mid(t, y4), y2 = mid(t, y1), y3 = mid(y1, y4), y5 = mid(b, y4);
        path.cubicTo(x1, t, x2, y2, x2, y1);
        path.cubicTo(x2, y3, x4, y4, x3, y4);
        path.cubicTo(x5, y4, right, y5, right, b);
    } else {
        const double x3 = l + w * adj(1), x6 = l + w * adj(3), x1 = mid(x3, x6), x2 = mid(l, x3), x4 = mid(x3, x1),
                     x5 = mid(x6, x1), x7 = mid(x6, right);
        const double y4 = t + h * adj(2), y1 = mid(t, y4), y2 = mid(t, y1), y3 = mid(y1, y4), y5 = mid(b, y4),
                     y6 = mid(y5, y4), y7 = mid(y5, b);
        path.cubicTo(x2, t, x3, y2, x3, y1);
        path.cubicTo(x3, y3, x4, y4, x1, y4);
        path.cubicTo(x5, y4, x6, y6, x6, y5);
        path.cubicTo(x6, y7, x7, b, right, b);
    }
    return true;
}

// Fraction of an end's length by which the line stops short of its tip, so
// that the line does not show beside a pointed end.
double shortening(const std::optional<LineEnd> &end)
{
    if (!end)
        return 0;
    // The triangle's base lies a full length back, so stopping at 0.8 leaves the line overlapping
    // the head without a gap. A stealth head is notched to half its length, and the line ends in
    // the notch.
    if (end->type == QLatin1String("triangle"))
        return 0.8;
    if (end->type == QLatin1String("stealth"))
        return 0.5;
    return 0;
}

// An end at the tip, pointing along the unit vector `out`, `base` pixels per line width.
void paintLineEnd(QPainter &canvas, const LineEnd &end, QPointF tip, QPointF out, double base, const QPen &pen)
{
    // Ends are sized in multiples of base: with 4 pixels, an end 3 wide and 3 long measures 12 by
    // 12. out must point away from the line, so that back falls on the line, inside the tip.
    const double w = end.width * base, l = end.length * base;
    const QPointF across(-out.y(), out.x());
    const QPointF back = tip - out * l;
    const QBrush brush(pen.color());
    canvas.save();
    canvas.setPen(Qt::NoPen);
    canvas.setBrush(brush);
    if (end.type == QLatin1String("triangle")) {
        canvas.drawPolygon(QPolygonF({tip, back + across * (w / 2), back - across * (w / 2)}));
    } else if (end.type == QLatin1String("stealth")) {
        canvas.drawPolygon(QPolygonF({tip, back + across * (w / 2), tip - out * (l / 2), back - across * (w / 2)}));
    } else if (end.type == QLatin1String("diamond")) {
        // Diamond and oval are centred on the tip, so half their length reaches past the end of
        // the line.
        canvas.drawPolygon(QPolygonF({tip + out * (l / 2), tip + across * (w / 2), tip - out * (l / 2), tip - across * (w / 2)}));
    } else if (end.type == QLatin1String("oval")) {
        canvas.translate(tip);
        // drawEllipse follows the axes, so the painter is turned to the line's direction instead.
        canvas.rotate(std::atan2(out.y(), out.x()) * 180 / std::numbers::pi);
        canvas.drawEllipse(QPointF(0, 0), l / 2, w / 2);
    } else {
        // "arrow" and anything else: an open head of two strokes.
        QPen open = pen;
        open.setJoinStyle(Qt::MiterJoin);
        canvas.setPen(open);
        canvas.setBrush(Qt::NoBrush);
        canvas.drawPolyline(QPolygonF({back + across * (w / 2), tip, back - across * (w / 2)}));
    }
    canvas.restore();
}

// The outline stroked, with its head and tail ends when it is open.
void strokeOutline(QPainter &canvas, const SlideShape &shape, const QPainterPath &outline, double s)
{
    // shape.line must be set; paintShape checks it before the call. Thin lines still get a full
    // pixel.
    const double width = std::max(shape.lineWidth * s, 1.0);
    const QPen pen(QColor::fromRgba(*shape.line), width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    const bool open = openPreset(shape.geometry)
        || (shape.geometry == QLatin1String("custom") && shape.path && !shape.path->empty() && shape.path->back().verb != 'Z');
    // An outline without length has no direction along which an end could point.
    if (!open || (!shape.headEnd && !shape.tailEnd) || outline.length() <= 0) {
        canvas.strokePath(outline, pen);
        return;
    }
    // Ends are sized from the line's width, but never from less than two points.
    const double base = std::max(shape.lineWidth, 2.0 * emuPerPoint) * s;
    // angleAtPercent counts counter-clockwise with y upwards, while the canvas has y downwards,
    // hence the negated sine.
    auto along = [&](qreal at) {
        const double angle = outline.angleAtPercent(at) * std::numbers::pi / 180;
        return QPointF(std::cos(angle), -std::sin(angle));
    };
    const QPointF start = outline.pointAtPercent(0), end = outline.pointAtPercent(1);
    // The path's direction points inwards at its start, so it is reversed there; both vectors then
    // point away from the line.
    const QPointF startOut = -along(0), endOut = along(1);
    // Straight runs (a line, an elbow connector) stop short of pointed ends, never
    // past the middle of their end segment (a lone segment: past its middle).
    bool polyline = outline.elementCount() >= 2;
    for (int i = 1; i < outline.elementCount() && polyline; ++i)
        polyline = outline.elementAt(i).isLineTo();
    if (polyline) {
        QPolygonF points;
        for (int i = 0; i < outline.elementCount(); ++i)
            points.append(QPointF(outline.elementAt(i)));
        const qsizetype n = points.size();
        // Both ends shorten a lone segment, so each may take at most half of it; otherwise an end
        // may use up its whole segment. A 10 pixel line with two triangles 12 pixels long would
        // lose 9.6 at each end but is held to 5.
        const double share = n == 2 ? 2 : 1;
        const double headRoom = QLineF(points[0], points[1]).length() / share;
        const double tailRoom = QLineF(points[n - 2], points[n - 1]).length() / share;
        points[0] = start - startOut * std::min(headRoom, shortening(shape.headEnd) * (shape.headEnd ? shape.headEnd->length : 0) * base);
        points[n - 1] = end - endOut * std::min(tailRoom, shortening(shape.tailEnd) * (shape.tailEnd ? shape.tailEnd->length : 0) * base);
        QPainterPath shaft;
        shaft.addPolygon(points);
        canvas.strokePath(shaft, pen);
    } else {
        canvas.strokePath(outline, pen);
    }
    // The ends are painted over the line and at the original tips, not at the shortened points.
    if (shape.headEnd)
        paintLineEnd(canvas, *shape.headEnd, start, startOut, base, pen);
    if (shape.tailEnd)
        paintLineEnd(canvas, *shape.tailEnd, end, endOut, base, pen);
}

void paintShape(QPainter &canvas, const SlideShape &shape, double s, PictureCache &pictures)
{
    const QRectF r(shape.frame.left() * s, shape.frame.top() * s, shape.frame.width() * s, shape.frame.height() * s);
    canvas.save();
    const bool turned = shape.rotation != 0 || shape.flipH || shape.flipV;
    const QPointF centre = r.center();
    const double fx = shape.flipH ? -1 : 1, fy = shape.flipV ? -1 : 1;
    // These act on a point last to first: it is flipped about the centre and then rotated about
    // it.
    if (turned) {
        canvas.translate(centre);
        canvas.rotate(shape.rotation);
        canvas.scale(fx, fy);
        canvas.translate(-centre);
    }
    const QPainterPath outline = _outline(shape, r);
    // fill switches both kinds of filling on; a gradient without it is not drawn.
    if (shape.fill && !openPreset(shape.geometry))
        canvas.fillPath(outline, shape.gradient ? gradientBrush(*shape.gradient, r) : QBrush(QColor::fromRgba(*shape.fill)));
    // Painted between fill and outline, so the fill shows through transparent parts of the picture
    // and the border stays on top.
    if (shape.image)
        paintPicture(canvas, pictures.get(*shape.image, drawnWhole(shape, r)), shape, r, outline);
    if (shape.line && shape.lineWidth > 0)
        strokeOutline(canvas, shape, outline, s);
    if (shape.table)
        _paintTable(canvas, *shape.table, r, s);
    if (shape.text && shape.text->hasRuns()) {
        // A second flip about the same centre cancels the first and leaves the rotation, so the
        // letters are not mirrored.
        if (shape.flipH || shape.flipV) {
            canvas.translate(centre);
            canvas.scale(fx, fy);
            canvas.translate(-centre);
        }
        paintSlideText(canvas, *shape.text, r, s);
    }
    if (shape.label)
        _paintLabel(canvas, *shape.label, r);
    canvas.restore();
}

} // namespace

QPainterPath _outline(const SlideShape &shape, const QRectF &r)
{
    const QString &g = shape.geometry;
    const double left = r.left(), top = r.top(), right = r.right(), bottom = r.bottom();
    const double W = r.width(), H = r.height();
    const double cx = r.center().x(), cy = r.center().y();
    QPainterPath path;
    auto polygon = [&](std::initializer_list<QPointF> points) {
        path.addPolygon(QPolygonF(points));
        path.closeSubpath();
    };
    // A connector is finished here; when the call returns false the path is still empty for the
    // shapes below.
    if (connectorRoute(path, shape, r))
        return path;
    if (g == QLatin1String("ellipse")) {
        path.addEllipse(r);
    } else if (g == QLatin1String("roundRect")) {
        // The shorter side sets the radius: 16.7 in a box of 300 by 100.
        const double radius = 0.167 * std::min(W, H);
        path.addRoundedRect(r, radius, radius);
    } else if (g == QLatin1String("line") || g == QLatin1String("straightConnector1")) {
        path.moveTo(left, top);
        path.lineTo(right, bottom);
    } else if (g == QLatin1String("triangle")) {
        polygon({{cx, top}, {right, bottom}, {left, bottom}});
    } else if (g == QLatin1String("rtTriangle")) {
        polygon({{left, top}, {right, bottom}, {left, bottom}});
    } else if (g == QLatin1String("diamond")) {
        polygon({{cx, top}, {right, cy}, {cx, bottom}, {left, cy}});
    } else if (g == QLatin1String("rightArrow")) {
        // The head is as long as the shape is high, but at most 0.4 of the width: 100 in a 300 by
        // 100 box, 80 in one of 200 by 100. The shaft fills the middle half of the height.
        const double d = std::min(0.4 * W, H);
        polygon({{left, top + 0.25 * H},
                 {right - d, top + 0.25 * H},
                 {right - d, top},
                 {right, cy},
                 {right - d, bottom},
                 {right - d, bottom - 0.25 * H},
                 {left, bottom - 0.25 * H}});
    } else if (g == QLatin1String("custom") && shape.path) {
        // Maps box fractions to pixels: 0.5, 0.25 in a 200 by 100 frame at the origin lands on
        // 100, 25.
        auto at = [&](const QPointF &p) { return QPointF(left + p.x() * W, top + p.y() * H); };
        // A curve with the wrong number of points, or a move or line without one, is skipped and
        // the path goes on from where it was.
        for (const PathCommand &command : *shape.path) {
            const auto &pts = command.points;
            switch (command.verb) {
            case 'M':
                if (!pts.empty())
                    path.moveTo(at(pts.front()));
                break;
            case 'L':
                if (!pts.empty())
                    path.lineTo(at(pts.front()));
                break;
            case 'C':
                if (pts.size() == 3)
                    path.cubicTo(at(pts[0]), at(pts[1]), at(pts[2]));
                break;
            case 'Q':
                if (pts.size() == 2)
                    path.quadTo(at(pts[0]), at(pts[1]));
                break;
            case 'Z':
                path.closeSubpath();
                break;
            default:
                break;
            }
        }
    } else {
        // Also reached by presets that have no branch above and by custom without a path.
        path.addRect(r);
    }
    return path;
}

void paintSlideText(QPainter &canvas, const SlideText &text, const QRectF &box, double s)
{
    const double L = box.left() + text.insets[0] * s;
    const double A = box.right() - text.insets[2] * s - L;
    const double T = box.top() + text.insets[1] * s;
    const double V = box.bottom() - text.insets[3] * s - T;
    // Insets can use up the whole width. The negated test also turns away a width that is not a
    // number.
    if (!(A > 1))
        return;
    const LaidTexts::Key key{&text, A, V, s};
    const std::vector<_LaidParagraph> *kept = nullptr;
    if (laidTexts)
        if (auto found = laidTexts->painted.find(key); found != laidTexts->painted.end())
            kept = &found->second;
    std::vector<_LaidParagraph> laid;
    if (!kept) {
        // Autofit lays the text out again at 0.9 of the previous scale until it fits. From 1 the
        // steps are 0.9, 0.81 and so on; the tenth, about 0.349, is below 0.35 and ends the
        // search. Text that is still too tall then is painted beyond the box.
        double c = text.fontScale;
        laid = _layout(text, A, s, c);
        if (text.autoFit)
            while (totalHeight(laid) > V && c > 0.35) {
                laid.clear();
                c *= 0.9;
                laid = _layout(text, A, s, c);
            }
        if (laidTexts)
            kept = &(laidTexts->painted[key] = std::move(laid));
        else
            kept = &laid;
    }
    const double sum = totalHeight(*kept);
    double y = T;
    // Text taller than V starts above T here: ctr lets it overflow equally at both ends, b at the
    // top. Other anchors start at T.
    if (text.anchor == QLatin1String("ctr"))
        y += (V - sum) / 2;
    else if (text.anchor == QLatin1String("b"))
        y += V - sum;
    for (const _LaidParagraph &p : *kept) {
        p.painter.layout->draw(&canvas, QPointF(L + p.textLeft, y + p.spaceBefore));
        if (p.bulletPainter) {
            // A hanging bullet starts left of the margin by the indent, but not left of the inner
            // edge. A margin of 342900 with an indent of -342900 puts it at 0 and the text at 36
            // pixels when s is 1/9525.
            const double x = L + s * std::max(0.0, p.paragraph->marginLeft + std::min(p.paragraph->indent, 0.0));
            p.bulletPainter->layout->draw(&canvas, QPointF(x, y + p.spaceBefore));
        }
        y += p.height();
    }
}

// The height a table cell needs at this full width, insets included. The autofit loop is not run
// here, so a row grows to hold its text instead of the text shrinking to the row.
double measureSlideText(const SlideText &text, double width, double s)
{
    const LaidTexts::Key key{&text, width, 0, s};
    if (laidTexts)
        if (auto found = laidTexts->measured.find(key); found != laidTexts->measured.end())
            return found->second;
    const double available = width - (text.insets[0] + text.insets[2]) * s;
    const double height = totalHeight(_layout(text, available, s, text.fontScale)) + (text.insets[1] + text.insets[3]) * s;
    if (laidTexts)
        laidTexts->measured[key] = height;
    return height;
}

void _paintTable(QPainter &canvas, const SlideTable &table, const QRectF &r, double s)
{
    std::vector<double> columns;
    double sum = 0;
    for (double w : table.columnWidths)
        sum += w;
    // Stored widths are scaled but not fitted to r, so the table may come out wider or narrower
    // than its frame.
    if (sum > 0) {
        for (double w : table.columnWidths)
            columns.push_back(w * s);
    } else {
        // Equal columns, as many as the first row has cells (none for a first row without cells).
        const size_t count = table.cells.empty() ? 1 : table.cells.front().size();
        columns.assign(count, r.width() / double(std::max<size_t>(count, 1)));
    }
    QPen grid(QColor::fromRgba(gridColor));
    grid.setWidthF(1);
    double y = r.top();
    for (size_t i = 0; i < table.cells.size(); ++i) {
        const auto &row = table.cells[i];
        // Cells beyond the last column are not drawn and have no say in the row's height.
        const size_t shown = std::min(row.size(), columns.size());
        double height = (i < table.rowHeights.size() ? table.rowHeights[i] : defaultRowHeight) * s;
        // The row is measured in full before its first cell is painted, because fills and borders
        // need the final height. A row that grows pushes the following ones down, past r if need
        // be.
        for (size_t j = 0; j < shown; ++j)
            if (row[j])
                height = std::max(height, measureSlideText(*row[j], columns[j], s));
        double x = r.left();
        for (size_t j = 0; j < shown; ++j) {
            const QRectF cell(x, y, columns[j], height);
            if (i < table.fills.size() && j < table.fills[i].size() && table.fills[i][j])
                canvas.fillRect(cell, QColor::fromRgba(*table.fills[i][j]));
            canvas.setPen(grid);
            canvas.setBrush(Qt::NoBrush);
            canvas.drawRect(cell);
            if (row[j])
                paintSlideText(canvas, *row[j], cell, s);
            x += columns[j];
        }
        y += height;
    }
}

void _paintLabel(QPainter &canvas, const QString &label, const QRectF &r)
{
    constexpr int maxLines = 8;
    // An eighth of the height, held between 12 and 28 pixels: a frame 160 high gives 20. The width
    // below leaves 8 pixels free on either side.
    const double size = std::max(std::min(r.height() / 8, 28.0), 12.0);
    const double width = std::max(r.width() - 16, 10.0);
    const QFont font = fontOf(size, false, false, false, false);
    QString content = label;
    content.replace(QLatin1Char('\n'), QChar::LineSeparator);

    auto lay = [&](const QString &text) {
        TextBlock block;
        block.layout = std::make_unique<QTextLayout>(text, font, &metrics());
        block.layout->setTextOption(optionOf(Qt::AlignHCenter));
        QTextLayout::FormatRange range{0, int(text.size()), {}};
        range.format.setForeground(QColor::fromRgba(labelColor));
        block.layout->setFormats({range});
        text_lines::layOutLines(block, {}, width, 0);
        return block;
    };
    TextBlock block = lay(content);
    if (block.lineStarts.size() > size_t(maxLines)) {
        // The eighth line takes what is left, cut with an ellipsis.
        const int cut = block.lineStarts[maxLines - 1];
        // Line breaks in the remainder become spaces, so that it is one line that can be cut to
        // the width.
        QString rest = content.mid(cut);
        rest.replace(QChar::LineSeparator, QLatin1Char(' '));
        const QString last = QFontMetricsF(font, &metrics()).elidedText(rest, Qt::ElideRight, width);
        block = lay(content.left(cut) + last);
    }
    double height = 0;
    for (size_t i = 0; i < block.lineHeights.size() && i < size_t(maxLines); ++i)
        height += block.lineHeights[i];
    // Centred, but starting at least 4 pixels below the top, so a label too tall for its frame
    // overflows downwards.
    const QPointF at(r.left() + (r.width() - width) / 2, r.top() + std::max((r.height() - height) / 2, 4.0));
    // The limit is applied again in case the shortened text still wraps into a ninth line.
    for (int i = 0; i < block.layout->lineCount() && i < maxLines; ++i)
        block.layout->lineAt(i).draw(&canvas, at);
}

namespace {

// Background and shapes in order, in a painter whose pixels are the slide's
// at `s` pixels per EMU.
void paintSlide(QPainter &canvas, const SlideModel &slide, const QRectF &whole, double s, PictureCache &pictures)
{
    canvas.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    canvas.fillRect(whole, QColor::fromRgba(slide.background));
    if (slide.backgroundGradient)
        canvas.fillRect(whole, gradientBrush(*slide.backgroundGradient, whole));
    if (slide.backgroundImage) {
        // Read at the size that covers the slide.
        const QSize own = pictures.wholeSize(*slide.backgroundImage);
        // Without a usable size of its own the picture leaves this invalid, and get() then reads
        // it unscaled.
        QSizeF drawn;
        if (!own.isEmpty())
            drawn = QSizeF(own) * std::max(whole.width() / own.width(), whole.height() / own.height());
        drawn_picture::Picture &picture = pictures.get(*slide.backgroundImage, drawn);
        if (!picture.isNull()) {
            // Cover the slide, centred, cutting off what overflows.
            const QSize size = picture.size();
            // Computed from the picture as read, which may be smaller than the file's. A 400 by
            // 300 picture on 1280 by 720 is scaled by the larger of 3.2 and 2.4, so 400 by 225 of
            // it shows, starting 37.5 from its top.
            const double scale = std::max(whole.width() / size.width(), whole.height() / size.height());
            const QSizeF shown(whole.width() / scale, whole.height() / scale);
            const QRectF source(QPointF((size.width() - shown.width()) / 2, (size.height() - shown.height()) / 2), shown);
            picture.draw(canvas, whole, source);
        }
    }
    for (const SlideShape &shape : slide.shapes)
        paintShape(canvas, shape, s, pictures);
}

QImage slideImage(int w, int h)
{
    // The format has no alpha, so the page is opaque from the start. At 72 dots per inch it
    // matches metrics(), and fonts measured there come out the same size here.
    QImage page(w, h, QImage::Format_RGB32);
    page.setDotsPerMeterX(text_lines::dotsPerMeter72);
    page.setDotsPerMeterY(text_lines::dotsPerMeter72);
    page.fill(Qt::white);
    return page;
}

} // namespace

QImage drawSlide(const SlideModel &slide, QSizeF size, double width)
{
    // size must have a width other than 0. At 1280 pixels, a slide of 12192000 by 6858000 EMU gets
    // 720 rows.
    const double s = width / size.width();
    const int w = int(std::lround(width));
    const int h = int(std::lround(size.height() * s));
    QImage page = slideImage(w, h);
    PictureCache pictures;
    QPainter canvas(&page);
    paintSlide(canvas, slide, QRectF(0, 0, width, h), s, pictures);
    // Painting has to be finished before the image is handed out.
    canvas.end();
    return page;
}

namespace {

// The slide drawn in bands for the PNG writer `write` (one of page_png's
// drawInBands), with the pictures and laid-out texts that every band shares.
template <class Write>
auto drawSlideInBands(const SlideModel &slide, QSizeF size, double width, Write &&write)
{
    const double s = width / size.width();
    const int w = int(std::lround(width));
    const int h = int(std::lround(size.height() * s));
    PictureCache pictures;
    LaidTexts texts;
    // This points at a local, so the guard clears it on every way out, an exception included,
    // before texts is destroyed. write has to paint on this thread to find it, and must be done
    // painting when it returns, since the lambda borrows these locals.
    laidTexts = &texts;
    const auto done = qScopeGuard([] { laidTexts = nullptr; });
    // The band's rectangle is ignored: the whole slide is painted for each band, and the shared
    // pictures and layouts spare the repeats their costliest work.
    return write(QSize(w, h), [&](QPainter &canvas, const QRectF &) {
        paintSlide(canvas, slide, QRectF(0, 0, width, h), s, pictures);
    });
}

} // namespace

QByteArray drawSlidePng(const SlideModel &slide, QSizeF size, double width, int bandRows)
{
    return drawSlideInBands(slide, size, width, [bandRows](QSize pixels, const auto &paint) {
        return page_png::drawInBands(pixels, bandRows, text_lines::dotsPerMeter72, paint);
    });
}

bool drawSlidePng(QIODevice &out, const SlideModel &slide, QSizeF size, double width, int bandRows)
{
    // The same drawing sent to a device; the result is what the writer reports.
    return drawSlideInBands(slide, size, width, [&out, bandRows](QSize pixels, const auto &paint) {
        return page_png::drawInBands(out, pixels, bandRows, text_lines::dotsPerMeter72, paint);
    });
}

QCoro::Task<QByteArray> renderSlidePng(SlideModel slide, QSizeF size, double width)
{
    // Moving the slide into the job keeps it alive and at one address while it is drawn, which the
    // pointers in LaidTexts rely on.
    return core::onWorker(docx::renderPool(), [slide = std::move(slide), size, width] { return drawSlidePng(slide, size, width); });
}

QCoro::Task<QString> renderSlideFile(SlideModel slide, QSizeF size, double width, int index, docx::PageFiles files)
{
    return core::onWorker(docx::renderPool(), [slide = std::move(slide), size, width, index, files = std::move(files)] {
        // files receives the index and a callback that draws into the device it is given and
        // passes on the writer's result. The callback borrows the slide, so it must run before
        // files returns.
        return files(index, [&](QIODevice &out) { return drawSlidePng(out, slide, size, width); });
    });
}

} // namespace slide_renderer
