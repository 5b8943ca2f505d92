#include "math_practice.h"
#include "math_practice_made.h"
#include "math_word_rates.h"

#include "core/json_read.h"
#include "math_check_reading.h"
#include "math_check_sets.h"
#include "math_engine.h"
#include "math/math_notation.h"
#include "math_tree.h"
#include "math/math_units.h"
#include "math/tex.h"

#include <QRegularExpression>
#include <QSet>

#include <map>
#include <numeric>

namespace math_practice {

const char *const kPracticePrompt = R"(You write practice exercises like a student's worked exercise.
You get the exercise's "statement" (text with LaTeX between $ signs), its "solution" (one step per line), "count",
"harder" and "language". Answer with one JSON object and nothing else:
{"exercises": [{"title": string, "statement": string, "givens": [string], "unknown": string,
  "steps": [{"latex": string, "explanation": string}], "result": string, "unitsCheck": string}]}.
Write "count" new exercises of the same kind, with other values chosen so that the answer comes out clean; when "harder"
is true, use more terms, negative numbers and fractions, or one more step. Every step's "latex" is one formula in LaTeX
alone that follows from the one before; "result" is the answer as a formula (for example "x = 4"). Write the texts in
the language given by "language".)";

namespace {

using math_notation::Formula;
using math_notation::Statement;
using math_notation::Tree;
using math_tree::Change;
using math_tree::headOf;
using math_tree::inMath;
using math_tree::Jobs;
using math_tree::say;
using math_tree::substituted;
using math_tree::textAt;
using namespace math_practice_made;

// ------------------------------------------------------------ trees

const Tree &childOf(const Tree &t, size_t i) { return t.get_array()[i]; }

bool contains(const Tree &t, const QString &head, int size = -1)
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

bool isSumWith(const Tree &t, const QString &var)
{
    return headOf(t) == QLatin1String("+") && math_notation::variablesOf(t).contains(var);
}

Tree forAlgebra(const Tree &t, const std::map<QString, Tree> &values = {})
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

struct Given {
    QString name;
    Tree quantity; // ["u", value, unit]
};

// What the checks need of an exercise: its form and the values its steps
// are compared with.
using math_check_reading::Relation;

// "<=" for "≤", ">=" for "≥", "<" and ">" as they are; "" for others.
QString inequalityName(const QString &written)
{
    const QString name = math_check_reading::relationName(written);
    return name == QLatin1String("=") ? QString() : name;
}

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

struct Analysis {
    Form form = Form::Linear;
    Tree target;                               // the value asked for (identity forms)
    Tree body;                                 // a limit's function
    Tree integrand;                            // a definite integral's integrand
    std::vector<std::pair<Tree, Tree>> equations; // the statement's equations
    QStringList vars;
    std::vector<Given> givens;                 // physics
    std::optional<std::pair<Tree, Tree>> formula;  // physics: the formula in letters
    QString unknown;                           // physics
    QString resultUnit;                        // physics
    QStringList factors;                       // a product's factors other than powers: "sin", "cos", "exp", "ln"
    std::optional<Relation> inequality;        // the statement's inequality
    std::vector<int> turns;                    // percentages: each change rising (1) or falling (-1), in order
    int part = 0; // a part of a number asked in words: 1 a percentage of it, 2 a fraction of it
    bool inWords = false;                      // physics: a rate told in words, with no letters
};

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
    const bool chain = (h == QLatin1String("^") && isSumWith(childOf(e, 1), var))
                       || (h == QLatin1String("f") && headOf(childOf(e, 2)) != QLatin1String("v"));
    if (product) {
        a.form = Form::DerivativeProduct;
        a.factors = functionFactors(e, var);
    }
    else if (chain)
        a.form = Form::DerivativeChain;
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
    if (const std::optional<math_check_sets::Part> part = math_check_sets::partAsked(statement)) {
        a.target = part->value;
        a.part = part->percent ? 1 : 2;
        return a;
    }
    const std::optional<Tree> asked = math_check_sets::percentageAsked(statement);
    if (!formulas.fromStatement.empty() || !asked)
        return std::nullopt;
    a.target = *asked;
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

// ------------------------------------------------------------ physics

struct PhysicsDraft {
    std::map<QString, Q> values;        // each datum in its base unit
    const Given *converted = nullptr;   // the datum given in another unit
    Q convertedValue;                   // its value in that unit
};

// ------------------------------------------------------------ the engine's checks

// One exercise to confirm: its statement, steps and result as written.
struct Candidate {
    QString statement;
    QStringList steps;
    QString result;
};

bool isEquationForm(Form f)
{
    return f == Form::Linear || f == Form::Quadratic || f == Form::System || f == Form::Radical || f == Form::Exponential
           || f == Form::Logarithmic || f == Form::TrigInterval;
}

// A formula read for a check: none when it cannot be read or is past the
// reader's bounds.
std::optional<Formula> readForCheck(const QString &latex)
{
    try {
        return readOne(latex);
    } catch (const math_notation::TooLarge &) {
        return std::nullopt;
    }
}

// The pieces of a result or a solutions step: "x_{1} = 2,\; x_{2} = 3".
std::optional<std::vector<std::pair<QString, Tree>>> namedValues(const QString &latex)
{
    static const QRegularExpression cut(QStringLiteral(
        "\\\\text\\{[^}]*\\}|\\\\quad|\\\\qquad|\\\\;|\\\\,|,|;|\\\\\\\\|\\\\begin\\{cases\\}|\\\\end\\{cases\\}|&"));
    std::vector<std::pair<QString, Tree>> out;
    for (const QString &piece : QString(latex).replace(cut, QStringLiteral("\n")).split(u'\n')) {
        if (piece.trimmed().isEmpty())
            continue;
        const std::optional<Formula> f = readForCheck(piece);
        if (!f || f->chain.size() != 1 || f->chain[0].size() != 1 || !f->chain[0][0].isEquation())
            return std::nullopt;
        const Statement &s = f->chain[0][0];
        if (headOf(s.sides[0]) != QLatin1String("v") || !constant(s.sides[1]))
            return std::nullopt;
        out.emplace_back(textAt(s.sides[0], 1).section(u'_', 0, 0), math_notation::algebraic(s.sides[1]));
    }
    if (out.empty())
        return std::nullopt;
    return out;
}

// The engine checks one candidate needs: it holds when it is readable and
// each group has one check that holds.
struct Needs {
    Jobs &checks;
    std::vector<std::vector<size_t>> groups;
    bool readable = true;
    std::vector<size_t> sameSets; // each must answer "same": true

