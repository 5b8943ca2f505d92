// What the check says of each step: the rule a right step used, what a
// wrong one should be, and how to go on.
#include "math_check_checker.h"

#include "math_engine.h"
#include "math/math_notation.h"
#include "math_rules.h"
#include "math_school_formulas.h"
#include "math/math_units.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace math_check::detail {

namespace {

// A rational number tree's value as n/d; none for anything else.
std::optional<std::pair<qint64, qint64>> rationalIn(const Tree &t)
{
    if (headOf(t) == QLatin1String("-")) {
        const std::optional<std::pair<qint64, qint64>> inner = rationalIn(t.get_array()[1]);
        return inner ? std::optional(std::make_pair(-inner->first, inner->second)) : std::nullopt;
    }
    if (headOf(t) != QLatin1String("n"))
        return std::nullopt;
    const QString text = textAt(t, 1);
    bool okN = false, okD = true;
    const qint64 n = text.section(u'/', 0, 0).toLongLong(&okN);
    const qint64 d = text.contains(u'/') ? text.section(u'/', 1, 1).toLongLong(&okD) : 1;
    if (!okN || !okD || d <= 0)
        return std::nullopt;
    return std::make_pair(n, d);
}

bool withUnits(const Reading *r)
{
    if (!r)
        return false;
    for (const Tree &side : r->writtenSides)
        if (math_notation::hasUnits(side))
            return true;
    return false;
}

// A value in base units written in a unit ("25/6" metres a second in
// km/h: "15\,\mathrm{km/h}"); none when it is no rational number with at
// most two decimals in that unit.
std::optional<QString> quantityIn(const Tree &value, const QString &unit)
{
    const std::optional<math_units::Unit> u = math_units::parse(unit);
    const std::optional<std::pair<qint64, qint64>> v = rationalIn(value);
    if (!u || !v)
        return std::nullopt;
    // (n/d) / (a/b) = n·b / (d·a), in whole numbers of a school's size.
    const __int128 top = __int128(v->first) * u->denominator, bottom = __int128(v->second) * u->numerator;
    __int128 a = top < 0 ? -top : top, b = bottom;
    while (b != 0)
        std::tie(a, b) = std::make_pair(b, a % b);
    if (a == 0)
        return std::nullopt;
    const __int128 n = top / a, d = bottom / a;
    if (n > 1'000'000'000'000 || n < -1'000'000'000'000 || 100 % d != 0)
        return std::nullopt;
    const Tree shown = d == 1 ? math_notation::number(qint64(n))
                              : Tree(json::Array{Tree("n"), json::val(QStringLiteral("%1/%2").arg(qint64(n)).arg(qint64(d)))});
    return math_notation::latexOf(Tree(json::Array{Tree("u"), shown, json::val(unit)}));
}

// The unit a step's value is written in, last side first; "" for none.
QString writtenUnit(const Reading &r)
{
    return !r.writtenSides.empty() && headOf(r.writtenSides.back()) == QLatin1String("u") ? textAt(r.writtenSides.back(), 2) : QString();
}

// The one value a solve in base units gives ("v = 25/6", metres a second:
// the step it solved from had units, or the statement's data when there is
// none) written in the unit of the step it corrects ("v = 15\,\mathrm{km/h}");
// none when either has no unit, or the value is no rational number with at
// most two decimals in that unit.
std::optional<QString> inStepUnit(const json::Value *solutions, bool baseUnits, const Reading &step)
{
    if (!solutions || !solutions->is_array() || solutions->get_array().size() != 1 || !solutions->get_array()[0].is_object()
        || !baseUnits || writtenUnit(step).isEmpty())
        return std::nullopt;
    const json::Object &one = solutions->get_array()[0].get_object();
    if (one.size() != 1)
        return std::nullopt;
    const std::optional<QString> value = quantityIn(one.begin()->value(), writtenUnit(step));
    if (!value)
        return std::nullopt;
    return math_notation::latexOf(math_notation::variable(json::qstr(std::string_view(one.begin()->key())))) + QStringLiteral(" = ") + *value;
}

} // namespace

QString shownLatex(const Step &s)
{
    return s.read.latex.contains(u'$') ? s.read.latex : inMath(s.read.latex);
}

