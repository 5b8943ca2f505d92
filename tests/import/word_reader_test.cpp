/*
 * Tests the Word reader by building small .docx packages in memory from XML snippets, reading them
 * and comparing the resulting WordDocument with literal values. The helpers at the top go two
 * ways: some write XML for styles, list levels and pictures, others reduce a read document to
 * short strings or paragraph lists that are easy to compare. Body, styles, numbering and
 * relationships travel as strings through office_zip::docx into docx::readWordDocument, and one
 * test also goes through a file on disk and the paginator. Expected lengths are in points, so
 * twips in the XML are divided by 20 and half-point font sizes by 2. The data shared at namespace
 * level is constant, so the tests don't depend on their order.
 */
#include "import/word_reader.h"

#include "import/office_package.h"
#include "import/word_paginator.h"
#include "support/office_zip.h"
#include "support/test_env.h"

#include <QBuffer>
#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

using office_zip::para;

namespace {

// The first four arguments are all strings, so swapping styles and numbering still compiles and
// merely reads a different document. An exception from the reader is not caught here; a test that
// expects a refusal goes through failure() instead.
WordDocument read(const QString &body, const QString &styles = {}, const QString &numbering = {},
                  const QString &rels = {}, std::vector<office_zip::Entry> more = {})
{
    return docx::readWordDocument(office_zip::docx(body, styles, numbering, rels, std::move(more)));
}

// Turns the outcome into one comparable string: the message of an OfficeFormatException, or
// "(read)" when reading succeeds. Other exception types pass through, so they can't be mistaken
// for an expected refusal.
QString failure(const QByteArray &file)
{
    try {
        docx::readWordDocument(file);
    } catch (const OfficeFormatException &e) {
        return e.message();
    }
    return QStringLiteral("(read)");
}

// Collects top-level paragraphs in document order; those inside table cells are not among them.
// The pointers lead into the document's own blocks, so the document has to be a named variable
// that outlives the result, not a temporary.
std::vector<const DocParagraph *> paragraphs(const WordDocument &document)
{
    std::vector<const DocParagraph *> out;
    for (const DocBlock &block : document.blocks)
        if (const auto *p = std::get_if<DocParagraph>(&block))
            out.push_back(p);
    return out;
}

// Returns a copy, so it can be given the temporary that read() returns. The count is checked with
// EXPECT because ASSERT can't be used in a function that returns a value; with no paragraph at all
// the caller gets a default one and the test goes on, already marked as failed.
DocParagraph only(const WordDocument &document)
{
    const auto all = paragraphs(document);
    EXPECT_EQ(all.size(), 1u);
    return all.empty() ? DocParagraph() : *all.front();
}

// "P" for a paragraph, "T" table, "I" picture, "B" page break, "S" section break.
QString kinds(const WordDocument &document)
{
    QString out;
    // The letter is picked by the position of the held alternative in the DocBlock variant, so
    // "PTIBS" must keep the order of that declaration. A sixth alternative needs its own letter
    // here, as index 5 would give the string's closing null character.
    for (const DocBlock &block : document.blocks)
        out += QLatin1Char("PTIBS"[block.index()]);
    return out;
}

// A paragraph without a label shows as "-", which keeps it distinct from one whose label is an
// empty string. Labels inside table cells don't appear, since paragraphs() skips tables.
QStringList labels(const WordDocument &document)
{
    QStringList out;
    for (const DocParagraph *p : paragraphs(document))
        out.append(p->label.value_or(QStringLiteral("-")));
    return out;
}

// The extra attributes are put straight after a closing quote in the tag, so they must start with
// a space. The single arg call with four strings replaces the markers in one pass, leaving percent
// signs in the inserted XML alone.
QString style(const QString &id, const QString &inside, const QString &type = QStringLiteral("paragraph"),
              const QString &extra = {})
{
    return QStringLiteral(R"(<w:style w:type="%1" w:styleId="%2"%3>%4</w:style>)").arg(type, id, extra, inside);
}

// The level fills the first marker and the list id the second, the reverse of the parameter order:
// listItem(text, 1, 12) is list 1 at level 12.
QString listItem(const QString &text, int num, int level)
{
    return para(text, QStringLiteral(R"(<w:numPr><w:ilvl w:val="%1"/><w:numId w:val="%2"/></w:numPr>)").arg(level).arg(num));
}

// The label text has markers of its own, such as "%1.", which must reach the reader unchanged.
// That is why format, text and more go in through one arg call; chained calls would put the value
// of more into the label's %1.
QString level(int ilvl, const QString &format, const QString &text, const QString &more = {})
{
    return QStringLiteral(R"(<w:lvl w:ilvl="%1"><w:numFmt w:val="%2"/><w:lvlText w:val="%3"/>%4</w:lvl>)")
        .arg(ilvl)
        .arg(format, text, more);
}

// Writes one definition and an instance pointing at it for each id in nums, so {1, 2} gives two
// lists that share their levels. The levels go in with the last arg call, because a later one
// would replace the %1 in their label texts.
QString numbering(const QString &levels, int abstractId = 1, QList<int> nums = {1})
{
    QString out = QStringLiteral(R"(<w:abstractNum w:abstractNumId="%1">%2</w:abstractNum>)").arg(abstractId).arg(levels);
    for (int n : nums)
        out += QStringLiteral(R"(<w:num w:numId="%1"><w:abstractNumId w:val="%2"/></w:num>)").arg(n).arg(abstractId);
    return out;
}

// Kept as base64 text and decoded both when the picture is packed and when the bytes read back are
// compared, so the two sides can't drift apart.
const QString pngBytes = QStringLiteral("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==");

// The default extent is in EMU, 12700 to the point: 1270000 by 635000 is 100 by 50 points. Passing
// an empty extent gives a picture that states no size.
QString picture(const QString &id, const QString &extent = QStringLiteral(R"(<wp:extent cx="1270000" cy="635000"/>)"))
{
    return QStringLiteral(R"(<w:drawing><wp:inline>%1<a:graphic><a:graphicData><pic:pic><pic:blipFill>)"
                          R"(<a:blip r:embed="%2"/></pic:blipFill></pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing>)")
        .arg(extent, id);
}

// rImg leads to the part that imagePart() packs, rGone to a part that is not packed, for the case
// of a missing picture. Targets are relative to the word folder, so media/one.png is the entry
// word/media/one.png.
const QString imageRels = QStringLiteral(R"(<Relationship Id="rImg" Type="x/image" Target="media/one.png"/>)"
                                         R"(<Relationship Id="rGone" Type="x/image" Target="media/missing.png"/>)");

// Goes with imageRels as the last argument of read(): the relationship without this entry, or the
// entry without the relationship, would not give a picture.
std::vector<office_zip::Entry> imagePart()
{
    return {{QStringLiteral("word/media/one.png"), QByteArray::fromBase64(pngBytes.toLatin1()), false}};
}

} // namespace

