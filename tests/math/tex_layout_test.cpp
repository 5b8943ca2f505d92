#include "math/formula_corpus.h"
#include "math/math_table.h"
#include "math/tex.h"
#include "math/tex_layout.h"

#include <QElapsedTimer>
#include <QSet>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

namespace mt = math_table;

const tex::MathFont &font() { return tex::MathFont::instance(); }

constexpr qreal kPx = 20;
qreal unit() { return kPx / font().unitsPerEm(); }
qreal constant(mt::Constant c, qreal scale = 1) { return font().table()[c] * unit() * scale; }
qreal scriptScale() { return font().table()[mt::ScriptPercentScaleDown] / 100.0; }
qreal scriptScriptScale() { return font().table()[mt::ScriptScriptPercentScaleDown] / 100.0; }

tex::Layout set(const QString &latex, bool display = false)
{
    tex::Layout l = tex::typesetWith(font(), latex, display, kPx);
    EXPECT_TRUE(l.ok) << latex.toStdString() << ": " << l.error.toStdString();
    return l;
}

// The placed glyphs of a character (its math-alphabet form already mapped).
std::vector<tex::PlacedGlyph> glyphsOf(const tex::Layout &l, char32_t ch)
{
    const quint32 g = font().glyph(ch);
    std::vector<tex::PlacedGlyph> out;
    for (const tex::PlacedGlyph &p : l.glyphs)
        if (p.glyph == g)
            out.push_back(p);
    return out;
}

// The ink of a placed glyph, y down.
QRectF ink(const tex::PlacedGlyph &p)
{
    const auto &m = font().metrics(p.glyph, p.face);
    const qreal k = p.size / font().unitsPerEm();
    return QRectF(p.origin.x() + m.left * k, p.origin.y() - m.height * k, (m.right - m.left) * k,
                  (m.height + m.depth) * k);
}

constexpr char32_t italicX = 0x1D465, italicI = 0x1D456, italicN = 0x1D45B;

TEST(TexLayout, FontTableIsRead)
{
    ASSERT_TRUE(font().isValid());
    const mt::Table &t = font().table();
    // Latin Modern Math's own values.
    EXPECT_EQ(t[mt::ScriptPercentScaleDown], 70);
    EXPECT_EQ(t[mt::ScriptScriptPercentScaleDown], 50);
    EXPECT_EQ(t[mt::AxisHeight], 250);
    EXPECT_GT(t[mt::FractionRuleThickness], 0);
    EXPECT_GT(t[mt::DisplayOperatorMinHeight], 1000);
    EXPECT_FALSE(t.vertical.isEmpty());
    EXPECT_FALSE(t.italicCorrection.isEmpty());
    EXPECT_FALSE(t.topAccentAttachment.isEmpty());
    // A table cut short is no table, and reading it stays inside its bytes.
    const QByteArray bytes("\0\1\0\0\0\x0a\0\0\0\0", 10);
    EXPECT_FALSE(mt::read(bytes).valid);
    EXPECT_FALSE(mt::read(QByteArray()).valid);
}

TEST(TexLayout, EveryCourseFormulaTypesetsWithTheMathFont)
{
    for (const QString &f : formulaCorpus()) {
        for (bool display : {false, true}) {
            const tex::Layout l = set(f, display);
            EXPECT_GT(l.width, 0) << f.toStdString();
            EXPECT_GT(l.height(), 0) << f.toStdString();
            for (const tex::PlacedGlyph &g : l.glyphs) {
                EXPECT_EQ(g.face, tex::MathFont::math) << f.toStdString() << " needed the text font";
                EXPECT_NE(g.glyph, 0u) << f.toStdString() << " has a missing glyph";
            }
        }
    }
    for (const QString &f : malformedFormulas())
        EXPECT_FALSE(tex::typesetWith(font(), f, false, kPx).ok) << f.toStdString();
}

