/*
 * Checks the reading of whole presentations, from the bytes of a file to slides with shapes,
 * backgrounds, study text and notes. Most tests describe a deck, let the support code build it as
 * a zip package, read it and compare the resulting model; the last two read decks stored with the
 * test data. Shapes and relationships have to fit together: an id used in a slide's XML is
 * resolved through that slide's relationships to a part added to the deck. Results depend on order
 * too, since dropped shapes take no place in the list that the checks index.
 */
#include "import/office_package.h"
#include "import/pptx.h"
#include "import/slide_renderer.h"

#include "support/images.h"
#include "support/slide_deck.h"
#include "support/test_env.h"
#include "build_paths.h"

#include <QFile>
#include <QColor>
#include <QImage>

#include <gtest/gtest.h>

using slide_deck::body;
using slide_deck::rel;
using slide_deck::solid;
using slide_deck::sp;
using slide_deck::textBox;
using slide_deck::xfrm;

namespace {

// Positions and sizes are in EMU, of which 914400 make an inch and 12700 a point.
constexpr double inch = 914400;
const QString rectGeometry = QStringLiteral(R"(<a:prstGeom prst="rect"/>)");

// Goes through the packed bytes, as a real file would. english chooses the language of the words
// the reader adds itself, such as the heading of the notes.
Presentation read(const slide_deck::Deck &deck, bool english = false)
{
    return pptx::readPresentation(slide_deck::build(deck), english);
}

// For decks with a single readable slide. It returns a value, so it can't use ASSERT; if there is
// no slide, the failure is recorded and an empty model returned, as front() on an empty list would
// be undefined. Every call builds and reads the deck again.
SlideModel only(const slide_deck::Deck &deck, bool english = false)
{
    const Presentation p = read(deck, english);
    EXPECT_EQ(p.slides.size(), 1u);
    return p.slides.empty() ? SlideModel() : p.slides.front();
}

// rels are the slide's own relationships; pictures, charts and diagrams in shapes name their ids.
slide_deck::Deck oneSlide(const QString &shapes, const QString &rels = {})
{
    slide_deck::Deck deck;
    deck.slides.push_back({shapes, {}, {}, rels});
    return deck;
}

// Gives the message of the refusal, or "(read)" if there was none, so that a deck accepted by
// mistake fails the comparison with a clear text. Another kind of exception is not caught and
// fails the test.
QString failure(const QByteArray &file)
{
    try {
        pptx::readPresentation(file, false);
    } catch (const OfficeFormatException &e) {
        return e.message();
    }
    return QStringLiteral("(read)");
}

QByteArray png() { return test_images::solidPng(QSize(8, 8), Qt::red); }

// id names a relationship of the part the picture is placed in. blipFill goes after the blip and
// can hold a crop.
QString picture(const QString &id, double x, double y, double cx, double cy, const QString &blipFill = {})
{
    return QStringLiteral(R"(<p:pic><p:nvPicPr><p:cNvPr id="4" name="p"/><p:cNvPicPr/><p:nvPr/></p:nvPicPr>)"
                          R"(<p:blipFill><a:blip r:embed="%1"/>%2</p:blipFill><p:spPr>%3%4</p:spPr></p:pic>)")
        .arg(id, blipFill, xfrm(x, y, cx, cy), rectGeometry);
}

// Without a frame the shape has no transform, so its place has to come from the layout or the
// master.
QString placeholder(const QString &ph, const QString &text, const QString &frame = {})
{
    return sp(frame, body({text}), ph);
}

// ---- the deck -----------------------------------------------------------------------

TEST(SlideDeck, RefusesWhatIsNotADeckOrHasNoReadableSlide)
{
    // A sound zip without the presentation part and one whose presentation XML is cut short get
    // the same message; bytes that are no zip get another.
    EXPECT_EQ(failure(office_zip::build({{QStringLiteral("word/document.xml"), QByteArray("<w:document/>")}})),
              QString::fromUtf8(office::notPresentationMessage));
    EXPECT_EQ(failure(office_zip::build({{QStringLiteral("ppt/presentation.xml"), QByteArray("<p:presentation>")}})),
              QString::fromUtf8(office::notPresentationMessage));
    EXPECT_EQ(failure(QByteArray("not a zip")), QString::fromUtf8(office::notOfficeMessage));

    slide_deck::Deck deck;
    EXPECT_EQ(failure(slide_deck::build(deck)), QString::fromUtf8(office::noSlidesMessage));

    // References whose relationship is missing, or that name it without the
    // relationship prefix, are dropped.
    const QByteArray dangling = office_zip::build(
        {{QStringLiteral("ppt/presentation.xml"),
          slide_deck::xmlPart(QStringLiteral("p:presentation"), {},
                              QStringLiteral(R"(<p:sldIdLst><p:sldId id="256" r:id="rIdX"/><p:sldId id="rIdS1"/></p:sldIdLst>)"))},
         {QStringLiteral("ppt/_rels/presentation.xml.rels"),
          slide_deck::relsPart(rel(QStringLiteral("rIdS1"), QStringLiteral("slide"), QStringLiteral("slides/slide1.xml")))},
         {QStringLiteral("ppt/slides/slide1.xml"), slide_deck::xmlPart(QStringLiteral("p:sld"), {}, {})}});
    // The slide part exists, but no reference to it survives, so this counts as a deck without
    // slides and not as one whose slides can't be read.
    EXPECT_EQ(failure(dangling), QString::fromUtf8(office::noSlidesMessage));

    // Here there are references, but both slides are hidden, which has a message of its own.
    deck.slides = {{{}, QStringLiteral(R"(show="0")")}, {{}, QStringLiteral(R"(show="0")")}};
    EXPECT_EQ(failure(slide_deck::build(deck)), QString::fromUtf8(office::noSlideReadMessage));
    deck.slides.push_back({textBox(QStringLiteral("visible"), 0, 0)});
    deck.slides.push_back({{}, QStringLiteral(R"(show="1")")});
    const Presentation p = read(deck);
    // Two of the four: the hidden ones leave no gap in the list, so the visible slide is at index
    // 0. An explicit show="1" is the same as no attribute.
    ASSERT_EQ(p.slides.size(), 2u);
    EXPECT_EQ(p.slides[0].text, QStringLiteral("visible"));
}

TEST(SlideDeck, AtMostFiveHundredSlideReferencesHiddenOnesIncluded)
{
    slide_deck::Deck deck;
    deck.slides.assign(500, slide_deck::Slide{});
    deck.slides[0].attributes = QStringLiteral(R"(show="0")");
    // 500 references are within the bound, and the hidden slide is then left out of the result.
    EXPECT_EQ(read(deck).slides.size(), 499u);
    // Now 500 slides would be visible, but 501 references are one too many: the bound is checked
    // on the references.
    deck.slides.push_back({});
    EXPECT_EQ(failure(slide_deck::build(deck)), QString::fromUtf8(office::tooManySlidesMessage));
}

TEST(SlideDeck, SlideSizesAndTheirFallback)
{
    // Width and height fall back one by one: a missing, unreadable, zero or negative side takes
    // 12192000 or 6858000, and the other side is kept. A shape far too long, here 1000 to 1, loses
    // both sides. Portrait is accepted as it is.
    const struct {
        std::optional<QString> element;
        QSizeF want;
    } cases[] = {
        {std::nullopt, QSizeF(12192000, 6858000)},
        {QStringLiteral(R"(<p:sldSz cx="9144000" cy="6858000"/>)"), QSizeF(9144000, 6858000)},
        {QStringLiteral(R"(<p:sldSz cx="9144000"/>)"), QSizeF(9144000, 6858000)},
        {QStringLiteral(R"(<p:sldSz cx="x" cy="5000000"/>)"), QSizeF(12192000, 5000000)},
        {QStringLiteral(R"(<p:sldSz cx="0" cy="0"/>)"), QSizeF(12192000, 6858000)},
        {QStringLiteral(R"(<p:sldSz cx="-9144000" cy="6858000"/>)"), QSizeF(12192000, 6858000)},
        {QStringLiteral(R"(<p:sldSz cx="100000000" cy="100000"/>)"), QSizeF(12192000, 6858000)},
        {QStringLiteral(R"(<p:sldSz cx="6858000" cy="9144000"/>)"), QSizeF(6858000, 9144000)},
    };
    for (const auto &c : cases) {
        slide_deck::Deck deck = oneSlide({});
        deck.size = c.element;
        const Presentation p = read(deck);
        EXPECT_EQ(p.size, c.want) << c.element.value_or(QStringLiteral("none")).toStdString();
        EXPECT_DOUBLE_EQ(p.aspect(), c.want.width() / c.want.height());
    }
}

TEST(SlideDeck, BackgroundsComeFromTheFirstOfSlideLayoutAndMaster)
{
    const QString blue = QStringLiteral(R"(<p:bg><p:bgPr>%1</p:bgPr></p:bg>)").arg(solid(QStringLiteral("0000FF")));
    // A reference into the theme's background styles; what is used of it here is its colour,
    // accent1.
    const QString themed = QStringLiteral(R"(<p:bg><p:bgRef idx="1001"><a:schemeClr val="accent1"/></p:bgRef></p:bg>)");
    const QString pictured = QStringLiteral(R"(<p:bg><p:bgPr><a:blipFill><a:blip r:embed="rIdBg"/></a:blipFill></p:bgPr></p:bg>)");
    const office_zip::Entry media{QStringLiteral("ppt/media/bg.png"), png(), false};

    slide_deck::Deck deck;
    deck.masters[0].background = pictured;
    // The id is looked up in the master's relationships, not the slide's, because the master holds
    // the background.
    deck.masters[0].rels = rel(QStringLiteral("rIdBg"), QStringLiteral("image"), QStringLiteral("../media/bg.png"));
    deck.more.push_back(media);
    // The first slide has no background and neither has its layout, so the search reaches the
    // master. The second has its own.
    deck.slides = {{}, {QString(), {}, blue}};
    deck.layouts.push_back({{}, {}, themed});
    // The last value picks the layout, counted from 1, so this slide uses the themed layout just
    // added.
    deck.slides.push_back({QString(), {}, {}, {}, std::nullopt, 2});
    const Presentation p = read(deck);
    ASSERT_EQ(p.slides.size(), 3u);
    // The master's picture, with white under it.
    EXPECT_EQ(p.slides[0].background, 0xFFFFFFFFu);
    EXPECT_EQ(p.slides[0].backgroundImage, png());
    // A background picture makes a slide visual even when it comes from the master, unlike the
    // pictures among the master's shapes.
    EXPECT_TRUE(p.slides[0].hasVisual);
    // The slide's own colour hides the master's picture.
    EXPECT_EQ(p.slides[1].background, 0xFF0000FFu);
    EXPECT_FALSE(p.slides[1].backgroundImage);
    EXPECT_FALSE(p.slides[1].hasVisual);
    // The layout's theme colour.
    EXPECT_EQ(p.slides[2].background, 0xFF4F81BDu);

    // With no background anywhere the slide is white.
    slide_deck::Deck plain = oneSlide({});
    EXPECT_EQ(only(plain).background, 0xFFFFFFFFu);
    EXPECT_FALSE(only(plain).hasVisual);
}

TEST(SlideDeck, DecorationsOfMasterAndLayoutComeFirstUnlessHidden)
{
    // The id is resolved in the master's relationships, where the logo is drawn.
    const QString logo = picture(QStringLiteral("rIdLogo"), 0, 0, 100, 100);
    slide_deck::Deck deck;
    // The placeholder is there to be left out: placeholders of master and layout lend their frame
    // and format and are not drawn themselves.
    deck.masters[0].tree = placeholder(QStringLiteral(R"(<p:ph type="title"/>)"), QStringLiteral("Master title"), xfrm(0, 0, 100, 100))
        + logo + textBox(QStringLiteral("Master note"), 0, 0);
    deck.masters[0].rels = rel(QStringLiteral("rIdLogo"), QStringLiteral("image"), QStringLiteral("../media/logo.png"));
    deck.more.push_back({QStringLiteral("ppt/media/logo.png"), png(), false});
    deck.layouts[0].tree = textBox(QStringLiteral("Layout band"), 0, 0)
        + placeholder(QStringLiteral(R"(<p:ph type="body" idx="1"/>)"), QStringLiteral("Prompt"), xfrm(0, 0, 100, 100));
    // showMasterSp="0" on the slide hides the shapes of the layout as well as those of the master.
    deck.slides = {{textBox(QStringLiteral("Own"), 0, 0)},
                   {textBox(QStringLiteral("Own"), 0, 0), QStringLiteral(R"(showMasterSp="0")")}};
    // A copy of the first layout that hides the master's shapes: the slide using it keeps the
    // layout's band and loses the master's picture and note.
    deck.layouts.push_back(deck.layouts[0]);
    deck.layouts[1].attributes = QStringLiteral(R"(showMasterSp="0")");
    deck.slides.push_back({textBox(QStringLiteral("Own"), 0, 0), {}, {}, {}, std::nullopt, 2});

    // Names the shapes in drawing order. A shape without a picture is taken to have text, which
    // holds for the shapes of this deck.
    auto describe = [](const SlideModel &slide) {
        QStringList out;
        for (const SlideShape &s : slide.shapes)
            out.append(s.image ? QStringLiteral("picture") : s.text->text());
        return out;
    };
    const Presentation p = read(deck);
    EXPECT_EQ(describe(p.slides[0]), (QStringList{"picture", "Master note", "Layout band", "Own"}));
    EXPECT_EQ(describe(p.slides[1]), (QStringList{"Own"}));
    EXPECT_EQ(describe(p.slides[2]), (QStringList{"Layout band", "Own"}));
    // Decorations are neither studied nor make a slide visual.
    EXPECT_EQ(p.slides[0].text, QStringLiteral("Own"));
    EXPECT_FALSE(p.slides[0].hasVisual);
}

TEST(SlideDeck, StudyTextTitlesFirstThenRowsAndColumnsThenNotes)
{
    // Placed at 5 inches, below most of the other shapes, to show that the title comes first by
    // its kind and not by its place.
    const QString title = placeholder(QStringLiteral(R"(<p:ph type="title"/>)"), QStringLiteral("Title"), xfrm(0, 5 * inch, 100, 100));
    const QString table = QStringLiteral(
        R"(<p:graphicFrame><p:nvGraphicFramePr/><p:xfrm><a:off x="0" y="%1"/><a:ext cx="100" cy="100"/></p:xfrm><a:graphic>)"
        R"(<a:graphicData uri="http://schemas.openxmlformats.org/drawingml/2006/table"><a:tbl><a:tblGrid><a:gridCol w="50"/><a:gridCol w="50"/></a:tblGrid>)"
        R"(<a:tr><a:tc><a:txBody><a:bodyPr/><a:p><a:r><a:t>a</a:t></a:r></a:p><a:p><a:r><a:t>b</a:t></a:r></a:p></a:txBody></a:tc><a:tc hMerge="1"/></a:tr>)"
        R"(<a:tr><a:tc><a:txBody><a:bodyPr/><a:p><a:r><a:t>c</a:t></a:r></a:p></a:txBody></a:tc><a:tc><a:txBody><a:bodyPr/><a:p><a:r><a:t>d</a:t></a:r></a:p></a:txBody></a:tc></a:tr>)"
        R"(</a:tbl></a:graphicData></a:graphic></p:graphicFrame>)")
                              .arg(6 * inch);
    // Tops within a quarter inch of each other read as one row, left to right, even
    // when a chain of such tops would lead further than a quarter inch.
    const QString shapes = textBox(QStringLiteral("right"), 4 * inch, 1 * inch) + title
        + textBox(QStringLiteral("left, 0.2 in lower"), 1 * inch, 1.2 * inch) + table
        + textBox(QStringLiteral("below"), 0, 3 * inch) + textBox(QStringLiteral("chained, 0.2 in lower again"), 0, 1.4 * inch)
        + textBox(QStringLiteral("  "), 0, 0);
    // The first row starts at 1 inch. The box at 1.2 is within a quarter inch of that and, being
    // further left, is read before the one at 1. The box at 1.4 is 0.4 away from the start of the
    // row, so it begins a new one. The box of blanks adds nothing.
    slide_deck::Deck deck = oneSlide(shapes);
    // Of the notes page only the body counts; the slide image and the page number are placeholders
    // of the page. Runs are joined into paragraphs, and blank paragraphs are dropped.
    deck.slides[0].notes = sp({}, body({QStringLiteral("img")}), QStringLiteral(R"(<p:ph type="sldImg"/>)"))
        + sp({}, QStringLiteral("<a:bodyPr/><a:p><a:r><a:t>Say </a:t></a:r><a:r><a:t>this</a:t></a:r></a:p><a:p/><a:p><a:r><a:t>  </a:t></a:r></a:p>"
                                "<a:p><a:r><a:t>and that</a:t></a:r></a:p>"),
             QStringLiteral(R"(<p:ph type="body" idx="1"/>)"))
        + sp({}, body({QStringLiteral("3")}), QStringLiteral(R"(<p:ph type="sldNum"/>)"));
    // Paragraphs of a cell are joined by a blank and cells by " | ". The cell merged into its
    // neighbour stays as an empty one, hence the bar at the end of "a b | ".
    EXPECT_EQ(only(deck).text, QStringLiteral("Title\nleft, 0.2 in lower\nright\nchained, 0.2 in lower again\nbelow\na b | \nc | d\n\n"
                                              "Notas del orador:\nSay this\nand that"));
    // The language changes the heading, not the text of the slide.
    EXPECT_TRUE(only(deck, true).text.endsWith(QStringLiteral("\n\nSpeaker notes:\nSay this\nand that")));

    // Notes holding only placeholders of the page add nothing; notes on a
    // slide without text begin the text.
    slide_deck::Deck bare = oneSlide({});
    bare.slides[0].notes = sp({}, body({QStringLiteral("9")}), QStringLiteral(R"(<p:ph type="sldNum"/>)"))
        + sp({}, body({QStringLiteral("h")}), QStringLiteral(R"(<p:ph type="hdr"/>)"))
        + sp({}, body({QStringLiteral("f")}), QStringLiteral(R"(<p:ph type="ftr"/>)"));
    // The heading of the notes is left out too when there is nothing to put under it.
    EXPECT_EQ(only(bare).text, QString());
    bare.slides[0].notes = sp({}, body({QStringLiteral("Only notes")}));
    // No blank lines before the heading, as there is no slide text to set it apart from.
    EXPECT_EQ(only(bare).text, QStringLiteral("Notas del orador:\nOnly notes"));
}

// ---- shapes ---------------------------------------------------------------------------

TEST(SlideShapes, PlaceholdersInheritFramesAndTextPropertiesByIndexAndKind)
{
    // The layout is searched by index first and then by kind, the master by kind. The master's
    // subtitle frame and anchor are decoys: a subtitle belongs to the body kind, and the body
    // placeholder comes first.
    slide_deck::Deck deck;
    deck.masters[0].tree = placeholder(QStringLiteral(R"(<p:ph type="title"/>)"), {}, xfrm(10, 20, 30, 40))
        + sp(xfrm(50, 60, 70, 80), QStringLiteral(R"(<a:bodyPr anchor="b"/><a:p/>)"), QStringLiteral(R"(<p:ph type="body" idx="1"/>)"))
        + sp(xfrm(1, 1, 1, 1), QStringLiteral(R"(<a:bodyPr anchor="ctr"/><a:p/>)"), QStringLiteral(R"(<p:ph type="subTitle"/>)"));
    deck.layouts[0].tree = placeholder(QStringLiteral(R"(<p:ph type="obj" idx="2"/>)"), {}, xfrm(100, 200, 300, 400))
        + placeholder(QStringLiteral(R"(<p:ph type="body" idx="7"/>)"), {}, xfrm(5, 5, 5, 5));
    // The four cases are a title the layout lacks, an index without a type, an index the layout
    // does not have, and a picture placeholder that finds no match.
    deck.slides.push_back({placeholder(QStringLiteral(R"(<p:ph type="title"/>)"), QStringLiteral("T"))
                           + placeholder(QStringLiteral(R"(<p:ph idx="2"/>)"), QStringLiteral("B2"))
                           + placeholder(QStringLiteral(R"(<p:ph type="subTitle" idx="9"/>)"), QStringLiteral("S"))
                           + placeholder(QStringLiteral(R"(<p:ph type="pic" idx="9"/>)"), QStringLiteral("no frame anywhere"))});
    // The second layout calls its title ctrTitle, while the slide using it says title.
    deck.layouts.push_back({placeholder(QStringLiteral(R"(<p:ph type="ctrTitle"/>)"), {}, xfrm(1, 2, 3, 4))});
    deck.slides.push_back({placeholder(QStringLiteral(R"(<p:ph type="title"/>)"), QStringLiteral("T")), {}, {}, {}, std::nullopt, 2});
    const Presentation p = read(deck);
    const auto &shapes = p.slides[0].shapes;
    // Three of four: a shape that finds no frame on the slide, the layout or the master can't be
    // placed and is dropped.
    ASSERT_EQ(shapes.size(), 3u);
    EXPECT_EQ(shapes[0].frame, QRectF(10, 20, 30, 40)); // the master's title: the layout has none
    // The type on the slide marks a shape as a title, even though its frame is inherited.
    EXPECT_TRUE(shapes[0].title);
    EXPECT_EQ(shapes[1].frame, QRectF(100, 200, 300, 400)); // the layout's idx 2, although of type obj
    EXPECT_EQ(shapes[2].frame, QRectF(100, 200, 300, 400)); // the layout's first of the body kind
    // The master is matched by kind: the subtitle takes the text properties of its body placeholder.
    EXPECT_EQ(shapes[2].text->anchor, QStringLiteral("b"));
    // Title kinds match each other.
    EXPECT_EQ(p.slides[1].shapes[0].frame, QRectF(1, 2, 3, 4));
}

TEST(SlideShapes, WhichShapesAreKeptAndHowTheyAreDrawn)
{
    // Rotation is in 60000ths of a degree, so 5400000 is 90. "on" counts as true for a flip, like
    // "1".
    const QString frame = xfrm(100, 200, 300, 400, QStringLiteral(R"(rot="5400000" flipH="1" flipV="on")"));
    const QString shapes =
        sp(xfrm(0, 0, 10, 10), body({QString()}))                                                           // empty text box: dropped
        + sp(xfrm(0, 0, 10, 10) + QStringLiteral(R"(<a:ln w="25400"><a:solidFill><a:srgbClr val="00FF00"/></a:solidFill></a:ln>)")) // outline only
        + sp(frame + QStringLiteral(R"(<a:prstGeom prst="ellipse"/>)") + solid(QStringLiteral("FF0000")))
        + sp(xfrm(0, 0, 10, 10) + QStringLiteral("<a:noFill/><a:ln><a:noFill/></a:ln>"), {}, {},
             QStringLiteral(R"(<p:style><a:lnRef idx="1"><a:srgbClr val="111111"/></a:lnRef><a:fillRef idx="1"><a:srgbClr val="222222"/></a:fillRef></p:style>)")) // nothing: dropped
        + sp(xfrm(0, 0, 10, 10) + QStringLiteral("<a:noFill/>"), {}, {},
             QStringLiteral(R"(<p:style><a:lnRef idx="1"><a:srgbClr val="111111"/></a:lnRef><a:fillRef idx="1"><a:srgbClr val="222222"/></a:fillRef></p:style>)"))
        + sp(xfrm(0, 0, 10, 10), {}, {},
             QStringLiteral(R"(<p:style><a:lnRef idx="2"><a:srgbClr val="111111"/></a:lnRef><a:fillRef idx="0"><a:srgbClr val="222222"/></a:fillRef></p:style>)"))
        + sp(xfrm(0, 0, 10, 10), {}, {},
             QStringLiteral(R"(<p:style><a:lnRef idx="0"><a:srgbClr val="111111"/></a:lnRef><a:fillRef idx="3"><a:srgbClr val="222222"/></a:fillRef></p:style>)"))
        + sp(xfrm(0, 0, 0, 0) + solid(QStringLiteral("FF0000")))                                             // no area: dropped
        + sp(xfrm(0, 0, 10, 0) + solid(QStringLiteral("FF0000")))                                            // one side: kept
        + placeholder(QStringLiteral(R"(<p:ph type="sldNum" idx="12"/>)"), QStringLiteral("3"), xfrm(0, 0, 10, 10))
        + placeholder(QStringLiteral(R"(<p:ph type="dt" idx="10"/>)"), QStringLiteral("today"), xfrm(0, 0, 10, 10))
        + placeholder(QStringLiteral(R"(<p:ph type="ftr" idx="11"/>)"), QStringLiteral("foot"), xfrm(0, 0, 10, 10))
        + QStringLiteral(R"(<p:cxnSp><p:nvCxnSpPr/><p:spPr>%1<a:prstGeom prst="straightConnector1"/></p:spPr></p:cxnSp>)")
              .arg(xfrm(5, 6, 7, 8, QStringLiteral(R"(flipV="1" rot="60000")")))
        + QStringLiteral(R"(<p:cxnSp><p:spPr>%1<a:ln w="3175"><a:noFill/></a:ln></p:spPr></p:cxnSp>)").arg(xfrm(0, 0, 1, 1));
    const SlideModel slide = only(oneSlide(shapes));
    // Fifteen elements go in and eight come out. Besides those marked as dropped in the list, the
    // slide number, the date and the footer are left out although they have text and a frame, so
    // the indices below count the kept shapes.
    ASSERT_EQ(slide.shapes.size(), 8u);
    EXPECT_EQ(slide.shapes[0].line, 0xFF00FF00u);
    // The shape's own width, 2 points.
    EXPECT_EQ(slide.shapes[0].lineWidth, 25400);
    EXPECT_FALSE(slide.shapes[0].fill);
    const SlideShape &ellipse = slide.shapes[1];
    EXPECT_EQ(ellipse.geometry, QStringLiteral("ellipse"));
    EXPECT_EQ(ellipse.fill, 0xFFFF0000u);
    // 5400000 / 60000.
    EXPECT_EQ(ellipse.rotation, 90);
    EXPECT_TRUE(ellipse.flipH && ellipse.flipV);
    EXPECT_EQ(ellipse.frame, QRectF(100, 200, 300, 400));
    EXPECT_FALSE(ellipse.line);
    // Without a line the width is 0, not the default of 12700.
    EXPECT_EQ(ellipse.lineWidth, 0);
    // Style references count from index 1; noFill wins over them.
    EXPECT_EQ(slide.shapes[2].line, 0xFF111111u);
    // The style reference gives a colour and no width, so one point is used.
    EXPECT_EQ(slide.shapes[2].lineWidth, 12700);
    EXPECT_FALSE(slide.shapes[2].fill);
    EXPECT_EQ(slide.shapes[3].line, 0xFF111111u);
    // fillRef has a colour, but its index 0 means no fill; the next shape shows the same for
    // lnRef.
    EXPECT_FALSE(slide.shapes[3].fill);
    EXPECT_FALSE(slide.shapes[4].line);
    EXPECT_EQ(slide.shapes[4].fill, 0xFF222222u);
    // A shape with one side of 0 is still a line to be drawn, while one with both sides 0 was
    // dropped.
    EXPECT_EQ(slide.shapes[5].frame, QRectF(0, 0, 10, 0));
    const SlideShape &connector = slide.shapes[6];
    // The straight connector's own geometry name is replaced by "line".
    EXPECT_EQ(connector.geometry, QStringLiteral("line"));
    // Neither a line nor a style is given here. A connector would be invisible without a line, so
    // it gets a dark grey one.
    EXPECT_EQ(connector.line, 0xFF404040u);
    EXPECT_EQ(connector.lineWidth, 12700);
    EXPECT_TRUE(connector.flipV);
    EXPECT_EQ(connector.rotation, 1) << "connectors turn like shapes: elbows are stored turned";
    EXPECT_FALSE(connector.fill);
    // Even noFill does not hide a connector: it takes the default colour and keeps its own width.
    EXPECT_EQ(slide.shapes[7].line, 0xFF404040u);
    EXPECT_EQ(slide.shapes[7].lineWidth, 3175);
}

TEST(SlideShapes, GroupsScaleAndOffsetTheirChildrenAndNestedGroupsCompose)
{
    // chOff and chExt describe the children's coordinates, off and ext where that area lies in the
    // parent. The content is put in last, after the numbers have taken their places.
    auto group = [](const QString &inside, double x, double y, double cx, double cy, double chx, double chy, double chcx, double chcy) {
        return QStringLiteral(R"(<p:grpSp><p:nvGrpSpPr/><p:grpSpPr><a:xfrm><a:off x="%1" y="%2"/><a:ext cx="%3" cy="%4"/>)"
                              R"(<a:chOff x="%5" y="%6"/><a:chExt cx="%7" cy="%8"/></a:xfrm></p:grpSpPr>%9</p:grpSp>)")
            .arg(x).arg(y).arg(cx).arg(cy).arg(chx).arg(chy).arg(chcx).arg(chcy).arg(inside);
    };
    // The same box in four groups, so the frames differ by the groups' transforms alone.
    const QString box = sp(xfrm(200, 400, 100, 60) + solid(QStringLiteral("FF0000")));
    const QString shapes = group(box, 1000, 2000, 500, 500, 100, 200, 1000, 1000)
        + group(group(box, 0, 0, 1000, 1000, 0, 0, 500, 500), 10, 10, 100, 100, 0, 0, 1000, 1000)
        + QStringLiteral("<p:grpSp><p:grpSpPr><a:xfrm><a:off x=\"5\" y=\"5\"/></a:xfrm></p:grpSpPr>%1</p:grpSp>").arg(box)
        + group(box, 0, 0, 100, 100, 0, 0, 0, 0);
    // A child is placed at off + (child - chOff) * ext / chExt. In the first group the scale is
    // 500 / 1000, so x is 1000 + (200 - 100) * 0.5 = 1050. In the nested one the inner group
    // doubles 200 to 400, and the outer takes a tenth and adds 10, giving 50.
    const SlideModel slide = only(oneSlide(shapes));
    ASSERT_EQ(slide.shapes.size(), 4u);
    // Halved, and offset by off minus half of chOff.
    EXPECT_EQ(slide.shapes[0].frame, QRectF(1000 - 50 + 100, 2000 - 100 + 200, 50, 30));
    // Doubled inside, a tenth outside.
    EXPECT_EQ(slide.shapes[1].frame, QRectF(10 + 40, 10 + 80, 20, 12));
    // Without a full transform, and with an empty child extent, the children stay as they are.
    EXPECT_EQ(slide.shapes[2].frame, QRectF(200, 400, 100, 60));
    // A child extent of 0 would mean dividing by zero, so such a transform is ignored as a whole.
    EXPECT_EQ(slide.shapes[3].frame, QRectF(200, 400, 100, 60));
}

TEST(SlideShapes, AlternateContentCustomPathsAndPictureCrops)
{
    // The fallback is preferred to the choice, which may need features the reader lacks. With no
    // fallback the choice is used, and an empty element gives no shape.
    const QString alternate = QStringLiteral(R"(<mc:AlternateContent><mc:Choice Requires="x">%1</mc:Choice><mc:Fallback>%2</mc:Fallback></mc:AlternateContent>)"
                                             R"(<mc:AlternateContent><mc:Choice Requires="x">%3</mc:Choice></mc:AlternateContent><mc:AlternateContent/>)")
                                  .arg(textBox(QStringLiteral("choice"), 0, 0), textBox(QStringLiteral("fallback"), 0, 0),
                                       textBox(QStringLiteral("only choice"), 0, 0));
    // The first path has a width of 0 and can't be scaled, so it is skipped. In the second the
    // curve with two points instead of three and the arc are left out, and "gd1", which is no
    // number, counts as 0.
    const QString path = QStringLiteral(
        R"(<a:custGeom><a:pathLst><a:path w="0" h="100"><a:moveTo><a:pt x="1" y="1"/></a:moveTo></a:path>)"
        R"(<a:path w="200" h="100"><a:moveTo><a:pt x="0" y="0"/></a:moveTo><a:lnTo><a:pt x="200" y="50"/></a:lnTo>)"
        R"(<a:cubicBezTo><a:pt x="1" y="1"/><a:pt x="2" y="2"/></a:cubicBezTo><a:arcTo wR="1" hR="1" stAng="0" swAng="1"/>)"
        R"(<a:quadBezTo><a:pt x="100" y="100"/><a:pt x="gd1" y="0"/></a:quadBezTo><a:close/></a:path></a:pathLst></a:custGeom>)");
    // The same picture with and without a crop, and one whose relationship does not exist.
    const QString pictures = picture(QStringLiteral("rIdP"), 1, 2, 3, 4, QStringLiteral(R"(<a:srcRect l="10000" r="98000" t="-5000"/>)"))
        + picture(QStringLiteral("rIdP"), 1, 2, 3, 4) + picture(QStringLiteral("rIdMissing"), 1, 2, 3, 4);
    const QString shapes = alternate + sp(xfrm(0, 0, 10, 10) + path + solid(QStringLiteral("000000")))
        + sp(xfrm(0, 0, 10, 10) + QStringLiteral("<a:custGeom/>") + solid(QStringLiteral("000000"))) + pictures;
    const SlideModel slide = only(oneSlide(shapes, rel(QStringLiteral("rIdP"), QStringLiteral("image"), QStringLiteral("../media/p.png"))));
    // (the picture part is missing, so no picture shape is kept)
    ASSERT_EQ(slide.shapes.size(), 4u);
    // Shapes from alternate content take their place in the order of the slide, here before the
    // two custom ones.
    EXPECT_EQ(slide.shapes[0].text->text(), QStringLiteral("fallback"));
    EXPECT_EQ(slide.shapes[1].text->text(), QStringLiteral("only choice"));
    const SlideShape &custom = slide.shapes[2];
    EXPECT_EQ(custom.geometry, QStringLiteral("custom"));
    ASSERT_TRUE(custom.path);
    // Spells the path as one letter per command, to compare the sequence at a glance.
    QString verbs;
    for (const PathCommand &c : *custom.path)
        verbs += QLatin1Char(c.verb);
    EXPECT_EQ(verbs, QStringLiteral("MLQZ"));
    // Points are divided by the path's size of 200 by 100, so (200, 50) becomes (1, 0.5). The path
    // then fits a frame of any size.
    EXPECT_EQ((*custom.path)[1].points, (std::vector<QPointF>{QPointF(1, 0.5)}));
    EXPECT_EQ((*custom.path)[2].points, (std::vector<QPointF>{QPointF(0.5, 1), QPointF(0, 0)}));
    // Without a usable path the shape keeps its fill and its geometry name, and the path is left
    // empty.
    EXPECT_FALSE(slide.shapes[3].path);
    EXPECT_EQ(slide.shapes[3].geometry, QStringLiteral("custom"));

    // The same pictures again, now with the part in the package.
    slide_deck::Deck deck = oneSlide(pictures, rel(QStringLiteral("rIdP"), QStringLiteral("image"), QStringLiteral("../media/p.png")));
    deck.more.push_back({QStringLiteral("ppt/media/p.png"), png(), false});
    const SlideModel withPictures = only(deck);
    // The third picture is still dropped, since its id has no relationship.
    ASSERT_EQ(withPictures.shapes.size(), 2u);
    // Left, top, right, bottom as fractions: 10000 is 0.1, -5000 is raised to 0, and 98000 is held
    // to 0.95. Without a srcRect there is no crop at all, rather than one of four zeros.
    EXPECT_EQ(withPictures.shapes[0].crop, (std::array<double, 4>{0.1, 0, 0.95, 0}));
    EXPECT_FALSE(withPictures.shapes[1].crop);
    EXPECT_EQ(withPictures.shapes[0].image, png());
    // One picture part, one reference.
    EXPECT_EQ(withPictures.shapes[0].image->key(), withPictures.shapes[1].image->key());
    EXPECT_TRUE(withPictures.hasVisual);
}

// A deck read from its file keeps no picture in its model: the pictures are
// read from the file again as each slide is drawn, which draws what the deck
// read from bytes draws.
TEST(SlideDeck, ADeckReadFromItsFileDrawsItsPicturesFromTheFile)
{
    // Colours change from pixel to pixel, so a picture that is misplaced, mirrored or swapped
    // would change the drawing.
    QImage photo(240, 160, QImage::Format_RGB32);
    for (int y = 0; y < photo.height(); ++y)
        for (int x = 0; x < photo.width(); ++x)
            photo.setPixel(x, y, qRgb(x, y, (x * y) % 256));
    slide_deck::Deck deck = oneSlide(picture(QStringLiteral("rIdP"), 100000, 100000, 4000000, 2600000),
                                     rel(QStringLiteral("rIdP"), QStringLiteral("image"), QStringLiteral("../media/p.png")));
    deck.more.push_back({QStringLiteral("ppt/media/p.png"), test_images::encoded(photo)});
    // The background uses the same photo mirrored, so the two pictures can be told apart in the
    // result.
    deck.masters[0].background = QStringLiteral(R"(<p:bg><p:bgPr><a:blipFill><a:blip r:embed="rIdBg"/></a:blipFill></p:bgPr></p:bg>)");
    deck.masters[0].rels = rel(QStringLiteral("rIdBg"), QStringLiteral("image"), QStringLiteral("../media/bg.png"));
    deck.more.push_back({QStringLiteral("ppt/media/bg.png"), test_images::encoded(photo.mirrored(true, false)), false});
    const QByteArray file = slide_deck::build(deck);
    const QString path = test_env::freshDir(QStringLiteral("deck-file")) + QStringLiteral("/clase.pptx");
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(file);
    // Closed before reading, so that the buffered bytes are in the file when it is opened by its
    // path.
    out.close();

    const Presentation fromBytes = pptx::readPresentation(file, false);
    const Presentation fromFile = pptx::readPresentationFile(path, false);
    ASSERT_EQ(fromFile.slides.size(), 1u);
    const SlideModel &slide = fromFile.slides[0];
    // Checked together first, because the lines below read the background and the first shape
    // without asking.
    ASSERT_TRUE(slide.backgroundImage && slide.shapes.size() == 1 && slide.shapes[0].image);
    // held() tells whether the picture's bytes are in memory; a deck read by path has references
    // only.
    EXPECT_FALSE(slide.backgroundImage->held());
    EXPECT_FALSE(slide.shapes[0].image->held());
    // The file has to be in place still at this point, as the pictures are loaded from it now.
    const QByteArray drawn = slide_renderer::drawSlidePng(slide, fromFile.size, 400);
    EXPECT_FALSE(drawn.isEmpty());
    // Compared byte for byte: same size, same shapes and same pixels, whichever way the pictures
    // were loaded.
    EXPECT_EQ(drawn, slide_renderer::drawSlidePng(fromBytes.slides[0], fromBytes.size, 400));
}

// The frame is 1000 by 500 at the given place. uri names the kind of content, data is the content
// itself.
QString graphicFrame(const QString &uri, const QString &data, double x = 0, double y = 0)
{
    return QStringLiteral(R"(<p:graphicFrame><p:nvGraphicFramePr/><p:xfrm><a:off x="%1" y="%2"/><a:ext cx="1000" cy="500"/></p:xfrm>)"
                          R"(<a:graphic><a:graphicData uri="%3">%4</a:graphicData></a:graphic></p:graphicFrame>)")
        .arg(x).arg(y).arg(uri, data);
}

TEST(SlideShapes, TablesKeepTheirGridCellsAndFills)
{
    const QString table = QStringLiteral(
        R"(<a:tbl><a:tblGrid><a:gridCol w="600"/><a:gridCol w="x"/></a:tblGrid>)"
        R"(<a:tr h="200"><a:tc gridSpan="2"><a:txBody><a:bodyPr/><a:p><a:r><a:t>wide</a:t></a:r></a:p></a:txBody><a:tcPr>%1</a:tcPr></a:tc>)"
        R"(<a:tc hMerge="1"><a:txBody><a:bodyPr/><a:p><a:r><a:t>hidden</a:t></a:r></a:p></a:txBody><a:tcPr>%2</a:tcPr></a:tc></a:tr>)"
        R"(<a:tr><a:tc><a:tcPr/></a:tc><a:tc vMerge="true"/><a:tc><a:txBody><a:bodyPr/><a:p><a:r><a:t>third</a:t></a:r></a:p></a:txBody></a:tc></a:tr></a:tbl>)")
                              .arg(solid(QStringLiteral("FF0000")), solid(QStringLiteral("00FF00")));
    // The uri is arbitrary on purpose: a table is recognised by its a:tbl element.
    const SlideModel slide = only(oneSlide(graphicFrame(QStringLiteral("anything"), table, 100, 50)));
    ASSERT_EQ(slide.shapes.size(), 1u);
    ASSERT_TRUE(slide.shapes[0].table);
    const SlideTable &t = *slide.shapes[0].table;
    EXPECT_EQ(slide.shapes[0].frame, QRectF(100, 50, 1000, 500));
    // An unreadable column width is 0 and the column stays, so that cells keep their index.
    EXPECT_EQ(t.columnWidths, (std::vector<double>{600, 0}));
    // The second row has no height and gets 370840.
    EXPECT_EQ(t.rowHeights, (std::vector<double>{200, 370840}));
    ASSERT_EQ(t.cells.size(), 2u);
    // Three cells in a grid of two columns: cells beyond the grid are kept.
    ASSERT_EQ(t.cells[1].size(), 3u);
    EXPECT_EQ(t.cells[0][0]->text(), QStringLiteral("wide"));
    // 18 points, as for text without a size or a style of its own.
    EXPECT_EQ(t.cells[0][0]->paragraphs[0].runs[0].size, 18);
    // The text of a merged cell is hidden, yet its fill is kept, as the next check shows.
    EXPECT_FALSE(t.cells[0][1]);
    EXPECT_EQ(t.fills[0][1], 0xFF00FF00u);
    EXPECT_FALSE(t.cells[1][0]);
    EXPECT_FALSE(t.fills[1][0]);
    EXPECT_EQ(t.cells[1][2]->text(), QStringLiteral("third"));
    // Cells without text still count, so the bars tell the column: the second row has two empty
    // cells before "third".
    EXPECT_EQ(slide.text, QStringLiteral("wide | \n |  | third"));
}

TEST(SlideShapes, ChartsAndDiagramsBecomeLabelsOrTheirDrawings)
{
    const QString chartUri = QStringLiteral("http://schemas.openxmlformats.org/drawingml/2006/chart");
    const QString diagramUri = QStringLiteral("http://schemas.openxmlformats.org/drawingml/2006/diagram");
    const QString chart = QStringLiteral(R"(<c:chart r:id="%1"/>)");
    // r:dm points to the diagram's data part. The other three ids are filler and have no
    // relationship in this deck.
    const QString relIds = QStringLiteral(R"(<dgm:relIds r:dm="%1" r:lo="lo" r:qs="qs" r:cs="cs"/>)");
    // Three charts, with a title, with a blank one and with a broken id; two diagrams, without and
    // with a stored drawing; and an embedded object of a kind not shown. Their tops are inches
    // apart, so the study text keeps this order.
    const QString shapes = graphicFrame(chartUri, chart.arg(QStringLiteral("rIdC1"))) + graphicFrame(chartUri, chart.arg(QStringLiteral("rIdC2")), 0, 2 * inch)
        + graphicFrame(chartUri, chart.arg(QStringLiteral("rIdNone")), 0, 4 * inch) + graphicFrame(diagramUri, relIds.arg(QStringLiteral("rIdD1")), 0, 6 * inch)
        + graphicFrame(diagramUri, relIds.arg(QStringLiteral("rIdD2")), 500, 7 * inch) + graphicFrame(QStringLiteral("ole"), {}, 0, 8 * inch);
    slide_deck::Deck deck = oneSlide(
        shapes, rel(QStringLiteral("rIdC1"), QStringLiteral("chart"), QStringLiteral("../charts/chart1.xml"))
                    + rel(QStringLiteral("rIdC2"), QStringLiteral("chart"), QStringLiteral("../charts/chart2.xml"))
                    + rel(QStringLiteral("rIdD1"), QStringLiteral("diagramData"), QStringLiteral("../diagrams/data1.xml"))
                    + rel(QStringLiteral("rIdD2"), QStringLiteral("diagramData"), QStringLiteral("../diagrams/data2.xml"))
                    + rel(QStringLiteral("rIdDr2"), QStringLiteral("diagramDrawing"), QStringLiteral("../diagrams/drawing2.xml")));
    // Makes a part of the package with the given root element around the content.
    auto part = [](const QString &name, const QString &root, const QString &inside) {
        return office_zip::Entry{name, slide_deck::xmlPart(root, {}, inside)};
    };
    // A diagram's data names its drawing by relId, which is looked up among the slide's
    // relationships. The first diagram names one that does not exist, the second one that does.
    // The drawing's shape is made like a slide's and then moved to the diagram prefix, so it shows
    // that shapes are read under either prefix.
    deck.more = {
        part(QStringLiteral("ppt/charts/chart1.xml"), QStringLiteral("c:chartSpace"),
             QStringLiteral("<c:chart><c:title><c:tx><c:rich><a:p><a:r><a:t> Ventas </a:t></a:r><a:r><a:t>2024</a:t></a:r></a:p></c:rich></c:tx></c:title></c:chart>")),
        part(QStringLiteral("ppt/charts/chart2.xml"), QStringLiteral("c:chartSpace"), QStringLiteral("<c:chart><c:title> </c:title></c:chart>")),
        part(QStringLiteral("ppt/diagrams/data1.xml"), QStringLiteral("dgm:dataModel"),
             QStringLiteral("<dgm:ptLst><dgm:pt><dgm:t><a:p><a:r><a:t>Uno</a:t></a:r></a:p></dgm:t></dgm:pt><dgm:pt><dgm:t><a:p><a:r><a:t> </a:t></a:r></a:p></dgm:t></dgm:pt>"
                            "<dgm:pt/><dgm:pt><dgm:t><a:p><a:r><a:t>Dos</a:t></a:r></a:p></dgm:t></dgm:pt></dgm:ptLst>"
                            R"(<dgm:extLst><a:ext><dsp:dataModelExt relId="rIdMissing"/></a:ext></dgm:extLst>)")),
        part(QStringLiteral("ppt/diagrams/data2.xml"), QStringLiteral("dgm:dataModel"),
             QStringLiteral(R"(<dgm:ptLst/><dgm:extLst><a:ext><dsp:dataModelExt relId="rIdDr2"/></a:ext></dgm:extLst>)")),
        part(QStringLiteral("ppt/diagrams/drawing2.xml"), QStringLiteral("dsp:drawing"),
             QStringLiteral("<dsp:spTree>%1</dsp:spTree>").arg(sp(xfrm(10, 20, 30, 40) + solid(QStringLiteral("00FF00"))).replace(QStringLiteral("p:"), QStringLiteral("dsp:")))),
    };
    const SlideModel slide = only(deck);
    // The embedded object leaves no shape. The second diagram adds the one shape of its drawing in
    // place of a label.
    ASSERT_EQ(slide.shapes.size(), 5u);
    // The runs of the title are joined and trimmed at the ends, and the word for a chart goes
    // before them.
    EXPECT_EQ(slide.shapes[0].label, QStringLiteral("Gráfico: Ventas 2024"));
    EXPECT_EQ(slide.shapes[0].fill, 0xFFF4F4F4u);
    EXPECT_EQ(slide.shapes[0].line, 0xFFBFBFBFu);
    EXPECT_EQ(slide.shapes[0].lineWidth, 9525);
    // A blank title and a chart part that can't be found both leave the plain word, without a
    // colon.
    EXPECT_EQ(slide.shapes[1].label, QStringLiteral("Gráfico"));
    EXPECT_EQ(slide.shapes[2].label, QStringLiteral("Gráfico"));
    // Without a drawing the texts of the diagram's points are listed, one per line, and blank
    // points are skipped.
    EXPECT_EQ(slide.shapes[3].label, QStringLiteral("Uno\nDos"));
    EXPECT_FALSE(slide.shapes[3].fill);
    EXPECT_EQ(slide.shapes[3].line, 0xFFBFBFBFu);
    // The drawing's shapes, placed from the frame's corner.
    EXPECT_EQ(slide.shapes[4].frame, QRectF(510, 7 * inch + 20, 30, 40));
    // Colours inside the drawing are read as on a slide.
    EXPECT_EQ(slide.shapes[4].fill, 0xFF00FF00u);
    EXPECT_EQ(slide.text, QStringLiteral("Gráfico: Ventas 2024\nGráfico\nGráfico\nUno\nDos"));

    // Only the reader's own word is translated; the title comes from the file.
    const SlideModel english = only(deck, true);
    EXPECT_EQ(english.shapes[0].label, QStringLiteral("Chart: Ventas 2024"));
    EXPECT_EQ(english.shapes[1].label, QStringLiteral("Chart"));
}

TEST(SlideShapes, HostileNestingEnds)
{
    // Ten thousand groups inside each other: the deepest are left out, the rest is read.
    const QString box = sp(xfrm(1, 2, 3, 4) + solid(QStringLiteral("FF0000")));
    // Built from the inside out around one box.
    QString nested = box;
    for (int i = 0; i < 10000; ++i)
        nested = QStringLiteral("<p:grpSp><p:grpSpPr/>") + nested + QStringLiteral("</p:grpSp>");
    // The box beside the groups is read, while the one at the bottom of them is too deep. The
    // reader has to return at all here: following each level with a call could exhaust the stack.
    const SlideModel deep = only(oneSlide(box + nested));
    EXPECT_EQ(deep.shapes.size(), 1u);

    // A diagram whose drawing holds a frame of the same diagram, twice.
    const QString diagramUri = QStringLiteral("http://schemas.openxmlformats.org/drawingml/2006/diagram");
    const QString frame = graphicFrame(diagramUri, QStringLiteral(R"(<dgm:relIds r:dm="rIdD"/>)"));
    // The same two ids are defined here and in the drawing's own relationships below, so the
    // frames within the drawing resolve just as the one on the slide does. Each level holds two
    // frames, and following them without an end would double the work at each step.
    slide_deck::Deck deck = oneSlide(frame, rel(QStringLiteral("rIdD"), QStringLiteral("diagramData"), QStringLiteral("../diagrams/data.xml"))
                                                + rel(QStringLiteral("rIdDr"), QStringLiteral("diagramDrawing"), QStringLiteral("../diagrams/drawing.xml")));
    deck.more = {
        {QStringLiteral("ppt/diagrams/data.xml"),
         slide_deck::xmlPart(QStringLiteral("dgm:dataModel"), {}, QStringLiteral(R"(<dsp:dataModelExt relId="rIdDr"/>)"))},
        {QStringLiteral("ppt/diagrams/drawing.xml"),
         slide_deck::xmlPart(QStringLiteral("dsp:drawing"), {}, QStringLiteral("<dsp:spTree>%1%2%3</dsp:spTree>").arg(box, frame, frame))},
        {QStringLiteral("ppt/diagrams/_rels/drawing.xml.rels"),
         slide_deck::relsPart(rel(QStringLiteral("rIdD"), QStringLiteral("diagramData"), QStringLiteral("data.xml"))
                              + rel(QStringLiteral("rIdDr"), QStringLiteral("diagramDrawing"), QStringLiteral("drawing.xml")))},
    };
    const SlideModel cycle = only(deck);
    // One box: the drawing is read once, and the frames that lead back into it add neither shapes
    // nor labels.
    ASSERT_EQ(cycle.shapes.size(), 1u);
    EXPECT_EQ(cycle.shapes[0].frame, QRectF(1, 2, 3, 4));
}

// Bounds are met by cutting off, not by refusing the deck: what comes before the bound is read in
// full. The first pair of checks stands on both sides of it, since exactly the bound and one more
// give the same count.
TEST(SlideShapes, ASlideIsReadToItsBoundsOfShapesAndRuns)
{
    const QString box = sp(xfrm(1, 2, 3, 4) + solid(QStringLiteral("FF0000")));
    EXPECT_EQ(only(oneSlide(box.repeated(pptx::maxShapesPerSlide))).shapes.size(), size_t(pptx::maxShapesPerSlide));
    EXPECT_EQ(only(oneSlide(box.repeated(pptx::maxShapesPerSlide + 1))).shapes.size(), size_t(pptx::maxShapesPerSlide));

    // Runs of text across two shapes: the second has what the first left over.
    const QString runs = QStringLiteral("<a:bodyPr/><a:p>%1</a:p>").arg(QStringLiteral("<a:r><a:t>x</a:t></a:r>").repeated(pptx::maxRunsPerSlide - 10));
    // Twenty runs where ten are left, so the second text is cut in the middle.
    const QString more = QStringLiteral("<a:bodyPr/><a:p>%1</a:p>").arg(QStringLiteral("<a:r><a:t>y</a:t></a:r>").repeated(20));
    const SlideModel text = only(oneSlide(sp(xfrm(1, 2, 3, 4), runs) + sp(xfrm(1, 2, 3, 4), more)));
    ASSERT_EQ(text.shapes.size(), 2u);
    ASSERT_TRUE(text.shapes[0].text && text.shapes[1].text);
    EXPECT_EQ(text.shapes[0].text->paragraphs.at(0).runs.size(), size_t(pptx::maxRunsPerSlide - 10));
    // The bound is counted over the slide and not per shape: 10 of the 20 remain, and the shape
    // itself is kept.
    EXPECT_EQ(text.shapes[1].text->paragraphs.at(0).runs.size(), 10u);
}

} // namespace

