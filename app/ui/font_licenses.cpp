/*
 * Hands the licence registry one collector that builds an entry for each bundled face. Registering
 * reads no file; the texts are loaded when the registry runs the collector.
 */
#include "ui/font_licenses.h"

#include "ui/license_registry.h"

#include <utility>

namespace font_licenses {

void registerFontLicenses()
{
    // The registry does not filter duplicates, so a second registration would list each face
    // twice.
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    license_registry::addCollector([] {
        QList<LicenseEntry> out;
        static const std::pair<const char *, const char *> faces[] = {
            {"Fraunces", "fonts/Fraunces-OFL.txt"},
            {"Inter", "fonts/Inter-OFL.txt"},
            {"JetBrains Mono", "fonts/JetBrainsMono-LICENSE.txt"},
            {"Latin Modern Math", "fonts/LatinModernMath-GFL.txt"},
            {"Material Icons", "licenses/MaterialIcons-LICENSE.txt"},
        };
        for (const auto &[family, file] : faces)
            out.append(LicenseEntry{{QLatin1String(family)},
                                    license_registry::paragraphs(license_registry::assetText(QLatin1String(file)))});
        return out;
    });
}

} // namespace font_licenses