    void need(size_t check) { groups.push_back({check}); }
    void fail() { readable = false; }
    bool holds() const
    {
        return readable && (!groups.empty() || !sameSets.empty())
            && std::all_of(groups.begin(), groups.end(), [&](const std::vector<size_t> &group) {
                   return std::any_of(group.begin(), group.end(), [&](size_t i) { return checks.isTrue(i); });
               })
            && std::all_of(sameSets.begin(), sameSets.end(), [&](size_t i) { return checks.decision(i, "same") == true; });
    }
};

// A candidate read in the form asked, or none; an equation's candidate has
// its solve added to checks at solveAt.
std::optional<Analysis> analysedAs(const Candidate &c, Form form, Jobs &checks, std::optional<size_t> &solveAt)
{
    std::optional<Analysis> a;
    try {
        a = analyse(c.statement, c.steps.join(u'\n') + QStringLiteral("\nResultado: $") + c.result + u'$');
    } catch (const math_notation::TooLarge &) {
        // A candidate too large to read is no candidate: none is returned.
    }
    if (a && a->form != form)
        a.reset();
    if (a && form == Form::TrigInterval) {
        // Its angles in [0, 2π).
        const Tree x = math_notation::variable(a->vars.value(0));
        const std::optional<Formula> turn = math_notation::readLatex(QStringLiteral("2\\pi"));
        if (turn && !turn->chain.empty())
            checks.setWithin(math_check_sets::withinOf({{{x, QStringLiteral(">="), math_notation::number(0)},
                                                         {x, QStringLiteral("<"), forAlgebra(turn->chain.front().front().sides[0])}}},
                                                       a->vars.value(0)));
    }
    if (a && isEquationForm(form)) {
        std::vector<std::pair<Tree, Tree>> eqs;
        for (const auto &[l, r] : a->equations)
            eqs.emplace_back(forAlgebra(l), forAlgebra(r));
        solveAt = checks.solve(eqs, a->vars);
    }
    return a;
}

// The candidate's steps as formulas; a step the reader cannot take is
// allowed only as named values in an equation (an empty formula), else none.
std::optional<std::vector<Formula>> stepsOf(const Candidate &c, Form form)
{
    std::vector<Formula> steps;
    for (const QString &latex : c.steps) {
        std::optional<Formula> f = readForCheck(latex);
        if ((!f || f->chain.empty()) && !(isEquationForm(form) && namedValues(latex)))
            return std::nullopt;
        steps.push_back(f && !f->chain.empty() ? std::move(*f) : Formula{});
    }
    return steps;
}

// The engine's solutions as variable → value, one map per solution; none
// when there are none or one does not give every variable a constant.
std::optional<std::vector<std::map<QString, Tree>>> solutionsOf(const json::Value *list, const QStringList &vars)
{
    if (!list || !list->is_array() || list->get_array().empty())
        return std::nullopt;
    std::vector<std::map<QString, Tree>> solutions;
    bool whole = true;
    for (const json::Value &s : list->get_array()) {
        std::map<QString, Tree> at;
        if (s.is_object())
            for (const auto &entry : s.get_object())
                if (entry.value().is_array() && constant(entry.value()))
                    at[json::qstr(std::string_view(entry.key()))] = entry.value();
        whole = whole && at.size() == size_t(vars.size());
        solutions.push_back(std::move(at));
    }
    if (!whole)
        return std::nullopt;
    return solutions;
}

// Named values ("x = 3", "x_{1} = 2, x_{2} = 3") must be the solutions,
// all of them when all is set or they name the same letter twice: each
// value is a solution's, and each solution is named. False when they cannot be.
bool needNamedValues(const std::vector<std::pair<QString, Tree>> &named, bool all, const QStringList &vars,
                     const std::vector<std::map<QString, Tree>> &solutions, Needs &n)
{
    std::map<QString, int> times;
    for (const auto &[name, value] : named) {
        if (!vars.contains(name))
            return false;
        ++times[name];
    }
    const bool listed = all || std::any_of(times.begin(), times.end(), [](const auto &t) { return t.second > 1; });
    if (listed && solutions.size() > 1 && named.size() != solutions.size())
        return false;
    for (const auto &[name, value] : named) {
        std::vector<size_t> any;
        for (const auto &s : solutions)
            any.push_back(n.checks.equal(value, s.at(name)));
        n.groups.push_back(std::move(any));
    }
    if (listed)
        for (const auto &s : solutions)
            for (const QString &v : vars) {
                std::vector<size_t> any;
                for (const auto &[name, value] : named)
                    if (name == v)
                        any.push_back(n.checks.equal(value, s.at(v)));
                if (any.empty())
                    return false;
                n.groups.push_back(std::move(any));
            }
    return true;
}

// An equation's candidate: each step in the unknowns holds at every
// solution, other steps and the result name the solutions, every one.
void needEquationChecks(const Candidate &c, const Analysis &a, const std::vector<Formula> &steps,
                        const json::Value *solved, Needs &n)
{
    const std::optional<std::vector<std::map<QString, Tree>>> found = solutionsOf(solved, a.vars);
    if (!found) {
        n.fail();
        return;
    }
    const std::vector<std::map<QString, Tree>> &solutions = *found;
    for (size_t i = 0; i < steps.size() && n.readable; ++i) {
        bool plain = !steps[i].chain.empty();
        for (const auto &system : steps[i].chain)
            for (const Statement &s : system)
                for (const Tree &side : s.sides)
                    for (const QString &v : math_notation::variablesOf(side))
                        plain = plain && a.vars.contains(v);
        if (!plain || (solutions.size() > 1 && c.steps[i].contains(u','))) {
            const auto named = namedValues(c.steps[i]);
            if (!named || !needNamedValues(*named, true, a.vars, solutions, n))
                n.fail();
            continue;
        }
        for (const auto &system : steps[i].chain)
            for (const Statement &s : system) {
                if (s.sides.size() < 2 || size_t(s.relations.size()) + 1 != s.sides.size())
                    n.fail();
                for (const QString &r : s.relations)
                    if (r != QLatin1String("="))
                        n.fail();
                for (size_t j = 1; j < s.sides.size(); ++j)
                    for (const auto &at : solutions)
                        n.need(n.checks.equal(forAlgebra(s.sides[0], at), forAlgebra(s.sides[j], at)));
            }
    }
    const auto named = namedValues(c.result);
    if (!named || !needNamedValues(*named, true, a.vars, solutions, n)) {
        n.fail();
        return;
    }
    std::map<QString, int> times;
    for (const auto &[name, value] : *named)
        ++times[name];
    for (const QString &v : a.vars)
        if (times[v] != int(solutions.size() > 1 ? solutions.size() : 1))
            n.fail();
}

// A physics candidate: the result names the unknown with a number that
// satisfies the formula at the givens, and each step's sides are equal there.
void needPhysicsChecks(const Candidate &c, const Analysis &a, const Analysis &formulaFrom, const std::vector<Formula> &steps,
                       Needs &n)
{
    std::map<QString, Tree> at;
    for (const Given &g : a.givens)
        at[g.name] = g.quantity;
    const std::optional<Formula> result = readForCheck(c.result);
    if (!result || result->chain.back().size() != 1 || !result->chain.back()[0].isEquation()
        || textAt(result->chain.back()[0].sides[0], 1) != formulaFrom.unknown
        || !math_notation::isNumber(result->chain.back()[0].sides[1])) {
        n.fail();
        return;
    }
    at[formulaFrom.unknown] = result->chain.back()[0].sides[1];
    n.need(n.checks.equal(forAlgebra(formulaFrom.formula->first, at), forAlgebra(formulaFrom.formula->second, at)));
    for (const Formula &f : steps)
        for (const auto &system : f.chain)
            for (const Statement &s : system)
                for (size_t j = 1; j < s.sides.size(); ++j) {
                    if (s.relations.value(int(j) - 1) != QLatin1String("="))
                        n.fail();
                    n.need(n.checks.equal(forAlgebra(s.sides[0], at), forAlgebra(s.sides[j], at)));
                }
}

// One side t of a step s of an identity form is the value asked for (or,
// for a limit, its function; for an integral, an antiderivative). f'(x)
// and dy/dx name the value asked for and need nothing.
void needIdentitySide(const Tree &t, const Statement &s, Form form, const Analysis &a, const Tree &target, Needs &n)
{
    if (math_notation::hasCalls(t) || (headOf(t) == QLatin1String("d") && headOf(childOf(t, 1)) == QLatin1String("v")))
        return;
    if (form == Form::Integral && contains(t, QStringLiteral("i"), 3)) {
        const QString x = a.vars.value(0, QStringLiteral("x"));
        const Tree *i = find(t, QStringLiteral("i"));
        n.need(n.checks.equal(forAlgebra(childOf(*i, 1)), forAlgebra(a.integrand)));
        for (const Tree &other : s.sides)
            if (&other != &t && !contains(other, QStringLiteral("i")))
                n.need(n.checks.equal(math_notation::node("d", {forAlgebra(other), json::val(x), Tree(1)}),
                                      forAlgebra(a.integrand)));
        return;
    }
    if (form == Form::Limit && !contains(t, QStringLiteral("l")) && !constant(t)) {
        n.need(n.checks.equal(forAlgebra(t), forAlgebra(a.body)));
        return;
    }
    n.need(n.checks.equal(forAlgebra(t), target));
}

// An identity form's candidate: every side of every step, and the result's
// last side, is the value asked for.
void needIdentityChecks(const Candidate &c, const Analysis &a, Form form, const std::vector<Formula> &steps, Needs &n)
{
    const Tree target = forAlgebra(a.target);
    for (const Formula &f : steps)
        for (const auto &system : f.chain)
            for (const Statement &s : system) {
                for (const QString &r : s.relations)
                    if (r != QLatin1String("="))
                        n.fail();
                bool antiderivative = false;
                for (const Tree &t : s.sides)
                    antiderivative = antiderivative || (form == Form::Integral && contains(t, QStringLiteral("i"), 3));
                for (const Tree &t : s.sides)
                    if (!antiderivative || contains(t, QStringLiteral("i"), 3))
                        needIdentitySide(t, s, form, a, target, n);
            }
    const std::optional<Formula> result = readForCheck(c.result);
    if (!result || result->chain.empty() || result->chain.back().empty()
        || math_notation::hasCalls(result->chain.back().back().sides.back())) {
        n.fail();
        return;
    }
    n.need(n.checks.equal(forAlgebra(result->chain.back().back().sides.back()), target));
}

// An inequality's candidate: every step is one inequality with the
// statement's set, and the result the letter alone against a number.
void needInequalityChecks(const Candidate &c, const Analysis &a, const std::vector<Formula> &steps, Needs &n)
{
    const QString x = a.vars.value(0);
    const auto sameSet = [&](const Relation &r) {
        const std::vector<std::vector<Relation>> statement{{{forAlgebra(a.inequality->left), a.inequality->rel,
                                                              forAlgebra(a.inequality->right)}}};
        const std::vector<std::vector<Relation>> step{{{forAlgebra(r.left), r.rel, forAlgebra(r.right)}}};
        n.sameSets.push_back(n.checks.add(math_check_sets::setOp(statement, &step, x, {})));
    };
    const auto one = [&](const Formula &f) -> std::optional<Relation> {
        if (f.chain.size() != 1 || f.chain.front().size() != 1)
            return std::nullopt;
        return linearInequality(f.chain.front().front());
    };
    for (const Formula &f : steps) {
        const std::optional<Relation> r = one(f);
        if (!r) {
            n.fail();
            return;
        }
        sameSet(*r);
    }
    const std::optional<Formula> result = readForCheck(c.result);
    const std::optional<Relation> r = result ? one(*result) : std::nullopt;
    if (!r || headOf(r->left) != QLatin1String("v") || !constant(r->right)) {
        n.fail();
        return;
    }
    sameSet(*r);
}

// A percentage candidate: its changes rise and fall as turns says, each
// line's sides are equal, and the result is the value the statement's words
// ask for.
void needPercentageChecks(const Candidate &c, const Analysis &a, const Analysis &base, const std::vector<Formula> &steps, Needs &n)
{
    // The base's changes, rising and falling in its order, or its part.
    if (a.turns != base.turns || a.part != base.part)
        n.fail();
    for (const Formula &f : steps)
        for (const auto &system : f.chain)
            for (const Statement &s : system) {
                if (s.sides.size() < 2)
                    n.fail();
                for (size_t j = 1; j < s.sides.size(); ++j)
                    n.need(n.checks.equal(forAlgebra(s.sides[0]), forAlgebra(s.sides[j])));
            }
    const std::optional<Formula> result = readForCheck(c.result);
    if (!result || result->chain.empty() || result->chain.back().empty()) {
        n.fail();
        return;
    }
    n.need(n.checks.equal(forAlgebra(result->chain.back().back().sides.back()), forAlgebra(a.target)));
}

// Confirms each candidate against the engine: its form is the one asked,
// each step follows, and the result satisfies the statement. base gives a
// physics exercise its formula. The engine runs twice: the equations'
// solves, then every candidate's checks at once.
std::vector<bool> confirm(const std::vector<Candidate> &candidates, Form form, const Analysis *base,
                          math_engine::Engine &engine, const std::function<bool()> &gone)
{
    Jobs checks(engine, gone);
    std::vector<std::optional<Analysis>> analyses;
    std::vector<std::optional<size_t>> solveAt(candidates.size());
    for (size_t k = 0; k < candidates.size(); ++k)
        analyses.push_back(analysedAs(candidates[k], form, checks, solveAt[k]));
    checks.run();

    std::vector<Needs> needs(candidates.size(), Needs{checks, {}, true, {}});
    for (size_t k = 0; k < candidates.size(); ++k) {
        const std::optional<Analysis> &a = analyses[k];
        const std::optional<std::vector<Formula>> steps = a ? stepsOf(candidates[k], form) : std::nullopt;
        if (!steps)
            needs[k].fail();
        else if (isEquationForm(form))
            needEquationChecks(candidates[k], *a, *steps, solveAt[k] ? checks.field(*solveAt[k], "solutions") : nullptr,
                               needs[k]);
        else if (form == Form::Physics)
            needPhysicsChecks(candidates[k], *a, base ? *base : *a, *steps, needs[k]);
        else if (form == Form::Inequality)
            needInequalityChecks(candidates[k], *a, *steps, needs[k]);
        else if (form == Form::Percentage)
            needPercentageChecks(candidates[k], *a, base ? *base : *a, *steps, needs[k]);

        else
            needIdentityChecks(candidates[k], *a, form, *steps, needs[k]);
    }
    checks.run();
    std::vector<bool> ok(candidates.size(), false);
    for (size_t k = 0; k < candidates.size(); ++k)
        ok[k] = needs[k].holds();

    return ok;
}

// Text the math views can show: balanced dollars and every formula parsed.
bool wellFormed(const QString &text)
{
    QString unescaped = text;
    unescaped.remove(QStringLiteral("\\$"));
    if (unescaped.count(u'$') % 2 != 0)
        return false;
    for (const QString &f : formulasOf(text, false))
        if (!tex::parse(f).ok)
            return false;
    return true;
}

Candidate candidateOf(const json::Object &exercise)
{
    Candidate c;
    const auto text = [&](std::string_view key) {
        const json::Value *v = json_read::find(exercise, key);
        return v && v->is_string() ? json::qstr(v->get_string()).trimmed() : QString();
    };
    c.statement = text("statement");
    QString result = text("result");
    static const QRegularExpression dollars(QStringLiteral("^\\$+|\\$+$"));
    c.result = result.remove(dollars).trimmed();
    if (const json::Value *steps = json_read::find(exercise, "steps"); steps && steps->is_array())
        for (const json::Value &s : steps->get_array())
            if (const json::Object *o = s.if_object()) {
                const json::Value *latex = json_read::find(*o, "latex");
                QString l = latex && latex->is_string() ? json::qstr(latex->get_string()).trimmed() : QString();
                c.steps << l.remove(dollars).trimmed();
            }
    return c;
}

// ------------------------------------------------------------ making

QString unitsCheckOf(const QString &unit, bool english)
{
    const std::optional<math_units::Unit> u = math_units::parse(unit);
    if (!u)
        return {};
    const QString name = math_units::nameOf(u->dimension, english);
    const QString spelled = math_units::spelledOut(u->dimension, english);
    if (name.isEmpty())
        return english ? QStringLiteral("The result is measured in %1.").arg(spelled)
                       : QStringLiteral("El resultado se mide en %1.").arg(spelled);
    return english ? QStringLiteral("Units of the result: %1 (%2), as expected.").arg(name, spelled)
                   : QStringLiteral("Unidades del resultado: %1 (%2), como corresponde.").arg(name, spelled);
}

// The exercises of one request, each made from its own slot of the seed.
class Practice {
public:
    Practice(const Request &request, std::uint64_t round, const Analysis &base, math_engine::Engine &engine,
             const std::function<bool()> &gone)
        : _request(request), _base(base), _engine(engine), _gone(gone)
    {
        _words.english = request.language == QLatin1String("en");
        _seed = digestOf(request.statement + (request.harder ? QStringLiteral("|true|") : QStringLiteral("|false|"))
                         + QString::number(round));
    }

