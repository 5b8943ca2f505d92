/*
 * Makes new maths exercises with their worked solutions, in Spanish or English, from small numbers
 * drawn at random. Most makers draw the answer first and derive the statement from it, so the
 * numbers come out manageable and nothing has to be solved. The numbers are exact rationals,
 * polynomials are vectors of them indexed by degree, and tex and poly turn both into LaTeX. Each
 * maker fills a Made with a statement, ordered steps and a result, and objectOf turns that into
 * JSON. The makers share the dice, the harder flag and the bilingual wording w, so adding or
 * reordering a draw changes the numbers that follow it. The functions on quantities and units at
 * the end use the same rationals for values with a unit.
 */
#include "math_practice_made.h"

#include "math_tree.h"
#include "math/math_notation.h"
#include "math/math_units.h"

#include <QCryptographicHash>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numeric>

namespace math_practice_made {

using math_tree::Change;
using math_tree::inMath;
using math_tree::say;

// ------------------------------------------------------------ rationals

Q rat(qint64 n, qint64 d)
{
    // The sign is kept in the numerator: operator== compares fields and the printing code tests
    // only a.n, so a negative denominator would break both. rat(3, -6) becomes -3/6 here and -1/2
    // below.
    if (d < 0)
        n = -n, d = -d;
    // std::gcd(0, d) is d, so zero becomes 0/1 whatever its denominator was, and two zeros compare
    // equal. The denominator must not be zero; it is not checked here.
    const qint64 g = std::gcd(n < 0 ? -n : n, d);
    return g > 1 ? Q{n / g, d / g} : Q{n, d};
}
// The operators cross-multiply in 64 bits and reduce afterwards: 1/6 + 1/4 is (4 + 6)/24, then
// 5/12. Nothing checks for overflow, so the operands have to stay small, as the drawn ones are.
Q operator+(Q a, Q b) { return rat(a.n * b.d + b.n * a.d, a.d * b.d); }
Q operator-(Q a, Q b) { return rat(a.n * b.d - b.n * a.d, a.d * b.d); }
Q operator*(Q a, Q b) { return rat(a.n * b.n, a.d * b.d); }
// A negative divisor puts the minus below, and rat moves it up: (1/2)/(-3/4) is 4/(-6), then -2/3.
// The divisor must not be zero.
Q operator/(Q a, Q b) { return rat(a.n * b.d, a.d * b.n); }
// Changing the sign keeps the lowest terms, so rat is not needed.
Q operator-(Q a) { return Q{-a.n, a.d}; }
// Comparing the fields is enough only because values are in lowest terms with a positive
// denominator. A Q written with braces instead of rat has to meet that rule itself.
bool operator==(Q a, Q b) { return a.n == b.n && a.d == b.d; }
bool isZero(Q a) { return a.n == 0; }

// "3", "-3", "\frac{3}{4}", "-\frac{3}{4}".
QString tex(Q a)
{
    // A whole number has denominator 1 after rat, so 6/3 prints as 2 and not as a fraction.
    if (a.d == 1)
        return QString::number(a.n);
    // The minus stands before the whole fraction and not in its numerator. Makers that join two
    // terms look for a leading minus to write " - " instead of " + ", which this makes work for
    // fractions too.
    const QString f = QStringLiteral("\\frac{%1}{%2}").arg(a.n < 0 ? -a.n : a.n).arg(a.d);
    return a.n < 0 ? u'-' + f : f;
}

// A number as a factor or term inside an expression: negatives in brackets.
QString texIn(Q a) { return a.n < 0 ? QStringLiteral("\\left(%1\\right)").arg(tex(a)) : tex(a); }

// A polynomial in x from its coefficients (index = degree), highest first.
QString poly(const std::vector<Q> &c, const QString &x)
{
    QString out;
    // The index is an int so that it can go below zero and end the loop; an unsigned one would
    // wrap round.
    for (int k = int(c.size()) - 1; k >= 0; --k) {
        const Q a = c[size_t(k)];
        if (isZero(a))
            continue;
        // The sign and the magnitude are handled apart: the sign becomes the operator between
        // terms and only the magnitude is printed as coefficient. {-3, -1, 2} gives "2x^{2} - x -
        // 3".
        const bool negative = a.n < 0;
        const Q m = negative ? -a : a;
        QString term;
        // A coefficient of 1 is left out before a letter but has to be written when it is the
        // constant term.
        if (k == 0 || !(m == rat(1)))
            term = tex(m);
        if (k >= 1)
            term += x;
        if (k >= 2)
            term += QStringLiteral("^{%1}").arg(k);
        // Only the first written term carries its minus attached; later ones get a spaced
        // operator. The test is on the text so far, not on the degree, since leading coefficients
        // may be zero and skipped.
        if (out.isEmpty())
            out = negative ? u'-' + term : term;
        else
            out += (negative ? QStringLiteral(" - ") : QStringLiteral(" + ")) + term;
    }
    // An empty vector and one holding only zeros both end here and print as "0".
    return out.isEmpty() ? QStringLiteral("0") : out;
}

// "x - 3", "x + 3", "x".
QString minusRoot(Q r, const QString &x) { return poly({-r, rat(1)}, x); }

// Product of two polynomials: the coefficient of degree i times that of degree j goes into degree
// i + j. (x - 2)(x - 3), as {-2, 1} and {-3, 1}, gives {6, -5, 1}. Both need at least one
// coefficient, or the size computed for the result is wrong.
std::vector<Q> times(const std::vector<Q> &a, const std::vector<Q> &b)
{
    std::vector<Q> out(a.size() + b.size() - 1, rat(0));
    for (size_t i = 0; i < a.size(); ++i)
        for (size_t j = 0; j < b.size(); ++j)
            out[i + j] = out[i + j] + a[i] * b[j];
    return out;
}

// Sum of two polynomials. The shorter is padded with zeros, and leading terms that cancel stay as
// zeros, so the size of the result may exceed its degree plus one; poly skips them when printing.
std::vector<Q> plus(std::vector<Q> a, const std::vector<Q> &b)
{
    if (a.size() < b.size())
        a.resize(b.size(), rat(0));
    for (size_t i = 0; i < b.size(); ++i)
        a[i] = a[i] + b[i];
    return a;
}

// Multiplies each coefficient and keeps the length, even for k = 0, where the result is a vector
// of zeros.
std::vector<Q> scaled(std::vector<Q> a, Q k)
{
    for (Q &c : a)
        c = c * k;
    return a;
}

// Value of a polynomial at x, from the constant term up with a running power of x. {1, 0, 2} at 3
// is 1 + 0 + 2·9 = 19; no coefficients give 0.
Q valueAt(const std::vector<Q> &c, Q x)
{
    Q out = rat(0), power = rat(1);
    for (const Q &a : c) {
        out = out + a * power;
        power = power * x;
    }
    return out;
}

// ------------------------------------------------------------ choices

std::uint64_t digestOf(const QString &text)
{
    // The number is the first eight bytes of the SHA-256 of the UTF-8 text, highest byte first, so
    // one text gives one number regardless of the machine's byte order.
    const QByteArray d = QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256);
    std::uint64_t out = 0;
    // The cast to an unsigned byte matters: where char is signed, a byte of 0x80 or more would be
    // sign-extended and overwrite the bits already gathered.
    for (int i = 0; i < 8; ++i)
        out = (out << 8) | std::uint8_t(d[i]);
    return out;
}

// ------------------------------------------------------------ wording

json::Object objectOf(const Made &m)
{
    // Turns an exercise into the JSON object that goes out. The steps keep the order in which the
    // maker added them.
    json::Object out;
    out["title"] = json::val(m.title);
    out["statement"] = json::val(m.statement);
    json::Array givens;
    for (const QString &g : m.givens)
        givens.push_back(json::val(g));
    out["givens"] = std::move(givens);
    out["unknown"] = json::val(m.unknown);
    json::Array steps;
    for (const auto &[latex, explanation] : m.steps)
        steps.push_back(math_tree::stepObject(latex, explanation, true));
    out["steps"] = std::move(steps);
    // The result gets its math delimiters here, so makers store it as bare LaTeX. The statement,
    // the explanations and the unknown are wrapped by the makers themselves; wrapping the result
    // there as well would do it twice.
    out["result"] = json::val(inMath(m.result));
    out["unitsCheck"] = json::val(m.unitsCheck);
    out["issues"] = json::Array{};
    return out;
}

// ------------------------------------------------------------ makers

Made Maker::linear()
{
    // The solution x0 is fixed first and the constants follow from it. The easy form is ax + b = c
    // and the harder one ax + b = dx + e.
    Made m;
    m.title = w("Ecuación de primer grado", "Linear equation");
    // Only a harder exercise can have a half as solution, and only when the draw is odd: 7 gives
    // 7/2, but 4 gives 4/2, which rat reduces to 2.
    const Q x0 = harder && dice.coin() ? rat(dice.nonzero(-9, 9), 2) : rat(dice.nonzero(-9, 9));
    if (!harder) {
        // a is at least 2, so the last step, dividing by a, has something to do.
        const int a = dice.in(2, 9);
        const int b = dice.nonzero(-15, 15);
        // c is computed so that x0 solves the equation. With a = 3, b = -5 and x0 = 4 it is 7: 3x
        // - 5 = 7, then 3x = 12, then x = 4.
        const Q c = rat(a) * x0 + rat(b);
        m.statement = w("Resuelve ", "Solve ") + inMath(poly({rat(b), rat(a)}) + QStringLiteral(" = ") + tex(c)) + u'.';
        // The sign of b picks the wording, so the number named is positive: "+ 5" is undone by
        // subtracting 5 and "- 5" by adding 5.
        m.steps.emplace_back(poly({rat(0), rat(a)}) + QStringLiteral(" = ") + tex(c - rat(b)),
                             b > 0 ? say(Change::Subtract, w.english, inMath(tex(rat(b))))
                                   : say(Change::Add, w.english, inMath(tex(rat(-b)))));
        m.steps.emplace_back(QStringLiteral("x = ") + tex(x0),
                             say(Change::Divide, w.english, inMath(tex(rat(a)))));
    } else {
        // Equal coefficients of x on both sides would cancel the unknown. Moving d by 11 gives
        // another value that is not 0, as a lies between -9 and 9: a = 4 gives d = -7 and a = -3
        // gives d = 8.
        int a = dice.nonzero(-9, 9), d = dice.nonzero(-9, 9);
        if (a == d)
            d = a > 0 ? a - 11 : a + 11;
        const int b = dice.nonzero(-15, 15);
        // e makes both sides equal at x0. With a = 5, d = 2, b = 1 and x0 = 3/2 it is 3·3/2 + 1 =
        // 11/2, so a half as solution may bring a fraction into the statement.
        const Q e = rat(a - d) * x0 + rat(b);
        const Q k = rat(a - d);
        m.statement = w("Resuelve ", "Solve ") + inMath(poly({rat(b), rat(a)}) + QStringLiteral(" = ") + poly({e, rat(d)})) + u'.';
        m.steps.emplace_back(poly({rat(b), k}) + QStringLiteral(" = ") + tex(e),
                             d > 0 ? say(Change::Subtract, w.english, inMath(poly({rat(0), rat(d)})))
                                   : say(Change::Add, w.english, inMath(poly({rat(0), rat(-d)}))));
        m.steps.emplace_back(poly({rat(0), k}) + QStringLiteral(" = ") + tex(e - rat(b)),
                             b > 0 ? say(Change::Subtract, w.english, inMath(tex(rat(b))))
                                   : say(Change::Add, w.english, inMath(tex(rat(-b)))));
        // When a - d is 1 the line before already reads x = x0, and a division by 1 would only
        // repeat it. For -1 the step stays, as the sign still has to change.
        if (!(k == rat(1)))
            m.steps.emplace_back(QStringLiteral("x = ") + tex(x0),
                                 say(Change::Divide, w.english, inMath(tex(k))));
    }
    m.unknown = inMath(QStringLiteral("x"));
    m.result = QStringLiteral("x = ") + tex(x0);
    return m;
}

// Draws two different integer roots, multiplies their factors into x² + …, and states that. The
// harder form hides it behind a common factor and a line added to both sides, which the first two
// steps take away again.
Made Maker::quadratic()
{
    Made m;
    m.title = w("Ecuación de segundo grado", "Quadratic equation");
    const int r1 = dice.nonzero(-9, 9);
    int r2 = dice.in(-9, 9);
    // A double root is avoided by taking the opposite number: 4 and 4 become 4 and -4. Zero is its
    // own opposite, hence the other branch. r2 may be 0, and its factor is then written "(x)".
    if (r2 == r1)
        r2 = -r1 == r1 ? r1 + 1 : -r1;
    // Ordering the roots makes x_{1} the smaller one in the result and fixes the order of the
    // factors.
    const Q lo = rat(std::min(r1, r2)), hi = rat(std::max(r1, r2));
    const std::vector<Q> monic = times({-lo, rat(1)}, {-hi, rat(1)});
    const QString factored = QStringLiteral("(%1)(%2) = 0").arg(minusRoot(lo), minusRoot(hi));
    const QString solved = QStringLiteral("x_{1} = %1,\\; x_{2} = %2").arg(tex(lo), tex(hi));
    // In x² + px + q the roots add up to -p and multiply to q, so the sign of monic[1] is turned.
    // Roots -2 and 5 give x² - 3x - 10, with sum 3 and product -10.
    const QString sumProduct = w("Dos números que suman %1 y se multiplican %2: %3 y %4.",
                                 "Two numbers that add up to %1 and multiply to %2: %3 and %4.")
                                   .arg(inMath(tex(-monic[1])), inMath(tex(monic[0])), inMath(tex(lo)), inMath(tex(hi)));
    if (!harder) {
        m.statement = w("Resuelve ", "Solve ") + inMath(poly(monic) + QStringLiteral(" = 0")) + u'.';
        m.steps.emplace_back(factored, sumProduct);
    } else {
        const int a = dice.coin() ? dice.in(2, 4) : -dice.in(2, 4);
        const int d = dice.nonzero(-6, 6), e = dice.nonzero(-9, 9);
        // The same line dx + e goes on both sides, so the roots stay. With 2(x² - 3x - 10) and x +
        // 4 the statement is 2x² - 5x - 16 = x + 4, and the first step brings back 2x² - 6x - 20 =
        // 0.
        const std::vector<Q> left = plus(scaled(monic, rat(a)), {rat(e), rat(d)});
        m.statement = w("Resuelve ", "Solve ") + inMath(poly(left) + QStringLiteral(" = ") + poly({rat(e), rat(d)})) + u'.';
        m.steps.emplace_back(poly(scaled(monic, rat(a))) + QStringLiteral(" = 0"),
                             w("Se pasan todos los términos al primer miembro.", "Move every term to the left side."));
        // a is 2 to 4 in size, with either sign, so this division does change the line.
        m.steps.emplace_back(poly(monic) + QStringLiteral(" = 0"),
                             say(Change::Divide, w.english, inMath(tex(rat(a)))));
        m.steps.emplace_back(factored, sumProduct);
    }
    m.unknown = inMath(QStringLiteral("x"));
    m.result = solved;
    return m;
}

