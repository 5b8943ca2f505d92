/*
 * Keeps a process-wide list of collectors and runs them when the notices are wanted. The helpers
 * load a text from the asset folder and cut it into paragraphs for the collectors.
 */
#include "ui/license_registry.h"

#include "core/files.h"

#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QtDebug>

namespace license_registry {

namespace {
QList<Collector> &collectors()
{
    static QList<Collector> list;
    return list;
}
} // namespace

void addCollector(Collector collector) { collectors().append(std::move(collector)); }

QList<LicenseEntry> collect()
{
    QList<LicenseEntry> out;
    // Collectors run again on each call; only the texts read through assetText() are kept.
    for (const Collector &c : collectors())
        out += c();
    return out;
}

QStringList paragraphs(const QString &text)
{
    QString t = text;
    // The pattern below allows only spaces and tabs between two newlines, so a leftover carriage
    // return would hide a blank line.
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // The trailing \s* also takes further blank lines and the next paragraph's indent.
    static const QRegularExpression blank(QStringLiteral("\\n[ \\t]*\\n\\s*"));
    QStringList out;
    for (const QString &p : t.split(blank)) {
        const QString trimmed = p.trimmed();
        if (!trimmed.isEmpty())
            out.append(trimmed);
    }
    return out;
}

QString assetText(const QString &relativePath)
{
    static QHash<QString, QString> cache;
    auto it = cache.constFind(relativePath);
    if (it != cache.constEnd())
        return *it;
    const QString path = core::files::assetDir() + QLatin1Char('/') + relativePath;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        qWarning("licence text missing: %s", qPrintable(path));
        return QString();
    }
    const QString text = QString::fromUtf8(f.readAll());
    cache.insert(relativePath, text);
    return text;
}

} // namespace license_registry
