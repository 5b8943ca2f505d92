/*
 * Turns a decoded Word package into a WordDocument: a flat list of paragraphs, tables, pictures
 * and breaks, plus the page of the first section. Styles and numbering are loaded when the
 * WordReader is built, because every paragraph read afterwards is resolved against them. Control
 * then runs from blocks() to paragraph() and table(), and from paragraph() through collect() to
 * run() and image(). Blocks must be read in document order, since list counters, section ends and
 * the paragraph and run limits live in the reader and grow as it goes. At the end
 * readWordDocument() gives each section break the page of the section after it, and refuses a
 * document that shows nothing.
 */
#include "import/word_reader.h"

#include "import/office_package.h"
#include "import/symbol_fonts.h"

#include <QHash>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>

namespace docx {

// ---- free helpers -------------------------------------------------------------

namespace {

// Takes the largest value that still fits and repeats, so 1994 becomes m, cm, xc, iv: "mcmxciv".
// The table must stay in falling order with the subtractive pairs in it, or 4 would come out as
// "iiii". Zero and negative numbers give an empty string; the caller keeps n between 1 and 9999.
QString roman(qint64 n)
{
    static const std::pair<int, const char *> pairs[] = {
        {1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"}, {100, "c"}, {90, "xc"}, {50, "l"},
        {40, "xl"},  {10, "x"},   {9, "ix"},  {5, "v"},    {4, "iv"},  {1, "i"},
    };
    QString out;
    for (const auto &[value, letters] : pairs)
        while (n >= value) {
            out += QLatin1String(letters);
            n -= value;
        }
    return out;
}

} // namespace

QString _formatNumber(qint64 n, const QString &format)
{
    // Letters wrap round after z: 1 is a, 26 is z and 27 is a again. The remainder of a negative
    // number is negative in C++, so 26 is added before the second remainder to keep the index
    // within 0 to 25.
    if (format == QLatin1String("lowerLetter") || format == QLatin1String("upperLetter")) {
        const qint64 index = ((n - 1) % 26 + 26) % 26;
        const QChar letter(char16_t(u'a' + index));
        return format == QLatin1String("upperLetter") ? QString(letter.toUpper()) : QString(letter);
    }
    if ((format == QLatin1String("lowerRoman") || format == QLatin1String("upperRoman")) && n >= 1 && n <= 9999) {
        const QString numeral = roman(n);
        return format == QLatin1String("upperRoman") ? numeral.toUpper() : numeral;
    }
    // Formats not handled above, and roman numbers outside 1 to 9999, are written as decimal
    // digits.
    return QString::number(n);
}

QString _bulletFor(const QString &text, const QString &font)
{
    if (text.isEmpty())
        return QStringLiteral("•");
    // Private use characters have a meaning only in their own font, so this test comes before the
    // font name is looked at and covers text of any length.
    if (std::any_of(text.begin(), text.end(), symbol_fonts::isPrivateUse))
        return symbol_fonts::withoutPrivateUse(text, font);
    if (font.contains(QLatin1String("Symbol")))
        return QStringLiteral("•");
    // In an ordinary text font the bullet is shown as written, except for a lone letter "o", which
    // stands in for a hollow bullet. In a Wingdings font the same letter is looked up as a glyph
    // instead.
    if (!font.contains(QLatin1String("Wingdings")))
        return text == QLatin1String("o") ? QStringLiteral("◦") : text;
    if (text.size() == 1)
        if (std::optional<QString> glyph = symbol_fonts::wingdings(text.front().unicode()))
            return *glyph;
    return QStringLiteral("•");
}

// Reads exactly six hex digits as an opaque colour: "FF0000" gives 0xFFFF0000. Anything else,
// "auto" and the empty string included, gives no value, and the caller chooses what that means.
std::optional<quint32> _hexColor(const QString &text)
{
    if (text.size() != 6 || text == QLatin1String("auto"))
        return std::nullopt;
    // Each character is checked because toUInt() alone would accept spaces around the digits.
    // Characters beyond ASCII are passed as 0, which keeps the argument of isxdigit() in its
    // permitted range and fails the test.
    for (QChar c : text)
        if (!std::isxdigit(c.unicode() < 128 ? int(c.unicode()) : 0))
            return std::nullopt;
    return 0xFF000000u | text.toUInt(nullptr, 16);
}

// Maps highlight names to pale opaque shades that leave dark text readable. The match is case
// sensitive, and a name not in the table, "none" for example, gives no highlight.
std::optional<quint32> _highlight(const QString &name)
{
    static const QHash<QString, quint32> colours{
        {QStringLiteral("yellow"), 0xFFFFF59D}, {QStringLiteral("green"), 0xFFC5E1A5},
        {QStringLiteral("cyan"), 0xFFB2EBF2},   {QStringLiteral("magenta"), 0xFFF8BBD0},
        {QStringLiteral("blue"), 0xFFBBDEFB},   {QStringLiteral("red"), 0xFFFFCDD2},
        {QStringLiteral("lightGray"), 0xFFE0E0E0},
    };
    const auto found = colours.constFind(name);
    if (found == colours.constEnd())
        return std::nullopt;
    return *found;
}

// ---- the reader -----------------------------------------------------------------

namespace {

// Declared ahead because WordReader::paragraph() needs both functions, which are defined after the
// class.
DocPageSetup pageSetup(OfficeXml section);
bool startsNewPage(OfficeXml section);

const QString documentPart = QStringLiteral("word/document.xml");

struct Style {
    // The id of the parent style, not its name; chain() follows it.
    std::optional<QString> basedOn;
    QString name; // lower case
    // The property elements are kept as parsed XML and searched anew for each paragraph or run, so
    // no merged style is ever stored.
    OfficeXml runProperties;
    OfficeXml paragraphProperties;
};

using Properties = std::vector<OfficeXml>;

// The first child with the name among the property elements, in order.
OfficeXml firstChildIn(const Properties &list, std::string_view name)
{
    for (const OfficeXml &element : list)
        if (OfficeXml c = element.child(name))
            return c;
    return {};
}

// The first present attribute of a child with the name, along the list.
const char *firstAttrIn(const Properties &list, std::string_view name, std::string_view attribute)
{
    for (const OfficeXml &element : list)
        if (OfficeXml c = element.child(name))
            if (const char *text = c.attrText(attribute))
                return text;
    return nullptr;
}

// Sizes in points for text that has no usable size in its run, styles or document defaults.
// Headings of level 4 and deeper get the body size.
double defaultSizeFor(int heading)
{
    switch (heading) {
    case 1:
        return 16;
    case 2:
        return 13;
    case 3:
        return 12;
    default:
        return 11;
    }
}

// Word stores sizes in half points, so 22 means 11 points. The first element with a readable size
// decides; if that size is zero or negative the default for the heading level is used, and the
// later elements are not asked.
double sizeOf(const Properties &list, int heading)
{
    for (const OfficeXml &element : list)
        if (OfficeXml sz = element.child("sz"))
            if (std::optional<double> value = sz.number("val"))
                return *value > 0 ? *value / 2 : defaultSizeFor(heading);
    return defaultSizeFor(heading);
}

// The nearest mention wins, and a bare element without a value means on. A run with its own "b"
// set to false is therefore not bold even when its style is.
bool toggle(const Properties &list, std::string_view name)
{
    for (const OfficeXml &element : list)
        if (OfficeXml c = element.child(name))
            return c.flag("val").value_or(true);
    return false;
}

// Reduces the font name to one of three families by looking for known parts of it: "Courier New"
// gives monospace, "Times New Roman" gives serif. Only the nearest rFonts element is read, and one
// that names neither an ascii nor an hAnsi font gives Inter.
QString fontClass(const Properties &list)
{
    OfficeXml fonts = firstChildIn(list, "rFonts");
    if (!fonts)
        return QStringLiteral("Inter");
    QString name = fonts.attr("ascii").value_or(fonts.attr("hAnsi").value_or(QString())).toLower();
    for (const char *mono : {"courier", "consolas", "mono"})
        if (name.contains(QLatin1String(mono)))
            return QStringLiteral("monospace");
    for (const char *serif : {"times", "cambria", "georgia", "garamond", "book antiqua"})
        if (name.contains(QLatin1String(serif)))
            return QStringLiteral("serif");
    return QStringLiteral("Inter");
}

// Makes the small, unspaced paragraph that table() uses for a row of a nested table.
DocParagraph plainParagraph(const QString &text)
{
    DocParagraph paragraph;
    DocRun run;
    run.text = text;
    run.size = 10;
    paragraph.runs.push_back(run);
    paragraph.spaceBefore = 0;
    paragraph.spaceAfter = 0;
    paragraph.fontSize = 10;
    return paragraph;
}

// Flattens a row to one line: paragraphs of a cell are joined by a space and cells by a bar, so
// cells "A" and "B" become "A | B". Empty cells keep their place between the bars.
QString rowText(const std::vector<DocCell> &row)
{
    QStringList cells;
    for (const DocCell &cell : row) {
        QStringList texts;
        for (const DocParagraph &p : cell.paragraphs)
            texts.append(p.text());
        cells.append(texts.join(QLatin1Char(' ')));
    }
    return cells.join(QStringLiteral(" | "));
}

// Reads one document. The counters and limits are not reset between calls, so a second document
// needs a reader of its own.
class WordReader {
public:
    WordReader(OfficePackage &package) : _package(package)
    {
        loadStyles();
        loadNumbering();
    }

