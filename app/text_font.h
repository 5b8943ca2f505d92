#pragma once

#include <QFont>
#include <QPaintDevice>
#include <QString>

#include "ui/fonts.h"

namespace text_font {

// A font of a text family for drawing on a device, always one of the faces
// the application ships, whatever the machine has: "monospace" is the bundled
// fixed-pitch face, "serif" the bundled serif one, and every other family
// (the "sans-serif" key, a document's own font) the text face. The size is in
// the device's pixels, converted through its resolution so that fractional
// sizes survive; laid out without hinting so that text wraps the same way at
// every scale.
inline QFont forFamily(const QString &family, double size, const QPaintDevice *device)
{
    QFont font;
    if (family == QLatin1String("monospace")) {
        font.setFamily(fonts::monoFamily());
        font.setStyleHint(QFont::Monospace);
    } else if (family == QLatin1String("serif")) {
        font.setFamily(fonts::displayFamily());
        font.setStyleHint(QFont::Serif);
    } else {
        font.setFamily(fonts::textFamily());
        font.setStyleHint(QFont::SansSerif);
    }
    const int dpi = device && device->logicalDpiY() > 0 ? device->logicalDpiY() : 96;
    font.setPointSizeF(size * 72.0 / dpi);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

} // namespace text_font