namespace {

// A deck written by an office program: its own masters, layouts, theme and placeholders.
TEST(SlideDeckFile, ReadsTheSlidesOfAnOfficeProgram)
{
    // The folder of the test data is set when the tests are built, so they don't depend on the
    // directory they are started in.
    QFile file((QString::fromUtf8(SLIDES_TEST_DATA) + QStringLiteral("/apuntes.pptx")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const Presentation deck = pptx::readPresentation(file.readAll(), false);
    ASSERT_EQ(deck.slides.size(), 5u);
    // Close to 16:9 and not exact, since the sides are whole numbers of EMU.
    EXPECT_NEAR(deck.aspect(), 16.0 / 9, 0.001);
    QStringList texts;
    for (const SlideModel &slide : deck.slides)
        texts.append(slide.text);
    // Compares the study text of the whole deck at once: titles first, list items one per line,
    // table rows with bars, and notes under their heading where a slide has them.
    EXPECT_EQ(texts, (QStringList{
                         "Tema 3: La fotosíntesis\nBiología, segundo trimestre\n\nNotas del orador:\nEmpezar preguntando qué comen las plantas.",
                         "Las dos fases\nFase luminosa\nEn los tilacoides\nCiclo de Calvin\nEn el estroma\n\nNotas del orador:\nLa fase luminosa produce ATP y NADPH.",
                         "Resumen\nFase | Lugar\nLuminosa | Tilacoides\nOscura | Estroma",
                         "Un cloroplasto\n\nNotas del orador:\nSeñalar los tilacoides en la imagen.",
                         "Ciclo del carbono\nCO2\nGlucosa\nEnergía solar",
                     }));
    // One slide is visual, the one with the picture. The table and the drawn shapes of the others
    // don't count.
    EXPECT_EQ(std::count_if(deck.slides.begin(), deck.slides.end(), [](const SlideModel &s) { return s.hasVisual; }), 1);
    EXPECT_TRUE(deck.slides[3].hasVisual);

    // The title slide's placeholders take the layout's title kind and the master's text styles.
    const SlideShape &title = deck.slides[0].shapes.front();
    // The title is expected to be the first shape of its slide, and the list below the second one
    // of the next.
    EXPECT_TRUE(title.title);
    // The nested list keeps its levels and bullets.
    const SlideShape &list = deck.slides[1].shapes[1];
    ASSERT_TRUE(list.text);
    std::vector<int> levels;
    for (const SlideParagraph &p : list.text->paragraphs) {
        levels.push_back(p.level);
        // The bullets are expected on both levels, although which character they show is not
        // checked here.
        EXPECT_TRUE(p.bullet.has_value());
    }
    // Two items with one nested item each; levels count from 0.
    EXPECT_EQ(levels, (std::vector<int>{0, 1, 0, 1}));
    // The rotated shape and the group's ellipse.
    const auto &shapes = deck.slides[4].shapes;
    // Found by searching, as the position of these shapes in the list does not matter. 330 degrees
    // is a turn of 30 to the left.
    EXPECT_TRUE(std::any_of(shapes.begin(), shapes.end(), [](const SlideShape &s) { return s.rotation == 330; }));
    EXPECT_TRUE(std::any_of(shapes.begin(), shapes.end(), [](const SlideShape &s) { return s.geometry == QLatin1String("ellipse"); }));
    EXPECT_TRUE(std::any_of(shapes.begin(), shapes.end(), [](const SlideShape &s) { return s.geometry == QLatin1String("line"); }));
    ASSERT_TRUE(deck.slides[2].shapes.back().table);
}

TEST(SlideDeckFile, ReadsAChartAndFormattedRunsOfAnOfficeProgram)
{
    QFile file((QString::fromUtf8(SLIDES_TEST_DATA) + QStringLiteral("/repaso.pptx")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const Presentation deck = pptx::readPresentation(file.readAll(), true);
    ASSERT_EQ(deck.slides.size(), 2u);
    // 10 by 7.5 inches, the 4:3 format, where the fallback would be wider.
    EXPECT_EQ(deck.size, QSizeF(9144000, 6858000));
    // The label of the chart is part of the study text, with the English word, as this deck is
    // read in English.
    EXPECT_EQ(deck.slides[0].text, QStringLiteral("Producción de oxígeno\nChart: Oxígeno por hora"));
    const SlideShape &chart = deck.slides[0].shapes.back();
    EXPECT_EQ(chart.label, QStringLiteral("Chart: Oxígeno por hora"));
    EXPECT_EQ(chart.fill, 0xFFF4F4F4u);
    EXPECT_EQ(deck.slides[1].text, QStringLiteral("Para recordar\nLa luz rompe el agua y libera oxígeno."));
    // A reference into the deck read above, which lives to the end of the test.
    const std::vector<SlideRun> &runs = deck.slides[1].shapes.back().text->paragraphs[0].runs;
    // The sentence is split where its format changes, so the four runs carry plain, bold, italic
    // and coloured text in this order.
    ASSERT_EQ(runs.size(), 4u);
    EXPECT_FALSE(runs[0].bold);
    EXPECT_TRUE(runs[1].bold);
    EXPECT_TRUE(runs[2].italic);
    EXPECT_EQ(runs[3].color, 0xFFC00000u);
}

} // namespace