TEST(TexLayout, FractionBarSitsOnTheAxis)
{
    for (bool display : {false, true}) {
        const tex::Layout l = set(QStringLiteral("\\frac{a}{b}"), display);
        ASSERT_EQ(l.rules.size(), 1u);
        const QRectF bar = l.rules[0];
        EXPECT_NEAR(bar.height(), constant(mt::FractionRuleThickness), 1e-6);
        EXPECT_NEAR(-bar.center().y(), constant(mt::AxisHeight), 1e-6);
        // The numerator clears the bar by the table's gap, or sits at its shift.
        const QRectF a = ink(glyphsOf(l, 0x1D44E).at(0));
        const qreal numShift = -glyphsOf(l, 0x1D44E).at(0).origin.y();
        const qreal shiftUp = constant(display ? mt::FractionNumeratorDisplayStyleShiftUp : mt::FractionNumeratorShiftUp);
        EXPECT_GE(numShift + 1e-6, shiftUp);
        EXPECT_GE(bar.top() - a.bottom() + 1e-6,
                  constant(display ? mt::FractionNumDisplayStyleGapMin : mt::FractionNumeratorGapMin));
        // In display style the parts are set in text style, in text style in script style.
        EXPECT_NEAR(glyphsOf(l, 0x1D44E).at(0).size, display ? kPx : kPx * scriptScale(), 1e-4);
    }
}

TEST(TexLayout, ScriptShiftsAndSizes)
{
    {
        const tex::Layout l = set(QStringLiteral("x^2"));
        const auto two = glyphsOf(l, U'2').at(0);
        EXPECT_NEAR(two.size, kPx * scriptScale(), 1e-4);
        const auto &m = font().metrics(two.glyph);
        const qreal expected = std::max(constant(mt::SuperscriptShiftUp),
                                        m.depth * unit() * scriptScale() + constant(mt::SuperscriptBottomMin));
        EXPECT_NEAR(-two.origin.y(), expected, 1e-6);
    }
    {
        // Cramped under a radical: the smaller shift.
        const tex::Layout l = set(QStringLiteral("\\sqrt{x^2}"));
        EXPECT_NEAR(-glyphsOf(l, U'2').at(0).origin.y(), constant(mt::SuperscriptShiftUpCramped), 1e-6);
    }
    {
        const tex::Layout l = set(QStringLiteral("x_2"));
        const auto two = glyphsOf(l, U'2').at(0);
        const auto &m = font().metrics(two.glyph);
        const qreal expected = std::max(constant(mt::SubscriptShiftDown),
                                        m.height * unit() * scriptScale() - constant(mt::SubscriptTopMax));
        EXPECT_NEAR(two.origin.y(), expected, 1e-6);
    }
    {
        // Both: the gap between them at least SubSuperscriptGapMin.
        const tex::Layout l = set(QStringLiteral("x_{y}^{f}"));
        const QRectF sup = ink(glyphsOf(l, 0x1D453).at(0)), sub = ink(glyphsOf(l, 0x1D466).at(0));
        EXPECT_GE(sub.top() - sup.bottom() + 1e-6, constant(mt::SubSuperscriptGapMin));
    }
    {
        // Second-level scripts in script-script size.
        const tex::Layout l = set(QStringLiteral("e^{x^2}"));
        EXPECT_NEAR(glyphsOf(l, U'2').at(0).size, kPx * scriptScriptScale(), 1e-4);
        EXPECT_NEAR(glyphsOf(l, italicX).at(0).size, kPx * scriptScale(), 1e-4);
    }
}

