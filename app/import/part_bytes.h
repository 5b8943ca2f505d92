#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

namespace office {

struct PartOrigin;

// The bytes of one part of a package, as a reader hands them to the
// document's model. A part of a package read from a file is not kept: it is
// read from the file again each time it is needed (a deck's photos are then
// in memory one slide at a time while it is drawn), after a check that the
// file still holds it as it was read. Otherwise the bytes are held. Copies
// share one reference; safe to read on several threads at once.
class PartBytes {
public:
    PartBytes() = default;
    // Held bytes.
    PartBytes(QByteArray bytes);
    PartBytes(std::shared_ptr<PartOrigin> origin, QString name, quint64 index, qint64 size, quint32 crc);

    // The part's bytes. Throws OfficeFormatException with the unreadable
    // file's message when the file no longer holds the part as it was read
    // (gone, changed or unreadable since). Empty when the re-reads of the
    // file's parts have spent the package's inflation budget.
    QByteArray read() const;
    // The same for every copy of one reference: a key for caches.
    const void *key() const { return _d.get(); }
    // True when the bytes are held rather than read again.
    bool held() const;

    friend bool operator==(const PartBytes &part, const QByteArray &bytes) { return part.read() == bytes; }

private:
    struct Data;
    std::shared_ptr<const Data> _d;
};

} // namespace office