// The change of a step that solves the original's kinds of equation: a
// root squared away, logarithms joined or undone, exponents compared, and
// candidates dropped.
std::optional<QString> Checker::solvingChange(const Reading &r, const Reading *before, const Check &c) const
{
    if (!before || !before->hasEquations())
        return std::nullopt;
    if (c.candidates) {
        // The values the step before had that this one leaves out: named as
        // failing the original equation only when they do (those the original
        // keeps are solutions too, and the step took one case).
        const json::Value *list = _jobs.field(*c.candidates, "solutions");
        const json::Value *valid = c.solutions ? _jobs.field(*c.solutions, "solutions") : nullptr;
        const auto among = [](const json::Value *values, const QString &name, const QString &latex) {
            if (values && values->is_array())
                for (const json::Value &s : values->get_array())
                    for (const auto &entry : s.is_object() ? s.get_object() : json::Object())
                        if (json::qstr(std::string_view(entry.key())) == name && valueLatex(entry.value()) == latex)
                            return true;
            return false;
        };
        QStringList dropped, solutions;
        if (list && list->is_array() && list->get_array().size() > r.equations.size())
            for (const json::Value &s : list->get_array())
                for (const auto &entry : s.is_object() ? s.get_object() : json::Object()) {
                    bool kept = false;
                    for (const auto &[l, value] : r.equations)
                        kept = kept || valueLatex(value) == valueLatex(entry.value());
                    if (kept)
                        continue;
                    const QString name = json::qstr(std::string_view(entry.key()));
                    const QString shown = inMath(math_notation::latexOf(math_notation::variable(name)) + QStringLiteral(" = ")
                                                 + valueLatex(entry.value()));
                    (among(valid, name, valueLatex(entry.value())) ? solutions : dropped) << shown;
                }
        if (!solutions.isEmpty())
            return say(Word::CaseLeft, _english, solutions.join(QStringLiteral(", ")));
        if (!dropped.isEmpty())
            return say(Change::Drop, _english, dropped.join(QStringLiteral(", ")));
    }
    if (const std::optional<Change> rule = solvingRuleOf(before->equations, r.equations))
        return say(*rule, _english);
    return std::nullopt;
}

// What a step's role, or its being one case of a disjunction, says of it
// before anything it did to the step before.
std::optional<QString> Checker::roleChange(const Check &c) const
{
    switch (c.role) {
    case Check::Role::Identity: return say(Word::Identity, _english);
    case Check::Role::Names: return say(Word::Names, _english);
    case Check::Role::Rejects: return say(Word::Rejected, _english);
    case Check::Role::Condition: return say(Word::Condition, _english);
    case Check::Role::Boundary: return say(Word::Boundary, _english);
    case Check::Role::Coefficients: return say(Word::Coefficients, _english);
    case Check::Role::Step: break;
    }
    // Right only as one case of the disjunction before it.
    bool asCase = false;
    for (size_t op : c.caseOps)
        asCase = asCase || _jobs.isTrue(op);
    if (asCase) {
        bool otherwise = false;
        for (const auto &ops : c.alternatives) {
            bool all = !ops.empty();
            for (size_t op : ops)
                all = all && std::find(c.caseOps.begin(), c.caseOps.end(), op) == c.caseOps.end() && _jobs.isTrue(op);
            otherwise = otherwise || all;
        }
        if (!otherwise)
            return say(Word::Case, _english);
    }
    return std::nullopt;
}

// An inequality's change: what was done to both sides, and the sign
// flipped when the factor is negative.
QString Checker::inequalityChange(const Check &c) const
{
    QString change = _jobs.bothSidesChange(c.dL, c.dR, c.qL, c.qR, _english).value_or(say(Change::Transform, _english));
    // Both sides multiplied or divided by a negative number.
    const std::optional<Tree> q = c.qL ? _jobs.valueOf(*c.qL) : std::nullopt;
    const std::optional<QString> factor = q ? rationalOf(*q) : std::nullopt;
    if (factor && factor->startsWith(u'-'))
        change += u' ' + say(Word::Flip, _english);
    return change;
}

// A derivative, limit or integral on the step's line: written again with
// its value rewritten, worked on again, or worked out by its rule.
QString Checker::calculusChange(const Reading &r, const Step *previous, const Reading *before) const
{
    const Tree node = *firstOf(r.sides[0], kCalculus);
    // The same derivative written again, its value rewritten.
    if (previous && previous->reading.calculus && !previous->antiderivative && r.writtenSides.size() >= 2
        && previous->reading.writtenSides.size() >= 2 && r.writtenSides.front() == previous->reading.writtenSides.front()) {
        const std::optional<Change> rewrite = rewriteOf(previous->reading.writtenSides.back(), r.writtenSides.back());
        return say(rewrite.value_or(Change::Compute), _english);
    }
    // Worked on again: the same derivative or limit, simplified.
    if (before && before->value() && contains(*before->value(), kCalculus)) {
        const std::optional<Tree> last = firstOf(before->sides[0], kCalculus);
        if (last && headOf(*last) == headOf(node) && r.sides.size() == 1)
            return say(headOf(node) == QLatin1String("l") ? Change::InsideLimit : Change::Simplify, _english);
        if (last && headOf(*last) == headOf(node) && previous && previous->reading.calculus
            && r.writtenSides.front() == previous->reading.writtenSides.front())
            return say(Change::Compute, _english);
    }
    return say(calculusRuleOf(node), _english);
}

