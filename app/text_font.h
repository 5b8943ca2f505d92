#pragma once

#include <QFont>
#include <QPaintDevice>
#include <QString>

#include "ui/fonts.h"

namespace text_font {

// A font of a text family for drawing on a device: "monospace" is the bundled
// fixed-pitch face; "serif" (and families that are not installed) fall back by
// their class, anything else as sans-serif. The size is in the device's pixels, converted through
// its resolution so that fractional sizes survive; laid out without hinting
// so that text wraps the same way at every scale.
inline QFont forFamily(const QString &family, double size, const QPaintDevice *device)
{
    const bool mono = family == QLatin1String("monospace");
    QFont font(mono ? fonts::monoFamily() : family);
    if (family == QLatin1String("serif"))
        font.setStyleHint(QFont::Serif);
    else if (mono)
        font.setStyleHint(QFont::Monospace);
    else
        font.setStyleHint(QFont::SansSerif);
    const int dpi = device && device->logicalDpiY() > 0 ? device->logicalDpiY() : 96;
    font.setPointSizeF(size * 72.0 / dpi);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

} // namespace text_font
