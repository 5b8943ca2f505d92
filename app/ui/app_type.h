#pragma once

#include <QColor>
#include <QFont>

class QWidget;

// A text style: font, line height in logical pixels and an optional colour
// (invalid: the component chooses its colour from the theme).
struct TextStyle {
    QFont font;
    qreal lineHeight = 0;
    QColor color;

    TextStyle withColor(const QColor &c) const
    {
        TextStyle s = *this;
        s.color = c;
        return s;
    }
};

// The text theme: one style per role.
struct TextTheme {
    TextStyle displayLarge, displayMedium, displaySmall;
    TextStyle headlineLarge, headlineMedium, headlineSmall;
    TextStyle titleLarge, titleMedium, titleSmall;
    TextStyle bodyLarge, bodyMedium, bodySmall;
    TextStyle labelLarge, labelMedium, labelSmall;
};

// The type scale on Fraunces (display) and Inter (text). The font files are
// static weights, so each weight picks its own file.
struct AppType {
    // Display styles (Fraunces 600, letter spacing -0.2).
    static const TextStyle &display();      // 40 / 46
    static const TextStyle &displayPhone(); // 32 / 38
    static const TextStyle &headline();     // 28 / 34
    static const TextStyle &title();        // 22 / 28
    static const TextStyle &countdown();    // 120 / 120
    // Text styles (Inter).
    static const TextStyle &titleMedium(); // 17 / 24, 600
    static const TextStyle &code();        // JetBrains Mono 17 / 24, 600, letter spacing 2
    static const TextStyle &labelLarge();  // 14 / 18, 600 (also title small)
    static const TextStyle &bodyLarge();   // 17 / 28
    static const TextStyle &bodyMedium();  // 16 / 24
    static const TextStyle &bodySmall();   // 14 / 20
    static const TextStyle &labelMedium(); // 12 / 16, 500
    static const TextStyle &labelSmall();  // 11 / 14, 700, letter spacing 1.2 (eyebrows)

    // The screen title style: display when the window is at least 600 wide,
    // else displayPhone.
    static const TextStyle &screenTitle(const QWidget *context);

    // The whole text theme with every style coloured c.
    static TextTheme theme(const QColor &c);
};
