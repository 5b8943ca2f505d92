#pragma once

// The slide reader's inner pieces: colour evaluation, the master and theme
// records, the per-slide reading context with its shape and text readers.
// Used by the reader's own sources and by their tests.

#include "import/office_package.h"
#include "import/pptx.h"
#include "import/slide_model.h"

#include <QHash>
#include <QStringList>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace pptx {

// A colour as four components from 0 to 1 in sRGB. Modifiers work on these
// unrounded; the model keeps them as 8-bit ARGB.
struct Color {
    double a = 1, r = 0, g = 0, b = 0;

    static Color fromArgb(quint32 argb);
    quint32 argb() const;
};

struct _Hsl {
    double alpha = 1;
    double hue = 0; // degrees, 0 up to 360
    double saturation = 0;
    double lightness = 0;

    static _Hsl fromColor(const Color &color);
    Color toColor() const;
};

// "RRGGBB" (exactly six hexadecimal digits) to an opaque colour.
std::optional<Color> _hex(const char *text);
// The colour after the modifiers among the element's children, in order.
Color _modify(Color color, OfficeXml element);
// The number text of an automatic numbering scheme ("arabicPeriod", "romanUcParenBoth", ...).
QString _numbering(const QString &scheme, qint64 n);
// A bullet character, symbol-font characters (plain or private-use) mapped to
// their look-alikes. A typeface of the symbol character set that has no table
// gives "•".
QString _bulletChar(const std::optional<QString> &character, const QString &typeface, bool symbolCharset = false);
// The relationship id (a prefixed "id" attribute), or "".
QString _rid(OfficeXml element);
// The first attribute named "embed" (any prefix).
std::optional<QString> _embed(OfficeXml element);

struct _Theme {
    QHash<QString, Color> colors;
};

struct _Master {
    QString path;
    OfficeXml root;
    _Theme theme;
    QHash<QString, QString> colorMap; // slide colour name (bg1, tx1, ...) -> theme colour name
};

// From a group's child coordinates to slide EMU.
struct _Transform {
    double dx = 0, dy = 0, sx = 1, sy = 1;
    QRectF apply(const QRectF &rect) const;
};

class _DeckReader {
public:
    _DeckReader(OfficePackage &package, bool englishLabels, OfficeXml defaultTextStyle);

    // The slide, or none when it is hidden, missing or not well-formed.
    std::optional<SlideModel> slide(const QString &path);
    std::shared_ptr<const _Master> _master(const std::optional<QString> &path);
    _Theme _theme(const QString &masterPath);
    QString _notes(const QString &slidePath);
    static bool _hasText(const SlideShape &shape);

    // A part that holds a picture, checked once per deck so that every shape
    // showing it shares one reference.
    std::optional<office::PartBytes> pictureBytes(const QString &partPath);
    // The picture a relationship id of a part points to.
    std::optional<office::PartBytes> linkedPicture(const QString &partPath, const std::optional<QString> &id);

    OfficePackage &package;
    const bool englishLabels;
    const OfficeXml defaultTextStyle;

private:
    QHash<QString, std::shared_ptr<const _Master>> _masters; // null: could not be read
    QHash<QString, std::optional<office::PartBytes>> _pictures;
};

class _SlideContext {
public:
    _SlideContext(_DeckReader &reader, OfficeXml layout, std::shared_ptr<const _Master> master);

    // Colours.
    std::optional<Color> color(OfficeXml element) const;
    std::optional<Color> fillColor(OfficeXml element) const;
    // A gradient fill of two or more stops among the element's children, when it has no solid fill.
    std::optional<SlideGradient> fillGradient(OfficeXml element) const;
    std::optional<Color> _scheme(const QString &name) const;

    // Shapes.
    void readTree(OfficeXml tree, const QString &partPath, std::vector<SlideShape> &out, bool decorations = false,
                  const _Transform &transform = {}, int depth = 0);
    std::optional<SlideShape> _shape(OfficeXml sp, const QString &partPath, const _Transform &transform,
                                     bool decorations);
    std::optional<SlideShape> _picture(OfficeXml pic, const QString &partPath, const _Transform &transform);
    void _graphicFrame(OfficeXml frame, const QString &partPath, const _Transform &transform,
                       std::vector<SlideShape> &out, int depth);
    std::optional<std::vector<PathCommand>> _customPath(OfficeXml custGeom) const;
    std::optional<Color> _lineColor(OfficeXml shape) const;
    static double _lineWidth(OfficeXml shape);
    // The head or tail end (headEnd, tailEnd) of the shape's outline; none for "none".
    static std::optional<LineEnd> _lineEnd(OfficeXml shape, std::string_view which);
    static std::optional<QRectF> _frame(OfficeXml element);
    // adj1..adj3 of the element's preset geometry, from its `gd` guides of the form "val N".
    static std::array<std::optional<double>, 3> _adjustments(OfficeXml prstGeom);
    std::pair<OfficeXml, OfficeXml> _inherited(OfficeXml ph) const;
    static bool _sameKind(const QString &a, const QString &b);
    std::optional<std::pair<OfficeXml, QString>> _diagramDrawing(OfficeXml data, const QString &partPath) const;
    QStringList _diagramTexts(OfficeXml data, const QString &partPath) const;
    static std::optional<QString> _attrNamed(OfficeXml element);

    // Text bodies.
    std::optional<SlideText> _text(OfficeXml body, const std::optional<QString> &type,
                                   const std::vector<OfficeXml> &inherited = {}) const;
    std::vector<OfficeXml> _levels(int level, OfficeXml body, const std::vector<OfficeXml> &inherited,
                                   const std::optional<QString> &type) const;

    _DeckReader &reader;
    const OfficeXml layout;
    const std::shared_ptr<const _Master> master;

private:
    std::optional<SlideShape> _connector(OfficeXml cxn, const _Transform &transform);
    void _group(OfficeXml group, const QString &partPath, std::vector<SlideShape> &out, bool decorations,
                const _Transform &transform, int depth);

    int _diagramWalks = 0;
    QStringList _openDrawings; // diagram drawings being walked, outermost first
    mutable int _runsLeft = maxRunsPerSlide;
};

} // namespace pptx
