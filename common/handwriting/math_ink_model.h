#pragma once

#include "handwriting/math_ink_strokes.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

// The symbol classifier of the math reader: what it sees of a written symbol
// (its shape, its pen's directions, its size and place among its neighbours)
// and a small network trained offline on many hands that names the symbol
// from it, with a probability for each name.
namespace math_ink {

// A symbol's surroundings on the line: the size of the writing around it and
// the height of the middle of that writing (page units).
struct Surroundings {
    double em = 0;      // median height of the nearby symbols; 0 = unknown
    double middle = 0;  // median middle of the nearby symbols
};

// A box in page units, y down.
struct InkBox {
    double left = 0, top = 0, right = 0, bottom = 0;
};

// The most strokes one symbol is written with.
inline constexpr int kMaxGroup = 4;
// The class of strokes that are no symbol: part of one, or parts of several.
inline const QString kNoSymbol = QStringLiteral("#");

// The middle value of `v`, or `fallback` when it is empty.
double medianOf(std::vector<double> v, double fallback);

// Each stroke's box (an empty one for a stroke without points).
std::vector<InkBox> strokeBoxes(const Strokes &strokes);

// The surroundings of each of a page's symbols, given their boxes in writing
// order: the symbols written just before and after it at about its height.
// Linear in the number of symbols.
std::vector<Surroundings> surroundingsOf(const std::vector<InkBox> &boxes);

// What the classifier sees of one symbol; its length is kFeatures.
inline constexpr int kFeatures = 206;
std::vector<float> featuresOf(const Strokes &strokes, const Surroundings &around);

// A trained classifier: feature scaling, one hidden layer and a softmax.
class Model {
public:
    // Reads a model as the training script writes it; an invalid one leaves
    // the model empty (valid() false).
    explicit Model(const QByteArray &bytes);
    bool valid() const { return !_classes.isEmpty(); }
    const QStringList &classes() const { return _classes; }
    // The probability of each class for the features.
    std::vector<float> probabilities(const std::vector<float> &features) const;

private:
    QStringList _classes;
    int _in = 0, _hidden = 0;
    std::vector<float> _mean, _scale, _w1, _b1, _w2, _b2;
};

// The model shipped with the program.
const Model &shippedModel();

// What a line of school math is likely to hold next: for a symbol (or the
// line's start), the log-probability of each symbol after it (or of the
// line's end), learnt offline from the team's lines of school math.
class Prior {
public:
    // Reads the table scripts/math_ink/prior.py writes; an invalid one leaves
    // the prior empty (valid() false).
    explicit Prior(const QByteArray &text);
    bool valid() const { return _size > 0; }
    // How many symbols the table knows, the line's edge among them.
    int size() const { return _size; }
    // The index of a symbol in the table, or of the line's edge for "";
    // -1 when the table does not know it.
    int indexOf(const QString &symbol) const;
    // ln P(next | previous), indices from indexOf; 0 when either is unknown.
    double logP(int previous, int next) const {
        return previous < 0 || next < 0 ? 0.0 : _logP[std::size_t(previous) * std::size_t(_size) + std::size_t(next)];
    }

private:
    QStringList _symbols;
    int _size = 0;
    std::vector<double> _logP;
};

// The prior shipped with the program.
const Prior &shippedPrior();

} // namespace math_ink