// Builds a radical equation whose squared form has one true root and one false one, so that
// checking the candidates is a needed step and not a formality.
Made Maker::radical()
{
    Made m;
    m.title = w("Ecuación irracional", "Radical equation");
    // \sqrt{x + a} = x - b with the solution r = b + k and the candidate
    // s = b + 1 - k that squaring brings in (x - b is negative there).
    const int b = dice.in(-4, 6), k = dice.in(2, harder ? 7 : 5);
    // The value of a makes x + a a square at both candidates: k² at r and (k - 1)² at s. With b =
    // 2 and k = 3, a = 4: √(x + 4) = x - 2 holds at 5 (3 = 3) and fails at 0 (2 against -2). k has
    // to be at least 2, or the other side would not be negative at s.
    const Q r = rat(b + k), s = rat(b + 1 - k), a = rat(k * k - k - b);
    const QString root = QStringLiteral("\\sqrt{%1}").arg(poly({a, rat(1)}));
    const QString line = minusRoot(rat(b));
    // The harder form has b on the side of the root and an extra step to isolate it. With b = 0
    // there is nothing to move, so the plain form is used.
    if (!harder || b == 0) {
        m.statement = w("Resuelve ", "Solve ") + inMath(root + QStringLiteral(" = ") + line) + u'.';
    } else {
        // The sign is written by hand and b printed without it: b = -3 gives "- 3" after the root
        // and b = 2 gives "+ 2".
        m.statement = w("Resuelve ", "Solve ") + inMath(root + (b < 0 ? QStringLiteral(" - %1").arg(-b) : QStringLiteral(" + %1").arg(b))
                                                          + QStringLiteral(" = x")) + u'.';
        m.steps.emplace_back(root + QStringLiteral(" = ") + line,
                             w("Se deja sola la raíz en un miembro.", "Leave the root alone on one side."));
    }
    m.steps.emplace_back(poly({a, rat(1)}) + QStringLiteral(" = \\left(%1\\right)^{2}").arg(line),
                         w("Se elevan al cuadrado los dos miembros.", "Square both sides."));
    // The quadratic is built from its roots instead of expanding the square. In the example, (x -
    // 2)² = x + 4 comes to x² - 5x = 0, which is the product (x - 5)·x.
    const std::vector<Q> quadratic = times({-r, rat(1)}, {-s, rat(1)});
    m.steps.emplace_back(poly(quadratic) + QStringLiteral(" = 0"),
                         w("Se desarrolla el cuadrado y se pasan todos los términos a un miembro.",
                           "Expand the square and move every term to one side."));
    m.steps.emplace_back(QStringLiteral("(%1)(%2) = 0").arg(minusRoot(r), minusRoot(s)),
                         w("Dos números que suman %1 y se multiplican %2: %3 y %4.",
                           "Two numbers that add up to %1 and multiply to %2: %3 and %4.")
                             .arg(inMath(tex(r + s)), inMath(tex(r * s)), inMath(tex(r)), inMath(tex(s))));
    // At the rejected candidate s the root is worth k - 1 and the other side s - b = 1 - k, the
    // same number with opposite signs, and the explanation shows both.
    m.steps.emplace_back(QStringLiteral("x = ") + tex(r),
                         w("Se comprueban en la ecuación: %1 la cumple; con %2 la raíz vale %3 y el otro miembro %4, "
                           "negativo, así que se descarta.",
                           "Check both in the equation: %1 satisfies it; at %2 the root is %3 and the other side %4, "
                           "negative, so it is rejected.")
                             .arg(inMath(QStringLiteral("x = ") + tex(r)), inMath(QStringLiteral("x = ") + tex(s)),
                                  inMath(tex(rat(k - 1))), inMath(tex(rat(1 - k)))));
    m.unknown = inMath(QStringLiteral("x"));
    m.result = QStringLiteral("x = ") + tex(r);
    return m;
}

// Builds an equation that is quadratic in t = b^x, with two powers of b as roots in t, so both
// solutions for x are small whole numbers. Since both roots in t are positive, neither is
// rejected.
Made Maker::exponential()
{
    Made m;
    m.title = w("Ecuación exponencial", "Exponential equation");
    const int b = dice.in(2, 3);
    const int p = dice.in(0, b == 2 && harder ? 3 : 2);
    int q = dice.in(0, b == 2 && harder ? 3 : 2);
    // The two exponents have to differ. The lower neighbour, or 1 when p is 0, stays inside the
    // range of the draw.
    if (q == p)
        q = p == 0 ? 1 : p - 1;
    const int lo = std::min(p, q), hi = std::max(p, q);
    // Integer power by repeated multiplication; exponent 0 gives 1, which makes x = 0 a possible
    // solution.
    const auto powerOf = [b](int n) { qint64 v = 1; for (int i = 0; i < n; ++i) v *= b; return v; };
    // The coefficients are the sum and the product of these two. With b = 2 and exponents 1 and 3
    // they are 2 and 8, and the equation is 4^x - 10·2^x + 16 = 0.
    const Q t1 = rat(powerOf(lo)), t2 = rat(powerOf(hi));
    const QString bx = QStringLiteral("%1^{x}").arg(b);
    // The square is written with base b², 4 or 9, so that recognising it as (b^x)² is left to the
    // step that names t.
    const QString square = QStringLiteral("%1^{x}").arg(b * b);
    const QString middle = QStringLiteral("%1 \\cdot %2").arg(tex(t1 + t2), bx);
    const QString constantTerm = tex(t1 * t2);
    if (!harder) {
        m.statement = w("Resuelve ", "Solve ") + inMath(QStringLiteral("%1 - %2 + %3 = 0").arg(square, middle, constantTerm)) + u'.';
    } else {
        // The harder statement puts the middle term on the right, 4^x + 16 = 10·2^x, which costs
        // one more step.
        m.statement = w("Resuelve ", "Solve ") + inMath(QStringLiteral("%1 + %2 = %3").arg(square, constantTerm, middle)) + u'.';
        m.steps.emplace_back(QStringLiteral("%1 - %2 + %3 = 0").arg(square, middle, constantTerm),
                             w("Se pasan todos los términos al primer miembro.", "Move every term to the left side."));
    }
    m.steps.emplace_back(QStringLiteral("\\left(%1\\right)^{2} - %2 + %3 = 0").arg(bx, middle, constantTerm),
                         w("Como %1, con %2 queda una ecuación de segundo grado: %3.",
                           "As %1, with %2 it is a quadratic equation: %3.")
                             .arg(inMath(QStringLiteral("%1 = \\left(%2\\right)^{2}").arg(square, bx)),
                                  inMath(QStringLiteral("t = ") + bx),
                                  inMath(QStringLiteral("t^{2} - %1t + %2 = 0").arg(tex(t1 + t2), constantTerm))));
    // Each factor gives one power of b, and the explanation reads off its exponent. Here t1 goes
    // with lo and t2 with hi, so both lists keep ascending order.
    m.steps.emplace_back(QStringLiteral("\\left(%1 - %2\\right)\\left(%1 - %3\\right) = 0").arg(bx, tex(t1), tex(t2)),
                         w("Se factoriza: %1 da %2 y %3 da %4.", "Factor: %1 gives %2 and %3 gives %4.")
                             .arg(inMath(bx + QStringLiteral(" = ") + tex(t1)), inMath(QStringLiteral("x = %1").arg(lo)),
                                  inMath(bx + QStringLiteral(" = ") + tex(t2)), inMath(QStringLiteral("x = %1").arg(hi))));
    m.unknown = inMath(QStringLiteral("x"));
    m.result = QStringLiteral("x_{1} = %1,\\; x_{2} = %2").arg(lo).arg(hi);
    return m;
}

// Builds a sum of two logarithms whose arguments are powers of the base at the solution. The
// product of the arguments leads to a quadratic whose other root lies outside the domain.
Made Maker::logarithmic()
{
    Made m;
    m.title = w("Ecuación logarítmica", "Logarithmic equation");
    // log_b(x + p) + log_b(x + q) = r with x + p = A and x + q = B at the
    // solution x0, A·B = b^r; the other root x1 = -(p + q) - x0 gives
    // x1 + q = -A < 0.
    const int b = dice.in(2, 3), r = b == 2 ? dice.in(2, harder ? 4 : 3) : dice.in(1, 2);
    int i = dice.in(0, r);
    // Equal exponents would make the two logarithms the same. For r = 4 and i = 2 the split
    // becomes 1 and 3, so the arguments at x0 are 2 and 8.
    if (2 * i == r)
        i = i == 0 ? 1 : i - 1;
    const auto powerOf = [b](int n) { qint64 v = 1; for (int k = 0; k < n; ++k) v *= b; return v; };
    // A and B are the arguments at the solution, both positive, and B·A = b^r whichever way r is
    // split.
    const qint64 A = powerOf(i), B = powerOf(r - i), x0 = dice.in(-3, 6);
    // Shifts p and q put A and B at x0. For A = 2, B = 8 and x0 = 3: p = -1, q = 5, log₂(x - 1) +
    // log₂(x + 5) = 4. The other root is s = -4 - 3 = -7, where x + 5 is -2.
    const Q p = rat(A - x0), q = rat(B - x0), s = -(p + q) - rat(x0);
    // minusRoot prints x minus its argument, so passing -p writes x + p with the right sign.
    const QString lp = minusRoot(-p), lq = minusRoot(-q);
    const QString log = QStringLiteral("\\log_{%1}").arg(b);
    const QString sum = QStringLiteral("%1(%2) + %1(%3)").arg(log, lp, lq);
    if (!harder) {
        m.statement = w("Resuelve ", "Solve ") + inMath(sum + QStringLiteral(" = %1").arg(r)) + u'.';
    } else {
        m.statement = w("Resuelve ", "Solve ") + inMath(QStringLiteral("%1(%2) = %3 - %1(%4)").arg(log, lp).arg(r).arg(lq)) + u'.';
        m.steps.emplace_back(sum + QStringLiteral(" = %1").arg(r),
                             w("Se pasan los logaritmos al primer miembro.", "Move the logarithms to the left side."));
    }
    m.steps.emplace_back(QStringLiteral("%1\\left((%2)(%3)\\right) = %4").arg(log, lp, lq).arg(r),
                         w("La suma de logaritmos de la misma base es el logaritmo del producto.",
                           "A sum of logarithms of one base is the logarithm of the product."));
    m.steps.emplace_back(QStringLiteral("(%1)(%2) = %3").arg(lp, lq).arg(powerOf(r)),
                         w("Se quita el logaritmo: %1.", "Undo the logarithm: %1.")
                             .arg(inMath(QStringLiteral("%1^{%2} = %3").arg(b).arg(r).arg(powerOf(r)))));
    // Built from the two roots: in the example (x - 3)(x + 7) = x² + 4x - 21, the same as (x -
    // 1)(x + 5) = 16 with its terms moved.
    const std::vector<Q> quadratic = times({-rat(x0), rat(1)}, {-s, rat(1)});
    m.steps.emplace_back(poly(quadratic) + QStringLiteral(" = 0"),
                         w("Se desarrolla y se pasan todos los términos a un miembro.", "Expand and move every term to one side."));
    m.steps.emplace_back(QStringLiteral("(%1)(%2) = 0").arg(minusRoot(rat(x0)), minusRoot(s)),
                         w("Se factoriza.", "Factor."));
    // The check names x + q because that argument is negative at s, where it equals -A. This is
    // enough to reject s, whatever the other logarithm does.
    m.steps.emplace_back(QStringLiteral("x = ") + tex(rat(x0)),
                         w("Se comprueban en la ecuación: con %1 el logaritmo de %2 no existe (%3), así que se descarta.",
                           "Check both in the equation: at %1 the logarithm of %2 does not exist (%3), so it is rejected.")
                             .arg(inMath(QStringLiteral("x = ") + tex(s)), inMath(lq), inMath(lq + QStringLiteral(" = ") + tex(s + q))));
    m.unknown = inMath(QStringLiteral("x"));
    m.result = QStringLiteral("x = ") + tex(rat(x0));
    return m;
}

