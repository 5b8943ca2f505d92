// The PowerShell scripts of the speech services: quoting, encoding, the exact
// script texts, and what reaches "powershell.exe" (a stand-in on PATH here).
#include "support/test_env.h"
#include "support/wait_task.h"

#include "windows/child_process.h"
#include "windows/powershell.h"
#include "windows/speech_engine.h"
#include "windows/speech_scripts.h"
#include "windows/windows_speech.h"
#include "windows/windows_transcription.h"
#include "build_paths.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

// Tests the scripts at three depths: quoting and encoding on their own, whole scripts against
// stored texts, and a real child process whose arguments and input are read back. readQuoted and
// decodeCommand undo PowerShell::quote and PowerShell::encode, so a test can compare the value
// that arrives instead of its escaped form. The process test needs the fixture to put its shell
// script first on PATH before the engine starts a job, and each job to end before its recorded
// files are read.
const QString kPath = QStringLiteral(u"C:\\Users\\D\u2019Angelo\\AppData\\Roaming\\velora\\recordings\\rec-1-2.wav");

QString golden(const QString &name)
{
    QFile file((QString::fromUtf8(VELORA_GOLDEN_DIR) + QStringLiteral("/")) + name);
    // A file that cannot be opened gives a text no script equals, so the comparison fails and
    // prints the file's name.
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("missing golden file ") + name;
    QString text = QString::fromUtf8(file.readAll());
    // Takes off one final newline, which the stored file may have and the script does not; a
    // second one would still count as a difference.
    if (text.endsWith(u'\n'))
        text.chop(1);
    return text;
}

bool isQuote(QChar c) { return c == u'\'' || (c.unicode() >= 0x2018 && c.unicode() <= 0x201B); }

// Reads a single-quoted string the way PowerShell does from the quote at
// `at`: any of the five single quotes ends it unless another follows, and a
// doubled one stands for one character. Gives the string and the index after it.
std::pair<QString, qsizetype> readQuoted(const QString &script, qsizetype at)
{
    // For 'it''s' read from index 0, the quotes at 3 and 4 give one character, the quote at 6 ends
    // the string, and the result is it's with index 7. The index is -1 when no quote closes the
    // string.
    QString out;
    for (qsizetype i = at + 1; i < script.size(); ++i) {
        if (!isQuote(script[i])) {
            out += script[i];
            continue;
        }
        // The pair need not be two equal signs: the second one is the character kept.
        if (i + 1 < script.size() && isQuote(script[i + 1])) {
            out += script[i + 1];
            ++i;
            continue;
        }
        return {out, i + 1};
    }
    return {out, -1};
}

QString decodeCommand(const QString &base64)
{
    const QByteArray bytes = QByteArray::fromBase64(base64.toLatin1());
    // Two bytes make one UTF-16 unit, hence half the size. The cast reads them in the machine's
    // own byte order, so this works on a little-endian host.
    return QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData()), bytes.size() / 2);
}

} // namespace

