/*
 * Turns a Deck of XML fragments into the bytes of a .pptx package. The string helpers at the end
 * make shapes, which a test puts into the trees of its slides, layouts and masters; build() wraps
 * those trees in parts, numbers the parts by their place in the vectors and links them through
 * relationship ids. Fragments are pasted in as they stand, so the caller must supply well-formed
 * XML and references that resolve; only the paragraph text given to body() is escaped.
 */
#pragma once

#include "support/office_zip.h"

#include <QString>

#include <optional>
#include <vector>

// Slide decks (.pptx packages) built in memory from XML strings for tests and
// benchmarks: slides with their layouts, masters, themes, notes and media.
namespace slide_deck {

// xmlPart() declares these on the root element, so fragments can use the prefixes without
// declaring them. The literals are joined by the compiler, hence the space that ends each one but
// the last.
inline const char *const namespaces =
    R"(xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" )"
    R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" )"
    R"(xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main" )"
    R"(xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006" )"
    R"(xmlns:dgm="http://schemas.openxmlformats.org/drawingml/2006/diagram" )"
    R"(xmlns:dsp="http://schemas.microsoft.com/office/drawing/2008/diagram" )"
    R"(xmlns:c="http://schemas.openxmlformats.org/drawingml/2006/chart")";

inline const QString relType = QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships/");

// One relationship of a part: id, type (the last segment, such as "image") and target.
inline QString rel(const QString &id, const QString &type, const QString &target)
{
    // One arg() call with all four strings fills the places in a single pass, so a "%1" inside a
    // target stays as it is.
    return QStringLiteral(R"(<Relationship Id="%1" Type="%2%3" Target="%4"/>)").arg(id, relType, type, target);
}

struct Slide {
    // Not explicit: a QString holding the shapes converts to a Slide that uses layout 1 and has no
    // notes.
    Slide(QString tree = {}, QString attributes = {}, QString background = {}, QString rels = {},
          std::optional<QString> notes = std::nullopt, int layout = 1)
        : tree(std::move(tree)), attributes(std::move(attributes)), background(std::move(background)),
          rels(std::move(rels)), notes(std::move(notes)), layout(layout)
    {
    }
    QString tree;       // the shapes inside p:spTree
    QString attributes; // on p:sld (show="0", showMasterSp="0")
    QString background; // inside p:cSld before p:spTree (a p:bg)
    QString rels;       // more relationships of the slide (rIdL is its layout, rIdN its notes)
    // Without a value no notes part is written; an empty string still gives a notes page, one with
    // no shapes.
    std::optional<QString> notes; // the shapes of its notes page
    // A number above 0 must have its entry in Deck::layouts, as build() does not check it: 2
    // points to slideLayout2.xml, the second entry.
    int layout = 1;               // 1-based; 0 for none
};

struct Layout {
    Layout(QString tree = {}, QString attributes = {}, QString background = {}, QString rels = {}, int master = 1)
        : tree(std::move(tree)), attributes(std::move(attributes)), background(std::move(background)),
          rels(std::move(rels)), master(master)
    {
    }
    QString tree;
    QString attributes;
    QString background;
    // The id rIdM is taken by the link to the master.
    QString rels;
    int master = 1; // 1-based; 0 for none
};

struct Master {
    QString tree;
    QString background;
    // The id rIdT is taken by the link to the theme.
    QString rels;
    // Shapes name the left-hand slots and the theme holds the right-hand ones: with the defaults,
    // bg1 leads to lt1 and so to FFFFFF. The default scheme defines accent1 and accent2 but no
    // further accents, so a test that needs those brings its own scheme.
    QString clrMap = QStringLiteral(R"(<p:clrMap bg1="lt1" tx1="dk1" bg2="lt2" tx2="dk2" accent1="accent1" accent2="accent2" )"
                                    R"(accent3="accent3" accent4="accent4" accent5="accent5" accent6="accent6" hlink="hlink" folHlink="folHlink"/>)");
    QString textStyles; // inside p:txStyles
    // The children of a:clrScheme; none for a master without a theme.
    std::optional<QString> scheme = QStringLiteral(
        R"(<a:dk1><a:sysClr val="windowText" lastClr="000000"/></a:dk1><a:lt1><a:sysClr val="window" lastClr="FFFFFF"/></a:lt1>)"
        R"(<a:dk2><a:srgbClr val="1F497D"/></a:dk2><a:lt2><a:srgbClr val="EEECE1"/></a:lt2>)"
        R"(<a:accent1><a:srgbClr val="4F81BD"/></a:accent1><a:accent2><a:srgbClr val="C0504D"/></a:accent2>)");
};