// A step that works out a value: at an integral's bounds, a line of
// numbers, the calculus of the step before, or an expression rewritten.
std::optional<QString> Checker::valueChange(const Reading &r, const Check &c, const Step *previous, const Reading *context,
                                            const std::optional<Tree> &beforeValue) const
{
    // Values of an antiderivative taken at the bounds.
    if ((previous && previous->read.evaluated) || (!r.writtenSides.empty() && contains(r.writtenSides.front(), {QStringLiteral("call")})
                                                   && headOf(_statement.target ? _statement.target->value().value_or(Tree()) : Tree()) == QLatin1String("i")))
        return say(Change::Barrow, _english);
    if (numericClaim(r))
        return say(Change::Compute, _english);
    // The derivative, limit or integral of the step before worked out.
    if (context && context->value() && !r.sides.empty() && !contains(r.sides.back(), kCalculus)) {
        if (const std::optional<Tree> node = firstOf(*context->value(), kCalculus)) {
            if (headOf(*node) == QLatin1String("l") && !isConstant(r.sides.back()))
                return say(Change::InsideLimit, _english);
            return say(calculusRuleOf(*node), _english);
        }
    }
    // An expression rewritten, or a chain of values worked out.
    bool numbers = true;
    for (const Tree &side : r.sides)
        numbers = numbers && isConstant(side);
    if (r.kind == Reading::Kind::Expression || (r.kind == Reading::Kind::Equations && numbers && r.equations.size() == 1)
        || (c.alternatives.size() == 1 && !r.hasEquations())) {
        if (beforeValue && !r.writtenSides.empty())
            if (const std::optional<Change> rewrite = rewriteOf(*beforeValue, r.writtenSides.front()))
                return say(*rewrite, _english);
        return say(Change::Compute, _english);
    }
    return std::nullopt;
}

// Each side of a single equation rewritten on its own.
std::optional<QString> Checker::sideChange(const Reading &r, const Reading *before) const
{
    if (before && r.written.size() == 1 && before->written.size() == 1) {
        const auto &[l1, r1] = before->written.front();
        const auto &[l2, r2] = r.written.front();
        // A fraction equal to a number, its denominator taken to the other
        // side: both sides multiplied by it.
        if (headOf(l1) == QLatin1String("/") && !isConstant(l1.get_array()[2]) && l1.get_array()[1] == l2 && r1 == r2
            && isConstant(r2))
            return say(Change::Multiply, _english, inMath(math_notation::latexOf(l1.get_array()[2])));
        if (const std::optional<Change> rewrite = rewriteOf(l1, l2))
            return say(*rewrite, _english);
        if (const std::optional<Change> rewrite = rewriteOf(r1, r2))
            return say(*rewrite, _english);
    }
    return std::nullopt;
}

// Solutions listed from the step before: its cases solved, a product equal
// to zero, or a quadratic solved.
QString Checker::solutionsChange(const Reading *before) const
{
    // From cases listed on one line (equations, not yet values).
    if (before && before->written.size() > 1 && before->kind == Reading::Kind::Equations && !before->solvedForm)
        return say(Change::EachCase, _english);
    // From a product equal to zero.
    if (before && before->written.size() == 1 && productOfSums(before->written.front().first)
        && isConstant(before->written.front().second))
        return say(Change::ZeroProduct, _english);
    if (before && before->written.size() == 1 && headOf(before->written.front().first) == QLatin1String("*")
        && contains(before->written.front().first, {QStringLiteral("+")}))
        return say(Change::ZeroProduct, _english);
    return say(Change::Quadratic, _english);
}

