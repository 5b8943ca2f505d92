#include "ui/font_licenses.h"

#include "core/files.h"
#include "ui/license_registry.h"

#include <QFile>
#include <QHash>
#include <QtDebug>

namespace font_licenses {

namespace {
QString licenseText(const QString &font)
{
    static QHash<QString, QString> cache;
    auto it = cache.constFind(font);
    if (it != cache.constEnd())
        return *it;
    const QString path = core::files::assetDir() + QStringLiteral("/fonts/") + font + QStringLiteral("-OFL.txt");
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        qWarning("font licence missing: %s", qPrintable(path));
        return QString(); // not cached: a later look may find it
    }
    const QString text = QString::fromUtf8(f.readAll());
    cache.insert(font, text);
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
        for (const char *font : {"Fraunces", "Inter"})
            out.append(LicenseEntry{{QLatin1String(font)}, license_registry::paragraphs(licenseText(QLatin1String(font)))});
        return out;
    });
}

} // namespace font_licenses
