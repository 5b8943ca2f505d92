// Slide text bodies: paragraphs and runs with their formatting resolved once
// along the chain of list styles (the body's own, the layout's and master's
// placeholders, the master's text styles, the deck's default text style).
#include "import/pptx_context.h"

#include "import/symbol_fonts.h"
#include "import/word_reader.h"

#include <algorithm>
#include <cstring>

// Resolves the formatting of a slide's text body into paragraphs and runs, and gathers plain text
// from the result. For a paragraph, _text lines up formatting elements from nearest to farthest
// with the help of _levels, and the small lookup helpers take a value from the first element that
// has it. Runs are read first, because bullets, numbering and percentage spacing depend on them.
// Body properties come last and are skipped when there is nothing to draw. Runs are charged
// against _runsLeft, a count kept outside the call.
QString SlideParagraph::text() const
{
    QString out;
    for (const SlideRun &run : runs)
        out += run.text;
    return out;
}

// Trimming also strips line breaks at a paragraph's ends, so a paragraph of nothing but breaks is
// left out here although hasRuns() still counts it.
QString SlideText::text() const
{
    QStringList kept;
    for (const SlideParagraph &p : paragraphs) {
        const QString t = p.text().trimmed();
        if (!t.isEmpty())
            kept.append(t);
    }
    return kept.join(QLatin1Char('\n'));
}

bool SlideText::hasRuns() const
{
    return std::any_of(paragraphs.begin(), paragraphs.end(), [](const SlideParagraph &p) { return !p.runs.empty(); });
}

