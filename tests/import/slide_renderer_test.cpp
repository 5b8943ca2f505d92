#include "import/import_files.h"
#include "import/page_png.h"
#include "import/pptx.h"
#include "import/slide_renderer.h"

#include "support/images.h"
#include "support/slide_deck.h"
#include "support/test_env.h"
#include "support/wait_task.h"
#include "ui/fonts.h"
#include "build_paths.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <zlib.h>

#include <cstring>

namespace {

const QSizeF wide(12192000, 6858000);
constexpr double emuPerPixel = 7620; // 12192000 EMU over 1600 pixels
constexpr double s = 1 / emuPerPixel;
const QRgb white = qRgb(255, 255, 255);
const QRgb red = qRgb(255, 0, 0);
const QRgb blue = qRgb(0, 0, 255);
const QRgb green = qRgb(0, 255, 0);

class SlideRenderer : public ::testing::Test {
protected:
    void SetUp() override { fonts::ensureLoaded(); }
};

// A shape whose frame is given in pixels of a 1600-pixel render.
SlideShape shape(QRectF pixels, std::optional<quint32> fill = 0xFFFF0000)
{
    SlideShape out;
    out.frame = QRectF(pixels.left() * emuPerPixel, pixels.top() * emuPerPixel, pixels.width() * emuPerPixel,
                       pixels.height() * emuPerPixel);
    out.fill = fill;
    return out;
}

SlideText text(const QStringList &paragraphs, double size = 24, quint32 colour = 0xFF000000)
{
    SlideText out;
    for (const QString &p : paragraphs) {
        SlideParagraph paragraph;
        if (!p.isEmpty())
            paragraph.runs.push_back(SlideRun{p, size, colour});
        paragraph.endSize = size;
        out.paragraphs.push_back(paragraph);
    }
    return out;
}

QImage draw(const std::vector<SlideShape> &shapes, QSizeF size = wide, double width = 1600)
{
    SlideModel slide;
    slide.shapes = shapes;
    return slide_renderer::drawSlide(slide, size, width);
}

using test_images::encoded;

// A picture of vertical bands of the colours, left to right.
QByteArray bands(const std::vector<QRgb> &colours, int bandWidth = 50, int height = 40)
{
    QImage image(bandWidth * int(colours.size()), height, QImage::Format_RGB32);
    for (size_t i = 0; i < colours.size(); ++i)
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < bandWidth; ++x)
                image.setPixel(int(i) * bandWidth + x, y, colours[i]);
    return encoded(image);
}

// A small PNG whose header claims 60,000 by 60,000 pixels.
QByteArray claimsHuge()
{
    QImage small(8, 8, QImage::Format_RGB32);
    small.fill(Qt::red);
    QByteArray png = encoded(small);
    for (int at : {16, 20}) {
        png[at] = 0, png[at + 1] = 0, png[at + 2] = char(0xEA), png[at + 3] = char(0x60);
    }
    const quint32 crc = quint32(crc32(0, reinterpret_cast<const Bytef *>(png.constData() + 12), 17));
    for (int i = 0; i < 4; ++i)
        png[29 + i] = char(crc >> (24 - 8 * i));
    return png;
}

