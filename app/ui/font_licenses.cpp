#include "ui/font_licenses.h"

#include "core/files.h"
#include "ui/license_registry.h"

#include <QFile>
#include <QHash>
#include <QtDebug>

#include <utility>

namespace font_licenses {

namespace {
// The licence text of a bundled face, by its file name in the asset folder.
QString licenseText(const QString &file)
{
    static QHash<QString, QString> cache;
    auto it = cache.constFind(file);
    if (it != cache.constEnd())
        return *it;
    const QString path = core::files::assetDir() + QStringLiteral("/fonts/") + file;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        qWarning("font licence missing: %s", qPrintable(path));
        return QString(); // not cached: a later look may find it
    }
    const QString text = QString::fromUtf8(f.readAll());
    cache.insert(file, text);
    return text;
}
} // namespace

void registerFontLicenses()
{
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    license_registry::addCollector([] {
        QList<LicenseEntry> out;
        static const std::pair<const char *, const char *> faces[] = {
            {"Fraunces", "Fraunces-OFL.txt"},
            {"Inter", "Inter-OFL.txt"},
            {"JetBrains Mono", "JetBrainsMono-LICENSE.txt"},
            {"Latin Modern Math", "LatinModernMath-GFL.txt"},
        };
        for (const auto &[family, file] : faces)
            out.append(LicenseEntry{{QLatin1String(family)}, license_registry::paragraphs(licenseText(QLatin1String(file)))});
        return out;
    });
}

} // namespace font_licenses
