#pragma once

#include <QStringList>

// The languages text recognition reads in, as the application chooses them
// (never the process locale): what the runner's "pdfRenderPage" takes as its
// "languages" argument.
namespace ocr_languages {

// The attempts in order, each one or more language codes joined by "+" (read
// together): the preferred languages together, then Spanish and English
// alone as the fallback, each attempt once. `preferred` holds language codes
// ("es", "en-US", "fr", ...) in order of preference; blanks, repeats and
// "source" (a study language that names no language) are left out.
// {"es", "en"} gives {"es+en", "es", "en"}; {"en"} gives {"en", "es"}; {}
// gives {"es", "en"}.
QStringList attempts(const QStringList &preferred);

} // namespace ocr_languages