// Covers the three messages for files that are refused: not an Office package, a package without a
// usable Word main part, and a Word document with nothing in it. Spaces, no-break spaces, tabs,
// empty paragraphs and page breaks count as nothing, while a table counts as content even when its
// one cell is empty.
TEST(WordReader, RefusesWhatIsNotAWordDocumentOrIsEmpty)
{
    const QString notWord = QString::fromUtf8(office::notWordMessage);
    const QString empty = QString::fromUtf8(office::emptyDocumentMessage);
    using office_zip::Entry;
    // The entry above the limit holds a few bytes of valid XML and gives maxEntryBytes + 1 as its
    // size, so the refusal comes from the stated size and the test needs no huge data. The table
    // case expects "(read)", the value failure() gives when nothing is thrown.
    const struct {
        const char *what;
        QByteArray file;
        QString message;
    } cases[] = {
        {"no main part", office_zip::build({{QStringLiteral("word/other.xml"), QByteArray("<a/>")}}), notWord},
        {"no body", office_zip::build({{QStringLiteral("word/document.xml"), QByteArray("<w:document/>")}}), notWord},
        {"not well formed", office_zip::build({{QStringLiteral("word/document.xml"), QByteArray("<w:document><w:body>")}}), notWord},
        {"main part above the entry limit",
         office_zip::build({{QStringLiteral("word/document.xml"), QByteArray("<w:document><w:body/></w:document>"), true,
                             quint32(office::maxEntryBytes + 1)}}),
         notWord},
        {"blank paragraphs and breaks",
         office_zip::docx(para(QStringLiteral("  \u00A0\t ")) + QStringLiteral("<w:p/><w:p><w:r><w:br w:type=\"page\"/></w:r></w:p>")),
         empty},
        {"empty one-cell table", office_zip::docx(QStringLiteral("<w:tbl><w:tr><w:tc><w:p/></w:tc></w:tr></w:tbl>")),
         QStringLiteral("(read)")},
        {"not a zip", QByteArray("%PDF-1.7"), QString::fromUtf8(office::notOfficeMessage)},
    };
    for (const auto &c : cases)
        EXPECT_EQ(failure(c.file), c.message) << c.what;
}

// A document read from its file keeps no picture in its model: the pages
// read them from the file again, and are those of the document read from bytes.
TEST(WordReader, ADocumentReadFromItsFileDrawsItsPicturesFromTheFile)
{
    // The colours change along both axes, so a picture that is shifted, cropped or swapped on its
    // way to the page gives different pixels. The modulo keeps x, which runs to 299, within a
    // colour byte.
    QImage photo(300, 200, QImage::Format_RGB32);
    for (int y = 0; y < photo.height(); ++y)
        for (int x = 0; x < photo.width(); ++x)
            photo.setPixel(x, y, qRgb(x % 256, y, (x + y) % 256));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    photo.save(&buffer, "PNG");
    // The same relationship is used twice, so one stored picture has to give two image blocks.
    const QString body = para(QStringLiteral("Antes de la foto")) + QStringLiteral("<w:p><w:r>%1</w:r></w:p>").arg(picture(QStringLiteral("rImg")))
        + QStringLiteral("<w:p><w:r>%1</w:r></w:p>").arg(picture(QStringLiteral("rImg"))) + para(QStringLiteral("Después"));
    // Defines rImg anew for the photo made above; the shared imageRels would point at the small
    // picture instead.
    const QByteArray file = office_zip::docx(body, {}, {}, QStringLiteral(R"(<Relationship Id="rImg" Type="x/image" Target="media/foto.png"/>)"),
                                             {{QStringLiteral("word/media/foto.png"), png}});
    const QString path = test_env::freshDir(QStringLiteral("word-file")) + QStringLiteral("/apuntes.docx");
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(file);
    // Closing flushes the buffered bytes. The reader opens the path on its own and could otherwise
    // find a file cut short.
    out.close();

    const WordDocument fromFile = docx::readWordDocumentFile(path);
    int pictures = 0;
    for (const DocBlock &block : fromFile.blocks)
        if (const auto *image = std::get_if<DocImage>(&block)) {
            // The model must not hold the picture's bytes here, which is what keeps a document
            // with many photos small in memory.
            EXPECT_FALSE(image->bytes.held());
            ++pictures;
        }
    EXPECT_EQ(pictures, 2);
    // Gathers the PNG of each page in the order the paginator hands them out. Both documents go
    // through this one lambda, so the same settings apply and the results can be compared byte for
    // byte.
    auto drawn = [](const WordDocument &document) {
        std::vector<QByteArray> pages;
        docx::paginate(document, [&](RenderedDocPage page) { pages.push_back(page.png); }, 500);
        return pages;
    };
    const std::vector<QByteArray> pages = drawn(fromFile);
    // Two empty page lists would compare equal and the test would pass without drawing anything.
    ASSERT_FALSE(pages.empty());
    EXPECT_EQ(pages, drawn(docx::readWordDocument(file)));
}

// Sizes are twips over 20: 15840 by 12240 gives 792 by 612 points. A landscape section whose width
// is the shorter side has its sides swapped, and a size with just a width falls back to 612 by
// 792.
TEST(WordReader, PageSizeAndMargins)
{
    const struct {
        const char *section;
        double width, height;
        // In the order top, right, bottom, left. The mixed case shows the range: top 0 and left
        // 300 (15 points) are raised to 18, and right 4320 (216 points) is lowered to 144.
        std::array<double, 4> margins;
    } cases[] = {
        {R"(<w:pgSz w:w="15840" w:h="12240"/>)", 792, 612, {72, 72, 72, 72}},
        {R"(<w:pgSz w:w="12240" w:h="15840" w:orient="landscape"/>)", 792, 612, {72, 72, 72, 72}},
        {R"(<w:pgSz w:w="12240" w:h="15840"/>)", 612, 792, {72, 72, 72, 72}},
        {R"(<w:pgSz w:w="2000"/>)", 612, 792, {72, 72, 72, 72}},
        {"", 612, 792, {72, 72, 72, 72}},
        {R"(<w:pgMar w:top="0" w:right="4320" w:bottom="-1440" w:left="300"/>)", 612, 792, {18, 144, 72, 18}},
        // Hostile sizes: no side above 22 inches, no side more than four times the other.
        {R"(<w:pgSz w:w="2880" w:h="31680000"/>)", 144, 576, {72, 72, 72, 72}},
        {R"(<w:pgSz w:w="2000000000" w:h="2000000000"/>)", 1584, 1584, {72, 72, 72, 72}},
    };
    // Two limits meet in the hostile sizes. For 2880 by 31680000 the width is 144 points, the
    // height is held to 1584 (22 inches) and then to 4 * 144 = 576; for two huge sides both end at
    // 1584.
    for (const auto &c : cases) {
        // The paragraph is needed because a document without content is refused. The section
        // properties come after it at body level, where they describe the last section, here the
        // sole one.
        const WordDocument document =
            read(para(QStringLiteral("x")) + QStringLiteral("<w:sectPr>%1</w:sectPr>").arg(QLatin1String(c.section)));
        EXPECT_EQ(document.pageWidth, c.width) << c.section;
        EXPECT_EQ(document.pageHeight, c.height) << c.section;
        EXPECT_EQ(document.margins, c.margins) << c.section;
    }
}

