#pragma once

#include <QString>

// The sentences that send a person to the system's own settings, for the
// system the program runs on: on Windows they name its Settings pages; on
// Linux they say what to check without pointing anywhere that does not exist.
namespace platform_advice {

// The microphone could not be opened or used.
QString microphone();
// The system has no speech recognition for the language asked for.
QString noRecognizer();
// The system could not read aloud (no voice for the language).
QString noVoice();
// Reading aloud could not play its sound (no output device, or it failed).
QString noSound();

} // namespace platform_advice