    std::vector<json::Object> make(int count)
    {
        std::vector<Made> made;
        QSet<QString> seen;
        // A few spare slots for values that come out unclean or that the
        // engine does not confirm.
        for (int slot = 0; slot < count * 4 + 4; ++slot) {
            Dice dice(_seed ^ (std::uint64_t(slot + 1) * 0xD1B54A32D192ED03ull));
            std::optional<Made> m = _base.form == Form::Physics ? std::nullopt : std::optional<Made>(one(dice));
            if (m && !seen.contains(m->statement)) {
                seen.insert(m->statement);
                made.push_back(std::move(*m));
            }
        }
        if (_base.form == Form::Physics)
            made = physics(count * 4 + 4);
        std::vector<Candidate> candidates;
        for (const Made &m : made)
            candidates.push_back(Candidate{m.statement, [&] {
                                               QStringList s;
                                               for (const auto &step : m.steps)
                                                   s << step.first;
                                               return s;
                                           }(),
                                           m.result});
        const std::vector<bool> ok = confirm(candidates, _base.form, &_base, _engine, _gone);
        std::vector<json::Object> out;
        for (size_t k = 0; k < made.size() && int(out.size()) < count; ++k)
            if (ok[k])
                out.push_back(objectOf(made[k]));
        return out;
    }

