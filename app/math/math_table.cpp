/*
 * Decodes the bytes of an OpenType MATH table into constants, per-glyph values and glyph
 * constructions. read() goes from the header to the three subtables through one Reader, adding
 * each 16-bit offset to the start of the structure that holds it. A failed read returns 0 and
 * leaves the Reader failed, so failure is checked in loops and once at the end, not after each
 * read. Callers must look at valid first, since a failed table can come back partly filled.
 */
#include "math/math_table.h"

namespace math_table {

namespace {

// Big-endian reads that fail (and stay failed) past the end of the bytes.
class Reader {
public:
    explicit Reader(const QByteArray &b) : _b(b) {}

    bool ok() const { return _ok; }

    std::uint16_t u16(qsizetype at)
    {
        if (at < 0 || at + 2 > _b.size()) {
            _ok = false;
            return 0;
        }
        const auto *p = reinterpret_cast<const unsigned char *>(_b.constData()) + at;
        return std::uint16_t((p[0] << 8) | p[1]);
    }
    // The cast keeps the bits and reads them as signed: 0xFFFE becomes -2.
    std::int16_t i16(qsizetype at) { return std::int16_t(u16(at)); }

    // The glyphs of a coverage table, in coverage order.
    std::vector<std::uint16_t> coverage(qsizetype at)
    {
        std::vector<std::uint16_t> out;
        const int format = u16(at);
        const int count = u16(at + 2);
        if (format == 1) {
            for (int i = 0; i < count && _ok; ++i)
                out.push_back(u16(at + 4 + 2 * i));
        } else if (format == 2) {
            for (int i = 0; i < count && _ok; ++i) {
                const qsizetype r = at + 4 + 6 * i;
                const int start = u16(r), end = u16(r + 2), index = u16(r + 4);
                if (end < start || end - start > 0xFFFF)
                    return out;
                // index is the list position of the range's first glyph: start 10, end 12, index 3
                // needs six entries and fills out[3] to out[5] with 10, 11 and 12. Positions that
                // no range covers stay 0.
                if (out.size() < std::size_t(index + end - start + 1))
                    out.resize(index + end - start + 1);
                for (int g = start; g <= end; ++g)
                    out[index + g - start] = std::uint16_t(g);
            }
        } else {
            _ok = false;
        }
        return out;
    }

    // A coverage table with one value record per glyph.
    void valuesByGlyph(qsizetype table, QHash<std::uint16_t, int> &out)
    {
        if (table <= 0)
            return;
        const auto glyphs = coverage(table + u16(table));
        const int count = u16(table + 2);
        // The nth glyph of the coverage owns the nth record, and the shorter of the two lists ends
        // the loop. Records are four bytes apart; only the value in the first two is read.
        for (int i = 0; i < count && i < int(glyphs.size()) && _ok; ++i)
            out.insert(glyphs[i], i16(table + 4 + 4 * i));
    }

    Construction construction(qsizetype at)
    {
        Construction c;
        const int assembly = u16(at);
        const int count = u16(at + 2);
        for (int i = 0; i < count && _ok; ++i)
            c.variants.push_back(Variant{u16(at + 4 + 4 * i), u16(at + 6 + 4 * i)});
        if (assembly) {
            // The part count stands four bytes into the assembly, and ten-byte records follow it,
            // so parts[2] is read from a + 26.
            const qsizetype a = at + assembly;
            const int parts = u16(a + 4);
            for (int i = 0; i < parts && _ok; ++i) {
                const qsizetype p = a + 6 + 10 * i;
                c.parts.push_back(GlyphPart{u16(p), u16(p + 2), u16(p + 4), u16(p + 6), (u16(p + 8) & 1) != 0});
            }
        }
        return c;
    }

private:
    // Held by reference, so the bytes must outlive the Reader.
    const QByteArray &_b;
    bool _ok = true;
};

} // namespace

Table read(const QByteArray &bytes)
{
    Table t;
    Reader r(bytes);
    // Empty bytes end here too, since the failed read gives 0.
    if (r.u16(0) != 1)
        return t;
    const qsizetype constants = r.u16(4), glyphInfo = r.u16(6), variants = r.u16(8);
    if (!constants || !r.ok())
        return t;
    // Two percentages and two heights, then value records (a value and a
    // device offset each), then one percentage.
    t.constants[ScriptPercentScaleDown] = r.i16(constants);
    t.constants[ScriptScriptPercentScaleDown] = r.i16(constants + 2);
    t.constants[DelimitedSubFormulaMinHeight] = r.u16(constants + 4);
    t.constants[DisplayOperatorMinHeight] = r.u16(constants + 6);
    // Records are four bytes apart, which puts AxisHeight at constants + 12. The enum must keep
    // the table's order for this to hold.
    for (int c = MathLeading; c < RadicalDegreeBottomRaisePercent; ++c)
        t.constants[c] = r.i16(constants + 8 + 4 * (c - MathLeading));
    // The 51 records before it put this last value at constants + 212.
    t.constants[RadicalDegreeBottomRaisePercent] = r.i16(constants + 8 + 4 * (RadicalDegreeBottomRaisePercent - MathLeading));

    if (glyphInfo) {
        const qsizetype italics = r.u16(glyphInfo), accents = r.u16(glyphInfo + 2);
        if (italics)
            r.valuesByGlyph(glyphInfo + italics, t.italicCorrection);
        if (accents)
            r.valuesByGlyph(glyphInfo + accents, t.topAccentAttachment);
    }
    if (variants) {
        t.minConnectorOverlap = r.u16(variants);
        const qsizetype vCov = r.u16(variants + 2), hCov = r.u16(variants + 4);
        const int vCount = r.u16(variants + 6), hCount = r.u16(variants + 8);
        const auto vGlyphs = vCov ? r.coverage(variants + vCov) : std::vector<std::uint16_t>();
        const auto hGlyphs = hCov ? r.coverage(variants + hCov) : std::vector<std::uint16_t>();
        for (int i = 0; i < vCount && i < int(vGlyphs.size()) && r.ok(); ++i)
            t.vertical.insert(vGlyphs[i], r.construction(variants + r.u16(variants + 10 + 2 * i)));
        // The horizontal offsets follow the vertical ones in the same array: with vCount 3 the
        // first is at variants + 16.
        for (int i = 0; i < hCount && i < int(hGlyphs.size()) && r.ok(); ++i)
            t.horizontal.insert(hGlyphs[i], r.construction(variants + r.u16(variants + 10 + 2 * (vCount + i))));
    }
    t.valid = r.ok();
    return t;
}

} // namespace math_table
