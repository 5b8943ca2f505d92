/*
 * Turns a parsed formula into positioned glyphs, rules and strokes, and paints them. Typesetter
 * walks the node tree and builds nested boxes with y pointing up, scaling the font's design units
 * by the size of the current style; typesetWith then flips the finished box to y down and groups
 * its glyphs into runs. MathFont answers glyph, metric and sized-font queries from caches that
 * fill on demand. typeset puts a cost-bounded cache of shared results in front of this. A
 * Typesetter serves one formula, because its work counter only grows.
 */
#include "math/tex_layout.h"

#include "core/files.h"
#include "ui/fonts.h"

#include <QCache>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace tex {

using math_table::Constant;
namespace mt = math_table;

// ---------------------------------------------------------------- font

MathFont::MathFont(const QString &mathFile, const QString &textFile)
{
    // The size given here is provisional. unitsPerEm is known only once the file is loaded, and
    // the font is then set to that many pixels, so that one pixel equals one design unit and the
    // measured bounds need no conversion.
    _math = QRawFont(mathFile, 1000, QFont::PreferNoHinting);
    if (!_math.isValid())
        return;
    _upem = _math.unitsPerEm();
    _math.setPixelSize(_upem);
    _text = QRawFont(textFile, _upem, QFont::PreferNoHinting);
    _table = mt::read(_math.fontTable("MATH"));
    // Script sizes are a percentage read from this table, so a table with a zero entry would
    // shrink every script to nothing; such a font counts as not valid and typesetWith refuses it.
    _valid = _table.valid && _table[mt::ScriptPercentScaleDown] > 0;
}

const MathFont &MathFont::instance()
{
    // Built on the first call and kept for the life of the program, so the references that
    // Typesetter holds into it stay good.
    static const MathFont font(fonts::mathFontPath(),
                               core::files::assetDir() + QStringLiteral("/fonts/Inter-Regular.otf"));
    return font;
}

namespace {
// Returns 0 when the font has no single glyph for the character, and callers read 0 as missing.
// Misses are cached too, so an absent character is looked up in the font only once.
quint32 lookup(const QRawFont &raw, QHash<char32_t, quint32> &cache, char32_t ch)
{
    auto it = cache.constFind(ch);
    if (it != cache.constEnd())
        return *it;
    quint32 g = 0;
    if (raw.isValid()) {
        const char32_t one[] = {ch};
        const QString s = QString::fromUcs4(one, 1);
        const QList<quint32> gs = raw.glyphIndexesForString(s);
        // A string that shapes to no glyph or to several cannot stand for one character, so it
        // counts as missing.
        if (gs.size() == 1)
            g = gs[0];
    }
    cache.insert(ch, g);
    return g;
}
} // namespace

quint32 MathFont::glyph(char32_t ch) const { return lookup(_math, _glyphs, ch); }
quint32 MathFont::textGlyph(char32_t ch) const { return lookup(_text, _textGlyphs, ch); }

// Gives advance and ink bounds in design units, to be scaled by k(s). The reference points into
// the cache, which the next call may change, so read what you need before asking for another
// glyph.
const MathFont::Metrics &MathFont::metrics(quint32 glyph, Face face) const
{
    auto &cache = _metrics[face];
    auto it = cache.constFind(glyph);
    if (it != cache.constEnd())
        return *it;
    const QRawFont &raw = face == math ? _math : _text;
    Metrics m;
    if (raw.isValid()) {
        const QList<QPointF> adv = raw.advancesForGlyphIndexes(QList<quint32>{glyph}, QRawFont::UseDesignMetrics);
        m.advance = adv.isEmpty() ? 0 : adv[0].x();
        const QRectF r = raw.boundingRect(glyph);
        m.left = r.left();
        m.right = r.right();
        // Qt's bounds have y pointing down, so the top is negated: ink from -700 to 200 becomes
        // height 700 and depth 200. Depth is negative for ink that floats above the baseline.
        m.height = -r.top();
        m.depth = r.bottom();
    }
    return *cache.insert(glyph, m);
}

const QRawFont &MathFont::raw(Face face, qreal pixelSize) const
{
    // The face sits above bit 40 and the size below it in 1/256 pixel steps, so 12.5 px gives 3200
    // and sizes closer than a step share one font.
    const quint64 key = (quint64(face) << 40) | quint64(std::llround(pixelSize * 256));
    auto it = _sized.find(key);
    if (it != _sized.end())
        return *it;
    QRawFont f = face == math ? _math : _text;
    f.setPixelSize(pixelSize);
    // Clearing before the insert keeps the new entry alive for the return, but it ends references
    // from earlier calls. Use the result at once or copy it.
    if (_sized.size() > 256)
        _sized.clear();
    return *_sized.insert(key, f);
}

// ---------------------------------------------------------------- layout

namespace {

// The style a piece is set in. The comparisons rely on the levels being ordered from display
// through text and script to scriptScript, which is also the order of shrinking.
struct Style {
    StyleLevel level = StyleLevel::text;
    bool cramped = false;

    bool display() const { return level == StyleLevel::display; }
    bool script() const { return level >= StyleLevel::script; }
    // Display and text both go to script, and anything smaller goes to scriptScript and stays
    // there, so deep nesting stops shrinking. A superscript inherits crampedness, while a
    // subscript is cramped in every case.
    Style sup() const { return {level <= StyleLevel::text ? StyleLevel::script : StyleLevel::scriptScript, cramped}; }
    Style sub() const { return {sup().level, true}; }
    Style num() const
    {
        // A fraction steps down one level at a time, so display gives text here where a
        // superscript would give script. The denominator uses the same level but is cramped.
        return {level == StyleLevel::display ? StyleLevel::text
                : level == StyleLevel::text  ? StyleLevel::script
                                             : StyleLevel::scriptScript,
                cramped};
    }
    Style den() const { return {num().level, true}; }
    Style crampedStyle() const { return {level, true}; }
};

// One glyph placed relative to the reference point of the box that holds it; add() shifts it each
// time that box is put into a larger one.
struct Item {
    quint32 glyph;
    MathFont::Face face;
    float size;
    qreal x, y;          // y up
    bool joined = false; // a part of an assembly
};

// A laid-out piece: a box with its reference point on the baseline at the
// left, y growing upwards inside.
struct Box {
    // Width, height above the baseline and depth below it. Depth may be negative for a glyph that
    // sits wholly above the baseline, so h + d is the full vertical extent in either case.
    qreal w = 0, h = 0, d = 0;
    std::vector<Item> glyphs;
    std::vector<QRectF> rules; // x, bottom, width, height (y up)
    std::vector<Stroke> strokes; // y up
    AtomClass cls = AtomClass::ord;
    qreal italic = 0;     // italic correction of a lone glyph
    bool isChar = false;  // a lone character (scripts hang from its shape, not its box)
    qreal accentX = -1;   // top accent attachment, -1: the middle

