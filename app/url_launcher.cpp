/*
 * Opens links through the desktop and takes the web site from the settings, unless a test has
 * filled the function-local static in front of either, which then answers instead.
 */
#include "url_launcher.h"

#include "app_settings.h"

#include <QDesktopServices>

namespace url_launcher {

namespace {
std::function<bool(const QUrl &)> &seam()
{
    static std::function<bool(const QUrl &)> launcher;
    return launcher;
}
} // namespace

bool launch(const QUrl &url)
{
    if (seam())
        return seam()(url);
    return QDesktopServices::openUrl(url);
}

void setLauncherForTests(std::function<bool(const QUrl &)> launcher) { seam() = std::move(launcher); }

namespace {
std::optional<QString> &siteSeam()
{
    static std::optional<QString> site;
    return site;
}
} // namespace

// The settings are read even when a test's site is set, since value_or evaluates its argument
// first.
QString webSite() { return siteSeam().value_or(app_settings::current().webSite); }

void setWebSiteForTests(std::optional<QString> site) { siteSeam() = std::move(site); }

} // namespace url_launcher
