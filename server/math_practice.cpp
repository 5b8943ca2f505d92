#include "math_practice.h"
#include "math_practice_forms.h"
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

using namespace math_practice_forms;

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
    if (a.turns != base.turns || a.part != base.part || a.before != base.before)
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
        case Form::DerivativeChain: return maker.derivativeChainOf(_base.factors.value(0));
        case Form::Integral: return maker.integral(math_practice_made::termPowers(_base.integrand, _base.vars.value(0)));
        case Form::Limit: return maker.limit();
        case Form::Radical: return maker.radical();
        case Form::Exponential: return maker.exponential();
        case Form::Logarithmic: return maker.logarithmic();
        case Form::Powers: return maker.powers(_base.base);
        case Form::Inequality: return maker.inequality();
        case Form::TrigInterval: return maker.trigInterval();
        case Form::Percentage:
            if (_base.part == 3)
                if (const std::optional<math_practice_made::GroupRest> g = math_practice_forms::groupRest(_request.statement))
                    return maker.groupRest(_request.statement, *g);
            if (_base.part == 4)
                if (const std::optional<math_practice_made::PriceProportion> p = math_practice_forms::priceProportion(_request.statement))
                    return maker.priceProportion(_request.statement, *p);
            if (_base.part)
                return maker.part(_base.part == 1);
            return _base.before && _base.turns.size() == 1 ? maker.percentageBefore(_base.turns.front() > 0)
                                                           : maker.percentage(_base.turns);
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