// A letter solved for: data or a value found put in, a system's value,
// or the letter isolated.
std::optional<QString> Checker::solvedChange(const Reading &r, const Check &c, const Step *previous, const Reading *context,
                                             const Reading *before) const
{
    if (r.solvedForm) {
        const auto &[left, right] = r.written.front();
        // The statement's data put in for their letters.
        if (before && r.written.size() == 1) {
            bool given = false, still = false;
            for (const auto &[l, rr] : before->written)
                for (const QString &v : math_notation::variablesOf(rr))
                    given = given || _statement.knowns.given.count(v);
            for (const QString &v : math_notation::variablesOf(right))
                still = still || _statement.knowns.given.count(v);
            if (given && !still)
                return say(Change::Substitute, _english);
        }
        // A value found put into another letter's equation.
        if (previous && previous->reading.solvedForm && previous->reading.kind == Reading::Kind::Equations && r.written.size() == 1
            && previous->reading.written.size() == 1 && previous->reading.written.front().first != left
            && !math_check_sets::plainNumber(right))
            return say(Change::SubstituteFound, _english);
        if (previous && previous->reading.solvedForm && previous->reading.written.size() == 1 && r.written.size() == 1
            && previous->reading.written.front().first == left)
            return say(Change::Compute, _english);
    }
    if (c.implied)
        return say(Change::Combine, _english);
    if (r.solvedForm) {
        if (context && context->equations.size() > 1)
            return say(Change::System, _english);
        bool given = false;
        if (context)
            for (const auto &[l, rr] : context->written)
                for (const QString &v : math_notation::variablesOf(l) + math_notation::variablesOf(rr))
                    given = given || _statement.knowns.given.count(v);
        if (given)
            return say(Change::Substitute, _english);
        if (context && context->solvedForm)
            return say(Change::Compute, _english);
        const auto &[left, right] = r.written.front();
        return say(Change::Isolate, _english, inMath(math_notation::latexOf(headOf(left) == QLatin1String("v") ? left : right)));
    }
    return std::nullopt;
}

QString Checker::changeOf(size_t i, const Check &c) const
{
    const Reading &r = _steps[i].reading;
    if (const std::optional<QString> change = roleChange(c))
        return *change;
    if (c.posed)
        return say(Change::Pose, _english);
    // The first step, a formula in the triangle's or the data's letters
    // checked against the value asked ("\sin\alpha = \frac{a}{c}"): it
    // states the equation.
    if (i == 0 && c.context < 0 && _statement.target && _statement.target->kind == Reading::Kind::Expression
        && r.kind == Reading::Kind::Equations && r.written.size() == 1) {
        // Letters beyond the one it solves for ("b = 12 \cos 50^\circ" works it out).
        const auto &[left, right] = r.written[0];
        QStringList named = math_notation::variablesOf(right);
        if (headOf(left) != QLatin1String("v"))
            named += math_notation::variablesOf(left);
        bool letters = false;
        for (const QString &v : named)
            letters = letters || _statement.knowns.given.count(v) || _statement.asked.contains(v);
        if (letters)
            return say(Change::Pose, _english);
    }
    if (_steps[i].aside)
        return say(Change::Compute, _english);
    if (_steps[i].antiderivative)
        return say(Change::Antiderivative, _english);
    if (r.noSolution)
        return say(Change::NoSolution, _english);
    if (r.kind == Reading::Kind::Inequality)
        return inequalityChange(c);
    // What this step came from: the step just before it, else the one it
    // was checked against.
    const Reading *context = c.context >= 0 ? &_steps[size_t(c.context)].reading
                                            : (_statement.target ? &*_statement.target : nullptr);
    const Step *previous = i > 0 && _steps[i - 1].reading.kind != Reading::Kind::None ? &_steps[i - 1] : nullptr;
    const Reading *before = previous ? &previous->reading : context;
    const std::optional<Tree> beforeValue = before && !before->writtenSides.empty()
                                                ? std::optional<Tree>(before->writtenSides.back())
                                                : std::nullopt;
    // The same equations again (the statement's, written out to begin the
    // work): nothing was done to them yet.
    if (before && r.kind == Reading::Kind::Equations && !r.written.empty() && r.written == before->written)
        return say(Change::Pose, _english);
    if (r.calculus)
        return calculusChange(r, previous, before);
    if (const std::optional<QString> change = valueChange(r, c, previous, context, beforeValue))
        return *change;
    if (const std::optional<QString> change = solvingChange(r, before, c))
        return *change;
    if (const std::optional<QString> change = _jobs.bothSidesChange(c.dL, c.dR, c.qL, c.qR, _english))
        return *change;
    if (const std::optional<QString> change = sideChange(r, before))
        return *change;
    // Values listed for one letter (x_1 = 2, x_2 = 3).
    bool listed = r.solvedForm && r.written.size() > 1;
    for (const auto &[left, right] : r.written)
        listed = listed && headOf(left) == QLatin1String("v")
                 && baseName(textAt(left, 1)) == baseName(textAt(r.written.front().first, 1));
    if (r.kind == Reading::Kind::Solutions || listed)
        return solutionsChange(before);
    if (const std::optional<QString> change = solvedChange(r, c, previous, context, before))
        return *change;
    if (context && r.written.size() == 1 && context->written.size() == 1 && r.written.front().first == context->written.front().first)
        return say(Change::Simplify, _english);
    return say(Change::Transform, _english);
}

