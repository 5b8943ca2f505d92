#pragma once

#include <QImage>

#include <memory>
#include <vector>

class QFont;
class QString;
class QTextLayout;

// Rich text laid out for rendered pages (Word pages, slides): lines placed
// from the top, each as tall as the line height of its tallest span.
namespace text_lines {

// Pages are drawn at 72 dots per inch so that a font's point size is its size in pixels.
inline constexpr int dotsPerMeter72 = 2835;

// A 1-by-1 image at 72 dots per inch, for fonts and layouts made before a page exists.
QImage metricsDevice();

// A paragraph (or part of one) laid out: its lines placed from the top.
struct TextBlock {
    TextBlock();
    TextBlock(TextBlock &&) noexcept;
    TextBlock &operator=(TextBlock &&) noexcept;
    ~TextBlock();

    std::unique_ptr<QTextLayout> layout;
    std::vector<double> lineHeights;
    std::vector<int> lineStarts;
    double height = 0;
};

// The characters [start, end) of the layout's text and their line height in pixels.
struct Span {
    int start;
    int end;
    double lineHeight;
};

// A bullet or list label as the font's own face draws it: "•" when the face
// has no glyph for one of its characters (which another face on the machine
// would draw, or a box).
QString drawableLabel(const QString &label, const QFont &font);

// Lines of a layout, each as tall as its tallest span's line height; the
// extra room of a line box is shared in proportion to ascent and descent.
void layOutLines(TextBlock &block, const std::vector<Span> &spans, double maxWidth, double firstIndent);

} // namespace text_lines