    // Copies the contents only and leaves w, h and d alone, so a caller that places pieces by hand
    // must set the extents itself.
    void add(const Box &b, qreal dx, qreal dy)
    {
        for (const Item &g : b.glyphs)
            glyphs.push_back(Item{g.glyph, g.face, g.size, g.x + dx, g.y + dy, g.joined});
        for (const QRectF &r : b.rules)
            rules.push_back(r.translated(dx, dy));
        for (const Stroke &s : b.strokes)
            strokes.push_back(Stroke{s.line.translated(dx, dy), s.width});
    }
    // Moves the contents up by dy.
    void raise(qreal dy)
    {
        for (Item &g : glyphs)
            g.y += dy;
        for (QRectF &r : rules)
            r.translate(0, dy);
        for (Stroke &s : strokes)
            s.line.translate(0, dy);
        // Height and depth change by opposite amounts, so the total extent stays the same.
        h += dy;
        d -= dy;
    }
    // Appends b to the right, on the same baseline shifted up by dy.
    void append(const Box &b, qreal dy = 0)
    {
        // The contents must go in at the old width before the width grows. As h and d start at 0
        // and only take maxima, a box built by appending never has negative extents: a glyph of
        // depth -3 in an empty box leaves d at 0. The class of b is not taken over.
        add(b, w, dy);
        w += b.w;
        h = std::max(h, b.h + dy);
        d = std::max(d, b.d - dy);
    }
    // Unlike pushing into rules directly, this also grows the extents to cover the rule. The
    // bottom is measured upwards, so a rule at -3.5 asks for a depth of 3.5.
    void rule(qreal x, qreal bottom, qreal width, qreal thickness)
    {
        rules.push_back(QRectF(x, bottom, width, thickness));
        h = std::max(h, bottom + thickness);
        d = std::max(d, -bottom);
    }
};

// Spacing between atom classes (TeX's table): 0 none, 1 thin, 2 medium,
// 3 thick; negative: only in display and text style.
constexpr std::int8_t kSpacing[8][8] = {
    // ord op  bin rel open close punct inner
    {0, 1, -2, -3, 0, 0, 0, -1},     // ord
    {1, 1, 0, -3, 0, 0, 0, -1},      // op
    {-2, -2, 0, 0, -2, 0, 0, -2},    // bin
    {-3, -3, 0, 0, -3, 0, 0, -3},    // rel
    {0, 0, 0, 0, 0, 0, 0, 0},        // open
    {0, 1, -2, -3, 0, 0, 0, -1},     // close
    {-1, -1, 0, -1, -1, -1, -1, -1}, // punct
    {-1, 1, -2, -3, -1, 0, -1, -1},  // inner
};

constexpr qreal kNullDelimiterSpace = 0.12; // em, TeX's \nulldelimiterspace at 10 pt
constexpr qreal kDelimiterFactor = 0.901;   // TeX's \delimiterfactor
constexpr qreal kDelimiterShortfall = 0.5;  // em, TeX's \delimitershortfall
constexpr qreal kMaxDelimiter = 30;         // em: growing delimiters stop here
// Ends the search in assembly() even when repeats add little or no length; the result may then be
// shorter than its target.
constexpr int kMaxRepeats = 200;            // extenders in one assembly

// Moves a plain letter into the Unicode block of mathematical alphabets by its offset from the
// first letter: italic x is 0x1D44E + 23 = 0x1D465. Characters that an alphabet does not cover
// come back unchanged, such as Greek letters in bold or small letters in calligraphic.
char32_t mapAlphabet(char32_t c, Alphabet a)
{
    const bool upper = c >= 'A' && c <= 'Z', lower = c >= 'a' && c <= 'z', digit = c >= '0' && c <= '9';
    const bool greek = (c >= 0x3B1 && c <= 0x3C9);
    auto greekSymbol = [](char32_t c, char32_t base) -> char32_t {
        // ϵ ϑ ϰ ϕ ϱ ϖ follow ∂ after the 25 small letters.
        switch (c) {
        case 0x3F5: return base + 26;
        case 0x3D1: return base + 27;
        case 0x3D5: return base + 29;
        case 0x3F1: return base + 30;
        case 0x3D6: return base + 31;
        default: return 0;
        }
    };
    switch (a) {
    case Alphabet::roman:
        return c;
    case Alphabet::italic:
        // Unicode leaves the slot for italic h empty because the Planck constant sign already had
        // that shape, so this test must come before the range arithmetic.
        if (c == 'h')
            return 0x210E;
        if (upper)
            return 0x1D434 + (c - 'A');
        if (lower)
            return 0x1D44E + (c - 'a');
        if (greek)
            return 0x1D6FC + (c - 0x3B1);
        if (char32_t g = greekSymbol(c, 0x1D6FC + 25))
            return g;
        return c;
    case Alphabet::bold:
        if (upper)
            return 0x1D400 + (c - 'A');
        if (lower)
            return 0x1D41A + (c - 'a');
        if (digit)
            return 0x1D7CE + (c - '0');
        return c;
    case Alphabet::boldItalic:
        if (upper)
            return 0x1D468 + (c - 'A');
        if (lower)
            return 0x1D482 + (c - 'a');
        if (greek)
            return 0x1D736 + (c - 0x3B1);
        if (char32_t g = greekSymbol(c, 0x1D736 + 25))
            return g;
        return c;
    case Alphabet::blackboard: {
        // These capitals were encoded earlier, outside the block, and their slots in it are
        // unassigned. The table has to be asked before the offset is computed.
        static const QHash<char32_t, char32_t> holes = {{'C', 0x2102}, {'H', 0x210D}, {'N', 0x2115}, {'P', 0x2119},
                                                        {'Q', 0x211A}, {'R', 0x211D}, {'Z', 0x2124}};
        if (holes.contains(c))
            return holes[c];
        if (upper)
            return 0x1D538 + (c - 'A');
        if (lower)
            return 0x1D552 + (c - 'a');
        if (digit)
            return 0x1D7D8 + (c - '0');
        return c;
    }
    case Alphabet::calligraphic: {
        // The same kind of gap as for blackboard, with a different set of letters.
        static const QHash<char32_t, char32_t> holes = {{'B', 0x212C}, {'E', 0x2130}, {'F', 0x2131},
                                                        {'H', 0x210B}, {'I', 0x2110}, {'L', 0x2112},
                                                        {'M', 0x2133}, {'R', 0x211B}};
        if (holes.contains(c))
            return holes[c];
        if (upper)
            return 0x1D49C + (c - 'A');
        return c;
    }
    }
    return c;
}

// Lays out one formula. list() sets a row and its spacing, node() sets one atom with its scripts,
// and the two call each other down the tree. It keeps references to the font and its table, so the
// font must outlive it.
class Typesetter {
public:
    Typesetter(const MathFont &f, qreal px, std::int64_t maxWork) : _f(f), _t(f.table()), _px(px), _maxWork(maxWork) {}

    // Past the bound on work every atom is left empty and the formula is refused.
    bool failed() const { return _work > _maxWork; }