bool near(QRgb a, QRgb b, int tolerance = 6)
{
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance
        && std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

// Bounding box of the pixels the predicate picks.
template <class Pick>
QRect boxOf(const QImage &image, Pick pick, QRect within = QRect())
{
    if (within.isNull())
        within = image.rect();
    QRect box;
    for (int y = within.top(); y <= within.bottom(); ++y)
        for (int x = within.left(); x <= within.right(); ++x)
            if (pick(image.pixel(x, y)))
                box |= QRect(x, y, 1, 1);
    return box;
}

bool dark(QRgb p) { return qRed(p) < 120 && qGreen(p) < 120 && qBlue(p) < 120; }

TEST_F(SlideRenderer, ImageSizesFollowTheSlideAspect)
{
    const struct {
        QSizeF size;
        double width;
        QSize want;
    } cases[] = {
        {wide, 1600, QSize(1600, 900)},
        {wide, 900, QSize(900, 506)},
        {QSizeF(9144000, 6858000), 1600, QSize(1600, 1200)},
        {QSizeF(6858000, 9144000), 1599.6, QSize(1600, 2133)},
    };
    for (const auto &c : cases)
        EXPECT_EQ(draw({}, c.size, c.width).size(), c.want) << c.want.width() << "x" << c.want.height();

    SlideModel slide;
    slide.background = 0xFF336699;
    QImage decoded;
    ASSERT_TRUE(decoded.loadFromData(wait_task::wait(slide_renderer::renderSlidePng(slide, wide)), "PNG"));
    EXPECT_EQ(decoded.size(), QSize(1600, 900));
    EXPECT_EQ(decoded.pixel(0, 0), qRgb(0x33, 0x66, 0x99));
    EXPECT_EQ(decoded.pixel(1599, 899), qRgb(0x33, 0x66, 0x99));
}

// An import's slides are drawn on its one render thread, not on the shared
// pool (whose idle threads would take turns, each building its own font
// caches): a slide is drawn while every thread of the shared pool is busy.
TEST_F(SlideRenderer, AnImportsSlidesAreDrawnOnItsRenderThreadNotTheSharedPool)
{
    QThreadPool *shared = QThreadPool::globalInstance();
    QSemaphore started, release;
    const int threads = shared->maxThreadCount();
    for (int i = 0; i < threads; ++i)
        shared->start([&] {
            started.release();
            release.acquire();
        });
    ASSERT_TRUE(started.tryAcquire(threads, 10000));
    SlideModel slide;
    slide.background = 0xFF336699;
    const QTemporaryDir folder;
    QString path;
    try {
        path = wait_task::wait(slide_renderer::renderSlideFile(slide, wide, 320, 4,
                                                               [&](int index, const docx::PageDrawing &draw) {
                                                                   return ImportFiles::writePageDrawn(folder.path(), index, draw);
                                                               }),
                               10000);
    } catch (const std::exception &e) {
        ADD_FAILURE() << e.what();
    }
    release.release(threads);
    shared->waitForDone();
    EXPECT_EQ(path, folder.filePath(QStringLiteral("page-4.png")));
    const QImage decoded(path);
    ASSERT_FALSE(decoded.isNull());
    EXPECT_EQ(decoded.pixel(0, 0), qRgb(0x33, 0x66, 0x99));
}

TEST_F(SlideRenderer, BackgroundPictureCoversTheSlideOverItsColour)
{
    // A square picture: green top band, red middle, blue bottom band. Covering a
    // 16:9 slide cuts the top and bottom bands off.
    QImage square(100, 100, QImage::Format_RGB32);
    square.fill(red);
    for (int y = 0; y < 15; ++y)
        for (int x = 0; x < 100; ++x) {
            square.setPixel(x, y, green);
            square.setPixel(x, 99 - y, blue);
        }
    SlideModel slide;
    slide.background = 0xFF000000;
    slide.backgroundImage = encoded(square);
    const QImage covered = slide_renderer::drawSlide(slide, wide);
    for (const QPoint p : {QPoint(0, 0), QPoint(800, 1), QPoint(800, 450), QPoint(1599, 898)})
        EXPECT_TRUE(near(covered.pixel(p), red)) << p.x() << "," << p.y();

    slide.backgroundImage = QByteArray("not a picture");
    EXPECT_EQ(slide_renderer::drawSlide(slide, wide).pixel(800, 450), qRgb(0, 0, 0));
}

TEST_F(SlideRenderer, LinesAreNeverFilledAndOutlinesAreAtLeastOnePixel)
{
    SlideShape line = shape(QRectF(100, 100, 400, 400));
    line.geometry = QStringLiteral("line");
    SlideShape stroked = line;
    stroked.frame.translate(600 * emuPerPixel, 0);
    stroked.line = 0xFF0000FF;
    stroked.lineWidth = 3175; // 0.42 pixels
    SlideShape unstroked = shape(QRectF(100, 600, 200, 200), std::nullopt);
    unstroked.line = 0xFF0000FF;
    unstroked.lineWidth = 0;
    const QImage image = draw({line, stroked, unstroked});
    EXPECT_EQ(image.pixel(400, 200), white);
    EXPECT_EQ(image.pixel(200, 400), white);
    EXPECT_EQ(image.pixel(1000, 200), white);
    // The diagonal drawn one pixel wide.
    EXPECT_TRUE(near(image.pixel(900, 300), blue, 80)) << std::hex << image.pixel(900, 300);
    const QRect across = boxOf(image, [](QRgb p) { return p != white; }, QRect(850, 300, 100, 1));
    EXPECT_LE(across.width(), 3);
    EXPECT_EQ(boxOf(image, [](QRgb p) { return p != white; }, QRect(90, 590, 220, 220)), QRect());
}

TEST_F(SlideRenderer, FlipsMirrorTheOutlineButNotTheText)
{
    // A right triangle has its right angle at the bottom left; flipped left to
    // right, at the bottom right. Its left-aligned text stays at the left.
    SlideShape triangle = shape(QRectF(200, 100, 800, 400), 0xFFFFC0C0);
    triangle.geometry = QStringLiteral("rtTriangle");
    triangle.text = text({QStringLiteral("Hola")}, 40);
    triangle.text->insets = {0, 0, 0, 0};
    triangle.text->anchor = QStringLiteral("b");
    const QImage plain = draw({triangle});
    triangle.flipH = true;
    const QImage flipped = draw({triangle});
    const QRgb pink = qRgb(0xFF, 0xC0, 0xC0);
    EXPECT_EQ(plain.pixel(210, 300), pink);
    EXPECT_EQ(plain.pixel(990, 300), white);
    EXPECT_EQ(flipped.pixel(210, 300), white);
    EXPECT_EQ(flipped.pixel(990, 300), pink);
    for (const QImage *image : {&plain, &flipped}) {
        const QRect ink = boxOf(*image, dark);
        EXPECT_LT(ink.left(), 220);
        EXPECT_GT(ink.left(), 198);
        EXPECT_GT(ink.bottom(), 470);
    }
}

TEST_F(SlideRenderer, RotationTurnsTheShapeAboutItsCentre)
{
    SlideShape bar = shape(QRectF(600, 400, 400, 100));
    const QImage level = draw({bar});
    bar.rotation = 90;
    const QImage turned = draw({bar});
    EXPECT_EQ(level.pixel(650, 450), red);
    EXPECT_EQ(level.pixel(800, 300), white);
    EXPECT_EQ(turned.pixel(650, 450), white);
    EXPECT_EQ(turned.pixel(800, 300), red);
    const QRect box = boxOf(turned, [](QRgb p) { return near(p, red, 2); });
    EXPECT_NEAR(box.left(), 750, 1);
    EXPECT_NEAR(box.top(), 250, 1);
    EXPECT_NEAR(box.width(), 100, 1);
    EXPECT_NEAR(box.height(), 400, 1);
}

TEST_F(SlideRenderer, PicturesAreCroppedAndStretchedOrGreyWhenUndecodable)
{
    SlideShape cropped = shape(QRectF(100, 100, 400, 200), std::nullopt);
    cropped.image = bands({red, green, blue, qRgb(255, 255, 0)});
    cropped.crop = std::array<double, 4>{0.25, 0, 0.25, 0};
    SlideShape whole = cropped;
    whole.crop.reset();
    whole.frame.translate(0, 300 * emuPerPixel);
    SlideShape broken = shape(QRectF(600, 100, 200, 200), std::nullopt);
    broken.image = QByteArray("\x89PNG not really");
    SlideShape round = broken;
    round.image = QByteArray("<svg/>");
    round.geometry = QStringLiteral("ellipse");
    round.frame.translate(300 * emuPerPixel, 0);
    // A crop that would leave nothing keeps a sliver of the picture.
    SlideShape inverted = cropped;
    inverted.crop = std::array<double, 4>{0.5, 0, 0.95, 0};
    inverted.frame.translate(0, 600 * emuPerPixel);
    SlideShape huge = broken;
    huge.image = claimsHuge();
    huge.frame.translate(600 * emuPerPixel, 0);
    const QImage image = draw({cropped, whole, broken, round, inverted, huge});
    // The middle half: green on the left half of the frame, blue on the right.
    EXPECT_TRUE(near(image.pixel(110, 200), green));
    EXPECT_TRUE(near(image.pixel(290, 200), green));
    EXPECT_TRUE(near(image.pixel(310, 200), blue));
    EXPECT_TRUE(near(image.pixel(490, 200), blue));
    EXPECT_TRUE(near(image.pixel(110, 500), red));
    EXPECT_TRUE(near(image.pixel(490, 500), qRgb(255, 255, 0)));
    const QRgb grey = qRgb(0xF1, 0xF1, 0xF1);
    EXPECT_EQ(image.pixel(700, 200), grey);
    EXPECT_EQ(image.pixel(605, 105), grey);
    EXPECT_EQ(image.pixel(1000, 200), grey);
    EXPECT_EQ(image.pixel(905, 105), white); // outside the ellipse
    EXPECT_EQ(image.pixel(1300, 200), grey);  // too large to decode
    EXPECT_FALSE(near(image.pixel(300, 800), white, 30));
}

TEST_F(SlideRenderer, OutlinesOfPresetsAndCustomPaths)
{
    const QRectF r(0, 0, 100, 50);
    auto outline = [&](const QString &geometry, std::optional<std::vector<PathCommand>> path = std::nullopt) {
        SlideShape shape;
        shape.geometry = geometry;
        shape.path = std::move(path);
        return slide_renderer::_outline(shape, r);
    };
    EXPECT_TRUE(outline(QStringLiteral("diamond")).contains(QPointF(50, 25)));
    EXPECT_FALSE(outline(QStringLiteral("diamond")).contains(QPointF(5, 5)));
    EXPECT_TRUE(outline(QStringLiteral("rtTriangle")).contains(QPointF(5, 45)));
    EXPECT_FALSE(outline(QStringLiteral("rtTriangle")).contains(QPointF(95, 5)));
    EXPECT_FALSE(outline(QStringLiteral("triangle")).contains(QPointF(5, 5)));
    EXPECT_FALSE(outline(QStringLiteral("ellipse")).contains(QPointF(2, 2)));
    EXPECT_FALSE(outline(QStringLiteral("roundRect")).contains(QPointF(1, 1)));
    EXPECT_TRUE(outline(QStringLiteral("roundRect")).contains(QPointF(9, 9)));
    // The arrow's shaft is half the height; its head is 0.4 of the width, at most the height.
    EXPECT_FALSE(outline(QStringLiteral("rightArrow")).contains(QPointF(10, 5)));
    EXPECT_TRUE(outline(QStringLiteral("rightArrow")).contains(QPointF(10, 25)));
    EXPECT_TRUE(outline(QStringLiteral("rightArrow")).contains(QPointF(65, 5)));
    for (const char *rectangle : {"rect", "star5", "custom"})
        EXPECT_EQ(outline(QString::fromLatin1(rectangle)).boundingRect(), r) << rectangle;
    EXPECT_TRUE(outline(QStringLiteral("custom"), std::vector<PathCommand>{}).isEmpty());
    const QPainterPath custom = outline(QStringLiteral("custom"), std::vector<PathCommand>{
                                                                      {'M', {QPointF(0, 0)}},
                                                                      {'L', {QPointF(1, 0)}},
                                                                      {'L', {}},
                                                                      {'Q', {QPointF(1, 1), QPointF(0, 1)}},
                                                                      {'Z', {}},
                                                                  });
    EXPECT_TRUE(custom.contains(QPointF(50, 10)));
    EXPECT_EQ(custom.boundingRect().right(), 100);
}

TEST_F(SlideRenderer, TextShrinksToFitOnlyWithAutoFitAndCentredOverflowRisesAboveTheBox)
{
    QStringList lines;
    for (int i = 0; i < 8; ++i)
        lines.append(QStringLiteral("Línea %1").arg(i));
    SlideShape box = shape(QRectF(100, 300, 600, 200), std::nullopt);
    box.text = text(lines, 28);
    box.text->anchor = QStringLiteral("ctr");
    const QRect full = boxOf(draw({box}), dark);
    // Taller than the box and centred: it rises above the box by half the excess.
    EXPECT_LT(full.top(), 300);
    EXPECT_GT(full.bottom(), 500);
    EXPECT_NEAR(300 - full.top(), full.bottom() - 500, 30);

    box.text->autoFit = true;
    const QRect fitted = boxOf(draw({box}), dark);
    EXPECT_LT(fitted.height(), full.height() * 0.8);
    EXPECT_GE(fitted.top(), 300 - 2);
    EXPECT_LE(fitted.bottom(), 500 + 2);

    // Nothing is drawn into a box too narrow for text, nor for paragraphs without runs.
    SlideShape narrow = box;
    narrow.frame.setWidth(2 * 91440);
    EXPECT_EQ(boxOf(draw({narrow}), dark), QRect());
    SlideShape empty = box;
    empty.text = text({QString(), QString()});
    empty.text->paragraphs[0].bullet = QStringLiteral("•");
    EXPECT_EQ(boxOf(draw({empty}), dark), QRect());
}

TEST_F(SlideRenderer, BulletsHangAtTheMarginOrPushTheText)
{
    SlideShape box = shape(QRectF(100, 100, 800, 200), std::nullopt);
    box.text = text({QStringLiteral("Texto")}, 32);
    SlideParagraph &p = box.text->paragraphs[0];
    p.bullet = QStringLiteral("■");
    p.bulletColor = 0xFF00C000;
    p.marginLeft = 342900; // 45 pixels
    p.indent = -342900;
    const double inner = 100 + 91440 * s; // 112
    auto greenish = [](QRgb c) { return qGreen(c) > qRed(c) + 60; };
    const QImage hanging = draw({box});
    EXPECT_NEAR(boxOf(hanging, greenish).left(), inner, 6);
    EXPECT_NEAR(boxOf(hanging, dark).left(), inner + 45, 5);

    p.indent = 0;
    const QImage pushed = draw({box});
    const QRect bullet = boxOf(pushed, greenish);
    EXPECT_NEAR(bullet.left(), inner + 45, 6);
    // The text follows the bullet after 0.4 of the font size (32 points are 53 pixels here).
    EXPECT_GT(boxOf(pushed, dark).left(), bullet.right() + 0.4 * 32 * 12700 * s - 4);
}

TEST_F(SlideRenderer, MeasuredHeightsIncludeInsetsAndEmptyParagraphs)
{
    SlideText empty = text({QString()}, 18);
    const double insets = (45720 + 45720) * s;
    EXPECT_NEAR(slide_renderer::measureSlideText(empty, 500, s), 18 * 12700 * s * 1.18 + insets, 0.01);
    SlideText spaced = text({QString(), QString()}, 18);
    spaced.paragraphs[1].spaceBefore = 6;
    spaced.paragraphs[1].lineSpacing = 2;
    spaced.fontScale = 0.5;
    EXPECT_NEAR(slide_renderer::measureSlideText(spaced, 500, s), (18 * 1.18 + 6 + 18 * 2 * 1.18) * 12700 * s * 0.5 + insets, 0.01);
}

TEST_F(SlideRenderer, TablesSplitEvenlyWithoutWidthsAndRowsGrowToFitTheirText)
{
    SlideShape frame = shape(QRectF(100, 100, 600, 100), std::nullopt);
    SlideTable table;
    table.columnWidths = {0, 0};
    table.rowHeights = {20 * emuPerPixel};
    table.cells = {{text({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}, 18), std::nullopt},
                   {std::nullopt, std::nullopt, std::nullopt}};
    table.fills = {{0xFFFF0000, 0xFF00FF00}, {0xFF0000FF, std::nullopt, 0xFF00FF00}};
    frame.table = table;
    const QImage image = draw({frame});
    // Two columns of 300 pixels, as many as the first row has cells.
    EXPECT_EQ(image.pixel(250, 110), red);
    EXPECT_EQ(image.pixel(550, 110), green);
    EXPECT_EQ(image.pixel(690, 110), green);
    // The first row grew to three lines of text; the second (default height) moved down.
    const QRect first = boxOf(image, [](QRgb p) { return p == red; });
    EXPECT_GT(first.height(), 3 * 18 * 12700 * s * 1.18);
    const QRect second = boxOf(image, [](QRgb p) { return p == blue; });
    EXPECT_NEAR(second.top(), first.bottom() + 2, 2);
    EXPECT_NEAR(second.height(), 370840 * s - 1, 2);
    // The second row's third cell lies beyond the columns and is not drawn.
    EXPECT_EQ(image.pixel(750, second.center().y()), white);
    EXPECT_EQ(boxOf(image, [](QRgb p) { return p == green; }).right(), 698);
}

TEST_F(SlideRenderer, LabelsAreCentredInTheirFrame)
{
    SlideShape chart = shape(QRectF(100, 100, 800, 400), 0xFFF4F4F4);
    chart.label = QStringLiteral("Gráfico: Ventas");
    const QRect ink = boxOf(draw({chart}), [](QRgb p) { return qRed(p) < 200; });
    ASSERT_FALSE(ink.isEmpty());
    EXPECT_NEAR(ink.center().x(), 500, 3);
    EXPECT_NEAR(ink.center().y(), 300, 8);
    // 400 / 8 = 50 is held to 28 pixels.
    EXPECT_LT(ink.height(), 30);
    EXPECT_GT(ink.height(), 18);

    // A long label stops at eight lines.
    chart.label = QStringList(40, QStringLiteral("línea")).join(QLatin1Char('\n'));
    const QRect many = boxOf(draw({chart}), [](QRgb p) { return qRed(p) < 200; });
    EXPECT_LT(many.height(), 8 * 28 * 1.4);
}

} // namespace

