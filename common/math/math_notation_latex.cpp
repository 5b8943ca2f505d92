/*
 * Turns an expression tree into LaTeX by recursion: the head of a node picks the form, and its
 * children are written first and set into it. Brackets come from a small precedence scale, so a
 * child's text gets them where its parent would otherwise bind more tightly. One flag, fixed for a
 * whole run, chooses between keeping the tree's own order and the order of a result, with sorted
 * terms, signs pulled out and negative powers moved under a fraction bar. The input trees are only
 * read; products are rearranged in copies. A statement is its sides written one by one with the
 * relation signs between them.
 */
#include "math_notation.h"
#include "math_notation_nodes.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

// Expression trees written back as LaTeX.
namespace math_notation {

namespace {

using json::Array;
using namespace math_notation_nodes;

// Takes a name apart from the end: primes first, then the subscript, then the base letters, and
// puts it together with the primes last. "x_1'" becomes "x_{1}'". Only the base has its Greek
// letters turned into commands; the subscript is copied as it stands.
QString identifierLatex(const QString &name)
{
    // Must come before the subscript split: this name starts with an underscore, which the split
    // ignores, so it would be printed letter by letter.
    if (name == QLatin1String("__inf"))
        return QStringLiteral("\\infty");
    static const QHash<QChar, QString> greek = [] {
        QHash<QChar, QString> g;
        const char *names[] = {"alpha", "beta", "gamma", "delta", "varepsilon", "zeta", "eta", "theta", "iota",
                               "kappa", "lambda", "mu", "nu", "xi", "omicron", "pi", "rho", "varsigma", "sigma",
                               "tau", "upsilon", "varphi", "chi", "psi", "omega"};
        // The names follow the Unicode order from U+03B1 (alpha) to U+03C9 (omega) without a gap,
        // so the index is the offset. The final sigma sits between rho and sigma; removing it
        // would shift every later letter by one.
        for (int i = 0; i < 25; ++i)
            g.insert(QChar(char16_t(0x3B1 + i)), u'\\' + QString::fromLatin1(names[i]));
        const std::pair<char16_t, const char *> capitals[] = {{0x393, "Gamma"}, {0x394, "Delta"}, {0x398, "Theta"},
                                                              {0x39B, "Lambda"}, {0x3A3, "Sigma"}, {0x3A6, "Phi"},
                                                              {0x3A9, "Omega"}};
        // A capital that is not in this list is written as its own character.
        for (const auto &[c, n] : capitals)
            g.insert(QChar(c), u'\\' + QString::fromLatin1(n));
        return g;
    }();
    QString base = name;
    QString primes;
    while (base.endsWith(u'\'')) {
        primes += u'\'';
        base.chop(1);
    }
    QString sub;
    // An underscore at position 0 does not count, so the base is never left empty by the split.
    if (const qsizetype u = base.indexOf(u'_'); u > 0) {
        sub = base.mid(u + 1);
        base = base.left(u);
    }
    QString out;
    for (const QChar c : base) {
        // The space ends the command, so that a following letter does not become part of its name
        // ("\alpha x", not "\alphax"). The trim below drops it after the last letter.
        if (greek.contains(c))
            out += greek.value(c) + u' ';
        else
            out += c;
    }
    out = out.trimmed();
    if (!sub.isEmpty())
        out += QStringLiteral("_{") + sub + u'}';
    return out + primes;
}

// The text the number was written as wins over its value, so "3,5" stays a decimal and is not
// shown as 35/10. Without it the value is written, a fraction with its sign in front of the bar:
// "-3/4" gives "-\frac{3}{4}".
QString numberLatex(const Tree &t)
{
    QString written = textAt(t, 2);
    if (!written.isEmpty())
        return written.replace(u',', QStringLiteral("{,}"));
    const QString value = textAt(t, 1);
    const bool negative = value.startsWith(u'-');
    const QString magnitude = negative ? value.mid(1) : value;
    QString out = magnitude.contains(u'/') ? QStringLiteral("\\frac{%1}{%2}").arg(magnitude.section(u'/', 0, 0),
                                                                                  magnitude.section(u'/', 1))
                                           : magnitude;
    return negative ? u'-' + out : out;
}

bool negativeNumber(const Tree &t)
{
    return head(t) == QLatin1String("n") && textAt(t, 1).startsWith(u'-');
}

// How tightly the written form holds together: 1 for sums, 2 for products, quotients, signs,
// quantities and fractional numbers, 3 for powers, 4 for the rest, which needs no brackets even as
// the base of a power.
int precedence(const Tree &t)
{
    const QString h = head(t);
    if (h == QLatin1String("+"))
        return 1;
    if (h == QLatin1String("*") || h == QLatin1String("/") || h == QLatin1String("-") || negativeNumber(t)
        || h == QLatin1String("u"))
        return 2;
    if (h == QLatin1String("^"))
        return 3;
    if (h == QLatin1String("n") && textAt(t, 1).contains(u'/'))
        return 2;
    return 4;
}

// The degree of a term for a result's order: its variables' whole powers.
int degreeOf(const Tree &t)
{
    const QString h = head(t);
    if (h == QLatin1String("v"))
        return 1;
    if (h == QLatin1String("^")) {
        const Tree &e = child(t, 2);
        const int base = degreeOf(child(t, 1));
        // The base's degree times the exponent: (x·y)² gives 2 · 2 = 4. A negative exponent gives
        // a negative degree, so x^-1 sorts after the constants. With an exponent that is not a
        // number the base's degree stands alone.
        return head(e) == QLatin1String("n") ? base * textAt(e, 1).section(u'/', 0, 0).toInt() : base;
    }
    if (h == QLatin1String("*")) {
        // Numbers add 0, so 3·x²·y has degree 0 + 2 + 1 = 3.
        int sum = 0;
        for (size_t i = 1; i < arity(t); ++i)
            sum += degreeOf(child(t, i));
        return sum;
    }
    if (h == QLatin1String("-"))
        return degreeOf(child(t, 1));
    // A function counts as degree 1 whatever its argument, which puts it before plain numbers.
    if (h == QLatin1String("f"))
        return 1;
    return 0;
}

// Holds the order flag and writes one tree. write() hands sums, products, powers and functions to
// their own methods, which call write() again for the children, so the same order applies at every
// depth.
class Writer {
public:
    explicit Writer(bool canonical) : _canonical(canonical) {}

