#pragma once

#include "models.h"

#include <QRectF>
#include <QSizeF>
#include <QString>

#include <algorithm>
#include <cstddef>
#include <optional>
#include <vector>

class QPainter;

// How the page text lies on the page, in page units: its first line's top
// left corner, its type size and line height (1.4 times the size), and the
// width it wraps at. The editor's text field takes the same, so that text
// typed there stays where it was typed.
namespace page_text {
inline constexpr double left = 40, top = 40;
inline constexpr double size = 20;
inline constexpr double lineHeight = 28;
inline double wrapWidth(double pageWidth) { return std::min(pageWidth, 800.0) - 80; }
} // namespace page_text

// The optional inputs of a PagePainter, with their defaults. Meant to be
// written with designated initialisers:
//   PagePainter(page.size(), page.paper, strokes, {.background = false, .text = t});
struct PagePainterOptions {
    bool background = true;           // paint the paper colour and the guides
    double gridSpacing = 28;          // distance between guides; drawn clamped to 12..72
    quint32 guideColor = 0xFFD9E0DD;  // ARGB
    quint32 paperColor = 0xFFFFFEFA;  // ARGB
    double pencilOpacity = 0.68;      // opacity of pencil strokes
    QString text{};                   // page text, laid out as page_text says
    std::vector<InkTextBoxPtr> textBoxes{}; // drawn over the ink; those without text are not drawn
    QString textFont = QStringLiteral("sans-serif"); // a models::textFonts key, used as the family
};

// The one renderer of a note page: paper colour and guides, strokes by pen
// style, page text and text boxes, in that order from bottom to top. It draws
// in page units onto any QPainter (widget, QImage, PDF) scaled to a target
// size. Immutable once made; the text boxes are read into a snapshot when the
// painter is built, because the boxes themselves are edited in place.
class PagePainter {
public:
    using Options = PagePainterOptions;

    // The layers that paint() can draw; the ink canvas draws them separately
    // around its live stroke.
    enum Layer : unsigned {
        PaperLayer = 1,    // paper colour and guides (only when background is on)
        StrokeLayer = 2,
        TextLayer = 4,
        TextBoxLayer = 8,
        AllLayers = 15,
    };

    PagePainter(QSizeF pageSize, PaperStyle paper, StrokeList strokes, Options options = {});

    // Draws the page into the rectangle (0, 0) to targetSize of the canvas's
    // current coordinates, clipped to it. The canvas state is restored.
    void paint(QPainter &canvas, QSizeF targetSize) const;
    // Draws only the given layers; `skip`, when set, is left out of the
    // strokes (compared by identity), and the strokes before `firstStroke`
    // are left out too. Strokes that cannot reach the canvas's clip are not
    // drawn.
    void paint(QPainter &canvas, QSizeF targetSize, unsigned layers, const InkStroke *skip = nullptr,
               std::size_t firstStroke = 0) const;

    // Whether this painter draws something different from `previous`.
    bool shouldRepaint(const PagePainter &previous) const;
    // When this painter draws what `previous` draws plus strokes added at
    // the end of its list: the number of strokes `previous` had. A picture
    // of the PaperLayer and StrokeLayer that `previous` drew then becomes
    // this painter's by drawing its StrokeLayer from that stroke on. None
    // otherwise.
    std::optional<std::size_t> strokesAddedTo(const PagePainter &previous) const;
    // When this painter draws what `previous` draws but with strokes taken
    // out of its list (the others in the same order): the area, in page
    // units, that the strokes taken out covered (see reachOf). None otherwise.
    std::optional<QRectF> strokesRemovedFrom(const PagePainter &previous) const;
    // Whether the TextLayer or the TextBoxLayer draws anything (above the strokes).
    bool drawsAboveStrokes() const { return !_options.text.isEmpty() || !_boxes.empty(); }
    // The smallest rectangle holding the points from index `from` on; empty
    // for none.
    static QRectF boundsOf(const std::vector<QPointF> &points, std::size_t from = 0);
    static QRectF boundsOf(const PointList &points, std::size_t from = 0);
    // The area a stroke through those points of that width can cover,
    // whatever its pen style: brush bristles reach about 0.8 of the width
    // beside the points. Empty for no points.
    static QRectF reachOf(const std::vector<QPointF> &points, double width, std::size_t from = 0);
    static QRectF reachOf(const PointList &points, double width, std::size_t from = 0);

    // Draws one stroke by its pen style in the canvas's current coordinates
    // (page units), e.g. the live stroke over a cached page picture.
    static void paintStroke(QPainter &canvas, const InkStroke &stroke, double pencilOpacity = 0.68);

    QSizeF pageSize() const { return _pageSize; }
    PaperStyle paper() const { return _paper; }
    const StrokeList &strokes() const { return _strokes; }
    const Options &options() const { return _options; }

private:
    // The seven values of a text box that the painter draws.
    struct BoxSnapshot {
        double x, y, width, height;
        QString text, font;
        double fontSize;
        friend bool operator==(const BoxSnapshot &, const BoxSnapshot &) = default;
    };

    // Everything shouldRepaint() compares but the strokes.
    bool _drawsAsIgnoringStrokes(const PagePainter &previous) const;
    void _paintGuides(QPainter &canvas) const;
    void _paintText(QPainter &canvas) const;
    void _paintTextBoxes(QPainter &canvas) const;

    QSizeF _pageSize;
    PaperStyle _paper;
    StrokeList _strokes;
    Options _options;
    std::vector<BoxSnapshot> _boxes;
};