// Section properties inside a paragraph close the section that ends there, and those at the end of
// the body describe the last one. The document itself carries the first section's page, and each
// break carries the page of the section after it, so the reader has to look ahead to fill a break
// in.
TEST(WordReader, SectionsEndAtTheirParagraphsAndBreakToTheNextSectionsPage)
{
    auto section = [](const QString &inside) { return QStringLiteral("<w:sectPr>%1</w:sectPr>").arg(inside); };
    // In points this is 612 by 792 with margins of 72; the landscape page below is 792 by 612 with
    // margins of 36. The distinct values show which section a break took its page from.
    const QString portrait = QStringLiteral(R"(<w:pgSz w:w="12240" w:h="15840"/><w:pgMar w:top="1440" w:right="1440" w:bottom="1440" w:left="1440"/>)");
    const QString landscape = QStringLiteral(R"(<w:pgSz w:w="15840" w:h="12240" w:orient="landscape"/><w:pgMar w:top="720" w:right="720" w:bottom="720" w:left="720"/>)");
    // A section's type says how it starts: the break before it follows its own properties.
    const QString body = para(QStringLiteral("uno")) + para(QStringLiteral("fin uno"), section(portrait))
        + para(QStringLiteral("dos")) + para(QStringLiteral("fin dos"), section(QStringLiteral(R"(<w:type w:val="nextPage"/>)") + landscape))
        + QStringLiteral("<w:tbl><w:tr><w:tc>") + para(QStringLiteral("celda"), section(landscape)) + QStringLiteral("</w:tc></w:tr></w:tbl>")
        + QStringLiteral("<w:sdt><w:sdtContent>") + para(QStringLiteral("fin tres"), section(QStringLiteral(R"(<w:type w:val="oddPage"/>)") + portrait))
        + QStringLiteral("</w:sdtContent></w:sdt>") + para(QStringLiteral("cuatro"))
        + section(QStringLiteral(R"(<w:type w:val="continuous"/><w:pgSz w:w="11906" w:h="16838"/>)"));
    const WordDocument document = read(body);
    EXPECT_EQ(kinds(document), QStringLiteral("PPSPPSTPSP")) << "a paragraph in a table ends no section";
    // This is the first section's page; the properties at the end of the body would give 595.3
    // instead.
    EXPECT_EQ(document.pageWidth, 612);
    EXPECT_EQ(document.pageHeight, 792);
    std::vector<DocSectionBreak> breaks;
    for (const DocBlock &block : document.blocks)
        if (const auto *b = std::get_if<DocSectionBreak>(&block))
            breaks.push_back(*b);
    // Stops the test here if the count is wrong, as the lines below index the vector.
    ASSERT_EQ(breaks.size(), 3u);
    // The new page comes from the nextPage type of the second section, which is written in the
    // paragraph that ends that section, not in the one before the break.
    EXPECT_TRUE(breaks[0].newPage);
    EXPECT_EQ(breaks[0].next.pageWidth, 792);
    EXPECT_EQ(breaks[0].next.pageHeight, 612);
    EXPECT_EQ(breaks[0].next.margins, (std::array<double, 4>{36, 36, 36, 36}));
    EXPECT_TRUE(breaks[1].newPage) << "an odd-page section starts a new page";
    EXPECT_EQ(breaks[1].next.pageWidth, 612);
    EXPECT_FALSE(breaks[2].newPage) << "a continuous section goes on on the page";
    // 11906 / 20 is 595.3, which has no exact binary form, hence the tolerance.
    EXPECT_NEAR(breaks[2].next.pageWidth, 595.3, 1e-9);
    EXPECT_NEAR(breaks[2].next.pageHeight, 841.9, 1e-9);
}

// The first document gathers style chains, heading names and the default style, one paragraph per
// case; two smaller ones then check document defaults and a default style that is itself a
// heading.
TEST(WordReader, StylesChainsDefaultsAndHeadings)
{
    // A cycle ends; a chain of 20 stops after the twelfth style.
    QString styles = style(QStringLiteral("A"), QStringLiteral(R"(<w:basedOn w:val="B"/>)"))
        + style(QStringLiteral("B"), QStringLiteral(R"(<w:basedOn w:val="A"/><w:rPr><w:sz w:val="40"/></w:rPr>)"));
    // Each style is based on the next one, s1 on s2 and so on, and a size is set on s12 (24
    // half-points, 12 points) and s13 (26, 13 points). A chain of twelve from s1 ends at s12; from
    // s2 it reaches s13 as well, but the nearer s12 decides.
    for (int i = 1; i <= 20; ++i)
        styles += style(QStringLiteral("s%1").arg(i),
                        QStringLiteral(R"(<w:basedOn w:val="s%1"/>)").arg(i + 1)
                            + (i == 12 || i == 13 ? QStringLiteral(R"(<w:rPr><w:sz w:val="%1"/></w:rPr>)").arg(i * 2) : QString()));
    // Names match whatever their case. "Title" counts as heading 1, "Subtitle" as none, and
    // "heading 10" must not be taken for heading 1 by its first digit.
    const char *names[] = {"Heading 2", "heading 10", "Subtitle", "Title", "HEADING 3"};
    for (int i = 0; i < 5; ++i)
        styles += style(QStringLiteral("h%1").arg(i), QStringLiteral(R"(<w:name w:val="%1"/>)").arg(QLatin1String(names[i])));
    // The default paragraph style, at 15 points. It applies to a paragraph that names no style;
    // the other styles here are not based on it and don't inherit its size.
    styles += style(QStringLiteral("Normal"), QStringLiteral(R"(<w:rPr><w:sz w:val="30"/></w:rPr>)"), QStringLiteral("paragraph"),
                    QStringLiteral(R"( w:default="1")"));

    auto styled = [](const QString &id) { return para(QStringLiteral("x"), QStringLiteral(R"(<w:pStyle w:val="%1"/>)").arg(id)); };
    const WordDocument document = read(styled(QStringLiteral("A")) + styled(QStringLiteral("s1")) + styled(QStringLiteral("s2"))
                                           + styled(QStringLiteral("h0")) + styled(QStringLiteral("h1")) + styled(QStringLiteral("h2"))
                                           + styled(QStringLiteral("h3")) + styled(QStringLiteral("h4")) + para(QStringLiteral("plain"))
                                           + styled(QStringLiteral("unknown")),
                                       styles);
    // Index 0 is style A, 1 and 2 are s1 and s2, 3 to 7 the five heading names, 8 the paragraph
    // without a style and 9 the unknown id.
    const auto p = paragraphs(document);
    ASSERT_EQ(p.size(), 10u);
    // A has no size of its own and takes 40 half-points from B. B leads back to A, and reading has
    // to end there instead of going round.
    EXPECT_EQ(p[0]->fontSize, 20);
    EXPECT_EQ(p[1]->fontSize, 12) << "s1..s12 are read, s13 is not";
    EXPECT_EQ(p[2]->fontSize, 12) << "s2..s13: the nearest wins";
    const int headings[] = {2, 0, 0, 1, 3};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(p[3 + i]->heading, headings[i]) << names[i];
    EXPECT_EQ(p[3]->fontSize, 13) << "heading 2 default size";
    EXPECT_EQ(p[8]->fontSize, 15) << "the default paragraph style";
    // An unknown style id doesn't fall back to the default style's 15 points; the built-in 11
    // applies, with 8 points after the paragraph.
    EXPECT_EQ(p[9]->fontSize, 11) << "a style id that no style has";
    EXPECT_EQ(p[9]->spaceAfter, 8);

    // Defaults: the document defaults' size, or a heading-1 default style's 16.
    const QString defaults = QStringLiteral(R"(<w:docDefaults><w:rPrDefault><w:rPr><w:sz w:val="21"/></w:rPr></w:rPrDefault>)"
                                            R"(<w:pPrDefault><w:pPr><w:spacing w:after="0" w:line="480" w:lineRule="auto"/></w:pPr></w:pPrDefault></w:docDefaults>)");
    // 21 half-points are 10.5 points, and a line of 480 is 480 / 240 = 2.0. The stated zero after
    // the paragraph has to replace the built-in 8, so zero must not be treated as not given.
    const DocParagraph fromDefaults = only(read(para(QStringLiteral("x")), defaults));
    EXPECT_EQ(fromDefaults.fontSize, 10.5);
    EXPECT_EQ(fromDefaults.runs.at(0).size, 10.5);
    EXPECT_EQ(fromDefaults.spaceAfter, 0);
    EXPECT_EQ(fromDefaults.lineFactor, 2.0);
    // The flag is written as "on" here and as "1" above; both mark the default style. The size and
    // spacing come from the heading level, as the style sets none itself.
    const DocParagraph titled = only(read(para(QStringLiteral("x")), style(QStringLiteral("T"), QStringLiteral(R"(<w:name w:val="heading 1"/>)"),
                                                                           QStringLiteral("paragraph"), QStringLiteral(R"( w:default="on")"))));
    EXPECT_EQ(titled.heading, 1);
    EXPECT_EQ(titled.fontSize, 16);
    EXPECT_EQ(titled.spaceBefore, 12);
    EXPECT_EQ(titled.spaceAfter, 4);
}