    // Sets a list of atoms. A list between \left and \right gives the extent
    // of its atoms other than its \middle delimiters in *fenceContent, and
    // those delimiters are sized to it: every atom is set once.
    Box list(const List &nodes, Style style, bool leadingOrd = false, Box *fenceContent = nullptr)
    {
        // Atoms are laid out first and joined later, because the class of an atom, and with it the
        // space before it, can depend on the atom to its right. Each entry keeps its own style
        // since the style may change within the list.
        struct Entry {
            Box box;
            bool atom;
            Style style;
            const Node *middle = nullptr; // set once the rest is
        };
        std::vector<Entry> entries;
        entries.reserve(nodes.size());
        Style cur = style;
        bool hasMiddle = false;
        for (const Node &n : nodes) {
            if (failed())
                return Box();
            if (n.kind == Node::Kind::styleChange) {
                // A style change holds for the rest of this list only, as cur is local, and it
                // does not alter crampedness.
                cur = Style{n.level, cur.cramped};
                continue;
            }
            if (n.kind == Node::Kind::space) {
                Box b;
                // 18 mu make one em of the current style, so 9 mu at 20 px is 10 px. Not being an
                // atom, a space is skipped when classes are compared, and the atoms around it
                // still get their own spacing.
                b.w = n.mu * em(cur) / 18;
                entries.push_back({std::move(b), false, cur});
                continue;
            }
            if (fenceContent && n.kind == Node::Kind::delimiter && n.size == 0) {
                // An empty placeholder holds the position of the delimiter. Its size depends on
                // atoms that may come after it, so it cannot be set yet.
                entries.push_back({Box(), true, cur, &n});
                hasMiddle = true;
                continue;
            }
            entries.push_back({node(n, cur), true, cur});
        }
        if (fenceContent) {
            Box &content = *fenceContent;
            content = Box();
            // The placeholders are still empty here and add nothing to the extent, which is what
            // keeps a middle delimiter from growing to fit itself.
            for (const Entry &e : entries) {
                content.h = std::max(content.h, e.box.h);
                content.d = std::max(content.d, e.box.d);
            }
            // This must happen before the classes are compared below, since the placeholder does
            // not yet carry the class of its node.
            if (hasMiddle) {
                for (Entry &e : entries)
                    if (e.middle)
                        e.box = node(*e.middle, e.style, &content);
            }
        }
        // A binary operator with nothing to combine on its left, or before a
        // relation, closing or punctuation, is ordinary.
        AtomClass prev = leadingOrd ? AtomClass::ord : AtomClass::open;
        Entry *prevAtom = nullptr;
        bool havePrev = leadingOrd;
        // The first pass settles the classes. In "-x" the minus has nothing on its left and
        // becomes ordinary; in "a+-b" the plus stays binary and the minus after it becomes
        // ordinary. The reference c writes into the entry, so the spacing pass sees the result.
        for (Entry &e : entries) {
            if (!e.atom)
                continue;
            AtomClass &c = e.box.cls;
            if (c == AtomClass::bin &&
                (!havePrev || prev == AtomClass::bin || prev == AtomClass::op || prev == AtomClass::rel ||
                 prev == AtomClass::open || prev == AtomClass::punct))
                c = AtomClass::ord;
            // Here the correction runs backwards: a binary operator already accepted turns
            // ordinary once a relation, closing or punctuation follows it.
            if ((c == AtomClass::rel || c == AtomClass::close || c == AtomClass::punct) && prevAtom &&
                prevAtom->box.cls == AtomClass::bin)
                prevAtom->box.cls = AtomClass::ord;
            prev = c;
            prevAtom = &e;
            havePrev = true;
        }
        // An operator at the end of the list has no right operand either.
        if (prevAtom && prevAtom->box.cls == AtomClass::bin)
            prevAtom->box.cls = AtomClass::ord;

        Box out;
        // The second pass starts again with the same left neighbour as the first. With leadingOrd
        // the first atom is spaced as if an ordinary atom stood before it; otherwise nothing goes
        // before it.
        havePrev = leadingOrd;
        prev = AtomClass::ord;
        for (Entry &e : entries) {
            if (e.atom) {
                if (havePrev) {
                    // The order of the AtomClass values must match the rows and columns of the
                    // table. An ordinary atom before a relation gives -3, thus 5 mu in display and
                    // text style, or 5 px at an em of 18 px, and nothing in script styles. The
                    // style of the right-hand atom decides.
                    const int s = kSpacing[int(prev)][int(e.box.cls)];
                    if (s > 0 || (s < 0 && !e.style.script())) {
                        const int kind = std::abs(s);
                        const qreal mu = kind == 1 ? 3 : kind == 2 ? 4 : 5;
                        out.w += mu * em(e.style) / 18;
                    }
                }
                prev = e.box.cls;
                havePrev = true;
            }
            out.append(e.box);
        }
        // A list of exactly one atom hands up the shape data of that atom, so an accent over a
        // single letter can find its attachment point. With a second entry, even a space, the row
        // counts as a plain box.
        if (entries.size() == 1 && entries[0].atom) {
            out.italic = entries[0].box.italic;
            out.isChar = entries[0].box.isChar;
            out.accentX = entries[0].box.accentX;
        }
        return out;
    }

private:
    // The two script sizes are percentages of the base size, not of each other: an entry of 70
    // makes 20 px into 14 px.
    qreal size(Style s) const
    {
        if (s.level == StyleLevel::script)
            return _px * _t[mt::ScriptPercentScaleDown] / 100.0;
        if (s.level == StyleLevel::scriptScript)
            return _px * _t[mt::ScriptScriptPercentScaleDown] / 100.0;
        return _px;
    }
    qreal em(Style s) const { return size(s); }
    // Pixels per design unit in this style, the factor for whatever comes from metrics() or the
    // table.
    qreal k(Style s) const { return size(s) / _f.unitsPerEm(); }
    // For constants that are lengths in design units: 250 units in a font of 1000 per em give 5 px
    // at 20 px. Percentages in the table must be read from _t directly.
    qreal c(Constant c, Style s) const { return _t[c] * k(s); }

    // Makes a box with the glyph's origin at its reference point and an ordinary class. isChar
    // stays false, so a caller that wants a lone character must set it.
    Box glyphBox(quint32 g, MathFont::Face face, Style s)
    {
        const MathFont::Metrics &m = _f.metrics(g, face);
        const qreal kk = k(s);
        Box b;
        b.w = m.advance * kk;
        b.h = m.height * kk;
        b.d = m.depth * kk;
        b.glyphs.push_back(Item{g, face, float(size(s)), 0, 0});
        if (face == MathFont::math) {
            // Glyph ids in an OpenType font fit 16 bits, hence the narrowed key. These tables
            // describe the math font only, so its ids must not be mixed with those of the text
            // face.
            b.italic = _t.italicCorrection.value(quint16(g), 0) * kk;
            const auto a = _t.topAccentAttachment.constFind(quint16(g));
            b.accentX = a != _t.topAccentAttachment.constEnd() ? *a * kk : b.w / 2;
        } else {
            b.accentX = b.w / 2;
        }
        return b;
    }

    Box character(char32_t ch, Style s)
    {
        // The math font comes first and the text font is the fallback. If both lack the character,
        // glyph 0 of the text font is used, so the box holds one glyph in every case and negated()
        // may read the first one unchecked.
        if (quint32 g = _f.glyph(ch))
            return glyphBox(g, MathFont::math, s);
        return glyphBox(_f.textGlyph(ch), MathFont::text, s);
    }

    Box text(const QString &t, Style s)
    {
        Box out;
        // Whole code points are needed, because a character beyond the basic plane takes two
        // QChars. The characters are set side by side by their advances, with no atom spacing.
        const QList<uint> cps = t.toUcs4();
        for (uint cp : cps) {
            Box g = character(cp, s);
            g.italic = 0;
            out.append(g);
        }
        return out;
    }

    // Centres a box on the axis.
    void centre(Box &b, Style s) { b.raise(c(mt::AxisHeight, s) - (b.h - b.d) / 2); }

    // A vertical glyph at least target high (its size variants, then its
    // assembly), centred on the axis when asked.
    Box stretched(char32_t ch, qreal target, Style s, bool toAxis = true)
    {
        // No delimiter was asked for on this side: a narrow gap takes its place, with no ink and
        // no height.
        if (ch == 0) {
            Box b;
            b.w = kNullDelimiterSpace * em(s);
            return b;
        }
        // Capping the target here bounds the size of delimiters and root signs, whatever the
        // height of the body.
        target = std::min(target, kMaxDelimiter * em(s));
        const quint32 base = _f.glyph(ch);
        // A character taken from the text font keeps its natural size, as the table has no
        // variants for it.
        Box b = base ? glyphBox(base, MathFont::math, s) : character(ch, s);
        const auto it = base ? _t.vertical.constFind(quint16(base)) : _t.vertical.constEnd();
        if (it != _t.vertical.constEnd() && b.h + b.d < target) {
            const mt::Construction &con = *it;
            bool found = false;
            // Takes the first variant that reaches the target, so the result is the smallest one
            // as long as the table lists them by growing size.
            for (const mt::Variant &v : con.variants) {
                if (v.advance * k(s) >= target) {
                    b = glyphBox(v.glyph, MathFont::math, s);
                    found = true;
                    break;
                }
            }
            // No single glyph is tall enough, so parts are joined if the font has any, and
            // otherwise the last variant has to do although it falls short.
            if (!found) {
                if (!con.parts.empty())
                    b = assembly(con.parts, target, s);
                else if (!con.variants.empty())
                    b = glyphBox(con.variants.back().glyph, MathFont::math, s);
            }
        }
        // With h = 10, d = 2 and the axis at 5, the middle is at 4, so centring raises the box by
        // 1 to h = 11 and d = 1. An assembly stands on the baseline until this step. radical()
        // turns it off because it places the sign itself.
        if (toAxis)
            centre(b, s);
        b.isChar = false;
        return b;
    }

