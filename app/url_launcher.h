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

// The product's web site, a build-time setting ("" when not configured).
QString webSite();
// Test seam: another web site (none restores the built-in one).
void setWebSiteForTests(std::optional<QString> site);

} // namespace url_launcher