namespace {

// Whether a step keeps one side of the one equation before it as written
// and writes the other, that had brackets, with none: true when the left
// side is the one rewritten, false when the right is; none otherwise.
std::optional<bool> multipliedOutSide(const Reading *before, const Reading &step)
{
    if (!before || before->kind != Reading::Kind::Equations || step.kind != Reading::Kind::Equations || before->written.size() != 1
        || step.written.size() != 1 || before->equations.size() != 1)
        return std::nullopt;
    const auto &[l0, r0] = before->written.front();
    const auto &[l1, r1] = step.written.front();
    if (r0 == r1 && productOfSums(l0) && !productOfSums(l1))
        return true;
    if (l0 == l1 && productOfSums(r0) && !productOfSums(r1))
        return false;
    return std::nullopt;
}

} // namespace

void Checker::planHint(size_t k, const QString &outside)
{
    const Reading &s = _steps[k].reading;
    const Check &c = _checks[k];
    // A relation between numbers that does not hold: what its side that is
    // worked out comes to (the side that is a number alone is the claim).
    for (size_t j = 0; j < c.links.size() && j < s.claims.size(); ++j)
        if (_jobs.decision(c.links[j], "equal") == false && s.claims[j].rel == QLatin1String("=")) {
            const bool aWorked = !math_check_sets::plainNumber(s.claims[j].writtenA) || math_check_sets::plainNumber(s.claims[j].writtenB);
            const Tree &side = aWorked ? s.claims[j].writtenA : s.claims[j].writtenB;
            _hintValue = _jobs.value(aWorked ? s.claims[j].a : s.claims[j].b);
            // A letter's value worked out along a chain: the letter's value.
            const bool letter = !s.numbers && s.writtenSides.size() >= 2 && headOf(s.writtenSides[0]) == QLatin1String("v");
            _hintLeft = math_notation::latexOf(letter ? s.writtenSides[0] : side);
            // A quantity is worked out in base units: shown in the unit the
            // claim is written in ("72 km/h = 20 m/s", not "= 20").
            const Tree &claim = aWorked ? s.claims[j].writtenB : s.claims[j].writtenA;
            if (math_notation::hasUnits(side) && headOf(claim) == QLatin1String("u"))
                _hintUnit = textAt(claim, 2);
            return;
        }
    // Against the value to reach: in the data's numbers as written when the
    // step works in them.
    const bool plain = _statement.plainTarget && (!math_notation::hasUnits(s.writtenSides.empty() ? Tree() : s.writtenSides.back())
                                                  || dataUnitsOnly(_steps[k]));
    const Reading *context = c.context >= 0 ? &_steps[size_t(c.context)].reading
                                            : (plain ? &*_statement.plainTarget : _statement.target ? &*_statement.target : nullptr);
    // Numbers that hold as they stand but not as the value they go on from,
    // or as the limit they say: that value.
    const std::optional<Tree> asked = _statement.target ? _statement.target->value() : std::nullopt;
    // The amount after a rise or fall, reached by the wrong operation: the
    // amount asked.
    if ((_steps[k].saysLimit && asked && headOf(*asked) == QLatin1String("l")) || (asked && numericClaim(s) && changesTheAmount(k, s))) {
        _hintValue = _jobs.value(*asked);
        return;
    }
    if (numericClaim(s) && _steps[k].read.continues && context && context->value() && !context->hasEquations()) {
        _hintValue = _jobs.value(*context->value());
        return;
    }
    std::optional<size_t> worked;
    for (size_t j = 1; _steps[k].aside && j + 1 < s.sides.size() && !worked; ++j)
        if (isConstant(s.sides[j]))
            worked = j;
    if (s.kind == Reading::Kind::Inequality || (context && context->kind == Reading::Kind::Inequality)) {
        // An inequality: the set it should be.
        if (context)
            _hintSet = planSet(*context);
    } else if (!outside.isEmpty()) {
        // A value outside the domain: the statement's own solutions.
        const QStringList vars = unknownsOf(_statement.target->equationsForSolving());
        if (!vars.isEmpty() && vars.size() <= 3)
            _hintSolve = _jobs.solve(_statement.target->equationsForSolving(), vars, original());
    } else if (numericClaim(s)) {
        // Numbers alone: what the first side, as written, comes to.
        _hintValue = _jobs.value(s.sides[0]);
        _hintLeft = _steps[k].read.latex.section(u'=', 0, 0).trimmed();
        // A quantity converted: what it comes to in the unit written after it.
        if (!s.writtenSides.empty() && math_notation::hasUnits(s.writtenSides.front()))
            _hintUnit = writtenUnit(s);
    } else if (worked) {
        // A value worked out aside: what its worked side comes to.
        _hintValue = _jobs.value(s.sides[*worked]);
        _hintLeft = math_notation::latexOf(s.writtenSides[0]);
        // In base units when the worked side has units, so shown in the step's.
        if (math_notation::hasUnits(s.writtenSides[*worked]))
            _hintUnit = writtenUnit(s);
    } else if (s.sides.size() >= 2 && contains(s.sides[0], kCalculus)) {
        _hintValue = _jobs.value(s.sides[0]);
        _hintLeft = math_notation::latexOf(s.writtenSides[0]);
        _hintConstant = headOf(s.sides[0]) == QLatin1String("i") && s.sides[0].get_array().size() == 3;
    } else if (context && context->hasEquations() && context->equations.size() == 1 && s.written.size() == 1
               && productOfSums(s.written.front().first) && isConstant(s.written.front().second)) {
        // A product equal to zero: the equation's own factors.
        const auto &[l, r] = context->equations.front();
        _hintValue = valueIn(minus(l, r), "factored");
        _hintZero = true;
    } else if (const std::optional<bool> left = multipliedOutSide(k > 0 ? &_steps[k - 1].reading : nullptr, s)) {
        // One side kept as the step before wrote it, the other's brackets
        // multiplied out wrong ("2(3y + 2) + y = 25, so 7y + 2 = 25"): that
        // side multiplied out, beside the side kept.
        const auto &[l, rr] = _steps[k - 1].reading.equations.front();
        _hintValue = valueIn(*left ? l : rr, "expanded");
        if (*left)
            _hintRight = math_notation::latexOf(s.written.front().second);
        else
            _hintLeft = math_notation::latexOf(s.written.front().first);
    } else if (context && context->hasEquations()) {
        const QStringList vars = unknownsOf(context->equationsForSolving());
        if (!vars.isEmpty() && vars.size() <= 3)
            _hintSolve = _jobs.solve(context->equationsForSolving(), vars, original());
    } else if (context && context->value() && (isConstant(*context->value()) || contains(*context->value(), kCalculus))) {
        _hintValue = _jobs.value(*context->value());
        _hintConstant = headOf(*context->value()) == QLatin1String("i") && context->value()->get_array().size() == 3;
    } else if (context && context->value() && !s.writtenSides.empty()) {
        // An expression rewritten: the same in the form the step or the
        // exercise aims at.
        const bool factored = _statement.factor || productOfSums(s.writtenSides.front());
        _hintValue = valueIn(*context->value(), factored ? "factored" : "expanded");
    }
}

