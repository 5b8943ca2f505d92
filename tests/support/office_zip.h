#pragma once

#include <QByteArray>
#include <QString>

#include <zlib.h>

#include <functional>
#include <optional>
#include <vector>

// Zip archives and Office packages built in memory for tests, including
// damaged and hostile ones (sizes that lie, streams that inflate without end).
namespace office_zip {

struct Entry {
    Entry(QString name, QByteArray data, bool deflate = true, std::optional<quint32> declaredSize = std::nullopt,
          std::function<QByteArray()> rawDeflate = {}, std::optional<quint32> crc = std::nullopt)
        : name(std::move(name)), data(std::move(data)), deflate(deflate), declaredSize(declaredSize),
          rawDeflate(std::move(rawDeflate)), crc(crc)
    {
    }
    QString name;
    QByteArray data;
    bool deflate = true;
    // Written in place of the real uncompressed size.
    std::optional<quint32> declaredSize;
    // Produces the raw deflate stream instead of `data` (for streams too large to hold inflated).
    std::function<QByteArray()> rawDeflate;
    // Written in place of the checksum of `data`.
    std::optional<quint32> crc;
};

// The checksum of `bytes` zero bytes.
inline quint32 zerosCrc(qint64 bytes)
{
    static const QByteArray zeros(1 << 20, '\0');
    uLong crc = crc32(0, nullptr, 0);
    for (qint64 left = bytes; left > 0; left -= zeros.size())
        crc = crc32(crc, reinterpret_cast<const Bytef *>(zeros.constData()), uInt(std::min<qint64>(left, zeros.size())));
    return quint32(crc);
}

// Deflate of data in one call: windowBits -15 gives a raw stream, 15 + 16 a gzip member.
inline QByteArray deflateBytes(const QByteArray &data, int windowBits, int level = 6)
{
    z_stream z{};
    deflateInit2(&z, level, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
    QByteArray out(qsizetype(deflateBound(&z, uLong(data.size()))), Qt::Uninitialized);
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(qsizetype(z.total_out));
    deflateEnd(&z);
    return out;
}

inline QByteArray rawDeflate(const QByteArray &data) { return deflateBytes(data, -15); }

// A deflate stream (raw for windowBits -15, gzip for 15 + 16) of `head`,
// then `bytes` bytes of `fill` repeated, then `tail`, deflated as it is made:
// the inflated text is never held.
inline QByteArray deflatedRepeats(int windowBits, const QByteArray &head, const QByteArray &fill, qint64 bytes,
                                  const QByteArray &tail = {})
{
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, windowBits, 9, Z_DEFAULT_STRATEGY);
    QByteArray out;
    QByteArray chunk(1 << 16, Qt::Uninitialized);
    auto feed = [&](const QByteArray &data, int flush) {
        z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
        z.avail_in = uInt(data.size());
        do {
            z.next_out = reinterpret_cast<Bytef *>(chunk.data());
            z.avail_out = uInt(chunk.size());
            deflate(&z, flush);
            out.append(chunk.constData(), chunk.size() - qsizetype(z.avail_out));
        } while (z.avail_out == 0);
    };
    feed(head, Z_NO_FLUSH);
    const QByteArray block = fill.repeated(qsizetype((1 << 20) / fill.size()));
    for (qint64 left = bytes; left > 0; left -= block.size())
        feed(left >= block.size() ? block : block.left(qsizetype(left)), Z_NO_FLUSH);
    feed(tail, Z_FINISH);
    deflateEnd(&z);
    return out;
}

// A raw deflate stream of `bytes` zero bytes, made without holding them.
inline QByteArray deflatedZeros(qint64 bytes) { return deflatedRepeats(-15, {}, QByteArray(1, '\0'), bytes); }

inline void put16(QByteArray &out, quint32 v)
{
    out.append(char(v & 0xFF));
    out.append(char((v >> 8) & 0xFF));
}

inline void put32(QByteArray &out, quint32 v)
{
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

inline QByteArray build(const std::vector<Entry> &entries)
{
    QByteArray out, central;
    for (const Entry &e : entries) {
        const QByteArray name = e.name.toUtf8();
        const QByteArray stored = e.rawDeflate ? e.rawDeflate() : e.deflate ? rawDeflate(e.data) : e.data;
        const bool deflated = e.rawDeflate || e.deflate;
        const quint32 crc = e.crc.value_or(
            quint32(crc32(0, reinterpret_cast<const Bytef *>(e.data.constData()), uInt(e.data.size()))));
        const quint32 size = e.declaredSize.value_or(quint32(e.data.size()));
        const quint32 offset = quint32(out.size());
        auto header = [&](QByteArray &to, bool centralRecord) {
            put32(to, centralRecord ? 0x02014b50 : 0x04034b50);
            if (centralRecord)
                put16(to, 20);
            put16(to, 20);
            put16(to, 0x0800); // names in UTF-8
            put16(to, deflated ? 8 : 0);
            put16(to, 0);
            put16(to, 0x21);
            put32(to, crc);
            put32(to, quint32(stored.size()));
            put32(to, size);
            put16(to, quint32(name.size()));
            put16(to, 0);
            if (centralRecord) {
                put16(to, 0);
                put16(to, 0);
                put16(to, 0);
                put32(to, 0);
                put32(to, offset);
            }
            to.append(name);
        };
        header(out, false);
        out.append(stored);
        header(central, true);
    }
    const quint32 centralOffset = quint32(out.size());
    out.append(central);
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, quint32(entries.size()));
    put16(out, quint32(entries.size()));
    put32(out, quint32(central.size()));
    put32(out, centralOffset);
    put16(out, 0);
    return out;
}

// The namespaces of a main document part.
inline const char *const wordNamespaces =
    R"(xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" )"
    R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" )"
    R"(xmlns:wp="http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing" )"
    R"(xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" )"
    R"(xmlns:pic="http://schemas.openxmlformats.org/drawingml/2006/picture")";

