// The picture PDF writer, checked on its bytes, through two independent PDF
// readers (pdfinfo from poppler, and the renderer the program uses) and on
// the JPEG files it makes of photos.
#include "import/pdf_writer.h"

#include "core/errors.h"
#include "support/test_env.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QPdfDocument>
#include <QProcess>
#include <QRegularExpression>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <random>

namespace {

// Pairs declared dimensions with bytes that need not be a real JPEG. That works for the layout
// tests because they look at the PDF text and decode no picture. The default holds no NUL, so it
// can be built without a length; data that does contain one must be passed with an explicit size,
// or it would be cut there.
PdfPicture jpegPicture(int width, int height, QByteArray bytes = "JPEG-BYTES\xFF\xD9")
{
    return PdfPicture{true, std::move(bytes), width, height};
}

// Three bytes per pixel with no row padding, so 3 x 2 gives 18 bytes. The cast comes first so that
// the product is computed in qsizetype and not in int. A zero side gives an empty array that still
// agrees with its dimensions.
PdfPicture rawPicture(int width, int height, char fill = '\x80')
{
    return PdfPicture{false, QByteArray(qsizetype(width) * height * 3, fill), width, height};
}

// Cuts out the text from "N 0 obj" to the end of "endobj", or returns an empty array when the
// number is absent, which a test uses to show that no further object exists. The first textual
// match wins: "1 0 obj" also occurs inside "11 0 obj", so a low number is found correctly only
// because its object is written earlier.
QByteArray object(const QByteArray &pdf, int number)
{
    const QByteArray start = QByteArray::number(number) + " 0 obj\n";
    const qsizetype from = pdf.indexOf(start);
    if (from < 0)
        return {};
    // The 8 is the length of "\nendobj\n", so the returned slice includes the terminator.
    const qsizetype to = pdf.indexOf("\nendobj\n", from);
    return pdf.mid(from, to + 8 - from);
}

// The caller supplies the expected inflated size. Data that would inflate to more does not fit the
// buffer, and uncompress then fails just as it does for corrupt input; both cases give an empty
// array, which cannot equal the non-empty pixels it is compared with.
QByteArray inflate(const QByteArray &data, qsizetype size)
{
    QByteArray out(size, '\0');
    uLongf length = uLongf(size);
    // length goes in as the buffer's capacity and comes back as the number of bytes written, which
    // is why the result is truncated to it afterwards.
    if (uncompress(reinterpret_cast<Bytef *>(out.data()), &length, reinterpret_cast<const Bytef *>(data.data()),
                   uLong(data.size())) != Z_OK)
        return {};
    out.truncate(qsizetype(length));
    return out;
}

QByteArray encode(const QImage &image, const char *format, int quality = 95)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, quality);
    return bytes;
}

// A JPEG with an EXIF block that carries only the orientation tag.
QByteArray withExifOrientation(const QByteArray &jpeg, quint16 orientation)
{
    QByteArray exif("\xFF\xE1\x00\x22"
                    "Exif\x00\x00"
                    "II\x2A\x00\x08\x00\x00\x00"
                    "\x01\x00"
                    "\x12\x01\x03\x00\x01\x00\x00\x00\x00\x00\x00\x00"
                    "\x00\x00\x00\x00",
                    36);
    // The tag's value is little-endian, so its low byte comes first and is the one patched here.
    // Orientations run from 1 to 8, so the high byte can stay zero. The index counts from the
    // segment's FF E1 marker and shifts if anything before the value changes length.
    exif[28] = char(orientation & 0xFF);
    // The segment goes directly behind the two-byte start-of-image marker, ahead of everything the
    // encoder wrote.
    return jpeg.left(2) + exif + jpeg.mid(2);
}

// The zero defaults are what startOfFrame returns when it finds no frame, so a missing frame shows
// up as a failed comparison with the expected marker.
struct Sof {
    int marker = 0;
    int components = 0;
    std::vector<int> sampling; // (h << 4) | v per component
};