// Automatic line spacing is counted in 240ths of a line and kept between 0.8 and 3.0: 2400 would
// be 10 and gives 3.0, 100 would be 0.42 and gives 0.8. An exact height is divided by the natural
// one, 1.2 * 11 = 13.2 points for the default size, so 240 twips give 12 / 13.2. Without a spacing
// the factor is 1.08.
TEST(WordReader, ParagraphSpacingIndentsAndAlignment)
{
    const struct {
        const char *properties;
        // Indents are in points. A hanging indent is a negative first line and wins over firstLine
        // when both are given: hanging 360 gives -18 and the 100 is passed over. start and end are
        // accepted as other names for left and right.
        double lineFactor, indent, firstLine;
        const char *align;
    } cases[] = {
        {R"(<w:spacing w:line="480" w:lineRule="auto"/>)", 2.0, 0, 0, "left"},
        {R"(<w:spacing w:line="720"/>)", 3.0, 0, 0, "left"},
        {R"(<w:spacing w:line="2400"/>)", 3.0, 0, 0, "left"},
        {R"(<w:spacing w:line="100"/>)", 0.8, 0, 0, "left"},
        {R"(<w:spacing w:line="240" w:lineRule="exact"/><w:jc w:val="both"/>)", 12 / 13.2, 0, 0, "justify"},
        {R"(<w:ind w:left="720" w:hanging="360" w:firstLine="100"/><w:jc w:val="end"/>)", 1.08, 36, -18, "right"},
        {R"(<w:ind w:start="1440" w:firstLine="360"/><w:jc w:val="center"/>)", 1.08, 72, 18, "center"},
        {R"(<w:jc w:val="distribute"/>)", 1.08, 0, 0, "justify"},
        {R"(<w:jc w:val="start"/>)", 1.08, 0, 0, "left"},
    };
    for (const auto &c : cases) {
        const DocParagraph p = only(read(para(QStringLiteral("x"), QLatin1String(c.properties))));
        // Factors such as 1.08 and 12 / 13.2 are not exact in binary, while the indents here
        // divide evenly and can be compared directly.
        EXPECT_NEAR(p.lineFactor, c.lineFactor, 1e-9) << c.properties;
        EXPECT_EQ(p.indent, c.indent) << c.properties;
        EXPECT_EQ(p.firstLine, c.firstLine) << c.properties;
        EXPECT_EQ(p.align, QLatin1String(c.align)) << c.properties;
    }
}

// Follows the counters through one body: a list goes on over its items, a deeper level starts
// again after an item of a higher level, and instances of one definition keep separate counts.
TEST(WordReader, ListsCountPerInstanceAndLevel)
{
    const QString levels = level(0, QStringLiteral("decimal"), QStringLiteral("%1."), QStringLiteral(R"(<w:start w:val="3"/>)"))
        + level(1, QStringLiteral("lowerLetter"), QStringLiteral("%1.%2."))
        + level(2, QStringLiteral("upperRoman"), QStringLiteral("(%3)"), QStringLiteral(R"(<w:start w:val="13"/>)"));
    // Instances 1 and 2 share the first definition, while 5 and 6 have their own. Id 9, used in
    // the body, is left without a definition on purpose.
    const QString lists = numbering(levels, 1, {1, 2})
        + numbering(level(0, QStringLiteral("decimal"), QStringLiteral("%3-%1")) + level(1, QStringLiteral("bullet"), QStringLiteral("o"),
                                                                                           QStringLiteral(R"(<w:rPr><w:rFonts w:ascii="Courier New"/></w:rPr>)")),
                    5, {5})
        + numbering(level(0, QStringLiteral("none"), QStringLiteral("x")), 6, {6});
    const QString body = listItem(QStringLiteral("a"), 1, 0) + listItem(QStringLiteral("b"), 1, 0) + listItem(QStringLiteral("b1"), 1, 1)
        + listItem(QStringLiteral("b2"), 1, 1) + listItem(QStringLiteral("b2i"), 1, 2) + listItem(QStringLiteral("b2ii"), 1, 2)
        + listItem(QStringLiteral("c"), 1, 0) + listItem(QStringLiteral("c1"), 1, 1)
        // A second instance of the same definition counts on its own.
        + listItem(QStringLiteral("other"), 2, 0)
        + listItem(QStringLiteral("third"), 5, 0) + listItem(QStringLiteral("bullet"), 5, 1)
        + listItem(QStringLiteral("no label"), 6, 0) + listItem(QStringLiteral("unknown list"), 9, 0)
        // A level without a definition is a bullet and counts nothing.
        + listItem(QStringLiteral("level 12"), 1, 12) + para(QStringLiteral("body"));
    const WordDocument document = read(body, {}, lists);
    // Level 0 starts at 3, so a and b are 3 and 4, and b1 and b2 give "4.a." and "4.b.". Item c
    // moves level 0 to 5 and resets level 1, so c1 is "5.a.", not "5.c.". List 2 begins at 3
    // again. In "1-1" the first number stands for a level that list 5 neither defines nor has
    // counted, and it shows as 1.
    EXPECT_EQ(labels(document), (QStringList{"3.", "4.", "4.a.", "4.b.", "(XIII)", "(XIV)", "5.", "5.a.", "3.", "1-1", "◦", "-", "-",
                                              "•", "-"}));
    const auto p = paragraphs(document);
    // The default indent grows by 36 points a level, 36 for level 0 and 72 for level 1, and the
    // first line goes back 18 to make room for the label.
    EXPECT_EQ(p[0]->indent, 36) << "default list indent of level 0";
    EXPECT_EQ(p[0]->firstLine, -18);
    EXPECT_EQ(p[2]->indent, 72);
    EXPECT_EQ(p[11]->indent, 0) << "format none: no label, no list indent";
}