    // Parts stacked bottom to top (or set left to right), the extenders
    // repeated as often as the length needs, the overlaps spread evenly
    // within what the connectors allow.
    Box assembly(const std::vector<mt::GlyphPart> &parts, qreal target, Style s, bool horizontal = false)
    {
        // Works in pixels of style s throughout. The result has exactly the target length when the
        // overlaps can absorb the excess, and otherwise comes as close as the connectors and the
        // repeat limit permit.
        const qreal kk = k(s);
        const qreal minO = _t.minConnectorOverlap * kk;
        qreal fixedLen = 0, extLen = 0;
        int fixedCount = 0, extCount = 0;
        for (const mt::GlyphPart &p : parts) {
            if (p.extender) {
                extLen += p.fullAdvance * kk;
                ++extCount;
            } else {
                fixedLen += p.fullAdvance * kk;
                ++fixedCount;
            }
        }
        int reps = 0;
        if (extCount > 0) {
            // Finds the fewest repeats that reach the target with the smallest overlap, which is
            // the greatest length a given count can have. Two fixed parts of 10, an extender of 5,
            // an overlap of 1 and a target of 30 give 19, 23, 27 and then 31, so three repeats.
            while (reps < kMaxRepeats) {
                const int count = fixedCount + reps * extCount;
                if (fixedLen + reps * extLen - (count - 1) * minO >= target)
                    break;
                ++reps;
            }
        }
        // Each extender is repeated equally often, which keeps a brace with extenders on both
        // sides of its middle symmetric. With no repeats the extenders drop out.
        std::vector<const mt::GlyphPart *> seq;
        for (const mt::GlyphPart &p : parts) {
            if (p.extender) {
                for (int r = 0; r < reps; ++r)
                    seq.push_back(&p);
            } else {
                seq.push_back(&p);
            }
        }
        Box b;
        // Happens when there are only extenders and the target needs none of them; the code below
        // needs at least one part.
        if (seq.empty())
            return b;
        qreal raw = 0, maxO = 1e9;
        for (std::size_t i = 0; i < seq.size(); ++i) {
            raw += seq[i]->fullAdvance * kk;
            // A joint can overlap no further than the shorter of its two connectors, and the
            // tightest joint sets the limit for them all because one overlap is used throughout.
            if (i > 0)
                maxO = std::min(maxO, std::min(seq[i - 1]->endConnector, seq[i]->startConnector) * kk);
        }
        const int joins = int(seq.size()) - 1;
        // Spreads the excess over the joints. The example above has 35 of raw length, 4 joints and
        // a target of 30, so each overlap is 1.25 and the length comes out at 30.
        qreal overlap = joins > 0 ? (raw - target) / joins : 0;
        // The inner max keeps the upper bound from falling below the lower one when a connector is
        // shorter than the minimum overlap; std::clamp is undefined for crossed bounds.
        overlap = std::clamp(overlap, minO, std::max(minO, maxO));
        qreal y = 0;
        qreal width = 0;
        // y runs along the direction of growth, so it is an x position for a horizontal assembly.
        // Upright parts are lifted by their depth because a glyph's origin need not be at the
        // bottom of its ink.
        for (std::size_t i = 0; i < seq.size(); ++i) {
            const MathFont::Metrics &m = _f.metrics(seq[i]->glyph);
            if (horizontal) {
                // On the baseline, the part's origin at y along it.
                b.glyphs.push_back(Item{seq[i]->glyph, MathFont::math, float(size(s)), y, 0, true});
                b.h = std::max(b.h, m.height * kk);
                b.d = std::max(b.d, m.depth * kk);
            } else {
                // The part's ink starts at y.
                b.glyphs.push_back(Item{seq[i]->glyph, MathFont::math, float(size(s)), 0, y + m.depth * kk, true});
                width = std::max(width, m.advance * kk);
            }
            // The last part has no joint after it, so nothing is taken off and y ends as the full
            // length.
            y += seq[i]->fullAdvance * kk - (i + 1 < seq.size() ? overlap : 0);
        }
        if (horizontal) {
            b.w = y;
            return b;
        }
        b.w = width;
        b.h = y;
        b.d = 0;
        return b;
    }

    // The gate for each atom. Once the work limit is passed, it returns an empty box before any
    // layout, and so the remaining recursion ends quickly.
    Box node(const Node &n, Style s, const Box *fenceContent = nullptr)
    {
        if (failed())
            return Box();
        // The children have added their own work by the time this returns. A box of 3 glyphs and 1
        // rule adds 5, and the same glyphs count again at each enclosing level, so deep nesting
        // uses up the limit faster than length alone.
        Box b = placed(n, s, fenceContent);
        // Each level copies what it holds once more.
        _work += 1 + qint64(b.glyphs.size() + b.rules.size() + b.strokes.size());
        return b;
    }

    Box placed(const Node &n, Style s, const Box *fenceContent)
    {
        // The nucleus is set without its scripts, then these are put above and below it or at its
        // right. The class it carries is what the enclosing list will use for spacing.
        Box nucleus = this->nucleus(n, s, fenceContent);
        const bool isOp = n.kind == Node::Kind::bigOperator || n.kind == Node::Kind::operatorName ||
                          n.kind == Node::Kind::brace;
        if (isOp && (n.hasSup || n.hasSub)) {
            // Automatic limits need both a node that takes them by default and display style, so
            // the same sum has its limits at the side in running text. An explicit choice of above
            // holds in any style.
            const bool above = n.limits == Limits::above ||
                               (n.limits == Limits::automatic && n.limitsByDefault && s.display());
            if (above) {
                const Box sup = n.hasSup ? list(n.sup, s.sup()) : Box();
                const Box sub = n.hasSub ? list(n.sub, s.sub()) : Box();
                return limits(nucleus, n.hasSup ? &sup : nullptr, n.hasSub ? &sub : nullptr, s);
            }
        }
        if (n.hasSup || n.hasSub)
            return scripts(nucleus, n, s);
        // Without scripts the slant of a letter needs room before the next atom. With scripts,
        // scripts() uses the correction to place the superscript instead, which is why it is not
        // added earlier.
        if (nucleus.isChar)
            nucleus.w += nucleus.italic;
        return nucleus;
    }

    Box nucleus(const Node &n, Style s, const Box *fenceContent)
    {
        switch (n.kind) {
        // The only place that marks a glyph as a lone character; list() can pass the mark on.
        case Node::Kind::symbol: {
            Box b = character(mapAlphabet(n.ch, n.alphabet), s);
            b.cls = n.atom;
            b.isChar = true;
            return b;
        }
        case Node::Kind::bigOperator:
            return bigOperator(n, s);
        case Node::Kind::group: {
            Box b = list(n.body, s);
            b.cls = AtomClass::ord;
            return b;
        }
        case Node::Kind::fraction:
            return fraction(n, s);
        case Node::Kind::radical:
            return radical(n, s);
        case Node::Kind::fenced:
            return fenced(n, s);
        case Node::Kind::delimiter: {
            // \big and friends: TeX's four sizes; \middle grows as its fence does.
            static const qreal sizes[] = {0, 1.2, 1.8, 2.4, 3.0};
            // A size of 0 inside a fence follows the content measured by list(). Without a fence
            // the target is 0, so the glyph keeps its natural size. Larger sizes are clamped to
            // the last entry: size 2 at 10 px asks for 18 px.
            Box b = n.size == 0 && fenceContent ? fence(n.ch, *fenceContent, s)
                                                : stretched(n.ch, sizes[std::min<int>(n.size, 4)] * em(s), s);
            b.cls = n.atom;
            return b;
        }
        // The name may be plain text or a set list. Clearing the italic correction keeps limits
        // centred over it, and the operator class gives it the spacing of an operator.
        case Node::Kind::operatorName: {
            Box b = n.body.empty() ? text(n.text, s) : list(n.body, s);
            b.cls = AtomClass::op;
            b.italic = 0;
            b.isChar = false;
            return b;
        }
        case Node::Kind::accent:
            return accent(n, s);
        case Node::Kind::overline: {
            Box body = list(n.body, s.crampedStyle());
            Box b;
            // Appending the body first sets the height that the rule then extends; the extra
            // ascender is blank room above the rule.
            b.append(body);
            const qreal t = c(mt::OverbarRuleThickness, s);
            b.rule(0, body.h + c(mt::OverbarVerticalGap, s), body.w, t);
            b.h += c(mt::OverbarExtraAscender, s);
            return b;
        }
        case Node::Kind::underline: {
            Box body = list(n.body, s);
            Box b;
            b.append(body);
            const qreal t = c(mt::UnderbarRuleThickness, s);
            // The rule is given by its bottom edge, so its thickness counts too: a depth of 2, a
            // gap of 1 and a thickness of 0.5 put it at -3.5.
            b.rule(0, -(body.d + c(mt::UnderbarVerticalGap, s) + t), body.w, t);
            b.d += c(mt::UnderbarExtraDescender, s);
            return b;
        }
        case Node::Kind::text:
            return text(n.text, s);
        case Node::Kind::array:
            return array(n, s);
        case Node::Kind::brace:
            return brace(n, s);
        case Node::Kind::boxed:
            return boxed(n, s);
        case Node::Kind::negated:
            return negated(n, s);
        case Node::Kind::cancel:
            return cancel(n, s);
        case Node::Kind::arrow:
            return arrow(n, s);
        // list() handles these two itself and does not pass them on, so they need no box.
        case Node::Kind::space:
        case Node::Kind::styleChange:
            break;
        }
        return Box();
    }

