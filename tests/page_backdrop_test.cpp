// The material backdrop: decoding at the width shown (with EXIF turns), the
// fallbacks for missing, broken and unprepared images, and where the
// material sits for each layout.
#include "page_backdrop.h"

#include "import/import_files.h"
#include "support/test_env.h"
#include "support/images.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace {

// Each image gets a folder of its own below pdf-imports, because decoding refuses paths outside
// the picture folders. The names used end in .png, which makes save() pick a lossless format, so
// tests can compare exact colours.
QString writeImage(const QString &name, QSize size, QColor color)
{
    const QString path = test_env::freshDir(QStringLiteral("pdf-imports/backdrop-") + name) + QLatin1Char('/') + name;
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    EXPECT_TRUE(image.save(path));
    return path;
}

// A JPEG whose stored pixels are `stored` and whose EXIF orientation (6) asks
// for a quarter turn clockwise when shown.
QString writeTurnedJpeg(QSize stored)
{
    const QString dir = test_env::freshDir(QStringLiteral("pdf-imports/backdrop-exif"));
    QImage image(stored, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QByteArray jpeg;
    {
        // The inner scope closes the buffer before the bytes are edited below.
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        EXPECT_TRUE(image.save(&buffer, "JPG"));
    }
    // The length of 34 counts its own 2 bytes, 6 for the Exif mark, 8 for the TIFF header, 2 for
    // the entry count, 12 for the entry and 4 for the next-IFD offset. The literal is split after
    // \x22 because the E of "Exif" is a hex digit and would be read as part of the escape.
    static const char exif[] = "\xFF\xE1\x00\x22"                 // APP1, 34 bytes
                               "Exif\0\0"                         //
                               "MM\x00\x2A\x00\x00\x00\x08"       // big-endian TIFF, IFD at 8
                               "\x00\x01"                         // one entry
                               "\x01\x12\x00\x03\x00\x00\x00\x01" // Orientation, SHORT, 1 value
                               "\x00\x06\x00\x00"                 // 6: turn 90° clockwise
                               "\x00\x00\x00\x00";                // no next IFD
    // Position 2 is right after the two-byte marker that starts every JPEG. The size comes from
    // sizeof, as the data contains zeros that would end a string early, and the 1 taken off is the
    // literal's own terminator.
    jpeg.insert(2, QByteArray(exif, sizeof exif - 1));
    const QString path = dir + QStringLiteral("/turned.jpg");
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(jpeg);
    return path;
}

// The file has an image's name and sits in an allowed folder, so only its content can make
// decoding fail.
QString writeGarbage()
{
    const QString path = test_env::freshDir(QStringLiteral("pdf-imports/backdrop-garbage")) + QStringLiteral("/page.png");
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("this is not an image at all");
    return path;
}

// Builds a page that refers to imported material. Without an image it stands for material that
// isn't there yet or couldn't be prepared; tests set the status themselves where it matters.
NotePagePtr materialPage(std::optional<QString> image, const QString &layout = QStringLiteral("full"))
{
    auto page = std::make_shared<NotePage>();
    page->id = QStringLiteral("p1");
    page->pdfId = QStringLiteral("import-1");
    page->pdfImage = std::move(image);
    page->layout = layout;
    return page;
}

using test_images::renderWidget;

using test_images::inkBox;

const QRgb white = qRgb(255, 255, 255);
const QRgb red = qRgb(255, 0, 0);

TEST(MaterialImage, DecodesAtTheWidthShown)
{
    const QString wide = writeImage(QStringLiteral("wide.png"), QSize(1200, 800), Qt::red);
    const QString turned = writeTurnedJpeg(QSize(400, 200));
    // Stored paths are read only inside the application's picture folders.
    const auto imageAt = [](const QString &folder) {
        const QString path = test_env::freshDir(folder) + QStringLiteral("/p.png");
        QImage image(40, 20, QImage::Format_RGB32);
        image.fill(Qt::red);
        EXPECT_TRUE(image.save(path));
        return path;
    };
    // This file exists and is written just like the received one, which does decode, so a null
    // result for it comes from its place and not from its content.
    const QString outside = imageAt(QStringLiteral("elsewhere"));
    const QString received = imageAt(QStringLiteral("received/7-7"));
    // The link itself lies in an import folder while its target doesn't, so checking the path's
    // text alone would not be enough to refuse it.
    const QString link = test_env::freshDir(QStringLiteral("pdf-imports/8-8")) + QStringLiteral("/page-0.png");
    EXPECT_TRUE(QFile::link(outside, link));
    // Heights follow the image's proportions: 1200 × 800 at width 160 gives 106.7, rounded to 107.
    // The turned file is stored as 400 × 200 and shown as 200 × 400, so width 100 gives 100 × 200;
    // measured before the turn it would come out as 50 × 100.
    const struct {
        const char *name;
        QString path;
        std::optional<int> width;
        QSize expected; // invalid for a null image
    } cases[] = {
        {"full size without a width", wide, std::nullopt, QSize(1200, 800)},
        {"scaled to the width", wide, 160, QSize(160, 107)},
        {"never wider than the file", wide, 2400, QSize(1200, 800)},
        {"EXIF turn applied", turned, std::nullopt, QSize(200, 400)},
        {"width measured after the EXIF turn", turned, 100, QSize(100, 200)},
        {"missing file", test_env::home() + QStringLiteral("/missing.png"), 160, QSize()},
        {"not an image", writeGarbage(), std::nullopt, QSize()},
        {"a received package's image", received, std::nullopt, QSize(40, 20)},
        {"outside the picture folders", outside, std::nullopt, QSize()},
        {"climbing out of an import folder", ImportFiles::root() + QStringLiteral("/8-8/../../elsewhere/p.png"),
         std::nullopt, QSize()},
        {"a link from an import folder to outside", link, std::nullopt, QSize()},
    };
    for (const auto &c : cases) {
        const QImage image = MaterialImage::decode(c.path, c.width);
        // A default QSize is invalid, which marks the cases where no image may come back.
        if (!c.expected.isValid())
            EXPECT_TRUE(image.isNull()) << c.name;
        else
            EXPECT_EQ(image.size(), c.expected) << c.name;
    }
}

TEST(MaterialImage, FollowsThePagesImagePath)
{
    const QString a = writeImage(QStringLiteral("a.png"), QSize(300, 200), Qt::red);
    const QString b = writeImage(QStringLiteral("b.png"), QSize(100, 400), Qt::red);
    const NotePagePtr page = materialPage(a);
    // One object answers all the calls below, so an image it keeps must not be reused once the
    // width or the page's path has changed.
    MaterialImage material;
    EXPECT_EQ(material.forPage(*page, std::nullopt).size(), QSize(300, 200));
    EXPECT_EQ(material.forPage(*page, 150).size(), QSize(150, 100));
    page->pdfImage = b;
    // The second image is only 100 wide, so asking for 150 returns it at its own size.
    EXPECT_EQ(material.forPage(*page, 150).size(), QSize(100, 400));
    page->pdfImage.reset();
    EXPECT_TRUE(material.forPage(*page, 150).isNull());
}

TEST(PageBackdrop, NoticesForMissingBrokenAndUnpreparedMaterial)
{
    const QString good = writeImage(QStringLiteral("good.png"), QSize(200, 300), Qt::red);
    const QString missing = test_env::home() + QStringLiteral("/gone.png");
    const QString cannotShow = QStringLiteral("No se pudo mostrar la página PDF.");
    // A cache width makes the backdrop a preview, and previews give no notice even where the
    // canvas has one. A missing file and a broken one share the same text, although the page's
    // status is "ready" in both cases.
    const struct {
        const char *name;
        std::optional<QString> image;
        QString status;
        std::optional<int> cacheWidth;
        QString notice;
    } cases[] = {
        {"image shown", good, "ready", std::nullopt, ""},
        {"missing file", missing, "ready", std::nullopt, cannotShow},
        {"broken file", writeGarbage(), "ready", std::nullopt, cannotShow},
        {"missing file in a preview", missing, "ready", 160, ""},
        {"still preparing", std::nullopt, "pending", std::nullopt, QStringLiteral("Preparando página PDF…")},
        {"preparation failed", std::nullopt, "error", std::nullopt,
         QStringLiteral("No se pudo preparar esta página PDF. El original se conserva.")},
        {"failed in a preview", std::nullopt, "error", 112, ""},
    };
    for (const auto &c : cases) {
        const NotePagePtr page = materialPage(c.image);
        page->pdfStatus = c.status;
        PageBackdrop backdrop(page, c.cacheWidth);
        EXPECT_EQ(backdrop.notice(), c.notice) << c.name;
    }
}

TEST(PageBackdrop, WholePageMaterialIsFittedOnWhiteAndNeverEnlarged)
{
    // 1200 × 800 into a 400 × 566 page: 400 × 267, centred vertically.
    const NotePagePtr page = materialPage(writeImage(QStringLiteral("big.png"), QSize(1200, 800), Qt::red));
    PageBackdrop backdrop(page);
    const QImage image = renderWidget(backdrop, QSize(400, 566));
    const QRect shown = inkBox(image, white);
    EXPECT_EQ(shown.left(), 0);
    EXPECT_EQ(shown.right(), 399);
    // The fitted height is 400 × 800 / 1200 = 266.7, which leaves (566 - 266.7) / 2 = 149.7 above
    // it. The tolerance of one pixel covers the rounding at both edges.
    EXPECT_NEAR(shown.top(), 150, 1);
    EXPECT_NEAR(shown.bottom(), 416, 1);
    EXPECT_EQ(image.pixel(200, 283), red);
    EXPECT_EQ(image.pixel(200, 50), white) << "no paper or guides around whole-page material";

    // A 100 × 50 image stays 100 × 50 in the middle.
    page->pdfImage = writeImage(QStringLiteral("small.png"), QSize(100, 50), Qt::red);
    // A grid is chosen on purpose: if its guides were drawn around the material, the box measured
    // below would grow beyond the image.
    page->paper = PaperStyle::grid;
    // The page is the same object as before, changed in place, so the backdrop is handed it again
    // and must show the new image.
    backdrop.setPage(page);
    const QImage small = renderWidget(backdrop, QSize(400, 566));
    // Centred at its own size: (400 - 100) / 2 = 150 and (566 - 50) / 2 = 258.
    EXPECT_EQ(inkBox(small, white), QRect(150, 258, 100, 50));
}

TEST(PageBackdrop, FallbacksDrawAnIconInPreviewsAndTextInTheCanvas)
{
    const NotePagePtr page = materialPage(writeGarbage());
    PageBackdrop preview(page, 160);
    const QImage icon = renderWidget(preview, QSize(160, 226));
    const QRect iconBox = inkBox(icon, white);
    ASSERT_FALSE(iconBox.isNull());
    EXPECT_LT(iconBox.width(), iconBox.height()) << "a document icon is an upright sheet";
    // The point is the middle of the 160 × 226 preview.
    EXPECT_TRUE(iconBox.contains(80, 113));
    EXPECT_LT(iconBox.width(), 60);

    PageBackdrop canvas(page);
    const QImage text = renderWidget(canvas, QSize(800, 1132));
    const QRect textBox = inkBox(text, white);
    ASSERT_FALSE(textBox.isNull());
    EXPECT_GT(textBox.width(), 3 * textBox.height()) << "a line of text";
    EXPECT_NEAR(textBox.center().x(), 400, 4);
    // The vertical tolerance is wider because the box holds only the inked parts of the letters,
    // whose middle need not be that of the text line.
    EXPECT_NEAR(textBox.center().y(), 566, 12);
}

TEST(PageBackdrop, SplitLayoutsFrameTheMaterialOnThePaper)
{
    const NotePagePtr page = materialPage(std::nullopt);
    // The material is 800 - 2 × 24 = 752 wide, and the ratio of 2.0 makes it 376 high, so the
    // frame ends at y = 400.
    page->applyLayout(PageLayout::top, 2.0); // 800 × 1132, material 752 × 376 at (24, 24)
    page->paper = PaperStyle::lines;
    page->gridSpacing = 34;
    // The paper is a grey with equal channels and the guides are pure blue, so paper, guides and
    // the white frame can be told apart by pixel.
    page->paperColor = 0xFFEEEEEE;
    page->guideColor = 0xFF0000FF;
    PageBackdrop preview(page, 220);
    const QImage image = renderWidget(preview, QSize(800, 1132));
    // Paper around the frame, with its guides below the material.
    EXPECT_EQ(image.pixel(10, 10), qRgb(0xEE, 0xEE, 0xEE));
    bool guidesBelow = false;
    // Walks down one column starting below the frame's end at 400, which crosses the horizontal
    // lines. Paper has as much blue as red, so a clear excess of blue can only come from a guide.
    for (int y = 420; y < 1132 && !guidesBelow; ++y)
        guidesBelow = qBlue(image.pixel(400, y)) > qRed(image.pixel(400, y)) + 40;
    EXPECT_TRUE(guidesBelow);
    // An empty white frame: inside is white, the half-unit border tints the edge.
    EXPECT_TRUE(inkBox(image, white, QRect(26, 26, 748, 372)).isNull());
    const QRgb border = image.pixel(24, 200);
    EXPECT_NE(border, white);
    EXPECT_NE(border, qRgb(0xEE, 0xEE, 0xEE));
    // White and the paper have equal red and blue and the guides have more blue, so more red than
    // blue can only come from the border itself.
    EXPECT_GT(qRed(border), qBlue(border)) << "warm border tone";

    // With an image: fitted inside the frame, centred.
    page->pdfImage = writeImage(QStringLiteral("slide.png"), QSize(200, 100), Qt::red);
    PageBackdrop canvas(page);
    const QImage withImage = renderWidget(canvas, QSize(800, 1132));
    // Within the 752 × 376 frame at (24, 24) the image starts at 24 + (752 - 200) / 2 = 300 and 24
    // + (376 - 100) / 2 = 162. The searched area is two pixels inside the frame, which keeps the
    // border out of the result.
    EXPECT_EQ(inkBox(withImage, white, QRect(26, 26, 748, 372)), QRect(300, 162, 200, 100));
}

TEST(PageBackdrop, ScalesTheFrameWithTheSpace)
{
    const NotePagePtr page = materialPage(writeImage(QStringLiteral("half.png"), QSize(2000, 1000), Qt::red));
    page->applyLayout(PageLayout::left, 1.0); // 1600 × 1132, material (24, 24) 752 × 752
    PageBackdrop backdrop(page, 400);
    // 400 / 1600 and 283 / 1132 are both 1/4, so the whole page fits this size with no margin left
    // over.
    const QImage image = renderWidget(backdrop, QSize(400, 283));
    // Scaled by 1/4: the frame is 188 × 188 at (6, 6); the image fills its width.
    QRect reds;
    // Only the left half is scanned, where the material lies in this layout. The colour limits are
    // loose so that edge pixels blended by the scaling still count as red.
    for (int y = 0; y < 283; ++y)
        for (int x = 0; x < 200; ++x)
            if (qRed(image.pixel(x, y)) > 200 && qGreen(image.pixel(x, y)) < 60)
                reds |= QRect(x, y, 1, 1);
    ASSERT_FALSE(reds.isNull());
    EXPECT_NEAR(reds.left(), 6, 1);
    // The frame's last column is 6 + 188 - 1 = 193. The 2000 × 1000 image fills that width, so it
    // is 94 high and centred on the middle of the square frame, at 6 + 94 = 100.
    EXPECT_NEAR(reds.right(), 193, 1);
    EXPECT_NEAR(reds.center().y(), 6 + 94, 1);
    EXPECT_NEAR(reds.height(), 94, 2);
}

} // namespace
