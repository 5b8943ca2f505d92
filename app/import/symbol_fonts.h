#pragma once

#include <QString>
#include <QStringView>

#include <optional>

// Symbol fonts (Symbol, the Wingdings family) draw their own pictures at
// ordinary character codes; office programs write those codes either as the
// plain Latin-1 character or as a private-use character U+F000 + code. Both
// Office readers turn them into the Unicode characters that look alike.
namespace symbol_fonts {

// U+F000 to U+F0FF: where symbol-font codes are written as private-use characters.
bool isPrivateUse(QChar c);

// The Unicode look-alike of a code (0 to 255) of the Wingdings family or of
// the Symbol font, chosen by the typeface's name; none when the table has no
// entry or the typeface is neither.
std::optional<QString> lookAlike(uint code, QStringView typeface);
// The same from the Wingdings table alone.
std::optional<QString> wingdings(uint code);

// A bullet text with each private-use character replaced by its look-alike
// in the typeface, or by "•" when there is none.
QString withoutPrivateUse(const QString &text, QStringView typeface);

} // namespace symbol_fonts
