#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class ChildProcess;

// Starts the short PowerShell scripts of the Windows speech services.
class PowerShell {
public:
    // The one object, made on first use.
    static PowerShell &instance();

    // Put in front of every script: UTF-8 output, and any error ends it.
    static const QString prefix;

    // Starts "powershell.exe" on the prefixed script, with the text's UTF-8
    // bytes on its standard input when one is given. Throws ProcessError when
    // PowerShell cannot be started.
    std::shared_ptr<ChildProcess> start(const QString &script, const std::optional<QString> &input = std::nullopt);

    // The program's arguments for a script (the prefix included).
    static QStringList arguments(const QString &script);
    // Base64 of the text's UTF-16 code units, each low byte first.
    static QString encode(const QString &text);
    // The text as a single-quoted PowerShell string.
    static QString quote(const QString &text);
};