struct Deck {
    std::vector<Slide> slides;
    // One default layout and one default master are enough for a default Slide, whose layout 1
    // leads to master 1.
    std::vector<Layout> layouts{Layout{}};
    std::vector<Master> masters{Master{}};
    // In EMU, 914400 to the inch: 13.33 by 7.5 inches, a 16:9 slide. Without a value the size
    // element is left out.
    std::optional<QString> size = QStringLiteral(R"(<p:sldSz cx="12192000" cy="6858000"/>)");
    QString defaultTextStyle; // inside p:defaultTextStyle; none when empty
    // Entries carry full package names, while the relationships that reach them are relative to
    // the part: a slide finds ppt/media/a.png as ../media/a.png.
    std::vector<office_zip::Entry> more; // media, diagrams, charts
};

inline QByteArray xmlPart(const QString &root, const QString &attributes, const QString &inside)
{
    // The root name fills both the opening and the closing tag. As in rel(), the single arg() call
    // keeps percent signs in the content from being read as places to fill.
    return (QStringLiteral(R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><%1 %2 %3>%4</%1>)")
                .arg(root, QLatin1String(namespaces), attributes, inside))
        .toUtf8();
}

inline QByteArray relsPart(const QString &inside)
{
    return (QStringLiteral(R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)")
            + inside + QStringLiteral("</Relationships>"))
        .toUtf8();
}

inline QString tree(const QString &shapes)
{
    // The format wants these two group elements ahead of the shapes, even when they say nothing.
    return QStringLiteral("<p:spTree><p:nvGrpSpPr/><p:grpSpPr/>") + shapes + QStringLiteral("</p:spTree>");
}

