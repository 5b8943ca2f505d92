/*
 * Locates the bundled font files and registers them with Qt's font database. The outcome of the
 * first real attempt is kept in statics, and later calls just return it.
 */
#include "ui/fonts.h"

#include "core/files.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QStringList>
#include <QtDebug>

namespace fonts {

QString mathFontPath() { return core::files::assetDir() + QStringLiteral("/fonts/latinmodern-math.otf"); }

bool ensureLoaded()
{
    static bool attempted = false;
    static bool ok = false;
    if (attempted)
        return ok;
    // Leaves attempted unset, so a call made before the application object exists does not use up
    // the one attempt.
    if (!QGuiApplication::instance())
        return false;
    attempted = true;
    ok = true;
    const QString dir = core::files::assetDir() + QStringLiteral("/fonts/");
    static const char *const files[] = {
        "Inter-Regular.otf",    "Inter-Medium.otf",      "Inter-SemiBold.otf",  "Inter-Bold.otf",
        "Inter-Italic.otf",     "Fraunces-Regular.ttf",  "Fraunces-Medium.ttf", "Fraunces-SemiBold.ttf",
        "Fraunces-Bold.ttf",    "Fraunces-Italic.ttf",   "JetBrainsMono-Regular.ttf", "JetBrainsMono-SemiBold.ttf",
        "JetBrainsMono-Bold.ttf", "JetBrainsMono-Italic.ttf", "MaterialIcons-Regular.ttf",
        "latinmodern-math.otf",
    };
    for (const char *f : files) {
        // A negative id means failure; the loop goes on so that the remaining faces still load.
        if (QFontDatabase::addApplicationFont(dir + QLatin1String(f)) < 0) {
            qWarning("fonts: cannot load %s%s", qPrintable(dir), f);
            ok = false;
        }
    }
    return ok;
}

} // namespace fonts