// What the first wrong step should be, from the operations planHint()
// planned; a wrong equation: what its side with the unknown comes to at the
// solution.
QString Checker::hintText(std::optional<size_t> firstError)
{
    QString hint;
    if (_hintSet) {
        const QString set = setText(_hintSet);
        return set == QLatin1String("$$") ? QString() : set;
    }
    if (_hintSolve && firstError) {
        const Reading &s = _steps[*firstError].reading;
        if (s.kind == Reading::Kind::Solutions || s.solvedForm) {
            const json::Value *list = _jobs.field(*_hintSolve, "solutions");
            const Reading *before = *firstError > 0 ? &_steps[*firstError - 1].reading : nullptr;
            const bool baseUnits = before ? withUnits(before) : _statement.knowns.units;
            const QString solved = inStepUnit(list, baseUnits, s).value_or(_jobs.solutionsLatex(*_hintSolve));
            if (!solved.isEmpty())
                hint = inMath(solved);
            else if (list && list->is_array() && list->get_array().empty())
                hint = say(Word::NoSolution, _english);
        } else if (s.kind == Reading::Kind::Equations && s.written.size() == 1) {
            if (const std::optional<std::map<QString, Tree>> at = _jobs.solution(*_hintSolve)) {
                // The side that holds the unknown, at the solution.
                const bool left = !math_notation::variablesOf(s.equations.front().first).isEmpty()
                                  || math_notation::variablesOf(s.equations.front().second).isEmpty();
                _hintLeft = math_notation::latexOf(left ? s.written.front().first : s.written.front().second);
                _hintAt = _jobs.value(substituted(left ? s.equations.front().first : s.equations.front().second, *at));
                // Solved from data in base units: shown in the step's unit.
                if (_statement.knowns.units)
                    _hintUnit = writtenUnit(s);
                _jobs.run();
            }
        }
    }
    if (const std::optional<size_t> index = _hintAt ? _hintAt : _hintValue) {
        if (const std::optional<Tree> v = _jobs.valueOf(*index)) {
            const std::optional<QString> inUnit = _hintUnit.isEmpty() ? std::nullopt : quantityIn(*v, _hintUnit);
            hint = inMath((_hintLeft.isEmpty() ? QString() : _hintLeft + QStringLiteral(" = ")) + inUnit.value_or(valueLatex(*v))
                          + (_hintConstant ? QStringLiteral(" + C") : QString()) + (_hintZero ? QStringLiteral(" = 0") : QString())
                          + (_hintRight.isEmpty() ? QString() : QStringLiteral(" = ") + _hintRight));
        }
    }
    return hint;
}

