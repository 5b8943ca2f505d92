// Imports of files that are small on disk but large in structure, run in a
// process of their own (import_child) whose peak memory the tests read; and
// the process-wide image limit, which a photo import leaves as it was.
#include "core/files.h"
#include "support/child_peak.h"
#include "support/office_zip.h"
#include "support/test_env.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>

#include <gtest/gtest.h>


namespace {

// Imports the file as `kind` in import_child, on a library of its own, and
// reads the child's peak memory before it ends.
child_peak::Run importInChild(const QString &kind, const QString &file)
{
    QDir(core::files::appSupportDir() + QStringLiteral("/library")).removeRecursively();
    const child_peak::Run run = child_peak::run(QCoreApplication::applicationDirPath() + QStringLiteral("/import_child"),
                                                {QStringLiteral("hold"), kind, file}, "limit ");
    std::printf("%s: %lld ms, peak %lld MiB\n", qPrintable(kind), run.millis, run.peakBytes >> 20);
    return run;
}

// A raw deflate stream of `head` and then `zeros` zero bytes, made without
// holding them, with the checksum of the whole.
std::pair<QByteArray, quint32> deflatedWithZeros(const QByteArray &head, qint64 zeros)
{
    const QByteArray out = office_zip::deflatedRepeats(-15, head, QByteArray(1, '\0'), zeros);
    const uLong headCrc = crc32(0, reinterpret_cast<const Bytef *>(head.constData()), uInt(head.size()));
    return {out, quint32(crc32_combine(headCrc, office_zip::zerosCrc(zeros), z_off_t(zeros)))};
}

TEST(ImportMemory, AWordFileOfTwoHundredReferencesToOneLargePictureImportsInBoundedMemory)
{
    // One 50 MB part: a small PNG followed by zeros, which readers ignore.
    QImage square(64, 64, QImage::Format_RGB32);
    square.fill(QColor(30, 110, 200));
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        square.save(&buffer, "PNG");
    }
    const qint64 padding = 50'000'000;
    const auto [stream, crc] = deflatedWithZeros(png, padding);
    const QString picture = QStringLiteral(
        R"(<w:p><w:r><w:drawing><wp:inline><wp:extent cx="1270000" cy="635000"/><a:graphic><a:graphicData><pic:pic>)"
        R"(<pic:blipFill><a:blip r:embed="rBig"/></pic:blipFill></pic:pic></a:graphicData></a:graphic></wp:inline>)"
        R"(</w:drawing></w:r></w:p>)");
    const QByteArray docx = office_zip::docx(
        office_zip::para(QStringLiteral("Figuras")) + picture.repeated(200), {}, {},
        QStringLiteral(R"(<Relationship Id="rBig" Type="x/image" Target="media/big.png"/>)"),
        {{QStringLiteral("word/media/big.png"), QByteArray(), true, quint32(png.size() + padding),
          [stream = stream] { return stream; }, crc}});
    ASSERT_LT(docx.size(), 1 << 20);
    const QString file = test_env::freshDir(QStringLiteral("memory-word")) + QStringLiteral("/figuras.docx");
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(docx);
    out.close();

    const child_peak::Run run = importInChild(QStringLiteral("document"), file);
    EXPECT_TRUE(run.said.contains("finished Documento importado. Revisa el texto antes de estudiarlo.\n")) << run.said.constData();
    EXPECT_GT(run.peakBytes, 0);
    EXPECT_LT(run.peakBytes, qint64(512) << 20);
}

TEST(ImportMemory, APhotoImportLeavesQtsImageLimitAsItWas)
{
    // A photo whose whole picture is larger than Qt's own limit for one
    // picture (a JPEG shrinks as it decodes, so it still imports).
    QImage photo(9000, 4000, QImage::Format_RGB32);
    photo.fill(QColor(240, 240, 230));
    const QString file = test_env::freshDir(QStringLiteral("memory-photo")) + QStringLiteral("/pizarra.jpg");
    ASSERT_TRUE(photo.save(file, "JPG"));
    ASSERT_GT(qint64(photo.width()) * photo.height() * 4, qint64(QImageReader::allocationLimit()) << 20);

    const child_peak::Run run = importInChild(QStringLiteral("images"), file);
    EXPECT_TRUE(run.said.contains("finished ")) << run.said.constData();
    EXPECT_TRUE(run.said.contains("limit " + QByteArray::number(QImageReader::allocationLimit()) + "\n"))
        << run.said.constData();
    EXPECT_LT(run.peakBytes, qint64(512) << 20);
}

} // namespace