    Box bigOperator(const Node &n, Style s)
    {
        quint32 g = _f.glyph(n.ch);
        // Only display style enlarges the operator; elsewhere the base glyph stands as it is.
        if (s.display()) {
            // The first size variant at least DisplayOperatorMinHeight high.
            const auto it = _t.vertical.constFind(quint16(g));
            if (it != _t.vertical.constEnd()) {
                const qreal minH = _t[mt::DisplayOperatorMinHeight];
                // The variant is taken before the test, so if none reaches the minimum the last
                // one is used. Both sides are in design units and need no scaling.
                for (const mt::Variant &v : it->variants) {
                    g = v.glyph;
                    if (v.advance >= minH)
                        break;
                }
            }
        }
        Box b = glyphBox(g, MathFont::math, s);
        // The glyph's italic correction is still in the box, and limits() and scripts() both read
        // it to shift what they attach.
        centre(b, s);
        b.cls = AtomClass::op;
        b.isChar = false;
        return b;
    }

    // Limits above and below an operator (either may be missing), centred
    // on it, the upper one half the italic correction right, the lower one
    // half of it left.
    Box limits(Box op, const Box *upper, const Box *lower, Style s)
    {
        const Box sup = upper ? *upper : Box(), sub = lower ? *lower : Box();
        const qreal delta = op.italic;
        const qreal width = std::max({op.w, sup.w, sub.w});
        Box b;
        b.cls = AtomClass::op;
        b.w = width;
        b.add(op, (width - op.w) / 2, 0);
        b.h = op.h;
        b.d = op.d;
        if (upper) {
            // Two minimums act together, one on the clear space and one on the distance to the
            // label's baseline. With 2 and 6, and a label depth of 1, the gap is max(2, 5) = 5 and
            // the baseline lies 6 above the operator.
            const qreal gap = std::max(c(mt::UpperLimitGapMin, s), c(mt::UpperLimitBaselineRiseMin, s) - sup.d);
            const qreal shift = op.h + gap + sup.d;
            b.add(sup, (width - sup.w) / 2 + delta / 2, shift);
            b.h = std::max(b.h, shift + sup.h);
        }
        if (lower) {
            // The mirror image: here the label's height, not its depth, lies between the gap and
            // its baseline.
            const qreal gap = std::max(c(mt::LowerLimitGapMin, s), c(mt::LowerLimitBaselineDropMin, s) - sub.h);
            const qreal shift = op.d + gap + sub.h;
            b.add(sub, (width - sub.w) / 2 - delta / 2, -shift);
            b.d = std::max(b.d, shift + sub.d);
        }
        return b;
    }

    Box scripts(Box base, const Node &n, Style s)
    {
        Box sup, sub;
        if (n.hasSup)
            sup = list(n.sup, s.sup());
        if (n.hasSub)
            sub = list(n.sub, s.sub());
        // u is the shift of the superscript up and v that of the subscript down. A lone character
        // starts from 0 and takes the shifts of the font, while a larger box starts from its own
        // top and bottom so that the scripts stay at its corners.
        qreal u = 0, v = 0;
        if (!base.isChar) {
            u = base.h - c(mt::SuperscriptBaselineDropMax, s);
            v = base.d + c(mt::SubscriptBaselineDropMin, s);
        }
        if (n.hasSup) {
            // Besides the usual shift, the bottom of the superscript must stay at least
            // SuperscriptBottomMin above the baseline, so a deep superscript goes higher.
            u = std::max({u, s.cramped ? c(mt::SuperscriptShiftUpCramped, s) : c(mt::SuperscriptShiftUp, s),
                          sup.d + c(mt::SuperscriptBottomMin, s)});
        }
        if (n.hasSub && !n.hasSup) {
            // A subscript on its own is lowered until its top is no higher than SubscriptTopMax.
            // When both are present, the gap between them is checked instead.
            v = std::max({v, c(mt::SubscriptShiftDown, s), sub.h - c(mt::SubscriptTopMax, s)});
        } else if (n.hasSub) {
            v = std::max(v, c(mt::SubscriptShiftDown, s));
            const qreal gapMin = c(mt::SubSuperscriptGapMin, s);
            const qreal gap = (u - sup.d) - (sub.h - v);
            if (gap < gapMin) {
                // The subscript first takes the whole shortfall, then both move up together, which
                // leaves the gap unchanged. With u = 7, v = 2, sup.d = 1, sub.h = 5 and a gap of 4
                // wanted, v becomes 3; if the superscript's bottom may rise to 8, the lift is 2
                // and the result is u = 9, v = 1.
                v += gapMin - gap;
                const qreal supBottomMax = c(mt::SuperscriptBottomMaxWithSubscript, s);
                const qreal supBottom = u - sup.d;
                if (supBottom < supBottomMax) {
                    // Limited by v, so the lift cannot carry the subscript's baseline above that
                    // of the base.
                    const qreal lift = std::min(supBottomMax - supBottom, v);
                    u += lift;
                    v -= lift;
                }
            }
        }
        Box b;
        const AtomClass cls = base.cls;
        const qreal advance = base.w;
        const qreal delta = base.italic;
        // The superscript stands the italic correction right of the
        // subscript. A letter's advance stops short of its slant, so the
        // subscript starts at the advance; a big operator's advance covers
        // its slant already (the font sets it so), so its superscript does.
        const bool bigOperator = n.kind == Node::Kind::bigOperator;
        const qreal supX = bigOperator ? advance : advance + delta;
        const qreal subX = bigOperator ? advance - delta : advance;
        b.append(base);
        b.w = advance;
        qreal right = advance;
        if (n.hasSup) {
            b.add(sup, supX, u);
            b.h = std::max(b.h, u + sup.h);
            b.d = std::max(b.d, sup.d - u);
            right = std::max(right, supX + sup.w);
        }
        if (n.hasSub) {
            b.add(sub, subX, -v);
            b.h = std::max(b.h, sub.h - v);
            b.d = std::max(b.d, v + sub.d);
            right = std::max(right, subX + sub.w);
        }
        // The wider of the two scripts sets the width, since they share the same horizontal room.
        b.w = right + c(mt::SpaceAfterScript, s);
        // The scripts do not change how the atom is spaced: a relation with a superscript is still
        // a relation.
        b.cls = cls;
        return b;
    }

    Box fraction(const Node &n, Style outer)
    {
        // A forced style changes the level only; crampedness still comes from the surroundings.
        const Style s = n.forcedStyle ? Style{n.level, outer.cramped} : outer;
        const Box num = list(n.body, s.num());
        const Box den = list(n.second, s.den());
        const bool d = s.display();
        const qreal axis = c(mt::AxisHeight, s);
        qreal up, down;
        Box b;
        if (n.withBar) {
            const qreal t = c(mt::FractionRuleThickness, s);
            // The larger of the font's usual shift and the one that clears the bar. With the axis
            // at 5, a bar of 1, a gap of 2 and a depth of 3, the second is 5 + 0.5 + 2 + 3 = 10.5.
            up = std::max(c(d ? mt::FractionNumeratorDisplayStyleShiftUp : mt::FractionNumeratorShiftUp, s),
                          axis + t / 2 + c(d ? mt::FractionNumDisplayStyleGapMin : mt::FractionNumeratorGapMin, s) +
                              num.d);
            // The axis is subtracted because the bar lies above the baseline: a height of 7 with
            // the same values needs 7 + 2 - 5 + 0.5 = 4.5.
            down = std::max(c(d ? mt::FractionDenominatorDisplayStyleShiftDown : mt::FractionDenominatorShiftDown, s),
                            den.h + c(d ? mt::FractionDenomDisplayStyleGapMin : mt::FractionDenominatorGapMin, s) -
                                axis + t / 2);
            const qreal side = kNullDelimiterSpace * em(s);
            const qreal width = std::max(num.w, den.w);
            b.w = width + 2 * side;
            b.add(num, side + (width - num.w) / 2, up);
            b.add(den, side + (width - den.w) / 2, -down);
            b.h = up + num.h;
            b.d = down + den.d;
            b.rule(side, axis - t / 2, width, t);
            b.cls = AtomClass::inner;
            return b;
        }
        up = c(d ? mt::StackTopDisplayStyleShiftUp : mt::StackTopShiftUp, s);
        down = c(d ? mt::StackBottomDisplayStyleShiftDown : mt::StackBottomShiftDown, s);
        const qreal gapMin = c(d ? mt::StackDisplayStyleGapMin : mt::StackGapMin, s);
        const qreal gap = (up - num.d) - (den.h - down);
        // Without a bar the two parts only have to clear each other, so a shortfall is shared
        // equally between them.
        if (gap < gapMin) {
            up += (gapMin - gap) / 2;
            down += (gapMin - gap) / 2;
        }
        Box stack;
        const qreal width = std::max(num.w, den.w);
        stack.w = width;
        stack.add(num, (width - num.w) / 2, up);
        stack.add(den, (width - den.w) / 2, -down);
        stack.h = up + num.h;
        stack.d = down + den.d;
        // Delimiters are centred on the axis, so they must reach twice the larger distance from it
        // to cover both ends. A side with no delimiter becomes the narrow gap of stretched().
        const qreal target = std::max(2 * std::max(stack.h - axis, stack.d + axis),
                                      d ? c(mt::DelimitedSubFormulaMinHeight, s) : 0);
        b.append(stretched(n.left, target, s));
        b.append(stack);
        b.append(stretched(n.right, target, s));
        b.cls = AtomClass::inner;
        return b;
    }