    std::uint64_t seed() const { return _seed; }

private:
    Made one(Dice &dice)
    {
        Maker maker{_words, dice, _request.harder};
        switch (_base.form) {
        case Form::Linear: return maker.linear();
        case Form::Quadratic: return maker.quadratic();
        case Form::System: return maker.system();
        case Form::Fraction: return maker.fraction();
        case Form::Expand: return maker.expand();
        case Form::Factor: return maker.factor();
        case Form::DerivativePolynomial: return maker.derivativePolynomial();
        case Form::DerivativeProduct:
            if (_base.factors.size() == 2 && !_base.factors.contains(QStringLiteral("ln")))
                return maker.derivativeProductOf(_base.factors[0], _base.factors[1]);
            return _base.factors.isEmpty() ? maker.derivativeProduct() : maker.derivativeProductWith(_base.factors[0]);
        case Form::DerivativeChain: return maker.derivativeChain();
        case Form::Integral: return maker.integral(math_practice_made::termPowers(_base.integrand, _base.vars.value(0)));
        case Form::Limit: return maker.limit();
        case Form::Radical: return maker.radical();
        case Form::Exponential: return maker.exponential();
        case Form::Logarithmic: return maker.logarithmic();
        case Form::Powers: return maker.powers();
        case Form::Inequality: return maker.inequality();
        case Form::TrigInterval: return maker.trigInterval();
        case Form::Percentage: return _base.part ? maker.part(_base.part == 1) : maker.percentage(_base.turns);
        case Form::Physics: break;
        }
        return {};
    }

