#pragma once

#include "import/part_bytes.h"

#include <QByteArray>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <array>
#include <optional>
#include <vector>

// A slide deck as the import reads it: every visible slide with its
// background, its shapes back to front (master and layout decorations first)
// and its study text. Lengths are EMU (914,400 per inch, 12,700 per point),
// font sizes and spacings points, colours ARGB. Immutable once read; shapes
// showing the same picture part share one reference to it.

// A piece of text with one format. Never empty; a line break is a run "\n".
struct SlideRun {
    QString text;
    double size = 18;
    quint32 color = 0xFF000000;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strike = false;
};

struct SlideParagraph {
    std::vector<SlideRun> runs; // may be empty
    QString align = QStringLiteral("l"); // "l", "ctr", "r", "just", "dist", ... as stored
    int level = 0;                       // 0..8
    std::optional<QString> bullet;       // the finished bullet character or number text
    std::optional<quint32> bulletColor;  // none: the first run's colour
    double marginLeft = 0;               // EMU
    double indent = 0;                   // EMU, negative for a hanging bullet
    double spaceBefore = 0;              // points
    double spaceAfter = 0;               // points
    double lineSpacing = 1;              // multiple of single spacing, 0.5..3
    double endSize = 18;                 // points: the height of an empty paragraph

    // The run texts, concatenated.
    QString text() const;
};

struct SlideText {
    std::vector<SlideParagraph> paragraphs; // never empty
    QString anchor = QStringLiteral("t");   // "t", "ctr", "b" or anything else (top)
    std::array<double, 4> insets{91440, 45720, 91440, 45720}; // left, top, right, bottom, EMU
    bool autoFit = false;
    double fontScale = 1; // 0.2..1

    // Each paragraph's text trimmed, empty ones dropped, joined with "\n".
    QString text() const;
    // True when at least one paragraph has a run (otherwise nothing is drawn).
    bool hasRuns() const;
};

struct SlideTable {
    std::vector<double> columnWidths;                      // EMU, one per grid column
    std::vector<double> rowHeights;                        // EMU, one per row
    std::vector<std::vector<std::optional<SlideText>>> cells; // per row, one per cell element
    std::vector<std::vector<std::optional<quint32>>> fills;   // per row, one per cell element
};

// One step of a custom outline; points are fractions of the path's own box.
struct PathCommand {
    char verb = 'M'; // 'M', 'L', 'C' (3 points), 'Q' (2 points), 'Z' (none)
    std::vector<QPointF> points;
};

// A gradient fill: colours at positions along a line at an angle, or out
// from a focus.
struct GradientStop {
    double position = 0; // 0..1
    quint32 color = 0xFF000000;
};

struct SlideGradient {
    std::vector<GradientStop> stops; // at least two, by position
    bool radial = false;
    double angle = 0;    // linear: degrees clockwise from left-to-right
    bool scaled = false; // linear: the angle is that of a square stretched to the box
    QRectF focus{0.5, 0.5, 0, 0}; // radial: where the first stop lies, as fractions of the box
};

// The end of an open outline: an arrowhead or a mark.
struct LineEnd {
    QString type; // "triangle", "stealth", "arrow", "diamond" or "oval"
    double width = 3;  // across the line, in line widths
    double length = 3; // along the line, in line widths
};

struct SlideShape {
    QRectF frame; // slide EMU after group transforms
    double rotation = 0; // degrees, clockwise about the frame's centre
    bool flipH = false;
    bool flipV = false;
    QString geometry = QStringLiteral("rect"); // preset name, "custom" or "line"
    std::array<std::optional<double>, 3> adjust; // the preset's adj1..adj3 when stored, 100,000ths
    std::optional<std::vector<PathCommand>> path;
    std::optional<quint32> fill;
    std::optional<SlideGradient> gradient; // drawn in place of `fill`, which holds its middle stop
    std::optional<quint32> line;
    double lineWidth = 0; // EMU
    std::optional<LineEnd> headEnd; // at the start of an open outline
    std::optional<LineEnd> tailEnd; // at its end
    std::optional<SlideText> text;
    std::optional<office::PartBytes> image;      // the picture as stored in the package
    std::optional<std::array<double, 4>> crop;   // left, top, right, bottom fractions, each 0..0.95
    std::optional<SlideTable> table;
    std::optional<QString> label; // shown in place of a chart or diagram
    bool title = false;
};

struct SlideModel {
    quint32 background = 0xFFFFFFFF;
    std::optional<SlideGradient> backgroundGradient; // over the colour, which holds its middle stop
    std::optional<office::PartBytes> backgroundImage;
    std::vector<SlideShape> shapes;
    QString text; // the study text
    bool hasVisual = false;
};

struct Presentation {
    QSizeF size{12192000, 6858000}; // EMU, the same for every slide
    std::vector<SlideModel> slides; // never empty

    double aspect() const { return size.width() / size.height(); }
};
