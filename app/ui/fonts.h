#pragma once

#include <QString>

// The font families shipped beside the application library (asset folder
// "fonts/"): Fraunces for display text, Inter for text, JetBrains Mono for
// code and every fixed-pitch text, Latin Modern Math for typeset formulas, and
// the Material icon font whose ligatures turn icon names into glyphs. Always
// name a face by its family here: a system alias such as "monospace" resolves
// to whatever the machine happens to have.
namespace fonts {

inline QString displayFamily() { return QStringLiteral("Fraunces"); }
inline QString textFamily() { return QStringLiteral("Inter"); }
inline QString monoFamily() { return QStringLiteral("JetBrains Mono"); }
inline QString iconFamily() { return QStringLiteral("Material Icons"); }
inline QString mathFamily() { return QStringLiteral("Latin Modern Math"); }
// The math font's file, which the typesetter reads glyph by glyph.
QString mathFontPath();

// Registers the bundled font files with the font database, once per process.
// Needs a QGuiApplication. Returns false when any file could not be loaded
// (the interface then falls back to the system's fonts).
bool ensureLoaded();

} // namespace fonts