    Box radical(const Node &n, Style s)
    {
        const Box body = list(n.body, s.crampedStyle());
        const qreal t = c(mt::RadicalRuleThickness, s);
        qreal gap = c(s.display() ? mt::RadicalDisplayStyleVerticalGap : mt::RadicalVerticalGap, s);
        const qreal target = body.h + body.d + gap + t;
        // Left on its own baseline, since the sign is aligned by its top further down and not by
        // the axis.
        Box sign = stretched(0x221A, target, s, false);
        const qreal signTotal = sign.h + sign.d;
        // Variants come in steps, so the sign is often taller than needed. Half the excess goes
        // above the body and the rest is left below it: a sign of 30 for a target of 24 adds 3 to
        // the gap.
        if (signTotal > target)
            gap += (signTotal - target) / 2;
        // The sign's top meets the top of the rule.
        const qreal top = body.h + gap + t;
        const qreal shift = top - sign.h;
        Box b;
        if (!n.second.empty()) {
            const Box index = list(n.second, Style{StyleLevel::scriptScript, false});
            const qreal before = c(mt::RadicalKernBeforeDegree, s);
            const qreal after = c(mt::RadicalKernAfterDegree, s);
            // The degree is raised by a share of the sign's height, counted from the sign's
            // bottom, which lies sign.d - shift below the baseline. At 60 percent of 20 with the
            // bottom 5 below, the raise is 7.
            const qreal raise = _t[mt::RadicalDegreeBottomRaisePercent] / 100.0 * signTotal - (sign.d - shift);
            b.w = before;
            b.add(index, before, raise);
            b.h = std::max(b.h, raise + index.h);
            // The kern after the degree may be negative to tuck it into the sign; the bound keeps
            // the sign from starting left of the box.
            b.w = std::max<qreal>(0, before + index.w + after);
        }
        const qreal signX = b.w;
        b.add(sign, signX, shift);
        b.w += sign.w;
        b.h = std::max({b.h, top + c(mt::RadicalExtraAscender, s)});
        b.d = std::max({b.d, sign.d - shift, body.d});
        b.add(body, b.w, 0);
        // The rule begins where the sign ends and its top is level with the sign's top, so the two
        // join. It is pushed directly because the height already includes it.
        b.rules.push_back(QRectF(b.w, top - t, body.w, t));
        b.w += body.w;
        b.cls = AtomClass::ord;
        return b;
    }

    qreal delimiterTarget(const Box &body, Style s) const
    {
        // The body's larger reach from the axis, doubled, is the full cover; TeX lets a delimiter
        // miss it by a factor or by a fixed amount, whichever leaves more. At an em of 10, a reach
        // of 20 gives max(36.04, 35) and a reach of 40 gives max(72.08, 75).
        const qreal axis = c(mt::AxisHeight, s);
        const qreal delta = std::max(body.h - axis, body.d + axis);
        return std::max(2 * delta * kDelimiterFactor, 2 * delta - kDelimiterShortfall * em(s));
    }

    // A delimiter for a body: a size variant within TeX's shortfall, or an
    // assembly that covers the body whole.
    Box fence(char32_t ch, const Box &body, Style s)
    {
        const qreal axis = c(mt::AxisHeight, s);
        const qreal full = 2 * std::max(body.h - axis, body.d + axis);
        Box b = stretched(ch, delimiterTarget(body, s), s);
        // More than one glyph means that stretched() built an assembly. It can be made to any
        // length, so there is no reason to accept the shortfall that a fixed variant may have.
        if (b.glyphs.size() > 1 && b.h + b.d < full)
            b = stretched(ch, full, s);
        return b;
    }

    Box fenced(const Node &n, Style s)
    {
        Box content;
        // The body has to come first, because this call fills content, and both outer delimiters
        // are sized from it. The extent of body itself would include the middle delimiters.
        const Box body = list(n.body, s, false, &content);
        Box b;
        Box left = fence(n.left, content, s);
        left.cls = AtomClass::open;
        b.append(left);
        b.append(body);
        b.append(fence(n.right, content, s));
        b.cls = AtomClass::inner;
        return b;
    }

    Box accent(const Node &n, Style s)
    {
        Box base = list(n.body, s.crampedStyle());
        // The accent stretches on request or when the body has more than one node; otherwise it
        // keeps its base glyph.
        const bool wide = n.size > 0 || n.body.size() > 1;
        quint32 g = _f.glyph(n.ch);
        Box mark;
        if (g) {
            if (wide) {
                const auto it = _t.horizontal.constFind(quint16(g));
                if (it != _t.horizontal.constEnd()) {
                    for (const mt::Variant &v : it->variants) {
                        // g follows the loop so that the attachment lookup below uses the variant
                        // chosen. If none is wide enough, the last one stays.
                        g = v.glyph;
                        if (v.advance * k(s) >= base.w)
                            break;
                    }
                }
            }
            mark = glyphBox(g, MathFont::math, s);
        } else {
            mark = character(n.ch, s);
        }
        const MathFont::Metrics &m = _f.metrics(mark.glyphs.empty() ? 0 : mark.glyphs[0].glyph, mark.glyphs.empty() ? MathFont::math : mark.glyphs[0].face);
        const qreal kk = k(s);
        const auto att = _t.topAccentAttachment.constFind(quint16(g));
        // The accent's attachment point goes over that of the base. Without an entry, the middle
        // of the ink is used rather than of the advance, which for a combining mark can be zero. A
        // g of 0 means the mark came from the text font, whose ids have no place in this table.
        const qreal markX = att != _t.topAccentAttachment.constEnd() && g ? *att * kk : (m.left + m.right) / 2 * kk;
        // A single letter uses its own attachment point, which follows its slant; anything else is
        // marked over its middle.
        const qreal baseX = base.isChar && base.accentX >= 0 ? base.accentX : base.w / 2;
        // Accents are drawn to fit a base of AccentBaseHeight, so only the height beyond it is
        // added; a lower base does not pull the mark down.
        const qreal raise = std::max<qreal>(0, base.h - c(mt::AccentBaseHeight, s));
        Box b;
        b.append(base);
        b.add(mark, baseX - markX, raise);
        b.h = std::max(b.h, raise + m.height * kk);
        // The slant stays known for a superscript that follows, but the height of the accent now
        // counts, so scripts hang from the box.
        b.italic = base.italic;
        b.isChar = false;
        b.cls = AtomClass::ord;
        return b;
    }

    // A horizontal glyph at least target wide: its wider variants, then its
    // assembly.
    Box wide(char32_t ch, qreal target, Style s)
    {
        const quint32 base = _f.glyph(ch);
        Box b = base ? glyphBox(base, MathFont::math, s) : character(ch, s);
        const auto it = base ? _t.horizontal.constFind(quint16(base)) : _t.horizontal.constEnd();
        // The counterpart of stretched() along the baseline, without centring on the axis. Only
        // the assembly needs the cap on the target, as variants are finite.
        if (it != _t.horizontal.constEnd() && b.w < target) {
            bool found = false;
            for (const mt::Variant &v : it->variants) {
                if (v.advance * k(s) >= target) {
                    b = glyphBox(v.glyph, MathFont::math, s);
                    found = true;
                    break;
                }
            }
            if (!found && !it->parts.empty())
                b = assembly(it->parts, std::min(target, kMaxDelimiter * em(s)), s, true);
            else if (!found && !it->variants.empty())
                b = glyphBox(it->variants.back().glyph, MathFont::math, s);
        }
        b.isChar = false;
        b.italic = 0;
        return b;
    }

