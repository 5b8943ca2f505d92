#include "math_practice_forms.h"
#include "math_word_rates.h"
#include "math_worked_words.h"

#include "math_check_reading.h"
#include "math_check_sets.h"
#include "math/math_notation.h"
#include "math_tree.h"
#include "math/math_units.h"
#include "math/tex.h"

#include <QRegularExpression>
#include <QSet>

#include <map>
#include <numeric>

namespace math_practice_forms {

using math_notation::Formula;
using math_notation::Statement;
using math_notation::Tree;
using math_practice::Form;
using math_tree::Change;
using math_tree::headOf;
using math_tree::inMath;
using math_tree::say;
using math_tree::substituted;
using math_tree::textAt;
using namespace math_practice_made;

// ------------------------------------------------------------ trees

const Tree &childOf(const Tree &t, size_t i) { return t.get_array()[i]; }

bool contains(const Tree &t, const QString &head, int size)
{
    if (!t.is_array())
        return false;
    if (headOf(t) == head && (size < 0 || int(t.get_array().size()) == size))
        return true;
    for (const Tree &c : t.get_array())
        if (contains(c, head, size))
            return true;
    return false;
}

const Tree *find(const Tree &t, const QString &head)
{
    if (!t.is_array())
        return nullptr;
    if (headOf(t) == head)
        return &t;
    for (const Tree &c : t.get_array())
        if (const Tree *f = find(c, head))
            return f;
    return nullptr;
}

bool constant(const Tree &t) { return math_notation::variablesOf(t).isEmpty() && !math_notation::hasCalls(t); }

namespace {

// The degree of a polynomial in var, or none for anything else.
std::optional<int> degree(const Tree &t, const QString &var)
{
    const QString h = headOf(t);
    if (h == QLatin1String("n"))
        return 0;
    if (h == QLatin1String("v"))
        return textAt(t, 1) == var ? 1 : 0;
    if (h == QLatin1String("-"))
        return degree(childOf(t, 1), var);
    if (h == QLatin1String("+") || h == QLatin1String("*")) {
        int out = 0;
        for (size_t i = 1; i < t.get_array().size(); ++i) {
            const std::optional<int> d = degree(childOf(t, i), var);
            if (!d)
                return std::nullopt;
            out = h == QLatin1String("+") ? std::max(out, *d) : out + *d;
        }
        return out;
    }
    if (h == QLatin1String("/")) {
        const std::optional<int> d = degree(childOf(t, 2), var);
        if (!d || *d != 0)
            return std::nullopt;
        return degree(childOf(t, 1), var);
    }
    if (h == QLatin1String("^")) {
        const Tree &e = childOf(t, 2);
        const std::optional<int> b = degree(childOf(t, 1), var);
        bool ok = false;
        const int n = headOf(e) == QLatin1String("n") ? textAt(e, 1).toInt(&ok) : 0;
        if (!b || !ok || n < 0)
            return std::nullopt;
        return *b * n;
    }
    return std::nullopt;
}

// A polynomial in var with square roots of polynomials in it among its
// terms and factors; *root tells whether it has one.
bool withRoots(const Tree &t, const QString &var, bool *root)
{
    const QString h = headOf(t);
    const bool half = h == QLatin1String("^") && headOf(childOf(t, 2)) == QLatin1String("n")
                      && textAt(childOf(t, 2), 1) == QLatin1String("1/2");
    if ((h == QLatin1String("f") && textAt(t, 1) == QLatin1String("sqrt")) || half) {
        *root = true;
        return degree(childOf(t, h == QLatin1String("f") ? 2 : 1), var).has_value();
    }
    if (h == QLatin1String("+") || h == QLatin1String("*") || h == QLatin1String("-")) {
        for (size_t i = 1; i < t.get_array().size(); ++i)
            if (!withRoots(childOf(t, i), var, root))
                return false;
        return true;
    }
    return degree(t, var).has_value();
}

// Numbers and powers of numbers whose exponent is a line in var (4^x,
// 2^{x + 1}); *power tells whether it has one.
bool withPowersOfNumbers(const Tree &t, const QString &var, bool *power)
{
    const QString h = headOf(t);
    if (!math_notation::variablesOf(t).contains(var))
        return !math_notation::hasCalls(t);
    if (h == QLatin1String("^") && constant(childOf(t, 1))) {
        *power = true;
        return degree(childOf(t, 2), var) == 1;
    }
    if (h == QLatin1String("+") || h == QLatin1String("*") || h == QLatin1String("-")) {
        for (size_t i = 1; i < t.get_array().size(); ++i)
            if (!withPowersOfNumbers(childOf(t, i), var, power))
                return false;
        return true;
    }
    return false;
}

// Numbers and logarithms of lines in var (\log_3(x + 1) reads as
// ln(x + 1) / ln 3) among terms; *log tells whether it has one.
bool withLogarithms(const Tree &t, const QString &var, bool *log)
{
    const QString h = headOf(t);
    if (!math_notation::variablesOf(t).contains(var))
        return math_notation::variablesOf(t).isEmpty();
    if (h == QLatin1String("f") && textAt(t, 1) == QLatin1String("ln")) {
        *log = true;
        return degree(childOf(t, 2), var) == 1;
    }
    if (h == QLatin1String("/") && math_notation::variablesOf(childOf(t, 2)).isEmpty())
        return withLogarithms(childOf(t, 1), var, log);
    if (h == QLatin1String("+") || h == QLatin1String("*") || h == QLatin1String("-")) {
        for (size_t i = 1; i < t.get_array().size(); ++i)
            if (!withLogarithms(childOf(t, i), var, log))
                return false;
        return true;
    }
    return false;
}

bool hasFraction(const Tree &t)
{
    if (headOf(t) == QLatin1String("/") || (headOf(t) == QLatin1String("n") && textAt(t, 1).contains(u'/')))
        return true;
    if (!t.is_array())
        return false;
    for (const Tree &c : t.get_array())
        if (hasFraction(c))
            return true;
    return false;
}

// Products, quotients and whole powers of var alone ((a^3)^2 \cdot a^{-4}).
bool powersOfLetter(const Tree &t, const QString &var)
{
    const QString h = headOf(t);
    if (h == QLatin1String("v"))
        return textAt(t, 1) == var;
    if (h == QLatin1String("^"))
        return powersOfLetter(childOf(t, 1), var) && constant(childOf(t, 2)) && !hasFraction(childOf(t, 2));
    if (h == QLatin1String("*") || h == QLatin1String("/")) {
        for (size_t i = 1; i < t.get_array().size(); ++i)
            if (!powersOfLetter(childOf(t, i), var))
                return false;
        return true;
    }
    return false;
}

// Products and whole powers of one whole number, written as powers of it
// ((3^2)^3 \cdot 3^{-4}); base: that number. No power of it: not so.
bool powersOfNumber(const Tree &t, QString &base, bool *power = nullptr)
{
    bool any = false;
    if (!power)
        power = &any;
    const QString h = headOf(t);
    if (h == QLatin1String("n")) {
        const QString n = textAt(t, 1);
        static const QRegularExpression whole(QStringLiteral("^[1-9]\\d*$"));
        if (!whole.match(n).hasMatch() || n == QLatin1String("1") || (!base.isEmpty() && base != n))
            return false;
        base = n;
        return true;
    }
    if (h == QLatin1String("^")) {
        *power = true;
        return powersOfNumber(childOf(t, 1), base, power) && constant(childOf(t, 2)) && !hasFraction(childOf(t, 2));
    }
    if (h == QLatin1String("*")) {
        for (size_t i = 1; i < t.get_array().size(); ++i)
            if (!powersOfNumber(childOf(t, i), base, power))
                return false;
        return *power;
    }
    return false;
}

bool isSumWith(const Tree &t, const QString &var)
{
    return headOf(t) == QLatin1String("+") && math_notation::variablesOf(t).contains(var);
}

} // namespace

Tree forAlgebra(const Tree &t, const std::map<QString, Tree> &values)
{
    return math_notation::algebraic(substituted(t, values));
}

// ------------------------------------------------------------ reading

// The formulas of a statement or a solution: between dollars or brackets;
// a solution line without dollars is a formula.
QStringList formulasOf(const QString &text, bool linesAreFormulas)
{
    static const QRegularExpression display(QStringLiteral("\\$\\$([\\s\\S]+?)\\$\\$|\\\\\\[([\\s\\S]+?)\\\\\\]"));
    static const QRegularExpression inlineFormula(QStringLiteral("(?<!\\\\)\\$([^$\\n]+?)(?<!\\\\)\\$"));
    QStringList out;
    for (const QString &raw : text.split(u'\n')) {
        const QString line = raw.trimmed();
        if (line.isEmpty())
            continue;
        if (linesAreFormulas && !line.contains(u'$') && !line.contains(QLatin1String("\\["))) {
            out << line;
            continue;
        }
        QString rest = line;
        auto d = display.globalMatch(line);
        while (d.hasNext()) {
            const QRegularExpressionMatch m = d.next();
            out << (m.capturedLength(1) ? m.captured(1) : m.captured(2)).trimmed();
        }
        rest.replace(display, QStringLiteral(" "));
        auto i = inlineFormula.globalMatch(rest);
        while (i.hasNext())
            out << i.next().captured(1).trimmed();
    }
    return out;
}

std::optional<Formula> readOne(const QString &latex)
{
    QString f = latex.trimmed();
    while (f.endsWith(u'.') || f.endsWith(u','))
        f.chop(1);
    return math_notation::readLatex(f);
}

namespace {

// "<=" for "≤", ">=" for "≥", "<" and ">" as they are; "" for others.
QString inequalityName(const QString &written)
{
    const QString name = math_check_reading::relationName(written);
    return name == QLatin1String("=") ? QString() : name;
}

} // namespace

// A statement of one inequality between lines in one letter.
std::optional<Relation> linearInequality(const Statement &s)
{
    if (s.sides.size() != 2 || inequalityName(s.relations.value(0)).isEmpty())
        return std::nullopt;
    const QStringList vars = math_notation::variablesOf(s.sides[0]) + math_notation::variablesOf(s.sides[1]);
    if (vars.isEmpty())
        return std::nullopt;
    for (const Tree &side : s.sides)
        if (degree(side, vars[0]).value_or(9) > 1 || math_notation::variablesOf(side).size() > 1
            || (!math_notation::variablesOf(side).isEmpty() && math_notation::variablesOf(side)[0] != vars[0]))
            return std::nullopt;
    return Relation{s.sides[0], inequalityName(s.relations.value(0)), s.sides[1]};
}

namespace {

QString lowered(const QString &s) { return s.toLower(); }

bool anyWord(const QString &text, std::initializer_list<const char *> stems)
{
    const QString t = lowered(text);
    for (const char *s : stems)
        if (t.contains(QString::fromUtf8(s)))
            return true;
    return false;
}

// A sine, cosine or tangent (or an inverse) anywhere in it.
bool trigonometric(const Tree &t)
{
    if (!t.is_array())
        return false;
    static const QStringList names = {QStringLiteral("sin"), QStringLiteral("cos"), QStringLiteral("tan"),
                                      QStringLiteral("asin"), QStringLiteral("acos"), QStringLiteral("atan")};
    if (headOf(t) == QLatin1String("f") && names.contains(textAt(t, 1)))
        return true;
    for (const Tree &c : t.get_array())
        if (trigonometric(c))
            return true;
    return false;
}

// The tree with every copy of from put as to.
Tree replaced(const Tree &t, const Tree &from, const Tree &to)
{
    if (t == from)
        return to;
    if (!t.is_array())
        return t;
    json::Array out;
    for (const Tree &c : t.get_array())
        out.push_back(replaced(c, from, to));
    return Tree(std::move(out));
}

// An equation that is a polynomial of degree two in sin x or cos x alone
// (2\sin^2 x + \sin x - 1 = 0): that function's name, else "".
QString trigQuadratic(const std::pair<Tree, Tree> &equation, const QString &var)
{
    for (const char *name : {"sin", "cos"}) {
        const Tree f = math_notation::node("f", {Tree(name), math_notation::variable(var)});
        const Tree t = math_notation::variable(QStringLiteral("t"));
        const Tree l = replaced(equation.first, f, t), r = replaced(equation.second, f, t);
        if (math_notation::variablesOf(l).contains(var) || math_notation::variablesOf(r).contains(var))
            continue;
        const std::optional<int> dl = degree(l, QStringLiteral("t")), dr = degree(r, QStringLiteral("t"));
        if (dl && dr && std::max(*dl, *dr) == 2)
            return QString::fromLatin1(name);
    }
    return {};
}

// "en [0, 2\pi)", "in [0, 2\pi)": the statement asks for the angles of one turn.
bool oneTurn(const QString &statement)
{
    static const QRegularExpression turn(QStringLiteral(R"(\[\s*0\s*,\s*2\s*\\pi\s*\))"));
    return turn.match(statement).hasMatch();
}

// The kinds of a product's factors that are functions of x rather than
// powers of it: "sin", "cos", "exp" (e to a power of x) or "ln", in order.
QStringList functionFactors(const Tree &product, const QString &var)
{
    QStringList out;
    for (size_t k = 1; k < product.get_array().size(); ++k) {
        const Tree &f = childOf(product, k);
        if (!math_notation::variablesOf(f).contains(var))
            continue;
        if (headOf(f) == QLatin1String("f")) {
            const QString name = textAt(f, 1);
            if (name == QLatin1String("sin") || name == QLatin1String("cos") || name == QLatin1String("exp")
                || name == QLatin1String("ln"))
                out << name;
        }
        if (headOf(f) == QLatin1String("^") && headOf(childOf(f, 1)) == QLatin1String("c") && textAt(childOf(f, 1), 1) == QLatin1String("e"))
            out << QStringLiteral("exp");
    }
    return out;
}

// A letter equal to a quantity with a unit: a physics datum.
std::optional<Given> givenOf(const Statement &s)
{
    if (!s.isEquation() || headOf(s.sides[0]) != QLatin1String("v"))
        return std::nullopt;
    const Tree &r = s.sides[1];
    const Tree &q = headOf(r) == QLatin1String("-") ? childOf(r, 1) : r;
    if (headOf(q) != QLatin1String("u") || !math_notation::isNumber(r))
        return std::nullopt;
    return Given{textAt(s.sides[0], 1), r};
}

// Equations written in letters alone.
bool lettersOnly(const Statement &s)
{
    if (!s.isEquation() || headOf(s.sides[0]) != QLatin1String("v"))
        return false;
    for (const Tree &side : s.sides)
        if (math_notation::hasUnits(side) || math_notation::hasCalls(side) || contains(side, QStringLiteral("d")))
            return false;
    return !math_notation::variablesOf(s.sides[1]).isEmpty();
}

// Physics: data with units in the statement (a.givens) and a formula in
// letters among all the formulas read; the result in the unit of the last
// quantity given for the unknown, else in unitAsked.
std::optional<Analysis> physicsForm(Analysis a, const std::vector<const Statement *> &all, const QString &unitAsked = {})
{
    QStringList names;
    for (const Given &g : a.givens)
        names << g.name;
    // The formula: letters of which all but one are data. One that
    // gives the unknown on its left first; else one to solve for it.
    const Statement *chosen = nullptr;
    QString unknown;
    for (int pass = 0; pass < 2 && !chosen; ++pass)
        for (const Statement *s : all) {
            if (!lettersOnly(*s))
                continue;
            QStringList missing;
            for (const QString &v : math_notation::variablesOf(s->sides[0]) + math_notation::variablesOf(s->sides[1]))
                if (!names.contains(v) && !missing.contains(v))
                    missing << v;
            if (missing.size() != 1 || (pass == 0 && textAt(s->sides[0], 1) != missing[0]))
                continue;
            chosen = s;
            unknown = missing[0];
            break;
        }
    if (chosen) {
        a.form = Form::Physics;
        a.formula = std::make_pair(chosen->sides[0], chosen->sides[1]);
        a.unknown = unknown;
        // The unit of the result: the last quantity given for the unknown.
        for (auto it = all.rbegin(); it != all.rend(); ++it)
            if ((*it)->isEquation() && textAt((*it)->sides[0], 1) == unknown) {
                const Tree &r = (*it)->sides[1];
                const Tree &q = headOf(r) == QLatin1String("-") ? childOf(r, 1) : r;
                if (headOf(q) == QLatin1String("u")) {
                    a.resultUnit = textAt(q, 2);
                    break;
                }
            }
        if (a.resultUnit.isEmpty())
            a.resultUnit = unitAsked;
        if (a.resultUnit.isEmpty())
            return std::nullopt;
        return a;
    }
    return std::nullopt;
}

// A distance, time and speed problem in words: its data and formula as
// they would be written, read as a physics problem's.
std::optional<Analysis> rateForm(Analysis a, const math_word_rates::Rate &rate)
{
    for (const QString &given : rate.givens) {
        const std::optional<Formula> f = readOne(given);
        if (!f || f->chain.empty() || f->chain.front().empty())
            return std::nullopt;
        std::optional<Given> g = givenOf(f->chain.front().front());
        if (!g)
            return std::nullopt;
        a.givens.push_back(std::move(*g));
    }
    const std::optional<Formula> formula = readOne(rate.formula);
    if (!formula || formula->chain.empty() || formula->chain.front().empty())
        return std::nullopt;
    a.inWords = true;
    return physicsForm(std::move(a), {&formula->chain.front().front()}, rate.unit);
}

// Equations: one linear or quadratic equation in one unknown, or a linear
// system of two.
std::optional<Analysis> equationForm(Analysis a, const std::vector<std::pair<Tree, Tree>> &equations)
{
    QStringList vars;
    for (const auto &[l, r] : equations)
        for (const QString &v : math_notation::variablesOf(l) + math_notation::variablesOf(r))
            if (!vars.contains(v))
                vars << v;
    vars.sort();
    a.equations = equations;
    a.vars = vars;
    if (equations.size() == 2 && vars.size() == 2) {
        for (const auto &[l, r] : equations)
            for (const QString &v : vars)
                if (degree(l, v).value_or(9) > 1 || degree(r, v).value_or(9) > 1)
                    return std::nullopt;
        a.form = Form::System;
        return a;
    }
    if (equations.size() != 1 || vars.size() != 1)
        return std::nullopt;
    const std::optional<int> dl = degree(equations[0].first, vars[0]);
    const std::optional<int> dr = degree(equations[0].second, vars[0]);
    if (!dl || !dr) {
        bool root = false, power = false, log = false;
        if (withRoots(equations[0].first, vars[0], &root) && withRoots(equations[0].second, vars[0], &root) && root)
            a.form = Form::Radical;
        else if (withPowersOfNumbers(equations[0].first, vars[0], &power)
                 && withPowersOfNumbers(equations[0].second, vars[0], &power) && power)
            a.form = Form::Exponential;
        else if (withLogarithms(equations[0].first, vars[0], &log) && withLogarithms(equations[0].second, vars[0], &log) && log)
            a.form = Form::Logarithmic;
        else
            return std::nullopt;
        return a;
    }
    const int d = std::max(*dl, *dr);
    if (d != 1 && d != 2)
        return std::nullopt;
    a.form = d == 1 ? Form::Linear : Form::Quadratic;
    return a;
}

// An expression: fractions to work out, a polynomial to expand or factor.
std::optional<Analysis> expressionForm(Analysis a, const QString &statement, const std::vector<const Statement *> &fromStatement,
                                       const std::vector<Formula> &solved)
{
    const Tree *expression = nullptr;
    for (const Statement *s : fromStatement)
        if (s->sides.size() == 1 && !expression)
            expression = &s->sides[0];
    if (!expression && fromStatement.empty() && !solved.empty() && !solved.front().chain.front().empty()) {
        const Statement &first = solved.front().chain.front().front();
        expression = &first.sides[0];
    }
    if (!expression)
        return std::nullopt;
    a.target = *expression;
    if (constant(*expression)) {
        // Powers of one number ("(3^2)^3 \cdot 3^{-4}"): written as a single power.
        if (QString base; !hasFraction(*expression) && powersOfNumber(*expression, base)) {
            a.form = Form::Powers;
            a.base = base;
            return a;
        }
        if (!hasFraction(*expression))
            return std::nullopt;
        a.form = Form::Fraction;
        return a;
    }
    const QStringList vars = math_notation::variablesOf(*expression);
    // Powers of one letter with whole exponents, not a polynomial: written
    // as a single power.
    if (vars.size() == 1 && !degree(*expression, vars[0]) && powersOfLetter(*expression, vars[0])) {
        a.vars = vars;
        a.form = Form::Powers;
        return a;
    }
    if (vars.size() != 1 || !degree(*expression, vars[0]))
        return std::nullopt;
    a.vars = vars;
    const QString h = headOf(*expression);
    const bool product = h == QLatin1String("*") || h == QLatin1String("^");
    if (anyWord(statement, {"factoriz", "factor", "saca factor"}))
        a.form = Form::Factor;
    else if (anyWord(statement, {"desarroll", "expand", "multiplic", "simplif"}))
        a.form = Form::Expand;
    else
        a.form = product ? Form::Expand : Form::Factor;
    return a;
}

// The formulas of an exercise as read: the statement's and the solution's,
// and the statements they hold (every one, and the statement's own).
struct ExerciseFormulas {
    ExerciseFormulas(const QString &statement, const QString &solution)
    {
        for (const QString &f : formulasOf(statement, false))
            if (std::optional<Formula> r = readOne(f); r && !r->chain.empty())
                stated.push_back(std::move(*r));
        for (const QString &f : formulasOf(solution, true))
            if (std::optional<Formula> r = readOne(f); r && !r->chain.empty())
                solved.push_back(std::move(*r));
        for (const Formula &f : stated)
            for (const Statement &s : f.chain.front()) {
                all.push_back(&s);
                fromStatement.push_back(&s);
            }
        for (const Formula &f : solved)
            for (const auto &system : f.chain)
                for (const Statement &s : system)
                    all.push_back(&s);
    }
    // The statements point into the formulas.
    ExerciseFormulas(const ExerciseFormulas &) = delete;
    ExerciseFormulas &operator=(const ExerciseFormulas &) = delete;

