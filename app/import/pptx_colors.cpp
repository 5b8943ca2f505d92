// Slide colours: the five colour kinds, the scheme lookup through the
// master's colour map and theme, modifiers in HSL and the fill rule.
#include "import/pptx_context.h"

#include "import/word_reader.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace pptx {

namespace {

double clamp01(double v) { return std::clamp(v, 0.0, 1.0); }

// The non-negative remainder of a / b.
double modulo(double a, double b)
{
    // fmod takes the sign of a, so a negative remainder is moved up by b: modulo(-0.5, 6) is 5.5.
    // This holds for a positive b, as each caller here passes.
    const double m = std::fmod(a, b);
    return m < 0 ? m + b : m;
}

std::optional<Color> preset(const char *name)
{
    static const std::pair<const char *, quint32> table[] = {
        {"black", 0xFF000000}, {"white", 0xFFFFFFFF}, {"red", 0xFFFF0000},  {"green", 0xFF008000},
        {"blue", 0xFF0000FF},  {"yellow", 0xFFFFFF00}, {"gray", 0xFF808080}, {"grey", 0xFF808080},
        {"orange", 0xFFFFA500},
    };
    if (!name)
        return std::nullopt;
    for (const auto &[key, argb] : table)
        if (std::strcmp(key, name) == 0)
            return Color::fromArgb(argb);
    return std::nullopt;
}

// A component of an scrgbClr: thousandths of a percent to a byte, of which
// only the low 8 bits of the rounded value count.
double linearByte(OfficeXml element, std::string_view attribute)
{
    const double v = element.number(attribute).value_or(0);
    // 50000 becomes 127.5, rounds to 128 and gives 128 / 255. Values above 100% wrap instead of
    // clamping: 150000 rounds to 383, and 383 - 256 leaves 127.
    const double byte = modulo(std::round(v / 100000 * 255), 256);
    return byte / 255;
}

// color() treats whatever passes here and is not one of the first four as scrgbClr, so a new name
// needs its own branch there.
bool isColorKind(std::string_view name)
{
    return name == "srgbClr" || name == "schemeClr" || name == "sysClr" || name == "prstClr" || name == "scrgbClr";
}

} // namespace

Color Color::fromArgb(quint32 argb)
{
    return Color{double((argb >> 24) & 0xFF) / 255, double((argb >> 16) & 0xFF) / 255,
                 double((argb >> 8) & 0xFF) / 255, double(argb & 0xFF) / 255};
}

quint32 Color::argb() const
{
    auto byte = [](double v) { return quint32(std::lround(clamp01(v) * 255)); };
    return byte(a) << 24 | byte(r) << 16 | byte(g) << 8 | byte(b);
}

_Hsl _Hsl::fromColor(const Color &color)
{
    const double max = std::max({color.r, color.g, color.b});
    const double min = std::min({color.r, color.g, color.b});
    const double d = max - min;
    _Hsl out;
    out.alpha = color.a;
    out.lightness = (max + min) / 2;
    // A grey has no hue. Leaving here also avoids dividing by zero below, since with components
    // from 0 to 1 a lightness of 0 or 1 occurs only when all three are equal.
    if (d == 0)
        return out;
    out.saturation = clamp01(d / (1 - std::abs(2 * out.lightness - 1)));
    // The strongest component picks the sector. (1, 0.5, 0) gives 0.5 × 60 = 30 degrees; (1, 0,
    // 0.5) gives -0.5, which modulo turns into 5.5 and so 330.
    if (max == color.r)
        out.hue = modulo((color.g - color.b) / d, 6) * 60;
    else if (max == color.g)
        out.hue = ((color.b - color.r) / d + 2) * 60;
    else
        out.hue = ((color.r - color.g) / d + 4) * 60;
    return out;
}

Color _Hsl::toColor() const
{
    // c is the spread between the strongest and weakest component, x places the middle one, and m
    // lifts all three to the lightness. Hue 30 with saturation 1 and lightness 0.5 gives c = 1, x
    // = 0.5, m = 0 and so (1, 0.5, 0).
    const double c = (1 - std::abs(2 * lightness - 1)) * saturation;
    const double x = c * (1 - std::abs(modulo(hue / 60, 2) - 1));
    double r = 0, g = 0, b = 0;
    switch (int(std::floor(hue / 60))) {
    case 0: r = c, g = x; break;
    case 1: r = x, g = c; break;
    case 2: g = c, b = x; break;
    case 3: g = x, b = c; break;
    case 4: r = x, b = c; break;
    default: r = c, b = x; break;
    }
    const double m = lightness - c / 2;
    return Color{alpha, clamp01(r + m), clamp01(g + m), clamp01(b + m)};
}

std::optional<Color> _hex(const char *text)
{
    if (!text)
        return std::nullopt;
    if (const std::optional<quint32> argb = docx::_hexColor(QString::fromLatin1(text)))
        return Color::fromArgb(*argb);
    return std::nullopt;
}

