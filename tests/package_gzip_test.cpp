#include "package_gzip.h"

#include <QBuffer>

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

using package_gzip::Reader;

// A text of several blocks and pieces that compresses as the manifests do.
std::string sampleText()
{
    std::mt19937 rng(82);
    std::string text;
    while (text.size() < 3 * Reader::pieceSize + 12345)
        text += "[" + std::to_string(rng() % 100000) + "." + std::to_string(rng() % 100) + ",1" + "],";
    return text;
}

QByteArray gzipped(const std::string &text)
{
    package_gzip::Writer writer;
    writer.append(text);
    QByteArray out;
    for (const QByteArray &piece : writer.finish())
        out += piece;
    return out;
}

// All the output, by pieces or appended to one text.
std::string readAll(const QByteArray &gz, Reader::Inflate inflate, bool appending, qint64 limit)
{
    QBuffer device;
    device.setData(gz);
    device.open(QIODevice::ReadOnly);
    Reader reader(device, gz.size(), limit, inflate);
    std::string out;
    if (appending) {
        while (reader.appendTo(out) > 0) {
        }
    } else {
        for (std::string_view piece = reader.next(); !piece.empty(); piece = reader.next())
            out.append(piece);
    }
    EXPECT_EQ(reader.appendTo(out), 0u); // the end stays the end
    EXPECT_EQ(reader.produced(), qint64(out.size()));
    return out;
}

// The output is the same whether it is inflated ahead on a thread or in
// place, taken by pieces or appended; damage, a cut and the output limit are
// refused either way.
TEST(PackageGzip, ReadsAheadOrInPlaceAlike)
{
    const std::string text = sampleText();
    const std::string second = "{\"another\":\"member\"}";
    const QByteArray gz = gzipped(text) + gzipped(second);
    QByteArray damaged = gz;
    damaged[damaged.size() / 3] = char(damaged[damaged.size() / 3] ^ 0x55);
    for (Reader::Inflate inflate : {Reader::Inflate::ahead, Reader::Inflate::inPlace}) {
        for (bool appending : {false, true}) {
            SCOPED_TRACE(testing::Message() << "in place " << (inflate == Reader::Inflate::inPlace) << ", appending "
                                            << appending);
            EXPECT_EQ(readAll(gz, inflate, appending, 1 << 30), text + second);
            EXPECT_THROW(readAll(damaged, inflate, appending, 1 << 30), package_gzip::Error);
            EXPECT_THROW(readAll(gz.left(gz.size() - 5), inflate, appending, 1 << 30), package_gzip::Error);
            EXPECT_THROW(readAll(gz, inflate, appending, qint64(text.size())), package_gzip::Error);
        }
    }
}

} // namespace