// The first start-of-frame segment of a JPEG file.
Sof startOfFrame(const QByteArray &jpeg)
{
    // Read as unsigned bytes: with a signed char the comparison with 0xFF would fail, and the
    // length bytes would be sign-extended.
    const auto *b = reinterpret_cast<const uchar *>(jpeg.constData());
    qsizetype p = 2;
    while (p + 4 < jpeg.size() && b[p] == 0xFF) {
        const int marker = b[p + 1];
        const int length = (b[p + 2] << 8) | b[p + 3];
        // C4, C8 and CC lie within the start-of-frame range but do not start a frame (C4, for
        // instance, defines Huffman tables), so they are stepped over like other segments.
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
            // From the marker: 2 bytes of marker, 2 of length, 1 of precision, 2 of height and 2
            // of width put the component count at offset 9. Three-byte component records follow
            // from offset 10, with the sampling factors in the second byte of each.
            Sof sof{marker, b[p + 9], {}};
            for (int c = 0; c < sof.components; ++c)
                sof.sampling.push_back(b[p + 10 + 3 * c + 1]);
            return sof;
        }
        // A segment's length counts its own two bytes but not the two marker bytes, hence the
        // extra 2.
        p += 2 + length;
    }
    return {};
}

// Converting to one fixed format lets the tests compare pixels without caring which format the
// decoder chose.
QImage decode(const QByteArray &bytes) { return QImage::fromData(bytes).convertToFormat(QImage::Format_RGB32); }

// Compares each channel separately and ignores alpha. The tolerance absorbs the small shifts that
// lossy JPEG coding and rendering cause.
bool near(QRgb a, QColor b, int tolerance = 12)
{
    return std::abs(qRed(a) - b.red()) <= tolerance && std::abs(qGreen(a) - b.green()) <= tolerance &&
           std::abs(qBlue(a) - b.blue()) <= tolerance;
}

} // namespace

TEST(PicturePdf, AnEmptyListIsRefused)
{
    // Caught by hand, not with EXPECT_THROW, because the message text is checked too.
    try {
        pdf_writer::buildPicturePdf({});
        FAIL() << "no error";
    } catch (const ArgumentError &e) {
        EXPECT_EQ(e.message(), "Sin páginas");
    }
    // The zero-width picture has zero bytes, so its byte count is consistent and only the
    // dimension can be the reason for refusal. The next one has valid dimensions but 11 bytes
    // where 2 x 2 x 3 = 12 are needed.
    EXPECT_THROW(pdf_writer::buildPicturePdf({rawPicture(0, 5)}), ArgumentError);
    EXPECT_THROW(pdf_writer::buildPicturePdf({PdfPicture{false, QByteArray(11, 'x'), 2, 2}}), ArgumentError);
}

TEST(PicturePdf, OneJpegPictureIsLaidOutByteForByte)
{
    // The explicit length keeps the data from ending at its embedded NUL, and it has to agree with
    // the /Length in the expected image object.
    const QByteArray jpeg("\xFF\xD8 some jpeg \x00 bytes \xFF\xD9", 24);
    const QByteArray pdf = pdf_writer::buildPicturePdf({jpegPicture(1000, 1414, jpeg)});

    // Kept apart from the rest because its size is needed again: it is the last object and starts
    // at offset 344, so the cross-reference table starts at 344 plus its length.
    const QByteArray object5 = "5 0 obj\n<< /Type /XObject /Subtype /Image /Width 1000 /Height 1414 "
                               "/BitsPerComponent 8 /ColorSpace /DeviceRGB /Filter /DCTDecode /Length 24 >>\n"
                               "stream\n" + jpeg + "\nendstream\nendobj\n";
    // The offsets in the table are literal, so a change of even one byte in an earlier object
    // moves the later ones. For example, the header takes 15 bytes and object 1 takes 49, which
    // puts object 2 at 64. The page height is 595.28 x 1414 / 1000 = 841.726, written as 841.73.
    const QByteArray expected =
        QByteArray("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n") +
        "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
        "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n"
        "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595.28 841.73] /Resources << /XObject << /Im0 5 0 R "
        ">> >> /Contents 4 0 R >>\nendobj\n"
        "4 0 obj\n<<  /Length 36 >>\nstream\nq 595.28 0 0 841.73 0 0 cm /Im0 Do Q\nendstream\nendobj\n" +
        object5 +
        "xref\n0 6\n0000000000 65535 f \n"
        "0000000015 00000 n \n0000000064 00000 n \n0000000121 00000 n \n0000000257 00000 n \n"
        "0000000344 00000 n \n"
        "trailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n" +
        QByteArray::number(344 + object5.size()) + "\n%%EOF\n";
    EXPECT_EQ(pdf, expected);
}