Made Maker::powers(const QString &base)
{
    // A non-empty base means powers of a number. Text that is not a number becomes 0 in toInt, and
    // that rules out none of the bases there.
    if (!base.isEmpty())
        return numberPowers(base.toInt());
    Made m;
    m.title = w("Potencias de la misma base", "Powers of one base");
    // (a^p)^q · a^{-k} / a^j, and harder a^j · a^l below: a^{pq - k - j - l}.
    const int p = dice.in(2, 4), q = dice.in(2, 3), k = dice.in(1, 5), l = harder ? dice.in(2, 4) : 0;
    int j = dice.in(1, 6);
    // A final exponent of 0 or 1 would leave 1 or plain a instead of a power. Adding 2 to j turns
    // 0 into -2 and 1 into -1: p = 2, q = 3, k = 1, j = 4 gives 1, so j becomes 6.
    if (p * q - k - j - l == 0 || p * q - k - j - l == 1)
        j += 2;
    const int e = p * q - k - j - l;
    // Only exponent 1 is shortened to the bare letter. Zero and negative ones are written out, as
    // an intermediate exponent such as p·q - k can be 0 or below.
    const auto power = [](int n) { return n == 1 ? QStringLiteral("a") : QStringLiteral("a^{%1}").arg(n); };
    const QString below = harder ? power(j) + QStringLiteral(" \\cdot ") + power(l) : power(j);
    const QString expression = QStringLiteral("\\frac{\\left(a^{%1}\\right)^{%2} \\cdot a^{-%3}}{%4}").arg(p).arg(q).arg(k).arg(below);
    m.statement = w("Simplifica ", "Simplify ") + inMath(expression)
                  + w(" y escribe el resultado como una sola potencia.", " and write the result as a single power.");
    // Harder trace with p = 4, q = 2, k = 1, j = 2, l = 3: a^8·a^{-1} over a^2·a^3, then over a^5,
    // then a^7/a^5, and last a^2.
    m.steps.emplace_back(QStringLiteral("\\frac{%1 \\cdot a^{-%2}}{%3}").arg(power(p * q)).arg(k).arg(below),
                         w("Potencia de una potencia: se multiplican los exponentes.",
                           "A power of a power: multiply the exponents."));
    if (harder)
        m.steps.emplace_back(QStringLiteral("\\frac{%1 \\cdot a^{-%2}}{%3}").arg(power(p * q)).arg(k).arg(power(j + l)),
                             w("Producto de potencias de la misma base: se suman los exponentes.",
                               "A product of powers of one base: add the exponents."));
    // l is 0 in the easy form, so j + l is j there and this line serves both levels.
    m.steps.emplace_back(QStringLiteral("\\frac{%1}{%2}").arg(power(p * q - k), power(j + l)),
                         w("Producto de potencias de la misma base: se suman los exponentes.",
                           "A product of powers of one base: add the exponents."));
    m.steps.emplace_back(power(e), w("Cociente de potencias de la misma base: se restan los exponentes.",
                                     "A quotient of powers of one base: subtract the exponents."));
    m.result = power(e);
    return m;
}

// Powers of a number instead of a letter, with products only. The answer stays a power and is not
// worked out, since the statement asks for a single power.
Made Maker::numberPowers(int given)
{
    Made m;
    m.title = w("Potencias de la misma base", "Powers of one base");
    // (b^p)^q · b^{-k}, and harder · b^l: b^{pq - k + l}, of a small base
    // other than the one given; the exponent neither 0 nor 1.
    static const int bases[] = {2, 3, 5, 7};
    int b = bases[dice.in(0, 3)];
    // If the draw hits the base of the original exercise, the next one in the list is taken, and
    // the remainder by 4 leads from the last back to the first: 5 becomes 7 and 7 becomes 2.
    if (b == given)
        b = bases[(std::find(std::begin(bases), std::end(bases), b) - std::begin(bases) + 1) % 4];
    // The inner exponent turns negative when a draw from 0 to 2 gives 0. l is 0 unless harder, so
    // it can stay in the sum of exponents without a case of its own.
    const int p = dice.in(2, 4) * (dice.in(0, 2) == 0 ? -1 : 1), q = dice.in(2, 3), l = harder ? dice.in(2, 5) : 0;
    int k = dice.in(1, 6);
    // Adding 3 to k turns a final exponent of 0 into -3 and of 1 into -2, so the result keeps a
    // written exponent.
    if (p * q - k + l == 0 || p * q - k + l == 1)
        k += 3;
    // Example with base 3, p = -2, q = 3, k = 1 and l = 0: 3^{-6}·3^{-1} is 3^{-7}.
    const int e = p * q - k + l;
    const auto power = [b](int n) { return n == 1 ? QString::number(b) : QStringLiteral("%1^{%2}").arg(b).arg(n); };
    QString expression = QStringLiteral("\\left(%1^{%2}\\right)^{%3} \\cdot %1^{-%4}").arg(b).arg(p).arg(q).arg(k);
    if (harder)
        expression += QStringLiteral(" \\cdot ") + power(l);
    m.statement = w("Simplifica ", "Simplify ") + inMath(expression)
                  + w(" y escribe el resultado como una sola potencia.", " and write the result as a single power.");
    QString after = QStringLiteral("%1 \\cdot %2^{-%3}").arg(power(p * q)).arg(b).arg(k);
    if (harder)
        after += QStringLiteral(" \\cdot ") + power(l);
    m.steps.emplace_back(after, w("Potencia de una potencia: se multiplican los exponentes.", "A power of a power: multiply the exponents."));
    m.steps.emplace_back(power(e), w("Producto de potencias de la misma base: se suman los exponentes.",
                                     "A product of powers of one base: add the exponents."));
    m.result = power(e);
    return m;
}

// Works back from the bound s to the constant a, so the solution is a whole number. The
// coefficient of x ends up negative by construction, which makes turning the sign part of the
// exercise.
Made Maker::inequality()
{
    Made m;
    m.title = w("Inecuación de primer grado", "Linear inequality");
    // (a - bx)/c REL x + d, so -(b + c)x REL' cd - a and x against s, the
    // sign turned: a = s(b + c) + cd.
    const int b = dice.in(1, 3), c = dice.in(2, 5), d = dice.nonzero(-4, 4), s = dice.in(-5, 5);
    // With b = 2, c = 3, d = -1 and s = 4, a is 4·5 - 3 = 17: (17 - 2x)/3 ≥ x - 1, then 17 - 2x ≥
    // 3x - 3, then -5x ≥ -20, and x ≤ 4.
    const int a = s * (b + c) + c * d;
    // Parallel lists: the entry at k in the second is the relation at k in the first once both
    // sides are divided by a negative number. They have to be changed together.
    static const char *const relations[] = {"\\ge", ">", "\\le", "<"};
    static const char *const turned[] = {"\\le", "<", "\\ge", ">"};
    // The easy form draws only from the first two relations, the harder one from all four.
    const int k = dice.in(0, harder ? 3 : 1);
    const QString rel = QString::fromLatin1(relations[k]), flip = QString::fromLatin1(turned[k]);
    const QString top = poly({rat(a), rat(-b)}), right = poly({rat(d), rat(1)});
    m.statement = w("Resuelve ", "Solve ") + inMath(QStringLiteral("\\frac{%1}{%2} %3 %4").arg(top).arg(c).arg(rel, right)) + u'.';
    // The harder form shows the product with the bracket still closed and expands it in the next
    // step. The easy form does both at once, and so the next line takes its explanation from the
    // harder flag.
    if (harder)
        m.steps.emplace_back(QStringLiteral("%1 %2 %3\\left(%4\\right)").arg(top, rel).arg(c).arg(right),
                             w("Se multiplican los dos miembros por %1, positivo: el sentido se mantiene.",
                               "Multiply both sides by %1, a positive number: the sign stays.")
                                 .arg(inMath(QString::number(c))));
    m.steps.emplace_back(QStringLiteral("%1 %2 %3").arg(top, rel, poly({rat(c * d), rat(c)})),
                         harder ? w("Se desarrolla el paréntesis.", "Expand the bracket.")
                                : w("Se multiplican los dos miembros por %1, positivo: el sentido se mantiene.",
                                    "Multiply both sides by %1, a positive number: the sign stays.")
                                      .arg(inMath(QString::number(c))));
    m.steps.emplace_back(QStringLiteral("%1 %2 %3").arg(poly({rat(0), rat(-(b + c))}), rel, tex(rat(c * d - a))),
                         w("Se pasan los términos con x a un miembro y los números al otro.",
                           "Move the terms in x to one side and the numbers to the other."));
    // b + c is at least 3, so the divisor -(b + c) is negative whatever was drawn, and using the
    // turned relation needs no test.
    m.steps.emplace_back(QStringLiteral("x %1 %2").arg(flip, tex(rat(s))),
                         w("Se divide entre %1, negativo: el sentido de la desigualdad cambia.",
                           "Divide by %1, a negative number: the inequality turns round.")
                             .arg(inMath(tex(rat(-(b + c))))));
    m.unknown = inMath(QStringLiteral("x"));
    m.result = QStringLiteral("x %1 %2").arg(flip, tex(rat(s)));
    return m;
}

// Builds a quadratic in sin x or cos x whose roots are values of well-known angles, then lists the
// angles of one turn where each root is taken.
Made Maker::trigInterval()
{
    Made m;
    m.title = w("Ecuación trigonométrica", "Trigonometric equation");
    const bool sine = dice.coin();
    const QString f = sine ? QStringLiteral("\\sin x") : QStringLiteral("\\cos x");
    const QString f2 = sine ? QStringLiteral("\\sin^{2} x") : QStringLiteral("\\cos^{2} x");
    // (2f - 2r1)(f - r2) with r1 = ±1/2 and r2 in {1, 0, -1} (harder: r2 = -r1).
    const int s1 = dice.coin() ? 1 : -1;
    // When harder, the second root is 0, or the opposite of the first if the coin says so; in that
    // case r2 is not used below.
    const int r2 = harder ? 0 : dice.in(-1, 1);
    const bool opposite = harder && dice.coin();
    // Angles in sixths of π where the function takes each root.
    const auto anglesOf = [sine](int twice) { // the root times 2: -2, -1, 0, 1, 2
        // The root is passed doubled so that ±1/2 can be a case of a switch; the default stands
        // for -2, the root -1. For sine, 1 gives {1, 5}, that is π/6 and 5π/6.
        switch (twice) {
        case 2: return sine ? std::vector<int>{3} : std::vector<int>{0};
        case 1: return sine ? std::vector<int>{1, 5} : std::vector<int>{2, 10};
        case 0: return sine ? std::vector<int>{0, 6} : std::vector<int>{3, 9};
        case -1: return sine ? std::vector<int>{7, 11} : std::vector<int>{4, 8};
        default: return sine ? std::vector<int>{9} : std::vector<int>{6};
        }
    };
    const Q root1 = rat(s1, 2), root2 = opposite ? rat(-s1, 2) : rat(r2);
    // Factors with a half as root are doubled to keep whole coefficients. Roots 1/2 and 1 give (2t
    // - 1)(t - 1) = 2t² - 3t + 1; roots 1/2 and -1/2 give (2t - 1)(2t + 1) = 4t² - 1.
    const std::vector<Q> c = times({-root1 * rat(2), rat(2)}, {-root2 * (opposite ? rat(2) : rat(1)), opposite ? rat(2) : rat(1)});
    std::vector<int> angles = anglesOf(s1);
    // The two roots differ in each case drawn, so no angle appears in both lists and no duplicates
    // have to be removed.
    for (int a : anglesOf(opposite ? -s1 : r2 * 2))
        angles.push_back(a);
    // Each list is in order by itself but not the two joined, and the answer is given in ascending
    // order.
    std::sort(angles.begin(), angles.end());
    const auto angle = [](int sixths) {
        // Reduces the sixths of π: 10 has gcd 2 with 6 and becomes 5π/3, 6 becomes π. For 0 the
        // gcd is 6, the numerator 0, and "0" is written without π.
        const std::int64_t g = std::gcd(sixths, 6);
        const int p = sixths / int(g), q = 6 / int(g);
        if (p == 0)
            return QStringLiteral("0");
        const QString top = p == 1 ? QStringLiteral("\\pi") : QStringLiteral("%1\\pi").arg(p);
        return q == 1 ? top : QStringLiteral("\\frac{%1}{%2}").arg(top).arg(q);
    };
    const auto polyIn = [&](const std::vector<Q> &k) {
        // The polynomial is printed in a placeholder t and the function put in afterwards. The
        // square goes first: replacing the bare t before it would give "\sin x^{2}", which reads
        // as the sine of x². Neither replacement contains a t that the second pass could hit.
        QString out = poly(k, QStringLiteral("t"));
        out.replace(QStringLiteral("t^{2}"), f2);
        out.replace(u't', f);
        return out;
    };
    m.statement = w("Resuelve ", "Solve ") + inMath(polyIn(c) + QStringLiteral(" = 0")) + w(" en ", " in ")
                  + inMath(QStringLiteral("[0, 2\\pi)")) + u'.';
    const auto factor = [&](Q k, Q r) {
        // Writes k(t - r) multiplied out: factor 2 with root 1/2 gives (2 sin x - 1).
        QString line = poly({-k * r, k}, QStringLiteral("t"));
        line.replace(u't', f);
        return QStringLiteral("\\left(%1\\right)").arg(line);
    };
    m.steps.emplace_back(factor(rat(2), root1) + factor(opposite ? rat(2) : rat(1), root2) + QStringLiteral(" = 0"),
                         w("Se factoriza como un polinomio en %1.", "Factor it as a polynomial in %1.").arg(inMath(f)));
    QStringList list;
    // The same list serves the last step and the result, so both show the angles in the same
    // order.
    for (int a : angles)
        list << QStringLiteral("x = ") + angle(a);
    m.steps.emplace_back(list.join(QStringLiteral(",\\; ")),
                         w("%1 o %2: los ángulos de una vuelta con esos valores.",
                           "%1 or %2: the angles of one turn with those values.")
                             .arg(inMath(f + QStringLiteral(" = ") + tex(root1)), inMath(f + QStringLiteral(" = ") + tex(root2))));
    m.unknown = inMath(QStringLiteral("x"));
    m.result = list.join(QStringLiteral(",\\; "));
    return m;
}