namespace {

// The slides of a deck written by an office program, drawn for review under
// <build>/screenshots/slides/.
TEST_F(SlideRenderer, DrawsTheSlidesOfAnOfficeProgram)
{
    auto read = [](const char *name) {
        QFile file((QString::fromUtf8(SLIDES_TEST_DATA) + QStringLiteral("/")) + QLatin1String(name) + QStringLiteral(".pptx"));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return pptx::readPresentation(file.readAll(), false);
    };
    const QString dir = qEnvironmentVariable("VELORA_TEST_BIN") + QStringLiteral("/screenshots/slides");
    ASSERT_TRUE(QDir().mkpath(dir));
    for (const auto &[name, size] : {std::pair{"apuntes", QSize(1600, 900)}, std::pair{"repaso", QSize(1600, 1200)}}) {
        const Presentation deck = read(name);
        for (size_t i = 0; i < deck.slides.size(); ++i) {
            const QImage image = slide_renderer::drawSlide(deck.slides[i], deck.size);
            EXPECT_EQ(image.size(), size);
            // Every slide shows its title in dark text on the light page.
            EXPECT_FALSE(boxOf(image, dark, QRect(0, 0, 1600, 200)).isEmpty()) << name << " " << i;
            EXPECT_TRUE(image.save(QStringLiteral("%1/%2-%3.png").arg(dir, QLatin1String(name)).arg(i + 1)));
        }
    }
    const Presentation deck = read("apuntes");
    // The picture of the fourth slide: its green bands in the middle of the page.
    const QImage picture = slide_renderer::drawSlide(deck.slides[3], deck.size);
    EXPECT_TRUE(near(picture.pixel(600, 500), qRgb(60, 150, 60), 12)) << std::hex << picture.pixel(600, 500);
}

} // namespace

