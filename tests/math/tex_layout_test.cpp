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

// Scripts beside an integral: the font's advance covers the slant, so the
// superscript starts at the advance and the subscript the italic
// correction left of it; a letter's scripts start at its advance, the
// superscript the italic correction right of it. Limits above and below
// stand half the italic correction right and left of the middle. The
// design values are Latin Modern Math's own, read from the font file.
TEST(TexLayout, IntegralScriptsFollowTheItalicCorrection)
{
    const struct {
        const char *latex;
        bool display;
        char32_t base;       // the character the operator or letter is set from
        int advance, italic; // of the glyph set (a display size for \int in display style)
        bool bigOperator;
        bool above;          // limits above and below
    } cases[] = {
        {"\\int_0^1 x\\,dx", true, 0x222B, 999, 591, true, false},
        {"\\int_0^1 x\\,dx", false, 0x222B, 665, 332, true, false},
        {"\\int\\limits_0^1 x\\,dx", true, 0x222B, 999, 591, true, true},
        {"f_0^1", false, 0x1D453, 0, 0, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.latex);
        const tex::Layout l = set(QString::fromUtf8(c.latex), c.display);
        ASSERT_FALSE(l.glyphs.empty());
        const tex::PlacedGlyph base = l.glyphs[0];
        const auto &m = font().metrics(base.glyph);
        const qreal italic = font().table().italicCorrection.value(quint16(base.glyph), 0);
        if (c.bigOperator) {
            EXPECT_EQ(m.advance, c.advance);
            EXPECT_EQ(italic, c.italic);
            if (c.display)
                EXPECT_NE(base.glyph, font().glyph(c.base)); // its display size
        } else {
            EXPECT_EQ(base.glyph, font().glyph(c.base));
            EXPECT_GT(italic, 0);
        }
        const tex::PlacedGlyph upper = glyphsOf(l, U'1').at(0), lower = glyphsOf(l, U'0').at(0);
        const qreal x = base.origin.x();
        if (c.above) {
            const qreal mid = x + m.advance * unit() / 2;
            auto centre = [](const tex::PlacedGlyph &g) {
                return g.origin.x() + font().metrics(g.glyph).advance * g.size / font().unitsPerEm() / 2;
            };
            EXPECT_NEAR(centre(upper), mid + italic * unit() / 2, 1e-4);
            EXPECT_NEAR(centre(lower), mid - italic * unit() / 2, 1e-4);
        } else if (c.bigOperator) {
            EXPECT_NEAR(upper.origin.x() - x, m.advance * unit(), 1e-4);
            EXPECT_NEAR(lower.origin.x() - x, (m.advance - italic) * unit(), 1e-4);
        } else {
            EXPECT_NEAR(upper.origin.x() - x, (m.advance + italic) * unit(), 1e-4);
            EXPECT_NEAR(lower.origin.x() - x, m.advance * unit(), 1e-4);
        }
    }
}

// Nested \left( ... \middle| ... \right): every level sets its list once,
// so thirty levels need little work, and the bars of a level are as tall
// as its parentheses.
TEST(TexLayout, NestedMiddleBarsAreSetOnceAndMatchTheirFences)
{
    auto nested = [](int levels) {
        return QStringLiteral("\\left( x \\middle| ").repeated(levels) + QStringLiteral("\\frac{1}{y}") +
               QStringLiteral(" \\right)").repeated(levels);
    };
    // Work grows with the formula: thirty levels within a bound that a
    // second setting of every level's list (2^30 lists) would pass at once.
    tex::Bounds tight;
    tight.maxLayoutWork = 40 * nested(30).size();
    const tex::Layout deep = tex::typesetWith(font(), nested(30), true, kPx, tight);
    EXPECT_TRUE(deep.ok) << deep.error.toStdString();
    tight.maxLayoutWork = 50;
    const tex::Layout refused = tex::typesetWith(font(), nested(30), true, kPx, tight);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.error, QStringLiteral("formula too large to lay out"));
    EXPECT_TRUE(refused.glyphs.empty());

    // One level: the bar grows as the parentheses do, to the height of
    // what they enclose (less TeX's shortfall), both centred on the axis.
    const tex::Layout one = set(nested(1), true);
    const qreal xAt = glyphsOf(one, italicX).at(0).origin.x(), oneAt = glyphsOf(one, U'1').at(0).origin.x();
    QRectF paren, bar;
    for (const tex::PlacedGlyph &g : one.glyphs) {
        if (g.origin.x() < xAt)
            paren = paren.isNull() ? ink(g) : paren.united(ink(g));
        else if (g.origin.x() > xAt && g.origin.x() < oneAt)
            bar = bar.isNull() ? ink(g) : bar.united(ink(g));
    }
    ASSERT_FALSE(paren.isNull());
    ASSERT_FALSE(bar.isNull());
    const QRectF content = ink(glyphsOf(one, U'1').at(0)).united(ink(glyphsOf(one, 0x1D466).at(0)));
    for (const QRectF &delimiter : {paren, bar}) {
        EXPECT_GE(delimiter.height(), content.height() - 0.5 * kPx);
        EXPECT_NEAR(-delimiter.center().y(), constant(mt::AxisHeight), 0.05 * kPx);
    }
    EXPECT_GT(bar.height(), 0.85 * paren.height());
}

