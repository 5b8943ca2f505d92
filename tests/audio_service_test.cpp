#include "audio_service.h"

#include "core/errors.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <optional>

namespace {

QString makeFile(const QString &path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write("RIFF");
    return path;
}

// The sentence of the FormatError the deletion ends with, or none.
QCoro::Task<std::optional<QString>> errorOf(QString name)
{
    try {
        co_await AudioService::instance().deleteRecording(name);
    } catch (const FormatError &e) {
        co_return e.message();
    }
    co_return std::nullopt;
}

TEST(AudioServiceDelete, deletesARecordingOfEitherStoredExtension)
{
    for (const QString &name : {QStringLiteral("rec-1717171717171717-5.wav"), QStringLiteral("rec-1717171717171717-6.m4a")}) {
        SCOPED_TRACE(name.toStdString());
        const QString path = makeFile(AudioService::recordingsDir() + QLatin1Char('/') + name);
        const QString neighbour = makeFile(AudioService::recordingsDir() + QStringLiteral("/rec-1-1.wav"));
        EXPECT_EQ(QCoro::waitFor(errorOf(name)), std::nullopt);
        EXPECT_FALSE(QFileInfo::exists(path));
        EXPECT_TRUE(QFileInfo::exists(neighbour));
    }
}

TEST(AudioServiceDelete, aMissingFileIsNoError)
{
    EXPECT_EQ(QCoro::waitFor(errorOf(QStringLiteral("rec-9-9.wav"))), std::nullopt);
}

TEST(AudioServiceDelete, refusesANameOutsideThePatternBeforeTouchingTheDisk)
{
    // Every name points at a file that exists, so a missing check would delete it.
    const QString home = test_env::home();
    const QString dir = AudioService::recordingsDir();
    struct Case {
        QString name;
        QString target;
    };
    const Case cases[] = {
        {QStringLiteral("../victim"), makeFile(home + QStringLiteral("/victim"))},
        {QStringLiteral("../rec-1-2.wav"), makeFile(home + QStringLiteral("/rec-1-2.wav"))},
        {QStringLiteral("rec-1-2.wav\n"), makeFile(dir + QStringLiteral("/rec-1-2.wav\n"))},
        {QStringLiteral("rec-1-2.mp3"), makeFile(dir + QStringLiteral("/rec-1-2.mp3"))},
        {QStringLiteral("rec-1.wav"), makeFile(dir + QStringLiteral("/rec-1.wav"))},
        {QStringLiteral("REC-1-2.wav"), makeFile(dir + QStringLiteral("/REC-1-2.wav"))},
        {QStringLiteral(""), dir},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(QCoro::waitFor(errorOf(c.name)), QStringLiteral("Grabación inválida"));
        EXPECT_TRUE(QFileInfo::exists(c.target));
    }
}

} // namespace
