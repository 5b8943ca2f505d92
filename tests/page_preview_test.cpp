// Page previews and thumbnails: aspect, what they draw (visible strokes,
// text only on request, paper only without material), when they repaint,
// and the rounded thumbnail.
#include "page_preview.h"

#include "support/test_env.h"
#include "support/images.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace {

// qRgb yields alpha 0xFF, so comparing a pixel with this also demands that the pixel is opaque.
const QRgb white = qRgb(255, 255, 255);

// Points and width are in page units. On an 800-unit page drawn 400 pixels wide, the default width
// of 12 comes out 6 pixels thick. No id is set here, so a test that needs to tell strokes apart
// relies on what InkStroke gives them.
InkStrokePtr line(QPointF a, QPointF b, double width = 12)
{
    auto stroke = std::make_shared<InkStroke>();
    stroke->points = {a, b};
    stroke->width = width;
    stroke->color = 0xFF000000;
    return stroke;
}

// Leaves the page size at its default, which the expectations below take to be 800 × 1132. Blank
// white paper means that any non-white pixel was drawn by the feature under test.
NotePagePtr plainPage()
{
    auto page = std::make_shared<NotePage>();
    page->id = QStringLiteral("page");
    page->paper = PaperStyle::blank;
    page->paperColor = 0xFFFFFFFF;
    return page;
}

using test_images::renderWidget;

using test_images::inkBox;

TEST(PagePreview, KeepsThePagesAspectRatio)
{
    const NotePagePtr page = plainPage();
    PagePreview standard(page, 160);
    // 160 × 1132 / 800 = 226.4, which becomes 226; at width 400 the height is exactly 566.
    EXPECT_EQ(standard.sizeHint(), QSize(160, 226));
    EXPECT_EQ(standard.heightForWidth(400), 566);

    const NotePagePtr wide = plainPage();
    wide->width = 1600;
    PagePreview split(wide, 220);
    // 220 × 1132 / 1600 = 155.65, so the height has to be rounded to the nearest pixel; truncation
    // would give 155.
    EXPECT_EQ(split.sizeHint(), QSize(220, 156));

    // In a box of other proportions the picture keeps the page's aspect, centred.
    standard.resize(400, 400);
    const QRectF picture = standard.pictureRect();
    EXPECT_DOUBLE_EQ(picture.height(), 400);
    // The height is the limit in a square box: the 1132 units fill 400 pixels, and the 800 units
    // take about 282.7.
    EXPECT_NEAR(picture.width(), 400 * 800.0 / 1132, 1e-9);
    EXPECT_NEAR(picture.center().x(), 200, 1e-9);
}

TEST(PagePreview, TextAndBoxesOnlyWithShowText)
{
    const NotePagePtr page = plainPage();
    page->recognizedText = QStringLiteral("Texto reconocido de la página");
    auto box = std::make_shared<InkTextBox>();
    box->y = 500;
    box->text = QStringLiteral("caja");
    page->textBoxes = {box};

    // 400 pixels for 800 units gives a scale of one half, so pixel positions in this test are page
    // positions divided by two.
    PagePreview without(page, 400, false);
    const QImage hidden = renderWidget(without, QSize(400, 566));
    EXPECT_TRUE(inkBox(hidden, white).isNull()) << "neither page text nor text boxes";

    PagePreview with(page, 400, true);
    const QImage shown = renderWidget(with, QSize(400, 566));
    EXPECT_FALSE(inkBox(shown, white, QRect(15, 15, 300, 30)).isNull()) << "page text at the top left";
    EXPECT_FALSE(inkBox(shown, white, QRect(15, 245, 370, 180)).isNull()) << "the box at y 500 (250 scaled)";
}

TEST(PagePreview, DrawsOnlyVisibleStrokes)
{
    const NotePagePtr page = plainPage();
    const InkStrokePtr converted = line({100, 100}, {700, 100});
    const InkStrokePtr kept = line({100, 600}, {700, 600});
    page->strokes = {converted, kept};
    page->recognizedText = QStringLiteral("hola");
    // Only the first stroke is listed as converted. If both strokes shared an id, the kept one
    // would vanish too and the second pixel check would fail.
    page->convertedStrokeIds = {converted->id};
    PagePreview preview(page, 400);
    const QImage image = renderWidget(preview, QSize(400, 566));
    // Pixel (200, 50) is page point (400, 100), the middle of the converted stroke; (200, 300) is
    // the middle of the kept one at y 600.
    EXPECT_EQ(image.pixel(200, 50), white);
    EXPECT_NE(image.pixel(200, 300), white);

    page->showOriginalInk = true;
    // The same page object is passed again after an edit in place, so comparing pointers would
    // miss the change. The preview has to compare with what it noted earlier.
    EXPECT_TRUE(preview.setPage(page));
    EXPECT_NE(renderWidget(preview, QSize(400, 566)).pixel(200, 50), white);
}