// The extent of the inks of some glyphs.
QRectF inkOf(const std::vector<tex::PlacedGlyph> &glyphs)
{
    QRectF r;
    for (const tex::PlacedGlyph &g : glyphs)
        r = r.isNull() ? ink(g) : r.united(ink(g));
    return r;
}

// The glyphs set at a size between two x positions (origins).
std::vector<tex::PlacedGlyph> between(const tex::Layout &l, qreal from, qreal to, qreal size = kPx)
{
    std::vector<tex::PlacedGlyph> out;
    for (const tex::PlacedGlyph &g : l.glyphs)
        if (g.origin.x() > from && g.origin.x() < to && std::abs(g.size - size) < 1e-3)
            out.push_back(g);
    return out;
}

TEST(TexLayout, BracesFramesStrokesArrowsArraysAndLines)
{
    for (const QString &f : structureFormulas()) {
        for (bool display : {false, true}) {
            const tex::Layout l = set(f, display);
            for (const tex::PlacedGlyph &g : l.glyphs) {
                EXPECT_EQ(g.face, tex::MathFont::math) << f.toStdString() << " needed the text font";
                EXPECT_NE(g.glyph, 0u) << f.toStdString() << " has a missing glyph";
            }
        }
    }
    const qreal axis = constant(mt::AxisHeight);
    // Braces: as wide as the body, the table's gap from it, the label beyond.
    for (const bool over : {false, true}) {
        const tex::Layout l = set(over ? QStringLiteral("\\overbrace{a+b+c}^{n}") : QStringLiteral("\\underbrace{a+b+c}_{n}"));
        const tex::PlacedGlyph a = glyphsOf(l, 0x1D44E).at(0), c = glyphsOf(l, 0x1D450).at(0);
        const QRectF body = inkOf({a, glyphsOf(l, 0x1D44F).at(0), c});
        std::vector<tex::PlacedGlyph> mark;
        for (const tex::PlacedGlyph &g : l.glyphs)
            if (ink(g).bottom() < body.top() - 0.01 || ink(g).top() > body.bottom() + 0.01)
                if (std::abs(g.size - kPx) < 1e-3)
                    mark.push_back(g);
        ASSERT_FALSE(mark.empty()) << over;
        const QRectF brace = inkOf(mark), label = ink(glyphsOf(l, italicN).at(0));
        EXPECT_GE(brace.width(), body.width() - 0.1 * kPx) << over;
        EXPECT_NEAR(brace.center().x(), (a.origin.x() + c.origin.x() + font().metrics(c.glyph).advance * unit()) / 2,
                    0.05 * kPx);
        EXPECT_NEAR(label.center().x(), brace.center().x(), 0.05 * kPx);
        if (over) {
            EXPECT_GE(body.top() - brace.bottom() + 1e-6, constant(mt::StretchStackGapBelowMin));
            EXPECT_LT(label.bottom(), brace.top());
        } else {
            EXPECT_GE(brace.top() - body.bottom() + 1e-6, constant(mt::StretchStackGapAboveMin));
            EXPECT_GT(label.top(), brace.bottom());
        }
    }
    {
        // A frame round the body, 0.3 em clear of its ink.
        const tex::Layout l = set(QStringLiteral("\\boxed{\\frac{a}{b}}"));
        ASSERT_EQ(l.rules.size(), 5u); // the fraction's bar and four sides
        QRectF frame;
        for (const QRectF &r : l.rules)
            frame = frame.isNull() ? r : frame.united(r);
        const QRectF body = inkOf(l.glyphs);
        const qreal t = constant(mt::FractionRuleThickness);
        for (qreal clear : {body.left() - frame.left(), frame.right() - body.right(), body.top() - frame.top(),
                            frame.bottom() - body.bottom()})
            EXPECT_GE(clear, t + 0.3 * kPx - 1e-6);
        EXPECT_LT(body.left() - frame.left(), t + 0.6 * kPx);
        EXPECT_NEAR(frame.left(), 0, 1e-6);
        EXPECT_NEAR(frame.right(), l.width, 1e-6);
    }
    {
        // Crossed out: one line from below the bottom left to above the top right.
        const tex::Layout l = set(QStringLiteral("\\cancel{x+1}"));
        ASSERT_EQ(l.strokes.size(), 1u);
        const QLineF line = l.strokes[0].line;
        const QRectF body = inkOf(l.glyphs);
        EXPECT_LE(line.x1(), body.left());
        EXPECT_GE(line.y1(), body.bottom());
        EXPECT_GE(line.x2(), body.right());
        EXPECT_LE(line.y2(), body.top());
        EXPECT_NEAR(l.strokes[0].width, constant(mt::FractionRuleThickness), 1e-6);
    }
    {
        // Struck through: a slash on the axis across the middle of the atom.
        const tex::Layout l = set(QStringLiteral("a \\not\\perp b"));
        const tex::PlacedGlyph perp = glyphsOf(l, 0x22A5).at(0), slash = glyphsOf(l, U'/').at(0);
        EXPECT_NEAR(ink(slash).center().x(), perp.origin.x() + font().metrics(perp.glyph).advance * unit() / 2, 1e-3);
        EXPECT_NEAR(-ink(slash).center().y(), axis, 1e-3);
        // A relation with a struck form of its own is set as that character.
        EXPECT_EQ(glyphsOf(set(QStringLiteral("a \\not= b")), 0x2260).size(), 1u);
    }
    {
        // Arrows: longer than their labels, the labels above and below them.
        auto arrowOf = [](const tex::Layout &l) {
            return inkOf(between(l, glyphsOf(l, 0x1D434).at(0).origin.x(), glyphsOf(l, 0x1D435).at(0).origin.x()));
        };
        const tex::Layout shortLabel = set(QStringLiteral("A \\xrightarrow{f} B"));
        const tex::Layout longLabel = set(QStringLiteral("A \\xrightarrow[x+y+z]{f+g+h+k} B"));
        const tex::Layout bare = set(QStringLiteral("A \\rightarrow B"));
        const QRectF a1 = arrowOf(shortLabel), a2 = arrowOf(longLabel);
        EXPECT_GE(a1.width(), arrowOf(bare).width() - 1e-6);
        const QRectF labels = inkOf(between(longLabel, a2.left() - 1, a2.right(), kPx * scriptScale()));
        EXPECT_GE(a2.width(), inkOf({glyphsOf(longLabel, 0x1D453).at(0), glyphsOf(longLabel, 0x1D458).at(0)}).width());
        EXPECT_GT(a2.width(), a1.width() + kPx);
        const QRectF f = ink(glyphsOf(longLabel, 0x1D453).at(0)), z = ink(glyphsOf(longLabel, 0x1D467).at(0));
        EXPECT_GE(a2.top() - f.bottom() + 1e-6, constant(mt::UpperLimitGapMin));
        EXPECT_GE(z.top() - a2.bottom() + 1e-6, constant(mt::LowerLimitGapMin));
        EXPECT_NEAR(labels.center().x(), a2.center().x(), 0.2 * kPx);
        // The arrow stays on the axis.
        EXPECT_NEAR(-a1.center().y(), axis, 0.1 * kPx);
    }
    {
        // An array: columns aligned as asked, a rule between them.
        const tex::Layout l = set(QStringLiteral("\\begin{array}{r|l} 10 & 1 \\\\ 2 & 345 \\end{array}"));
        auto right = [](const tex::PlacedGlyph &g) { return ink(g).right(); };
        const auto zeros = glyphsOf(l, U'0'), twos = glyphsOf(l, U'2'), ones = glyphsOf(l, U'1'),
                   threes = glyphsOf(l, U'3');
        ASSERT_EQ(ones.size(), 2u);
        const tex::PlacedGlyph secondOne = ones[0].origin.x() > ones[1].origin.x() ? ones[0] : ones[1];
        EXPECT_NEAR(zeros.at(0).origin.x() + font().metrics(zeros[0].glyph).advance * unit(),
                    twos.at(0).origin.x() + font().metrics(twos[0].glyph).advance * unit(), 1e-4);
        EXPECT_NEAR(secondOne.origin.x(), threes.at(0).origin.x(), 1e-4);
        ASSERT_EQ(l.rules.size(), 1u);
        const QRectF rule = l.rules[0];
        EXPECT_GT(rule.left(), right(zeros[0]));
        EXPECT_LT(rule.right(), ink(secondOne).left());
        EXPECT_GE(rule.height(), ink(ones[0]).united(ink(twos[0])).height());
    }
    {
        // Lines broken at the top: each centred, the second a line lower.
        const tex::Layout l = set(QStringLiteral("a = 1 \\\\ b + c = 22"), true);
        const tex::PlacedGlyph a = glyphsOf(l, 0x1D44E).at(0), b = glyphsOf(l, 0x1D44F).at(0);
        EXPECT_GE(b.origin.y() - a.origin.y(), 1.2 * kPx - 1e-6);
        std::vector<tex::PlacedGlyph> first, second;
        for (const tex::PlacedGlyph &g : l.glyphs)
            (std::abs(g.origin.y() - a.origin.y()) < 1e-6 ? first : second).push_back(g);
        EXPECT_NEAR(inkOf(first).center().x(), inkOf(second).center().x(), 0.1 * kPx);
        EXPECT_GT(inkOf(second).width(), inkOf(first).width() + kPx);
    }
    {
        // Accents in text are the accented letters of the font.
        const tex::Layout l = set(QStringLiteral("\\text{\\'a\\~n}"));
        ASSERT_EQ(l.glyphs.size(), 2u);
        EXPECT_EQ(l.glyphs[0].glyph, font().glyph(0xE1));
        EXPECT_EQ(l.glyphs[1].glyph, font().glyph(0xF1));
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