namespace {

// The rows of the strip that hold ink, as runs [first, last].
std::vector<std::pair<int, int>> inkRows(const QImage &image, QRect strip)
{
    std::vector<std::pair<int, int>> runs;
    for (int y = strip.top(); y <= strip.bottom(); ++y) {
        bool ink = false;
        for (int x = strip.left(); x <= strip.right() && !ink; ++x)
            ink = dark(image.pixel(x, y));
        if (ink && !runs.empty() && runs.back().second == y - 1)
            runs.back().second = y;
        else if (ink)
            runs.emplace_back(y, y);
    }
    return runs;
}

QString screenshots()
{
    const QString dir = qEnvironmentVariable("VELORA_TEST_BIN") + QStringLiteral("/screenshots/import");
    QDir().mkpath(dir);
    return dir;
}

// A paragraph with a hanging character bullet of a symbol font.
QString symbolBullet(const QString &font, const QString &character, const QString &text)
{
    return QStringLiteral(R"(<a:p><a:pPr marL="342900" indent="-342900"><a:buFont typeface="%1" pitchFamily="2" charset="2"/>)"
                          R"(<a:buChar char="%2"/></a:pPr><a:r><a:rPr lang="es-ES" sz="2400"/><a:t>%3</a:t></a:r></a:p>)")
        .arg(font, character, text);
}

} // namespace

