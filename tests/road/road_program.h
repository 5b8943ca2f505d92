#pragma once

// Runs the real program with the stand-in driver library of road_driver.cpp
// and reads what the driver reported.
#include "support/study_server.h"
#include "support/test_env.h"
#include "account_service.h"

#include <QFile>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <string>

namespace road_program {

// The driver's "key=value" lines ("key" alone gives an empty value).
inline QMap<QString, QString> parseReport(const QString &path)
{
    QMap<QString, QString> values;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return values;
    for (const QByteArray &line : f.readAll().split('\n')) {
        const qsizetype eq = line.indexOf('=');
        if (!line.isEmpty())
            values.insert(QString::fromUtf8(line.left(eq < 0 ? line.size() : eq)),
                          eq < 0 ? QString() : QString::fromUtf8(line.mid(eq + 1)));
    }
    return values;
}

struct Run {
    bool ended = false;
    QMap<QString, QString> report;
    std::string context; // the program's output and what the driver reported, for failure messages
};

// Starts `program` with VELORA_APP_LIBRARY set to `driver` and the road's own
// settings (VELORA_HOME, VELORA_ROAD_SCRIPT, ...), in Spanish on the X server
// of $DISPLAY and with nothing of the machine's own settings, and waits for
// it to end; `reportFile` is where the driver writes.
inline Run run(const QString &program, const QString &driver, const QString &reportFile,
               const QMap<QString, QString> &settings, int timeoutMs = 300000)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"VELORA_WEB_URL", "VELORA_ASSET_DIR", "LC_ALL", "LC_MESSAGES", "LANGUAGE", "XDG_DATA_HOME"})
        env.remove(QLatin1String(name));
    env.insert(QStringLiteral("LANG"), QStringLiteral("es_ES.UTF-8"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("VELORA_APP_LIBRARY"), driver);
    env.insert(QStringLiteral("VELORA_ROAD_REPORT"), reportFile);
    for (auto it = settings.begin(); it != settings.end(); ++it)
        env.insert(it.key(), it.value());
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, {});
    Run out;
    if (!process.waitForStarted(10000))
        return out;
    QByteArray output;
    out.ended = test_env::waitUntil([&] {
        output += process.readAll();
        return process.state() == QProcess::NotRunning;
    }, timeoutMs);
    if (!out.ended) {
        process.kill();
        process.waitForFinished(5000);
    }
    out.report = parseReport(reportFile);
    out.context = QString::fromUtf8(output).toStdString() + "\nreported:";
    for (auto it = out.report.cbegin(); it != out.report.cend(); ++it)
        out.context += " " + it.key().toStdString() + (it.value().isEmpty() ? "" : "=" + it.value().toStdString());
    return out;
}

// Lucía's account on the study server (its owner, signing in with
// `password`), and the server's certificate written to `certificatePath`,
// where the program is told to trust it; false when the file cannot be written.
inline bool openLuciasAccount(const StudyServer &server, const QString &password, const QString &certificatePath)
{
    auto owner = accountServiceFor(server);
    awaitTask(owner->registerAccount(QStringLiteral("lucia"), QStringLiteral("Lucía"), password, true));
    QFile pem(certificatePath);
    if (!pem.open(QIODevice::WriteOnly))
        return false;
    pem.write(server.certificate().toPem());
    return true;
}

// Three subjects of cell biology, each a few sentences with a %1 for a mark
// of the page they stand on.
inline QStringList cellTopics()
{
    return {
        QStringLiteral("La mitocondria es el orgánulo donde ocurre la respiración celular%1. En su membrana interna "
                       "se encuentra la cadena de transporte de electrones, que bombea protones y permite "
                       "sintetizar ATP%1. "),
        QStringLiteral("El ribosoma traduce el ARN mensajero en proteínas%1. Sus dos subunidades se unen sobre el "
                       "ARN y leen cada codón para añadir un aminoácido a la cadena%1. "),
        QStringLiteral("El núcleo guarda el ADN de la célula eucariota%1. Su envoltura nuclear tiene poros que "
                       "controlan el paso de moléculas hacia el citoplasma%1. "),
    };
}

} // namespace road_program
