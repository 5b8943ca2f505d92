/*
 * Builds PowerShell scripts that speak, recognise and transcribe through System.Speech. The three
 * recognition scripts start with the text from recognizer, which leaves its choice in $info, and
 * each tests $info before using it. Values from the caller pass through PowerShell::quote on their
 * way into the script text. Results come back on standard output and through the exit code.
 */
#include "windows/speech_scripts.h"

#include "windows/powershell.h"

namespace speech_scripts {

QString speak(const QString &language)
{
    // The text to speak comes through standard input, so it needs no quoting and is not part of
    // the script. Its raw bytes are decoded as UTF-8 here, which keeps the console's code page out
    // of it. Speak blocks until the sound has ended, so exit 0 follows the last word.
    return QStringLiteral("Add-Type -AssemblyName System.Speech; "
                          "$speaker = New-Object System.Speech.Synthesis.SpeechSynthesizer; "
                          "$voice = $speaker.GetInstalledVoices() | Where-Object { $_.Enabled -and "
                          "$_.VoiceInfo.Culture.TwoLetterISOLanguageName -eq ") +
           PowerShell::quote(language) +
           QStringLiteral(" } | Select-Object -First 1; "
                          "if ($voice) { $speaker.SelectVoice($voice.VoiceInfo.Name) } "
                          "elseif ($speaker.GetInstalledVoices().Count -eq 0) { exit 3 }; "
                          "$stdin = [Console]::OpenStandardInput(); $buffer = New-Object System.IO.MemoryStream; "
                          "$stdin.CopyTo($buffer); $text = [System.Text.Encoding]::UTF8.GetString($buffer.ToArray()); "
                          "$speaker.Speak($text); exit 0");
}

QString recognizer(const QString &language)
{
    // Ends with a semicolon and a space so that callers can append statements directly. Without a
    // match $info is null and the script goes on: the exit code is left to the caller's part.
    return QStringLiteral("Add-Type -AssemblyName System.Speech; "
                          "$info = [System.Speech.Recognition.SpeechRecognitionEngine]::InstalledRecognizers() | "
                          "Where-Object { $_.Culture.TwoLetterISOLanguageName -eq ") +
           PowerShell::quote(language) + QStringLiteral(" } | Select-Object -First 1; ");
}

QString availability(const QString &language)
{
    return recognizer(language) +
           QStringLiteral("if ($info) { Write-Output $info.Culture.Name; exit 0 } else { exit 3 }");
}

QString transcription(const QString &language, const QString &wavPath)
{
    // A null result ends the loop, so the silence allowed before a phrase is set to 12 hours: with
    // a short limit a long quiet stretch would look like the end of the file. The `t in the format
    // string is PowerShell's tab, and [int] rounds to whole milliseconds: a phrase that begins at
    // 1.5 s is written as 1500, a tab and its text.
    return recognizer(language) +
           QStringLiteral("if (-not $info) { exit 3 }; "
                          "$engine = New-Object System.Speech.Recognition.SpeechRecognitionEngine($info); "
                          "$engine.LoadGrammar((New-Object System.Speech.Recognition.DictationGrammar)); "
                          "$engine.InitialSilenceTimeout = [TimeSpan]::FromHours(12); "
                          "$engine.BabbleTimeout = [TimeSpan]::Zero; "
                          // A line of the transcript ends at a pause of 250 ms.
                          "$engine.EndSilenceTimeout = [TimeSpan]::FromMilliseconds(250); "
                          "$engine.EndSilenceTimeoutAmbiguous = [TimeSpan]::FromMilliseconds(250); "
                          "$engine.SetInputToWaveFile(") +
           PowerShell::quote(wavPath) +
           QStringLiteral("); while ($true) { $result = $engine.Recognize(); if ($result -eq $null) { break }; "
                          "$at = [int]$result.Audio.AudioPosition.TotalMilliseconds; "
                          "Write-Output (\"{0}`t{1}\" -f $at, $result.Text); "
                          "Write-Output (\"#{0}\" -f [int]$engine.RecognizerAudioPosition.TotalMilliseconds) }; "
                          "exit 0");
}

QString dictation(const QString &language)
{
    // Recognize is called once, so one phrase is returned, ended by 1.5 s of silence. When nothing
    // is recognised the script prints nothing and still exits with 0; the caller tells this from a
    // missing recogniser by the code 3.
    return recognizer(language) +
           QStringLiteral("if (-not $info) { exit 3 }; "
                          "$engine = New-Object System.Speech.Recognition.SpeechRecognitionEngine($info); "
                          "$engine.LoadGrammar((New-Object System.Speech.Recognition.DictationGrammar)); "
                          "$engine.SetInputToDefaultAudioDevice(); "
                          "$engine.InitialSilenceTimeout = [TimeSpan]::FromSeconds(8); "
                          "$engine.EndSilenceTimeout = [TimeSpan]::FromSeconds(1.5); "
                          "$result = $engine.Recognize([TimeSpan]::FromSeconds(60)); "
                          "if ($result) { Write-Output $result.Text }; exit 0");
}

} // namespace speech_scripts
