#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// Licence notices of the components shipped with the program, read by the
// licence page.
struct LicenseEntry {
    QStringList packages;
    QStringList paragraphs;
};

namespace license_registry {
using Collector = std::function<QList<LicenseEntry>()>;

void addCollector(Collector collector);
// Every entry, collector by collector in registration order.
QList<LicenseEntry> collect();

// Splits a licence text into paragraphs at blank lines.
QStringList paragraphs(const QString &text);

// A licence text shipped in the asset folder (path relative to it), read as
// UTF-8 once and kept; empty, and read again next time, while it is missing.
QString assetText(const QString &relativePath);
} // namespace license_registry