    QString write(const Tree &t)
    {
        // A node whose head matches no case below ends as an empty string, without an error.
        const QString h = head(t);
        if (h == QLatin1String("n"))
            return numberLatex(t);
        if (h == QLatin1String("v"))
            return identifierLatex(textAt(t, 1));
        if (h == QLatin1String("c"))
            return textAt(t, 1) == QLatin1String("pi") ? QStringLiteral("\\pi") : QStringLiteral("e");
        if (h == QLatin1String("inf"))
            return QStringLiteral("\\infty");
        if (h == QLatin1String("-inf"))
            return QStringLiteral("-\\infty");
        if (h == QLatin1String("+"))
            return sum(t);
        if (h == QLatin1String("*"))
            return product(t);
        // The braces of \frac already group both parts, so neither needs brackets.
        if (h == QLatin1String("/"))
            return QStringLiteral("\\frac{%1}{%2}").arg(write(child(t, 1)), write(child(t, 2)));
        if (h == QLatin1String("-"))
            return u'-' + wrapped(child(t, 1), 2);
        if (h == QLatin1String("^"))
            return power(t);
        if (h == QLatin1String("f"))
            return function(textAt(t, 1), child(t, 2));
        if (h == QLatin1String("u"))
            return wrapped(child(t, 1), 2) + QStringLiteral("\\,\\mathrm{") + unitLatex(textAt(t, 2)) + u'}';
        if (h == QLatin1String("d")) {
            // An order that is missing or not an integer counts as 1, and 1 is not written. Order
            // 2 of y by x gives "\frac{d^{2}y}{dx^{2}}".
            const int order = child(t, 3).is_int64() ? int(child(t, 3).get_int64()) : 1;
            const QString power = order > 1 ? QStringLiteral("^{%1}").arg(order) : QString();
            const QString var = identifierLatex(textAt(t, 2));
            // Of a letter: dy/dx.
            if (head(child(t, 1)) == QLatin1String("v"))
                return QStringLiteral("\\frac{d%1%2}{d%3%1}").arg(power, write(child(t, 1)), var);
            return QStringLiteral("\\frac{d%1}{d%2%1}\\left(%3\\right)").arg(power, var, write(child(t, 1)));
        }
        if (h == QLatin1String("i")) {
            QString out = QStringLiteral("\\int");
            // The entries are head, integrand, variable, lower and upper bound; with fewer than
            // five the integral is written without bounds.
            if (arity(t) > 4)
                out += QStringLiteral("_{%1}^{%2}").arg(write(child(t, 3)), write(child(t, 4)));
            return out + u' ' + write(child(t, 1)) + QStringLiteral("\\,d") + identifierLatex(textAt(t, 2));
        }
        // A sum is bracketed here, or the limit would seem to cover its first term only.
        if (h == QLatin1String("l"))
            return QStringLiteral("\\lim_{%1 \\to %2} %3")
                .arg(identifierLatex(textAt(t, 2)), write(child(t, 3)), wrapped(child(t, 1), 2));
        if (h == QLatin1String("call"))
            return identifierLatex(textAt(t, 1)) + QStringLiteral("\\left(") + write(child(t, 2)) + QStringLiteral("\\right)");
        return {};
    }

private:
    // Makes the exponents of a unit's text into TeX ones, from either spelling: "m/s²" gives
    // "m/s^{2}" and "m·s^-1" gives "m\cdot s^{-1}".
    static QString unitLatex(QString unit)
    {
        static const QString sup = QStringLiteral("⁰¹²³⁴⁵⁶⁷⁸⁹");
        QString out;
        for (const QChar c : unit) {
            if (sup.contains(c))
                out += QStringLiteral("^{%1}").arg(sup.indexOf(c));
            else if (c == u'·')
                out += QStringLiteral("\\cdot ");
            else if (c == u'Ω')
                out += QStringLiteral("\\Omega ");
            else
                out += c;
        }
        static const QRegularExpression power(QStringLiteral("\\^(-?\\d+)"));
        out.replace(power, QStringLiteral("^{\\1}"));
        return out.trimmed();
    }