// Successive rises and falls of a price. The turns, 1 or -1, come from the base exercise and fix
// how many changes there are and which way each goes; none or more than three are replaced by a
// rise and a fall.
Made Maker::percentage(const std::vector<int> &turns)
{
    const std::vector<int> changes = turns.empty() || turns.size() > 3 ? std::vector<int>{1, -1} : turns;
    const size_t count = changes.size();
    Made m;
    m.title = count == 1 ? w("Aumento o descuento porcentual", "Percentage change") : w("Porcentajes sucesivos", "Successive percentages");
    // Changes of multiples of 5 % multiply by (20 ± a/5)/20: a price that
    // is a multiple of 20 to the number of changes stays whole at every step.
    const qint64 unit = count == 1 ? 20 : count == 2 ? 400 : 8000;
    // The multiplier shrinks as the unit grows, which keeps prices moderate: 40 to 400 for one
    // change, 400 to 2000 for two, 8000 or 16000 for three.
    const int k = count == 1 ? dice.in(2, 20) : count == 2 ? dice.in(1, 5) : dice.in(1, 2);
    std::vector<int> rates;
    // Rates go from 5 to 30 in steps of 5; whole prices depend on that step.
    for (size_t i = 0; i < count; ++i)
        rates.push_back(5 * dice.in(1, 6));
    const auto factor = [&](int percent) {
        // One decimal is enough for multiples of 10 and two are needed otherwise: 120 gives 1.2
        // and 85 gives 0.85.
        const QString digits = QString::number(percent / 100.0, 'f', percent % 10 == 0 ? 1 : 2);
        // The decimal comma goes in braces, as LaTeX in math mode would otherwise put a space
        // after it like in a list.
        return w.english ? digits : QString(digits).replace(u'.', QStringLiteral("{,}"));
    };
    QStringList clauses;
    for (size_t i = 0; i < count; ++i)
        clauses << (changes[i] > 0 ? w("sube un %1 %", "goes up %1%") : w("baja un %1 %", "goes down %1%")).arg(rates[i]);
    const QString then = w(" y después ", " and then ");
    // Three changes read "A, then B and then C": all but the last are joined by commas, and the
    // last is added with "and then".
    const QString told = count == 1 ? clauses[0] : clauses.mid(0, int(count) - 1).join(w(", después ", ", then ")) + then + clauses.back();
    qint64 price = unit * k;
    // The statement has to be written before the loop, which overwrites price with the value after
    // each change.
    m.statement = w.english ? QStringLiteral("An item costs %1 dollars. Its price %2. What is the final price?").arg(price).arg(told)
                            : QStringLiteral("Un artículo cuesta %1 €. Su precio %2. ¿Cuál es el precio final?").arg(price).arg(told);
    for (size_t i = 0; i < count; ++i) {
        const int percent = 100 + changes[i] * rates[i];
        // The division is exact: the percentage is a multiple of 5, so each change multiplies by
        // so many twentieths and uses up one factor 20 of the price. 800 up 25 % is 1000, and that
        // down 10 % is 900.
        const qint64 next = price * percent / 100;
        m.steps.emplace_back(QStringLiteral("%1 \\cdot %2 = %3").arg(price).arg(factor(percent)).arg(next),
                             (changes[i] > 0 ? w("Subir un %1 % es multiplicar por %2.", "Going up %1% is multiplying by %2.")
                                             : w("Bajar un %1 % es multiplicar por %2.", "Going down %1% is multiplying by %2."))
                                 .arg(rates[i]).arg(factor(percent)));
        // Each change applies to the price the one before left, not to the first price.
        price = next;
    }
    m.result = QString::number(price);
    return m;
}

// The inverse question: the price after the change is told and the one before is asked. The
// original price is drawn and the told one computed from it, so undoing the change gives a whole
// number.
Made Maker::percentageBefore(bool rise)
{
    Made m;
    m.title = w("Precio antes de un cambio porcentual", "Price before a percentage change");
    // A multiple of 5 % changes a multiple of 20 into a whole number.
    const int rate = 5 * dice.in(1, 8);
    // Rates run from 5 to 40, so the factor lies between 0.6 and 1.4 and the division in the step
    // is never by zero.
    const int percent = 100 + (rise ? rate : -rate);
    const qint64 original = 20 * dice.in(2, 20);
    // Exact, since 20 divides the original and 5 divides the percentage. 100 less 20 % is 80, and
    // the step shows 80/0.8 = 100.
    const qint64 after = original * percent / 100;
    const QString digits = QString::number(percent / 100.0, 'f', percent % 10 == 0 ? 1 : 2);
    const QString factor = w.english ? digits : QString(digits).replace(u'.', QStringLiteral("{,}"));
    m.statement = w.english ? (rise ? QStringLiteral("After a %1% increase, an item costs %2 dollars. What was its original price?")
                                    : QStringLiteral("After a %1% discount, an item costs %2 dollars. What was its original price?"))
                                  .arg(rate).arg(after)
                            : (rise ? QStringLiteral("Tras una subida del %1 %, un artículo cuesta %2 €. ¿Cuánto costaba antes?")
                                    : QStringLiteral("Tras una rebaja del %1 %, un artículo cuesta %2 €. ¿Cuánto costaba antes?"))
                                  .arg(rate).arg(after);
    m.steps.emplace_back(QStringLiteral("\\frac{%1}{%2} = %3").arg(after).arg(factor).arg(original),
                         (rise ? w("Subir un %1 % es multiplicar por %2; se deshace dividiendo por %2.",
                                   "Going up %1% is multiplying by %2; dividing by %2 undoes it.")
                               : w("Bajar un %1 % es multiplicar por %2; se deshace dividiendo por %2.",
                                   "Going down %1% is multiplying by %2; dividing by %2 undoes it."))
                             .arg(rate).arg(factor));
    m.result = QString::number(original);
    return m;
}

// A percentage or a fraction of a number, both handled as num/den of a multiple of den.
Made Maker::part(bool percent)
{
    Made m;
    m.title = percent ? w("Porcentaje de un número", "Percentage of a number") : w("Fracción de un número", "Fraction of a number");
    // The number a multiple of what the part divides by: its part is whole.
    const int top = percent ? 5 * dice.in(1, 19) : 0;
    // A percentage in steps of 5 is a number of twentieths: 35 % is 7/20, so num is 7 and den 20.
    const int den = percent ? 20 : dice.in(2, 8);
    int num = percent ? top / 5 : dice.in(1, den - 1);
    // Draws again until numerator and denominator share no factor. It can end for each den, as 1
    // is in the range.
    while (!percent && std::gcd(num, den) != 1)
        num = dice.in(1, den - 1); // a fraction in its lowest terms
    const qint64 whole = qint64(den) * dice.in(2, 30);
    // Dividing before multiplying is exact because whole is a multiple of den: 35 % of 60 is
    // 60/20·7 = 21.
    const qint64 value = whole / den * num;
    // The percentage is shown over 100, unreduced, to match its wording; num and den serve only
    // the arithmetic.
    const QString fraction = percent ? QStringLiteral("\\frac{%1}{100}").arg(top) : QStringLiteral("\\frac{%1}{%2}").arg(num).arg(den);
    if (percent)
        m.statement = w.english ? QStringLiteral("What is %1% of %2?").arg(top).arg(whole)
                                : QStringLiteral("¿Cuánto es el %1 % de %2?").arg(top).arg(whole);
    else
        m.statement = w.english ? QStringLiteral("What is %1/%2 of %3?").arg(num).arg(den).arg(whole)
                      : num == 1 ? QStringLiteral("¿Cuánto es 1/%1 de %2?").arg(den).arg(whole)
                                 : QStringLiteral("¿Cuánto son los %1/%2 de %3?").arg(num).arg(den).arg(whole);
    m.steps.emplace_back(QStringLiteral("%1 \\cdot %2 = %3").arg(whole).arg(fraction).arg(value),
                         percent ? w("El %1 % de un número es ese número por %2.", "%1% of a number is that number times %2.")
                                       .arg(top).arg(inMath(fraction))
                                 : w("Una fracción de un número es ese número por la fracción.",
                                     "A fraction of a number is that number times the fraction."));
    m.result = QString::number(value);
    return m;
}

// Keeps the story's text and changes only its two numbers, at the places found when the story was
// read. Those places refer to story exactly as given and must not overlap.
Made Maker::groupRest(const QString &story, const GroupRest &given)
{
    Made m;
    m.title = w("Resto de un grupo tras un porcentaje", "Rest of a group after a percentage");
    // A multiple of 5 % of a multiple of 20 is a whole number.
    int percent = given.percent;
    qint64 size = given.size;
    // Ends as soon as one of the two numbers differs from the given one; both need not change. The
    // first pass runs because the variables start out equal to the given values.
    while (percent == given.percent && size == given.size) {
        percent = 5 * dice.in(1, 19);
        size = 20 * (harder ? dice.in(5, 30) : dice.in(1, 10));
    }
    // Exact for multiples of 5 and 20: 35 % of 40 is 14 and the rest 26. The percentage stays
    // between 5 and 95, so neither part is empty.
    const qint64 part = size * percent / 100, rest = size - part;
    // The later number is written first, so the earlier one keeps its place.
    m.statement = story;
    const auto put = [&](qsizetype at, qsizetype length, qint64 value) { m.statement.replace(at, length, QString::number(value)); };
    // The order of the two numbers depends on the story. Were the earlier one written first,
    // replacing 30 by 120 would move everything after it one place and the second offset would
    // miss.
    if (given.percentAt > given.sizeAt) {
        put(given.percentAt, given.percentLength, percent);
        put(given.sizeAt, given.sizeLength, size);
    } else {
        put(given.sizeAt, given.sizeLength, size);
        put(given.percentAt, given.percentLength, percent);
    }
    const QString fraction = QStringLiteral("\\frac{%1}{100}").arg(percent);
    m.steps.emplace_back(QStringLiteral("%1 \\cdot %2 = %3").arg(size).arg(fraction).arg(part),
                         w("El %1 % de un número es ese número por %2.", "%1% of a number is that number times %2.").arg(percent).arg(inMath(fraction)));
    m.steps.emplace_back(QStringLiteral("%1 - %2 = %3").arg(size).arg(part).arg(rest),
                         w("Los demás son el resto del grupo: el total menos esa parte.",
                           "The others are the rest of the group: the total minus that part."));
    m.result = QString::number(rest);
    return m;
}

namespace {
// The entry at index i is the word for i + 2, in both lists. countWord and countOfWord depend on
// this order and on the lists covering 2 to 12 alike.
const char *const kCountsEs[] = {"dos", "tres", "cuatro", "cinco", "seis", "siete", "ocho", "nueve", "diez", "once", "doce"};
const char *const kCountsEn[] = {"two", "three", "four", "five", "six", "seven", "eight", "nine", "ten", "eleven", "twelve"};
} // namespace

// The word for a small count, or an empty string outside 2 to 12, where there is none in the
// lists.
QString countWord(qint64 n, bool english)
{
    return n < 2 || n > 12 ? QString() : QString::fromUtf8((english ? kCountsEn : kCountsEs)[n - 2]);
}

// The inverse of countWord, for either language and any case, so "Dos" and "two" both give 2. Zero
// means that the word is no count, which cannot be confused with a result as the lists start at 2.
qint64 countOfWord(const QString &word)
{
    const QString lower = word.toLower();
    for (qint64 n = 2; n <= 12; ++n)
        if (lower == QLatin1String(kCountsEs[n - 2]) || lower == QLatin1String(kCountsEn[n - 2]))
            return n;
    return 0;
}

