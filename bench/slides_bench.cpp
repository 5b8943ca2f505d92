// Slide import: a lecture deck of 60 slides (titles, bulleted lists, tables,
// photos, groups, rotated shapes, notes, a master with a logo) read and each
// slide drawn into a 1600-pixel PNG file; and hostile decks, each with its time
// and peak memory.
#include "import/import_files.h"
#include "import/office_package.h"
#include "import/page_png.h"
#include "import/pptx.h"
#include "import/slide_renderer.h"
#include "support/office_bench.h"
#include "support/semester_library.h"
#include "support/slide_deck.h"
#include "ui/fonts.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <qcoro/qcorotask.h>

#include <benchmark/benchmark.h>

#include <zlib.h>

namespace {

using slide_deck::rel;
using slide_deck::solid;
using slide_deck::sp;
using slide_deck::xfrm;

// DrawingML gives positions and sizes in English Metric Units, 360000 to a centimetre. The
// 12192000 by 6858000 slide is thus about 33.87 by 19.05 cm, the space that the frames below are
// laid out in.
constexpr double cm = 360000;

// Texts are pasted into XML by string building, so a < or & in them has to be escaped or the part
// would not parse.
QString esc(const QString &text) { return text.toHtmlEscaped(); }

QString paragraph(const QString &text, int level = 0)
{
    // The text is put in by the last arg(), so a percent sign followed by a digit inside it is not
    // taken for a place marker. lvl counts from 0: level 0 is styled by lvl1pPr, level 1 by
    // lvl2pPr.
    return QStringLiteral(R"(<a:p><a:pPr lvl="%1"/><a:r><a:rPr lang="es-ES" dirty="0"/><a:t>%2</a:t></a:r></a:p>)").arg(level).arg(esc(text));
}

// With an empty frame the shape carries no position of its own and depends on the layout or master
// placeholder that ph matches.
QString placeholder(const QString &ph, const QString &paragraphs, const QString &frame = {})
{
    return sp(frame, QStringLiteral("<a:bodyPr/><a:lstStyle/>") + paragraphs, ph);
}

// Takes the seed by reference and moves it on by 12, one per cell, so that cells and later slides
// get differing seeds.
QString table(quint32 &seed)
{
    QString rows;
    for (int r = 0; r < 4; ++r) {
        rows += QStringLiteral(R"(<a:tr h="370840">)");
        // Text lengths grow with the column, 18, 26 and 34, in step with the widening grid
        // columns. Row 0 gets the dark header fill.
        for (int c = 0; c < 3; ++c)
            rows += QStringLiteral(R"(<a:tc><a:txBody><a:bodyPr/><a:lstStyle/>%1</a:txBody><a:tcPr>%2</a:tcPr></a:tc>)")
                        .arg(paragraph(semester::spanishText(seed++, 18 + 8 * c)), r == 0 ? solid(QStringLiteral("4472C4")) : solid(QStringLiteral("E9EBF5")));
        rows += QStringLiteral("</a:tr>");
    }
    // The frame agrees with its contents: the columns add up to 3000000 + 3500000 + 4000000 =
    // 10500000, and four rows of 370840 make the height. The rows go in last, so that their text
    // is not searched for place markers.
    return QStringLiteral(R"(<p:graphicFrame><p:nvGraphicFramePr/><p:xfrm><a:off x="%1" y="%2"/><a:ext cx="%3" cy="%4"/></p:xfrm>)"
                          R"(<a:graphic><a:graphicData uri="http://schemas.openxmlformats.org/drawingml/2006/table"><a:tbl><a:tblGrid>)"
                          R"(<a:gridCol w="3000000"/><a:gridCol w="3500000"/><a:gridCol w="4000000"/></a:tblGrid>%5</a:tbl></a:graphicData></a:graphic></p:graphicFrame>)")
        .arg(2 * cm).arg(9.5 * cm).arg(10500000).arg(4 * 370840)
        .arg(rows);
}

QString diagramOfShapes(quint32 &seed)
{
    QString group;
    const char *colours[] = {"9DC3E6", "A9D18E", "F4B183"};
    // The boxes start at 2, 10 and 18 cm and are 7 cm wide, which leaves gaps of 1 cm. The
    // connector below fills the first gap, from 9 to 10 cm, at 11.5 cm, half the height of the
    // boxes.
    for (int i = 0; i < 3; ++i)
        group += sp(xfrm((2 + 8 * i) * cm, 10 * cm, 7 * cm, 3 * cm) + QStringLiteral(R"(<a:prstGeom prst="roundRect"/>)") + solid(QLatin1String(colours[i])),
                    QStringLiteral(R"(<a:bodyPr anchor="ctr"/>)") + paragraph(semester::spanishText(seed++, 20)));
    // The child space equals the group's own frame, so the boxes keep their coordinates unscaled.
    // The arrow and the connector stand outside the group; rot is in 60000ths of a degree, so
    // 1800000 turns the arrow by 30 degrees.
    return QStringLiteral(R"(<p:grpSp><p:nvGrpSpPr/><p:grpSpPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="12192000" cy="6858000"/>)"
                          R"(<a:chOff x="0" y="0"/><a:chExt cx="12192000" cy="6858000"/></a:xfrm></p:grpSpPr>%1</p:grpSp>)")
               .arg(group)
        + sp(xfrm(26 * cm, 9 * cm, 6 * cm, 2 * cm, QStringLiteral(R"(rot="1800000")")) + QStringLiteral(R"(<a:prstGeom prst="rightArrow"/>)")
             + solid(QStringLiteral("ED7D31")))
        + QStringLiteral(R"(<p:cxnSp><p:spPr>%1<a:prstGeom prst="straightConnector1"/></p:spPr></p:cxnSp>)").arg(xfrm(9 * cm, 11.5 * cm, 1 * cm, 0));
}

// A lecture deck of `count` slides.
QByteArray lectureDeck(int count)
{
    slide_deck::Deck deck;
    // A fixed start makes two calls with the same count ask for the same texts, so runs can be
    // compared.
    quint32 seed = 31;
    // A reference, so the settings below land in the deck itself. It relies on a new Deck already
    // holding a master, as the code further down does for its first layout.
    slide_deck::Master &master = deck.masters[0];
    // A bar across the foot of the slide, the logo and a footer text, then the title and body
    // placeholders whose frames the content slides fall back on.
    master.tree = sp(xfrm(0, 18 * cm, 12192000, 0.6 * cm) + solid(QStringLiteral("1F4E79")))
        + QStringLiteral(R"(<p:pic><p:nvPicPr><p:cNvPr id="9" name="logo"/><p:cNvPicPr/><p:nvPr/></p:nvPicPr><p:blipFill><a:blip r:embed="rIdLogo"/></p:blipFill>)"
                         R"(<p:spPr>%1</p:spPr></p:pic>)").arg(xfrm(31 * cm, 0.5 * cm, 2 * cm, 2 * cm))
        + sp(xfrm(1 * cm, 18.1 * cm, 10 * cm, 0.5 * cm), QStringLiteral("<a:bodyPr/>") + paragraph(QStringLiteral("Biología · Segundo trimestre")))
        + placeholder(QStringLiteral(R"(<p:ph type="title"/>)"), {}, xfrm(1.5 * cm, 0.8 * cm, 31 * cm, 3 * cm))
        + placeholder(QStringLiteral(R"(<p:ph type="body" idx="1"/>)"), {}, xfrm(1.5 * cm, 4.2 * cm, 31 * cm, 13 * cm));
    // The id must be the one the logo's blip embeds, and the target, relative to the master's
    // folder, must lead to the part added to deck.more below.
    master.rels = rel(QStringLiteral("rIdLogo"), QStringLiteral("image"), QStringLiteral("../media/logo.png"));
    // Font sizes are in hundredths of a point: 40 for titles, 24 and 20 for the two bullet levels.
    // The negative indent hangs the bullet: at level 1, 342900 - 342900 puts it at the left edge
    // while the text starts at 342900.
    master.textStyles = QStringLiteral(
        R"(<p:titleStyle><a:lvl1pPr algn="l"><a:defRPr sz="4000" b="1"><a:solidFill><a:schemeClr val="tx2"/></a:solidFill></a:defRPr></a:lvl1pPr></p:titleStyle>)"
        R"(<p:bodyStyle><a:lvl1pPr marL="342900" indent="-342900"><a:spcBef><a:spcPts val="1000"/></a:spcBef><a:buFont typeface="Arial"/><a:buChar char="•"/><a:defRPr sz="2400"/></a:lvl1pPr>)"
        R"(<a:lvl2pPr marL="742950" indent="-285750"><a:spcBef><a:spcPts val="500"/></a:spcBef><a:buFont typeface="Arial"/><a:buChar char="–"/><a:defRPr sz="2000"/></a:lvl2pPr></p:bodyStyle>)");
    master.background = QStringLiteral(R"(<p:bg><p:bgRef idx="1001"><a:schemeClr val="bg1"/></p:bgRef></p:bg>)");
    deck.layouts[0].tree = placeholder(QStringLiteral(R"(<p:ph type="ctrTitle"/>)"), {}, xfrm(3 * cm, 5 * cm, 28 * cm, 4 * cm))
        + placeholder(QStringLiteral(R"(<p:ph type="subTitle" idx="1"/>)"), {}, xfrm(3 * cm, 10 * cm, 28 * cm, 3 * cm));
    // Both placeholders are without a frame, so position has to be looked up through slide, layout
    // and master. This puts the full inheritance path into the measured work.
    deck.layouts.push_back({placeholder(QStringLiteral(R"(<p:ph type="title"/>)"), {}) + placeholder(QStringLiteral(R"(<p:ph idx="1"/>)"), {})});
    deck.more.push_back({QStringLiteral("ppt/media/logo.png"), office_bench::photoPng(99, QSize(240, 240)), false});

    for (int i = 0; i < count; ++i) {
        slide_deck::Slide slide;
        // The notes use up one seed on the title slide too, before its early exit from the loop.
        slide.notes = sp({}, QStringLiteral("<a:bodyPr/>") + paragraph(semester::spanishText(seed++, 200)), QStringLiteral(R"(<p:ph type="body" idx="1"/>)"));
        if (i == 0) {
            slide.tree = placeholder(QStringLiteral(R"(<p:ph type="ctrTitle"/>)"), paragraph(QStringLiteral("Tema 4: Genética mendeliana")))
                + placeholder(QStringLiteral(R"(<p:ph type="subTitle" idx="1"/>)"), paragraph(QStringLiteral("Biología, segundo trimestre")));
            deck.slides.push_back(slide);
            continue;
        }
        slide.layout = 2;
        slide.tree = placeholder(QStringLiteral(R"(<p:ph type="title"/>)"), paragraph(semester::spanishText(seed++, 40)));
        QString bullets;
        // Slides that get a table, photo or diagram have two bullets, the others six. In a deck of
        // 60 that makes one title slide, 14 tables, 9 photos, 4 diagrams and 32 slides of text
        // alone.
        const int items = i % 5 == 0 || i % 4 == 0 || i % 6 == 0 ? 2 : 6;
        // Every third bullet is a shorter one on the second level: b = 2 and 5 of six, none of
        // two.
        for (int b = 0; b < items; ++b)
            bullets += paragraph(semester::spanishText(seed++, b % 3 == 2 ? 60 : 110), b % 3 == 2 ? 1 : 0);
        // The short frame ends at 4.2 + 4.5 = 8.7 cm, above the photo at 9, the table at 9.5 and
        // the boxes at 10 cm. Slides with six bullets leave it empty and take the master's 13 cm
        // body.
        const QString bodyFrame = items == 2 ? xfrm(1.5 * cm, 4.2 * cm, 31 * cm, 4.5 * cm) : QString();
        slide.tree += sp(bodyFrame, QStringLiteral("<a:bodyPr><a:normAutofit/></a:bodyPr><a:lstStyle/>") + bullets, QStringLiteral(R"(<p:ph idx="1"/>)"));
        // The order settles slides that fit several cases: 20 gets a table and no photo, 30 a
        // photo and no diagram. A change of these divisors must be made in the choice of items
        // above too.
        if (i % 4 == 0)
            slide.tree += table(seed);
        else if (i % 5 == 0) {
            // srcRect is in thousandths of a percent, so 5% is cropped from the left and from the
            // right.
            slide.tree += QStringLiteral(R"(<p:pic><p:nvPicPr><p:cNvPr id="7" name="foto"/><p:cNvPicPr/><p:nvPr/></p:nvPicPr><p:blipFill><a:blip r:embed="rIdP"/>)"
                                         R"(<a:srcRect l="5000" r="5000"/></p:blipFill><p:spPr>%1</p:spPr></p:pic>)").arg(xfrm(9 * cm, 9 * cm, 15 * cm, 8.5 * cm));
            // Relationship ids belong to one slide's part, so rIdP can be used again on other
            // slides; the file name carries the slide's index to keep the photos apart.
            slide.rels = rel(QStringLiteral("rIdP"), QStringLiteral("image"), QStringLiteral("../media/photo%1.png").arg(i));
            deck.more.push_back({QStringLiteral("ppt/media/photo%1.png").arg(i), office_bench::photoPng(i), false});
        } else if (i % 6 == 0)
            slide.tree += diagramOfShapes(seed);
        deck.slides.push_back(slide);
    }
    return slide_deck::build(deck);
}

void BM_SlidesReadAndRender(benchmark::State &state)
{
    fonts::ensureLoaded();
    // Kept in a variable because its size is reported below as file_kb.
    const QByteArray file = lectureDeck(60);
    qint64 slides = 0, pngBytes = 0;
    // Slides go to files as the import writes them.
    const QTemporaryDir pagesFolder;
    const double cpuMs = office_bench::measureImports(state, QStringLiteral("pptx"), lectureDeck(6), file,
                                                      [&](const QString &path, bool measured) {
        const Presentation deck = pptx::readPresentationFile(path, false);
        int index = 0;
        for (const SlideModel &slide : deck.slides) {
            // The page is drawn straight into the device of its file, and the path that comes back
            // is used to look up the size.
            const QString written = ImportFiles::writePageDrawn(pagesFolder.path(), index++, [&](QIODevice &out) {
                return slide_renderer::drawSlidePng(out, slide, deck.size);
            });
            const qint64 png = QFileInfo(written).size();
            // Passes that are not measured do the same work but stay out of the totals, which
            // would otherwise skew the figures per slide.
            if (measured) {
                pngBytes += png;
                ++slides;
            }
        }
    });
    state.counters["slides"] = double(slides) / double(state.iterations());
    // A rate turned upside down gives seconds per slide: 180 slides in 9 seconds show as 0.05.
    state.counters["per_slide"] = benchmark::Counter(double(slides), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["cpu_ms_per_slide_all_threads"] = cpuMs / double(slides);
    state.counters["png_kb_per_slide"] = double(pngBytes) / double(slides) / 1024;
    state.counters["file_kb"] = double(file.size()) / 1024;
}
BENCHMARK(BM_SlidesReadAndRender)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The same deck drawn as the import draws it: each slide into its file on
// the import's render thread, awaited before the next, after other work left
// the shared pool's threads idle.
void BM_SlidesImportedOnWorkers(benchmark::State &state)
{
    fonts::ensureLoaded();
    QThreadPool *pool = QThreadPool::globalInstance();
    const QTemporaryDir pagesFolder;
    // (No captures: the coroutine outlives the lambda expression's closure.)
    const auto drawSlide = [](const SlideModel &slide, QSizeF size, QString folder, int index,
                              bool &drawn) -> QCoro::Task<void> {
        // The coroutine holds the slide and the drawn flag by reference, so the caller must keep
        // both until it ends. The folder is copied into the callback, which may run on another
        // thread.
        benchmark::DoNotOptimize(co_await slide_renderer::renderSlideFile(
            slide, size, slide_renderer::defaultWidth, index,
            [folder](int page, const docx::PageDrawing &draw) { return ImportFiles::writePageDrawn(folder, page, draw); }));
        drawn = true;
    };
    office_bench::measureImports(state, QStringLiteral("pptx"), lectureDeck(6), lectureDeck(60), [&](const QString &path, bool) {
        QSemaphore idle;
        for (int i = 0; i < pool->maxThreadCount(); ++i)
            pool->start([&idle] {
                // The sleep keeps a thread busy long enough for the pool to start another for the
                // next task. With empty tasks one thread could take several, and fewer threads
                // would be left idle afterwards.
                QThread::msleep(20);
                idle.release();
            });
        // Waits for one release from each task, so the reading below does not compete with them.
        idle.acquire(pool->maxThreadCount());
        const Presentation deck = pptx::readPresentationFile(path, false);
        int index = 0;
        for (const SlideModel &slide : deck.slides) {
            bool drawn = false;
            QCoro::Task<void> drawing = drawSlide(slide, deck.size, pagesFolder.path(), index++, drawn);
            // Running this thread's events lets the coroutine resume here when its continuation
            // comes through the event loop; a blocking wait would hold that up. The flag ends the
            // wait before the next slide starts.
            while (!drawn)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
        }
    });
}
BENCHMARK(BM_SlidesImportedOnWorkers)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

void BM_SlidesRead(benchmark::State &state)
{
    // Read from bytes in memory, so neither file access nor drawing is in this time.
    const QByteArray file = lectureDeck(60);
    for (auto _ : state)
        benchmark::DoNotOptimize(pptx::readPresentation(file, false));
}
BENCHMARK(BM_SlidesRead)->Unit(benchmark::kMillisecond);

// The two halves of a slide's page image: drawing it, and writing its PNG.
void BM_SlidesDraw(benchmark::State &state)
{
    fonts::ensureLoaded();
    // Read once outside the loop, so the time is that of drawing alone.
    const Presentation deck = pptx::readPresentation(lectureDeck(60), false);
    qint64 slides = 0;
    for (auto _ : state)
        for (const SlideModel &slide : deck.slides) {
            benchmark::DoNotOptimize(slide_renderer::drawSlide(slide, deck.size));
            ++slides;
        }
    state.counters["per_slide"] = benchmark::Counter(double(slides), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SlidesDraw)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_SlidesEncode(benchmark::State &state)
{
    fonts::ensureLoaded();
    const Presentation deck = pptx::readPresentation(lectureDeck(60), false);
    // The images are drawn beforehand and held in memory together, which leaves the encoding alone
    // in the timed loop.
    std::vector<QImage> images;
    for (const SlideModel &slide : deck.slides)
        images.push_back(slide_renderer::drawSlide(slide, deck.size));
    qint64 slides = 0;
    for (auto _ : state)
        for (const QImage &image : images) {
            benchmark::DoNotOptimize(page_png::encode(image));
            ++slides;
        }
    state.counters["per_slide"] = benchmark::Counter(double(slides), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SlidesEncode)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// Hostile decks: each ends with the reader's message or bounded slides.
QByteArray hostile(int which)
{
    const QString box = sp(xfrm(1 * cm, 1 * cm, 5 * cm, 5 * cm) + solid(QStringLiteral("FF0000")),
                           QStringLiteral("<a:bodyPr/>") + paragraph(QStringLiteral("texto")));
    slide_deck::Deck deck;
    switch (which) {
    case 0: // 501 slides
        deck.slides.assign(501, slide_deck::Slide(box));
        break;
    case 1: { // a diagram whose drawing holds frames of itself
        // The frame leads through data.xml to drawing.xml, which holds a box and eight more such
        // frames leading back to the same two parts. Followed without a limit, one frame becomes
        // 8, 64, 512 and so on, on 20 slides.
        const QString frame = QStringLiteral(R"(<p:graphicFrame><p:xfrm><a:off x="0" y="0"/><a:ext cx="1000000" cy="1000000"/></p:xfrm><a:graphic>)"
                                             R"(<a:graphicData uri="http://schemas.openxmlformats.org/drawingml/2006/diagram"><dgm:relIds r:dm="rIdD"/></a:graphicData></a:graphic></p:graphicFrame>)");
        // Targets are relative to the part that holds them: from a slide the way leads through
        // ../diagrams/, while the drawing's own relationships further down name the files
        // directly.
        const QString rels = rel(QStringLiteral("rIdD"), QStringLiteral("diagramData"), QStringLiteral("../diagrams/data.xml"))
            + rel(QStringLiteral("rIdDr"), QStringLiteral("diagramDrawing"), QStringLiteral("../diagrams/drawing.xml"));
        deck.slides.assign(20, slide_deck::Slide(frame, {}, {}, rels));
        deck.more = {
            {QStringLiteral("ppt/diagrams/data.xml"), slide_deck::xmlPart(QStringLiteral("dgm:dataModel"), {}, QStringLiteral(R"(<dsp:dataModelExt relId="rIdDr"/>)"))},
            {QStringLiteral("ppt/diagrams/drawing.xml"),
             slide_deck::xmlPart(QStringLiteral("dsp:drawing"), {}, QStringLiteral("<dsp:spTree>%1</dsp:spTree>").arg(box + frame.repeated(8)))},
            {QStringLiteral("ppt/diagrams/_rels/drawing.xml.rels"),
             slide_deck::relsPart(rel(QStringLiteral("rIdD"), QStringLiteral("diagramData"), QStringLiteral("data.xml"))
                                  + rel(QStringLiteral("rIdDr"), QStringLiteral("diagramDrawing"), QStringLiteral("drawing.xml")))},
        };
        break;
    }
    case 2: // a slide size of zero
        // A scale worked out from the slide's width or height would have zero as its divisor here.
        deck.size = QStringLiteral(R"(<p:sldSz cx="0" cy="0"/>)");
        deck.slides.assign(10, slide_deck::Slide(box));
        break;
    case 3: { // 10,000 groups inside each other
        QString nested = box;
        // Wraps from the inside out, so the innermost box lies under 10,000 open elements; code
        // that recurses once per group needs a stack that deep. A second box beside the nest stays
        // at the top level.
        for (int i = 0; i < 10000; ++i)
            nested = QStringLiteral("<p:grpSp><p:grpSpPr/>") + nested + QStringLiteral("</p:grpSp>");
        deck.slides.assign(1, slide_deck::Slide(box + nested));
        break;
    }
    case 4: // absurd numbers: frames and fonts far beyond the slide
        // The frame runs from -1e15 to 2e15, past the range of 32-bit integers, and the font is
        // 4000 points. startAt is the largest signed 32-bit value: adding 1 to it overflows, and
        // written as a plain Roman numeral it would need over two million letters M.
        deck.slides.assign(5, slide_deck::Slide(
                                  sp(xfrm(-1e15, -1e15, 3e15, 3e15) + solid(QStringLiteral("00FF00")),
                                     QStringLiteral(R"(<a:bodyPr><a:normAutofit/></a:bodyPr><a:p><a:r><a:rPr sz="400000"/><a:t>enorme</a:t></a:r></a:p>)"))
                                  + sp(xfrm(1 * cm, 1 * cm, 5 * cm, 5 * cm), QStringLiteral(R"(<a:bodyPr/><a:p><a:pPr><a:buAutoNum type="romanLcPeriod" startAt="2147483647"/></a:pPr><a:r><a:t>x</a:t></a:r></a:p>)"))));
        break;
    default: { // a 500-slide deck whose master carries 300 decorations, each slide a picture declared 60000 pixels square
        QString decorations;
        // Steps of 30000 put the last decoration at 8970000, still on the slide. Drawn for each of
        // 500 slides, the 300 shapes come to 150,000.
        for (int i = 0; i < 300; ++i)
            decorations += sp(xfrm(i * 30000, 0, 20000, 20000) + solid(QStringLiteral("BDD7EE")));
        deck.masters[0].tree = decorations;
        // A real 8 by 8 PNG is the base, so that apart from the declared size the file keeps a
        // valid structure.
        QImage small(8, 8, QImage::Format_RGB32);
        small.fill(Qt::red);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        small.save(&buffer, "PNG");
        // In a PNG the IHDR data starts at byte 16 with width and height, big-endian: 0xEA60 is
        // 60000. At four bytes a pixel such an image would take 14.4 GB.
        png[16] = 0, png[17] = 0, png[18] = char(0xEA), png[19] = char(0x60); // width 60000
        png[20] = 0, png[21] = 0, png[22] = char(0xEA), png[23] = char(0x60); // height 60000
        // The chunk's checksum covers its type and data, 4 + 13 bytes from offset 12, and is
        // stored at 29, highest byte first. With the old value a decoder could refuse the file for
        // its checksum before the size came into play.
        const quint32 crc = quint32(crc32(0, reinterpret_cast<const Bytef *>(png.constData() + 12), 17));
        for (int i = 0; i < 4; ++i)
            png[29 + i] = char(crc >> (24 - 8 * i));
        deck.more.push_back({QStringLiteral("ppt/media/huge.png"), png, false});
        deck.slides.assign(500, slide_deck::Slide(
                                    QStringLiteral(R"(<p:pic><p:blipFill><a:blip r:embed="rIdH"/></p:blipFill><p:spPr>%1</p:spPr></p:pic>)").arg(xfrm(0, 0, 5 * cm, 5 * cm)),
                                    {}, {}, rel(QStringLiteral("rIdH"), QStringLiteral("image"), QStringLiteral("../media/huge.png"))));
        break;
    }
    }
    return slide_deck::build(deck);
}

void BM_HostileSlides(benchmark::State &state)
{
    fonts::ensureLoaded();
    // Built before the peak is reset, so that making the deck is not meant to count in the
    // reported memory.
    const QByteArray file = hostile(int(state.range(0)));
    qint64 slides = 0, shapes = 0;
    office_bench::resetPeak();
    for (auto _ : state) {
        // Refusing a deck is an accepted result: the run goes on, and slides stays 0 if reading
        // threw. An exception of another type is not caught here.
        try {
            const Presentation deck = pptx::readPresentation(file, false);
            for (const SlideModel &slide : deck.slides) {
                benchmark::DoNotOptimize(slide_renderer::drawSlidePng(slide, deck.size));
                ++slides;
                // Counts the entries of the slide's own shape list, which shows how far a
                // self-repeating deck was expanded.
                shapes += qint64(slide.shapes.size());
            }
        } catch (const OfficeFormatException &) {
        }
    }
    state.counters["slides"] = double(slides) / double(state.iterations());
    state.counters["shapes"] = double(shapes) / double(state.iterations());
    state.counters["peak_rss_mib"] = office_bench::peakMiB();
}
// Both ends are included: 0 to 4 are the named cases and 5 reaches the default. A new case needs a
// wider range here, or it will not run.
BENCHMARK(BM_HostileSlides)->DenseRange(0, 5)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace
