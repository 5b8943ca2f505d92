#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// What this process has moved through read or write calls so far, in bytes,
// from the kernel's count: field is "rchar" (read) or "wchar" (written). 0
// where the count cannot be read.
inline qint64 processIoBytes(const char *field)
{
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray &line : io.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().toLongLong();
    return 0;
}