// Fits new amounts and a new price into a story of direct proportion. It works in cents from the
// price of one unit, so that the price told and the one asked are both exact.
Made Maker::priceProportion(const QString &story, const PriceProportion &given)
{
    Made m;
    m.title = w("Proporción directa", "Direct proportion");
    qint64 first = given.first, second = given.second, unit = 0;
    // Rejects unsuitable draws, at most 200 times, so the loop is sure to end; if none suited, the
    // last draw would be used as it is.
    for (int tries = 0; tries < 200; ++tries) {
        first = dice.in(2, 9);
        second = dice.in(2, harder ? 30 : 12);
        // A price of one unit is a multiple of 5 cents from 0.35 to 4.95 when the story has
        // decimals, and whole from 1 to 20 otherwise.
        unit = given.decimals ? 5 * dice.in(7, 99) : 100 * dice.in(1, 20);
        // The two amounts must differ from each other and not repeat the given pair. With decimals
        // the price told must not come out whole: 3 at 1.20 cost 3.60 and are accepted, 4 at 1.25
        // cost 5.00 and are not.
        if (first != second && (first != given.first || second != given.second) && (!given.decimals || first * unit % 100 != 0))
            break;
    }
    // Money as the base writes it: two decimals, or whole.
    const auto money = [&](qint64 cents, bool latex) {
        // Nothing is lost by the division here, as without decimals the unit price is a multiple
        // of 100 cents.
        if (!given.decimals)
            return QString::number(cents / 100);
        // The decimal mark follows the story and not the language; the comma gets braces only
        // inside LaTeX, since the statement is plain text.
        const QString point = given.comma ? (latex ? QStringLiteral("{,}") : QStringLiteral(",")) : QStringLiteral(".");
        // The cents are padded to two digits: 605 is 6,05 and not 6,5.
        return QString::number(cents / 100) + point + QStringLiteral("%1").arg(cents % 100, 2, 10, QLatin1Char('0'));
    };
    QString amount = QString::number(first);
    if (given.spelled) {
        // first stays between 2 and 9, so a word exists for it. Its capital follows the story,
        // where the amount may open the sentence.
        amount = countWord(first, w.english);
        if (story.at(given.at[0]).isUpper())
            amount[0] = amount[0].toUpper();
    }
    // The later numbers are written first, so the earlier ones keep their places.
    m.statement = story;
    // The three places have to be in ascending order: the first amount, its price, and the second
    // amount.
    m.statement.replace(given.at[2], given.length[2], QString::number(second));
    m.statement.replace(given.at[1], given.length[1], money(first * unit, false));
    m.statement.replace(given.at[0], given.length[0], amount);
    // With 3 units at 3.60 and 5 asked, the steps are 3.60/3 = 1.20 and 1.20·5 = 6.00.
    m.steps.emplace_back(QStringLiteral("\\frac{%1}{%2} = %3").arg(money(first * unit, true)).arg(first).arg(money(unit, true)),
                         w("El precio de una unidad: el precio dado entre las unidades que cuesta.",
                           "The price of one unit: the price given divided by the units it buys."));
    m.steps.emplace_back(QStringLiteral("%1 \\cdot %2 = %3").arg(money(unit, true)).arg(second).arg(money(second * unit, true)),
                         w("El precio es proporcional a la cantidad: el de una unidad por las unidades pedidas.",
                           "The price is proportional to the amount: the price of one unit times the units asked."));
    m.result = money(second * unit, true);
    return m;
}

// Draws the solution and the coefficients and computes the right sides from them. The easy system
// is solved by substitution, the harder one by reduction.
Made Maker::system()
{
    Made m;
    m.title = w("Sistema de ecuaciones", "System of equations");
    const int x0 = dice.nonzero(-6, 6), y0 = dice.nonzero(-6, 6);
    // Writes ax + by = c with the sign of b as the operator: b = -3 gives " - 3y". a has to be
    // nonzero, or the line would begin with a bare 0.
    const auto eq = [](int a, int b, Q c) {
        QString left = poly({rat(0), rat(a)});
        const QString y = poly({rat(0), rat(b)}, QStringLiteral("y"));
        left += y.startsWith(u'-') ? QStringLiteral(" - ") + y.mid(1) : QStringLiteral(" + ") + y;
        return left + QStringLiteral(" = ") + tex(c);
    };
    // In the easy form the first equation has x with coefficient 1, so solving it for x brings in
    // no fractions.
    int a1 = 1, b1 = dice.nonzero(-5, 5), a2 = dice.nonzero(-5, 5), b2 = dice.nonzero(-5, 5);
    if (harder) {
        a1 = dice.in(2, 5) * (dice.coin() ? 1 : -1);
        b1 = dice.nonzero(-5, 5);
    }
    // A zero determinant means no single solution. Moving b2 one step away from zero changes a1·b2
    // by the size of a1, which is not zero, so the determinant becomes nonzero too.
    if (a1 * b2 - a2 * b1 == 0)
        b2 = b2 + (b2 > 0 ? 1 : -1);
    if (a1 * b2 - a2 * b1 == 0)
        a2 = -a2;
    // Example: x = 2, y = -1 with coefficients 1, 3 and 2, 5 gives x + 3y = -1 and 2x + 5y = -1.
    const Q c1 = rat(a1 * x0 + b1 * y0), c2 = rat(a2 * x0 + b2 * y0);
    m.statement = w("Resuelve el sistema ", "Solve the system ")
                  + inMath(QStringLiteral("\\begin{cases} %1 \\\\ %2 \\end{cases}").arg(eq(a1, b1, c1), eq(a2, b2, c2))) + u'.';
    if (!harder) {
        // Substitution: x from the first equation into the second.
        const QString xOf = tex(c1) + (b1 > 0 ? QStringLiteral(" - ") : QStringLiteral(" + "))
                            + poly({rat(0), rat(b1 > 0 ? b1 : -b1)}, QStringLiteral("y"));
        m.steps.emplace_back(QStringLiteral("x = ") + xOf, w("Se despeja %1 en la primera ecuación.", "Solve the first equation for %1.")
                                                               .arg(inMath(QStringLiteral("x"))));
        // The factor before the bracket follows normal writing: nothing for 1, a bare minus for
        // -1, and other negatives in brackets.
        const QString times = a2 == 1 ? QString() : a2 == -1 ? QStringLiteral("-") : texIn(rat(a2));
        const QString second = times + QStringLiteral("\\left(") + xOf + QStringLiteral("\\right)")
                               + (b2 > 0 ? QStringLiteral(" + ") : QStringLiteral(" - "))
                               + poly({rat(0), rat(b2 > 0 ? b2 : -b2)}, QStringLiteral("y")) + QStringLiteral(" = ") + tex(c2);
        m.steps.emplace_back(second, w("Se sustituye en la segunda ecuación.", "Substitute it into the second equation."));
        // Coefficient of y once the bracket is expanded, b2 - a2·b1. With a1 = 1 it is the
        // determinant, so it is not zero. In the example 2(-1 - 3y) + 5y = -1 becomes -y = 1.
        const Q k = rat(b2 - a2 * b1);
        m.steps.emplace_back(poly({rat(0), k}, QStringLiteral("y")) + QStringLiteral(" = ") + tex(c2 - rat(a2) * c1),
                             w("Se agrupan los términos y se pasa %1 al otro miembro.", "Collect the terms and move %1 across.")
                                 .arg(inMath(tex(rat(a2) * c1))));
        m.steps.emplace_back(QStringLiteral("y = ") + QString::number(y0),
                             w("Se divide entre %1.", "Divide by %1.").arg(inMath(tex(k))));
        m.steps.emplace_back(QStringLiteral("x = ") + QString::number(x0),
                             w("Se sustituye %1 en la expresión de %2.", "Put %1 into the expression for %2.")
                                 .arg(inMath(QStringLiteral("y = %1").arg(y0)), inMath(QStringLiteral("x"))));
    } else {
        // Reduction: both equations multiplied so that x cancels.
        m.steps.emplace_back(eq(a1 * a2, b1 * a2, c1 * rat(a2)),
                             w("Se multiplica la primera ecuación por %1.", "Multiply the first equation by %1.").arg(inMath(tex(rat(a2)))));
        // Each equation is multiplied by the other's coefficient of x, so both have a1·a2 before x
        // and subtracting removes it.
        m.steps.emplace_back(eq(a2 * a1, b2 * a1, c2 * rat(a1)),
                             w("Se multiplica la segunda ecuación por %1.", "Multiply the second equation by %1.").arg(inMath(tex(rat(a1)))));
        // Second minus first determinant product, nonzero for the same reason as above. 2x + 3y =
        // 8 and 5x - y = 3 become 10x + 15y = 40 and 10x - 2y = 6, and subtracting leaves 17y =
        // 34.
        const Q k = rat(b1 * a2 - b2 * a1);
        m.steps.emplace_back(poly({rat(0), k}, QStringLiteral("y")) + QStringLiteral(" = ") + tex(c1 * rat(a2) - c2 * rat(a1)),
                             w("Se restan las dos ecuaciones.", "Subtract the two equations."));
        m.steps.emplace_back(QStringLiteral("y = ") + QString::number(y0),
                             w("Se divide entre %1.", "Divide by %1.").arg(inMath(tex(k))));
        // Puts y back into the first equation as given, not the multiplied one, so the numbers
        // stay small: 2x = 8 - 6.
        m.steps.emplace_back(poly({rat(0), rat(a1)}) + QStringLiteral(" = ") + tex(c1 - rat(b1 * y0)),
                             w("Se sustituye %1 en la primera ecuación.", "Put %1 into the first equation.")
                                 .arg(inMath(QStringLiteral("y = %1").arg(y0))));
        m.steps.emplace_back(QStringLiteral("x = ") + QString::number(x0),
                             w("Se divide entre %1.", "Divide by %1.").arg(inMath(tex(rat(a1)))));
    }
    m.unknown = inMath(QStringLiteral("x, y"));
    m.result = QStringLiteral("x = %1,\\; y = %2").arg(x0).arg(y0);
    return m;
}

// A sum or difference of two fractions; the harder form has a product as its second term, to
// practise the order of operations.
Made Maker::fraction()
{
    Made m;
    m.title = w("Operaciones con fracciones", "Working with fractions");
    const auto frac = [](int n, int d) { return QStringLiteral("\\frac{%1}{%2}").arg(n).arg(d); };
    // Different denominators make the common denominator a real step. For equal ones d goes up by
    // one, or from 9 to 4 to stay in range.
    int b = dice.in(2, 9), d = dice.in(2, 9);
    if (b == d)
        d = d == 9 ? 4 : d + 1;
    const int a = dice.in(1, 9), c = dice.in(1, 9);
    // The harder form is written as a subtraction throughout; the other one leaves it to the coin.
    const bool minus = harder || dice.coin();
    QString expression = frac(a, b) + (minus ? QStringLiteral(" - ") : QStringLiteral(" + ")) + frac(c, d);
    Q second = rat(c, d);
    // The second term is kept twice: reduced in second for the exact value, and as it stands in
    // these two for the written steps, which must not simplify early.
    int secondNum = c, secondDen = d;
    if (harder) {
        const int e = dice.in(2, 7), f = dice.in(2, 7);
        expression += QStringLiteral(" \\cdot ") + frac(e, f);
        m.steps.emplace_back(expression + QStringLiteral(" = ") + frac(a, b) + QStringLiteral(" - ") + frac(c * e, d * f),
                             w("Primero se multiplica: numerador por numerador y denominador por denominador.",
                               "Multiply first: numerator by numerator, denominator by denominator."));
        second = rat(c * e, d * f);
        secondNum = c * e;
        secondDen = d * f;
    }
    // The common denominator is taken from the written fractions, not the reduced ones. For 1/2 -
    // 3/4·2/5 the product is 6/20, the common denominator 20, and the line reads 10/20 - 6/20.
    const int l = std::lcm(b, secondDen);
    const int n1 = a * (l / b), n2 = secondNum * (l / secondDen);
    const QString common = frac(n1, l) + (minus ? QStringLiteral(" - ") : QStringLiteral(" + ")) + frac(n2, l);
    // Without an earlier step this line has to start from the expression; after the product step
    // it just goes on from there.
    if (m.steps.empty())
        m.steps.emplace_back(expression + QStringLiteral(" = ") + common,
                             w("Se pasan a común denominador %1.", "Write them over the common denominator %1.").arg(inMath(QString::number(l))));
    else
        m.steps.emplace_back(common, w("Se pasan a común denominador %1.", "Write them over the common denominator %1.")
                                         .arg(inMath(QString::number(l))));
    const int top = minus ? n1 - n2 : n1 + n2;
    // The minus goes before the fraction, in the same way as tex writes it.
    const QString joined = top < 0 ? u'-' + frac(-top, l) : frac(top, l);
    m.steps.emplace_back(joined, minus ? w("Se restan los numeradores.", "Subtract the numerators.")
                                       : w("Se suman los numeradores.", "Add the numerators."));
    const Q value = minus ? rat(a, b) - second : rat(a, b) + second;
    // The simplifying step appears only when reducing changes something: 4/20 becomes 1/5, while
    // 7/20 would just be repeated. A numerator of 0 also gets it, as its value is written 0.
    if (!(value.d == l && (value.n == top)))
        m.steps.emplace_back(tex(value), say(Change::Simplify, w.english));
    m.statement = w("Calcula ", "Work out ") + inMath(expression) + u'.';
    m.unknown = {};
    m.result = tex(value);
    return m;
}

// Expands (px + q)(rx + s), with k(x + t) added when harder. The first step writes out every
// product and the second collects them, using the coefficient vectors for the final line.
Made Maker::expand()
{
    Made m;
    m.title = w("Desarrollo de un producto", "Expanding a product");
    // In the easy form p is positive and r is 1, so only the constants bring in negative signs.
    const int p = dice.in(1, 5) * (harder ? (dice.coin() ? 1 : -1) : 1), q = dice.nonzero(-9, 9);
    const int r = harder ? dice.in(2, 5) * (dice.coin() ? 1 : -1) : 1, s = dice.nonzero(-9, 9);
    const std::vector<Q> u = {rat(q), rat(p)}, v = {rat(s), rat(r)};
    // The vector product gives the collected form straight away, while spread below shows the four
    // products apart: (2x + 3)(x - 4) is 2x² - 8x + 3x - 12 in one and 2x² - 5x - 12 in the other.
    const std::vector<Q> product = times(u, v);
    QString expression = QStringLiteral("(%1)(%2)").arg(poly(u), poly(v));
    // Every product written out, then like terms together.
    QString spread = poly({rat(0), rat(0), rat(p * r)}) + (p * s < 0 ? QStringLiteral(" - ") : QStringLiteral(" + "))
                     + poly({rat(0), rat(std::abs(p * s))}) + (q * r < 0 ? QStringLiteral(" - ") : QStringLiteral(" + "))
                     + poly({rat(0), rat(std::abs(q * r))}) + (q * s < 0 ? QStringLiteral(" - ") : QStringLiteral(" + "))
                     + QString::number(std::abs(q * s));
    std::vector<Q> total = product;
    if (harder) {
        const int k = dice.in(2, 4) * (dice.coin() ? 1 : -1), t = dice.nonzero(-6, 6);
        // k(x + t) as coefficients, constant first: k = -2 and t = 5 give {-10, -2}, which takes
        // the example to 2x² - 7x - 22.
        const std::vector<Q> extra = {rat(k * t), rat(k)};
        // k(x + t), the sign of k written before the bracket.
        expression = QStringLiteral("(%1)(%2)").arg(poly(u), poly(v)) + (k < 0 ? QStringLiteral(" - ") : QStringLiteral(" + "))
                     + QString::number(std::abs(k)) + QStringLiteral("(%1)").arg(poly({rat(t), rat(1)}));
        // The signs come from k and from k·t, not from t: -2(x + 5) adds "- 2x - 10".
        spread += (k < 0 ? QStringLiteral(" - ") : QStringLiteral(" + ")) + poly({rat(0), rat(std::abs(k))})
                  + (k * t < 0 ? QStringLiteral(" - ") : QStringLiteral(" + ")) + QString::number(std::abs(k * t));
        total = plus(product, extra);
    }
    m.statement = w("Desarrolla y simplifica ", "Expand and simplify ") + inMath(expression) + u'.';
    m.steps.emplace_back(expression + QStringLiteral(" = ") + spread,
                         w("Se aplica la propiedad distributiva: cada término por cada término.",
                           "Use the distributive law: every term times every term."));
    m.steps.emplace_back(poly(total), w("Se agrupan los términos semejantes.", "Collect like terms."));
    m.result = poly(total);
    return m;
}