TEST(PagePreview, MaterialPagesTakeTheirPaperFromTheBackdrop)
{
    // Whole-page material without an image yet: a white page, no guides.
    const NotePagePtr page = plainPage();
    page->paper = PaperStyle::grid;
    page->paperColor = 0xFFFFEEDD;
    page->pdfId = QStringLiteral("import-1");
    page->pdfStatus = QStringLiteral("pending");
    page->layout = QStringLiteral("full");
    page->strokes = {line({100, 566}, {700, 566})};
    PagePreview preview(page, 400);
    const QImage image = renderWidget(preview, QSize(400, 566));
    // The box spans everything that is not white, so tinted paper or a single grid line would
    // stretch it beyond the stroke's rows. The stroke covers y 560 to 572, which at half scale is
    // pixel rows 280 to 285.
    const QRect ink = inkBox(image, white);
    EXPECT_EQ(ink.top(), 280) << "only the stroke (y 566 → 283, 6 units wide) on white";
    EXPECT_EQ(ink.bottom(), 285);

    // A split layout: the paper and its guides around an empty frame.
    page->applyLayout(PageLayout::bottom, 2.0);
    EXPECT_TRUE(preview.setPage(page));
    const QImage split = renderWidget(preview, QSize(400, 566));
    EXPECT_EQ(split.pixel(4, 4), qRgb(0xFF, 0xEE, 0xDD));
    EXPECT_NE(inkBox(split, qRgb(0xFF, 0xEE, 0xDD), QRect(20, 30, 360, 100)), QRect()) << "grid above the material";
}

TEST(PagePreview, BrokenMaterialShowsAQuietIcon)
{
    const QString path = test_env::freshDir(QStringLiteral("pdf-imports/preview-broken")) + QStringLiteral("/page.png");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The file exists but cannot be decoded, which is a different case from a page whose image
    // path is still empty.
    file.write("not a png");
    file.close();
    const NotePagePtr page = plainPage();
    page->pdfId = QStringLiteral("import-2");
    page->pdfImage = path;
    page->layout = QStringLiteral("full");
    PagePreview preview(page, 112);
    const QImage image = renderWidget(preview, QSize(112, 158));
    const QRect icon = inkBox(image, white);
    ASSERT_FALSE(icon.isNull());
    // (56, 79) is the centre of the 112 × 158 picture. The mark must also be taller than wide,
    // which a line of message text would not be.
    EXPECT_TRUE(icon.contains(56, 79));
    EXPECT_LT(icon.width(), icon.height());
}

TEST(PagePreview, SetPageRepaintsOnlyForDrawnChanges)
{
    const NotePagePtr page = plainPage();
    auto box = std::make_shared<InkTextBox>();
    box->y = 100;
    page->textBoxes = {box};
    page->strokes = {line({1, 1}, {5, 5})};
    PagePreview withText(page, 220, true);
    PageThumbnail thumbnail(page);

    // The edits pile up on one page, and each setPage result is measured against the state left by
    // the case before it. Reordering or removing a case can therefore change what later ones start
    // from. The first case edits nothing, which shows that the constructors already recorded the
    // page.
    const struct {
        const char *name;
        // The box cases change the shared text box through the captured pointer and leave the
        // page's list as it was, so an unchanged list must not be taken as unchanged text.
        std::function<void(NotePage &)> edit;
        bool withText;  // repaint of a preview that shows text
        bool thumbnail; // repaint of a thumbnail (no text)
    } cases[] = {
        {"nothing", [](NotePage &) {}, false, false},
        {"title", [](NotePage &p) { p.title = "Otro"; }, false, false},
        {"box text in place", [&](NotePage &) { box->text = "nuevo"; }, true, false},
        {"box language", [&](NotePage &) { box->language = "en"; }, false, false},
        {"recognised text", [](NotePage &p) { p.recognizedText = "texto"; }, true, false},
        {"new stroke list", [](NotePage &p) { p.strokes = {p.strokes.front(), line({9, 9}, {20, 20})}; }, true, true},
        {"paper colour", [](NotePage &p) { p.paperColor = 0xFF000000; }, true, true},
        {"material image", [](NotePage &p) { p.pdfImage = "/nowhere.png"; }, true, true},
        {"material status", [](NotePage &p) { p.pdfStatus = "error"; }, true, true},
    };
    for (const auto &c : cases) {
        c.edit(*page);
        // Both widgets are called for each case, so they stay in step with the page even when no
        // repaint is expected.
        EXPECT_EQ(withText.setPage(page), c.withText) << c.name;
        EXPECT_EQ(thumbnail.setPage(page), c.thumbnail) << c.name;
    }
}