// A .docx package whose body holds the given XML; styles, numbering and
// relationships of the main part are added when given, then any further parts.
inline QByteArray docx(const QString &body, const QString &styles = {}, const QString &numbering = {},
                       const QString &relationships = {}, std::vector<Entry> more = {})
{
    std::vector<Entry> entries;
    entries.push_back({QStringLiteral("[Content_Types].xml"),
                       QByteArray(R"(<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"/>)")});
    entries.push_back({QStringLiteral("word/document.xml"),
                       (QStringLiteral(R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><w:document )")
                        + QLatin1String(wordNamespaces) + QStringLiteral("><w:body>") + body
                        + QStringLiteral("</w:body></w:document>"))
                           .toUtf8()});
    auto wrap = [](const QString &root, const QString &inside) {
        return (QStringLiteral(R"(<?xml version="1.0"?><w:%1 )").arg(root) + QLatin1String(wordNamespaces)
                + QLatin1Char('>') + inside + QStringLiteral("</w:%1>").arg(root))
            .toUtf8();
    };
    if (!styles.isEmpty())
        entries.push_back({QStringLiteral("word/styles.xml"), wrap(QStringLiteral("styles"), styles)});
    if (!numbering.isEmpty())
        entries.push_back({QStringLiteral("word/numbering.xml"), wrap(QStringLiteral("numbering"), numbering)});
    if (!relationships.isEmpty())
        entries.push_back(
            {QStringLiteral("word/_rels/document.xml.rels"),
             (QStringLiteral(R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)")
              + relationships + QStringLiteral("</Relationships>"))
                 .toUtf8()});
    for (Entry &e : more)
        entries.push_back(std::move(e));
    return build(entries);
}

// A paragraph of plain text runs.
inline QString para(const QString &text, const QString &properties = {})
{
    return QStringLiteral("<w:p>") + (properties.isEmpty() ? QString() : QStringLiteral("<w:pPr>") + properties + QStringLiteral("</w:pPr>"))
        + QStringLiteral(R"(<w:r><w:t xml:space="preserve">)") + text.toHtmlEscaped() + QStringLiteral("</w:t></w:r></w:p>");
}

} // namespace office_zip