// Draws the roots and states the product expanded. A harder exercise multiplies it by a whole
// number that has to be taken out first.
Made Maker::factor()
{
    Made m;
    m.title = w("Factorización", "Factoring");
    const int r1 = dice.nonzero(-9, 9);
    int r2 = dice.nonzero(-9, 9);
    const Q lo = rat(std::min(r1, r2)), hi = rat(std::max(r1, r2));
    const std::vector<Q> monic = times({-lo, rat(1)}, {-hi, rat(1)});
    // The roots may coincide here, unlike in quadratic, and the product is then written as a
    // square: (x - 3)^{2}.
    const QString pair = lo == hi ? QStringLiteral("(%1)^{2}").arg(minusRoot(lo))
                                  : QStringLiteral("(%1)(%2)").arg(minusRoot(lo), minusRoot(hi));
    // These are the numbers inside the factors, the roots with the sign turned, so the sum is
    // monic[1] itself. Roots -2 and 5 give x² - 3x - 10 and the numbers 2 and -5, with sum -3.
    const QString sumProduct = w("Dos números que suman %1 y se multiplican %2: %3 y %4.",
                                 "Two numbers that add up to %1 and multiply to %2: %3 and %4.")
                                   .arg(inMath(tex(monic[1])), inMath(tex(monic[0])), inMath(tex(-lo)), inMath(tex(-hi)));
    if (!harder) {
        m.statement = w("Factoriza ", "Factor ") + inMath(poly(monic)) + u'.';
        m.steps.emplace_back(poly(monic) + QStringLiteral(" = ") + pair, sumProduct);
        m.result = pair;
    } else {
        // Its size is at least 2, so there is a common factor to take out, and a negative one also
        // changes the signs inside the bracket.
        const int k = dice.in(2, 5) * (dice.coin() ? 1 : -1);
        const std::vector<Q> full = scaled(monic, rat(k));
        m.statement = w("Factoriza ", "Factor ") + inMath(poly(full)) + u'.';
        m.steps.emplace_back(poly(full) + QStringLiteral(" = ") + QString::number(k) + QStringLiteral("\\left(") + poly(monic)
                                 + QStringLiteral("\\right)"),
                             w("Se saca factor común %1.", "Take out the common factor %1.").arg(inMath(QString::number(k))));
        m.steps.emplace_back(QString::number(k) + pair, sumProduct);
        m.result = QString::number(k) + pair;
    }
    return m;
}

// Writes the derivative as an operator applied to f, so that the step made with it is a complete
// equality from the statement's function to the rule.
static QString derivativeOf(const QString &f) { return QStringLiteral("\\frac{d}{dx}\\left(%1\\right)").arg(f); }

// Draws the coefficients of a cubic, or of a quartic when harder, and differentiates them term by
// term, once as text with the rule visible and once as numbers.
Made Maker::derivativePolynomial()
{
    Made m;
    m.title = w("Derivada de un polinomio", "Derivative of a polynomial");
    const int top = harder ? 4 : 3;
    std::vector<Q> c(size_t(top + 1), rat(0));
    for (int k = 0; k <= top; ++k)
        c[size_t(k)] = rat(harder ? dice.in(-9, 9) : dice.in(0, 9));
    // A zero leading coefficient would lower the degree, so a fixed one takes its place.
    if (isZero(c[size_t(top)]))
        c[size_t(top)] = rat(harder ? -2 : 2);
    // Replaces the coefficient of x² by a draw over 2. The exponent 2 cancels it on
    // differentiating, so the derivative keeps whole coefficients: 5/2 x² gives 5x.
    if (harder)
        c[2] = rat(dice.nonzero(-9, 9), 2);
    std::vector<Q> dc;
    QStringList spread;
    // The derivative's vector is one shorter, with k·c[k] stored at index k - 1.
    for (int k = 1; k <= top; ++k)
        dc.push_back(c[size_t(k)] * rat(k));
    // The terms are joined by plus signs below, so negative coefficients go in brackets. The x
    // term has just its coefficient, and exponent 1 is not written. A cubic or quartic term is
    // present, so the list is not empty.
    for (int k = top; k >= 1; --k)
        if (!isZero(c[size_t(k)]))
            spread << (k == 1 ? texIn(c[size_t(k)]) : QStringLiteral("%1 \\cdot %2%3").arg(k).arg(texIn(c[size_t(k)]), k - 1 == 1 ? QStringLiteral("x") : QStringLiteral("x^{%1}").arg(k - 1)));
    const QString f = poly(c);
    m.statement = w("Deriva ", "Differentiate ") + inMath(QStringLiteral("f(x) = ") + f) + u'.';
    m.steps.emplace_back(derivativeOf(f) + QStringLiteral(" = ") + spread.join(QStringLiteral(" + ")),
                         w("Se aplica la regla de la potencia a cada término: la derivada de %1 es %2; la de una constante, 0.",
                           "Use the power rule on each term: the derivative of %1 is %2; of a constant, 0.")
                             .arg(inMath(QStringLiteral("x^{n}")), inMath(QStringLiteral("n x^{n-1}"))));
    m.steps.emplace_back(poly(dc), say(Change::Simplify, w.english));
    m.unknown = inMath(QStringLiteral("f'(x)"));
    m.result = QStringLiteral("f'(x) = ") + poly(dc);
    return m;
}

// The product of a line and a quadratic with no x term, to which a cubic term is added when
// harder. The steps show the rule, the two products expanded, and their sum.
Made Maker::derivativeProduct()
{
    Made m;
    m.title = w("Derivada de un producto", "Derivative of a product");
    const std::vector<Q> u = {rat(dice.nonzero(-9, 9)), rat(harder ? dice.nonzero(-5, 5) : dice.in(1, 5))};
    std::vector<Q> v = {rat(dice.nonzero(-9, 9)), rat(0), rat(harder ? dice.nonzero(-4, 4) : dice.in(1, 4))};
    if (harder)
        v.push_back(rat(dice.nonzero(-3, 3)));
    std::vector<Q> du = {u[1]}, dv;
    // The derivative of v keeps a zero at index 0 for its missing constant, which holds 2·v[2] at
    // degree 1.
    for (size_t k = 1; k < v.size(); ++k)
        dv.push_back(v[k] * rat(qint64(k)));
    const QString U = poly(u), V = poly(v);
    const QString f = QStringLiteral("(%1)(%2)").arg(U, V);
    m.statement = w("Deriva ", "Differentiate ") + inMath(QStringLiteral("f(x) = ") + f) + u'.';
    // u' is a number, so it stands before its bracket with no brackets of its own unless negative.
    const QString rule = QStringLiteral("%1(%2) + (%3)(%4)").arg(texIn(u[1]), V, U, poly(dv));
    m.steps.emplace_back(derivativeOf(f) + QStringLiteral(" = ") + rule,
                         w("Regla del producto: %1, con %2 y %3.", "Product rule: %1, with %2 and %3.")
                             .arg(inMath(QStringLiteral("(uv)' = u'v + uv'")), inMath(QStringLiteral("u = ") + U),
                                  inMath(QStringLiteral("v = ") + V)));
    // With u = 3x + 2 and v = 2x² - 5: u'v is 6x² - 15, uv' is 12x² + 8x, and together they make
    // 18x² + 8x - 15.
    const std::vector<Q> first = scaled(v, u[1]), second = times(u, dv);
    // When the second product begins with a minus, that minus becomes the operator, which avoids
    // writing "+ -".
    m.steps.emplace_back(poly(first) + (poly(second).startsWith(u'-') ? QStringLiteral(" - ") + poly(second).mid(1)
                                                                       : QStringLiteral(" + ") + poly(second)),
                         w("Se desarrollan los productos.", "Multiply out."));
    const std::vector<Q> total = plus(first, second);
    m.steps.emplace_back(poly(total), w("Se agrupan los términos semejantes.", "Collect like terms."));
    m.unknown = inMath(QStringLiteral("f'(x)"));
    m.result = QStringLiteral("f'(x) = ") + poly(total);
    return m;
}

// ------------------------------------------------------------ quantities

json::Value quantity(Q value, const QString &unit, bool english)
{
    // The exact text, "7/4", is what rationalOf reads back; the written one, "1.75" or "1,75", is
    // for display. The two travel in the same node, so nothing is computed from rounded or
    // localised text.
    QString exact = QString::number(value.n);
    if (value.d != 1)
        exact += u'/' + QString::number(value.d);
    QString written;
    if (value.d == 1) {
        written = QString::number(value.n);
    } else {
        // value.d divides a power of ten (checked by the caller).
        qint64 scale = 1;
        int decimals = 0;
        // Finds the smallest power of ten that the denominator divides: 4 needs 100 and so two
        // decimals. A denominator with another prime factor, such as 3, would never satisfy it.
        while (scale % value.d != 0) {
            scale *= 10;
            ++decimals;
        }
        // -1/20 gives -5 hundredths. The sign is written apart because the whole part is 0 and
        // would lose it, and the decimals are padded, so the text is -0.05 and not 0.5.
        const qint64 units = value.n * (scale / value.d);
        const qint64 whole = (units < 0 ? -units : units) / scale, part = (units < 0 ? -units : units) % scale;
        written = (units < 0 ? QStringLiteral("-") : QString()) + QString::number(whole) + (english ? u'.' : u',')
                  + QStringLiteral("%1").arg(part, decimals, 10, QLatin1Char('0'));
    }
    return math_notation::node("u", {math_notation::node("n", {json::val(exact), json::val(written)}), json::val(unit)});
}

// Reads an exact rational from a number node, going down to the first operand of a minus or a unit
// node. Any other node gives none, so letters and operations are not evaluated.
std::optional<Q> rationalOf(const json::Value &t)
{
    const QString h = math_tree::headOf(t);
    if (h == QLatin1String("-")) {
        const std::optional<Q> inner = rationalOf(t.get_array()[1]);
        return inner ? std::optional<Q>(-*inner) : std::nullopt;
    }
    if (h == QLatin1String("u"))
        return rationalOf(t.get_array()[1]);
    if (h != QLatin1String("n"))
        return std::nullopt;
    const QString text = math_tree::textAt(t, 1);
    // okD starts true because a text without a slash has no denominator to read and takes 1.
    bool okN = false, okD = true;
    const qint64 n = text.section(u'/', 0, 0).toLongLong(&okN);
    const qint64 d = text.contains(u'/') ? text.section(u'/', 1, 1).toLongLong(&okD) : 1;
    // Zero denominators are refused here since rat does not check for them. Decimals such as "1.5"
    // fail to read as whole numbers and also give none.
    if (!okN || !okD || d == 0)
        return std::nullopt;
    return rat(n, d);
}

// Whether a value is fit to show in an exercise: not zero, a denominator dividing 100, so at most
// two decimals, and a numerator below a hundred million. 7/4 passes; 1/3 and 1/8 do not. A value
// that passes also meets what quantity needs of its denominator.
bool clean(Q v) { return v.n != 0 && 100 % v.d == 0 && (v.n < 0 ? -v.n : v.n) < 100'000'000; }

// Finds the other unit in which a datum can be given. The factor is what one of the other unit is
// worth in the base unit: 1000 for km in m, 1/1000 for g in kg. The pointer leads into a static
// table, so it stays valid and must not be freed; it is null for units not listed.
const Alternative *alternativeFor(const QString &unit)
{
    static const Alternative table[] = {
        {"m", "km", Q{1000, 1}}, {"s", "min", Q{60, 1}}, {"kg", "g", Q{1, 1000}}, {"N", "kN", Q{1000, 1}},
        {"J", "kJ", Q{1000, 1}}, {"W", "kW", Q{1000, 1}}, {"V", "kV", Q{1000, 1}}, {"Pa", "kPa", Q{1000, 1}},
    };
    for (const Alternative &a : table)
        if (unit == QLatin1String(a.unit))
            return &a;
    return nullptr;
}

// Draws a value of about the same size and the same sign as base. The base must not be zero, as
// its logarithm is taken.
Q near(Q base, Dice &dice)
{
    const double magnitude = std::abs(double(base.n) / double(base.d));
    const int power = int(std::floor(std::log10(magnitude)));
    // Above 10 the scale is one power lower than the base's own, so that n holds two significant
    // digits. 250 has power 2 and scale 10, giving 20 to 300; 0.05 has power -2 and scale 1/100,
    // giving 0.02 to 0.2.
    const int shift = power <= 0 ? power : power - 1;
    Q scale = rat(1);
    // The scale is built by exact multiplication or division by 10; the floating point logarithm
    // only chooses the power and does not enter the value.
    for (int i = 0; i < std::abs(shift); ++i)
        scale = shift > 0 ? scale * rat(10) : scale / rat(10);
    const int n = power <= 0 ? dice.in(2, 20) : dice.in(2, 30);
    return rat(base.n < 0 ? -n : n) * scale;
}