TEST(PicturePdf, PageHeightsFollowTheAspectWithTwoCorrectlyRoundedDecimals)
{
    // The width stays at 595.28 and the height is 595.28 x height / width. The 2000 x 1 case gives
    // 0.29764, which must appear as 0.30: rounded up, with its trailing zero kept.
    const struct {
        int width, height;
        const char *mediaBox;
    } cases[] = {
        {500, 500, "[0 0 595.28 595.28]"}, {1600, 2264, "[0 0 595.28 842.32]"},
        {1000, 1414, "[0 0 595.28 841.73]"}, {2000, 1, "[0 0 595.28 0.30]"},
        {1, 3, "[0 0 595.28 1785.84]"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        const QByteArray pdf = pdf_writer::buildPicturePdf({jpegPicture(c.width, c.height)});
        EXPECT_TRUE(pdf.contains(QByteArray("/MediaBox ") + c.mediaBox)) << pdf.left(300).constData();
    }
}

TEST(PicturePdf, ThreePicturesNumberTheirObjectsInThrees)
{
    // Objects 1 and 2 are the catalog and the page tree; each picture then takes a page, a content
    // stream and an image, in that order. The third picture therefore owns 9, 10 and 11. The table
    // size is 12 because entry 0 is counted as well.
    const QByteArray pdf = pdf_writer::buildPicturePdf(
        {jpegPicture(100, 100), rawPicture(3, 2), jpegPicture(100, 200, "third")});
    EXPECT_TRUE(pdf.contains("<< /Type /Pages /Kids [3 0 R 6 0 R 9 0 R] /Count 3 >>"));
    EXPECT_TRUE(pdf.contains("xref\n0 12\n"));
    EXPECT_TRUE(pdf.contains("trailer\n<< /Size 12 /Root 1 0 R >>"));
    EXPECT_THAT(object(pdf, 9).toStdString(), testing::HasSubstr("/Im0 11 0 R >> >> /Contents 10 0 R >>"));
    EXPECT_THAT(object(pdf, 10).toStdString(), testing::HasSubstr("q 595.28 0 0 1190.56 0 0 cm /Im0 Do Q"));
    EXPECT_THAT(object(pdf, 11).toStdString(), testing::HasSubstr("/Length 5 >>\nstream\nthird\nendstream"));
    EXPECT_TRUE(object(pdf, 12).isEmpty());

    // Every cross-reference entry points at its object.
    const qsizetype xref = pdf.lastIndexOf("\nxref\n") + 1;
    for (int i = 1; i <= 11; ++i) {
        // Skips the 5 bytes of "xref\n" and the 5 of "0 12\n", then 20 bytes per entry, entry 0
        // included. The second 5 holds only while the object count has two digits.
        const qsizetype entry = xref + 5 + 5 + 20 * i;
        const qsizetype offset = pdf.mid(entry, 10).toLongLong();
        EXPECT_TRUE(pdf.mid(offset).startsWith(QByteArray::number(i) + " 0 obj\n")) << i;
    }
    EXPECT_TRUE(pdf.endsWith("startxref\n" + QByteArray::number(xref) + "\n%%EOF\n"));
}

TEST(PicturePdf, RawPicturesAreDeflatedAndDeclareTheCompressedLength)
{
    PdfPicture raw = rawPicture(40, 30);
    // A varying pattern, unlike a constant fill, makes shifted or reordered bytes visible after
    // inflating.
    for (qsizetype i = 0; i < raw.bytes.size(); ++i)
        raw.bytes[i] = char((i * 7) % 251);
    const QByteArray pdf = pdf_writer::buildPicturePdf({raw});
    const QByteArray image = object(pdf, 5);
    ASSERT_THAT(image.toStdString(), testing::HasSubstr(" /Filter /FlateDecode /Length "));
    const qsizetype lengthAt = image.indexOf("/Length ") + 8;
    const qsizetype length = image.mid(lengthAt, image.indexOf(' ', lengthAt) - lengthAt).toLongLong();
    const qsizetype dataAt = image.indexOf(">>\nstream\n") + 10;
    // Following the declared length must land exactly on the end of the stream. Together with the
    // later check that it differs from the raw size, this shows that /Length counts the compressed
    // bytes.
    EXPECT_TRUE(image.mid(dataAt + length).startsWith("\nendstream"));
    const QByteArray data = image.mid(dataAt, length);
    EXPECT_EQ(quint8(data[0]), 0x78) << "zlib header";
    EXPECT_NE(length, raw.bytes.size());
    EXPECT_EQ(inflate(data, raw.bytes.size()), raw.bytes);
}

TEST(PicturePdf, PdfinfoReadsEveryPageWithItsSize)
{
    const QString path = test_env::freshDir("pdfinfo") + "/pictures.pdf";
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The first JPEG is really 10 x 14 pixels but is declared as 1000 x 1414, so the expected page
    // size shows that the declared dimensions set the page. The third page is half as high as it
    // is wide: 595.28 / 2 = 297.64.
    file.write(pdf_writer::buildPicturePdf(
        {jpegPicture(1000, 1414, encode(QImage(10, 14, QImage::Format_RGB32), "JPEG")), rawPicture(1600, 2264),
         rawPicture(40, 20)}));
    // Closing flushes the data to disk before another process reads it.
    file.close();

    QProcess info;
    info.start("pdfinfo", {"-f", "1", "-l", "3", path});
    // Also false when pdfinfo could not be started, so the tool has to be installed for this test
    // to pass.
    ASSERT_TRUE(info.waitForFinished(30000));
    const QString out = QString::fromUtf8(info.readAllStandardOutput());
    const QString errors = QString::fromUtf8(info.readAllStandardError());
    EXPECT_EQ(info.exitCode(), 0) << qPrintable(errors);
    // Checked besides the exit code, since a reader can complain about a damaged file on standard
    // error and still finish normally.
    EXPECT_TRUE(errors.isEmpty()) << qPrintable(errors);
    EXPECT_THAT(out.toStdString(), testing::ContainsRegex("Pages: +3\n"));
    EXPECT_THAT(out.toStdString(), testing::ContainsRegex("Page +1 size: +595.28 x 841.73 pts"));
    EXPECT_THAT(out.toStdString(), testing::ContainsRegex("Page +2 size: +595.28 x 842.32 pts"));
    EXPECT_THAT(out.toStdString(), testing::ContainsRegex("Page +3 size: +595.28 x 297.64 pts"));
    EXPECT_THAT(out.toStdString(), testing::ContainsRegex("PDF version: +1.4"));
}

TEST(PicturePdf, ARawPictureRendersWithItsColoursInPlace)
{
    // Four pixels: red, green / blue, white.
    const QByteArray rgb("\xFF\x00\x00\x00\xFF\x00"
                         "\x00\x00\xFF\xFF\xFF\xFF",
                         12);
    const QString path = test_env::freshDir("render") + "/raw.pdf";
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(pdf_writer::buildPicturePdf({PdfPicture{false, rgb, 2, 2}}));
    file.close();

    QPdfDocument document;
    ASSERT_EQ(document.load(path), QPdfDocument::Error::None);
    ASSERT_EQ(document.pageCount(), 1);
    EXPECT_NEAR(document.pagePointSize(0).width(), 595.28, 0.01);
    // The square picture fills the square page, so each source pixel covers a 100 x 100 block. The
    // samples sit at the block centres, away from the edges where scaling may blend neighbours.
    const QImage page = document.render(0, QSize(200, 200)).convertToFormat(QImage::Format_RGB32);
    EXPECT_TRUE(near(page.pixel(50, 50), Qt::red));
    EXPECT_TRUE(near(page.pixel(150, 50), Qt::green));
    EXPECT_TRUE(near(page.pixel(50, 150), Qt::blue));
    EXPECT_TRUE(near(page.pixel(150, 150), Qt::white));
}

TEST(PicturePdf, PremultipliedRgbaIsCompositedOverWhite)
{
    const QByteArray rgba("\x00\x00\x00\x00"  // transparent
                          "\x10\x20\x30\xFF"  // opaque
                          "\x00\x00\x00\x80"  // half-transparent black
                          "\x40\x00\x20\x80", // half-transparent colour
                          16);
    // Each premultiplied channel becomes c + (255 - alpha). With alpha 0x80 the white share is
    // 0x7F, so black turns into 7F 7F 7F and 40 00 20 into BF 7F 9F. Opaque pixels are unchanged
    // and transparent ones become white.
    const PdfPicture picture = pdf_writer::rgbaForPdf(rgba, 2, 2);
    EXPECT_FALSE(picture.jpeg);
    EXPECT_EQ(picture.width, 2);
    EXPECT_EQ(picture.height, 2);
    EXPECT_EQ(picture.bytes, QByteArray("\xFF\xFF\xFF\x10\x20\x30\x7F\x7F\x7F\xBF\x7F\x9F", 12));

    // Too short: the rest stays black; too long: the extra is ignored.
    EXPECT_EQ(pdf_writer::rgbaForPdf(QByteArray("\x01\x02\x03\xFF\x09", 5), 2, 1).bytes,
              QByteArray("\x01\x02\x03\x00\x00\x00", 6));
    EXPECT_EQ(pdf_writer::rgbaForPdf(QByteArray("\x01\x02\x03\xFF\x09\x09\x09\x09", 8), 1, 1).bytes,
              QByteArray("\x01\x02\x03", 3));
}

// The deflater gives zlib's own level-6 stream (compress2) however its input is
// cut, and its premultiplied ARGB input is composited as rgbaForPdf composites RGBA.
TEST(PictureDeflater, GivesZlibsLevelSixBytesHoweverTheInputIsCut)
{
    const int width = 600, height = 400;
    QByteArray rgb(qsizetype(width) * height * 3, '\xFF');
    std::minstd_rand random(7); // ink runs on white
    // Overwrites one byte every 1 to 40 positions and leaves the rest white. The fixed seed gives
    // the same data on each run.
    for (qsizetype i = 0; i < rgb.size(); i += 1 + qsizetype(random() % 40))
        rgb[i] = char(random() >> 8);
    // compressBound gives a size that is enough for the worst case. compress2 then replaces it
    // with the real length, to which the reference is cut.
    uLongf size = compressBound(uLong(rgb.size()));
    QByteArray reference(qsizetype(size), '\0');
    ASSERT_EQ(compress2(reinterpret_cast<Bytef *>(reference.data()), &size,
                        reinterpret_cast<const Bytef *>(rgb.constData()), uLong(rgb.size()), 6),
              Z_OK);
    reference.truncate(qsizetype(size));

    const PdfPicture whole = pdf_writer::deflated(PdfPicture{false, rgb, width, height});
    EXPECT_TRUE(whole.deflated);
    EXPECT_EQ(whole.bytes, reference);
    pdf_writer::PictureDeflater pieces(width, height);
    qsizetype at = 0;
    // Pieces of 1 and 7 bytes end in the middle of a pixel, so the deflater must accept cuts at
    // arbitrary bytes. These four add up to 200720 of the 720000 bytes; the rest follows in one
    // last call.
    for (const qsizetype piece : {qsizetype(1), qsizetype(7), qsizetype(4099), qsizetype(65536 * 3 + 5)}) {
        pieces.add(QByteArrayView(rgb).sliced(at, piece));
        at += piece;
    }
    pieces.add(QByteArrayView(rgb).sliced(at));
    EXPECT_EQ(pieces.finish().bytes, reference);

    // The same pixels premultiplied: RGBA bytes for rgbaForPdf, 0xAARRGGBB values for the deflater.
    QByteArray rgba;
    std::vector<quint32> argb;
    for (int k = 0; k < 64; ++k) {
        // No channel exceeds its alpha, as premultiplied data requires; otherwise c + (255 -
        // alpha) would not fit in a byte. For k = 1 the pixel is a = 4, r = 2, g = 1, b = 3.
        const uchar a = uchar(k * 4), r = uchar(a * (k % 3) / 2), g = uchar(a / 3), b = uchar(a - k % 2);
        rgba.append(char(r)).append(char(g)).append(char(b)).append(char(a));
        argb.push_back(quint32(a) << 24 | quint32(r) << 16 | quint32(g) << 8 | b);
    }
    pdf_writer::PictureDeflater composited(8, 8);
    // The second argument counts pixels, not bytes: 40 and 24 together make the 64 of the 8 x 8
    // picture.
    composited.addPremultipliedArgb(argb.data(), 40);
    composited.addPremultipliedArgb(argb.data() + 40, 24);
    EXPECT_EQ(composited.finish().bytes, pdf_writer::deflated(pdf_writer::rgbaForPdf(rgba, 8, 8)).bytes);

    // Too many bytes, too few, no size.
    pdf_writer::PictureDeflater small(2, 1);
    // The picture holds 6 bytes. A refused add must leave the count untouched: the 5 bytes that
    // follow are still accepted, and finish then refuses because one is missing.
    EXPECT_THROW(small.add(QByteArray(7, 'x')), ArgumentError);
    small.add(QByteArray(5, 'x'));
    EXPECT_THROW(small.finish(), ArgumentError);
    EXPECT_THROW(pdf_writer::PictureDeflater(0, 5), ArgumentError);
}

// The fast deflater gives a zlib stream that inflates to the very pixels,
// however its input is cut; opaque and translucent pixels composite alike.
TEST(PictureDeflater, FastStreamInflatesToTheSamePixelsHoweverTheInputIsCut)
{
    // Stricter than the file's inflate helper: it records a failure for a bad stream and for a
    // size that is not exact. It uses EXPECT because the ASSERT macros cannot be used in a
    // function that returns a value.
    auto inflated = [](const QByteArray &z, qsizetype size) {
        QByteArray out(size, '\0');
        uLongf n = uLongf(size);
        EXPECT_EQ(uncompress(reinterpret_cast<Bytef *>(out.data()), &n, reinterpret_cast<const Bytef *>(z.constData()),
                             uLong(z.size())),
                  Z_OK);
        EXPECT_EQ(qsizetype(n), size);
        return out;
    };
    const int width = 700, height = 500; // a megabyte: several of the deflater's input pieces
    QByteArray rgb(qsizetype(width) * height * 3, '\xFF');
    std::minstd_rand random(11);
    for (qsizetype i = 0; i < rgb.size(); i += 1 + qsizetype(random() % 40))
        rgb[i] = char(random() >> 8);
    pdf_writer::PictureDeflater pieces(width, height, pdf_writer::PictureDeflater::Speed::fast);
    qsizetype at = 0;
    for (const qsizetype piece : {qsizetype(1), qsizetype(7), qsizetype(262144), qsizetype(300001)}) {
        pieces.add(QByteArrayView(rgb).sliced(at, piece));
        at += piece;
    }
    pieces.add(QByteArrayView(rgb).sliced(at));
    const PdfPicture fast = pieces.finish();
    EXPECT_TRUE(fast.deflated);
    EXPECT_EQ(fast.width, width);
    EXPECT_EQ(inflated(fast.bytes, rgb.size()), rgb);
    // Guards against a stream that merely stores its input, which would pass the round trip above.
    // The data is mostly white, so it has to shrink well below half.
    EXPECT_LT(fast.bytes.size(), rgb.size() / 2);

    QByteArray rgba;
    std::vector<quint32> argb;
    for (int k = 0; k < 64; ++k) {
        // Every fourth pixel is fully opaque and the others are translucent, so both kinds
        // alternate within a single call.
        const uchar a = k % 4 == 0 ? 255 : uchar(k * 4), r = uchar(a * (k % 3) / 2), g = uchar(a / 3),
                    b = uchar(a - k % 2);
        rgba.append(char(r)).append(char(g)).append(char(b)).append(char(a));
        argb.push_back(quint32(a) << 24 | quint32(r) << 16 | quint32(g) << 8 | b);
    }
    pdf_writer::PictureDeflater composited(8, 8, pdf_writer::PictureDeflater::Speed::fast);
    composited.addPremultipliedArgb(argb.data(), 40);
    composited.addPremultipliedArgb(argb.data() + 40, 24);
    // Compared after inflating, since the fast stream's exact bytes are not fixed, unlike those of
    // the level-6 stream.
    EXPECT_EQ(inflated(composited.finish().bytes, 8 * 8 * 3), pdf_writer::rgbaForPdf(rgba, 8, 8).bytes);

    pdf_writer::PictureDeflater small(2, 1, pdf_writer::PictureDeflater::Speed::fast);
    EXPECT_THROW(small.add(QByteArray(7, 'x')), ArgumentError);
    small.add(QByteArray(5, 'x'));
    EXPECT_THROW(small.finish(), ArgumentError);
}

TEST(PhotoForPdf, BytesThatAreNoImageGiveNothing)
{
    EXPECT_FALSE(pdf_writer::photoForPdf(QByteArray("not an image at all")).has_value());
    EXPECT_FALSE(pdf_writer::photoForPdf(QByteArray()).has_value());
    // A JPEG cut after its header.
    EXPECT_FALSE(pdf_writer::photoForPdf(encode(QImage(64, 64, QImage::Format_RGB32), "JPEG").left(40)));
}

TEST(PhotoForPdf, APhotoWhoseDeclaredSizeIsTooLargeIsRefusedUndecoded)
{
    // A valid 1-bit PNG of 12000 × 12000: tiny on disk and cheap for the
    // codec, but 576 MB as the RGBA the photo would become.
    const int side = 12000;
    QImage mono(side, side, QImage::Format_Mono);
    mono.fill(1);
    const QByteArray png = encode(mono, "PNG");
    QBuffer header;
    header.setData(png);
    // Shows that the header is readable and states the full size, so the refusal below is not
    // caused by a broken PNG.
    ASSERT_EQ(QImageReader(&header).size(), QSize(side, side));
    EXPECT_FALSE(pdf_writer::photoForPdf(png).has_value());
}

TEST(PhotoForPdf, LargePhotosShrinkInProportionToTheLongestSide)
{
    // The longest side is limited to 2000; the cases cover both orientations, the limit itself,
    // one pixel beyond it, and a small photo that must not be enlarged. For 2001 x 3 the short
    // side becomes 3 x 2000 / 2001 = 2.9985, which must round to 3 and not drop to 2.
    const struct {
        QSize photo, result;
    } cases[] = {
        {{4000, 3000}, {2000, 1500}}, {{3000, 4000}, {1500, 2000}}, {{2000, 2000}, {2000, 2000}},
        {{2001, 2001}, {2000, 2000}}, {{2001, 3}, {2000, 3}},       {{640, 480}, {640, 480}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.photo.width() << " x " << c.photo.height());
        QImage photo(c.photo, QImage::Format_RGB32);
        photo.fill(QColor(40, 120, 200));
        const auto picture = pdf_writer::photoForPdf(encode(photo, "JPEG"));
        ASSERT_TRUE(picture.has_value());
        EXPECT_TRUE(picture->jpeg);
        EXPECT_EQ(QSize(picture->width, picture->height), c.result);
        const QImage back = decode(picture->bytes);
        EXPECT_EQ(back.size(), c.result);
        // The colour has been through JPEG coding twice, but a uniform area survives that closely
        // enough for a tolerance of 6.
        EXPECT_TRUE(near(back.pixel(back.width() / 2, back.height() / 2), QColor(40, 120, 200), 6));
    }
}

TEST(PhotoForPdf, ExifOrientationSixComesOutUpright)
{
    // Stored landscape, with a red corner at the stored top left; the camera
    // was turned, so the upright picture is portrait with the corner at its
    // top right.
    QImage stored(400, 200, QImage::Format_RGB32);
    stored.fill(Qt::white);
    // The temporary painter is destroyed at the end of this statement, so painting is finished
    // before the image is encoded.
    QPainter(&stored).fillRect(0, 0, 60, 60, Qt::red);
    const QByteArray jpeg = withExifOrientation(encode(stored, "JPEG"), 6);

    const auto picture = pdf_writer::photoForPdf(jpeg);
    ASSERT_TRUE(picture.has_value());
    EXPECT_EQ(QSize(picture->width, picture->height), QSize(200, 400));
    const QImage upright = decode(picture->bytes);
    // After a clockwise quarter turn the 60 x 60 square covers x 140 to 199 and y 0 to 59, with
    // this point at its middle. A turn the other way would give the same 200 x 400 size but put
    // the red at the bottom left, so the size check alone is not enough.
    EXPECT_TRUE(near(upright.pixel(170, 30), Qt::red, 30));
    EXPECT_TRUE(near(upright.pixel(30, 30), Qt::white, 30));
    EXPECT_TRUE(near(upright.pixel(170, 370), Qt::white, 30));

    // No orientation tag is left to apply again.
    QBuffer buffer;
    // The rotation is already in the pixels, so a remaining tag would make a viewer that honours
    // it turn the picture a second time.
    buffer.setData(picture->bytes);
    QImageReader reader(&buffer);
    EXPECT_EQ(reader.transformation(), QImageIOHandler::TransformationNone);
}

TEST(PhotoForPdf, TransparencyBecomesWhiteAndTheJpegIsBaselineWithoutSubsampling)
{
    QImage png(100, 80, QImage::Format_ARGB32);
    png.fill(Qt::transparent);
    QPainter(&png).fillRect(0, 0, 50, 80, QColor(0, 0, 255));
    const auto picture = pdf_writer::photoForPdf(encode(png, "PNG"));
    ASSERT_TRUE(picture.has_value());
    const QImage back = decode(picture->bytes);
    // The untouched right half was fully transparent. Had the alpha simply been dropped, it would
    // come out black.
    EXPECT_TRUE(near(back.pixel(80, 40), Qt::white, 4));
    EXPECT_TRUE(near(back.pixel(20, 40), Qt::blue, 8));

    const Sof sof = startOfFrame(picture->bytes);
    EXPECT_EQ(sof.marker, 0xC0) << "baseline";
    EXPECT_EQ(sof.components, 3);
    // 0x11 means one horizontal and one vertical sample for each component, so colour keeps the
    // full resolution. Common 4:2:0 subsampling would show 0x22 for the first component.
    EXPECT_EQ(sof.sampling, (std::vector<int>{0x11, 0x11, 0x11}));
}