// The presentation part comes after the loops because the slide loop collects its slide list and
// relationships. Vector indexes start at 0 and part numbers at 1, so slides[0] becomes slide1.xml.
inline QByteArray build(const Deck &deck)
{
    std::vector<office_zip::Entry> entries;
    entries.push_back({QStringLiteral("[Content_Types].xml"),
                       QByteArray(R"(<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"/>)")});
    QString ids, presentationRels;
    for (size_t i = 0; i < deck.slides.size(); ++i) {
        const Slide &slide = deck.slides[i];
        const int n = int(i) + 1;
        // Slide ids may not be lower than 256, so the first slide gets 255 + 1. The r:id must
        // match the relationship added on the next line.
        ids += QStringLiteral(R"(<p:sldId id="%1" r:id="rIdS%2"/>)").arg(255 + n).arg(n);
        presentationRels += rel(QStringLiteral("rIdS%1").arg(n), QStringLiteral("slide"), QStringLiteral("slides/slide%1.xml").arg(n));
        entries.push_back({QStringLiteral("ppt/slides/slide%1.xml").arg(n),
                           xmlPart(QStringLiteral("p:sld"), slide.attributes,
                                   QStringLiteral("<p:cSld>") + slide.background + tree(slide.tree) + QStringLiteral("</p:cSld>"))});
        QString rels = slide.rels;
        if (slide.layout > 0)
            rels += rel(QStringLiteral("rIdL"), QStringLiteral("slideLayout"),
                        QStringLiteral("../slideLayouts/slideLayout%1.xml").arg(slide.layout));
        if (slide.notes) {
            // A notes page takes its slide's number, so notes on slide 3 alone give
            // notesSlide3.xml and no lower numbers.
            rels += rel(QStringLiteral("rIdN"), QStringLiteral("notesSlide"), QStringLiteral("../notesSlides/notesSlide%1.xml").arg(n));
            entries.push_back({QStringLiteral("ppt/notesSlides/notesSlide%1.xml").arg(n),
                               xmlPart(QStringLiteral("p:notes"), {}, QStringLiteral("<p:cSld>") + tree(*slide.notes) + QStringLiteral("</p:cSld>"))});
        }
        entries.push_back({QStringLiteral("ppt/slides/_rels/slide%1.xml.rels").arg(n), relsPart(rels)});
    }
    for (size_t i = 0; i < deck.layouts.size(); ++i) {
        const Layout &layout = deck.layouts[i];
        const int n = int(i) + 1;
        entries.push_back({QStringLiteral("ppt/slideLayouts/slideLayout%1.xml").arg(n),
                           xmlPart(QStringLiteral("p:sldLayout"), layout.attributes,
                                   QStringLiteral("<p:cSld>") + layout.background + tree(layout.tree) + QStringLiteral("</p:cSld>"))});
        QString rels = layout.rels;
        if (layout.master > 0)
            rels += rel(QStringLiteral("rIdM"), QStringLiteral("slideMaster"),
                        QStringLiteral("../slideMasters/slideMaster%1.xml").arg(layout.master));
        entries.push_back({QStringLiteral("ppt/slideLayouts/_rels/slideLayout%1.xml.rels").arg(n), relsPart(rels)});
    }
    for (size_t i = 0; i < deck.masters.size(); ++i) {
        const Master &master = deck.masters[i];
        const int n = int(i) + 1;
        // The order is the schema's: the colour map follows the slide data, and the text styles
        // come after it.
        entries.push_back({QStringLiteral("ppt/slideMasters/slideMaster%1.xml").arg(n),
                           xmlPart(QStringLiteral("p:sldMaster"), {},
                                   QStringLiteral("<p:cSld>") + master.background + tree(master.tree) + QStringLiteral("</p:cSld>")
                                       + master.clrMap + QStringLiteral("<p:txStyles>") + master.textStyles
                                       + QStringLiteral("</p:txStyles>"))});
        QString rels = master.rels;
        // Without a scheme both the theme part and its relationship are left out. Themes share
        // their master's number, so a master without one leaves a gap in the numbering.
        if (master.scheme) {
            rels += rel(QStringLiteral("rIdT"), QStringLiteral("theme"), QStringLiteral("../theme/theme%1.xml").arg(n));
            entries.push_back({QStringLiteral("ppt/theme/theme%1.xml").arg(n),
                               xmlPart(QStringLiteral("a:theme"), {},
                                       QStringLiteral(R"(<a:themeElements><a:clrScheme name="Test">)") + *master.scheme
                                           + QStringLiteral("</a:clrScheme></a:themeElements>"))});
        }
        entries.push_back({QStringLiteral("ppt/slideMasters/_rels/slideMaster%1.xml.rels").arg(n), relsPart(rels)});
    }
    QString presentation;
    if (deck.size)
        presentation += *deck.size;
    // The schema puts the slide list before the size and the default text style after both, so the
    // list is set in front here.
    presentation = QStringLiteral("<p:sldIdLst>") + ids + QStringLiteral("</p:sldIdLst>") + presentation;
    if (!deck.defaultTextStyle.isEmpty())
        presentation += QStringLiteral("<p:defaultTextStyle>") + deck.defaultTextStyle + QStringLiteral("</p:defaultTextStyle>");
    entries.push_back({QStringLiteral("ppt/presentation.xml"), xmlPart(QStringLiteral("p:presentation"), {}, presentation)});
    entries.push_back({QStringLiteral("ppt/_rels/presentation.xml.rels"), relsPart(presentationRels)});
    for (const office_zip::Entry &e : deck.more)
        entries.push_back(e);
    return office_zip::build(entries);
}

// A frame (p:xfrm or a:xfrm inside spPr) in EMU.
inline QString xfrm(double x, double y, double cx, double cy, const QString &attributes = {})
{
    // Format 'f' with no decimals writes whole EMU; the default format may write a large number
    // with an exponent. The attributes are filled in last, so a percent sign in them cannot catch
    // a coordinate.
    return QStringLiteral(R"(<a:xfrm %5><a:off x="%1" y="%2"/><a:ext cx="%3" cy="%4"/></a:xfrm>)")
        .arg(x, 0, 'f', 0)
        .arg(y, 0, 'f', 0)
        .arg(cx, 0, 'f', 0)
        .arg(cy, 0, 'f', 0)
        .arg(attributes);
}

// A shape: its shape properties, text body (the inside of p:txBody) and the
// placeholder element (such as <p:ph type="title"/>).
inline QString sp(const QString &spPr, const QString &txBody = {}, const QString &ph = {}, const QString &style = {})
{
    // The id and name are the same for all shapes made here, so they cannot tell two shapes apart.
    // The style goes between the shape properties and the text body, where the schema expects it.
    QString out = QStringLiteral(R"(<p:sp><p:nvSpPr><p:cNvPr id="2" name="s"/><p:cNvSpPr/><p:nvPr>)") + ph
        + QStringLiteral("</p:nvPr></p:nvSpPr><p:spPr>") + spPr + QStringLiteral("</p:spPr>") + style;
    // A null string, the default, leaves the text body out, while an empty but non-null one writes
    // an empty body.
    if (!txBody.isNull())
        out += QStringLiteral("<p:txBody>") + txBody + QStringLiteral("</p:txBody>");
    return out + QStringLiteral("</p:sp>");
}

// A text body of plain paragraphs, with body properties.
inline QString body(const QStringList &paragraphs, const QString &bodyPr = QStringLiteral("<a:bodyPr/>"))
{
    QString out = bodyPr;
    // Each string becomes one paragraph with a single run, and "a & b" is written as "a &amp; b".
    // An empty list leaves just the body properties.
    for (const QString &p : paragraphs)
        out += QStringLiteral(R"(<a:p><a:r><a:rPr lang="es-ES"/><a:t>%1</a:t></a:r></a:p>)").arg(p.toHtmlEscaped());
    return out;
}

// A text box with text at a place.
inline QString textBox(const QString &text, double x, double y, double cx = 3000000, double cy = 600000)
{
    // The default box is 3000000 by 600000 EMU, about 8.3 by 1.7 cm at 360000 to the centimetre.
    return sp(xfrm(x, y, cx, cy) + QStringLiteral(R"(<a:prstGeom prst="rect"/>)"), body({text}));
}

inline QString solid(const QString &hex) { return QStringLiteral(R"(<a:solidFill><a:srgbClr val="%1"/></a:solidFill>)").arg(hex); }

} // namespace slide_deck