// The reference's step after the last right one (from), as shown; "" when
// none of the reference's steps is that one.
QString Checker::referenceNext(int lastRight, const Reading *from) const
{
    QString correction;
    if (!_reference.empty() || _result) {
        std::vector<Step> all = _reference;
        if (_result && (all.empty() || all.back().read.latex != _result->read.latex))
            all.push_back(*_result);
        if (lastRight < 0) {
            correction = shownLatex(all.front());
        } else {
            const QString shape = shapeOf(*from);
            for (size_t j = all.size(); j-- > 0;)
                if (shapeOf(all[j].reading) == shape && !shape.isEmpty()) {
                    if (j + 1 < all.size())
                        correction = shownLatex(all[j + 1]);
                    break;
                }
        }
    }
    return correction;
}

Checker::NextStep Checker::planNext(const Reading &from)
{
    NextStep next;
    if (from.kind == Reading::Kind::Inequality) {
        if (!from.solvedInequality())
            next.set = planSet(from);
    } else if (from.hasEquations() && !(from.solvedForm && from.kind == Reading::Kind::Equations)) {
        // The statement's equations where they are defined: a step after
        // it has lost its denominators.
        const Reading *solved = _statement.target && _statement.target->hasEquations() ? &*_statement.target : &from;
        const QStringList vars = unknownsOf(solved->equationsForSolving());
        if (!vars.isEmpty() && vars.size() <= 3)
            next.solve = _jobs.solve(solved->equationsForSolving(), vars, original());
    } else if (!from.solvedForm && from.value() && (contains(*from.value(), kCalculus) || isConstant(*from.value()))) {
        next.value = _jobs.value(*from.value());
    }
    return next;
}

QString Checker::nextText(const NextStep &next, const Reading *from, const Reading *wrong) const
{
    if (next.set) {
        const QString set = setText(next.set);
        return set == QLatin1String("$$") ? QString() : set;
    }
    if (next.solve) {
        const json::Value *list = _jobs.field(*next.solve, "solutions");
        const std::optional<QString> inUnit = wrong ? inStepUnit(list, withUnits(from), *wrong) : std::nullopt;
        const QString solved = inUnit.value_or(_jobs.solutionsLatex(*next.solve));
        if (!solved.isEmpty())
            return inMath(solved);
        if (list && list->is_array() && list->get_array().empty())
            return say(Word::NoSolutionNext, _english);
    } else if (next.value) {
        if (const std::optional<Tree> v = _jobs.valueOf(*next.value)) {
            const Reading &f = *from;
            const bool named = f.writtenSides.size() >= 2 && contains(f.sides[0], kCalculus);
            const bool constant = headOf(*f.value()) == QLatin1String("i") && f.value()->get_array().size() == 3;
            // A quantity goes on in the unit it was written in.
            const std::optional<QString> inUnit = writtenUnit(f).isEmpty() ? std::nullopt : quantityIn(*v, writtenUnit(f));
            return inMath((named ? math_notation::latexOf(f.writtenSides[0]) + QStringLiteral(" = ") : QString())
                          + inUnit.value_or(valueLatex(*v)) + (constant ? QStringLiteral(" + C") : QString()));
        }
    }
    return {};
}