// List membership comes from the paragraph style here. The three paragraphs take it as it is,
// switch it off, and keep it with an indent of their own.
TEST(WordReader, ListsSwitchedOffAndIndentedByLevel)
{
    const QString lists = numbering(level(0, QStringLiteral("bullet"), QStringLiteral("§"),
                                          QStringLiteral(R"(<w:rPr><w:rFonts w:ascii="Wingdings"/></w:rPr><w:pPr><w:ind w:left="1080" w:hanging="540"/></w:pPr>)")));
    // There is no level in these properties, so the first level of the list applies.
    const QString styles = style(QStringLiteral("L"), QStringLiteral(R"(<w:pPr><w:numPr><w:numId w:val="1"/></w:numPr></w:pPr>)"));
    const WordDocument document = read(
        para(QStringLiteral("styled"), QStringLiteral(R"(<w:pStyle w:val="L"/>)"))
            + para(QStringLiteral("off"), QStringLiteral(R"(<w:pStyle w:val="L"/><w:numPr><w:numId w:val="0"/></w:numPr>)"))
            + para(QStringLiteral("own indent"), QStringLiteral(R"(<w:pStyle w:val="L"/><w:ind w:left="200" w:firstLine="100"/>)")),
        styles, lists);
    const auto p = paragraphs(document);
    ASSERT_EQ(p.size(), 3u);
    EXPECT_EQ(p[0]->label, QStringLiteral("▪"));
    // These come from the level's own properties, 1080 / 20 and -540 / 20, in place of the default
    // 36 and -18.
    EXPECT_EQ(p[0]->indent, 54);
    EXPECT_EQ(p[0]->firstLine, -27);
    // List id 0 cancels the list that the style gives, and the level's indent goes with it.
    EXPECT_EQ(p[1]->label, std::nullopt);
    EXPECT_EQ(p[1]->indent, 0);
    // The paragraph's own 200 and 100 twips win over the level's indent; the positive first line
    // also replaces the level's hanging one.
    EXPECT_EQ(p[2]->indent, 10);
    EXPECT_EQ(p[2]->firstLine, 5);
}

// Checks the small conversion functions directly, without a document around them.
TEST(WordReader, NumberFormatsAndBullets)
{
    // Letters start again after z, so 27 is "a" and 28 is "B" in upper case, not a doubled letter.
    // Roman numerals go up to 9999, written with nine M before CMXCIX. Formats without a rule of
    // their own, such as decimalZero and ordinal, give plain digits.
    const struct {
        qint64 n;
        const char *format, *expected;
    } numbers[] = {
        {1, "lowerLetter", "a"}, {4, "lowerLetter", "d"}, {27, "lowerLetter", "a"}, {28, "upperLetter", "B"},
        {1, "lowerRoman", "i"},  {4, "lowerRoman", "iv"}, {27, "lowerRoman", "xxvii"}, {14, "upperRoman", "XIV"},
        {4000, "lowerRoman", "mmmm"}, {9999, "upperRoman", "MMMMMMMMMCMXCIX"},
        // Beyond that roman numerals would only grow: digits instead.
        {2147483647, "upperRoman", "2147483647"}, {5, "decimalZero", "5"}, {27, "ordinal", "27"},
    };
    for (const auto &c : numbers)
        EXPECT_EQ(docx::_formatNumber(c.n, QLatin1String(c.format)), QString::fromUtf8(c.expected)) << c.n << c.format;

    // The result depends on character and font together: "n" is a square in Wingdings 2, and an
    // unmapped "x" in Wingdings becomes the plain bullet, while "-" in Calibri stays as it is. A
    // private-use character is matched by its low byte: U+F0A7 in Wingdings acts like the section
    // sign, code A7. An empty text gives the plain bullet.
    const struct {
        const char *text, *font, *expected;
    } bullets[] = {
        {"o", "Courier New", "◦"}, {"§", "Wingdings", "▪"}, {"n", "Wingdings 2", "▪"}, {"Ø", "Wingdings", "➢"},
        {"ü", "Wingdings", "✓"},   {"q", "Wingdings", "❑"}, {"x", "Wingdings", "•"},    {"", "Calibri", "•"},
        {"-", "Calibri", "-"},     {"", "", "•"},           {"\xEF\x82\xB7", "Symbol", "•"}, {"o", "wingdings", "◦"},
        // Symbol-font pictures written as private-use characters (U+F000 + their code).
        {"\xEF\x82\xA7", "Wingdings", "▪"}, {"\xEF\x83\x98", "Wingdings", "➢"}, {"\xEF\x83\xBC", "Wingdings", "✓"},
        {"\xEF\x82\xA8", "Symbol", "♦"},    {"\xEF\x82\x95", "Wingdings 2", "•"}, {"\xEF\x82\xB7", "Calibri", "•"},
        {"l", "Wingdings", "●"},
    };
    for (const auto &c : bullets)
        EXPECT_EQ(docx::_bulletFor(QString::fromUtf8(c.text), QString::fromUtf8(c.font)), QString::fromUtf8(c.expected))
            << c.text << " in " << c.font;

    // Six hex digits get an opaque alpha byte in front: 00aa11 becomes 0xFF00AA11.
    EXPECT_EQ(docx::_hexColor(QStringLiteral("FF0000")), 0xFFFF0000u);
    EXPECT_EQ(docx::_hexColor(QStringLiteral("00aa11")), 0xFF00AA11u);
    // "+FFFFF" has the right length and would pass a number parser that accepts a sign, so
    // checking length and parsing is not enough.
    for (const char *bad : {"auto", "FFF", "GG0000", "FF00001", "", "+FFFFF"})
        EXPECT_EQ(docx::_hexColor(QLatin1String(bad)), std::nullopt) << bad;
    // Highlight names map to fixed soft colours rather than the pure ones; a name without an entry
    // gives no highlight at all.
    EXPECT_EQ(docx::_highlight(QStringLiteral("yellow")), 0xFFFFF59Du);
    EXPECT_EQ(docx::_highlight(QStringLiteral("lightGray")), 0xFFE0E0E0u);
    EXPECT_EQ(docx::_highlight(QStringLiteral("darkYellow")), std::nullopt);
}

