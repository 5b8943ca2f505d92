/*
 * Checks how slide XML turns into colours and formatted text, one level below the call that reads
 * a whole deck. A small deck is built in memory and decoded as a package, and a slide context is
 * set up on its first layout and, by choice, its first master. Snippets parsed with the deck's
 * namespaces go straight to that context, so a case shows one rule without a whole slide around
 * it. Several tests walk a table of inputs and wanted values and print the failing input. The
 * fixture owns the package and the parsed snippets, so it has to outlive the nodes taken from it.
 */
#include "import/pptx.h"
#include "import/pptx_context.h"

#include "support/slide_deck.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <list>

using pptx::Color;

namespace {

// Part name of the deck's first master, masters[0] in the deck description; the second one is read
// as slideMaster2.xml.
const QString masterPath = QStringLiteral("ppt/slideMasters/slideMaster1.xml");

// Takes the deck by value, so the caller's description stays as it was and can be used again.
// Without an argument it gives the default deck with one plain slide.
slide_deck::Deck withSlide(slide_deck::Deck deck = {})
{
    deck.slides.push_back({});
    return deck;
}

// A slide context on a deck's master (or on none), and XML snippets parsed
// with the deck's namespaces.
class Reading {
public:
    // Each step needs the one before: the reader works on the package and the context on the
    // reader. With useMaster false the context gets a null master, which leaves scheme colours
    // without a theme and text without master styles.
    explicit Reading(const slide_deck::Deck &deck = withSlide(), bool useMaster = true)
        : _package(OfficePackage::decode(slide_deck::build(deck))),
          _reader(*_package, false, _package->xml(QStringLiteral("ppt/presentation.xml")).root().child("defaultTextStyle")),
          _context(_reader, _package->xml(QStringLiteral("ppt/slideLayouts/slideLayout1.xml")).root(),
                   useMaster ? _reader._master(masterPath) : nullptr)
    {
    }

    const pptx::_SlideContext &context() const { return _context; }
    // Not const, unlike the context: the theme test asks the reader for themes by master path.
    pptx::_DeckReader &reader() { return _reader; }

    // Wraps the snippet in a root element that declares the namespaces and returns the root's
    // first child, so a snippet should hold one top element; further siblings are ignored. The
    // result points into the stored document and is valid as long as this object lives.
    OfficeXml parse(const QString &xml)
    {
        // The document is stored before it is loaded, because the nodes handed out refer to it. A
        // list keeps its elements in place as it grows, so parsing a second snippet leaves the
        // nodes of the first one valid.
        pugi::xml_document &document = _documents.emplace_back();
        // The byte array may go at the end of the call: load_buffer parses a copy of its own.
        const QByteArray text = (QStringLiteral("<x %1>").arg(QLatin1String(slide_deck::namespaces)) + xml + QStringLiteral("</x>")).toUtf8();
        // EXPECT and not ASSERT, since ASSERT returns without a value and this method has to
        // return one.
        EXPECT_TRUE(document.load_buffer(text.constData(), size_t(text.size())));
        return OfficeXml(document.document_element().first_child());
    }

