#pragma once

#include <QUrl>

#include <functional>
#include <optional>

// Opens links in the default browser.
namespace url_launcher {

// Asks the desktop to open the link; false when it could not.
bool launch(const QUrl &url);

// Test seam: replaces the desktop's launcher (none restores it).
void setLauncherForTests(std::function<bool(const QUrl &)> launcher);

// The product's web site from the settings of this run ("" when none is
// named, or the one named is neither https nor http on a loopback host).
QString webSite();
// Test seam: another web site (none restores the one of the settings).
void setWebSiteForTests(std::optional<QString> site);

} // namespace url_launcher