// The factor of a unit as an exact rational, or none when the unit cannot be parsed.
std::optional<Q> unitFactor(const QString &unit)
{
    const std::optional<math_units::Unit> u = math_units::parse(unit);
    if (!u)
        return std::nullopt;
    return rat(u->numerator, u->denominator);
}

namespace {

// A coefficient before a function: none for 1, a sign for -1.
QString scaledBy(const QString &coefficient, const QString &term)
{
    // The comparison is on text, so it matches what tex writes. A -1 from texIn comes in brackets,
    // does not match, and stays written out, which is what a factor after a product sign needs.
    if (coefficient == QLatin1String("1"))
        return term;
    if (coefficient == QLatin1String("-1"))
        return u'-' + term;
    return coefficient + u' ' + term;
}

// "x", "-x", "3x".
QString timesX(int k)
{
    // k must not be 0, which would print "0x".
    return k == 1 ? QStringLiteral("x") : k == -1 ? QStringLiteral("-x") : QStringLiteral("%1x").arg(k);
}

// A function of k·x ("sin", "cos", "exp") and its derivative as a number
// times a function of k·x.
struct FunctionOfX {
    // Both texts already contain the argument k·x, so makers only have to place them.
    QString f;
    Q slope;      // f' = slope · other
    QString other;
};

// The sign of the cosine's derivative is put in the slope and not in the text: cos(3x) gives -3
// and sin(3x). Names other than sin and cos get the exponential, so ln has to be handled by the
// caller.
FunctionOfX functionOfX(const QString &name, int k)
{
    const QString kx = timesX(k);
    if (name == QLatin1String("sin"))
        return {QStringLiteral("\\sin(%1)").arg(kx), rat(k), QStringLiteral("\\cos(%1)").arg(kx)};
    if (name == QLatin1String("cos"))
        return {QStringLiteral("\\cos(%1)").arg(kx), rat(-k), QStringLiteral("\\sin(%1)").arg(kx)};
    const QString e = QStringLiteral("e^{%1}").arg(kx);
    return {e, rat(k), e};
}

} // namespace

// The derivative of c·u·v for two functions among sine, cosine and exponential. The first step
// keeps c outside a bracket with the product rule inside, and the second multiplies it in.
Made Maker::derivativeProductOf(const QString &firstName, const QString &secondName)
{
    Made m;
    m.title = w("Derivada de un producto", "Derivative of a product");
    const Q c = rat(harder ? dice.nonzero(-5, 5) : dice.in(1, 5));
    const FunctionOfX u = functionOfX(firstName, harder ? dice.nonzero(-4, 4) : dice.in(1, 4));
    const FunctionOfX v = functionOfX(secondName, harder ? dice.nonzero(-4, 4) : dice.in(1, 4));
    const QString f = scaledBy(tex(c), u.f + u' ' + v.f);
    m.statement = w("Deriva ", "Differentiate ") + inMath(QStringLiteral("f(x) = ") + f) + u'.';
    // A constant of 1 is left out before the bracket. The slopes go through texIn, so a negative
    // one is bracketed after the plus sign.
    m.steps.emplace_back(QStringLiteral("f'(x) = %1\\left(%2 \\cdot %3 + %4 \\cdot %5\\right)")
                             .arg(c == rat(1) ? QString() : texIn(c), scaledBy(texIn(u.slope), u.other), v.f, u.f,
                                  scaledBy(texIn(v.slope), v.other)),
                         w("Regla del producto: %1, con %2 y %3.", "Product rule: %1, with %2 and %3.")
                             .arg(inMath(QStringLiteral("(uv)' = u'v + uv'")), inMath(QStringLiteral("u = ") + u.f),
                                  inMath(QStringLiteral("v = ") + v.f)));
    // c·u'·v + c·u·v' with each coefficient before its two functions.
    const QString first = scaledBy(tex(c * u.slope), u.other + u' ' + v.f);
    // With c = 2, u = sin(3x) and v = cos(x): the slopes are 3 and -1, so the terms are 6 cos(3x)
    // cos(x) and -2 sin(3x) sin(x), joined as "- 2".
    const QString second = scaledBy(tex(c * v.slope), u.f + u' ' + v.other);
    const QString total = first + (second.startsWith(u'-') ? QStringLiteral(" - ") + second.mid(1) : QStringLiteral(" + ") + second);
    m.steps.emplace_back(QStringLiteral("f'(x) = ") + total, w("Se multiplica cada producto.", "Multiply out each product."));
    m.unknown = inMath(QStringLiteral("f'(x)"));
    m.result = QStringLiteral("f'(x) = ") + total;
    return m;
}

// The derivative of c·x^n times a sine, cosine, exponential or logarithm. The power is kept as
// coefficient vectors, so that multiplying by v' is a change of one entry.
Made Maker::derivativeProductWith(const QString &function)
{
    Made m;
    m.title = w("Derivada de un producto", "Derivative of a product");
    const int n = dice.in(1, harder ? 4 : 3);
    const Q c = rat(harder ? dice.nonzero(-6, 6) : dice.in(1, 6));
    // The logarithm is taken of x itself, so it has no inner factor to draw.
    const int k = function == QLatin1String("ln") ? 1 : (harder ? dice.nonzero(-4, 4) : dice.in(1, 4));
    // u = c·x^n and v the function of k·x; u' and v'.
    std::vector<Q> u(size_t(n + 1), rat(0)), du(size_t(n), rat(0));
    // Only the entry of degree n is set, and its derivative c·n goes into degree n - 1. n is at
    // least 1, so that index exists.
    u[size_t(n)] = c;
    du[size_t(n - 1)] = c * rat(n);
    const bool ln = function == QLatin1String("ln");
    // For ln this holds the exponential and is not used: v, its derivative and the second product
    // have their own branch below.
    const FunctionOfX fx = functionOfX(function, k);
    const QString v = ln ? QStringLiteral("\\ln x") : fx.f;
    const QString dv = ln ? QStringLiteral("\\frac{1}{x}") : (fx.slope == rat(1) ? QString() : texIn(fx.slope)) + fx.other;
    const QString U = poly(u);
    const QString f = scaledBy(U, v);
    m.statement = w("Deriva ", "Differentiate ") + inMath(QStringLiteral("f(x) = ") + f) + u'.';
    m.steps.emplace_back(QStringLiteral("f'(x) = \\left(%1\\right) %2 + \\left(%3\\right) %4").arg(poly(du), v, U, dv),
                         w("Regla del producto: %1, con %2 y %3.", "Product rule: %1, with %2 and %3.")
                             .arg(inMath(QStringLiteral("(uv)' = u'v + uv'")), inMath(QStringLiteral("u = ") + U),
                                  inMath(QStringLiteral("v = ") + v)));
    // The second product written out.
    QString second;
    if (ln) {
        // c·x^n times 1/x is c·x^{n-1}, written already simplified: 3x² ln x gives 6x ln x + 3x.
        std::vector<Q> p(size_t(n), rat(0));
        p[size_t(n - 1)] = c;
        second = poly(p);
    } else {
        // The degree stays and the slope goes into the coefficient: 3x² e^{2x} gives 6x e^{2x} +
        // 6x² e^{2x}.
        std::vector<Q> p(size_t(n + 1), rat(0));
        p[size_t(n)] = c * fx.slope;
        second = scaledBy(poly(p), fx.other);
    }
    const QString first = scaledBy(poly(du), v);
    const QString total = first + (second.startsWith(u'-') ? QStringLiteral(" - ") + second.mid(1) : QStringLiteral(" + ") + second);
    m.steps.emplace_back(QStringLiteral("f'(x) = ") + total, w("Se multiplica cada producto.", "Multiply out each product."));
    m.unknown = inMath(QStringLiteral("f'(x)"));
    m.result = QStringLiteral("f'(x) = ") + total;
    return m;
}

// The derivative of a power of a polynomial: a line inside for the easy form, a quadratic without
// x term for the harder one.
Made Maker::derivativeChain()
{
    Made m;
    m.title = w("Regla de la cadena", "Chain rule");
    const int n = dice.in(harder ? 3 : 2, harder ? 5 : 4);
    std::vector<Q> inner = harder ? std::vector<Q>{rat(dice.nonzero(-9, 9)), rat(0), rat(dice.nonzero(-4, 4))}
                                  : std::vector<Q>{rat(dice.nonzero(-9, 9)), rat(dice.in(2, 7))};
    std::vector<Q> dInner;
    // A zero is kept when a higher coefficient follows, as dropping it would shift the others to a
    // wrong degree: 2x² - 5 has derivative {0, 4}, that is 4x.
    for (size_t k = 1; k < inner.size(); ++k)
        if (!isZero(inner[k]) || k + 1 < inner.size())
            dInner.push_back(inner[k] * rat(qint64(k)));
    const QString g = poly(inner), dg = poly(dInner);
    const QString f = QStringLiteral("(%1)^{%2}").arg(g).arg(n);
    m.statement = w("Deriva ", "Differentiate ") + inMath(QStringLiteral("f(x) = ") + f) + u'.';
    // Squares leave exponent 1 after differentiating, which is not written.
    const QString power = n - 1 == 1 ? QStringLiteral("(%1)").arg(g) : QStringLiteral("(%1)^{%2}").arg(g).arg(n - 1);
    m.steps.emplace_back(derivativeOf(f) + QStringLiteral(" = ") + QString::number(n) + power + QStringLiteral(" \\cdot ")
                             + (dInner.size() > 1 ? QStringLiteral("(%1)").arg(dg) : texIn(dInner[0])),
                         w("Regla de la cadena: se deriva la potencia y se multiplica por la derivada de %1.",
                           "Chain rule: differentiate the power and multiply by the derivative of %1.")
                             .arg(inMath(g)));
    const std::vector<Q> outer = scaled(dInner, rat(n));
    // Counts the terms that are really there, since the size also counts zeros. {0, 16} is one
    // term and needs no bracket: (2x² - 5)^4 gives 4(2x² - 5)^3·(4x), then 16x(2x² - 5)^3.
    int terms = 0;
    for (const Q &c : outer)
        terms += !isZero(c);
    const QString coefficient = terms == 1 ? poly(outer) : QStringLiteral("(%1)").arg(poly(outer));
    m.steps.emplace_back(coefficient + power, say(Change::Simplify, w.english));
    m.unknown = inMath(QStringLiteral("f'(x)"));
    m.result = QStringLiteral("f'(x) = ") + coefficient + power;
    return m;
}

// The chain rule for a named outer function, or for a power when the name is empty. Each branch
// sets the function, the line with the rule applied, the simplified result and the rule's formula,
// and the common end assembles them.
Made Maker::derivativeChainOf(const QString &outer)
{
    if (outer.isEmpty())
        return derivativeChain();
    Made m;
    m.title = w("Regla de la cadena", "Chain rule");
    // g: a line under a root (so that it can be positive), a quadratic otherwise.
    const bool root = outer == QLatin1String("sqrt");
    // For a root the slope and the constant are positive. Otherwise the coefficient of x² is at
    // least 1, and the x term is present only when harder.
    std::vector<Q> g = root ? std::vector<Q>{rat(dice.in(1, 9)), rat(dice.in(2, 7))}
                            : std::vector<Q>{rat(dice.nonzero(-9, 9)), rat(harder ? dice.nonzero(-5, 5) : 0),
                                             rat(dice.in(1, harder ? 5 : 4))};
    if (outer == QLatin1String("ln"))
        g[0] = rat(dice.in(1, 9)); // a sum of squares and a positive number: ln is defined everywhere
    std::vector<Q> dg;
    for (size_t k = 1; k < g.size(); ++k)
        dg.push_back(g[k] * rat(qint64(k)));
    while (dg.size() > 1 && isZero(dg.back()))
        dg.pop_back();
    const QString G = poly(g), dG = poly(dg);
    // Brackets depend on the number of nonzero terms, not on the size: {0, 6} is 6x and stands
    // alone, {5, 6} is 6x + 5 and has to be bracketed as a factor.
    const bool sumInside = std::count_if(dg.begin(), dg.end(), [](Q c) { return !isZero(c); }) > 1;
    const QString factor = sumInside ? QStringLiteral("(%1)").arg(dG) : dG;
    // Sine and cosine stand in for each other: whichever the original had, the coin decides which
    // one is asked.
    const bool cosine = (outer == QLatin1String("sin") || outer == QLatin1String("cos")) && dice.coin();
    const QString name = cosine ? QStringLiteral("cos") : outer == QLatin1String("cos") ? QStringLiteral("sin") : outer;
    QString f, chainStep, result, rule;
    if (name == QLatin1String("sin") || name == QLatin1String("cos")) {
        const bool sine = name == QLatin1String("sin");
        f = QStringLiteral("\\%1(%2)").arg(name, G);
        const QString other = QStringLiteral("\\%1(%2)").arg(sine ? "cos" : "sin", G);
        chainStep = (sine ? QString() : QStringLiteral("-")) + other + QStringLiteral(" \\cdot ") + factor;
        // For a cosine the minus goes before the bracket when the inner derivative is a sum, and
        // into the coefficient when it is one term: -(6x + 5) sin(…) against -6x sin(…).
        result = sine        ? scaledBy(factor, other)
                 : sumInside ? QStringLiteral("-") + factor + u' ' + other
                             : scaledBy(poly(scaled(dg, rat(-1))), other);
        rule = sine ? QStringLiteral("(\\sin u)' = \\cos u \\cdot u'") : QStringLiteral("(\\cos u)' = -\\sin u \\cdot u'");
    } else if (name == QLatin1String("exp")) {
        f = QStringLiteral("e^{%1}").arg(G);
        chainStep = f + QStringLiteral(" \\cdot ") + factor;
        result = scaledBy(factor, f);
        rule = QStringLiteral("(e^{u})' = e^{u} \\cdot u'");
    } else if (name == QLatin1String("ln")) {
        f = QStringLiteral("\\ln(%1)").arg(G);
        chainStep = QStringLiteral("\\frac{1}{%1} \\cdot %2").arg(G, factor);
        // The numerator of a fraction needs no brackets, so the plain derivative is used here and
        // not factor.
        result = QStringLiteral("\\frac{%1}{%2}").arg(dG, G);
        rule = QStringLiteral("(\\ln u)' = \\frac{u'}{u}");
    } else {
        f = QStringLiteral("\\sqrt{%1}").arg(G);
        chainStep = QStringLiteral("\\frac{1}{2\\sqrt{%1}} \\cdot %2").arg(G, factor);
        // g is a line: its slope over 2 as a reduced fraction over the root.
        const Q half = dg[0] / rat(2);
        // Half the slope, reduced, decides the form: slope 6 gives 3 over the root, and slope 5
        // gives 5 over twice the root.
        result = half.d == 1 ? QStringLiteral("\\frac{%1}{\\sqrt{%2}}").arg(tex(half), G)
                             : QStringLiteral("\\frac{%1}{%2\\sqrt{%3}}").arg(half.n).arg(half.d).arg(G);
        rule = QStringLiteral("(\\sqrt{u})' = \\frac{u'}{2\\sqrt{u}}");
    }
    m.statement = w("Deriva ", "Differentiate ") + inMath(QStringLiteral("f(x) = ") + f) + u'.';
    m.steps.emplace_back(QStringLiteral("f'(x) = ") + chainStep,
                         w("Regla de la cadena: %1, con %2.", "Chain rule: %1, with %2.")
                             .arg(inMath(rule), inMath(QStringLiteral("u = ") + G)));
    m.steps.emplace_back(QStringLiteral("f'(x) = ") + result, say(Change::Simplify, w.english));
    m.unknown = inMath(QStringLiteral("f'(x)"));
    m.result = QStringLiteral("f'(x) = ") + result;
    return m;
}