    // Data drawn near the base's own values; the answers worked out by the
    // engine and kept when they come out clean in the base's unit.
    std::vector<Made> physics(int tries)
    {
        const Words &w = _words;
        Jobs checks(_engine, _gone);
        // The formula solved for the unknown.
        const QString unknown = _base.unknown;
        Tree solved = _base.formula->second;
        const Tree &left = _base.formula->first;
        const bool rearranged = headOf(left) != QLatin1String("v") || textAt(left, 1) != unknown;
        if (rearranged) {
            // The engine solves the formula for the unknown.
            const size_t at = checks.solve({{forAlgebra(left), forAlgebra(_base.formula->second)}}, {unknown});
            checks.run();
            const json::Value *list = checks.field(at, "solutions");
            if (!list || !list->is_array() || list->get_array().size() != 1 || !list->get_array()[0].is_object())
                return {};
            const json::Value *value = list->get_array()[0].get_object().if_contains(unknown.toStdString());
            if (!value || !value->is_array())
                return {};
            solved = *value;
        }
        const std::optional<Q> resultFactor = unitFactor(_base.resultUnit);
        if (!resultFactor)
            return {};
        std::vector<PhysicsDraft> drafts;
        std::vector<size_t> at;
        for (int slot = 0; slot < tries; ++slot) {
            Dice dice(_seed ^ (std::uint64_t(slot + 1) * 0xD1B54A32D192ED03ull));
            PhysicsDraft d;
            for (const Given &g : _base.givens) {
                // Data of a school's size only: their values stay far from overflow.
                const std::optional<Q> v = rationalOf(g.quantity);
                if (!v || isZero(*v) || (v->n < 0 ? -v->n : v->n) > 1'000'000'000 || v->d > 1'000'000)
                    return {};
                d.values[g.name] = near(*v, dice);
            }
            if (_request.harder) {
                // One datum in another unit, to be converted first.
                for (const Given &g : _base.givens) {
                    const Tree &q = headOf(g.quantity) == QLatin1String("-") ? childOf(g.quantity, 1) : g.quantity;
                    const Alternative *alt = alternativeFor(textAt(q, 2));
                    if (!alt)
                        continue;
                    const Q other = near(*rationalOf(g.quantity) / alt->factor, dice);
                    if (!clean(other) || !clean(other * alt->factor))
                        continue;
                    d.converted = &g;
                    d.convertedValue = other;
                    d.values[g.name] = other * alt->factor;
                    break;
                }
            }
            std::map<QString, Tree> values;
            for (const Given &g : _base.givens) {
                const Tree &q = headOf(g.quantity) == QLatin1String("-") ? childOf(g.quantity, 1) : g.quantity;
                values[g.name] = quantity(d.values[g.name], textAt(q, 2), w.english);
            }
            Tree asked = math_notation::node("/", {forAlgebra(solved, values),
                                                   math_notation::node("n", {json::val(resultFactor->d == 1 ? QString::number(resultFactor->n)
                                                                                          : QStringLiteral("%1/%2").arg(resultFactor->n).arg(resultFactor->d))})});
            at.push_back(checks.value(asked));
            drafts.push_back(std::move(d));
        }
        checks.run();
        std::vector<Made> out;
        QSet<QString> seen;
        for (size_t k = 0; k < drafts.size(); ++k) {
            const json::Value *e = checks.field(at[k], "e");
            const std::optional<Q> value = e ? rationalOf(*e) : std::nullopt;
            if (!value || !clean(*value))
                continue;
            const PhysicsDraft &d = drafts[k];
            Made m;
            m.title = w("Problema de física", "Physics problem");
            std::map<QString, Tree> values;
            std::map<QString, QString> told; // each datum as written
            QStringList shown;
            for (const Given &g : _base.givens) {
                const Tree &q = headOf(g.quantity) == QLatin1String("-") ? childOf(g.quantity, 1) : g.quantity;
                const QString unit = textAt(q, 2);
                values[g.name] = quantity(d.values.at(g.name), unit, w.english);
                const Tree written = &g == d.converted ? quantity(d.convertedValue, QString::fromUtf8(alternativeFor(unit)->other), w.english)
                                                       : values[g.name];
                const QString latex = math_notation::latexOf(math_notation::variable(g.name)) + QStringLiteral(" = ")
                                      + math_notation::latexOf(written);
                shown << inMath(latex);
                m.givens << inMath(latex);
                told[g.name] = math_notation::latexOf(written);
            }
            const QString last = shown.takeLast();
            const QString unknownLatex = math_notation::latexOf(math_notation::variable(unknown));
            m.statement = (shown.isEmpty() ? w("Con %1, calcula %2.", "With %1, find %2.").arg(last, inMath(unknownLatex))
                                           : w("Con %1 y %2, calcula %3.", "With %1 and %2, find %3.")
                                                 .arg(shown.join(QStringLiteral(", ")), last, inMath(unknownLatex)));
            if (_base.inWords)
                m.statement = math_word_rates::toldInWords(unknown, told, _base.resultUnit, w.english, _request.statement).value_or(m.statement);
            if (seen.contains(m.statement))
                continue;
            seen.insert(m.statement);
            if (rearranged) {
                m.steps.emplace_back(math_notation::latexOf(left) + QStringLiteral(" = ") + math_notation::latexOf(_base.formula->second),
                                     w("Se escribe la fórmula.", "Write the formula."));
                m.steps.emplace_back(unknownLatex + QStringLiteral(" = ") + math_notation::latexOf(solved),
                                     say(Change::Isolate, w.english, inMath(unknownLatex)));
            } else {
                m.steps.emplace_back(unknownLatex + QStringLiteral(" = ") + math_notation::latexOf(solved),
                                     w("Se escribe la fórmula que da %1.", "Write the formula for %1.").arg(inMath(unknownLatex)));
            }
            if (d.converted) {
                // The datum as given, then converted, in the unknown's line.
                std::map<QString, Tree> given = values;
                const Tree &q = headOf(d.converted->quantity) == QLatin1String("-") ? childOf(d.converted->quantity, 1) : d.converted->quantity;
                const QString unit = textAt(q, 2);
                given[d.converted->name] = quantity(d.convertedValue, QString::fromUtf8(alternativeFor(unit)->other), w.english);
                m.steps.emplace_back(unknownLatex + QStringLiteral(" = ") + math_notation::latexOf(substituted(solved, given)),
                                     say(Change::Substitute, w.english));
                m.steps.emplace_back(unknownLatex + QStringLiteral(" = ") + math_notation::latexOf(substituted(solved, values)),
                                     w("Se pasa %1 a %2.", "Convert %1 to %2.")
                                         .arg(inMath(math_notation::latexOf(given[d.converted->name])),
                                              inMath(QStringLiteral("\\mathrm{%1}").arg(unit))));
            } else {
                m.steps.emplace_back(unknownLatex + QStringLiteral(" = ") + math_notation::latexOf(substituted(solved, values)),
                                     say(Change::Substitute, w.english));
            }
            const QString answer = unknownLatex + QStringLiteral(" = ") + math_notation::latexOf(quantity(*value, _base.resultUnit, w.english));
            m.steps.emplace_back(answer, w("Se opera.", "Work out the result."));
            m.unknown = inMath(unknownLatex);
            m.result = answer;
            m.unitsCheck = unitsCheckOf(_base.resultUnit, w.english);
            out.push_back(std::move(m));
        }
        return out;
    }

    const Request &_request;
    const Analysis &_base;
    math_engine::Engine &_engine;
    std::function<bool()> _gone;
    Words _words;
    std::uint64_t _seed = 0;
};

} // namespace

std::optional<Form> formOf(const QString &statement, const QString &solution)
{
    const std::optional<Analysis> a = analyse(statement, solution);
    return a ? std::optional<Form>(a->form) : std::nullopt;
}


std::optional<json::Object> practice(const Request &request, std::uint64_t round, math_engine::Engine &engine,
                                     const std::function<bool()> &gone)
{
    const std::optional<Analysis> base = analyse(request.statement, request.solution);
    if (!base)
        return std::nullopt;
    Practice practice(request, round, *base, engine, gone);
    json::Array exercises;
    for (json::Object &e : practice.make(request.count))
        exercises.push_back(std::move(e));
    json::Object result;
    result["exercises"] = std::move(exercises);
    return result;
}

std::vector<json::Object> confirmed(const json::Object &written, const Request &request, math_engine::Engine &engine,
                                    const std::function<bool()> &gone)
{
    const std::optional<Analysis> base = analyse(request.statement, request.solution);
    const json::Value *list = json_read::find(written, "exercises");
    if (!base || !list || !list->is_array())
        return {};
    std::vector<const json::Object *> given;
    std::vector<Candidate> candidates;
    for (const json::Value &e : list->get_array()) {
        const json::Object *o = e.if_object();
        if (!o || candidates.size() >= 10)
            continue;
        Candidate c = candidateOf(*o);
        if (c.statement.isEmpty() || c.steps.isEmpty() || c.result.isEmpty() || c.statement.size() > 4000
            || !wellFormed(c.statement))
            continue;
        given.push_back(o);
        candidates.push_back(std::move(c));
    }
    const std::vector<bool> ok = confirm(candidates, base->form, &*base, engine, gone);
    std::vector<json::Object> out;
    QSet<QString> seen;
    for (size_t k = 0; k < candidates.size() && int(out.size()) < request.count; ++k) {
        if (!ok[k] || seen.contains(candidates[k].statement))
            continue;
        seen.insert(candidates[k].statement);
        const json::Object &o = *given[k];
        // The model's words kept only where they can be shown.
        const auto shown = [](const json::Value *v, qsizetype limit) {
            const QString t = v && v->is_string() ? json::qstr(v->get_string()).trimmed() : QString();
            return t.size() <= limit && wellFormed(t) ? t : QString();
        };
        const auto text = [&](std::string_view key) { return shown(json_read::find(o, key), 4000); };
        Made m;
        m.title = shown(json_read::find(o, "title"), 200);
        if (m.title.isEmpty())
            m.title = request.language == QLatin1String("en") ? QStringLiteral("Exercise") : QStringLiteral("Ejercicio");
        m.statement = candidates[k].statement;
        if (const json::Value *g = json_read::find(o, "givens"); g && g->is_array())
            for (const json::Value &v : g->get_array())
                if (const QString given = shown(&v, 500); !given.isEmpty() && m.givens.size() < 20)
                    m.givens << given;
        m.unknown = text("unknown");
        const json::Array &steps = json_read::find(o, "steps")->get_array();
        size_t i = 0;
        for (const json::Value &s : steps)
            if (const json::Object *step = s.if_object()) {
                const json::Value *e = json_read::find(*step, "explanation");
                m.steps.emplace_back(candidates[k].steps.value(qsizetype(i++)), shown(e, 1000));
            }
        m.result = candidates[k].result;
        m.unitsCheck = text("unitsCheck");
        out.push_back(objectOf(m));
    }
    return out;
}

bool worksOut(const json::Object &exercise, Form form, math_engine::Engine &engine, const std::function<bool()> &gone)
{
    const std::vector<bool> ok = confirm({candidateOf(exercise)}, form, nullptr, engine, gone);
    return ok.front();
}

} // namespace math_practice
