#include "windows/powershell.h"

#include "windows/child_process.h"

const QString PowerShell::prefix =
    QStringLiteral("[Console]::OutputEncoding = [System.Text.Encoding]::UTF8; $ErrorActionPreference = 'Stop'; ");

PowerShell &PowerShell::instance()
{
    static PowerShell shell;
    return shell;
}

std::shared_ptr<ChildProcess> PowerShell::start(const QString &script, const std::optional<QString> &input)
{
    std::optional<QByteArray> bytes;
    if (input)
        bytes = input->toUtf8();
    return ChildProcess::start(QStringLiteral("powershell.exe"), arguments(script), bytes);
}

QStringList PowerShell::arguments(const QString &script)
{
    return {QStringLiteral("-NoProfile"),      QStringLiteral("-NonInteractive"), QStringLiteral("-ExecutionPolicy"),
            QStringLiteral("Bypass"),          QStringLiteral("-EncodedCommand"), encode(prefix + script)};
}

QString PowerShell::encode(const QString &text)
{
    QByteArray bytes;
    bytes.reserve(text.size() * 2);
    for (const QChar c : text) {
        bytes.append(char(c.unicode() & 0xff));
        bytes.append(char(c.unicode() >> 8));
    }
    return QString::fromLatin1(bytes.toBase64());
}

QString PowerShell::quote(const QString &text)
{
    // PowerShell reads each of these as a single quote, and a doubled one as
    // one literal character of the string: doubling every one of them keeps
    // the text inside its quotes whichever kind it holds.
    QString out;
    out.reserve(text.size() + 2);
    out += u'\'';
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        out += c;
        if (u == u'\'' || (u >= 0x2018 && u <= 0x201B))
            out += c;
    }
    out += u'\'';
    return out;
}
