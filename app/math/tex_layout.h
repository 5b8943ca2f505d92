#pragma once

#include "math/math_table.h"
#include "math/tex.h"

#include <QGlyphRun>
#include <QHash>
#include <QLineF>
#include <QPainterPath>
#include <QRawFont>
#include <QRectF>
#include <QString>

#include <memory>
#include <vector>

class QPainter;

// Lays TeX math out by TeX's rules for math lists, with every constant from
// the math font's OpenType MATH table, and draws it glyph by glyph.
namespace tex {

// The math font (Latin Modern Math) with its MATH table, and a text font for
// the characters it lacks. Design units throughout: the raw fonts are loaded
// at a pixel size of one em in units.
class MathFont {
public:
    enum Face : std::uint8_t { math = 0, text = 1 };

    struct Metrics {
        qreal advance = 0;
        qreal left = 0, right = 0; // ink extent from the origin
        qreal height = 0;          // ink above the baseline
        qreal depth = 0;           // ink below the baseline
    };

    // The process's font, loaded from the asset folder on first use.
    static const MathFont &instance();
    // A font from these files (tests load the same ones by path).
    MathFont(const QString &mathFile, const QString &textFile);

    bool isValid() const { return _valid; }
    qreal unitsPerEm() const { return _upem; }
    const math_table::Table &table() const { return _table; }
    // The glyph of a character in the math font, 0 when it has none.
    quint32 glyph(char32_t ch) const;
    quint32 textGlyph(char32_t ch) const;
    const Metrics &metrics(quint32 glyph, Face face = math) const;
    // The raw font of a face at a pixel size (kept for reuse).
    const QRawFont &raw(Face face, qreal pixelSize) const;

private:
    bool _valid = false;
    qreal _upem = 1000;
    QRawFont _math, _text;
    math_table::Table _table;
    mutable QHash<char32_t, quint32> _glyphs, _textGlyphs;
    mutable QHash<quint32, Metrics> _metrics[2];
    mutable QHash<quint64, QRawFont> _sized;
};

// One glyph of a laid-out formula: its index in a face, its pixel size, and
// its origin from the formula's baseline origin (y grows downwards).
struct PlacedGlyph {
    quint32 glyph = 0;
    MathFont::Face face = MathFont::math;
    float size = 0;
    QPointF origin;
    bool joined = false; // a part of a glyph assembly, drawn in Layout::joined
};

// A straight line drawn with a round pen (a struck-through atom).
struct Stroke {
    QLineF line;
    qreal width = 0;
};

struct Layout {
    bool ok = false;
    QString error;
    qreal width = 0;
    qreal ascent = 0;  // above the baseline
    qreal descent = 0; // below the baseline
    std::vector<PlacedGlyph> glyphs;
    std::vector<QRectF> rules;    // from the baseline origin, y down
    std::vector<Stroke> strokes;  // the same
    std::vector<QGlyphRun> runs;  // the glyphs drawn one by one
    // The parts of assembled glyphs as one outline, so that where they
    // overlap the ink is not laid twice (it would show as dark seams).
    QPainterPath joined;

    qreal height() const { return ascent + descent; }
    // Draws the formula with its baseline origin at origin.
    void paint(QPainter &p, const QPointF &origin, const QColor &color) const;
};

// Sets a formula at a pixel size, in display style or text style. A
// formula that does not parse, or whose layout would take more than a
// bounded amount of work, gives ok false (the caller shows its
// replacement). The work grows linearly with the formula. Laid-out formulas are kept in a cache keyed by the text,
// the style and the size.
std::shared_ptr<const Layout> typeset(const QString &latex, bool display, qreal pixelSize);
// The same, without the cache, with a given font (tests, benchmarks).
Layout typesetWith(const MathFont &font, const QString &latex, bool display, qreal pixelSize,
                   const Bounds &bounds = {});

// Empties the cache (benchmarks measure a cold start with it).
void clearCache();
int cachedCount();

} // namespace tex