// Bullets written as private-use characters of symbol fonts, as an office
// suite saves them: each comes out as a small filled mark in the hanging
// space, never as a box over the text.
TEST_F(SlideRenderer, SymbolFontBulletsAreDrawnAsBullets)
{
    slide_deck::Deck deck;
    const QString paragraphs = symbolBullet(QStringLiteral("Wingdings"), QStringLiteral("&#xF0A7;"), QStringLiteral("Cloroplastos"))
        + symbolBullet(QStringLiteral("Symbol"), QStringLiteral("&#xF0B7;"), QStringLiteral("Tilacoides"))
        + symbolBullet(QStringLiteral("Wingdings"), QStringLiteral("&#xF0D8;"), QStringLiteral("Estroma"))
        + symbolBullet(QStringLiteral("Webdings"), QStringLiteral("&#xF095;"), QStringLiteral("Clorofila"));
    deck.slides.push_back(slide_deck::Slide(
        slide_deck::sp(slide_deck::xfrm(609600, 609600, 6096000, 4000000), QStringLiteral("<a:bodyPr/>") + paragraphs)));
    const Presentation read = pptx::readPresentation(slide_deck::build(deck), false);
    QStringList bullets;
    for (const SlideParagraph &p : read.slides[0].shapes[0].text->paragraphs)
        bullets.append(p.bullet.value_or(QString()));
    EXPECT_EQ(bullets, (QStringList{"▪", "•", "➢", "•"}));

    const QImage image = slide_renderer::drawSlide(read.slides[0], read.size);
    ASSERT_TRUE(image.save(screenshots() + QStringLiteral("/symbol-bullets.png")));
    const int inner = int(std::lround((609600 + 91440) * s)); // 92: the bullets' column
    const int textLeft = inner + 45;                           // marL of 342900 EMU
    const double fontPixels = 24 * 12700 * s;                  // 40
    const auto marks = inkRows(image, QRect(inner - 2, 60, textLeft - inner - 4, 600));
    ASSERT_EQ(marks.size(), 4u) << "one mark beside each line";
    const auto lines = inkRows(image, QRect(textLeft, 60, 500, 600));
    ASSERT_EQ(lines.size(), 4u);
    for (size_t i = 0; i < marks.size(); ++i) {
        SCOPED_TRACE(i);
        const QRect mark = boxOf(image, dark, QRect(inner - 2, marks[i].first, textLeft - inner - 4, marks[i].second - marks[i].first + 1));
        // A bullet is small and solid: a missing glyph's box is as tall as a capital and hollow.
        EXPECT_LT(mark.height(), 0.45 * fontPixels);
        EXPECT_LT(mark.width(), 0.45 * fontPixels);
        int filled = 0;
        for (int y = mark.top(); y <= mark.bottom(); ++y)
            for (int x = mark.left(); x <= mark.right(); ++x)
                filled += dark(image.pixel(x, y)) ? 1 : 0;
        EXPECT_GT(filled, mark.width() * mark.height() / 2);
        // It stands in the middle of its line of text, not over the text.
        EXPECT_GT(mark.center().y(), lines[i].first);
        EXPECT_LT(mark.center().y(), lines[i].second);
        EXPECT_LT(mark.right(), textLeft - 4);
    }
}