    // Brackets the text when it binds more loosely than the level asked for. At level 2 that means
    // sums alone; from level 3 on, powers are bracketed too.
    QString wrapped(const Tree &t, int above)
    {
        const QString s = write(t);
        return precedence(t) < above || (above >= 3 && precedence(t) <= 3) ? QStringLiteral("\\left(") + s + QStringLiteral("\\right)") : s;
    }

    QString sum(const Tree &t)
    {
        // Pointers into the tree, so sorting moves no subtrees; they hold as long as t does.
        std::vector<const Tree *> terms;
        for (size_t i = 1; i < arity(t); ++i)
            terms.push_back(&child(t, i));
        // Highest degree first; the stable sort keeps terms of equal degree in the tree's order.
        if (_canonical)
            std::stable_sort(terms.begin(), terms.end(),
                             [](const Tree *a, const Tree *b) { return degreeOf(*a) > degreeOf(*b); });
        QString out;
        for (size_t i = 0; i < terms.size(); ++i) {
            QString s = write(*terms[i]);
            if (i > 0) {
                // Goes by the written text, so a negative number, a negated term and a product
                // with its sign pulled out all read as a subtraction: x and -3 give "x - 3", not
                // "x + -3".
                if (s.startsWith(u'-'))
                    out += QStringLiteral(" - ") + s.mid(1);
                else
                    out += QStringLiteral(" + ") + s;
            } else {
                out += s;
            }
        }
        return out;
    }