Color _modify(Color color, OfficeXml element)
{
    // Modifiers apply in document order, each to the result of the one before. On black, lumMod
    // 50% then lumOff 50% gives lightness 0 and then 0.5; the other way round it ends at 0.25.
    for (OfficeXml modifier : element.children()) {
        const std::string_view name = modifier.localName();
        const double v = modifier.number("val").value_or(100000) / 100000;
        auto blend = [&](double toward) {
            // toward at v = 0, the colour itself at v = 1
            color = Color{clamp01(1 * (1 - v) + color.a * v), clamp01(toward * (1 - v) + color.r * v),
                          clamp01(toward * (1 - v) + color.g * v), clamp01(toward * (1 - v) + color.b * v)};
        };
        if (name == "lumMod" || name == "lumOff") {
            _Hsl hsl = _Hsl::fromColor(color);
            hsl.lightness = clamp01(name == "lumMod" ? hsl.lightness * v : hsl.lightness + v);
            color = hsl.toColor();
        } else if (name == "tint") {
            blend(1);
        } else if (name == "shade") {
            blend(0);
        } else if (name == "alpha") {
            color.a = clamp01(v);
        }
    }
    return color;
}

_SlideContext::_SlideContext(_DeckReader &reader, OfficeXml layout, std::shared_ptr<const _Master> master)
    : reader(reader), layout(layout), master(std::move(master))
{
}

std::optional<Color> _SlideContext::color(OfficeXml element) const
{
    if (!element)
        return std::nullopt;
    // The first child of a known kind decides; its own children are the modifiers, which is why
    // _modify gets kind and not element.
    OfficeXml kind;
    for (OfficeXml c : element.children())
        if (isColorKind(c.localName())) {
            kind = c;
            break;
        }
    if (!kind)
        return std::nullopt;
    std::optional<Color> found;
    const std::string_view name = kind.localName();
    if (name == "srgbClr") {
        found = _hex(kind.attrText("val"));
    } else if (name == "schemeClr") {
        found = _scheme(kind.attr("val").value_or(QString()));
    } else if (name == "sysClr") {
        found = _hex(kind.attrText("lastClr"));
        // Without a readable lastClr, window becomes white and every other system colour black.
        if (!found) {
            const char *val = kind.attrText("val");
            found = Color::fromArgb(val && std::strcmp(val, "window") == 0 ? 0xFFFFFFFF : 0xFF000000);
        }
    } else if (name == "prstClr") {
        found = preset(kind.attrText("val"));
    } else {
        found = Color{1, linearByte(kind, "r"), linearByte(kind, "g"), linearByte(kind, "b")};
    }
    if (!found)
        return std::nullopt;
    return _modify(*found, kind);
}

std::optional<Color> _SlideContext::_scheme(const QString &name) const
{
    if (!master)
        return std::nullopt;
    // The map turns a role into a theme slot, for example bg1 into lt1; an unmapped name stands
    // for itself. If the theme lacks the mapped slot, the original name is tried.
    const QString mapped = master->colorMap.value(name, name);
    const auto &colors = master->theme.colors;
    auto found = colors.constFind(mapped);
    if (found == colors.constEnd())
        found = colors.constFind(name);
    if (found == colors.constEnd())
        return std::nullopt;
    return *found;
}

std::optional<Color> _SlideContext::fillColor(OfficeXml element) const
{
    if (!element)
        return std::nullopt;
    // A solid fill settles the matter even when its colour cannot be resolved; the gradient is
    // then not tried.
    if (OfficeXml solid = element.child("solidFill"))
        return color(solid);
    if (OfficeXml gradient = element.child("gradFill")) {
        const std::vector<OfficeXml> stops = gradient.child("gsLst").childrenNamed("gs");
        if (stops.empty())
            return std::nullopt;
        // One colour stands for the gradient: the middle stop in document order, index 1 of three
        // and also of two.
        return color(stops[stops.size() / 2]);
    }
    return std::nullopt;
}

std::optional<SlideGradient> _SlideContext::fillGradient(OfficeXml element) const
{
    if (!element || element.child("solidFill"))
        return std::nullopt;
    const OfficeXml fill = element.child("gradFill");
    SlideGradient gradient;
    for (OfficeXml stop : fill.child("gsLst").childrenNamed("gs"))
        if (const std::optional<Color> c = color(stop))
            gradient.stops.push_back({std::clamp(stop.number("pos").value_or(0) / 100000, 0.0, 1.0), c->argb()});
    if (gradient.stops.size() < 2)
        return std::nullopt;
    // Stable, so stops at the same position keep their document order, which decides the colour on
    // each side of a hard edge.
    std::stable_sort(gradient.stops.begin(), gradient.stops.end(),
                     [](const GradientStop &a, const GradientStop &b) { return a.position < b.position; });
    if (const OfficeXml path = fill.child("path")) {
        gradient.radial = true;
        const OfficeXml to = path.child("fillToRect");
        auto fraction = [&](std::string_view side) { return std::clamp(to.number(side).value_or(0) / 100000, -1.0, 2.0); };
        // The sides are insets from the edges: 50000 on all four gives the point (0.5, 0.5), and
        // none at all gives the full unit square.
        gradient.focus = QRectF(QPointF(fraction("l"), fraction("t")), QPointF(1 - fraction("r"), 1 - fraction("b")));
    } else if (const OfficeXml line = fill.child("lin")) {
        // The attribute counts 60000ths of a degree: 5400000 is 90 degrees.
        gradient.angle = line.number("ang").value_or(0) / 60000;
        gradient.scaled = line.flag("scaled").value_or(false);
    }
    return gradient;
}

} // namespace pptx