// A gradient background, a shape with a radial gradient and an arrow
// connector, from the package to the pixels.
TEST_F(SlideRenderer, GradientFillsAndArrowheadsAreDrawn)
{
    const QString background = QStringLiteral(
        R"(<p:bg><p:bgPr><a:gradFill rotWithShape="1"><a:gsLst><a:gs pos="100000"><a:srgbClr val="8FAADC"/></a:gs>)"
        R"(<a:gs pos="0"><a:srgbClr val="1F3864"/></a:gs></a:gsLst><a:lin ang="5400000" scaled="0"/></a:gradFill><a:effectLst/></p:bgPr></p:bg>)");
    const QString disc = slide_deck::sp(
        slide_deck::xfrm(7620000, 1524000, 3048000, 3048000)
        + QStringLiteral(R"(<a:prstGeom prst="ellipse"><a:avLst/></a:prstGeom><a:gradFill><a:gsLst><a:gs pos="0"><a:srgbClr val="FFFFFF"/></a:gs>)"
                         R"(<a:gs pos="100000"><a:srgbClr val="C00000"/></a:gs></a:gsLst><a:path path="circle">)"
                         R"(<a:fillToRect l="50000" t="50000" r="50000" b="50000"/></a:path></a:gradFill>)"));
    const QString arrow = QStringLiteral(
        R"(<p:cxnSp><p:nvCxnSpPr><p:cNvPr id="5" name="Flecha"/><p:cNvCxnSpPr/><p:nvPr/></p:nvCxnSpPr><p:spPr>)"
        R"(<a:xfrm><a:off x="1524000" y="5486400"/><a:ext cx="6096000" cy="0"/></a:xfrm><a:prstGeom prst="straightConnector1"><a:avLst/></a:prstGeom>)"
        R"(<a:ln w="38100"><a:solidFill><a:srgbClr val="00B050"/></a:solidFill><a:tailEnd type="triangle"/></a:ln></p:spPr></p:cxnSp>)");
    slide_deck::Deck deck;
    deck.slides.push_back(slide_deck::Slide(disc + arrow, {}, background));
    const Presentation read = pptx::readPresentation(slide_deck::build(deck), false);
    const SlideModel &slide = read.slides[0];
    ASSERT_TRUE(slide.backgroundGradient);
    EXPECT_EQ(slide.backgroundGradient->stops.front().color, 0xFF1F3864u) << "stops in the order of their positions";
    ASSERT_EQ(slide.shapes.size(), 2u);
    ASSERT_TRUE(slide.shapes[0].gradient);
    EXPECT_TRUE(slide.shapes[0].gradient->radial);
    ASSERT_TRUE(slide.shapes[1].tailEnd);
    EXPECT_EQ(slide.shapes[1].tailEnd->type, QStringLiteral("triangle"));
    EXPECT_FALSE(slide.shapes[1].headEnd);

    const QImage image = slide_renderer::drawSlide(slide, read.size);
    ASSERT_TRUE(image.save(screenshots() + QStringLiteral("/gradients-and-arrow.png")));
    // The background runs from dark blue at the top to light blue at the bottom.
    EXPECT_TRUE(near(image.pixel(100, 1), qRgb(0x1F, 0x38, 0x64), 8)) << std::hex << image.pixel(100, 1);
    EXPECT_TRUE(near(image.pixel(100, 898), qRgb(0x8F, 0xAA, 0xDC), 8)) << std::hex << image.pixel(100, 898);
    EXPECT_TRUE(near(image.pixel(100, 450), qRgb((0x1F + 0x8F) / 2, (0x38 + 0xAA) / 2, (0x64 + 0xDC) / 2), 8));
    // The disc is white in its middle and red towards its rim.
    EXPECT_TRUE(near(image.pixel(1200, 400), qRgb(255, 255, 255), 8)) << std::hex << image.pixel(1200, 400);
    EXPECT_GT(qRed(image.pixel(1200, 205)), qGreen(image.pixel(1200, 205)) + 100) << std::hex << image.pixel(1200, 205);

    // The arrow (200 to 1000 pixels across, 5 pixels thick) widens into its head at the end only.
    auto green = [](QRgb p) { return qGreen(p) > 120 && qRed(p) < 80 && qBlue(p) < 120; };
    auto across = [&](int x) { return boxOf(image, green, QRect(x, 680, 1, 80)).height(); };
    EXPECT_LE(across(210), 7);
    EXPECT_LE(across(600), 7);
    EXPECT_GE(across(990), 9);
    EXPECT_GE(boxOf(image, green, QRect(900, 680, 200, 80)).right(), 997) << "the head ends at the line's end";
}