namespace {

// The power of var of one term written as a number times a power of var; -1
// for any other term.
int powerOfTerm(const json::Value &t, const QString &var)
{
    // Goes down the tree and adds up exponents through products. -3x²/4 passes through the
    // division and the sign to the product, where 3 counts 0 and x² counts 2.
    const QString h = math_tree::headOf(t);
    if (h == QLatin1String("n"))
        return 0;
    if (h == QLatin1String("v"))
        return math_tree::textAt(t, 1) == var ? 1 : -1;
    // Size 2 is the head and one operand, so only a change of sign is followed; a subtraction of
    // two terms is left to the walk in termPowers.
    if (h == QLatin1String("-") && t.get_array().size() == 2)
        return powerOfTerm(t.get_array()[1], var);
    // Only a division by a number keeps the term a power of the variable.
    if (h == QLatin1String("/") && math_tree::headOf(t.get_array()[2]) == QLatin1String("n"))
        return powerOfTerm(t.get_array()[1], var);
    if (h == QLatin1String("^") && math_tree::headOf(t.get_array()[1]) == QLatin1String("v")
        && math_tree::textAt(t.get_array()[1], 1) == var && math_tree::headOf(t.get_array()[2]) == QLatin1String("n")) {
        // A fractional exponent such as "1/2" fails to read as an int, and a negative one is
        // refused, so both count as another kind of term.
        bool ok = false;
        const int n = math_tree::textAt(t.get_array()[2], 1).toInt(&ok);
        return ok && n >= 0 ? n : -1;
    }
    if (h == QLatin1String("*")) {
        int out = 0;
        for (size_t i = 1; i < t.get_array().size(); ++i) {
            const int p = powerOfTerm(t.get_array()[i], var);
            // One factor that is no power of the variable spoils the whole product, and adding its
            // -1 would give a wrong exponent.
            if (p < 0)
                return -1;
            out += p;
        }
        return out;
    }
    return -1;
}

} // namespace

// The powers of var present in a polynomial, highest first and each once, for integral to make one
// of the same shape. 3x² + x² + 1 gives {2, 0}.
std::vector<int> termPowers(const json::Value &polynomial, const QString &var)
{
    std::vector<int> out;
    std::function<bool(const json::Value &)> walk = [&](const json::Value &t) {
        const QString h = math_tree::headOf(t);
        // Sums and subtractions of two terms, of size 3 with the head, are opened up; anything
        // else has to be a single term.
        if (h == QLatin1String("+") || (h == QLatin1String("-") && t.get_array().size() == 3)) {
            for (size_t i = 1; i < t.get_array().size(); ++i)
                if (!walk(t.get_array()[i]))
                    return false;
            return true;
        }
        const int p = powerOfTerm(t, var);
        // Degrees above 4 are refused along with terms that are no powers.
        if (p < 0 || p > 4)
            return false;
        if (std::find(out.begin(), out.end(), p) == out.end())
            out.push_back(p);
        return true;
    };
    // One unsuitable term discards everything found so far. An empty list tells integral to choose
    // a shape of its own.
    if (!walk(polynomial))
        return {};
    // Sorting through reverse iterators leaves the vector in descending order, so the first entry
    // is the degree.
    std::sort(out.rbegin(), out.rend());
    return out;
}

// A definite integral of a polynomial, worked exactly with rationals. The powers, when given, must
// be in descending order, since the first one sizes the coefficient vector that the others index.
Made Maker::integral(const std::vector<int> &powers)
{
    Made m;
    m.title = w("Integral definida", "Definite integral");
    const int top = powers.empty() ? (harder ? 3 : 2) : powers.front();
    std::vector<Q> c(size_t(top + 1), rat(0));
    if (powers.empty()) {
        for (int k = 0; k <= top; ++k)
            c[size_t(k)] = rat(harder ? dice.in(-6, 6) : dice.in(0, 6));
        // Keeps the degree when the leading draw is zero; the fixed value is divisible by its new
        // exponent only in the easy form, 3x² giving x³.
        if (isZero(c[size_t(top)]))
            c[size_t(top)] = rat(harder ? -2 : 3);
    } else {
        // Each given power gets a coefficient that is not zero, so the new integrand has the same
        // terms as the original.
        for (const int k : powers)
            c[size_t(k)] = rat(harder ? dice.nonzero(-6, 6) : dice.in(1, 6));
    }
    const int lo = harder ? dice.in(-3, 0) : dice.in(0, 2);
    // The upper limit is 1 to 3 above the lower, so the interval is never empty or reversed.
    const int hi = lo + dice.in(1, 3);
    std::vector<Q> big(size_t(top + 2), rat(0));
    // c·x^k integrates to c/(k + 1)·x^{k+1}, and index 0 stays 0, as the constant cancels. 3x² +
    // 2x gives x³ + x²; between 1 and 3 that is 36 - 2 = 34.
    for (int k = 0; k <= top; ++k)
        big[size_t(k + 1)] = c[size_t(k)] / rat(k + 1);
    const QString f = poly(c), F = poly(big);
    const QString stated = QStringLiteral("\\int_{%1}^{%2} \\left(%3\\right)\\,dx").arg(lo).arg(hi).arg(f);
    m.statement = w("Calcula ", "Work out ") + inMath(stated) + u'.';
    m.steps.emplace_back(QStringLiteral("\\int \\left(%1\\right)\\,dx = %2").arg(f, F),
                         w("Se busca una primitiva: la de %1 es %2.", "Find an antiderivative: that of %1 is %2.")
                             .arg(inMath(QStringLiteral("x^{n}")), inMath(QStringLiteral("\\frac{x^{n+1}}{n+1}"))));
    // Puts a number into the printed antiderivative by replacing each x. The brackets keep a power
    // of a negative limit right and separate a coefficient from the number. It works on a copy,
    // since replace changes the string and F is used twice.
    const auto at = [&](int v) {
        QString out = F;
        return QStringLiteral("\\left(%1\\right)").arg(out.replace(QStringLiteral("x"), QStringLiteral("\\left(%1\\right)").arg(v)));
    };
    const Q value = valueAt(big, rat(hi)) - valueAt(big, rat(lo));
    m.steps.emplace_back(stated + QStringLiteral(" = ") + at(hi) + QStringLiteral(" - ") + at(lo),
                         w("Regla de Barrow: la primitiva en %1 menos en %2.", "Evaluate the antiderivative at %1 minus at %2.")
                             .arg(inMath(QString::number(hi)), inMath(QString::number(lo))));
    // A harder integral may have negative values at its limits, so both are shown in brackets
    // before the subtraction.
    if (harder)
        m.steps.emplace_back(QStringLiteral("\\left(%1\\right) - \\left(%2\\right)").arg(tex(valueAt(big, rat(hi))), tex(valueAt(big, rat(lo)))),
                             w("Se calcula cada paréntesis.", "Work out each bracket."));
    m.steps.emplace_back(tex(value), w("Se opera.", "Work out the result."));
    m.result = stated + QStringLiteral(" = ") + tex(value);
    return m;
}

// Builds a quotient whose numerator and denominator share the factor x - a, prints both expanded,
// and then undoes the work: factor, cancel, substitute.
Made Maker::limit()
{
    Made m;
    m.title = w("Límite con indeterminación 0/0", "Limit of the form 0/0");
    const int a = dice.nonzero(-6, 6);
    int b = dice.in(-9, 9);
    // With b equal to a the limit would be 0; moving it by one makes a - b nonzero.
    if (b == a)
        b = a + 1;
    int c = dice.in(-9, 9), d = dice.nonzero(-4, 4);
    // c is a root of the harder denominator. At a it would leave a zero below after cancelling,
    // and at b or d it would cancel a second factor. It steps up past at most three values, so the
    // loop ends.
    while (c == a || c == b || (harder && c == d))
        c = c + 1;
    // Numerator (x - a)(x - b), with a factor (x - d) more when harder;
    // denominator (x - a), with (x - c) more.
    std::vector<Q> top = times({rat(-a), rat(1)}, {rat(-b), rat(1)});
    std::vector<Q> bottom = {rat(-a), rat(1)};
    QString restTop = QStringLiteral("(%1)").arg(minusRoot(rat(b)));
    QString restBottom;
    // The value comes straight from the factors left: for a = 3 and b = -2, (x² - x - 6)/(x - 3)
    // leaves x + 2, and 3 + 2 is a - b = 5.
    Q value = rat(a - b);
    if (harder) {
        top = times(top, {rat(-d), rat(1)});
        bottom = times(bottom, {rat(-c), rat(1)});
        restTop += QStringLiteral("(%1)").arg(minusRoot(rat(d)));
        restBottom = QStringLiteral("(%1)").arg(minusRoot(rat(c)));
        // rat reduces it and fixes the sign: a = 2, b = -1, d = 1 and c = 4 give 3·1/(-2), that is
        // -3/2.
        value = rat((a - b) * (a - d), a - c);
    }
    const QString stated = QStringLiteral("\\lim_{x \\to %1} \\frac{%2}{%3}").arg(a).arg(poly(top), poly(bottom));
    m.statement = w("Calcula ", "Work out ") + inMath(stated) + u'.';
    const QString cancel = QStringLiteral("(%1)").arg(minusRoot(rat(a)));
    // Both lines repeat the stated limit on the left, so each step is an equality that stands by
    // itself.
    m.steps.emplace_back(stated + QStringLiteral(" = \\lim_{x \\to %1} ").arg(a)
                             + QStringLiteral("\\frac{%1}{%2}").arg(cancel + restTop, harder ? cancel + restBottom : cancel),
                         w("Al sustituir %1 sale %2: se factorizan numerador y denominador.",
                           "Putting in %1 gives %2: factor the numerator and the denominator.")
                             .arg(inMath(QStringLiteral("x = %1").arg(a)), inMath(QStringLiteral("\\frac{0}{0}"))));
    // In the easy form the denominator cancels completely, so what is left is a factor and not a
    // fraction.
    const QString rest = harder ? QStringLiteral("\\frac{%1}{%2}").arg(restTop, restBottom) : restTop;
    m.steps.emplace_back(stated + QStringLiteral(" = \\lim_{x \\to %1} ").arg(a) + rest,
                         w("Se simplifica el factor %1.", "Cancel the factor %1.").arg(inMath(minusRoot(rat(a)))));
    // The harder substitution shows the differences already worked out, with negative ones in
    // brackets; the easy one shows the subtraction itself, 3 - (-2).
    if (harder)
        m.steps.emplace_back(QStringLiteral("\\frac{%1 \\cdot %2}{%3}").arg(texIn(rat(a - b)), texIn(rat(a - d)), texIn(rat(a - c))),
                             w("Se sustituye %1.", "Put in %1.").arg(inMath(QStringLiteral("x = %1").arg(a))));
    else
        m.steps.emplace_back(QStringLiteral("%1 - %2").arg(a).arg(texIn(rat(b))),
                             w("Se sustituye %1.", "Put in %1.").arg(inMath(QStringLiteral("x = %1").arg(a))));
    m.steps.emplace_back(tex(value), w("Se opera.", "Work out the result."));
    m.result = stated + QStringLiteral(" = ") + tex(value);
    return m;
}

} // namespace math_practice_made