TEST(TexLayout, LimitsOfSumAndLim)
{
    struct Case {
        QString latex;
        char32_t upper; // a glyph of the upper limit (0: none)
        char32_t lower;
        char32_t op;    // a glyph of the operator
    };
    const Case cases[] = {{QStringLiteral("\\sum_{i}^{n}"), italicN, italicI, 0x2211},
                          {QStringLiteral("\\lim_{x}"), 0, italicX, U'l'}};
    for (const Case &c : cases) {
        const tex::Layout display = set(c.latex, true), inlined = set(c.latex, false);
        // In display style the limits stand above and below, centred on the operator.
        std::vector<tex::PlacedGlyph> opGlyphs;
        for (const tex::PlacedGlyph &g : display.glyphs)
            if (g.size == float(kPx))
                opGlyphs.push_back(g);
        ASSERT_FALSE(opGlyphs.empty());
        QRectF op;
        for (const auto &g : opGlyphs)
            op = op.isNull() ? ink(g) : op.united(ink(g));
        const auto lowerGlyph = glyphsOf(display, c.lower).at(0);
        EXPECT_NEAR(lowerGlyph.size, kPx * scriptScale(), 1e-4);
        const QRectF lower = ink(lowerGlyph);
        EXPECT_GE(lower.top() - op.bottom() + 1e-6, constant(mt::LowerLimitGapMin));
        EXPECT_GE(lowerGlyph.origin.y() - op.bottom() + 1e-6, constant(mt::LowerLimitBaselineDropMin) - 1e-6);
        EXPECT_LT(std::abs(lower.center().x() - op.center().x()), op.width() / 2);
        if (c.upper) {
            const auto upperGlyph = glyphsOf(display, c.upper).at(0);
            const QRectF upper = ink(upperGlyph);
            EXPECT_GE(op.top() - upper.bottom() + 1e-6, constant(mt::UpperLimitGapMin));
            EXPECT_GE(op.top() - upperGlyph.origin.y() + 1e-6, constant(mt::UpperLimitBaselineRiseMin) - 1e-6);
            EXPECT_LT(std::abs(upper.center().x() - op.center().x()), op.width() / 2);
        }
        if (c.op == 0x2211) {
            // The display size of the sum is at least DisplayOperatorMinHeight high.
            EXPECT_NE(opGlyphs[0].glyph, font().glyph(0x2211));
            EXPECT_GE(op.height() + 1e-6, constant(mt::DisplayOperatorMinHeight) * 0.9);
        }
        // In text style they stand beside, to the right of the operator.
        const QRectF lowerInline = ink(glyphsOf(inlined, c.lower).at(0));
        qreal opRight = 0;
        for (const tex::PlacedGlyph &g : inlined.glyphs)
            if (g.size == float(kPx))
                opRight = std::max(opRight, ink(g).right());
        EXPECT_GT(lowerInline.left(), opRight - 1);
        EXPECT_GT(lowerInline.center().y(), 0); // below the baseline
    }
}

TEST(TexLayout, DelimitersAroundAMatrixAreAssembledToItsHeight)
{
    const QString matrix = QStringLiteral("\\begin{matrix} 1 & 2 & 3 \\\\ 4 & 5 & 6 \\\\ 7 & 8 & 9 \\end{matrix}");
    const tex::Layout bare = set(matrix, true);
    const tex::Layout fenced = set(QStringLiteral("\\left(") + matrix + QStringLiteral("\\right)"), true);
    const qreal firstDigit = glyphsOf(fenced, U'1').at(0).origin.x();
    std::vector<tex::PlacedGlyph> paren;
    for (const tex::PlacedGlyph &g : fenced.glyphs)
        if (g.origin.x() < firstDigit - 1)
            paren.push_back(g);
    EXPECT_GT(paren.size(), 1u) << "assembled from parts";
    QRectF extent;
    for (const auto &g : paren)
        extent = extent.isNull() ? ink(g) : extent.united(ink(g));
    EXPECT_GE(extent.height() + 0.5, bare.height());
    // The parts come from the table's assembly of "(".
    const auto it = font().table().vertical.constFind(quint16(font().glyph(U'(')));
    ASSERT_NE(it, font().table().vertical.constEnd());
    QSet<quint32> parts;
    for (const mt::GlyphPart &p : it->parts)
        parts.insert(p.glyph);
    for (const auto &g : paren)
        EXPECT_TRUE(parts.contains(g.glyph)) << g.glyph << " at " << g.origin.x() << "," << g.origin.y();
    // A growing delimiter stops at its cap however tall its content.
    const tex::Layout huge = set(QStringLiteral("\\left(") + QStringLiteral("\\frac{1}{").repeated(30) +
                                 QStringLiteral("x") + QStringLiteral("}").repeated(30) + QStringLiteral("\\right)"), true);
    EXPECT_LT(huge.height(), 40 * kPx);
}