namespace pptx {

namespace {

using Chain = std::vector<OfficeXml>;

// No type means no title. The answer steers the master's style group, the fallback size (44 points
// instead of 18) and the fallback anchor.
bool isTitle(const std::optional<QString> &type)
{
    return type && (*type == QLatin1String("title") || *type == QLatin1String("ctrTitle"));
}

// The first element of the chain that carries the attribute decides.
const char *firstAttr(const Chain &chain, std::string_view name)
{
    for (OfficeXml e : chain)
        if (const char *text = e.attrText(name))
            return text;
    return nullptr;
}

// Once an element carries the attribute, its text is final: if it does not parse, farther elements
// are not tried.
std::optional<double> firstNumber(const Chain &chain, std::string_view name)
{
    const char *text = firstAttr(chain, name);
    return text ? OfficeXml::parseNumber(text) : std::nullopt;
}

// The named child of the first element of the chain that has one, used whole.
OfficeXml firstChild(const Chain &chain, std::string_view name)
{
    // Children are not merged across levels: a nearer buFont with just a typeface hides the
    // charset of a farther one. Without a match the result is an empty element, on which callers
    // chain further lookups.
    for (OfficeXml e : chain)
        if (OfficeXml c = e.child(name))
            return c;
    return {};
}

// The index of the first element of the chain with the named child.
std::optional<size_t> indexWithChild(const Chain &chain, std::string_view name)
{
    for (size_t i = 0; i < chain.size(); ++i)
        if (chain[i].child(name))
            return i;
    return std::nullopt;
}

bool isOn(const char *text) { return text && (std::strcmp(text, "1") == 0 || std::strcmp(text, "true") == 0); }

// A spacing element (spcBef, spcAft) in points.
double spacing(OfficeXml element, double referenceSize)
{
    if (!element)
        return 0;
    // Points are stored in hundredths and percentages in thousandths: spcPts 600 gives 6 points,
    // spcPct 20000 on an 18 point reference gives 3.6. Points win when both are present.
    if (const std::optional<double> points = element.child("spcPts").number("val"))
        return *points / 100;
    if (const std::optional<double> percent = element.child("spcPct").number("val"))
        return referenceSize * *percent / 100000;
    return 0;
}

} // namespace

QString _numbering(const QString &scheme, qint64 n)
{
    // The start of the scheme name picks the numeral, its end the punctuation: for 3,
    // arabicParenBoth gives (3) and arabicParenR gives 3). An unrecognised start, the empty name
    // included, falls through to digits.
    QString form;
    const bool lower = scheme.startsWith(QLatin1String("alphaLc")) || scheme.startsWith(QLatin1String("romanLc"));
    if (scheme.startsWith(QLatin1String("alphaLc")) || scheme.startsWith(QLatin1String("alphaUc"))) {
        form = docx::_formatNumber(n, lower ? QStringLiteral("lowerLetter") : QStringLiteral("upperLetter"));
    } else if (scheme.startsWith(QLatin1String("romanLc")) || scheme.startsWith(QLatin1String("romanUc"))) {
        // No numeral for 0 or less; digits above 9999, where numerals would grow without bound.
        if (n >= 1)
            form = docx::_formatNumber(n, lower ? QStringLiteral("lowerRoman") : QStringLiteral("upperRoman"));
    } else {
        form = QString::number(n);
    }
    if (scheme.endsWith(QLatin1String("ParenBoth")))
        return QLatin1Char('(') + form + QLatin1Char(')');
    if (scheme.endsWith(QLatin1String("ParenR")))
        return form + QLatin1Char(')');
    return form + QLatin1Char('.');
}

QString _bulletChar(const std::optional<QString> &character, const QString &typeface, bool symbolCharset)
{
    if (!character || character->isEmpty())
        return QStringLiteral("•");
    const QString &c = *character;
    // Private-use codes have no agreed glyph outside their font. This test has to come before the
    // typeface test, which would let them through unchanged in a font it does not know.
    if (std::any_of(c.begin(), c.end(), symbol_fonts::isPrivateUse))
        return symbol_fonts::withoutPrivateUse(c, typeface);
    const bool known = typeface.contains(QLatin1String("Wingdings")) || typeface == QLatin1String("Symbol");
    if (!known)
        return symbolCharset ? QStringLiteral("•") : c;
    if (c.size() == 1)
        if (std::optional<QString> glyph = symbol_fonts::wingdings(c.front().unicode()))
            return *glyph;
    return QStringLiteral("•");
}

// Builds the chain behind a paragraph's own pPr, nearest first; level 0 looks for lvl1pPr, level 8
// for lvl9pPr. Absent elements are left out, so the result may be empty and a position in it does
// not tell which source it came from.
std::vector<OfficeXml> _SlideContext::_levels(int level, OfficeXml body, const std::vector<OfficeXml> &inherited,
                                              const std::optional<QString> &type) const
{
    const std::string key = "lvl" + std::to_string(level + 1) + "pPr";
    Chain chain;
    auto add = [&](OfficeXml e) {
        if (e)
            chain.push_back(e);
    };
    add(body.child("lstStyle").child(key));
    for (OfficeXml other : inherited)
        add(other.child("lstStyle").child(key));
    if (master) {
        const OfficeXml styles = master->root.child("txStyles");
        const char *group = isTitle(type) ? "titleStyle"
                            : (!type || *type == QLatin1String("table")) ? "otherStyle"
                                                                         : "bodyStyle";
        add(styles.child(group).child(key));
    }
    add(reader.defaultTextStyle.child(key));
    return chain;
}

std::optional<SlideText> _SlideContext::_text(OfficeXml body, const std::optional<QString> &type,
                                              const std::vector<OfficeXml> &inherited) const
{
    if (!body)
        return std::nullopt;
    const std::vector<OfficeXml> paragraphElements = body.childrenNamed("p");
    // Returning nullopt here keeps the model's rule that a SlideText has at least one paragraph.
    if (paragraphElements.empty())
        return std::nullopt;
    const bool title = isTitle(type);
    const double defaultSize = title ? 44 : 18;

    SlideText text;
    for (OfficeXml p : paragraphElements) {
        SlideParagraph paragraph;
        const OfficeXml pPr = p.child("pPr");
        // Clamped while still 64 bits wide, so that a huge stored level cannot wrap in the cast.
        paragraph.level = int(std::clamp<qint64>(pPr.integer("lvl").value_or(0), 0, 8));

        Chain chain;
        if (pPr)
            chain.push_back(pPr);
        for (OfficeXml e : _levels(paragraph.level, body, inherited, type))
            chain.push_back(e);
        Chain defaults;
        for (OfficeXml e : chain)
            if (OfficeXml d = e.child("defRPr"))
                defaults.push_back(d);

        std::optional<double> referenceSize;
        bool hasRunElements = false;
        for (OfficeXml child : p.children()) {
            const std::string_view name = child.localName();
            const bool lineBreak = name == "br";
            if (!lineBreak && name != "r" && name != "fld")
                continue;
            hasRunElements = true;
            Chain runChain;
            if (OfficeXml rPr = child.child("rPr"))
                runChain.push_back(rPr);
            runChain.insert(runChain.end(), defaults.begin(), defaults.end());
            // sz is in hundredths of a point: 2400 gives 24. The first run, field or break sets
            // the reference for percentage spacing, and does so before the content test, so an
            // empty run counts too.
            const double size = firstNumber(runChain, "sz").value_or(defaultSize * 100) / 100;
            if (!referenceSize)
                referenceSize = size;
            const QString content = lineBreak ? QStringLiteral("\n") : child.child("t").text();
            if (content.isEmpty())
                continue;
            // Empty content is not charged. Once the count is used up, this paragraph keeps the
            // runs it has, and later ones are still read for their formatting but get no runs.
            if (_runsLeft <= 0)
                break;
            --_runsLeft;
            SlideRun run;
            run.text = content;
            run.size = size;
            std::optional<Color> colour = color(firstChild(runChain, "solidFill"));
            if (!colour)
                colour = _scheme(QStringLiteral("tx1"));
            run.color = colour ? colour->argb() : 0xFF000000;
            run.bold = isOn(firstAttr(runChain, "b"));
            run.italic = isOn(firstAttr(runChain, "i"));
            const char *underline = firstAttr(runChain, "u");
            run.underline = underline && std::strcmp(underline, "none") != 0;
            const char *strike = firstAttr(runChain, "strike");
            run.strike = strike && std::strcmp(strike, "noStrike") != 0;
            paragraph.runs.push_back(std::move(run));
        }

        // The renderer uses this size for the height of a paragraph without runs; below it is also
        // the spacing reference when there are no run elements.
        std::optional<double> endSize = p.child("endParaRPr").number("sz");
        if (!endSize)
            endSize = firstNumber(defaults, "sz");
        paragraph.endSize = endSize.value_or(defaultSize * 100) / 100;
        const double reference = hasRunElements && referenceSize ? *referenceSize : paragraph.endSize;

        if (!paragraph.runs.empty()) {
            // A bullet setting counts when it is strictly nearer than the nearest buNone. With
            // buChar at position 1 and buNone at 2 the bullet shows; a buNone in the paragraph's
            // own pPr, at 0, suppresses it.
            const std::optional<size_t> stop = indexWithChild(chain, "buNone");
            auto applies = [&](std::optional<size_t> at) { return at && (!stop || *at < *stop); };
            const std::optional<size_t> character = indexWithChild(chain, "buChar");
            const std::optional<size_t> number = indexWithChild(chain, "buAutoNum");
            if (applies(character)) {
                const OfficeXml buChar = chain[*character].child("buChar");
                const OfficeXml font = firstChild(chain, "buFont");
                const char *charset = font.attrText("charset");
                paragraph.bullet = _bulletChar(buChar.attr("char"), font.attr("typeface").value_or(QString()),
                                               charset && std::strcmp(charset, "2") == 0);
            } else if (applies(number)) {
                const OfficeXml autoNumber = chain[*number].child("buAutoNum");
                // Real decks start at 1 to 32767; the bound keeps the count from overflowing.
                const qint64 start = std::clamp<qint64>(autoNumber.integer("startAt").value_or(1), -(qint64(1) << 31),
                                                        qint64(1) << 31);
                // The current paragraph is not in the list yet, so it does not count itself. Two
                // earlier bulleted paragraphs at this level and a startAt of 3 give 5.
                qint64 before = 0;
                for (const SlideParagraph &earlier : text.paragraphs)
                    if (earlier.level == paragraph.level && earlier.bullet)
                        ++before;
                paragraph.bullet = _numbering(autoNumber.attr("type").value_or(QString()), before + start);
            }
            if (paragraph.bullet) {
                if (const std::optional<Color> c = color(firstChild(chain, "buClr")))
                    paragraph.bulletColor = c->argb();
            }
        }

        const double lineSpacing = firstChild(chain, "lnSpc").child("spcPct").number("val").value_or(100000);
        paragraph.lineSpacing = std::clamp(lineSpacing / 100000, 0.5, 3.0);
        if (const char *align = firstAttr(chain, "algn"))
            paragraph.align = QString::fromUtf8(align);
        paragraph.marginLeft = firstNumber(chain, "marL").value_or(0);
        paragraph.indent = firstNumber(chain, "indent").value_or(0);
        paragraph.spaceBefore = spacing(firstChild(chain, "spcBef"), reference);
        paragraph.spaceAfter = spacing(firstChild(chain, "spcAft"), reference);
        text.paragraphs.push_back(std::move(paragraph));
    }

    // Anchor, insets and autofit keep the model's defaults here, since nothing will be drawn with
    // them.
    if (!text.hasRuns())
        return text;

    const OfficeXml own = body.child("bodyPr");
    Chain properties;
    if (own)
        properties.push_back(own);
    for (OfficeXml other : inherited)
        if (OfficeXml b = other.child("bodyPr"))
            properties.push_back(b);
    Chain inheritedProperties(properties.begin() + (own ? 1 : 0), properties.end());

    OfficeXml autoFit = own.child("normAutofit");
    if (!autoFit)
        autoFit = firstChild(inheritedProperties, "normAutofit");
    text.autoFit = bool(autoFit);
    // A stored 62500 gives 0.625. Without the attribute the text starts at full size, and the
    // renderer may still shrink it because autoFit is set.
    text.fontScale = autoFit ? std::clamp(autoFit.number("fontScale").value_or(100000) / 100000, 0.2, 1.0) : 1.0;
    const char *anchor = firstAttr(properties, "anchor");
    text.anchor = anchor ? QString::fromUtf8(anchor) : title ? QStringLiteral("ctr") : QStringLiteral("t");
    const char *insetNames[4] = {"lIns", "tIns", "rIns", "bIns"};
    // Sides are resolved one by one: a body that stores just lIns takes the other three from
    // farther levels or, failing those, from the defaults in SlideText.
    for (int i = 0; i < 4; ++i)
        if (const std::optional<double> inset = firstNumber(properties, insetNames[i]))
            text.insets[size_t(i)] = *inset;
    return text;
}

} // namespace pptx