// Each run is one case, and its position in the paragraph is its index in r below. Direct
// properties go over the character style one at a time.
TEST(WordReader, RunFormatting)
{
    const QString styles = style(QStringLiteral("Strong"), QStringLiteral(R"(<w:rPr><w:b/><w:color w:val="2E74B5"/></w:rPr>)"),
                                 QStringLiteral("character"));
    auto run = [](const QString &properties, const QString &text = QStringLiteral("x")) {
        return QStringLiteral("<w:r><w:rPr>%1</w:rPr><w:t>%2</w:t></w:r>").arg(properties, text);
    };
    // The first run turns off the bold that its style sets and keeps the style's colour, so a
    // value of 0 has to count as a setting and not as a missing one.
    const QString body = QStringLiteral("<w:p>")
        + run(QStringLiteral(R"(<w:rStyle w:val="Strong"/><w:b w:val="0"/>)"))
        + run(QStringLiteral(R"(<w:b/><w:i w:val="true"/><w:u w:val="none"/><w:color w:val="auto"/>)"))
        + run(QStringLiteral(R"(<w:rStyle w:val="Strong"/><w:u w:val="single"/><w:strike w:val="0"/><w:dstrike/><w:highlight w:val="darkYellow"/>)"))
        + run(QStringLiteral(R"(<w:rFonts w:ascii="Times New Roman"/><w:vertAlign w:val="superscript"/><w:highlight w:val="green"/><w:sz w:val="17"/>)"))
        + run(QStringLiteral(R"(<w:rFonts w:hAnsi="Consolas"/><w:vertAlign w:val="subscript"/><w:strike/>)"))
        + run(QStringLiteral(R"(<w:rFonts w:ascii="Courier New"/>)")) + run(QStringLiteral(R"(<w:rFonts w:ascii="Calibri"/>)"))
        + run(QStringLiteral(R"(<w:rFonts w:ascii="Monotype Corsiva"/><w:u/>)")) + run(QStringLiteral(R"(<w:rFonts w:asciiTheme="minorHAnsi"/>)"))
        + QStringLiteral("</w:p>");
    const DocParagraph p = only(read(body, styles));
    // The runs are read by index below, so a different count would make those lines check the
    // wrong case or go past the end.
    ASSERT_EQ(p.runs.size(), 9u);
    const auto &r = p.runs;
    EXPECT_FALSE(r[0].bold);
    EXPECT_EQ(r[0].color, 0xFF2E74B5u);
    EXPECT_TRUE(r[1].bold);
    EXPECT_TRUE(r[1].italic);
    EXPECT_FALSE(r[1].underline);
    // The automatic colour gives the reader's default text colour, not black and not an empty
    // value.
    EXPECT_EQ(r[1].color, 0xFF1A1A1Au);
    EXPECT_TRUE(r[2].bold);
    EXPECT_TRUE(r[2].underline);
    EXPECT_TRUE(r[2].strike) << "a double strike counts while the single one is off";
    EXPECT_EQ(r[2].highlight, std::nullopt);
    // Font names are reduced to three families: a serif one for Times New Roman, monospace for
    // names such as Consolas and Courier New, and Inter for the rest, including a run that names
    // just a theme font. Consolas is given as hAnsi alone, so that attribute is read too when
    // ascii is missing.
    EXPECT_EQ(r[3].family, QStringLiteral("serif"));
    EXPECT_EQ(r[3].script, 1);
    EXPECT_EQ(r[3].highlight, 0xFFC5E1A5u);
    // An odd count of half-points must keep its half: 17 / 2 is 8.5.
    EXPECT_EQ(r[3].size, 8.5);
    EXPECT_EQ(r[4].family, QStringLiteral("monospace"));
    EXPECT_EQ(r[4].script, -1);
    EXPECT_TRUE(r[4].strike);
    EXPECT_EQ(r[5].family, QStringLiteral("monospace"));
    EXPECT_EQ(r[6].family, QStringLiteral("Inter"));
    EXPECT_EQ(r[7].family, QStringLiteral("monospace")) << "Monotype contains mono";
    EXPECT_FALSE(r[7].underline) << "a u without val is passed over";
    EXPECT_EQ(r[8].family, QStringLiteral("Inter"));
}

// Shows how the content of one paragraph is spread over blocks. The model keeps pictures and page
// breaks beside paragraphs, not inside them, so text on both sides of either stays in one
// paragraph and the block follows it.
TEST(WordReader, InlineContentPicturesAndBreaks)
{
    const QString body =
        // Empty; only a picture; text, picture, text in one run.
        QStringLiteral("<w:p/>") + QStringLiteral("<w:p><w:r>%1</w:r></w:p>").arg(picture(QStringLiteral("rImg")))
        + QStringLiteral("<w:p><w:r><w:t>before</w:t>%1<w:t>after</w:t></w:r></w:p>").arg(picture(QStringLiteral("rImg"), QString()))
        // A page break in the middle of the text.
        + QStringLiteral(R"(<w:p><w:r><w:t>one</w:t><w:br w:type="page"/><w:t>two</w:t></w:r></w:p>)")
        // Wrappers read as plain text; deletions and a missing picture are left out.
        + QStringLiteral(R"(<w:p><w:hyperlink r:id="x"><w:r><w:t>link </w:t></w:r></w:hyperlink><w:ins><w:r><w:t>ins </w:t></w:r></w:ins>)"
                         R"(<w:del><w:r><w:delText>gone</w:delText></w:r></w:del><w:sdt><w:sdtContent><w:r><w:t>sdt</w:t></w:r></w:sdtContent></w:sdt>)"
                         R"(<w:r><w:tab/><w:t>a</w:t><w:br/><w:t>b</w:t><w:cr/><w:noBreakHyphen/><w:sym w:char="F0B7"/><w:softHyphen/>%1</w:r></w:p>)")
              .arg(picture(QStringLiteral("rGone")))
        + QStringLiteral(R"(<w:p><w:pPr><w:pageBreakBefore/></w:pPr><w:r><w:t>next page</w:t></w:r></w:p>)")
        + QStringLiteral(R"(<w:p><w:pPr><w:pageBreakBefore w:val="false"/></w:pPr><w:r><w:t>same page</w:t></w:r></w:p>)");
    const WordDocument document = read(body, {}, {}, imageRels, imagePart());
    EXPECT_EQ(kinds(document), QStringLiteral("PIPIPBPBPP"));
    const auto p = paragraphs(document);
    EXPECT_TRUE(p[0]->runs.empty());
    // The picture stands in the middle of one run, so the text before and after it comes out as
    // two runs, although text() joins them.
    ASSERT_EQ(p[1]->runs.size(), 2u);
    EXPECT_EQ(p[1]->text(), QStringLiteral("beforeafter"));
    EXPECT_EQ(p[2]->text(), QStringLiteral("onetwo"));
    // Tab, line break and carriage return become \t and \n, the non-breaking hyphen U+2011 and the
    // symbol F0B7 a bullet. The soft hyphen, the deleted text and the picture whose part is
    // missing add nothing.
    EXPECT_EQ(p[3]->text(), QStringLiteral("link ins sdt\ta\nb\n\u2011\u2022"));
    const auto &first = std::get<DocImage>(document.blocks[1]);
    // 1270000 / 12700 is 100 and 635000 / 12700 is 50. The second picture has no extent and gets a
    // fixed 300 by 200, whatever its pixel size.
    EXPECT_EQ(first.width, 100);
    EXPECT_EQ(first.height, 50);
    EXPECT_EQ(first.bytes, QByteArray::fromBase64(pngBytes.toLatin1()));
    const auto &second = std::get<DocImage>(document.blocks[3]);
    EXPECT_EQ(second.width, 300) << "no extent";
    EXPECT_EQ(second.height, 200);
}

