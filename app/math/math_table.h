#pragma once

#include <QByteArray>
#include <QHash>

#include <array>
#include <cstdint>
#include <vector>

// The OpenType MATH table of a font, read from its bytes: the constants of
// math layout, italic corrections, accent attachment points, and the size
// variants and glyph assemblies of stretchy glyphs. Values are in font
// design units.
namespace math_table {

// The table's constants in its own order (OpenType MATH, MathConstants).
enum Constant : int {
    ScriptPercentScaleDown, ScriptScriptPercentScaleDown, DelimitedSubFormulaMinHeight, DisplayOperatorMinHeight,
    MathLeading, AxisHeight, AccentBaseHeight, FlattenedAccentBaseHeight, SubscriptShiftDown, SubscriptTopMax,
    SubscriptBaselineDropMin, SuperscriptShiftUp, SuperscriptShiftUpCramped, SuperscriptBottomMin,
    SuperscriptBaselineDropMax, SubSuperscriptGapMin, SuperscriptBottomMaxWithSubscript, SpaceAfterScript,
    UpperLimitGapMin, UpperLimitBaselineRiseMin, LowerLimitGapMin, LowerLimitBaselineDropMin, StackTopShiftUp,
    StackTopDisplayStyleShiftUp, StackBottomShiftDown, StackBottomDisplayStyleShiftDown, StackGapMin,
    StackDisplayStyleGapMin, StretchStackTopShiftUp, StretchStackBottomShiftDown, StretchStackGapAboveMin,
    StretchStackGapBelowMin, FractionNumeratorShiftUp, FractionNumeratorDisplayStyleShiftUp,
    FractionDenominatorShiftDown, FractionDenominatorDisplayStyleShiftDown, FractionNumeratorGapMin,
    FractionNumDisplayStyleGapMin, FractionRuleThickness, FractionDenominatorGapMin, FractionDenomDisplayStyleGapMin,
    SkewedFractionHorizontalGap, SkewedFractionVerticalGap, OverbarVerticalGap, OverbarRuleThickness,
    OverbarExtraAscender, UnderbarVerticalGap, UnderbarRuleThickness, UnderbarExtraDescender, RadicalVerticalGap,
    RadicalDisplayStyleVerticalGap, RadicalRuleThickness, RadicalExtraAscender, RadicalKernBeforeDegree,
    RadicalKernAfterDegree, RadicalDegreeBottomRaisePercent,
    ConstantCount
};

struct Variant {
    std::uint16_t glyph = 0;
    std::uint16_t advance = 0; // height (vertical) or width (horizontal)
};

struct GlyphPart {
    std::uint16_t glyph = 0;
    std::uint16_t startConnector = 0, endConnector = 0, fullAdvance = 0;
    bool extender = false;
};

// A glyph's larger forms, smallest first, and the parts to build it from
// when none is large enough (bottom to top, or left to right).
struct Construction {
    std::vector<Variant> variants;
    std::vector<GlyphPart> parts;
};

struct Table {
    bool valid = false;
    std::array<int, ConstantCount> constants{};
    QHash<std::uint16_t, int> italicCorrection;
    QHash<std::uint16_t, int> topAccentAttachment;
    QHash<std::uint16_t, Construction> vertical, horizontal;
    int minConnectorOverlap = 0;

    int operator[](Constant c) const { return constants[c]; }
};

// Reads the table's bytes (QRawFont::fontTable("MATH")). A table that is
// short or whose offsets point outside it gives valid false; nothing reads
// past the end of the bytes.
Table read(const QByteArray &bytes);

} // namespace math_table
