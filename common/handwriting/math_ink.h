#pragma once

#include "handwriting/math_ink_model.h"
#include "handwriting/math_ink_strokes.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

// Handwritten math read from pen strokes on this computer: strokes are grouped
// into symbols, each symbol is named by a classifier trained on many hands
// (math_ink_model.h), and the symbols' positions and sizes give the LaTeX of
// each line of the page.
// Qt Core only, so that the study server can link it.
namespace math_ink {

// What a line's confidence is weighed from: how sure the classifier is of
// its symbols, how clear its unsurest symbol is of its runner-up, how usual
// its symbols are in that order, and what a line of school math does not
// allow (scripts/math_ink/calibrate.py learns the weights from lines read by
// models that never saw their hand).
struct LineEvidence {
    double sure = 0;       // ln of the chance that every symbol is right
    double weakest = 0;    // ln of the score of its least sure symbol
    double margin = 0;     // ln of how much likelier the least clear symbol's name is than its runner-up
    double surprise = 0;   // mean -ln P of each symbol after the one before it (0 without the prior)
    int broken = 0;        // runs of strokes that are likely no symbol at all
    int layoutDoubts = 0;  // places where the layout is unsure (an exponent, an empty root)
    int symbols = 0;
    int clashes = 0;       // what a line of school math does not allow (clashesOf)
    int rereads = 0;       // symbols read again to fit what school math allows: as their runner-up
                           // to clear a clash, or two stacked bars joined into "="
};

// The chance that a line with this evidence is read right (0..1).
double confidenceOf(const LineEvidence &evidence);

// How many things a line of school math does not allow are in `latex`: more
// than two relations; an operator or relation that starts or ends a line or
// a group, or follows another ("+=", "(+", "×^2"); a script with no base; a
// letter followed by a number on its line ("x2" where a power is raised);
// brackets that do not pair.
int clashesOf(const QString &latex);

struct Line {
    QString latex;
    double confidence = 0;       // 0..1: how likely the line is read right
    LineEvidence evidence;       // what `confidence` was weighed from
    bool check = false;          // likely wrong: the student should look at this line
    QString other;               // when marked: the line's next likeliest reading
    QStringList doubts;          // when marked: one sentence naming the line and its two readings
    std::vector<Symbol> symbols; // every symbol of the line, left to right
    double top = 0, bottom = 0;
};

struct Reading {
    std::vector<Line> lines;     // top to bottom
    // The lines as math text: one "$…$" formula per line.
    QString markdown() const;
    // Lines marked for checking, as readable notes ("Línea 2: …").
    QStringList uncertainties() const;
};

// Below this a symbol's score marks its line for checking.
inline constexpr double kSureScore = 0.5;
// Below this a line's confidence marks it for checking: the mark that, on
// lines read by models that never saw their hand, costs least when a line
// marked though right costs as much as a wrong line left unmarked
// (scripts/math_ink/calibrate.py). A line with strokes that are likely no
// symbol, that clashes with what school math allows, or that was read again
// to clear such a clash is marked whatever its confidence.
inline constexpr double kSureLine = 0.529;

// A reading stopped by its caller (Options::stop).
struct Stopped {};

// How much what a line of school math is likely to hold next weighs
// against the classifier when the strokes are cut and named (0: not at all).
inline constexpr double kPriorWeight = 0.3;

// Tools only: the runs of strokes the cut weighed, as page stroke indices.
struct CutTrace {
    std::vector<std::vector<int>> weighed;  // runs weighed as one symbol
    std::vector<std::vector<int>> refused;  // runs that lay together whose likeliest name their strokes cannot make
};

struct Options {
    const Model *model = nullptr;    // the shipped model when null
    const Prior *prior = nullptr;    // the shipped prior when null
    double priorWeight = kPriorWeight;
    std::function<bool()> stop;      // asked now and then; true ends the reading with Stopped
    double sureLine = kSureLine;     // a line less sure than this is marked
    bool lineRules = true;           // a line that clashes with what school math allows is read again
    CutTrace *trace = nullptr;       // tools only: filled with the runs the cut weighed
};

// Adds a written stroke to a page's ink in writing order. A stroke kept
// without a time per point takes its place 200 ms after the stroke
// before it (its points a millisecond apart); `stroke` must have a point.
void appendStroke(Strokes &ink, Stroke stroke, bool timed);

// Tests only: called as each stroke is taken up, before the stop flag is
// asked (a test holds a reading there); an empty function removes it. Set it
// while no reading runs.
void setStrokeHookForTests(std::function<void()> hook);

// Names one group of strokes, in page units, among the writing around it.
Symbol classify(const Strokes &strokes, const Surroundings &around, const Model &model);
// The same with the shipped model and nothing known around it.
Symbol classify(const Strokes &strokes);

// A line of LaTeX as a student reads it: signs as written ("≠", "√", "°"),
// a fraction as "a/b", scripts after "^" and "_".
QString plainText(const QString &latex);

// Reads a page of strokes (in writing order) into lines of LaTeX. Every
// stroke with a point ends up in a symbol of some line. Time and memory grow
// linearly with the strokes; throws Stopped when options.stop says so.
Reading read(const Strokes &strokes, const Options &options = {});

} // namespace math_ink