QString Checker::correctionFor(const Outcome &o, const Opinion *opinion, QString &hint)
{
    const size_t n = _steps.size();
    int lastRight = -1;
    for (size_t i = 0; i < (o.firstError ? *o.firstError : n); ++i)
        if (o.ok[i] == true)
            lastRight = int(i);
    if (o.firstError && o.engine[*o.firstError] == false)
        planHint(*o.firstError, o.outside[*o.firstError]);
    const Reading *from = lastRight >= 0 ? &_steps[size_t(lastRight)].reading : (_statement.target ? &*_statement.target : nullptr);
    // Nothing right yet, and the wrong step works in the data's numbers as
    // written: the value to reach in them.
    if (lastRight < 0 && o.firstError && _statement.plainTarget) {
        const Step &wrong = _steps[*o.firstError];
        const Tree end = wrong.reading.writtenSides.empty() ? Tree() : wrong.reading.writtenSides.back();
        if (!math_notation::hasUnits(end) || dataUnitsOnly(wrong))
            from = &*_statement.plainTarget;
    }
    const bool correct = o.verdict == QLatin1String("correct");
    QString correction;
    NextStep next;
    if (!correct) {
        correction = referenceNext(lastRight, from);
        if (correction.isEmpty() && from)
            next = planNext(*from);
    }
    _jobs.run();
    hint = hintText(o.firstError);
    if (correction.isEmpty())
        correction = nextText(next, from, o.firstError ? &_steps[*o.firstError].reading : nullptr);
    // Wrong right after the last right step: what it should have been is the next step.
    if (correction.isEmpty() && o.firstError && int(*o.firstError) == lastRight + 1 && !hint.isEmpty())
        correction = hint;
    if (correction.isEmpty() && opinion && !correct)
        correction = opinion->correction;

    // How to go on never repeats the wrong step.
    if (o.firstError && !correction.isEmpty()) {
        const Read wrong = _steps[*o.firstError].read;
        const Read following = readLatexStep(QString(correction).remove(u'$'));
        if (shapeOf(readingOfRead(following)) == shapeOf(readingOfRead(wrong)))
            correction.clear();
    }
    return correction;
}

json::Array Checker::stepObjects(const Outcome &o, const Opinion *opinion, const QString &hint) const
{
    const size_t n = _steps.size();
    json::Array steps;
    for (size_t i = 0; i < n; ++i) {
        QString comment;
        if (o.carries[i])
            comment = say(Word::Carries, _english, QString::number(*o.carries[i] + 1));
        else if (o.engine[i] == true)
            comment = _checks[i].posed && !_reference.empty() ? say(Change::Pose, _english) : changeOf(i, _checks[i]);
        else if (!o.outside[i].isEmpty())
            comment = o.outside[i] + (i == o.firstError && !hint.isEmpty() ? u' ' + say(Word::ShouldBe, _english, hint) : QString());
        else if (o.engine[i] == false && _checks[i].role == Check::Role::Rejects)
            comment = say(Word::IsSolution, _english);
        else if (o.engine[i] == false && _checks[i].role == Check::Role::Condition)
            comment = say(Word::ConditionFails, _english);
        else if (o.engine[i] == false)
            comment = i == o.firstError && !hint.isEmpty() ? say(Word::Wrong, _english, hint) : say(Word::WrongNoHint, _english);
        else if (opinion && i < size_t(opinion->comments.size()) && o.ok[i] && !opinion->comments[size_t(i)].trimmed().isEmpty())
            comment = opinion->comments[qsizetype(i)].trimmed();
        else if (!o.ok[i])
            comment = say(_steps[i].read.tooLarge ? Word::TooLong : Word::Undecided, _english);
        if (_finishNote && i + 1 == n && o.ok[i] == true && o.breaks == 0 && !o.finished
            && o.verdict == QLatin1String("partial") && o.open == 0)
            comment += u' ' + say(Word::NotFinished, _english);
        if (!_steps[i].words.isEmpty())
            comment = _steps[i].words + u' ' + comment;
        json::Object step;
        step["ok"] = o.ok[i] == true && !o.carries[i];
        step["latex"] = json::val(_steps[i].read.latex);
        step["comment"] = json::val(comment.trimmed());
        if (o.carries[i])
            step["follows"] = std::int64_t(*o.carries[i]);
        else if (!o.ok[i])
            step["checked"] = false;
        steps.push_back(std::move(step));
    }
    return steps;
}

} // namespace math_check::detail
