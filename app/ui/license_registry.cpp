#include "ui/license_registry.h"

#include <QRegularExpression>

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
    for (const Collector &c : collectors())
        out += c();
    return out;
}

QStringList paragraphs(const QString &text)
{
    QString t = text;
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    static const QRegularExpression blank(QStringLiteral("\\n[ \\t]*\\n\\s*"));
    QStringList out;
    for (const QString &p : t.split(blank)) {
        const QString trimmed = p.trimmed();
        if (!trimmed.isEmpty())
            out.append(trimmed);
    }
    return out;
}

} // namespace license_registry