// One table holds the cases for spans, merges, shading and nesting; the second has a row without
// cells and must leave no block behind.
TEST(WordReader, TablesCellsMergesAndNestedTables)
{
    // A nested table becomes plain paragraphs in the outer cell, one for each row. Cells are
    // joined with " | " and paragraphs within a cell with a space, so this one gives "n1 | n2 n3"
    // and "n4".
    const QString nested = QStringLiteral("<w:tbl><w:tr><w:tc>%1</w:tc><w:tc>%2%3</w:tc></w:tr><w:tr><w:tc>%4</w:tc></w:tr></w:tbl>")
                               .arg(para(QStringLiteral("n1")), para(QStringLiteral("n2")), para(QStringLiteral("n3")), para(QStringLiteral("n4")));
    const QString body = QStringLiteral(R"(<w:tbl><w:tblGrid><w:gridCol w:w="2880"/><w:gridCol/></w:tblGrid>)")
        + QStringLiteral(R"(<w:tr><w:tc><w:tcPr><w:vMerge w:val="restart"/><w:shd w:fill="D9E2F3"/></w:tcPr>%1</w:tc>)"
                         R"(<w:tc><w:tcPr><w:gridSpan w:val="0"/><w:shd w:fill="auto"/></w:tcPr>%2%3</w:tc></w:tr>)")
              .arg(para(QStringLiteral("A")), para(QStringLiteral("x")), nested)
        + QStringLiteral(R"(<w:tr><w:tc><w:tcPr><w:vMerge/><w:gridSpan w:val="2"/><w:shd w:fill="FF0000"/></w:tcPr>%1</w:tc>)"
                         R"(<w:tc><w:tcPr><w:gridSpan w:val="2147483647"/></w:tcPr><w:p><w:r><w:t>pic</w:t>%2</w:r></w:p></w:tc></w:tr>)")
              .arg(para(QStringLiteral("hidden")), picture(QStringLiteral("rImg")))
        + QStringLiteral("<w:tr></w:tr></w:tbl><w:tbl><w:tr/></w:tbl>");
    const WordDocument document = read(body, {}, {}, imageRels, imagePart());
    ASSERT_EQ(kinds(document), QStringLiteral("T")) << "a table without rows is left out";
    const DocTable &table = std::get<DocTable>(document.blocks[0]);
    // 2880 twips are 144 points; a column without a width stays in the list as 0, which keeps the
    // column positions right.
    EXPECT_EQ(table.columnWidths, (std::vector<double>{144, 0}));
    // The third row has no cells and is dropped.
    ASSERT_EQ(table.rows.size(), 2u);
    const DocCell &a = table.rows[0][0];
    EXPECT_EQ(a.shading, 0xFFD9E2F3u);
    EXPECT_EQ(a.paragraphs.size(), 1u);
    const DocCell &b = table.rows[0][1];
    // Spans arrive as written, here 0 and further down 2147483647, so code that lays out a table
    // must bring them into range before adding them up or looping over them.
    EXPECT_EQ(b.span, 0);
    EXPECT_EQ(b.shading, std::nullopt);
    // The cell's own "x" comes first, then the two rows of the nested table.
    ASSERT_EQ(b.paragraphs.size(), 3u);
    EXPECT_EQ(b.paragraphs[1].text(), QStringLiteral("n1 | n2 n3"));
    EXPECT_EQ(b.paragraphs[2].text(), QStringLiteral("n4"));
    EXPECT_EQ(b.paragraphs[1].fontSize, 10);
    EXPECT_EQ(b.paragraphs[1].spaceAfter, 0);
    const DocCell &merged = table.rows[1][0];
    // A vMerge without a value continues the cell above. The cell keeps its place, span and
    // shading, but its text is left out.
    EXPECT_TRUE(merged.paragraphs.empty());
    EXPECT_EQ(merged.span, 2);
    EXPECT_EQ(merged.shading, 0xFFFF0000u);
    EXPECT_EQ(table.rows[1][1].span, 2147483647);
    EXPECT_EQ(table.rows[1][1].paragraphs.at(0).text(), QStringLiteral("pic")) << "pictures in cells are dropped";
}

// The counter is shared between the body and the cells, in document order: 1 before the table, 2
// in the first cell, 3 after the table. The merged cell's item is not read, so it uses up no
// number; counting it would make the last label "4)".
TEST(WordReader, ListCountersRunThroughTableCellsButNotMergedOnes)
{
    const QString lists = numbering(level(0, QStringLiteral("decimal"), QStringLiteral("%1)")));
    const QString body = listItem(QStringLiteral("one"), 1, 0)
        + QStringLiteral(R"(<w:tbl><w:tr><w:tc>%1</w:tc></w:tr><w:tr><w:tc><w:tcPr><w:vMerge/></w:tcPr>%2</w:tc></w:tr></w:tbl>)")
              .arg(listItem(QStringLiteral("two"), 1, 0), listItem(QStringLiteral("skipped"), 1, 0))
        + listItem(QStringLiteral("three"), 1, 0);
    const WordDocument document = read(body, {}, lists);
    EXPECT_EQ(labels(document), (QStringList{"1)", "3)"}));
    // Looked up by hand because labels() covers top-level paragraphs.
    EXPECT_EQ(std::get<DocTable>(document.blocks[1]).rows[0][0].paragraphs[0].label, QStringLiteral("2)"));
}