    // A brace as wide as its body over or under it; the gaps are the
    // table's for stretched stacks.
    Box brace(const Node &n, Style s)
    {
        const bool over = n.ch == 0x23DE;
        // A body with something over it is cramped in other constructions, but here it is the body
        // with the brace below that is.
        const Box body = list(n.body, over ? s : s.crampedStyle());
        const Box mark = wide(n.ch, body.w, s);
        Box b;
        b.w = std::max(body.w, mark.w);
        b.add(body, (b.w - body.w) / 2, 0);
        b.h = body.h;
        b.d = body.d;
        // y is the baseline of the mark. Its depth or its height is added so that the gap lies
        // between the inks and not between the baselines.
        if (over) {
            const qreal y = body.h + c(mt::StretchStackGapBelowMin, s) + mark.d;
            b.add(mark, (b.w - mark.w) / 2, y);
            b.h = y + mark.h;
        } else {
            const qreal y = -(body.d + c(mt::StretchStackGapAboveMin, s) + mark.h);
            b.add(mark, (b.w - mark.w) / 2, y);
            b.d = mark.d - y;
        }
        // As an operator, the brace lets placed() set its scripts as limits, which puts a label
        // beyond it.
        b.cls = AtomClass::op;
        return b;
    }

    // A frame of rule thickness, a padding of 0.3 em inside, round a body
    // set in display style.
    Box boxed(const Node &n, Style s)
    {
        const Box body = list(n.body, Style{StyleLevel::display, s.cramped});
        const qreal t = c(mt::FractionRuleThickness, s), pad = 0.3 * em(s);
        Box b;
        b.w = body.w + 2 * (pad + t);
        b.h = body.h + pad + t;
        b.d = body.d + pad + t;
        // The body moves right by padding and rule, matching the margin already included in the
        // extents. The four rules lie just inside those extents, with the vertical ones running
        // the full height so that the corners are closed.
        b.add(body, pad + t, 0);
        b.rules.push_back(QRectF(0, -b.d, b.w, t));
        b.rules.push_back(QRectF(0, b.h - t, b.w, t));
        b.rules.push_back(QRectF(0, -b.d, t, b.h + b.d));
        b.rules.push_back(QRectF(b.w - t, -b.d, t, b.h + b.d));
        b.cls = AtomClass::ord;
        return b;
    }

    // An atom with a slash through its middle, the slash on the axis.
    Box negated(const Node &n, Style s)
    {
        Box b = list(n.body, s);
        Box slash = character('/', s);
        centre(slash, s);
        // The offset below centres the slash by its ink, because its advance may have uneven
        // margins. add() leaves the width alone, so the slash takes no room of its own.
        const MathFont::Metrics &m = _f.metrics(slash.glyphs[0].glyph, slash.glyphs[0].face);
        b.add(slash, b.w / 2 - (m.left + m.right) / 2 * k(s), 0);
        b.h = std::max(b.h, slash.h);
        b.d = std::max(b.d, slash.d);
        b.italic = 0;
        b.isChar = false;
        // The class comes from the node, so that a negated relation keeps the spacing of a
        // relation.
        b.cls = n.atom;
        return b;
    }

    // A body crossed out by a line from its bottom left to its top right,
    // reaching a little past its ink.
    Box cancel(const Node &n, Style s)
    {
        Box b = list(n.body, s);
        const qreal over = 0.1 * em(s);
        // The line is taken from the extents before they grow by the same amount below. It
        // overshoots vertically only; the ends stay within the width.
        b.strokes.push_back(Stroke{QLineF(0, -b.d - over, b.w, b.h + over), c(mt::FractionRuleThickness, s)});
        b.h += over;
        b.d += over;
        b.italic = 0;
        b.isChar = false;
        b.cls = AtomClass::ord;
        return b;
    }

    // A right arrow long enough for its labels (in script style above and
    // below it, with 5 mu and 9 mu of room at their sides), a relation.
    Box arrow(const Node &n, Style s)
    {
        const Box above = list(n.body, s.sup()), below = list(n.second, s.sub());
        const qreal room = 14 * em(s.sup()) / 18;
        // An empty label asks for no width, and passing null for it below also keeps limits() from
        // adding its gap. A label of 30 with a script em of 18 needs 30 + 14 = 44.
        const qreal target = std::max(n.body.empty() ? 0 : above.w + room, n.second.empty() ? 0 : below.w + room);
        Box b = limits(wide(n.ch, target, s), n.body.empty() ? nullptr : &above, n.second.empty() ? nullptr : &below, s);
        b.cls = AtomClass::rel;
        return b;
    }

    Box array(const Node &n, Style s)
    {
        const ArrayKind kind = n.arrayKind;
        // Aligned rows are set as displays of their own and plain lines keep the surrounding
        // style, while cells of the other kinds drop to text style, even in a display.
        const Style cell = kind == ArrayKind::aligned ? Style{StyleLevel::display, s.cramped}
                           : kind == ArrayKind::lines ? s
                                                      : Style{StyleLevel::text, s.cramped};
        const qreal e = em(s);
        // Each column's alignment: l, c or r.
        QString align;
        if (kind == ArrayKind::array) {
            for (QChar ch : n.text)
                if (ch != u'|')
                    align += ch;
        }
        // The column count is the larger of the declared columns and the longest row, so each cell
        // has an entry in widths and xs. The columns that were not declared get the default of
        // their kind.
        std::size_t cols = align.size();
        for (const auto &row : n.rows)
            cols = std::max(cols, row.size());
        for (std::size_t j = align.size(); j < cols; ++j)
            align += kind == ArrayKind::cases ? u'l'
                     : kind == ArrayKind::aligned ? (j % 2 == 0 ? u'r' : u'l')
                                                  : u'c';
        std::vector<std::vector<Box>> boxes;
        std::vector<qreal> widths(cols, 0);
        for (const auto &row : n.rows) {
            std::vector<Box> r;
            for (std::size_t j = 0; j < row.size(); ++j) {
                // In aligned rows the odd columns continue the formula of the column before.
                // Acting as if an ordinary atom stood there gives the "=" in "a &= b" its usual
                // space on the left, and keeps a leading plus binary.
                const bool ordBefore = kind == ArrayKind::aligned && j % 2 == 1;
                r.push_back(list(row[j], cell, ordBefore));
                widths[j] = std::max(widths[j], r.back().w);
            }
            boxes.push_back(std::move(r));
        }
        const qreal stretch = kind == ArrayKind::cases ? 1.2 : 1.0;
        // The least height and depth of a row, 0.84 and 0.36 em, so that low rows stay evenly
        // spaced: 12 px in all at 10 px, or 14.4 px for cases. Taller cells push the rows apart.
        const qreal strutH = 0.7 * 1.2 * e * stretch, strutD = 0.3 * 1.2 * e * stretch;
        const qreal jot = kind == ArrayKind::aligned || kind == ArrayKind::lines ? 0.3 * e : 0;
        const qreal ruleWidth = c(mt::FractionRuleThickness, s);
        std::vector<qreal> xs(cols, 0), ruleXs;
        qreal x = 0;
        if (kind == ArrayKind::array) {
            // Half an em of room at each side of a column, a rule between
            // them where the columns ask for one (two apart by 0.2 em).
            std::size_t j = 0;
            // Starts as a null character, so a bar in first position is not taken for the second
            // of a pair.
            QChar before;
            for (QChar ch : n.text) {
                if (ch == u'|') {
                    if (before == u'|')
                        x += 0.2 * e;
                    ruleXs.push_back(x);
                    x += ruleWidth;
                } else {
                    xs[j] = x + 0.5 * e;
                    // With an em of 10 and column widths of 20 and 30, "c|c" puts the first column
                    // at 5, the rule at 30 and the second column at 35 plus the thickness of the
                    // rule.
                    x = xs[j] + widths[j] + 0.5 * e;
                    ++j;
                }
                before = ch;
            }
        } else {
            for (std::size_t j = 0; j < cols; ++j) {
                if (j > 0) {
                    // Aligned columns come in pairs that meet at the alignment point, so there is
                    // no room inside a pair and 2 em before the next one.
                    if (kind == ArrayKind::aligned)
                        x += j % 2 == 0 ? 2 * e : 0;
                    else
                        x += e;
                }
                xs[j] = x;
                x += widths[j];
            }
        }
        const qreal width = x;
        // Rows from the top, then centred on the axis.
        Box grid;
        grid.w = width;
        // y counts downwards from the top of the grid and is negated when a cell is placed. It
        // stops at each baseline, between the height and the depth of the row.
        qreal y = 0;
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            qreal h = strutH, d = strutD;
            for (const Box &b : boxes[i]) {
                h = std::max(h, b.h);
                d = std::max(d, b.d);
            }
            if (i > 0)
                y += jot;
            y += h;
            for (std::size_t j = 0; j < boxes[i].size(); ++j) {
                const Box &b = boxes[i][j];
                qreal bx = xs[j];
                if (align[j] == u'c')
                    bx += (widths[j] - b.w) / 2;
                else if (align[j] == u'r')
                    bx += widths[j] - b.w;
                grid.add(b, bx, -y);
            }
            y += d;
        }
        for (qreal rx : ruleXs)
            grid.rules.push_back(QRectF(rx, -y, ruleWidth, y));
        // The grid hangs below the baseline until centred: 24 px of rows with the axis at 5 are
        // raised by 17 to h = 17 and d = 7. This must come before the fences, which measure from
        // the axis.
        grid.h = 0;
        grid.d = y;
        centre(grid, s);
        // With no delimiter on either side the grid is an ordinary atom without side room; one
        // delimiter is enough to make it an inner atom.
        if (n.left == 0 && n.right == 0) {
            grid.cls = AtomClass::ord;
            return grid;
        }
        Box b;
        const qreal side = kind == ArrayKind::matrix ? 0.2 * e : 0;
        if (n.left)
            b.append(fence(n.left, grid, s));
        b.w += side;
        b.append(grid);
        b.w += side;
        if (n.right)
            b.append(fence(n.right, grid, s));
        else
            b.w += kNullDelimiterSpace * e;
        b.cls = AtomClass::inner;
        return b;
    }