TEST(PageThumbnail, RoundedPictureWithoutText)
{
    const NotePagePtr page = plainPage();
    page->paperColor = 0xFF204060;
    page->recognizedText = QStringLiteral("no se ve en miniatura");
    PageThumbnail thumbnail(page);
    EXPECT_EQ(thumbnail.sizeHint(), QSize(160, 226));
    const QImage image = renderWidget(thumbnail, QSize(160, 226));
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << "corner cut by the radius 10";
    EXPECT_EQ(qAlpha(image.pixel(159, 225)), 0);
    // The far corner of this pixel, (2, 2), is still about 11.3 from the arc's centre near (10,
    // 10), so smoothing of the edge cannot tint it.
    EXPECT_EQ(qAlpha(image.pixel(1, 1)), 0);
    EXPECT_EQ(image.pixel(20, 0), qRgb(0x20, 0x40, 0x60)) << "straight edge past the corner";
    EXPECT_EQ(image.pixel(2, 20), qRgb(0x20, 0x40, 0x60)); // the picture is 159.7 wide, centred
    EXPECT_EQ(inkBox(image, qRgb(0x20, 0x40, 0x60), QRect(10, 10, 140, 206)), QRect()) << "no text layer";
}

// Strokes added to the page go onto the thumbnail's picture as it is, with
// the pixels a fresh thumbnail has; text above the strokes redraws it.
TEST(PageThumbnail, StrokesAddedGoOntoThePictureAsAFreshOneWouldHaveThem)
{
    // The colour has alpha 0x80, so overlaps blend. Painting an old marker a second time, or in
    // another order, would change the pixels and show up in the final comparison.
    const auto marker = [](QPointF a, QPointF b) {
        auto s = std::make_shared<InkStroke>(*line(a, b, 30));
        s->marker = true;
        s->color = 0x80F5C400;
        return InkStrokePtr(std::move(s));
    };
    for (const bool text : {false, true}) {
        SCOPED_TRACE(text ? "text above the strokes" : "strokes only");
        const NotePagePtr page = plainPage();
        page->paper = PaperStyle::lines;
        page->recognizedText = text ? QStringLiteral("MITOSIS Y MEIOSIS") : QString();
        page->strokes = {line({100, 100}, {700, 300}), marker({100, 300}, {700, 120})};
        PageThumbnail thumbnail(page, 320, text);
        // The first render builds the picture; without it there would be nothing for the added
        // strokes to go onto, and the count below would prove nothing.
        renderWidget(thumbnail, QSize(320, 453));
        EXPECT_EQ(thumbnail.layerBuilds(), 1);

        page->strokes.push_back(line({50, 60}, {760, 1000}, 8));
        // This marker crosses strokes that are already drawn, so the blending over the existing
        // picture is tested as well.
        page->strokes.push_back(marker({80, 500}, {700, 90}));
        EXPECT_TRUE(thumbnail.setPage(page));
        const QImage added = renderWidget(thumbnail, QSize(320, 453));
        // With text on top, a stroke painted onto the finished picture would cover the letters, so
        // a second build is expected there.
        EXPECT_EQ(thumbnail.layerBuilds(), text ? 2 : 1);

        PageThumbnail fresh(page, 320, text);
        // QImage equality compares every pixel, with no tolerance for small differences in edge
        // smoothing.
        EXPECT_EQ(renderWidget(fresh, QSize(320, 453)), added);
    }
}