TEST(PowerShell, QuoteDoublesEverySingleQuote)
{
    // Each kind of quote is doubled with itself, not turned into the ASCII one, and an empty text
    // still gives a pair of quotes.
    const struct {
        QString text, quoted;
    } cases[] = {
        {QStringLiteral("es"), QStringLiteral("'es'")},
        {QString(), QStringLiteral("''")},
        {QStringLiteral("it's"), QStringLiteral("'it''s'")},
        {QStringLiteral(u"\u2018a\u2019"), QStringLiteral(u"'\u2018\u2018a\u2019\u2019'")},
        {QStringLiteral(u"\u201Ab\u201B"), QStringLiteral(u"'\u201A\u201Ab\u201B\u201B'")},
        {QStringLiteral(u"'\u2018\u2019\u201A\u201B"), QStringLiteral(u"'''\u2018\u2018\u2019\u2019\u201A\u201A\u201B\u201B'")},
        // Double quotes and the other signs PowerShell reads inside double quotes stay as they are.
        {QStringLiteral("say \"$x\" `n"), QStringLiteral("'say \"$x\" `n'")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(PowerShell::quote(c.text), c.quoted) << c.text.toStdString();
}

TEST(PowerShell, QuotedPathsAndLanguagesStayInsideTheirString)
{
    // A folder name with each kind of single quote, and a language that tries
    // to close the string and run a command of its own.
    for (const QChar q : {QChar(u'\''), QChar(0x2018), QChar(0x2019), QChar(0x201A), QChar(0x201B)}) {
        const QString path = QStringLiteral("C:\\Users\\D") + q + QStringLiteral("Angelo\\rec-1-2.wav");
        const QString script = speech_scripts::transcription(QStringLiteral("en"), path);
        // The searched text is 19 characters long, so this is the index of the opening quote
        // itself, where readQuoted has to start.
        const qsizetype open = script.indexOf(QStringLiteral("SetInputToWaveFile(")) + 19;
        const auto [literal, end] = readQuoted(script, open);
        EXPECT_EQ(literal, path);
        // Equal text alone is not enough: the script's own code must follow at once, which shows
        // the string closed where the script meant it to.
        EXPECT_TRUE(script.mid(end).startsWith(QStringLiteral("); while ($true)"))) << script.mid(end, 20).toStdString();

        // The language also ends in a quote, so three stand in a row in the script: the first two
        // are read as one character and the third closes the string.
        const QString language = QStringLiteral("es") + q + QStringLiteral(" } ; Remove-Item C:\\ ; { ") + q;
        const QString speech = speech_scripts::speak(language);
        const qsizetype at = speech.indexOf(QStringLiteral("-eq ")) + 4;
        const auto [name, after] = readQuoted(speech, at);
        EXPECT_EQ(name, language);
        EXPECT_TRUE(speech.mid(after).startsWith(QStringLiteral(" } | Select-Object -First 1; ")));
    }
}

TEST(PowerShell, EncodeIsBase64OfUtf16LowByteFirst)
{
    EXPECT_EQ(PowerShell::encode(QStringLiteral("a")), QStringLiteral("YQA="));
    // ñ is F1 00, € is AC 20, 𝄞 is the pair 34 D8 1E DD.
    EXPECT_EQ(PowerShell::encode(QStringLiteral(u"ñ€")), QStringLiteral("8QCsIA=="));
    EXPECT_EQ(PowerShell::encode(QStringLiteral(u"𝄞")), QStringLiteral("NNge3Q=="));
    EXPECT_EQ(PowerShell::encode(QString()), QString());
}

TEST(PowerShell, ScriptsAreTheGoldenTexts)
{
    EXPECT_EQ(speech_scripts::speak(QStringLiteral("es")), golden(QStringLiteral("speech_es.ps1")));
    EXPECT_EQ(speech_scripts::availability(QStringLiteral("en")),
              golden(QStringLiteral("availability_en.ps1")));
    // The path holds a U+2019, so this stored text also fixes how a curly quote is doubled inside
    // a whole script. Changing kPath means changing the golden file too.
    EXPECT_EQ(speech_scripts::transcription(QStringLiteral("en"), kPath),
              golden(QStringLiteral("transcription_en.ps1")));
    EXPECT_EQ(speech_scripts::dictation(QStringLiteral("es")), golden(QStringLiteral("dictation_es.ps1")));
}

// A "powershell.exe" first on PATH that keeps its arguments and standard input.
class FakePowerShell : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = test_env::freshDir(QStringLiteral("fake-powershell"));
        QFile program(dir + QStringLiteral("/powershell.exe"));
        ASSERT_TRUE(program.open(QIODevice::WriteOnly));
        // Writes one argument per line, then copies standard input until it is closed, so a job
        // that left it open would never get to print "ready". Both files land beside the program.
        program.write("#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/args\"\n"
                      "cat > \"$(dirname \"$0\")/stdin\"\necho ready\n");
        // Closed before any job starts: the text must be on disk, and Linux refuses to run a file
        // still open for writing.
        program.close();
        program.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        oldPath = qgetenv("PATH");
        // The old PATH stays behind the new folder because the script itself needs dirname and cat
        // from it.
        qputenv("PATH", dir.toUtf8() + ':' + oldPath);
    }
    void TearDown() override { qputenv("PATH", oldPath); }

    QStringList arguments() const
    {
        QFile file(dir + QStringLiteral("/args"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts)
                                              : QStringList();
    }
    QByteArray input() const
    {
        // "missing" tells a program that never ran from one that received empty input, which three
        // of the jobs expect.
        QFile file(dir + QStringLiteral("/stdin"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("missing");
    }

    QString dir;
    QByteArray oldPath;
};

TEST_F(FakePowerShell, EachJobRunsItsScriptWithThePrefixAndItsInput)
{
    PowerShellEngine engine;
    const QString text = QStringLiteral(u"Hola, D’Angelo.\n\nAdiós");
    // The jobs are functions so that each process starts only at its turn in the loop; started
    // together, they would overwrite the same args and stdin files.
    const struct {
        std::function<std::shared_ptr<ChildProcess>()> start;
        QString script;
        QByteArray input;
    } jobs[] = {
        {[&] { return engine.speak(QStringLiteral("es"), text); }, speech_scripts::speak(QStringLiteral("es")),
         text.toUtf8()},
        {[&] { return engine.available(QStringLiteral("en")); },
         speech_scripts::availability(QStringLiteral("en")), QByteArray()},
        {[&] { return engine.transcribe(QStringLiteral("en"), kPath); },
         speech_scripts::transcription(QStringLiteral("en"), kPath), QByteArray()},
        {[&] { return engine.dictate(QStringLiteral("es")); }, speech_scripts::dictation(QStringLiteral("es")),
         QByteArray()},
    };
    for (const auto &job : jobs) {
        const ChildProcess::Result result = wait_task::wait(job.start()->collect());
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.lines, QStringList{QStringLiteral("ready")});
        const QStringList args = arguments();
        // Stops the test here if the count is wrong, since args[5] is read below.
        ASSERT_EQ(args.size(), 6);
        EXPECT_EQ(args.mid(0, 5), (QStringList{"-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass",
                                               "-EncodedCommand"}));
        EXPECT_EQ(decodeCommand(args[5]),
                  QStringLiteral("[Console]::OutputEncoding = [System.Text.Encoding]::UTF8; "
                                 "$ErrorActionPreference = 'Stop'; ") +
                      job.script);
        // The spoken text, with its curly quote, blank line and accent, arrives as UTF-8 on
        // standard input and is no part of the script.
        EXPECT_EQ(input(), job.input);
    }
}
