#pragma once

#include "handwriting/math_ink_strokes.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <random>
#include <vector>

// A pen that writes lines of LaTeX as a person would put them on a page:
// each symbol from a set of written shapes, varied as a hand varies them
// (slant, width, size, stroke order and direction, pen lifts, wobble, joined
// strokes), laid out with scripts, fractions, roots and limits, and timed.
namespace ink_writer {

// The ways one source writes each symbol: strokes in the em box (y = 0 at the
// top of a digit, 1 on the baseline), in drawing order.
struct Shapes {
    QString source;
    std::map<QString, std::vector<math_ink::Strokes>> forms;
    bool has(const QString &symbol) const { return forms.count(symbol) > 0; }
};

// The team's shapes (the reader's own forms).
Shapes teamShapes();
// A shapes file: {"source": name, "forms": [{"symbol", "strokes": [[x, y, …], …]}, …]}.
Shapes readShapes(const QString &path);

// How freely the hand varies a shape.
struct Hand {
    double slant = 0.12, slantSpread = 0.15;  // x shift per unit of height upwards
    double widthSpread = 0.15;
    double width = 1;                         // the hand's own aspect: its symbols' width for their height
    double spacing = 1;                       // the gaps between symbols, against the usual
    double jitter = 0.025;                    // em
    double reverseChance = 0.15, reorderChance = 0.2, liftChance = 0.08, joinChance = 0.15;
};

// A way a hand differs from the usual one (leaning 20° either way, narrow,
// wide, spaced out, strokes in any order and direction, the pen lifted within
// a symbol, strokes joined, shaky), and the usual hand itself first.
struct HandWay {
    const char *name;
    std::function<void(Hand &)> change;
};
const std::vector<HandWay> &handWays();

// A written page: strokes in writing order with times, and for each stroke the
// symbol it belongs to (an index into `symbols`, which holds their LaTeX).
struct Page {
    QStringList lines;
    math_ink::Strokes strokes;
    std::vector<int> symbolOf;
    QStringList symbols;
    std::vector<int> lineOf;  // per symbol
};

class Writer {
public:
    Writer(const Shapes &shapes, const Hand &hand, unsigned seed);
    // Whether every symbol of the line has a shape.
    bool canWrite(const QString &latex) const;
    // The lines one under the other, from the top of a page.
    Page page(const QStringList &lines);

    struct Piece;

private:
    Piece write(const QString &latex, double em);
    Piece glyph(const QString &symbol, double x, double em);
    math_ink::Strokes vary(math_ink::Strokes strokes);
    double between(double a, double b);

    const Shapes &_shapes;
    Hand _hand;
    std::mt19937 _rng;
    int _nextSymbol = 0;
    QStringList _symbols;
};

// Pages of lines written afresh in the shapes by a hand of the given way (each
// page its own slant and wobble around the way's, from the seed); the lines a
// source has no shapes for are left out.
std::vector<Page> writeInHand(const std::vector<QStringList> &pages, const Shapes &shapes, const HandWay &way, unsigned seed);

// The symbols a line of LaTeX is written with, in order ("\\sin" gives s, i, n).
QStringList symbolsOfLatex(const QString &latex);

// Lines of school math of every kind (equations, systems, fractions, powers and
// subscripts, roots, derivatives, integrals, trigonometry in degrees,
// percentages, decimal commas, inequalities, π), made afresh from a seed.
std::vector<QStringList> schoolPages(int lines, unsigned seed);

// The strokes as a mouse gives them at some zoom of the page: each point on
// its whole pixel (a grid of `step` page units), a point on the same pixel as
// the one before not reported.
math_ink::Strokes onPixels(const math_ink::Strokes &strokes, double step);

// Writes pages as a lines file ({"pages": [{"lines", "strokes": [[x, y, t, …]]}]}).
bool savePages(const QString &path, const std::vector<Page> &pages);

} // namespace ink_writer