// <build>/screenshots/page_painter: from VELORA_TEST_BIN, or beside the
// test program (<build>/tests) when the variable is not passed on.
QString screenshotDir()
{
    QString build = qEnvironmentVariable("VELORA_TEST_BIN");
    // A variable that is set but empty also takes the fallback. The fallback needs a live
    // QCoreApplication to know the program's directory.
    if (build.isEmpty())
        build = QCoreApplication::applicationDirPath() + QStringLiteral("/..");
    return QDir::cleanPath(build + QStringLiteral("/screenshots/page_painter"));
}

// Checks only that the files can be written; how the sheet looks is left to whoever opens it.
TEST(PagePreview, ScreenshotOfPreviewsAndThumbnails)
{
    const QString dir = screenshotDir();
    ASSERT_TRUE(QDir().mkpath(dir));
    const QString material = test_env::freshDir(QStringLiteral("pdf-imports/preview-shot")) + QStringLiteral("/slide.png");
    {
        // 1600 × 900 matches the 16:9 ratio passed to applyLayout further down.
        QImage slide(1600, 900, QImage::Format_RGB32);
        slide.fill(qRgb(0xF4, 0xF1, 0xEA));
        QPainter p(&slide);
        p.fillRect(QRect(80, 80, 1440, 160), qRgb(0x1E, 0x5A, 0xA8));
        p.fillRect(QRect(80, 320, 700, 480), qRgb(0xB5, 0x45, 0x1B));
        p.fillRect(QRect(840, 320, 680, 60), qRgb(0x5F, 0x6B, 0x67));
        p.fillRect(QRect(840, 420, 520, 60), qRgb(0x5F, 0x6B, 0x67));
        ASSERT_TRUE(slide.save(material));
    }
    std::vector<NotePagePtr> pages;
    const PaperStyle papers[] = {PaperStyle::dots, PaperStyle::lines, PaperStyle::grid};
    for (int i = 0; i < 3; ++i) {
        const NotePagePtr page = plainPage();
        page->paper = papers[i];
        page->paperColor = 0xFFFFFEFA;
        page->recognizedText = QStringLiteral("Apuntes de la página %1").arg(i + 1);
        StrokeList strokes;
        for (int k = 0; k < 12; ++k)
            strokes.push_back(line({80.0 + k * 10, 200.0 + k * 60}, {600.0 - k * 20, 230.0 + k * 60}, 4));
        page->strokes = strokes;
        pages.push_back(page);
    }
    for (const PageLayout layout : {PageLayout::full, PageLayout::top, PageLayout::right}) {
        const NotePagePtr page = plainPage();
        page->paper = PaperStyle::lines;
        page->paperColor = 0xFFFFFEFA;
        page->pdfId = QStringLiteral("import");
        page->pdfImage = material;
        page->applyLayout(layout, 16.0 / 9);
        // The stroke is placed from the bottom edge, so it has to come after applyLayout, which
        // may change the page's height.
        page->strokes = {line({100, page->height - 200}, {700, page->height - 150}, 5)};
        pages.push_back(page);
    }
    // Six columns of 240 pixels, one for each page made above, with previews in the upper row and
    // thumbnails in the lower. Pages added to the list need a wider sheet, or they are drawn
    // outside it and lost.
    QImage sheet(6 * 240, 2 * 360, QImage::Format_ARGB32_Premultiplied);
    sheet.fill(qRgb(0xE8, 0xEC, 0xEA));
    for (std::size_t i = 0; i < pages.size(); ++i) {
        PagePreview preview(pages[i], 220, true);
        // The height is asked for page by page, because the layouts need not share one aspect
        // ratio.
        const QSize size(220, preview.heightForWidth(220));
        const QImage a = renderWidget(preview, size);
        PageThumbnail thumbnail(pages[i]);
        const QImage b = renderWidget(thumbnail, QSize(160, thumbnail.heightForWidth(160)));
        QPainter p(&sheet);
        // The offsets centre each picture in its column: (240 − 220) / 2 = 10 for previews and
        // (240 − 160) / 2 = 40 for thumbnails.
        p.drawImage(QPoint(int(i) * 240 + 10, 10), a);
        p.drawImage(QPoint(int(i) * 240 + 40, 370), b);
    }
    EXPECT_TRUE(sheet.save(dir + QStringLiteral("/previews.png")));
}

} // namespace