    // In result order the factors are shared between a numerator and a denominator, with the sign
    // kept apart: -3/4 · x^-2 leaves 3 on top, 4 and x² below, and gives "-\frac{3}{4x^{2}}".
    // Otherwise every factor stays on top in its order and no fraction is formed.
    QString product(const Tree &t)
    {
        std::vector<Tree> top, bottom;
        bool negative = false;
        for (size_t i = 1; i < arity(t); ++i) {
            const Tree &f = child(t, i);
            if (_canonical && head(f) == QLatin1String("^") && head(child(f, 2)) == QLatin1String("n")
                && textAt(child(f, 2), 1).startsWith(u'-')) {
                const QString e = textAt(child(f, 2), 1).mid(1);
                // The exponent loses its minus sign as the factor goes below. Power -1 leaves the
                // bare base, and -1/2 leaves 1/2, which power() writes as a root.
                bottom.push_back(e == QLatin1String("1") ? child(f, 1)
                                                         : node("^", {child(f, 1), Tree(Array{Tree("n"), json::val(e)})}));
            } else if (_canonical && head(f) == QLatin1String("n") && textAt(f, 1).contains(u'/')) {
                // Has to be tested before the negative whole numbers, because -3/4 matches both
                // and must be split here. A numerator of 1 is dropped: 1/2 · x gives
                // "\frac{x}{2}".
                QString v = textAt(f, 1);
                if (v.startsWith(u'-')) {
                    negative = !negative;
                    v.remove(0, 1);
                }
                if (v.section(u'/', 0, 0) != QLatin1String("1"))
                    top.insert(top.begin(), Tree(Array{Tree("n"), json::val(v.section(u'/', 0, 0))}));
                bottom.insert(bottom.begin(), Tree(Array{Tree("n"), json::val(v.section(u'/', 1))}));
            } else if (_canonical && negativeNumber(f)) {
                // Each negative number flips the sign, so two cancel out. A -1 leaves nothing but
                // its sign.
                negative = !negative;
                const QString v = textAt(f, 1).mid(1);
                if (v != QLatin1String("1"))
                    top.insert(top.begin(), Tree(Array{Tree("n"), json::val(v)}));
            } else {
                top.push_back(f);
            }
        }
        // Numbers go first and the other factors keep their order.
        if (_canonical)
            std::stable_sort(top.begin(), top.end(), [](const Tree &a, const Tree &b) {
                return (head(a) == QLatin1String("n")) > (head(b) == QLatin1String("n"));
            });
        const auto join = [this](const std::vector<Tree> &factors) {
            QString out;
            QString previous;
            for (const Tree &f : factors) {
                const QString s = wrapped(f, 2);
                if (!out.isEmpty()) {
                    // Without the dot, 2 · 3 would read as 23 and x · 2 as x2.
                    const bool numbers = head(f) == QLatin1String("n") || s.front().isDigit();
                    if (numbers)
                        out += QStringLiteral(" \\cdot ");
                    else if (previous.back().isLetter() && (s.front().isLetter() || s.front() == u'\\'))
                        out += u' ';
                }
                out += s;
                previous = s;
            }
            // An empty numerator, or a product of -1 alone, still needs a 1.
            return out.isEmpty() ? QStringLiteral("1") : out;
        };
        QString out = bottom.empty() ? join(top)
                                     : QStringLiteral("\\frac{%1}{%2}").arg(join(top), join(bottom));
        return negative ? u'-' + out : out;
    }