    std::vector<Formula> stated, solved;
    std::vector<const Statement *> all, fromStatement;
};

// What a step of the analysis says: not an exercise of its kind (the next
// step looks), or decided, with the analysis, empty when the exercise is of
// its kind but no form is made for it.
struct Decided {
    bool decided = false;
    std::optional<Analysis> analysis;

    static Decided notMine() { return {}; }
    static Decided none() { return {true, std::nullopt}; }
    static Decided as(Analysis a) { return {true, std::move(a)}; }
};

// A limit of a quotient of polynomials at a number.
Decided limitForm(const Tree &side)
{
    const Tree *l = find(side, QStringLiteral("l"));
    if (!l || l->get_array().size() != 4)
        return Decided::notMine();
    const Tree &body = childOf(*l, 1);
    const QString var = textAt(*l, 2);
    if (headOf(body) != QLatin1String("/") || !degree(childOf(body, 1), var) || !degree(childOf(body, 2), var)
        || !constant(childOf(*l, 3)))
        return Decided::none();
    Analysis a;
    a.form = Form::Limit;
    a.target = *l;
    a.body = body;
    a.vars = {var};
    return Decided::as(std::move(a));
}

// A definite integral of a polynomial.
Decided integralForm(const Tree &side)
{
    const Tree *i = find(side, QStringLiteral("i"));
    if (!i || i->get_array().size() != 5)
        return Decided::notMine();
    if (!degree(childOf(*i, 1), textAt(*i, 2)))
        return Decided::none();
    Analysis a;
    a.form = Form::Integral;
    a.target = *i;
    a.integrand = childOf(*i, 1);
    a.vars = {textAt(*i, 2)};
    return Decided::as(std::move(a));
}

// A first derivative: of a product, by the chain rule, or of a polynomial.
Decided derivativeForm(const Tree &side, const std::vector<const Statement *> &fromStatement)
{
    const Tree *d = find(side, QStringLiteral("d"));
    if (!d || d->get_array().size() != 4)
        return Decided::notMine();
    Tree e = childOf(*d, 1);
    const QString var = textAt(*d, 2);
    if (childOf(*d, 3) != Tree(1))
        return Decided::none();
    // dy/dx: of the function the statement defines.
    if (headOf(e) == QLatin1String("v"))
        for (const Statement *st : fromStatement)
            if (const auto defined = math_tree::definitionOf(*st); defined && defined->first == textAt(e, 1))
                e = defined->second.second;
    Analysis a;
    a.target = math_notation::node("d", {e, json::val(var), Tree(1)});
    a.vars = {var};
    const QString h = headOf(e);
    bool product = false;
    if (h == QLatin1String("*")) {
        int factors = 0;
        for (size_t k = 1; k < e.get_array().size(); ++k)
            factors += math_notation::variablesOf(childOf(e, k)).contains(var);
        product = factors >= 2;
    }
    // e to a power of x other than x itself is a function of a function too.
    const bool exponential = h == QLatin1String("^") && headOf(childOf(e, 1)) == QLatin1String("c")
                             && textAt(childOf(e, 1), 1) == QLatin1String("e")
                             && math_notation::variablesOf(childOf(e, 2)).contains(var)
                             && headOf(childOf(e, 2)) != QLatin1String("v");
    const bool chain = (h == QLatin1String("^") && isSumWith(childOf(e, 1), var)) || exponential
                       || (h == QLatin1String("f") && headOf(childOf(e, 2)) != QLatin1String("v"));
    if (product) {
        a.form = Form::DerivativeProduct;
        a.factors = functionFactors(e, var);
    }
    else if (chain) {
        // The outer function's kind, kept by the exercises made like it.
        a.form = Form::DerivativeChain;
        static const QStringList outers{QStringLiteral("sin"), QStringLiteral("cos"), QStringLiteral("exp"),
                                        QStringLiteral("ln"), QStringLiteral("sqrt")};
        if (exponential)
            a.factors = {QStringLiteral("exp")};
        else if (h == QLatin1String("f") && outers.contains(textAt(e, 1)))
            a.factors = {textAt(e, 1)};
    }
    else if (degree(e, var))
        a.form = Form::DerivativePolynomial;
    else
        return Decided::none();
    return Decided::as(std::move(a));
}

// Limits, definite integrals, derivatives: the first side that holds one.
Decided calculusForm(const ExerciseFormulas &formulas)
{
    for (const Statement *s : formulas.all)
        for (const Tree &side : s->sides) {
            if (Decided limit = limitForm(side); limit.decided)
                return limit;
            if (Decided integral = integralForm(side); integral.decided)
                return integral;
            if (Decided derivative = derivativeForm(side, formulas.fromStatement); derivative.decided)
                return derivative;
        }
    return Decided::notMine();
}

// A derivative asked in words: the derivative of the statement's function,
// in LaTeX.
std::optional<QString> derivativeAsked(const QString &statement, const ExerciseFormulas &formulas)
{
    if (!anyWord(statement, {"deriv", "differentiat"}) || statement.contains(QLatin1String("\\frac{d}{d")))
        return std::nullopt;
    const QString x = QStringLiteral("x");
    for (const Statement *s : formulas.fromStatement) {
        const Tree &e = s->sides.back();
        if (!math_notation::variablesOf(e).contains(x) || math_notation::hasCalls(e) || s->sides.size() < 2)
            continue;
        return math_notation::latexOf(math_notation::node("d", {e, json::val(x), Tree(1)}));
    }
    return std::nullopt;
}

// An equation of degree two in sin x or cos x, its angles in one turn.
std::optional<Analysis> trigIntervalForm(const QString &statement, const ExerciseFormulas &formulas)
{
    if (!oneTurn(statement))
        return std::nullopt;
    const QString x = QStringLiteral("x");
    for (const Formula &f : formulas.stated)
        for (const Statement &s : f.chain.front())
            if (s.isEquation() && math_notation::variablesOf(s.sides[0]) + math_notation::variablesOf(s.sides[1]) != QStringList()
                && !trigQuadratic({s.sides[0], s.sides[1]}, x).isEmpty()) {
                Analysis a;
                a.form = Form::TrigInterval;
                a.equations = {{s.sides[0], s.sides[1]}};
                a.vars = {x};
                return a;
            }
    return std::nullopt;
}

// A price changed by percentages in words, with no formula to read.
std::optional<Analysis> percentageForm(const QString &statement, const ExerciseFormulas &formulas)
{
    Analysis a;
    a.form = Form::Percentage;
    if (const std::optional<GroupRest> g = groupRest(statement)) {
        const std::optional<Formula> rest = readOne(QStringLiteral("%1 - \\frac{%1 \\cdot %2}{100}").arg(g->size).arg(g->percent));
        if (!rest || rest->chain.empty() || rest->chain.front().empty())
            return std::nullopt;
        a.target = rest->chain.front().front().sides[0];
        a.part = 3;
        return a;
    }
    if (const std::optional<PriceProportion> p = priceProportion(statement)) {
        // The price asked as the worked problems read it, the amount in digits.
        QString digits = statement;
        if (p->spelled)
            digits.replace(p->at[0], p->length[0], QString::number(p->first));
        const std::optional<QString> asked = math_worked_words::proportionAsked(digits);
        const std::optional<Formula> price = asked ? readOne(*asked) : std::nullopt;
        if (!price || price->chain.empty() || price->chain.front().empty())
            return std::nullopt;
        a.target = price->chain.front().front().sides[0];
        a.part = 4;
        return a;
    }
    if (const std::optional<math_check_sets::Part> part = math_check_sets::partAsked(statement)) {
        a.target = part->value;
        a.part = part->percent ? 1 : 2;
        return a;
    }
    const std::optional<Tree> asked = math_check_sets::percentageAsked(statement);
    if (!formulas.fromStatement.empty() || !asked)
        return std::nullopt;
    a.target = *asked;
    a.before = math_check_sets::asksBefore(statement);
    for (const auto &[rate, turn] : math_check_sets::percentageWords(statement)->rates)
        a.turns.push_back(turn);
    return a;
}

// Trigonometry: triangles, angles and their functions outside a derivative,
// integral or limit.
bool trigonometry(const QString &statement, const QString &solution, const ExerciseFormulas &formulas)
{
    if (anyWord(statement + u' ' + solution, {"triángul", "triangul", "triangle", "ángulo", "angulo", "angle", "hipotenusa",
                                             "hypotenuse", "cateto", "trigonom", "\\circ"}))
        return true;
    for (const Statement *s : formulas.all)
        for (const Tree &side : s->sides)
            if (trigonometric(side))
                return true;
    return false;
}

// The equations: the statement's, or the solution's first.
std::vector<std::pair<Tree, Tree>> equationsOf(const ExerciseFormulas &formulas)
{
    std::vector<std::pair<Tree, Tree>> equations;
    const auto collect = [&](const std::vector<Statement> &system) {
        for (const Statement &s : system)
            if (s.isEquation())
                equations.emplace_back(s.sides[0], s.sides[1]);
    };
    for (const Formula &f : formulas.stated)
        collect(f.chain.front());
    if (equations.empty() && !formulas.solved.empty() && formulas.fromStatement.empty())
        collect(formulas.solved.front().chain.front());
    return equations;
}

// A linear inequality in one letter.
std::optional<Analysis> inequalityForm(Analysis a, const ExerciseFormulas &formulas)
{
    for (const Statement *s : formulas.fromStatement)
        if (std::optional<Relation> r = linearInequality(*s)) {
            a.form = Form::Inequality;
            a.vars = {(math_notation::variablesOf(r->left) + math_notation::variablesOf(r->right)).front()};
            a.inequality = std::move(r);
            return a;
        }
    return std::nullopt;
}

} // namespace

std::optional<GroupRest> groupRest(const QString &statement)
{
    const auto re = [](const char *pattern) {
        return QRegularExpression(QString::fromUtf8(pattern),
                                  QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    };
    static const QRegularExpression number = re("\\d+(?:[.,]\\d+)?"), percent = re("^\\s*(?:\\\\?%|por ciento\\b|percent\\b)");
    static const QRegularExpression question = re("¿|\\b(?:how many|cu[aá]nt[oa]s)\\b");
    static const QRegularExpression negation = re("\\b(?:no|not|none)\\b|n't\\b");
    static const QRegularExpression group = re("\\b(?:grupo|clase|equipo|club|colegio|instituto|empresa|pueblo|encuesta|muestra|group|class|"
                                               "team|club|school|company|town|survey|sample)\\b");
    const QRegularExpressionMatch q = question.match(statement);
    if (!q.hasMatch() || !negation.match(statement, q.capturedStart()).hasMatch() || !group.match(statement.left(q.capturedStart())).hasMatch())
        return std::nullopt;
    GroupRest g;
    int numbers = 0;
    for (auto it = number.globalMatch(statement); it.hasNext();) {
        const QRegularExpressionMatch n = it.next();
        bool whole = false;
        const qint64 value = n.captured().toLongLong(&whole);
        if (++numbers > 2 || !whole || n.capturedStart() > q.capturedStart())
            return std::nullopt;
        if (percent.match(statement.mid(n.capturedEnd())).hasMatch()) {
            g.percent = int(value);
            g.percentAt = n.capturedStart();
            g.percentLength = n.capturedLength();
        } else {
            g.size = value;
            g.sizeAt = n.capturedStart();
            g.sizeLength = n.capturedLength();
        }
    }
    // The group named before its percentage, the part of it whole.
    if (numbers != 2 || g.size <= 0 || g.percent <= 0 || g.percent >= 100 || g.sizeAt > g.percentAt || g.size * g.percent % 100 != 0)
        return std::nullopt;
    return g;
}

std::optional<PriceProportion> priceProportion(const QString &statement)
{
    const auto re = [](const char *pattern) {
        return QRegularExpression(QString::fromUtf8(pattern),
                                  QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    };
    static const QRegularExpression token = re("\\d+(?:[.,]\\d+)?|[^\\W\\d_]+");
    static const QRegularExpression money = re("^\\s*(?:€|euros?\\b|dollars?\\b|d[oó]lar(?:es)?\\b|pesos?\\b|pounds?\\b|libras?\\b)");
    static const QRegularExpression question = re("¿|\\b(?:how much|cu[aá]nto)\\b");
    const QRegularExpressionMatch q = question.match(statement);
    if (!q.hasMatch())
        return std::nullopt;
    PriceProportion p;
    int numbers = 0;
    for (auto it = token.globalMatch(statement); it.hasNext();) {
        const QRegularExpressionMatch t = it.next();
        const bool digits = t.captured()[0].isDigit();
        // A count written as a word (two to twelve: "una" is an article too).
        bool whole = !digits;
        const qint64 value = digits ? t.captured().toLongLong(&whole) : math_practice_made::countOfWord(t.captured());
        if (!digits && value == 0)
            continue;
        const bool price = digits && money.match(statement.mid(t.capturedEnd())).hasMatch();
        // The first amount, its price, then the amount asked in the question.
        if (numbers > 2 || price != (numbers == 1) || (numbers == 2) != (t.capturedStart() > q.capturedStart()))
            return std::nullopt;
        if (price) {
            const QString written = QString(t.captured()).replace(u',', u'.');
            const qsizetype point = written.indexOf(u'.');
            if (point >= 0 && written.size() - point - 1 > 2)
                return std::nullopt;
            p.cents = qint64(std::llround(written.toDouble() * 100));
            p.decimals = point >= 0;
            p.comma = t.captured().contains(u',');
        } else {
            if (!whole || value < 1 || (numbers == 2 && !digits))
                return std::nullopt;
            (numbers == 0 ? p.first : p.second) = value;
            p.spelled = p.spelled || !digits;
        }
        p.at[numbers] = t.capturedStart();
        p.length[numbers] = t.capturedLength();
        ++numbers;
    }
    if (numbers != 3 || p.cents <= 0)
        return std::nullopt;
    return p;
}

// What an exercise is: its form and what the form works on, or none when no
// form is made for it. Each kind is looked for in turn.
std::optional<Analysis> analyse(const QString &statement, const QString &solution)
{
    const ExerciseFormulas formulas(statement, solution);
    if (Decided calculus = calculusForm(formulas); calculus.decided)
        return std::move(calculus.analysis);
    if (const std::optional<QString> derivative = derivativeAsked(statement, formulas))
        return analyse(statement + QStringLiteral(" $") + *derivative + u'$', solution);
    if (std::optional<Analysis> a = trigIntervalForm(statement, formulas))
        return a;
    if (std::optional<Analysis> a = percentageForm(statement, formulas))
        return a;
    // The kind of the exercise is kept: trigonometry is no form made here.
    if (trigonometry(statement, solution, formulas))
        return std::nullopt;

    Analysis a;
    // Physics: data with units in the statement and a formula in letters.
    for (const Statement *s : formulas.fromStatement)
        if (std::optional<Given> g = givenOf(*s))
            a.givens.push_back(std::move(*g));
    if (!a.givens.empty())
        return physicsForm(std::move(a), formulas.all);
    if (formulas.fromStatement.empty())
        if (const std::optional<math_word_rates::Rate> rate = math_word_rates::rateOf(statement))
            return rateForm(std::move(a), *rate);
    if (const std::vector<std::pair<Tree, Tree>> equations = equationsOf(formulas); !equations.empty())
        return equationForm(std::move(a), equations);
    if (std::optional<Analysis> inequality = inequalityForm(a, formulas))
        return inequality;
    return expressionForm(std::move(a), statement, formulas.fromStatement, formulas.solved);
}

} // namespace math_practice_forms
