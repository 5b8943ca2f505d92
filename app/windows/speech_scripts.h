#pragma once

#include <QString>

// The PowerShell scripts of the Windows speech jobs, each run as one child
// process by the speech engine. The recogniser selection picks the first
// installed recogniser whose culture has the two-letter language name; every
// script exits with 3 when there is no voice or recogniser for it.
namespace speech_scripts {

// Reads its standard input aloud with the first enabled voice of the
// language (the default voice when there is none of it; exit code 3 when no
// voice is installed at all).
QString speak(const QString &language);

// Selects the recogniser of the language into $info.
QString recognizer(const QString &language);

// Writes the recogniser's culture name, or exits with 3.
QString availability(const QString &language);

// Reads the WAV file phrase by phrase: "<start ms>\t<text>" per phrase, then
// "#<position ms>"; exit code 3 without a recogniser.
QString transcription(const QString &language, const QString &wavPath);

// Listens once to the default microphone and writes what was said (exit code
// 3 without a recogniser for the language).
QString dictation(const QString &language);

} // namespace speech_scripts
