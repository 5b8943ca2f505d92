#pragma once

#include <QString>

namespace glossary {

// The content fingerprint of a text: two 32-bit hashes run side by side over
// its UTF-16 code units (FNV-1a, and a variant that starts elsewhere and adds
// a constant after each multiplication), written as 16 lowercase hexadecimal
// digits, the first hash first. Keys the glossary's blocks and the math
// pages' explanations, practice lists and formula reviews.
QString stableHash(const QString &text);

} // namespace glossary