    const MathFont &_f;
    const mt::Table &_t;
    // The pixel size of display and text style, from which size() derives the script sizes.
    qreal _px;
    std::int64_t _maxWork;
    // Raised in node() and compared with the limit in failed(); it is never reset.
    std::int64_t _work = 0;
};

} // namespace

// Does the whole job without the result cache. On any error the layout comes back with a message
// and ok still unset, and paint() then draws nothing.
Layout typesetWith(const MathFont &font, const QString &latex, bool display, qreal pixelSize, const Bounds &bounds)
{
    Layout out;
    if (!font.isValid()) {
        out.error = QStringLiteral("math font missing");
        return out;
    }
    const ParseResult parsed = parse(latex.trimmed(), bounds);
    if (!parsed.ok) {
        out.error = parsed.error;
        return out;
    }
    Typesetter t(font, pixelSize, bounds.maxLayoutWork);
    const Box b = t.list(parsed.list, Style{display ? StyleLevel::display : StyleLevel::text, false});
    // Must be asked before the box is used, since a refused formula has empty boxes wherever the
    // work stopped.
    if (t.failed()) {
        out.error = QStringLiteral("formula too large to lay out");
        return out;
    }
    out.ok = true;
    out.width = b.w;
    out.ascent = b.h;
    out.descent = b.d;
    out.glyphs.reserve(b.glyphs.size());
    // From here on y points down, as in QPainter, with the origin still on the baseline at the
    // left.
    for (const Item &g : b.glyphs)
        out.glyphs.push_back(PlacedGlyph{g.glyph, g.face, g.size, QPointF(g.x, -g.y), g.joined});
    // A flipped rectangle is named by its other edge: a rule with its bottom at 2 and a height of
    // 1 has its top at -3.
    for (const QRectF &r : b.rules)
        out.rules.push_back(QRectF(r.x(), -(r.y() + r.height()), r.width(), r.height()));
    for (const Stroke &st : b.strokes)
        out.strokes.push_back(Stroke{QLineF(st.line.x1(), -st.line.y1(), st.line.x2(), -st.line.y2()), st.width});
    // One glyph run per face and size.
    QHash<quint64, std::size_t> runOf;
    // Kept in step with out.runs by index. An index also stays good while the vectors grow, where
    // a pointer to a run would not.
    std::vector<QList<quint32>> indexes;
    std::vector<QList<QPointF>> positions;
    out.joined.setFillRule(Qt::WindingFill); // overlapping parts are one ink
    for (const PlacedGlyph &g : out.glyphs) {
        if (g.joined) {
            // Assembly parts overlap by design. Gathered in one path, they are filled in a single
            // pass, so a translucent colour does not darken the joints.
            out.joined.addPath(font.raw(g.face, g.size).pathForGlyph(g.glyph).translated(g.origin));
            continue;
        }
        // Uses the same size steps as MathFont::raw(), so glyphs that share a run also share a
        // font.
        const quint64 key = (quint64(g.face) << 40) | quint64(std::llround(g.size * 256));
        auto it = runOf.constFind(key);
        std::size_t i;
        if (it == runOf.constEnd()) {
            i = out.runs.size();
            runOf.insert(key, i);
            QGlyphRun run;
            run.setRawFont(font.raw(g.face, g.size));
            out.runs.push_back(run);
            indexes.emplace_back();
            positions.emplace_back();
        } else {
            i = *it;
        }
        indexes[i].append(g.glyph);
        positions[i].append(g.origin);
    }
    // Filled at the end because QGlyphRun takes its glyphs and positions as whole lists.
    for (std::size_t i = 0; i < out.runs.size(); ++i) {
        out.runs[i].setGlyphIndexes(indexes[i]);
        out.runs[i].setPositions(positions[i]);
    }
    return out;
}

// origin is the left end of the baseline, not a corner. The painter's own settings are restored
// afterwards.
void Layout::paint(QPainter &p, const QPointF &origin, const QColor &color) const
{
    if (!ok)
        return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(color);
    for (const QGlyphRun &run : runs)
        p.drawGlyphRun(origin, run);
    if (!joined.isEmpty())
        p.fillPath(joined.translated(origin), color);
    for (const QRectF &r : rules)
        p.fillRect(r.translated(origin), color);
    // Strokes come last because each sets a pen with its own width, and the glyph runs above rely
    // on the plain pen.
    for (const Stroke &s : strokes) {
        p.setPen(QPen(color, s.width, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(s.line.translated(origin));
    }
    p.restore();
}

namespace {
// Identifies a cached layout. The colour is left out, as it is given only when painting. Equality
// and hash must cover the same fields.
struct Key {
    QString latex;
    bool display;
    qint64 size;
    bool operator==(const Key &o) const { return display == o.display && size == o.size && latex == o.latex; }
};
size_t qHash(const Key &k, size_t start = 0) { return qHashMulti(start, k.latex, k.display, k.size); }

using Cache = QCache<Key, std::shared_ptr<const Layout>>;
Cache &cache()
{
    // Cost: a formula's glyphs and rules, plus one.
    static Cache c(400000);
    return c;
}
} // namespace

std::shared_ptr<const Layout> typeset(const QString &latex, bool display, qreal pixelSize)
{
    // Sizes are rounded to 1/64 px, so 16 and 16.003 both give 1024 and share the layout made for
    // whichever was asked for first.
    const Key key{latex, display, std::llround(pixelSize * 64)};
    // The pointer belongs to the cache and may go away with the next insert, so the shared pointer
    // is copied out at once.
    if (auto *hit = cache().object(key))
        return *hit;
    // Failed layouts are stored as well, so a formula with an error is not parsed again each time
    // it is drawn.
    auto laid = std::make_shared<const Layout>(typesetWith(MathFont::instance(), latex, display, pixelSize));
    // The source text counts too, since the key keeps it: 800 characters add 50. The leading 1
    // gives even an empty result a cost, so the number of entries stays bounded.
    const qsizetype cost =
        1 + qsizetype(laid->glyphs.size() + laid->rules.size() + laid->strokes.size()) + latex.size() / 16;
    // The cache takes ownership of the new pointer and deletes it at once if its cost exceeds the
    // whole capacity. The function therefore returns its own copy and does not read the entry
    // back.
    cache().insert(key, new std::shared_ptr<const Layout>(laid), cost);
    return laid;
}

// Drops only the stored results; layouts still held by callers and the glyph caches of the font
// remain.
void clearCache() { cache().clear(); }
int cachedCount() { return int(cache().count()); }

} // namespace tex
