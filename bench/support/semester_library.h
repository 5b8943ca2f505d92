#pragma once

#include "models.h"

#include <QtGlobal>

// "The semester library": the one corpus every benchmark works on. A
// deterministic library (fixed random numbers) shaped like a student's term of handwritten
// notes with imported material and prepared study sets.
namespace semester {

struct Options {
    int notebooks = 12;
    int pagesPerNotebook = 25;
    int strokesPerPage = 150;
    int pointsPerStroke = 60;
    int textBoxesPerPage = 2;
    int pageTextChars = 1500;
    int studySets = 20;
    quint32 randomStart = 20250901;
};

// The same options always give the same library, byte for byte.
Library makeLibrary(const Options &options = Options());

// Spanish-like running text of about `chars` characters (whole words).
QString spanishText(quint32 randomStart, int chars);

// One more pen stroke of 60 points, as a student adds while writing; the
// i-th one sits on line i % 20 of the page.
InkStrokePtr penStroke(int i);

} // namespace semester