// Elbow and curved connectors follow their preset routes (turns placed by the
// stored adjustments, flips and rotation applied) and their arrowheads point
// along the route's last segment. The frame is 200..1000 by 200..600 pixels,
// so a diagonal across it would pass through (600, 400).
TEST_F(SlideRenderer, BentAndCurvedConnectorsFollowTheirRoutes)
{
    struct Case {
        const char *name;
        QString geometry;   // the prstGeom element
        QString attributes; // of the frame
        std::vector<QPoint> on, off;
        QPoint head;   // where the arrowhead's tip is
        QPoint behind; // one pixel back from the tip along the last segment
    };
    auto preset = [](const char *name, const QString &guides = {}) {
        return QStringLiteral(R"(<a:prstGeom prst="%1"><a:avLst>%2</a:avLst></a:prstGeom>)").arg(QLatin1String(name), guides);
    };
    const QString quarter = QStringLiteral(R"(<a:gd name="adj1" fmla="val 25000"/>)");
    const std::vector<Case> cases{
        {"elbow turning a quarter of the way", preset("bentConnector3", quarter), {},
         {{300, 200}, {400, 300}, {400, 500}, {700, 600}}, {{600, 400}, {800, 500}, {300, 600}}, {1000, 600}, {-1, 0}},
        {"elbow flipped upside down", preset("bentConnector3"), QStringLiteral(R"(flipV="1")"),
         {{400, 600}, {600, 500}, {600, 300}, {800, 200}}, {{400, 200}, {800, 600}, {500, 350}}, {1000, 200}, {-1, 0}},
        {"one elbow turned a quarter", preset("bentConnector2"), QStringLiteral(R"(rot="5400000")"),
         {{800, 100}, {800, 700}, {600, 800}}, {{600, 200}, {1000, 400}, {600, 400}}, {400, 800}, {1, 0}},
        {"two elbows", preset("bentConnector4", quarter + QStringLiteral(R"(<a:gd name="adj2" fmla="val 75000"/>)")), {},
         {{300, 200}, {400, 400}, {700, 500}, {1000, 550}}, {{600, 400}, {1000, 300}}, {1000, 600}, {0, -1}},
        {"curve turning a quarter of the way", preset("curvedConnector3", quarter), {},
         {{400, 400}, {587, 537}}, {{600, 400}, {800, 500}}, {1000, 600}, {-1, 0}},
    };
    auto blue = [](QRgb p) { return qBlue(p) > 150 && qRed(p) < 110 && qGreen(p) < 110; };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString connector = QStringLiteral(
            R"(<p:cxnSp><p:nvCxnSpPr><p:cNvPr id="4" name="Conector"/><p:cNvCxnSpPr/><p:nvPr/></p:nvCxnSpPr><p:spPr>)")
            + slide_deck::xfrm(200 * emuPerPixel, 200 * emuPerPixel, 800 * emuPerPixel, 400 * emuPerPixel, c.attributes)
            + c.geometry
            + QStringLiteral(R"(<a:ln w="38100"><a:solidFill><a:srgbClr val="0000FF"/></a:solidFill><a:tailEnd type="triangle"/></a:ln></p:spPr></p:cxnSp>)");
        slide_deck::Deck deck;
        deck.slides.push_back(slide_deck::Slide(connector));
        const Presentation read = pptx::readPresentation(slide_deck::build(deck), false);
        ASSERT_EQ(read.slides[0].shapes.size(), 1u);
        const QImage image = slide_renderer::drawSlide(read.slides[0], read.size);
        auto inked = [&](QPoint p) { return !boxOf(image, blue, QRect(p - QPoint(2, 2), QSize(5, 5))).isEmpty(); };
        for (QPoint p : c.on)
            EXPECT_TRUE(inked(p)) << "no line at " << p.x() << "," << p.y();
        for (QPoint p : c.off)
            EXPECT_FALSE(inked(p)) << "a line at " << p.x() << "," << p.y();
        // The head (15 by 15 pixels) is wider than the 5-pixel line, across the last segment.
        const QRect head = boxOf(image, blue, QRect(c.head - QPoint(12, 12), QSize(25, 25)));
        const QPoint back = c.head + c.behind * 10;
        if (c.behind.y() == 0)
            EXPECT_GE(boxOf(image, blue, QRect(back.x(), back.y() - 20, 1, 40)).height(), 9);
        else
            EXPECT_GE(boxOf(image, blue, QRect(back.x() - 20, back.y(), 40, 1)).width(), 9);
        EXPECT_TRUE(head.contains(c.head + c.behind * 3)) << "the head ends at the route's end";
    }
    {
        SCOPED_TRACE("adjustments are read");
        slide_deck::Deck deck;
        deck.slides.push_back(slide_deck::Slide(QStringLiteral(
            R"(<p:cxnSp><p:nvCxnSpPr><p:cNvPr id="4" name="C"/><p:cNvCxnSpPr/><p:nvPr/></p:nvCxnSpPr><p:spPr>)"
            R"(<a:xfrm><a:off x="0" y="0"/><a:ext cx="100" cy="100"/></a:xfrm><a:prstGeom prst="bentConnector5"><a:avLst>)"
            R"(<a:gd name="adj1" fmla="val -12500"/><a:gd name="adj3" fmla="val 112500"/><a:gd name="adj2" fmla="*/ w 1 2"/>)"
            R"(</a:avLst></a:prstGeom></p:spPr></p:cxnSp>)")));
        const Presentation read = pptx::readPresentation(slide_deck::build(deck), false);
        ASSERT_EQ(read.slides[0].shapes.size(), 1u);
        const SlideShape &shape = read.slides[0].shapes[0];
        EXPECT_EQ(shape.geometry, QStringLiteral("bentConnector5"));
        EXPECT_EQ(shape.adjust[0].value_or(0), -12500);
        EXPECT_FALSE(shape.adjust[1]) << "only plain values are taken";
        EXPECT_EQ(shape.adjust[2].value_or(0), 112500);
    }
}

