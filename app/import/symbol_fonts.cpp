#include "import/symbol_fonts.h"

#include <algorithm>
#include <iterator>

namespace symbol_fonts {

namespace {

struct Glyph {
    uint code;
    char16_t unicode;
};

// The pictures of the Wingdings family that lists and bullets use.
constexpr Glyph wingdingsGlyphs[] = {
    {0x46, u'\u261E'}, // pointing hand
    {0x6C, u'\u25CF'}, // black circle
    {0x6D, u'\u274D'}, // shadowed circle
    {0x6E, u'\u25AA'}, // black square
    {0x6F, u'\u2751'}, // white squares
    {0x71, u'\u2751'},
    {0x72, u'\u2752'},
    {0x73, u'\u2B27'}, // lozenges
    {0x74, u'\u29EB'},
    {0x75, u'\u25C6'}, // diamond
    {0x76, u'\u2756'}, // four diamonds
    {0x77, u'\u2B25'},
    {0x9F, u'\u2022'}, // bullet
    {0xA1, u'\u25CB'}, // white circle
    {0xA7, u'\u25AA'}, // small black square
    {0xA8, u'\u25FB'}, // white square
    {0xD8, u'\u27A2'}, // arrowheads
    {0xDC, u'\u27A2'},
    {0xE0, u'\u2794'}, // arrows
    {0xE8, u'\u2794'},
    {0xF0, u'\u21E8'},
    {0xFB, u'\u2717'}, // cross
    {0xFC, u'\u2713'}, // check mark
    {0xFD, u'\u2612'}, // boxes with a cross and a check
    {0xFE, u'\u2611'},
};

// The Symbol font's pictures that lists and bullets use.
constexpr Glyph symbolGlyphs[] = {
    {0x2A, u'\u2217'}, // asterisk
    {0x2D, u'\u2212'}, // minus
    {0xA7, u'\u2663'}, // card suits
    {0xA8, u'\u2666'},
    {0xA9, u'\u2665'},
    {0xAA, u'\u2660'},
    {0xAB, u'\u2194'}, // arrows
    {0xAC, u'\u2190'},
    {0xAD, u'\u2191'},
    {0xAE, u'\u2192'},
    {0xAF, u'\u2193'},
    {0xB0, u'\u00B0'}, // degree
    {0xB4, u'\u00D7'}, // times
    {0xB7, u'\u2022'}, // bullet
    {0xD7, u'\u22C5'}, // dot
    {0xD8, u'\u00AC'}, // not
    {0xDC, u'\u21D0'}, // double arrows
    {0xDE, u'\u21D2'},
    {0xE0, u'\u25CA'}, // lozenge
};

template <size_t N>
std::optional<QString> find(const Glyph (&table)[N], uint code)
{
    const auto found = std::find_if(std::begin(table), std::end(table), [code](const Glyph &g) { return g.code == code; });
    if (found == std::end(table))
        return std::nullopt;
    return QString(QChar(found->unicode));
}

} // namespace

bool isPrivateUse(QChar c) { return c.unicode() >= 0xF000 && c.unicode() <= 0xF0FF; }

std::optional<QString> wingdings(uint code) { return find(wingdingsGlyphs, code); }

std::optional<QString> lookAlike(uint code, QStringView typeface)
{
    if (typeface.contains(u"Wingdings"))
        return find(wingdingsGlyphs, code);
    if (typeface.contains(u"Symbol"))
        return find(symbolGlyphs, code);
    return std::nullopt;
}

QString withoutPrivateUse(const QString &text, QStringView typeface)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        if (isPrivateUse(c))
            out += lookAlike(c.unicode() - 0xF000, typeface).value_or(QStringLiteral("•"));
        else
            out += c;
    }
    return out;
}

} // namespace symbol_fonts