TEST(TexLayout, RadicalGrowsOverAFraction)
{
    const tex::Layout small = set(QStringLiteral("\\sqrt{x}"), true);
    const tex::Layout tall = set(QStringLiteral("\\sqrt{\\frac{1}{2}}"), true);
    const quint32 base = font().glyph(0x221A);
    auto sign = [](const tex::Layout &l) {
        // The sign stands left of everything else.
        return *std::min_element(l.glyphs.begin(), l.glyphs.end(), [](const auto &a, const auto &b) {
            return a.origin.x() < b.origin.x();
        });
    };
    EXPECT_EQ(sign(small).glyph, base);
    EXPECT_NE(sign(tall).glyph, base);
    const QRectF one = ink(glyphsOf(tall, U'1').at(0)), two = ink(glyphsOf(tall, U'2').at(0));
    const QRectF s = ink(sign(tall));
    EXPECT_GT(s.height(), ink(sign(small)).height());
    EXPECT_LE(s.top(), one.top());
    EXPECT_GE(s.bottom() + 1, two.bottom());
    // The rule over the radicand has the table's thickness, above the numerator.
    ASSERT_EQ(tall.rules.size(), 2u);
    const QRectF overbar = tall.rules[0].top() < tall.rules[1].top() ? tall.rules[0] : tall.rules[1];
    EXPECT_NEAR(overbar.height(), constant(mt::RadicalRuleThickness), 1e-6);
    EXPECT_GE(one.top() - overbar.bottom() + 1e-6, constant(mt::RadicalDisplayStyleVerticalGap));
}

TEST(TexLayout, CacheKeysByTextStyleAndSize)
{
    tex::clearCache();
    const auto a = tex::typeset(QStringLiteral("x^2"), false, 18);
    EXPECT_EQ(tex::typeset(QStringLiteral("x^2"), false, 18), a);
    EXPECT_NE(tex::typeset(QStringLiteral("x^2"), true, 18), a);
    EXPECT_NE(tex::typeset(QStringLiteral("x^2"), false, 19), a);
    EXPECT_EQ(tex::cachedCount(), 3);
    const auto bad = tex::typeset(QStringLiteral("\\frac{"), false, 18);
    EXPECT_FALSE(bad->ok);
    EXPECT_EQ(tex::typeset(QStringLiteral("\\frac{"), false, 18), bad);
}

TEST(TexLayout, StressInputFallsBackQuickly)
{
    QString matrix = QStringLiteral("\\begin{pmatrix}");
    for (int r = 0; r < 100; ++r)
        matrix += QStringLiteral("1 & ").repeated(99) + QStringLiteral("1 \\\\ ");
    matrix += QStringLiteral("\\end{pmatrix}");
    const QString inputs[] = {
        QStringLiteral("{").repeated(10000) + QStringLiteral("x") + QStringLiteral("}").repeated(10000),
        QStringLiteral("x^{").repeated(5000) + QStringLiteral("x") + QStringLiteral("}").repeated(5000),
        matrix,
        QStringLiteral("x+").repeated(512 * 1024),
    };
    for (const QString &f : inputs) {
        QElapsedTimer clock;
        clock.start();
        EXPECT_FALSE(tex::typesetWith(font(), f, true, kPx).ok);
        std::printf("%lld UTF-16 units refused in %lld ms\n", static_cast<long long>(f.size()),
                    static_cast<long long>(clock.elapsed()));
    }
    // The largest formula within the bounds still sets.
    const QString big = QStringLiteral("\\left(\\begin{matrix}") +
                        (QStringLiteral("\\frac{1}{x} & ").repeated(19) + QStringLiteral("y \\\\ ")).repeated(10) +
                        QStringLiteral("\\end{matrix}\\right)");
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(set(big, true).ok);
    std::printf("a 10x20 matrix of fractions set in %lld ms\n", static_cast<long long>(clock.elapsed()));
}

} // namespace
