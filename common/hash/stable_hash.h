#pragma once

#include <QString>
#include <QStringView>

// Hashes of texts that stay the same on every run and machine, for keys that
// are stored: saved connections, review cards, glossary blocks, the math
// pages' explanations, practice lists and formula reviews.
namespace stable_hash {

// The content fingerprint of a text: two 32-bit hashes run side by side over
// its UTF-16 code units (FNV-1a, and a variant that starts elsewhere and adds
// a constant after each multiplication), written as 16 lowercase hexadecimal
// digits, the first hash first. Keys the glossary's blocks and the math
// pages' explanations, practice lists and formula reviews.
QString fingerprint(const QString &text);

// FNV-1a 64-bit over the text's UTF-16 code units, read as a signed 64-bit
// integer and written in lower-case base 16 ("-" and the magnitude when
// negative).
QString key(const QString &text);
// The integer that key writes.
qint64 hash64(const QString &text);
// key of a text whose hash64 is hash, written after prefix.
QString keyOf(qint64 hash, QStringView prefix = {});

} // namespace stable_hash