    void blocks(OfficeXml container, std::vector<DocBlock> &out, int depth);

private:
    // What collect() and run() gather from one paragraph. Pictures and a page break are kept apart
    // from the runs, so their position within the text is lost and paragraph() places them after
    // it.
    struct Inline {
        std::vector<DocRun> runs;
        std::vector<DocImage> pictures;
        bool pageBreak = false;
    };

    void loadStyles();
    void loadNumbering();
    std::vector<const Style *> chain(const std::optional<QString> &id) const;
    int heading(const std::vector<const Style *> &styles) const;
    void paragraph(OfficeXml p, std::vector<DocBlock> &out, int depth);
    void collect(OfficeXml element, const Properties &paragraphRunProperties, int heading, Inline &found, int depth);
    void run(OfficeXml r, const Properties &paragraphRunProperties, int heading, Inline &found);
    std::optional<DocImage> image(OfficeXml element);
    std::optional<DocTable> table(OfficeXml tbl, int depth);

    // Label and indents from the numbering level, in points. They serve as fallbacks for what the
    // paragraph and its styles leave open.
    struct List {
        std::optional<QString> label;
        double indent = 0;
        double hanging = 0;
    };
    List list(const Properties &properties);

    // Held by reference: the package must outlive the reader.
    OfficePackage &_package;
    // Not changed after the constructor, which chain() relies on when it hands out pointers to the
    // values.
    QHash<QString, Style> _styles;
    QHash<QString, OfficeXml> _numbering;
    // The current number of each of the nine levels, kept per numId; 0 marks a level not yet
    // counted, or reset by an item of a higher level.
    QHash<QString, std::array<qint64, 9>> _counters;
    std::optional<QString> _defaultParagraphStyle;
    OfficeXml _defaultRunProperties;
    OfficeXml _defaultParagraphProperties;
    // Filled by the first picture that needs it, so a document without pictures never asks for the
    // relationships.
    std::optional<QHash<QString, QString>> _rels;
    QHash<QString, std::optional<office::PartBytes>> _pictures; // part -> its reference, checked once
    // paragraph() takes section properties as the end of a section only while this is 0, that is,
    // outside every table.
    int _tables = 0; // tables being read around the current block
    int _paragraphs = 0;
    int _runs = 0;

public:
    // The sections ended by section properties, in reading order (the
    // body's own, which ends the last section, not among them).
    struct SectionEnd {
        bool newPage = true;
        DocPageSetup page;
    };
    std::vector<SectionEnd> sectionEnds;
    // Text was left out below the nesting limit.
    bool textCut = false;
    // The reading stopped at maxParagraphs or maxRuns.
    bool modelCut = false;

private:
    void cut(OfficeXml dropped);
};

// Notes text that the nesting limit leaves out.
void WordReader::cut(OfficeXml dropped)
{
    // One find is enough, so later calls skip the search through the dropped elements.
    if (textCut)
        return;
    // Only a text element with something other than white space counts. The result lets
    // readWordDocument() tell a document whose text lay too deep from one that is really empty.
    textCut = bool(dropped.node().find_node([](pugi::xml_node n) {
        return n.type() == pugi::node_element && office::localName(n.name()) == "t" && !OfficeXml(n).text().trimmed().isEmpty();
    }));
}

void WordReader::loadStyles()
{
    // The part is optional: without it the maps and defaults stay empty, and the built-in sizes
    // and spacings apply.
    OfficeXml root = _package.xml(QStringLiteral("word/styles.xml")).root();
    if (!root)
        return;
    for (OfficeXml element : root.childrenNamed("style")) {
        std::optional<QString> id = element.attr("styleId");
        if (!id)
            continue;
        // A style without an id was skipped above, as nothing could refer to it.
        Style style;
        style.basedOn = element.child("basedOn").attr("val");
        style.name = element.child("name").attr("val").value_or(QString()).toLower();
        style.runProperties = element.child("rPr");
        style.paragraphProperties = element.child("pPr");
        _styles.insert(*id, style);
        // Paragraphs that name no style of their own start from this one.
        if (element.attr("type") == QLatin1String("paragraph") && element.flag("default").value_or(false))
            _defaultParagraphStyle = *id;
    }
    OfficeXml defaults = root.child("docDefaults");
    _defaultRunProperties = defaults.path({"rPrDefault", "rPr"});
    _defaultParagraphProperties = defaults.path({"pPrDefault", "pPr"});
}

void WordReader::loadNumbering()
{
    OfficeXml root = _package.xml(QStringLiteral("word/numbering.xml")).root();
    if (!root)
        return;
    // The abstract definitions are gathered first, so that each num can be tied to its definition
    // whatever their order in the part.
    QHash<QString, OfficeXml> abstracts;
    for (OfficeXml abstract : root.childrenNamed("abstractNum"))
        if (std::optional<QString> id = abstract.attr("abstractNumId"))
            abstracts.insert(*id, abstract);
    for (OfficeXml num : root.childrenNamed("num")) {
        std::optional<QString> numId = num.attr("numId");
        std::optional<QString> abstractId = num.child("abstractNumId").attr("val");
        // A num whose definition is absent is left out, and list() then treats its paragraphs as
        // unnumbered.
        if (numId && abstractId && abstracts.contains(*abstractId))
            _numbering.insert(*numId, abstracts.value(*abstractId));
    }
}

// Lists the style and its ancestors, nearest first, which is the order of precedence the property
// lookups expect. An unknown id ends the chain without an error.
std::vector<const Style *> WordReader::chain(const std::optional<QString> &start) const
{
    std::vector<const Style *> out;
    QStringList seen;
    std::optional<QString> id = start;
    // The list of seen ids stops styles that are based on each other in a circle, and the limit of
    // 12 bounds the work for very long chains.
    while (id && !seen.contains(*id) && out.size() < 12) {
        const auto found = _styles.constFind(*id);
        if (found == _styles.constEnd())
            break;
        seen.append(*id);
        out.push_back(&found.value());
        id = found->basedOn;
    }
    return out;
}

// Gives 1 for a title, the digit for "heading 1" to "heading 9", and 0 for body text. The
// ancestors are searched too, so a custom style based on "heading 2" counts as level 2.
int WordReader::heading(const std::vector<const Style *> &styles) const
{
    for (const Style *style : styles) {
        if (style->name == QLatin1String("title"))
            return 1;
        const QString &name = style->name;
        // Exactly nine characters: eight for "heading " and one digit. A longer name such as
        // "heading 1 char" does not match.
        if (name.size() == 9 && name.startsWith(QLatin1String("heading ")) && name.at(8) >= QLatin1Char('0')
            && name.at(8) <= QLatin1Char('9'))
            return name.at(8).unicode() - '0';
    }
    return 0;
}

// Appends the blocks of a container to out in reading order. The body is depth 0; each table,
// cell, content control and custom XML wrapper goes deeper, so a deeply nested file cannot exhaust
// the stack.
void WordReader::blocks(OfficeXml container, std::vector<DocBlock> &out, int depth)
{
    if (depth > maxNesting) {
        cut(container);
        return;
    }
    for (OfficeXml element : container.children()) {
        // Tested before every element, since a limit may be reached anywhere below, even inside a
        // table cell.
        if (modelCut)
            return;
        const std::string_view name = element.localName();
        if (name == "p") {
            paragraph(element, out, depth);
        } else if (name == "tbl") {
            if (std::optional<DocTable> t = table(element, depth + 1))
                out.emplace_back(std::move(*t));
        } else if (name == "sdt") {
            if (OfficeXml content = element.child("sdtContent"))
                blocks(content, out, depth + 1);
        } else if (name == "customXml") {
            blocks(element, out, depth + 1);
        } else {
            // Skipping to the next element also skips the removal below. That leaves the body's
            // own sectPr in place, which readWordDocument() reads once this loop is done.
            continue;
        }
        // A block of the body, once read, leaves the parsed part: its memory
        // goes back as the model grows, and a long document is not held
        // twice, as parsed XML and as model, at the end of its reading.
        if (depth == 0)
            container.node().remove_child(element.node());
    }
}

// Finds the label and indents of a paragraph and moves its counter on. Because of that side effect
// it must be called once for each paragraph, in reading order.
WordReader::List WordReader::list(const Properties &properties)
{
    List result;
    OfficeXml numPr = firstChildIn(properties, "numPr");
    const std::optional<QString> numId = numPr.child("numId").attr("val");
    const qint64 level = numPr.child("ilvl").integer("val").value_or(0);
    // A numId of "0" switches off numbering that a style would otherwise give, because the
    // paragraph's own properties come first in the list.
    if (!numId || *numId == QLatin1String("0") || !_numbering.contains(*numId))
        return result;

    const OfficeXml abstract = _numbering.value(*numId);
    // Levels are found by their ilvl attribute, not by position. A level that is not defined gives
    // an empty element, for which the defaults below apply.
    auto levelElement = [&](qint64 which) {
        const QString wanted = QString::number(which);
        for (OfficeXml lvl : abstract.childrenNamed("lvl"))
            if (lvl.attr("ilvl") == wanted)
                return lvl;
        return OfficeXml();
    };
    const OfficeXml lvl = levelElement(level);

    // A numId met for the first time gets nine zeros. Two lists that share an abstract definition
    // but have different numIds count separately.
    std::array<qint64, 9> &counters = _counters[*numId];
    // Start values are kept within 32 bits so that counting on never overflows.
    const qint64 start =
        std::clamp<qint64>(lvl.child("start").integer("val").value_or(1), std::numeric_limits<qint32>::min(),
                           std::numeric_limits<qint32>::max());
    if (level >= 0 && level <= 8) {
        // With counters 3 and 2 on the first two levels, the next first-level item makes them 4
        // and 0, so the second level begins again at its start value. A level outside 0 to 8
        // leaves the counters alone.
        qint64 &counter = counters[size_t(level)];
        counter = counter == 0 ? start : counter + 1;
        for (qint64 deeper = level + 1; deeper <= 8; ++deeper)
            counters[size_t(deeper)] = 0;
    }

    const QString format = lvl.child("numFmt").attr("val").value_or(QStringLiteral("bullet"));
    const QString text = lvl.child("lvlText").attr("val").value_or(QStringLiteral("•"));
    const QString font = lvl.path({"rPr", "rFonts"}).attr("ascii").value_or(QString());
    if (format == QLatin1String("bullet")) {
        result.label = _bulletFor(text, font);
    } else if (format != QLatin1String("none")) {
        QString label;
        // Replaces each "%" and digit by the number of that level: "%1.%2" with counters 2 and 3
        // gives "2.3". Other characters are copied. The length test keeps a very long pattern from
        // growing the label without bound.
        for (qsizetype i = 0; i < text.size() && label.size() < maxLabelLength; ++i) {
            const QChar c = text.at(i);
            if (c == QLatin1Char('%') && i + 1 < text.size() && text.at(i + 1) >= QLatin1Char('0')
                && text.at(i + 1) <= QLatin1Char('9')) {
                const int d = text.at(i + 1).unicode() - '0';
                // The digit is one-based while counters are zero-based. "%0" and levels not
                // counted yet give 0, which is raised to 1 below.
                const qint64 value = d - 1 >= 0 && d - 1 <= 8 ? counters[size_t(d - 1)] : 0;
                QString fmt = format;
                // Each placeholder is written in the format of the level it names, so a decimal
                // level can sit under a roman one, as in "II.3".
                if (OfficeXml other = levelElement(d - 1))
                    if (std::optional<QString> otherFormat = other.child("numFmt").attr("val"))
                        fmt = *otherFormat;
                label += _formatNumber(std::max<qint64>(value, 1), fmt);
                ++i;
            } else {
                label += c;
            }
        }
        // The last number added may have run past the limit, so the label is trimmed once more.
        result.label = label.left(maxLabelLength);
    }
    OfficeXml ind = lvl.path({"pPr", "ind"});
    // Twentieths of a point become points. Without a value each level moves in by 720, which is 36
    // points for the first level and 72 for the second.
    result.indent = ind.number("left").value_or(double((level + 1) * 720)) / 20;
    result.hanging = ind.number("hanging").value_or(360) / 20;
    return result;
}

// Resolves the paragraph against its styles and appends it, followed by its pictures, page break
// and section break. Paragraphs in table cells also come through here and count towards the same
// limit.
void WordReader::paragraph(OfficeXml p, std::vector<DocBlock> &out, int depth)
{
    if (++_paragraphs > maxParagraphs) {
        modelCut = true;
        return;
    }
    OfficeXml ownProperties = p.child("pPr");
    const std::optional<QString> styleId = ownProperties.child("pStyle").attr("val");
    const std::vector<const Style *> styles = chain(styleId ? styleId : _defaultParagraphStyle);

    // From the paragraph itself through its styles, nearest first, to the document defaults. Every
    // lookup takes the first match, so this order is the order of precedence.
    Properties properties;
    if (ownProperties)
        properties.push_back(ownProperties);
    for (const Style *style : styles)
        if (style->paragraphProperties)
            properties.push_back(style->paragraphProperties);
    if (_defaultParagraphProperties)
        properties.push_back(_defaultParagraphProperties);

    // The same order for text properties, as the base for each run. An rPr inside the paragraph's
    // own pPr is not added, since it formats only the paragraph mark.
    Properties runProperties;
    for (const Style *style : styles)
        if (style->runProperties)
            runProperties.push_back(style->runProperties);
    if (_defaultRunProperties)
        runProperties.push_back(_defaultRunProperties);

    DocParagraph paragraph;
    paragraph.heading = heading(styles);
    paragraph.fontSize = sizeOf(runProperties, paragraph.heading);

    // The nearest mention decides, so a paragraph can switch off the break its style asks for. The
    // break goes out before the paragraph itself.
    if (OfficeXml breakBefore = firstChildIn(properties, "pageBreakBefore"))
        if (breakBefore.flag("val").value_or(true))
            out.emplace_back(DocPageBreak{});

    const List listed = list(properties);
    paragraph.label = listed.label;

    // Indents come whole from the nearest ind element. Unlike spacing below, attributes missing
    // there are not looked for further along the list.
    OfficeXml ind;
    for (const OfficeXml &element : properties)
        if ((ind = element.child("ind")))
            break;
    std::optional<double> left = ind.number("left");
    if (!left)
        left = ind.number("start");
    const std::optional<double> hanging = ind.number("hanging");
    const std::optional<double> first = ind.number("firstLine");

    Inline found;
    collect(p, runProperties, paragraph.heading, found, depth + 1);
    paragraph.runs = std::move(found.runs);

    const char *jc = firstAttrIn(properties, "jc", "val");
    const std::string_view align = jc ? std::string_view(jc) : std::string_view();
    if (align == "center")
        paragraph.align = QStringLiteral("center");
    else if (align == "right" || align == "end")
        paragraph.align = QStringLiteral("right");
    else if (align == "both" || align == "distribute")
        paragraph.align = QStringLiteral("justify");

    // Spacing is resolved attribute by attribute: "before" may come from the paragraph and "after"
    // from its style.
    Properties spacings;
    for (const OfficeXml &element : properties)
        if (OfficeXml spacing = element.child("spacing"))
            spacings.push_back(spacing);
    auto spacingValue = [&](std::string_view attribute) -> std::optional<double> {
        for (const OfficeXml &spacing : spacings)
            if (std::optional<double> value = spacing.number(attribute))
                return value;
        return std::nullopt;
    };
    const bool isHeading = paragraph.heading >= 1;
    // Values are in twentieths of a point. Without any, a heading gets 12 points before and 4
    // after, other paragraphs 0 and 8.
    paragraph.spaceBefore = spacingValue("before").value_or(isHeading ? 240 : 0) / 20;
    paragraph.spaceAfter = spacingValue("after").value_or(isHeading ? 80 : 160) / 20;
    if (const std::optional<double> line = spacingValue("line")) {
        const char *rule = nullptr;
        for (const OfficeXml &spacing : spacings)
            if ((rule = spacing.attrText("lineRule")))
                break;
        // With the rule "auto" or none, the value counts 240ths of a line: 360 gives 1.5.
        // Otherwise it is a height in twentieths of a point, compared with a normal line of 1.2
        // times the font size: 480 at 11 points is 24 / 13.2, about 1.82. The clamp keeps lines
        // from overlapping or drifting far apart.
        const double factor = !rule || std::strcmp(rule, "auto") == 0 ? *line / 240
                                                                      : (*line / 20) / (paragraph.fontSize * 1.2);
        paragraph.lineFactor = std::clamp(factor, 0.8, 3.0);
    }

    const bool labelled = paragraph.label.has_value();
    // An indent from the paragraph or its styles wins over the one of the numbering level, which
    // counts only when there is a label.
    paragraph.indent = !labelled || left ? left.value_or(0) / 20 : listed.indent;
    // A negative first line hangs out to the left, which makes room for the label. The list's own
    // hanging is used only if ind gives neither value; if it gives both, hanging wins over
    // firstLine.
    if (labelled && !hanging && !first)
        paragraph.firstLine = -listed.hanging;
    else if (hanging)
        paragraph.firstLine = -*hanging / 20;
    else
        paragraph.firstLine = first.value_or(0) / 20;

    // Kept for the whole import: without the room the list grew into.
    paragraph.runs.shrink_to_fit();
    // A paragraph without text is still kept, as it takes up room on the page. It is dropped only
    // when it did nothing but hold pictures.
    if (!paragraph.runs.empty() || found.pictures.empty())
        out.emplace_back(std::move(paragraph));
    for (DocImage &picture : found.pictures)
        out.emplace_back(std::move(picture));
    // A page break inside the text takes effect after the whole paragraph and its pictures.
    if (found.pageBreak)
        out.emplace_back(DocPageBreak{});
    // The section properties of a body paragraph end its section; the next
    // section's page is filled in once every section is known.
    if (OfficeXml section = ownProperties.child("sectPr"); section && _tables == 0) {
        // The values are read out at once, because blocks() removes the paragraph from the XML
        // afterwards. An end and a break are always added together, so the k-th end belongs to the
        // k-th break.
        sectionEnds.push_back(SectionEnd{startsNewPage(section), pageSetup(section)});
        out.emplace_back(DocSectionBreak{});
    }
}

// Walks the inline content and goes into the wrappers whose runs belong to the text, such as links
// and insertions. Elements not named here are passed over with all they hold, deleted text ("del")
// among them.
void WordReader::collect(OfficeXml element, const Properties &paragraphRunProperties, int heading, Inline &found,
                         int depth)
{
    if (depth > maxNesting) {
        cut(element);
        return;
    }
    for (OfficeXml child : element.children()) {
        const std::string_view name = child.localName();
        if (name == "r") {
            run(child, paragraphRunProperties, heading, found);
        } else if (name == "hyperlink" || name == "ins" || name == "smartTag" || name == "customXml"
                   || name == "fldSimple" || name == "bdo" || name == "dir") {
            collect(child, paragraphRunProperties, heading, found, depth + 1);
        } else if (name == "sdt") {
            if (OfficeXml content = child.child("sdtContent"))
                collect(content, paragraphRunProperties, heading, found, depth + 1);
        }
    }
}

// Resolves the format of one run and splits its content into text runs, pictures and a page break.
// Once the limit is passed, further runs of the paragraph return at once, and blocks() stops at
// its next element.
void WordReader::run(OfficeXml r, const Properties &paragraphRunProperties, int heading, Inline &found)
{
    if (++_runs > maxRuns) {
        modelCut = true;
        return;
    }
    OfficeXml ownProperties = r.child("rPr");
    // The run's own properties come first, then its character style with the ancestors, then what
    // the paragraph supplies.
    Properties list;
    if (ownProperties)
        list.push_back(ownProperties);
    for (const Style *style : chain(ownProperties.child("rStyle").attr("val")))
        if (style->runProperties)
            list.push_back(style->runProperties);
    list.insert(list.end(), paragraphRunProperties.begin(), paragraphRunProperties.end());

    DocRun format;
    format.size = sizeOf(list, heading);
    format.bold = toggle(list, "b");
    format.italic = toggle(list, "i");
    bool strike = false;
    // Either kind of strike draws a strike. Where "strike" is absent or switched off, "dstrike"
    // still gets its say.
    if (OfficeXml s = firstChildIn(list, "strike"); s && s.flag("val").value_or(true))
        strike = true;
    else if (OfficeXml d = firstChildIn(list, "dstrike"); d && d.flag("val").value_or(true))
        strike = true;
    format.strike = strike;
    const char *underline = firstAttrIn(list, "u", "val");
    format.underline = underline && std::strcmp(underline, "none") != 0;
    // A colour that is not six hex digits, such as "auto", becomes near black. When no colour is
    // given at all, the default of DocRun stays.
    if (const char *color = firstAttrIn(list, "color", "val"))
        format.color = _hexColor(QString::fromUtf8(color)).value_or(0xFF1A1A1A);
    if (const char *highlight = firstAttrIn(list, "highlight", "val"))
        format.highlight = _highlight(QString::fromUtf8(highlight));
    format.family = fontClass(list);
    if (const char *vertical = firstAttrIn(list, "vertAlign", "val"))
        format.script = std::strcmp(vertical, "superscript") == 0 ? 1 : std::strcmp(vertical, "subscript") == 0 ? -1 : 0;

    // Adjacent pieces of text with the same format are gathered into one DocRun; empty text makes
    // none.
    QString buffer;
    auto flush = [&] {
        if (buffer.isEmpty())
            return;
        found.runs.push_back(format.withText(buffer));
        buffer.clear();
    };
    for (OfficeXml child : r.children()) {
        const std::string_view name = child.localName();
        if (name == "t") {
            buffer += child.text();
        } else if (name == "tab") {
            buffer += QLatin1Char('\t');
        } else if (name == "br") {
            const char *type = child.attrText("type");
            if (type && std::strcmp(type, "page") == 0) {
                flush();
                found.pageBreak = true;
            } else {
                // Line breaks of any type but "page" become a plain newline, column breaks
                // included.
                buffer += QLatin1Char('\n');
            }
        } else if (name == "cr") {
            buffer += QLatin1Char('\n');
        } else if (name == "noBreakHyphen") {
            buffer += QChar(0x2011);
        } else if (name == "sym") {
            // The symbol's own font and character code are not read; every symbol shows as a
            // bullet.
            buffer += QChar(0x2022);
        } else if (name == "drawing" || name == "pict" || name == "object") {
            flush();
            if (std::optional<DocImage> picture = image(child))
                found.pictures.push_back(std::move(*picture));
        }
    }
    flush();
}

// Finds the picture behind a drawing: reference, relationship id, target part, bytes. If any link
// is missing the picture is left out and reading goes on.
std::optional<DocImage> WordReader::image(OfficeXml element)
{
    // Newer drawings refer to the picture with a blip element, older VML shapes with imagedata.
    OfficeXml reference = element.firstDescendant("blip");
    if (!reference)
        reference = element.firstDescendant("imagedata");
    if (!reference)
        return std::nullopt;
    const char *id = nullptr;
    for (pugi::xml_attribute a = reference.node().first_attribute(); a; a = a.next_attribute()) {
        const std::string_view local = office::localName(a.name());
        // A local name shorter than the full one means there was a prefix. This tells a
        // relationship id such as "r:id" from a plain "id" attribute, which is not a reference.
        const bool prefixed = local.size() != std::strlen(a.name());
        if (local == "embed" || (local == "id" && prefixed))
            id = a.value();
    }
    if (!id)
        return std::nullopt;
    if (!_rels)
        _rels = _package.rels(documentPart);
    const auto target = _rels->constFind(QString::fromUtf8(id));
    if (target == _rels->constEnd())
        return std::nullopt;
    // Each part is checked once: pictures shown many times share its reference.
    auto cached = _pictures.constFind(*target);
    // A part that could not be had is remembered as well, so it is not asked for again.
    if (cached == _pictures.constEnd())
        cached = _pictures.insert(*target, _package.part(*target));
    const std::optional<office::PartBytes> &data = *cached;
    if (!data)
        return std::nullopt;
    DocImage picture;
    picture.bytes = *data;
    OfficeXml extent = element.firstDescendant("extent");
    const std::optional<double> cx = extent.number("cx");
    const std::optional<double> cy = extent.number("cy");
    // Extents are in EMU, 12700 to a point: 914400 gives 72 points, or one inch. A missing or
    // non-positive side falls back on its own, to 300 wide or 200 high.
    picture.width = cx && *cx > 0 ? *cx / 12700 : 300;
    picture.height = cy && *cy > 0 ? *cy / 12700 : 200;
    return picture;
}

// Reads the grid widths and the rows with their cells. Rows without cells are dropped, and a table
// left with no rows gives no value.
std::optional<DocTable> WordReader::table(OfficeXml tbl, int depth)
{
    if (depth > maxNesting) {
        cut(tbl);
        return std::nullopt;
    }
    ++_tables;
    // Lowers the count on every way out, so that section properties after the table are noticed
    // again.
    struct Leave {
        int &tables;
        ~Leave() { --tables; }
    } leave{_tables};
    DocTable result;
    // Widths become points; a column without a width keeps its place as 0.
    for (OfficeXml column : tbl.child("tblGrid").childrenNamed("gridCol"))
        result.columnWidths.push_back(column.number("w").value_or(0) / 20);
    for (OfficeXml tr : tbl.childrenNamed("tr")) {
        std::vector<DocCell> row;
        for (OfficeXml tc : tr.childrenNamed("tc")) {
            OfficeXml properties = tc.child("tcPr");
            DocCell cell;
            OfficeXml merge = properties.child("vMerge");
            // A vMerge without a value continues the cell above, as does any value but "restart".
            // Such a cell is still added, but empty and with its content unread, so the cells
            // after it stay in their columns.
            const bool continues = merge && merge.attr("val") != QLatin1String("restart");
            if (!continues) {
                std::vector<DocBlock> inside;
                blocks(tc, inside, depth + 1);
                std::vector<DocParagraph> fromTables;
                // A cell holds paragraphs only. Nested tables become one line of text for each
                // row, placed after the cell's own paragraphs; pictures and page breaks in the
                // cell are not carried over.
                for (DocBlock &block : inside) {
                    if (auto *p = std::get_if<DocParagraph>(&block))
                        cell.paragraphs.push_back(std::move(*p));
                    else if (auto *nested = std::get_if<DocTable>(&block))
                        for (const std::vector<DocCell> &nestedRow : nested->rows)
                            fromTables.push_back(plainParagraph(rowText(nestedRow)));
                }
                cell.paragraphs.insert(cell.paragraphs.end(), std::make_move_iterator(fromTables.begin()),
                                       std::make_move_iterator(fromTables.end()));
            }
            // A span near the limits of 32 bits is kept as written but clamped into them.
            cell.span = int(std::clamp<qint64>(properties.child("gridSpan").integer("val").value_or(1),
                                               std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
            cell.shading = _hexColor(properties.child("shd").attr("fill").value_or(QString()));
            row.push_back(std::move(cell));
        }
        if (!row.empty())
            result.rows.push_back(std::move(row));
    }
    if (result.rows.empty())
        return std::nullopt;
    return result;
}

// The page of a section from its properties.
DocPageSetup pageSetup(OfficeXml section)
{
    DocPageSetup page;
    OfficeXml size = section.child("pgSz");
    double width = size.number("w").value_or(12240) / 20;
    double height = size.number("h").value_or(15840) / 20;
    // Swapped only when the sides are still in portrait order, since many files already store the
    // longer side as the width.
    if (size.attr("orient") == QLatin1String("landscape") && width < height)
        std::swap(width, height);
    // A side under 144 points, two inches, makes the whole size implausible, so both sides are
    // replaced by those of a Letter page.
    if (width < 144 || height < 144) {
        width = 612;
        height = 792;
    }
    // A page no larger than 22 inches a side and no more than four times as
    // long one way as the other, so that no page asks for a giant picture.
    width = std::min(width, maxPageSide);
    // The sides are capped before the ratio is applied, and at most one of the next two lines
    // changes anything. With a ratio of 4, a page 200 wide and 1584 high comes down to 200 by 800.
    height = std::min(height, maxPageSide);
    height = std::min(height, width * maxPageRatio);
    width = std::min(width, height * maxPageRatio);
    page.pageWidth = width;
    page.pageHeight = height;

    OfficeXml margins = section.child("pgMar");
    const char *sides[] = {"top", "right", "bottom", "left"};
    // Order: top, right, bottom, left. Word may store a negative margin, of which only the size
    // counts: -720 gives 36 points. A missing one is 72 points, and all are held between 18 and
    // 144.
    for (size_t i = 0; i < 4; ++i)
        page.margins[i] = std::clamp(std::abs(margins.number(sides[i]).value_or(1440) / 20), 18.0, 144.0);
    return page;
}

// Every kind of section start but "continuous" begins a new page (a next
// column is the next page too: pages are laid out in one column).
bool startsNewPage(OfficeXml section)
{
    const char *type = section.child("type").attrText("val");
    return !type || std::strcmp(type, "continuous") != 0;
}

} // namespace

WordDocument readWordDocument(const QByteArray &file)
{
    return readWordDocument(OfficePackage::decode(file));
}

WordDocument readWordDocumentFile(const QString &path)
{
    return readWordDocument(OfficePackage::open(path));
}

// Does the work for both overloads above and owns the package until the model is complete, as the
// reader works on the package's parsed parts throughout.
WordDocument readWordDocument(std::unique_ptr<OfficePackage> package)
{
    // A package without a document body is not a Word file.
    OfficeXml body = package->xml(documentPart).root().child("body");
    if (!body)
        office::fail(office::notWordMessage);

    WordReader reader(*package);
    WordDocument document;
    reader.blocks(body, document.blocks, 0);
    document.cut = reader.modelCut;

    // Section k ends at the k-th break (the last at the body's end); each
    // break takes the page and the start of the section after it.
    std::vector<WordReader::SectionEnd> sections = std::move(reader.sectionEnds);
    // Read after blocks(), which leaves this element in the body.
    const OfficeXml last = body.child("sectPr");
    sections.push_back(WordReader::SectionEnd{startsNewPage(last), pageSetup(last)});
    // There is one more section than there are breaks. With two breaks, the first takes
    // sections[1] and the second sections[2], while sections[0] sets the page the document begins
    // with.
    size_t next = 1;
    for (DocBlock &block : document.blocks)
        if (auto *section = std::get_if<DocSectionBreak>(&block); section && next < sections.size()) {
            section->newPage = sections[next].newPage;
            section->next = sections[next].page;
            ++next;
        }
    const DocPageSetup first = sections.front().page;
    document.pageWidth = first.pageWidth;
    document.pageHeight = first.pageHeight;
    document.margins = first.margins;

    // Blank paragraphs and breaks alone do not make a document. If text was dropped for its
    // nesting, the message says the file could not be read instead of calling it empty.
    if (std::none_of(document.blocks.begin(), document.blocks.end(), showsSomething))
        office::fail(reader.textCut ? office::unreadableMessage : office::emptyDocumentMessage);
    document.blocks.shrink_to_fit();
    return document;
}

} // namespace docx
