#pragma once

#include "models.h"

#include <QtGlobal>

// "The semester library": the one corpus every benchmark works on. A
// deterministic library (fixed random numbers) shaped like a student's term of handwritten
// notes with imported material. Its study records are made by the program's
// own code (semester_study.h), never written here by hand.
namespace semester {

struct Options {
    int notebooks = 12;
    int pagesPerNotebook = 25;
    int strokesPerPage = 150;
    int pointsPerStroke = 60;
    int textBoxesPerPage = 2;
    int pageTextChars = 1500;
    // Study sets written by hand for screens that list many, in a shape of
    // their own: no program writes them, so the semester library holds none
    // (its study records come from semester_study.h, made by the program).
    int studySets = 0;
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
