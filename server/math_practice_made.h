#pragma once

#include "core/json.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

// What practice exercises are made of: exact rational numbers written as
// LaTeX, a deterministic stream of choices, the wording in two languages, and
// the makers that write one new exercise of each form with its steps.
namespace math_practice_made {

struct Q {
    qint64 n = 0;
    qint64 d = 1;
};

Q rat(qint64 n, qint64 d = 1);
Q operator+(Q a, Q b);
Q operator-(Q a, Q b);
Q operator*(Q a, Q b);
Q operator/(Q a, Q b);
Q operator-(Q a);
bool operator==(Q a, Q b);
bool isZero(Q a);

// "3", "-3", "\frac{3}{4}", "-\frac{3}{4}".
QString tex(Q a);
// A number as a factor or term inside an expression: negatives in brackets.
QString texIn(Q a);
// A polynomial in x from its coefficients (index = degree), highest first.
QString poly(const std::vector<Q> &c, const QString &x = QStringLiteral("x"));
// "x - 3", "x + 3", "x".
QString minusRoot(Q r, const QString &x = QStringLiteral("x"));
std::vector<Q> times(const std::vector<Q> &a, const std::vector<Q> &b);
std::vector<Q> plus(std::vector<Q> a, const std::vector<Q> &b);
std::vector<Q> scaled(std::vector<Q> a, Q k);
Q valueAt(const std::vector<Q> &c, Q x);

// A deterministic stream of choices (splitmix64).
class Dice {
public:
    explicit Dice(std::uint64_t start) : _s(start) {}
    std::uint64_t next()
    {
        std::uint64_t z = (_s += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    int in(int lo, int hi) { return lo + int(next() % std::uint64_t(hi - lo + 1)); }
    int nonzero(int lo, int hi)
    {
        for (;;)
            if (const int v = in(lo, hi); v != 0)
                return v;
    }
    bool coin() { return next() & 1; }

private:
    std::uint64_t _s;
};

// The first bytes of a text's SHA-256, as the dice's starting state.
std::uint64_t digestOf(const QString &text);

struct Words {
    bool english = false;
    QString operator()(const char *es, const char *en) const { return QString::fromUtf8(english ? en : es); }
};

// A group's size and a whole percentage of it, told in words with the rest
// of the group asked, and where each number is written in the statement.
struct GroupRest {
    qint64 size = 0;
    int percent = 0;
    qsizetype sizeAt = 0, sizeLength = 0, percentAt = 0, percentLength = 0;
};

// Two amounts of one thing and the price of the first, told in words, the
// price of the second asked; where each number is written and how.
struct PriceProportion {
    qint64 first = 0, second = 0;  // the amounts
    qint64 cents = 0;              // the price of the first, in hundredths
    bool decimals = false;         // the price written with decimals
    bool comma = false;            // with a decimal comma
    bool spelled = false;          // the first amount written as a word
    qsizetype at[3] = {}, length[3] = {}; // the first amount, the price, the second amount
};

// The counts two to twelve as words ("tres", "three"), both ways; 0 and an
// empty word for any other.
QString countWord(qint64 n, bool english);
qint64 countOfWord(const QString &word);

struct Made {
    QString title;
    QString statement;
    QStringList givens;
    QString unknown;
    std::vector<std::pair<QString, QString>> steps; // LaTeX, explanation
    QString result;                                 // LaTeX
    QString unitsCheck;
};

// Quantities of physics exercises, as trees of the notation.
// A value with its unit, written as a person writes it (a decimal comma in
// Spanish); the value of a number's or a quantity's tree; whether a value is
// clean enough for an exercise (a whole number of hundredths, not huge).
json::Value quantity(Q value, const QString &unit, bool english);
std::optional<Q> rationalOf(const json::Value &t);
bool clean(Q v);
// Another unit for a datum, for the harder exercises: its symbol and its
// factor to the datum's unit; null for a unit with none.
struct Alternative {
    const char *unit;
    const char *other;
    Q factor;
};
const Alternative *alternativeFor(const QString &unit);
// A value drawn near a base value: two significant figures at most, of the
// same order of magnitude.
Q near(Q base, Dice &dice);
// A unit's factor to its base unit.
std::optional<Q> unitFactor(const QString &unit);

// An exercise object as the replies carry it, every step's origin "ai".
json::Object objectOf(const Made &m);

// One new exercise of each form, with values the dice choose so that the
// answers come out clean; harder ones take more terms, fractions or steps.
struct Maker {
    Words w;
    Dice &dice;
    bool harder;

    Made linear();
    Made quadratic();
    // A square root equal to a line in x: squaring gives two candidates and
    // the check in the equation keeps one.
    Made radical();
    // Powers of one base in x, a quadratic in t = b^x with two powers of b
    // as its roots.
    Made exponential();
    // Two logarithms of one base of lines in x equal to a number: joined,
    // undone, a quadratic whose second root leaves a logarithm of a negative
    // number, so the check in the equation drops it.
    Made logarithmic();
    // Powers of one letter, or of the whole number base when given (a power
    // of a power, products and a quotient), written as a single power.
    Made powers(const QString &base = {});
    // Powers of one small whole number other than given, a power of a power
    // with a negative exponent among them, written as a single power.
    Made numberPowers(int given);
    // A fraction of a line in x against a line: the denominator cleared,
    // then a division by a negative number that turns the sign.
    Made inequality();
    // A quadratic in sin x or cos x whose roots are values at angles of
    // π/6, its angles in [0, 2π).
    Made trigInterval();
    // A price changed by percentages in words, rising or falling in the
    // order turns gives (1 a rise, -1 a fall; a rise then a fall when it
    // gives none or more than three); whole amounts at every step.
    Made percentage(const std::vector<int> &turns);
    // The price before one rise (or fall) in percent, from the price after
    // it, asked in words; whole amounts both.
    Made percentageBefore(bool rise);
    // A percentage of a number, or a fraction of it, asked in words.
    Made part(bool percent);
    // The base's own story of a group with another size and percentage
    // (whole numbers, a whole part), the rest of the group asked.
    Made groupRest(const QString &story, const GroupRest &given);
    // The base's own story of a price proportional to the amount with other
    // amounts and price (a price in hundredths, not whole when the base's
    // was not), worked as the price of one unit times the units asked.
    Made priceProportion(const QString &story, const PriceProportion &given);
    Made system();
    Made fraction();
    Made expand();
    Made factor();
    Made derivativePolynomial();
    Made derivativeProduct();
    // A power of x times a function of the kind given ("sin", "cos", "exp",
    // "ln"), as in x^2 \sin x.
    Made derivativeProductWith(const QString &function);
    // Two functions of multiples of x ("sin", "cos", "exp"), as in e^{3x} \cos(2x).
    Made derivativeProductOf(const QString &first, const QString &second);
    Made derivativeChain();
    // The chain rule with the outer function of the kind given ("sin" or "cos",
    // "exp", "ln", "sqrt") of a polynomial; a power of a binomial when none.
    Made derivativeChainOf(const QString &outer);
    // A definite integral of a polynomial whose terms have the powers of x
    // given (those of the base, so a sum stays a sum); of degree 2 (3 when
    // harder) with the terms the dice leave when none are given.
    Made integral(const std::vector<int> &powers = {});
    Made limit();
};

// The powers of var of a polynomial's terms as written, highest first
// ("2x + 1": 1, 0); none when a term is not a number times a power of var.
std::vector<int> termPowers(const json::Value &polynomial, const QString &var);

} // namespace math_practice_made