    QString power(const Tree &t)
    {
        const Tree &e = child(t, 2);
        const QString exponent = head(e) == QLatin1String("n") ? textAt(e, 1) : QString();
        // Roots and reciprocals return before the base is looked at, since the braces of \sqrt and
        // \frac group it.
        if (exponent == QLatin1String("1/2"))
            return QStringLiteral("\\sqrt{%1}").arg(write(child(t, 1)));
        if (_canonical && exponent == QLatin1String("-1"))
            return QStringLiteral("\\frac{1}{%1}").arg(write(child(t, 1)));
        const Tree &base = child(t, 1);
        // A function's own precedence would leave it bare, so the power is set around the whole
        // call: "\left(\sin\left(x\right)\right)^{2}". Roots and absolute values show their own
        // extent and are left out.
        if (head(base) == QLatin1String("f") && textAt(base, 1) != QLatin1String("sqrt")
            && textAt(base, 1) != QLatin1String("abs"))
            return QStringLiteral("\\left(%1\\right)^{%2}").arg(write(base), write(e));
        // Here even a power is bracketed as a base, since TeX rejects a double superscript: (x²)³
        // gives "\left(x^{2}\right)^{3}", and (-2)² keeps its sign inside.
        const QString b = precedence(base) < 4 ? QStringLiteral("\\left(") + write(base) + QStringLiteral("\\right)")
                                               : write(base);
        return b + QStringLiteral("^{") + write(e) + u'}';
    }

    QString function(const QString &name, const Tree &arg)
    {
        // These three have their own notation and must be handled first: "abs" starts with an "a"
        // and would otherwise be taken for an inverse function below.
        if (name == QLatin1String("sqrt"))
            return QStringLiteral("\\sqrt{%1}").arg(write(arg));
        if (name == QLatin1String("abs"))
            return QStringLiteral("\\left|%1\\right|").arg(write(arg));
        if (name == QLatin1String("exp"))
            return QStringLiteral("e^{%1}").arg(write(arg));
        static const QSet<QString> known = {QStringLiteral("sin"), QStringLiteral("cos"), QStringLiteral("tan"),
                                            QStringLiteral("ln"), QStringLiteral("log")};
        // "asin" becomes "\arcsin": the leading "a" is replaced by "\arc". Names that fit neither
        // case are set upright with \operatorname.
        const QString command = known.contains(name) ? u'\\' + name
                                : name.startsWith(u'a') ? QStringLiteral("\\arc") + name.mid(1)
                                                        : QStringLiteral("\\operatorname{%1}").arg(name);
        // An angle read in degrees (n·π/180) is written in degrees again: "\cos 60^\circ".
        if ((name == QLatin1String("sin") || name == QLatin1String("cos") || name == QLatin1String("tan"))
            && head(arg) == QLatin1String("/") && head(child(arg, 2)) == QLatin1String("n") && textAt(child(arg, 2), 1) == QLatin1String("180")
            && head(child(arg, 1)) == QLatin1String("*") && arity(child(arg, 1)) == 3 && head(child(child(arg, 1), 1)) == QLatin1String("n")
            && head(child(child(arg, 1), 2)) == QLatin1String("c") && textAt(child(child(arg, 1), 2), 1) == QLatin1String("pi"))
            return command + u' ' + write(child(child(arg, 1), 1)) + QStringLiteral("^\\circ");
        return command + QStringLiteral("\\left(") + write(arg) + QStringLiteral("\\right)");
    }

    // Set once in the constructor and read by sum(), product() and power().
    bool _canonical;
};

} // namespace

QString latexOf(const Tree &tree, bool canonical) { return Writer(canonical).write(tree); }

QString latexOf(const Statement &statement, bool canonical)
{
    static const QHash<QString, QString> relations = {
        {QStringLiteral("="), QStringLiteral("=")},      {QStringLiteral("<"), QStringLiteral("<")},
        {QStringLiteral(">"), QStringLiteral(">")},      {QStringLiteral("≤"), QStringLiteral("\\le")},
        {QStringLiteral("≥"), QStringLiteral("\\ge")},   {QStringLiteral("≠"), QStringLiteral("\\ne")},
        {QStringLiteral("≈"), QStringLiteral("\\approx")}};
    QString out;
    for (size_t i = 0; i < statement.sides.size(); ++i) {
        // Relation i - 1 stands between sides i - 1 and i. A relation that is absent from the list
        // or the table adds only the spaces.
        if (i > 0)
            out += u' ' + relations.value(statement.relations.value(qsizetype(i) - 1)) + u' ';
        out += latexOf(statement.sides[i], canonical);
    }
    return out;
}

} // namespace math_notation