// Reaching a bound exactly is not a cut; the first item past it is. The document is then returned
// with what was read so far and marked, without an exception.
TEST(WordReader, ReadingStopsAtItsBoundsAndMarksTheDocumentCut)
{
    const QString x = QStringLiteral("<w:r><w:t>x</w:t></w:r>");
    // In the first two cases each paragraph has one run, so they also need maxRuns to be no
    // smaller than maxParagraphs. In the third the first paragraph fills the run bound, and the
    // paragraph after it must not appear.
    const struct {
        const char *name;
        QString body;
        size_t paragraphs, runs;
        bool cut;
    } cases[] = {
        {"paragraphs up to the bound", QStringLiteral("<w:p>%1</w:p>").arg(x).repeated(docx::maxParagraphs),
         size_t(docx::maxParagraphs), size_t(docx::maxParagraphs), false},
        {"one paragraph past it", QStringLiteral("<w:p>%1</w:p>").arg(x).repeated(docx::maxParagraphs + 1),
         size_t(docx::maxParagraphs), size_t(docx::maxParagraphs), true},
        {"runs past their bound, then a paragraph", QStringLiteral("<w:p>%1</w:p>").arg(x.repeated(docx::maxRuns + 1)) + para(QStringLiteral("z")),
         1, size_t(docx::maxRuns), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const WordDocument document = read(c.body);
        const auto all = paragraphs(document);
        size_t runs = 0;
        for (const DocParagraph *p : all)
            runs += p->runs.size();
        EXPECT_EQ(all.size(), c.paragraphs);
        EXPECT_EQ(runs, c.runs);
        EXPECT_EQ(document.cut, c.cut);
    }
}

// Each case either ends with a set message or gives a document that the check function accepts;
// neither a crash nor a very long run is acceptable for input like this.
TEST(WordReader, HostileDocumentsEndWithAMessageOrASaneResult)
{
    using office_zip::Entry;
    // Three kinds of nesting, 10,000 deep, each with its text at the very bottom. A reader that
    // recursed without a limit could run out of stack on them.
    QString deepSdt, deepTables, deepLinks;
    for (int i = 0; i < 10000; ++i) {
        deepSdt += QStringLiteral("<w:sdt><w:sdtContent>");
        deepTables += QStringLiteral("<w:tbl><w:tr><w:tc>");
        deepLinks += QStringLiteral("<w:hyperlink>");
    }
    deepSdt += para(QStringLiteral("deep"));
    deepTables += para(QStringLiteral("deep"));
    deepLinks += QStringLiteral("<w:r><w:t>deep</w:t></w:r>");
    for (int i = 0; i < 10000; ++i) {
        deepSdt += QStringLiteral("</w:sdtContent></w:sdt>");
        deepTables += QStringLiteral("</w:tc></w:tr></w:tbl>");
        deepLinks += QStringLiteral("</w:hyperlink>");
    }
    // Nine entities, each holding ten references to the one before it, with "lol" at the bottom:
    // expanding lol9 would give 10^9 copies, three billion characters. The check expects the
    // reference to stay in the text as "&lol9;".
    const QString laughs = QStringLiteral(R"(<?xml version="1.0"?><!DOCTYPE w:document [<!ENTITY lol "lol">)");
    QString entities = laughs;
    for (int i = 1; i <= 9; ++i)
        entities += QStringLiteral(R"(<!ENTITY lol%1 "%2">)").arg(i).arg(QStringLiteral("&lol%1;").arg(i == 1 ? QString() : QString::number(i - 1)).repeated(10));
    entities += QStringLiteral("]><w:document %1><w:body><w:p><w:r><w:t>&lol9;</w:t></w:r></w:p></w:body></w:document>")
                    .arg(QLatin1String(office_zip::wordNamespaces));
    // Too large for roman numerals, so the label is written in digits. One copy is 11 characters,
    // 2147483647 and a dot, and the repeated copies run past maxLabelLength. The second level's
    // start doesn't fit into 64 bits.
    const QString hugeStart = numbering(level(0, QStringLiteral("upperRoman"), QStringLiteral("%1.%1.%1.%1.%1.%1.%1.%1.%1.%1.%1.%1."),
                                              QStringLiteral(R"(<w:start w:val="2147483647"/>)"))
                                        + level(1, QStringLiteral("decimal"), QStringLiteral("%2"), QStringLiteral(R"(<w:start w:val="99999999999999999999"/>)")));

    // When there is other text, what lies too deep is dropped and the document is still read: "P"
    // for the top paragraph, "PP" with an empty second one. When the deep text is all there is,
    // the file is reported as unreadable, and with just blanks down there as empty. The zip bomb
    // gives 2000 as its size but inflates to 100 MiB, so the stated size alone can't be the guard.
    const struct {
        const char *what;
        QByteArray file;
        std::function<void(const WordDocument &)> check; // empty: a message is expected
        QString message = {};
    } cases[] = {
        {"zip bomb as the main part",
         office_zip::build({{QStringLiteral("word/document.xml"), QByteArray(), true, 2000u, [] { return office_zip::deflatedZeros(100ll << 20); }}}),
         {}, QString::fromUtf8(office::notWordMessage)},
        {"10,000 nested content controls", office_zip::docx(para(QStringLiteral("top")) + deepSdt),
         [](const WordDocument &d) { EXPECT_EQ(kinds(d), QStringLiteral("P")) << "too deep to read"; }},
        {"10,000 nested tables", office_zip::docx(deepTables),
         [](const WordDocument &d) { EXPECT_EQ(kinds(d), QStringLiteral("T")); }},
        {"10,000 nested hyperlinks", office_zip::docx(para(QStringLiteral("top")) + QStringLiteral("<w:p>") + deepLinks + QStringLiteral("</w:p>")),
         [](const WordDocument &d) { EXPECT_EQ(kinds(d), QStringLiteral("PP")); }},
        // Text that only lies below the nesting limit is a damaged file, not an empty one.
        {"text only below 10,000 content controls", office_zip::docx(deepSdt), {}, QString::fromUtf8(office::unreadableMessage)},
        {"text only below 10,000 hyperlinks", office_zip::docx(QStringLiteral("<w:p>") + deepLinks + QStringLiteral("</w:p>")), {},
         QString::fromUtf8(office::unreadableMessage)},
        {"blanks only below the limit", office_zip::docx(QString(deepSdt).replace(QStringLiteral(">deep<"), QStringLiteral(">  <"))), {},
         QString::fromUtf8(office::emptyDocumentMessage)},
        {"billion laughs", office_zip::build({{QStringLiteral("word/document.xml"), entities.toUtf8()}}),
         [](const WordDocument &d) { EXPECT_EQ(only(d).text(), QStringLiteral("&lol9;")); }},
        {"page of 2880 by 31,680,000 twips", office_zip::docx(para(QStringLiteral("x")) + QStringLiteral(R"(<w:sectPr><w:pgSz w:w="2880" w:h="31680000"/></w:sectPr>)")),
         [](const WordDocument &d) { EXPECT_EQ(d.pageHeight, 4 * d.pageWidth); }},
        {"numbering from 2^31 - 1", office_zip::docx(listItem(QStringLiteral("a"), 1, 0) + listItem(QStringLiteral("b"), 1, 0) + listItem(QStringLiteral("c"), 1, 1), {}, hugeStart),
         [](const WordDocument &d) {
             const QStringList l = labels(d);
             // The label is cut to exactly the limit, so what remains starts with whole numbers
             // and may end in the middle of one.
             EXPECT_EQ(l[0].size(), docx::maxLabelLength);
             EXPECT_TRUE(l[0].startsWith(QStringLiteral("2147483647.2147483647."))) << l[0].toStdString();
             // The second item is one more than the largest signed 32-bit value, so the counter
             // has to be wider than that or it would turn negative.
             EXPECT_TRUE(l[1].startsWith(QStringLiteral("2147483648."))) << l[1].toStdString();
             // A start that can't be read as a number counts as not given, and the level begins at
             // 1.
             EXPECT_EQ(l[2], QStringLiteral("1")) << "a start beyond 64 bits is no integer";
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // An empty std::function converts to false, which marks the cases that expect a message.
        if (!c.check) {
            EXPECT_EQ(failure(c.file), c.message);
            continue;
        }
        // Declared before the macro because a variable declared inside it would be gone
        // afterwards. If reading throws, ASSERT leaves the test, so no check runs on a default
        // document.
        WordDocument document;
        ASSERT_NO_THROW(document = docx::readWordDocument(c.file));
        c.check(document);
    }
}