namespace {

// The rows of two images that differ.
int differingRows(const QImage &a, const QImage &b)
{
    int rows = 0;
    for (int y = 0; y < a.height(); ++y)
        rows += std::memcmp(a.constScanLine(y), b.constScanLine(y), size_t(a.width()) * 4) != 0;
    return rows;
}

// A slide is drawn a band of rows at a time into its PNG: whatever the band's
// height, every pixel is the one the slide drawn whole has, also where turned
// shapes, gradients, pictures, tables and shrunk text cross from one band
// into the next.
TEST_F(SlideRenderer, SlidesDrawnInBandsHaveTheSamePixelsAsAWholeSlide)
{
    std::vector<SlideModel> slides;
    SlideModel made;
    made.backgroundGradient = SlideGradient{{GradientStop{0, 0xFF1F4E79}, GradientStop{1, 0xFFDEEBF7}}, false, 30};
    SlideShape arrow = shape(QRectF(700, 90, 500, 170), 0xFFED7D31);
    arrow.geometry = QStringLiteral("rightArrow");
    arrow.rotation = 33;
    arrow.line = 0xFF000000;
    arrow.lineWidth = 3 * 12700;
    SlideShape photo = shape(QRectF(80, 300, 610, 377), std::nullopt);
    photo.image = bands({red, blue, green, qRgb(200, 120, 40)}, 37, 61);
    photo.crop = std::array<double, 4>{0.1, 0.05, 0.07, 0};
    SlideShape round = shape(QRectF(900, 420, 300, 290), std::nullopt);
    round.geometry = QStringLiteral("ellipse");
    round.image = photo.image;
    SlideShape glow = shape(QRectF(1250, 60, 300, 300));
    glow.geometry = QStringLiteral("ellipse");
    glow.gradient = SlideGradient{{GradientStop{0, 0xFFFFFFFF}, GradientStop{0.6, 0xFF70AD47}, GradientStop{1, 0xFF203864}}, true};
    SlideShape words = shape(QRectF(60, 40, 620, 230), 0xFFFFFFFF);
    words.text = text({QStringLiteral("Gjy texto que se encoge para caber en su caja ÁÉ").repeated(6), QStringLiteral("qpg")}, 40);
    words.text->autoFit = true;
    words.text->anchor = QStringLiteral("ctr");
    SlideShape grid = shape(QRectF(720, 730, 800, 150), std::nullopt);
    SlideTable table;
    for (int r = 0; r < 3; ++r) {
        table.cells.emplace_back();
        table.fills.emplace_back();
        for (int c = 0; c < 3; ++c) {
            table.cells.back().push_back(text({QStringLiteral("Celda %1 %2 gy").arg(r).arg(c)}, 14));
            table.fills.back().push_back((r + c) % 2 ? std::optional<quint32>(0xFFE9EBF5) : std::nullopt);
        }
    }
    grid.table = table;
    // A large photo drawn smaller than it is, read a few rows at a time as
    // the bands reach it; and the same photo lower down at the same size,
    // which needs rows the first has already let go.
    QImage large(1100, 700, QImage::Format_RGB32);
    for (int y = 0; y < large.height(); ++y)
        for (int x = 0; x < large.width(); ++x)
            large.setPixel(x, y, qRgb((x * 7) & 255, (y * 5) & 255, ((x + y) * 3) & 255));
    QByteArray largePng;
    QBuffer largeBuffer(&largePng);
    largeBuffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(large.save(&largeBuffer, "PNG"));
    SlideShape shrunk = shape(QRectF(1030, 300.4, 371.3, 253.7), std::nullopt);
    shrunk.image = largePng;
    shrunk.crop = std::array<double, 4>{0.02, 0.1, 0.05, 0.03};
    SlideShape lower = shrunk;
    lower.frame.translate(-400 * emuPerPixel, 280 * emuPerPixel);
    made.shapes = {words, arrow, glow, photo, round, grid, shrunk, lower};
    slides.push_back(made);
    for (const char *name : {"apuntes", "repaso"}) {
        QFile file((QString::fromUtf8(SLIDES_TEST_DATA) + QStringLiteral("/")) + QLatin1String(name) + QStringLiteral(".pptx"));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        for (const SlideModel &slide : pptx::readPresentation(file.readAll(), false).slides)
            slides.push_back(slide);
    }
    for (size_t i = 0; i < slides.size(); ++i) {
        // Drawn twice: the first drawing of large letters may differ from
        // later ones by a few levels (the glyph cache has not seen them).
        slide_renderer::drawSlide(slides[i], wide);
        const QImage whole = slide_renderer::drawSlide(slides[i], wide);
        for (int rows : {1, 7, page_png::bandRows, 5000}) {
            const QImage banded =
                QImage::fromData(slide_renderer::drawSlidePng(slides[i], wide, 1600, rows), "PNG").convertToFormat(QImage::Format_RGB32);
            ASSERT_EQ(banded.size(), whole.size());
            EXPECT_EQ(differingRows(banded, whole), 0) << "slide " << i << " in bands of " << rows;
        }
        // Written into a device as it is drawn, as the import writes its files.
        QByteArray written;
        QBuffer device(&written);
        device.open(QIODevice::WriteOnly);
        ASSERT_TRUE(slide_renderer::drawSlidePng(device, slides[i], wide));
        const QImage streamed = QImage::fromData(written, "PNG").convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(streamed.size(), whole.size());
        EXPECT_EQ(differingRows(streamed, whole), 0) << "slide " << i << " written to a device";
    }
}

} // namespace
