/*
 * Builds the kit's text styles through one helper that turns family, size, weight, line height and
 * spacing into a TextStyle without a colour. Each named style sits in a function-local static,
 * made on first use and returned by reference, so callers share one instance. Colour goes onto
 * copies: theme() maps the shared styles onto the roles of a TextTheme, and some styles fill
 * several roles.
 */
#include "ui/app_type.h"

#include "ui/app_space.h"
#include "ui/fonts.h"

namespace {

TextStyle make(const QString &family, int px, int weight, qreal lineHeight, qreal letterSpacing = 0)
{
    // Called for every style, so whichever is asked for first loads the fonts.
    fonts::ensureLoaded();
    QFont f(family);
    f.setPixelSize(px);
    f.setWeight(QFont::Weight(weight));
    if (letterSpacing != 0)
        f.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    f.setHintingPreference(QFont::PreferNoHinting);
    // QFont has no line height of its own, so it travels beside the font.
    return TextStyle{f, lineHeight, QColor()};
}

// The -0.2 is in pixels, not relative to the size: 22 and 120 pixel text tighten equally per
// letter.
TextStyle displayStyle(int px, qreal lineHeight) { return make(fonts::displayFamily(), px, 600, lineHeight, -0.2); }

} // namespace

const TextStyle &AppType::display()
{
    static const TextStyle s = displayStyle(40, 46);
    return s;
}
const TextStyle &AppType::displayPhone()
{
    static const TextStyle s = displayStyle(32, 38);
    return s;
}
const TextStyle &AppType::headline()
{
    static const TextStyle s = displayStyle(28, 34);
    return s;
}
const TextStyle &AppType::title()
{
    static const TextStyle s = displayStyle(22, 28);
    return s;
}
const TextStyle &AppType::countdown()
{
    static const TextStyle s = displayStyle(120, 120);
    return s;
}
const TextStyle &AppType::titleMedium()
{
    static const TextStyle s = make(fonts::textFamily(), 17, 600, 24);
    return s;
}
const TextStyle &AppType::code()
{
    static const TextStyle s = [] {
        TextStyle c = make(fonts::monoFamily(), 17, 600, 24, 2);
        // Guides font matching towards a fixed-width face if the named family is not available.
        c.font.setStyleHint(QFont::Monospace);
        return c;
    }();
    return s;
}
const TextStyle &AppType::labelLarge()
{
    static const TextStyle s = make(fonts::textFamily(), 14, 600, 18);
    return s;
}
const TextStyle &AppType::bodyLarge()
{
    static const TextStyle s = make(fonts::textFamily(), 17, 400, 28);
    return s;
}
const TextStyle &AppType::bodyMedium()
{
    static const TextStyle s = make(fonts::textFamily(), 16, 400, 24);
    return s;
}
const TextStyle &AppType::bodySmall()
{
    static const TextStyle s = make(fonts::textFamily(), 14, 400, 20);
    return s;
}
const TextStyle &AppType::labelMedium()
{
    static const TextStyle s = make(fonts::textFamily(), 12, 500, 16);
    return s;
}
const TextStyle &AppType::labelSmall()
{
    static const TextStyle s = make(fonts::textFamily(), 11, 700, 14, 1.2);
    return s;
}

const TextStyle &AppType::screenTitle(const QWidget *context)
{
    // Chosen from the width at the time of the call; a caller must ask again after a resize across
    // the breakpoint.
    return AppSpace::isCompact(context) ? displayPhone() : display();
}

TextTheme AppType::theme(const QColor &c)
{
    TextTheme t;
    t.displayLarge = display().withColor(c);
    t.displayMedium = displayPhone().withColor(c);
    // headline() serves three roles here, so changing it alters all of them.
    t.displaySmall = headline().withColor(c);
    t.headlineLarge = headline().withColor(c);
    t.headlineMedium = headline().withColor(c);
    t.headlineSmall = title().withColor(c);
    t.titleLarge = title().withColor(c);
    t.titleMedium = titleMedium().withColor(c);
    t.titleSmall = labelLarge().withColor(c);
    t.bodyLarge = bodyLarge().withColor(c);
    t.bodyMedium = bodyMedium().withColor(c);
    t.bodySmall = bodySmall().withColor(c);
    t.labelLarge = labelLarge().withColor(c);
    t.labelMedium = labelMedium().withColor(c);
    t.labelSmall = labelSmall().withColor(c);
    return t;
}