    // Reads a text body the way a shape's text is read. The inherited bodies go from the nearest
    // to the furthest, the layout's before the master's, and type is the placeholder type, or
    // nothing for plain text.
    std::optional<SlideText> text(const QString &txBody, std::optional<QString> type = std::nullopt,
                                  const QStringList &inherited = {})
    {
        std::vector<OfficeXml> bodies;
        // An empty string becomes an empty element and is not skipped, so the others keep their
        // position: {QString(), body} means that the layout has no such placeholder and the master
        // has one.
        for (const QString &b : inherited)
            bodies.push_back(b.isEmpty() ? OfficeXml() : parse(QStringLiteral("<p:txBody>%1</p:txBody>").arg(b)));
        return _context._text(parse(QStringLiteral("<p:txBody>%1</p:txBody>").arg(txBody)), type, bodies);
    }

private:
    // The order of these members matters. They are initialised in the order of declaration,
    // whatever the initialiser list says, and destroyed in reverse, so the package is there before
    // the reader and the context and outlives both.
    std::unique_ptr<OfficePackage> _package;
    pptx::_DeckReader _reader;
    pptx::_SlideContext _context;
    // Holds the snippets parsed so far; a vector would have to move its documents as it grows.
    std::list<pugi::xml_document> _documents;
};

// Compares two optional colours channel by channel. The channels run from 0 to 1 and pass through
// HSL arithmetic for some modifiers, so they are compared with a tolerance and not for equality.
void expectColor(const std::optional<Color> &got, const std::optional<Color> &want, const QString &what)
{
    // Stops before the values are read when just one side has a colour. ASSERT leaves this helper
    // alone, so the calling test goes on with its next case.
    ASSERT_EQ(got.has_value(), want.has_value()) << what.toStdString();
    if (!want)
        return;
    EXPECT_NEAR(got->a, want->a, 1e-9) << what.toStdString();
    EXPECT_NEAR(got->r, want->r, 1e-9) << what.toStdString();
    EXPECT_NEAR(got->g, want->g, 1e-9) << what.toStdString();
    EXPECT_NEAR(got->b, want->b, 1e-9) << what.toStdString();
}

// The first child that is a colour decides, even when it can't be read: "FFFF" followed by a good
// colour gives none, while effectLst is no colour and is passed over. Red with lumMod 50% and
// lumOff 50% has luminance 0.5, then 0.25, then 0.75, which is (1, 0.5, 0.5). A tint of 40% keeps
// 40% of the distance to white, so a channel of 0 becomes 0.6. A modifier without val counts as
// 100%: lumMod and tint then change nothing, and lumOff gives white. satMod is expected to have no
// effect.
TEST(SlideColors, ColourKindsModifiersAndSchemeLookup)
{
    Reading reading;
    const std::optional<Color> none;
    // bg1 and tx1 go through the master's colour map, while dk2 is found in the theme under its
    // own name. accent5 is not in this deck's theme and gives no colour, as does phClr. In
    // scrgbClr 100000 is full: 50000 gives 127.5, rounded to 0x80. A value of 200000 gives 510, or
    // 0x1FE, of which 0xFE remains.
    const struct {
        const char *inside; // the children of a solidFill
        std::optional<Color> want;
    } cases[] = {
        {R"(<a:schemeClr val="bg1"/>)", Color{1, 1, 1, 1}},
        {R"(<a:schemeClr val="tx1"/>)", Color{1, 0, 0, 0}},
        {R"(<a:schemeClr val="accent2"/>)", Color::fromArgb(0xFFC0504D)},
        {R"(<a:schemeClr val="dk2"/>)", Color::fromArgb(0xFF1F497D)}, // a theme name used directly
        {R"(<a:schemeClr val="phClr"/>)", none},
        {R"(<a:schemeClr val="accent5"/>)", none},
        {R"(<a:srgbClr val="FFFFFF"><a:lumMod val="75000"/></a:srgbClr>)", Color{1, 0.75, 0.75, 0.75}},
        {R"(<a:srgbClr val="FF0000"><a:lumMod val="50000"/><a:lumOff val="50000"/></a:srgbClr>)", Color{1, 1, 0.5, 0.5}},
        {R"(<a:srgbClr val="FF0000"><a:tint val="40000"/></a:srgbClr>)", Color{1, 1, 0.6, 0.6}},
        {R"(<a:srgbClr val="FFFFFF"><a:shade val="50000"/></a:srgbClr>)", Color{1, 0.5, 0.5, 0.5}},
        {R"(<a:srgbClr val="0000FF"><a:alpha val="50000"/></a:srgbClr>)", Color{0.5, 0, 0, 1}},
        {R"(<a:srgbClr val="0000FF"><a:alpha val="150000"/></a:srgbClr>)", Color{1, 0, 0, 1}},
        {R"(<a:srgbClr val="336699"><a:lumMod/><a:tint/><a:satMod val="20000"/></a:srgbClr>)", Color::fromArgb(0xFF336699)},
        {R"(<a:srgbClr val="336699"><a:lumOff/></a:srgbClr>)", Color{1, 1, 1, 1}},
        {R"(<a:srgbClr val="FFFF"/><a:srgbClr val="00FF00"/>)", none},
        {R"(<a:srgbClr val="FF00FF00"/>)", none},
        {R"(<a:srgbClr val="GG0000"/>)", none},
        {R"(<a:prstClr val="purple"/><a:srgbClr val="00FF00"/>)", none},
        {R"(<a:prstClr val="orange"/>)", Color::fromArgb(0xFFFFA500)},
        {R"(<a:sysClr val="windowText"/>)", Color{1, 0, 0, 0}},
        {R"(<a:sysClr val="window"/>)", Color{1, 1, 1, 1}},
        {R"(<a:sysClr val="window" lastClr="123456"/>)", Color::fromArgb(0xFF123456)},
        {R"(<a:scrgbClr r="100000" g="50000" b="0"/>)", Color::fromArgb(0xFFFF8000)},
        {R"(<a:scrgbClr r="200000" g="x"/>)", Color{1, 254.0 / 255, 0, 0}}, // 510: its low 8 bits
        {R"(<a:effectLst/><a:srgbClr val="00ff00"/>)", Color{1, 0, 1, 0}},
        {R"(<a:effectLst/>)", none},
    };
    for (const auto &c : cases) {
        const QString inside = QString::fromUtf8(c.inside);
        expectColor(reading.context().color(reading.parse(QStringLiteral("<a:solidFill>%1</a:solidFill>").arg(inside))), c.want,
                    inside);
    }
    // An element that does not exist is an ordinary input here and has to give no colour.
    expectColor(reading.context().color(OfficeXml()), none, QStringLiteral("no element"));

    // Even dk1, which needs no colour map, can't be resolved without a master, because the theme
    // is reached through it.
    Reading masterless(withSlide(), false);
    expectColor(masterless.context().color(masterless.parse(QStringLiteral(R"(<a:solidFill><a:schemeClr val="dk1"/></a:solidFill>)"))),
                none, QStringLiteral("no master"));
}

// Converting to HSL and back has to give the same 8-bit channels. The grey has no hue and no
// saturation, and 0x80C0FFEE shows that alpha is carried along.
TEST(SlideColors, HslRoundTripsAndHueSectors)
{
    for (const quint32 argb : {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFF336699u, 0x80C0FFEEu, 0xFF808080u, 0xFFFF00FFu}) {
        const Color c = Color::fromArgb(argb);
        EXPECT_EQ(pptx::_Hsl::fromColor(c).toColor().argb(), argb) << std::hex << argb;
    }
    // Magenta has red and blue equally large. Worked out from red, its hue is -60 and has to be
    // wrapped to 300; worked out from blue, it is 240 + 60.
    EXPECT_NEAR(pptx::_Hsl::fromColor(Color::fromArgb(0xFFFF00FF)).hue, 300, 1e-9);
    EXPECT_NEAR(pptx::_Hsl::fromColor(Color::fromArgb(0xFF00FFFF)).hue, 180, 1e-9);
}

// Of n gradient stops the one at index n / 2, counted from 0, gives the colour: the first of one,
// the second of two, the third of four. An empty gradient, noFill and a picture fill give no
// colour.
TEST(SlideColors, FillsTakeTheSolidFillOrTheMiddleGradientStop)
{
    Reading reading;
    // Makes n stops coloured 000001, 000002 and so on, so the blue channel tells which stop was
    // picked. They share position 0, which leaves their order in the list as the only difference
    // in place.
    auto stops = [](int n) {
        QString out;
        for (int i = 0; i < n; ++i)
            out += QStringLiteral(R"(<a:gs pos="0"><a:srgbClr val="0000%1"/></a:gs>)").arg(i + 1, 2, 10, QLatin1Char('0'));
        return out;
    };
    const struct {
        QString inside;
        std::optional<quint32> want;
    } cases[] = {
        {slide_deck::solid(QStringLiteral("112233")), 0xFF112233},
        {QStringLiteral("<a:gradFill><a:gsLst>%1</a:gsLst></a:gradFill>").arg(stops(1)), 0xFF000001},
        {QStringLiteral("<a:gradFill><a:gsLst>%1</a:gsLst></a:gradFill>").arg(stops(2)), 0xFF000002},
        {QStringLiteral("<a:gradFill><a:gsLst>%1</a:gsLst></a:gradFill>").arg(stops(4)), 0xFF000003},
        {QStringLiteral("<a:gradFill><a:gsLst/></a:gradFill>"), std::nullopt},
        {QStringLiteral("<a:noFill/>"), std::nullopt},
        {QStringLiteral(R"(<a:blipFill><a:blip r:embed="x"/></a:blipFill>)"), std::nullopt},
    };
    for (const auto &c : cases) {
        const std::optional<Color> got = reading.context().fillColor(reading.parse(QStringLiteral("<p:spPr>%1</p:spPr>").arg(c.inside)));
        ASSERT_EQ(got.has_value(), c.want.has_value()) << c.inside.toStdString();
        // Both sides agree on having a value by now, so the wanted one can be read when there is a
        // colour.
        if (got) {
            EXPECT_EQ(got->argb(), *c.want) << c.inside.toStdString();
        }
    }
}

// The four colours dk1, lt1, dk2 and lt2 get a default when the scheme lacks them; accents do not.
// A colour that can't be read, here accent2 with "bad", is left out as if it were not listed.
TEST(SlideColors, ThemesFillMissingDarkAndLightColoursOnly)
{
    slide_deck::Deck deck;
    deck.masters[0].scheme = QStringLiteral(R"(<a:dk1><a:srgbClr val="111111"/></a:dk1><a:accent1><a:srgbClr val="ABCDEF"/></a:accent1>)"
                                            R"(<a:accent2><a:srgbClr val="bad"/></a:accent2><a:hlink><a:sysClr val="x" lastClr="0000FF"/></a:hlink>)");
    deck.masters.push_back({});
    // The second master has no colour scheme at all, unlike the first, whose scheme is incomplete.
    deck.masters[1].scheme.reset();
    Reading reading(withSlide(deck));
    const pptx::_Theme theme = reading.reader()._theme(masterPath);
    EXPECT_EQ(theme.colors.value(QStringLiteral("dk1")).argb(), 0xFF111111u);
    EXPECT_EQ(theme.colors.value(QStringLiteral("lt1")).argb(), 0xFFFFFFFFu);
    EXPECT_EQ(theme.colors.value(QStringLiteral("dk2")).argb(), 0xFF44546Au);
    EXPECT_EQ(theme.colors.value(QStringLiteral("lt2")).argb(), 0xFFE7E6E6u);
    EXPECT_EQ(theme.colors.value(QStringLiteral("accent1")).argb(), 0xFFABCDEFu);
    EXPECT_EQ(theme.colors.value(QStringLiteral("hlink")).argb(), 0xFF0000FFu);
    // Tested with contains, because value() on a missing key gives a default colour and would hide
    // the absence.
    EXPECT_FALSE(theme.colors.contains(QStringLiteral("accent2")));

    const pptx::_Theme bare = reading.reader()._theme(QStringLiteral("ppt/slideMasters/slideMaster2.xml"));
    // The four defaults and nothing else.
    EXPECT_EQ(bare.colors.size(), 4);
    EXPECT_FALSE(bare.colors.contains(QStringLiteral("accent1")));
}

// ---- text bodies ------------------------------------------------------------------

QString para(const QString &runs, const QString &pPr = {})
{
    // pPr starts inside the opening tag and has to close it itself: attributes are written as
    // lvl="1"> and children as ><a:buNone/>. An empty pPr leaves the element out, so the paragraph
    // has no properties of its own.
    return QStringLiteral("<a:p>") + (pPr.isEmpty() ? QString() : QStringLiteral("<a:pPr %1</a:pPr>").arg(pPr)) + runs
        + QStringLiteral("</a:p>");
}

QString run(const QString &text, const QString &rPr = {})
{
    // rPr takes attributes only; a run with child elements, such as a fill, is written out by the
    // tests. The text is escaped for XML. Both values go in with one call of arg, so a %1 inside
    // them would stay as it is.
    return QStringLiteral("<a:r><a:rPr %1/><a:t>%2</a:t></a:r>").arg(rPr, text.toHtmlEscaped());
}

// A master whose body style gives level 1 (lvl1pPr) 30 points, level 9 (lvl9pPr) 12 points and a bullet at level 1.
slide_deck::Deck styledDeck()
{
    // The title style is 40 points and centred, and the style for other text is 10 points. Title
    // level 2 and body levels 2 to 8 have no entry on purpose, so that the tests can reach the
    // built-in sizes behind the master's styles.
    slide_deck::Deck deck;
    deck.masters[0].textStyles = QStringLiteral(
        R"(<p:titleStyle><a:lvl1pPr algn="ctr"><a:defRPr sz="4000"/></a:lvl1pPr></p:titleStyle>)"
        R"(<p:bodyStyle><a:lvl1pPr marL="342900" indent="-342900"><a:buFont typeface="Arial"/><a:buChar char="–"/><a:defRPr sz="3000"/></a:lvl1pPr>)"
        R"(<a:lvl9pPr><a:defRPr sz="1200"/></a:lvl9pPr></p:bodyStyle>)"
        R"(<p:otherStyle><a:lvl1pPr><a:defRPr sz="1000"/></a:lvl1pPr></p:otherStyle>)");
    return withSlide(deck);
}

TEST(SlideText, MissingBodiesAndBodiesWithoutRuns)
{
    Reading reading;
    // No element and a body without paragraphs both give no text at all, which differs from a body
    // whose paragraphs are empty.
    EXPECT_FALSE(reading.context()._text(OfficeXml(), std::nullopt));
    EXPECT_FALSE(reading.text(QStringLiteral("<a:bodyPr/><a:lstStyle/>")));

    const std::optional<SlideText> empty = reading.text(
        QStringLiteral(R"(<a:bodyPr anchor="b" lIns="0"><a:normAutofit fontScale="50000"/></a:bodyPr><a:p><a:r><a:t></a:t></a:r></a:p><a:p/>)"));
    ASSERT_TRUE(empty);
    // Both paragraphs are kept, but as no run has text, the properties of the body are not taken:
    // anchor "b", lIns 0 and the 50% scale give way to the defaults. The insets stand as left,
    // top, right, bottom.
    EXPECT_EQ(empty->paragraphs.size(), 2u);
    EXPECT_EQ(empty->anchor, QStringLiteral("t"));
    EXPECT_EQ(empty->insets, (std::array<double, 4>{91440, 45720, 91440, 45720}));
    EXPECT_FALSE(empty->autoFit);
    EXPECT_EQ(empty->fontScale, 1.0);
    EXPECT_EQ(empty->text(), QString());
}

TEST(SlideText, LevelsAndSizesFollowTheStyleChain)
{
    Reading reading(styledDeck());
    // lvl counts from 0 and is held to 0 to 8: "12" becomes 8, which is lvl9pPr with 12 points,
    // and "-3" and "x" become 0. "obj" uses the body style and "table" the other style. Where the
    // style has no entry for the level, titles fall back to 44 points and the rest to 18.
    const struct {
        const char *lvl; // the lvl attribute, or none
        std::optional<QString> type;
        int level;
        double size;
    } cases[] = {
        {nullptr, QStringLiteral("body"), 0, 30},  {"12", QStringLiteral("body"), 8, 12},
        {"-3", QStringLiteral("body"), 0, 30},     {"x", QStringLiteral("obj"), 0, 30},
        {nullptr, QStringLiteral("title"), 0, 40}, {nullptr, QStringLiteral("table"), 0, 10},
        {"1", QStringLiteral("title"), 1, 44},     {"1", QStringLiteral("ctrTitle"), 1, 44},
        {"1", QStringLiteral("body"), 1, 18},      {"1", std::nullopt, 1, 18},
    };
    for (const auto &c : cases) {
        const QString pPr = c.lvl ? QStringLiteral(R"(lvl="%1">)").arg(QLatin1String(c.lvl)) : QStringLiteral(">");
        const std::optional<SlideText> text = reading.text(para(run(QStringLiteral("x")), pPr), c.type);
        ASSERT_TRUE(text);
        // lvl may be null here; gtest prints a null pointer as "(null)".
        EXPECT_EQ(text->paragraphs[0].level, c.level) << c.lvl;
        EXPECT_EQ(text->paragraphs[0].runs[0].size, c.size) << c.lvl << " " << c.type.value_or(QStringLiteral("-")).toStdString();
    }
    // The title type also centres the anchor; others keep the top.
    EXPECT_EQ(reading.text(para(run(QStringLiteral("x"))), QStringLiteral("ctrTitle"))->anchor, QStringLiteral("ctr"));
    EXPECT_EQ(reading.text(para(run(QStringLiteral("x"))), QStringLiteral("body"))->anchor, QStringLiteral("t"));

    // Own list style, then the layout's and master's placeholder bodies, before the master's styles.
    const std::optional<SlideText> inherited = reading.text(
        QStringLiteral(R"(<a:lstStyle/>)") + para(run(QStringLiteral("x"))), QStringLiteral("body"),
        {QString(), QStringLiteral(R"(<a:lstStyle><a:lvl1pPr><a:defRPr sz="2400" b="1"/></a:lvl1pPr></a:lstStyle>)")});
    // 24 comes from the master's placeholder body and wins over the 30 of its body style. The
    // shape's own list style is empty and the layout has no body, so neither stops the search.
    EXPECT_EQ(inherited->paragraphs[0].runs[0].size, 24);
    EXPECT_TRUE(inherited->paragraphs[0].runs[0].bold);
}

// Any underline or strike kind but "none" and "noStrike" counts as set, so wavyDbl and dblStrike
// become plain flags. On and off are read from both "true" and "1" forms.
TEST(SlideText, RunsTakeTheirFormatFromTheRunChain)
{
    Reading reading;
    const std::optional<SlideText> text = reading.text(para(
        run(QStringLiteral("a"), QStringLiteral(R"(u="sng" strike="sngStrike" b="true" i="1")"))
        + run(QStringLiteral("b"), QStringLiteral(R"(u="wavyDbl" strike="dblStrike")"))
        + run(QStringLiteral("c"), QStringLiteral(R"(u="none" strike="noStrike" b="0")"))
        + QStringLiteral(R"(<a:r><a:rPr><a:solidFill><a:srgbClr val="C00000"/></a:solidFill></a:rPr><a:t>d</a:t></a:r>)")
        + QStringLiteral(R"(<a:fld type="slidenum"><a:t>7</a:t></a:fld><a:r><a:t></a:t></a:r><a:br/><a:tab/>)")
        + run(QStringLiteral("e"))));
    ASSERT_TRUE(text);
    const auto &runs = text->paragraphs[0].runs;
    // Ten elements would be too many: the empty run and the tab element leave no run, while the
    // field and the line break each become one, giving a, b, c, d, 7, the break and e.
    ASSERT_EQ(runs.size(), 7u);
    EXPECT_TRUE(runs[0].underline && runs[0].strike && runs[0].bold && runs[0].italic);
    EXPECT_TRUE(runs[1].underline && runs[1].strike && !runs[1].bold);
    EXPECT_FALSE(runs[2].underline || runs[2].strike || runs[2].bold);
    EXPECT_EQ(runs[3].color, 0xFFC00000u);
    // A field shows the text stored in it; the number of the slide is not worked out anew.
    EXPECT_EQ(runs[4].text, QStringLiteral("7"));
    EXPECT_EQ(runs[5].text, QStringLiteral("\n"));
    EXPECT_EQ(runs[0].color, 0xFF000000u); // the master's tx1 (dk1)
    EXPECT_EQ(text->paragraphs[0].text(), QStringLiteral("abcd7\ne"));

    // The same text with a blue dk1 shows that the default colour comes from the theme, and not
    // from a fixed black.
    slide_deck::Deck blue;
    blue.masters[0].scheme = QStringLiteral(R"(<a:dk1><a:srgbClr val="0000FF"/></a:dk1>)");
    Reading themed(withSlide(blue));
    EXPECT_EQ(themed.text(para(run(QStringLiteral("x"))))->paragraphs[0].runs[0].color, 0xFF0000FFu);
    // Without a master there is no theme to ask, and black is the last resort.
    Reading masterless(withSlide(), false);
    EXPECT_EQ(masterless.text(para(run(QStringLiteral("x"))))->paragraphs[0].runs[0].color, 0xFF000000u);
}

// Trimming and dropping work on paragraphs: the break inside the first text stays, and the empty
// middle paragraph leaves no blank line in the second.
TEST(SlideText, PlainTextTrimsParagraphsAndDropsEmptyOnes)
{
    Reading reading;
    EXPECT_EQ(reading.text(para(run(QStringLiteral("Hello")) + QStringLiteral("<a:br/>") + run(QStringLiteral("world"))))->text(),
              QStringLiteral("Hello\nworld"));
    EXPECT_EQ(reading.text(para(run(QStringLiteral("  A  "))) + para({}) + para(run(QStringLiteral(" B"))))->text(),
              QStringLiteral("A\nB"));
}

TEST(SlideText, BulletsAndNumbering)
{
    Reading reading(styledDeck());
    // Gives one entry per paragraph, "-" standing for no bullet. The text is read without a check,
    // so the callers pass bodies that have runs.
    auto bullets = [](const std::optional<SlideText> &text) {
        QStringList out;
        for (const SlideParagraph &p : text->paragraphs)
            out.append(p.bullet.value_or(QStringLiteral("-")));
        return out;
    };
    const QString numbered = QStringLiteral(R"(><a:buAutoNum type="arabicPeriod"/>)");
    const QString x = run(QStringLiteral("x"));
    // Counting goes on past other levels and paragraphs without bullet.
    EXPECT_EQ(bullets(reading.text(para(x, numbered) + para(x, numbered) + para(x, QStringLiteral(R"(lvl="1"><a:buChar char="o"/>)"))
                                   + para(x, QStringLiteral("><a:buNone/>")) + para(x, numbered))),
              (QStringList{"1.", "2.", "o", "-", "3."}));
    // startAt stands on each paragraph but counts for the first one of the sequence: 5 gives E,
    // and the next is F and not E again. The empty paragraph shows no bullet and uses up no
    // number, so G follows.
    const QString fromFive = QStringLiteral(R"(><a:buAutoNum type="alphaUcParenR" startAt="5"/>)");
    EXPECT_EQ(bullets(reading.text(para(x, fromFive) + para(x, fromFive) + para({}, fromFive) + para(x, fromFive))),
              (QStringList{"E)", "F)", "-", "G)"}));
    // A character bullet of the master's body style wins over a nearer number; buNone stops both.
    EXPECT_EQ(bullets(reading.text(para(x, numbered) + para(x, QStringLiteral("><a:buNone/>")) + para(x), QStringLiteral("body"))),
              (QStringList{"–", "-", "–"}));
    // Symbol fonts map their characters.
    const struct {
        // Put into the XML unescaped, so that references such as &#xF0A7; are decoded by the
        // parser.
        const char *character;
        // Matched with its case: "Wingdings" maps Ø to an arrow, "wingdings" leaves it alone.
        // "Wingdings 3" is treated like "Wingdings".
        const char *typeface;
        const char *want;
        const char *charset = nullptr; // the font's character set, when given
    } symbols[] = {
        {"Ø", "Wingdings", "➢"}, {"Ø", "Arial", "Ø"},    {"Ø", "Wingdings 3", "➢"}, {"Ø", "wingdings", "Ø"},
        {"§", "Wingdings", "▪"}, {"ü", "Symbol", "✓"},   {"v", "Wingdings", "❖"},   {"è", "Wingdings", "➔"},
        {"z", "Wingdings", "•"}, {"", "Wingdings", "•"}, {"o", "Symbol 2", "o"},
        // Private-use characters (U+F000 + the font's code): the font's look-alike, else "•".
        {"&#xF0A7;", "Wingdings", "▪"}, {"&#xF0D8;", "Wingdings 3", "➢"}, {"&#xF0B7;", "Symbol", "•"},
        {"&#xF0DE;", "Symbol", "⇒"},    {"&#xF095;", "Wingdings", "•"},    {"&#xF0A7;", "Arial", "•"},
        {"&#xF0A7;", "", "•"},          {"l", "Wingdings", "●"},
        // A font of the symbol character set without a table draws something unknown: "•".
        {"x", "Marlett", "•", "2"},     {"x", "Marlett", "x", "0"},
    };
    for (const auto &s : symbols) {
        // An attribute with a leading blank, or nothing, so that the font element is well formed
        // either way.
        const QString charset = s.charset ? QStringLiteral(R"( charset="%1")").arg(QLatin1String(s.charset)) : QString();
        const std::optional<SlideText> text = reading.text(
            para(x, QStringLiteral(R"(><a:buFont typeface="%1"%3/><a:buChar char="%2"/>)")
                        .arg(QString::fromUtf8(s.typeface), QString::fromUtf8(s.character), charset)));
        EXPECT_EQ(text->paragraphs[0].bullet, QString::fromUtf8(s.want)) << s.character << " " << s.typeface;
    }
    // With neither a font nor a character there is still a bullet to draw.
    EXPECT_EQ(pptx::_bulletChar(std::nullopt, QString()), QStringLiteral("•"));

    // The bullet colour only with a bullet.
    const std::optional<SlideText> coloured = reading.text(
        para(x, QStringLiteral(R"(><a:buClr><a:srgbClr val="00B050"/></a:buClr><a:buChar char="*"/>)"))
        + para(x, QStringLiteral(R"(><a:buClr><a:srgbClr val="00B050"/></a:buClr>)")));
    EXPECT_EQ(coloured->paragraphs[0].bulletColor, 0xFF00B050u);
    EXPECT_FALSE(coloured->paragraphs[1].bulletColor);
}

// Letters go round after 26, so 27 is "a" again and 0 is "z". Roman numerals have no zero or
// negative form, which leaves the bare suffix; 4000 is "mmmm", but a huge number is written in
// digits, where numerals would need over two million m's. An unknown scheme counts in digits and
// keeps the suffix its name tells: thaiAlphaParenR gives "4)".
TEST(SlideText, NumberTexts)
{
    const struct {
        const char *scheme;
        qint64 n;
        const char *want;
    } cases[] = {
        {"arabicPeriod", 4, "4."},      {"arabicParenR", 4, "4)"},       {"arabicParenBoth", 4, "(4)"},
        {"arabicPlain", 4, "4."},       {"alphaLcPeriod", 4, "d."},      {"alphaUcParenR", 4, "D)"},
        {"romanLcPeriod", 4, "iv."},    {"romanUcParenBoth", 4, "(IV)"}, {"thaiAlphaParenR", 4, "4)"},
        {"", 4, "4."},                  {"alphaLcPeriod", 26, "z."},     {"alphaLcPeriod", 27, "a."},
        {"alphaLcPeriod", 0, "z."},     {"romanLcPeriod", 4000, "mmmm."}, {"romanLcPeriod", 0, "."},
        {"romanUcPeriod", -2, "."},     {"arabicMinus", -3, "-3."},     {"romanLcPeriod", 1999, "mcmxcix."},
        {"romanLcPeriod", 2147483647, "2147483647."},
    };
    for (const auto &c : cases)
        EXPECT_EQ(pptx::_numbering(QString::fromUtf8(c.scheme), c.n), QString::fromUtf8(c.want)) << c.scheme << " " << c.n;
}

// A percentage is taken of the text size: 50% of 20 points is 10. Points are in hundredths, so 600
// is 6, and an unreadable value is 0. Line spacing is held between 0.5 and 3, so 20% gives 0.5 and
// 400% gives 3; spacing in points leaves it at 1.
TEST(SlideText, SpacingAndLineSpacing)
{
    Reading reading;
    const QString big = run(QStringLiteral("x"), QStringLiteral(R"(sz="2000")"));
    const struct {
        QString pPr;
        double before, after, lineSpacing;
    } cases[] = {
        {QStringLiteral(R"(><a:spcBef><a:spcPct val="50000"/></a:spcBef>)"), 10, 0, 1},
        {QStringLiteral(R"(><a:spcBef><a:spcPts val="600"/></a:spcBef><a:spcAft><a:spcPts val="x"/></a:spcAft>)"), 6, 0, 1},
        {QStringLiteral(R"(><a:spcAft><a:spcPct val="100000"/></a:spcAft>)"), 0, 20, 1},
        {QStringLiteral(R"(><a:lnSpc><a:spcPct val="20000"/></a:lnSpc>)"), 0, 0, 0.5},
        {QStringLiteral(R"(><a:lnSpc><a:spcPct val="400000"/></a:lnSpc>)"), 0, 0, 3},
        {QStringLiteral(R"(><a:lnSpc><a:spcPts val="2400"/></a:lnSpc>)"), 0, 0, 1},
        {QStringLiteral(R"(><a:lnSpc><a:spcPct val="150000"/></a:lnSpc>)"), 0, 0, 1.5},
    };
    for (const auto &c : cases) {
        // Copied, because the text it is taken from is a temporary that ends with this statement.
        const SlideParagraph p = reading.text(para(big, c.pPr))->paragraphs[0];
        EXPECT_DOUBLE_EQ(p.spaceBefore, c.before) << c.pPr.toStdString();
        EXPECT_DOUBLE_EQ(p.spaceAfter, c.after) << c.pPr.toStdString();
        EXPECT_DOUBLE_EQ(p.lineSpacing, c.lineSpacing) << c.pPr.toStdString();
    }
    // An empty paragraph measures its spacing by the paragraph mark.
    const std::optional<SlideText> text = reading.text(
        para(big) + QStringLiteral(R"(<a:p><a:pPr><a:spcBef><a:spcPct val="100000"/></a:spcBef></a:pPr><a:endParaRPr sz="1000"/></a:p>)"));
    // The mark's sz of 1000 is 10 points, and 100% of it is 10; the 20 points of the paragraph
    // before play no part.
    EXPECT_EQ(text->paragraphs[1].endSize, 10);
    EXPECT_EQ(text->paragraphs[1].spaceBefore, 10);
}

// The font scale is held to at least 0.2, so 10% becomes 0.2, and it is 1 without an attribute.
// spAutoFit does not end the search, so the inherited normAutofit still applies with its 90%. For
// the insets the nearest body that has the attribute decides: lIns="x" can't be read and gives the
// default 91440, not the 5 further up, while a body without lIns takes the 5.
TEST(SlideText, BodyPropertiesAutoFitAndInsets)
{
    Reading reading;
    const QString x = para(run(QStringLiteral("x")));
    const struct {
        QString bodyPr;
        QStringList inherited;
        bool autoFit;
        double fontScale;
        QString anchor;
        double leftInset;
    } cases[] = {
        {QStringLiteral(R"(<a:bodyPr><a:normAutofit fontScale="10000"/></a:bodyPr>)"), {}, true, 0.2, "t", 91440},
        {QStringLiteral(R"(<a:bodyPr><a:normAutofit/></a:bodyPr>)"), {}, true, 1.0, "t", 91440},
        {QStringLiteral(R"(<a:bodyPr><a:normAutofit fontScale="62500"/></a:bodyPr>)"), {}, true, 0.625, "t", 91440},
        {QStringLiteral(R"(<a:bodyPr anchor="b" lIns="0"><a:noAutofit/></a:bodyPr>)"), {}, false, 1.0, "b", 0},
        {QStringLiteral("<a:bodyPr><a:spAutoFit/></a:bodyPr>"),
         {QStringLiteral(R"(<a:bodyPr anchor="ctr" lIns="12700"><a:normAutofit fontScale="90000"/></a:bodyPr>)")},
         true, 0.9, "ctr", 12700},
        {QStringLiteral(R"(<a:bodyPr lIns="x"/>)"), {QString(), QStringLiteral(R"(<a:bodyPr lIns="5"/>)")}, false, 1.0, "t", 91440},
        {QStringLiteral("<a:bodyPr/>"), {QString(), QStringLiteral(R"(<a:bodyPr lIns="5"/>)")}, false, 1.0, "t", 5},
    };
    for (const auto &c : cases) {
        const std::optional<SlideText> text = reading.text(c.bodyPr + x, QStringLiteral("body"), c.inherited);
        EXPECT_EQ(text->autoFit, c.autoFit) << c.bodyPr.toStdString();
        EXPECT_DOUBLE_EQ(text->fontScale, c.fontScale) << c.bodyPr.toStdString();
        EXPECT_EQ(text->anchor, c.anchor) << c.bodyPr.toStdString();
        EXPECT_EQ(text->insets[0], c.leftInset) << c.bodyPr.toStdString();
    }
}

// Properties are looked up one by one: the paragraph sets its own alignment and still takes margin
// and indent from the master's level 1. The negative indent puts the first line, with its bullet,
// back at the left edge. Plain text finds no alignment and stays left.
TEST(SlideText, ParagraphAlignmentAndMarginsComeFromTheChain)
{
    Reading reading(styledDeck());
    const SlideParagraph p = reading.text(para(run(QStringLiteral("x")), QStringLiteral(R"(algn="r">)")), QStringLiteral("body"))->paragraphs[0];
    EXPECT_EQ(p.align, QStringLiteral("r"));
    EXPECT_EQ(p.marginLeft, 342900);
    EXPECT_EQ(p.indent, -342900);
    EXPECT_EQ(reading.text(para(run(QStringLiteral("x"))), QStringLiteral("title"))->paragraphs[0].align, QStringLiteral("ctr"));
    EXPECT_EQ(reading.text(para(run(QStringLiteral("x"))))->paragraphs[0].align, QStringLiteral("l"));
}

} // namespace
