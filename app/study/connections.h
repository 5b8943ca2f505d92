#pragma once

#include <QString>

// Connections between the pages of a study set, and the stable text hash that
// keys saved connections and review cards.
namespace connections {

// FNV-1a 64-bit over the text's UTF-16 code units, read as a signed 64-bit
// integer and written in lower-case base 16 ("-" and the magnitude when
// negative). The same text gives the same key on every run and machine.
QString stableKey(const QString &text);

} // namespace connections
