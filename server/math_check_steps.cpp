// Steps of the check of their own kinds: values worked out aside, what a
// line rejects, conditions the solutions meet, letters named for
// expressions, identities, cases of a disjunction, and the domain.
#include "math_check_checker.h"

#include "math_engine.h"
#include "math/math_notation.h"
#include "math_rules.h"
#include "math_school_formulas.h"
#include "math/math_units.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <numeric>

namespace math_check::detail {

namespace {

// The whole-number denominators of the fractions in a tree; false when a
// fraction's denominator is anything else.
bool denominatorsOf(const Tree &t, std::vector<qint64> &out)
{
    // Strings, heads included, end the recursion and count as harmless, which lets the loop below
    // run over every element without skipping the head.
    if (!t.is_array())
        return true;
    if (headOf(t) == QLatin1String("/")) {
        const Tree &d = t.get_array()[2];
        bool whole = false;
        // A denominator that is no "n" node leaves whole false, and so do digits that toLongLong
        // cannot read as a whole number. Either ends the walk with false, and out may then already
        // hold some entries, so the caller must discard them.
        const qint64 n = headOf(d) == QLatin1String("n") ? textAt(d, 1).toLongLong(&whole) : 0;
        if (!whole || n <= 0)
            return false;
        out.push_back(n);
    }
    // The fraction's own parts are searched as well, so nested fractions add their denominators:
    // 1/4 + 5/6 gives 4 and 6.
    for (const Tree &c : t.get_array())
        if (!denominatorsOf(c, out))
            return false;
    return true;
}

} // namespace

bool Checker::noteNamedDenominator(Step &s)
{
    // "mcm = 12", "m.c.m.(4, 6) = 12", "lcd = 24", "The lcd is 12", "denominador
    // común: 12": a statement about the fractions' denominators, not an
    // equation of the expression.

    const QString text = QString(s.words + u' ' + s.read.latex).replace(QLatin1String("\\cdot"), QLatin1String(" ")).simplified();
    // Words and formula are joined before matching because the name may stand in the text and the
    // number in the LaTeX, or both in one of them.
    const QRegularExpressionMatch m = math_check_lines::namedDenominator().match(text);
    if (!m.hasMatch())
        return false;
    std::vector<qint64> denominators;
    // Numbers listed in the line itself, as in "m.c.m.(4, 6)", take precedence over the statement.
    // Without a list the fractions of the target are used, and only when the goal is an
    // expression.
    if (m.capturedLength(2) > 0) {
        for (const QString &d : m.captured(2).split(QRegularExpression(QStringLiteral("[,;]")), Qt::SkipEmptyParts))
            denominators.push_back(d.trimmed().toLongLong());
    } else if (_statement.goal == Goal::Expression && _statement.target) {
        for (const Tree &side : _statement.target->writtenSides)
            if (!denominatorsOf(side, denominators))
                denominators.clear();
    }
    // From here on the line is an aside whatever the outcome. The reading is emptied first, so
    // that an early return leaves no claims and planAside then adds nothing to check.
    s.aside = true;
    s.namesQuantity = true;
    s.reading = Reading{};
    // Folds the denominators: 4 and 6 go 1, 4, 12. The bound of 2^40 is tested before each step to
    // keep the product from overflowing, and a 0 stays 0 because the lcm with 0 is 0.
    qint64 lcm = 1;
    for (const qint64 d : denominators)
        lcm = d > 0 && lcm < (qint64(1) << 40) ? std::lcm(lcm, d) : 0;
    // Which fractions it is about cannot be told: left open.
    if (denominators.empty() || lcm <= 0)
        return true;
    // For 4 and 6, a 24 passes as a common denominator (24 % 12 is 0) but fails when the line
    // calls it the least.
    const qint64 given = m.captured(3).toLongLong();
    // The least named must be the least; any common one is a multiple.
    const bool right = m.capturedLength(1) > 0 ? given == lcm : given % lcm == 0;
    // A wrong number is turned into a false claim against the true one: 24 named as the least for
    // 4 and 6 becomes 24 = 12. The usual check of claims then rejects it and has the right value
    // at hand.
    math_check_reading::Claim claim;
    claim.a = math_notation::number(given);
    claim.rel = QStringLiteral("=");
    claim.b = math_notation::number(right ? given : lcm);
    claim.writtenA = claim.a;
    claim.writtenB = claim.b;
    s.reading.kind = Reading::Kind::Expression;
    s.reading.numbers = true;
    s.reading.claims = {claim};
    return true;
}

void Checker::noteAside(Step &s)
{
    // The tests run in order and the first that fits decides. This one comes first because it
    // replaces the reading, which the others go by.
    if (noteNamedDenominator(s))
        return;
    const Reading &r = s.reading;
    // What a line rejects is checked on its own ("$x = -2$ no está en el
    // dominio"); so is a condition the solutions must meet ("x + 1 \ge 0").
    if (s.kind == math_check_lines::Line::Kind::Rejects && r.kind != Reading::Kind::None) {
        s.aside = true;
        return;
    }
    if (_statement.goal == Goal::Equations && r.kind == Reading::Kind::Inequality && !original().empty()) {
        s.aside = true;
        return;
    }
    // An inequality to solve, and the line says where it is worked and
    // nothing else ("Para $x > 0$:"): a condition, not a step of the solving.
    static const QRegularExpression where(QStringLiteral("^\\s*(?:para|for|con|si|if|where|with|siendo|dominio|domain)\\s*:\\s*$"),
                                          QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    if (_statement.target && _statement.target->kind == Reading::Kind::Inequality && r.kind == Reading::Kind::Inequality
        && where.match(s.words).hasMatch()) {
        s.aside = true;
        return;
    }
    // A known limit used on the way to the statement's ("as $x \to 0$,
    // $\frac{\sin 3x}{3x} \to 1$"): true or false on its own, and the work
    // goes on from the step before it.
    if (const std::optional<Tree> asked = _statement.target ? _statement.target->value() : std::nullopt;
        asked && headOf(*asked) == QLatin1String("l") && r.kind == Reading::Kind::Equations && r.calculus && r.sides.size() == 2
        && headOf(r.sides[0]) == QLatin1String("l") && r.sides[0] != *asked && isConstant(r.sides[1])) {
        // Setting identity as well sends the line to the branch of planAside that compares the two
        // sides of each equation, so the limit is still verified and not merely skipped.
        s.aside = true;
        s.identity = true;
        return;
    }
    // Everything below gives letters values or checks arithmetic beside an equation, so it does
    // not apply to other goals.
    if (_statement.goal != Goal::Equations || r.kind != Reading::Kind::Equations)
        return;
    // Letters named and given their values aside: "a = 2, b = 3, c = -2".
    if (r.writtenSides.empty() && r.written.size() > 1 && r.written.size() == r.equations.size()) {
        // All pairs are checked before anything is recorded: a single letter that already belongs
        // to the problem, or a right side with a variable, leaves the line an ordinary step and
        // the known values untouched.
        for (const auto &[l, rr] : r.written) {
            const QString name = headOf(l) == QLatin1String("v") ? textAt(l, 1) : QString();
            if (name.isEmpty() || _statement.knowns.letters.contains(name) || _statement.unknowns.contains(name)
                || _statement.knowns.stands.count(name) || !math_notation::variablesOf(rr).isEmpty())
                return;
        }
        s.aside = true;
        // The value is taken from the worked-out equations, the name from the written ones; the
        // equal sizes tested above keep the two lists in step. A letter given earlier is
        // overwritten by the later line.
        for (size_t i = 0; i < r.written.size(); ++i)
            if (isConstant(r.equations[i].second))
                _statement.knowns.given[textAt(r.written[i].first, 1)] = r.equations[i].second;
        return;
    }
    if (r.writtenSides.size() < 2)
        return;
    // A check with numbers alone ("2 \cdot 4 + 3 = 11").
    bool numbers = true;
    // Every side has to be constant. One letter anywhere makes it a statement about the problem,
    // or a named quantity handled below.
    for (const Tree &side : r.sides)
        numbers = numbers && isConstant(side);
    if (numbers) {
        s.aside = true;
        return;
    }
    if (headOf(r.writtenSides[0]) != QLatin1String("v"))
        return;
    // The name must be new. A letter of the statement, an unknown, or one that already has a value
    // or stands for an expression keeps its meaning, and the line stays a step.
    const QString name = textAt(r.writtenSides[0], 1);
    if (_statement.knowns.letters.contains(name) || _statement.unknowns.contains(name) || _statement.knowns.given.count(name)
        || _statement.knowns.stands.count(name))
        return;
    s.aside = true;
    // The last side of the chain is the worked-out value: "D = 9 - 8 = 1" records 1. If it is not
    // constant the line is still an aside, but nothing is recorded.
    if (isConstant(r.sides.back()))
        _statement.knowns.given[name] = r.sides.back();
}

bool Checker::noteAntiderivative(Step &s)
{
    // Applies only when the statement asks for an integral and the line holds exactly one
    // statement; with several it would be unclear which is the antiderivative.
    const std::optional<Tree> target = _statement.target ? _statement.target->value() : std::nullopt;
    if (!target || headOf(*target) != QLatin1String("i") || s.read.systems.size() != 1 || s.read.systems[0].size() != 1)
        return false;
    const Statement &st = s.read.systems[0][0];
    const QString variable = textAt(*target, 2);
    // "Primitiva: x^3 + x", "An antiderivative is x^2": an expression of
    // the integral's variable alone, named in the words before it.
    static const QRegularExpression naming(QStringLiteral("primitiv|antiderivad|antiderivative|integral indefinida|indefinite integral"),
                                           QRegularExpression::CaseInsensitiveOption);
    const bool named = st.sides.size() == 1 && naming.match(s.words).hasMatch()
                       && math_notation::variablesOf(st.sides[0]) == QStringList{variable} && !math_notation::hasCalls(st.sides[0]);
    // The other accepted form is a definition such as "F(x) = x^3 + x". Its variable must be the
    // integral's and its name not yet defined, so that an earlier function is not replaced.
    const auto defined = definitionOf(st);
    if (!named
        && (!defined || headOf(st.sides[0]) != QLatin1String("call") || _statement.knowns.defined.count(defined->first)
            || defined->second.first != variable))
        return false;
    // Recorded before the sides are prepared and kept in the knowns, which forAlgebra is given
    // whenever it prepares an expression.
    if (!named)
        _statement.knowns.defined[defined->first] = defined->second;
    Reading &r = s.reading;
    r.kind = Reading::Kind::Expression;
    r.writtenSides = st.sides;
    // Sets the integral against the expression offered. Only the integrand and the variable are
    // copied into the new node, so bounds of the target are left out and the comparison is with
    // the indefinite integral.
    r.sides = {math_notation::node("i", {target->get_array()[1], target->get_array()[2]}),
               forAlgebra(st.sides.back(), _statement.knowns)};
    r.calculus = true;
    s.antiderivative = true;
    return true;
}

void Checker::noteStands()
{
    // Collects letters introduced for expressions, as in "u = x^2". It has to run before
    // noteIdentities and planAside, which both look names up in stands.
    Knowns &k = _statement.knowns;
    for (const Step &s : _steps) {
        // The lines before a step are read ahead of the step itself, in the order written. The
        // first definition of a letter wins, since a name already in stands is passed over later.
        std::vector<const Read *> reads;
        for (const Read &b : s.before)
            reads.push_back(&b);
        reads.push_back(&s.read);
        for (const Read *r : reads) {
            // More than one system means alternatives, and a letter defined in one of them need
            // not hold in the others.
            if (r->systems.size() != 1)
                continue;
            for (const Statement &st : r->systems[0]) {
                if (!st.isEquation() || headOf(st.sides[0]) != QLatin1String("v"))
                    continue;
                const QString name = textAt(st.sides[0], 1);
                if (name.contains(u'\'') || k.letters.contains(name) || _statement.unknowns.contains(name)
                    || k.given.count(name) || k.stands.count(name) || k.defined.count(name))
                    continue;
                const QStringList vars = math_notation::variablesOf(st.sides[1]);
                // The expression may use only letters of the statement that have no value and
                // stand for nothing themselves. With x in the statement "u = x^2" qualifies, but a
                // following "w = u + 1" does not, so definitions do not chain.
                bool ofStatement = !vars.isEmpty() && !math_notation::hasCalls(st.sides[1]);
                for (const QString &v : vars)
                    ofStatement = ofStatement && k.letters.contains(v) && !k.given.count(v) && !k.stands.count(v);
                if (!ofStatement)
                    continue;
                k.stands[name] = st.sides[1];
                // With exactly one variable the letter is also kept as a function of it; with two
                // or more there is no single variable to take.
                if (vars.size() == 1)
                    k.defined[name] = {vars.front(), st.sides[1]};
            }
        }
    }
}

void Checker::poseAlternatives(Check &c, const Reading &r, const QStringList &school)
{
    // A formula is matched against a single equation; a line with several adds no alternatives.
    if (r.kind != Reading::Kind::Equations || r.equations.size() != 1)
        return;
    // Keeps the line with its letters as written, while r.equations is compared further down with
    // the known values put in.
    Equations written;
    for (const auto &[l, rr] : r.written)
        written.emplace_back(math_notation::algebraic(l), math_notation::algebraic(rr));
    for (const QString &latex : school) {
        const std::optional<Formula> f = readFormula(latex);
        // Of a chain of equalities the last link is used, and only if it is a single statement. A
        // formula that cannot be read is passed over without affecting the others.
        if (!f || f->chain.empty() || f->chain.back().size() != 1)
            continue;
        const Statement &known = f->chain.back().front();
        const QString unknown = textAt(known.sides[0], 1);
        const Equations letters{{known.sides[0], known.sides[1]}};
        const Equations values{{forAlgebra(known.sides[0], _statement.knowns), forAlgebra(known.sides[1], _statement.knowns)}};
        // Every formula adds two separate alternatives: its letters against the line as written,
        // and its values against the line as read. A student may thus write "v = d/t" or go
        // straight to "v = 120/2".
        c.alternatives.push_back({_jobs.same(letters, written, {unknown})});
        c.alternatives.push_back({_jobs.same(values, r.equations, {unknown})});
    }
}

std::optional<size_t> Checker::planSet(const Reading &r)
{
    const auto set = r.asSet();
    if (set.empty() || _statement.unknowns.size() != 1)
        return std::nullopt;
    // Only queues the operation and returns its index; the intervals can be read with setText once
    // the jobs have run.
    return _jobs.add(math_check_sets::setOp(set, nullptr, _statement.unknowns.front(), _where));
}

QString Checker::setText(std::optional<size_t> op) const
{
    // Needs a job index from planSet and a finished run. Without an index the text is empty, and
    // the front of unknowns is not touched; planSet has made sure there is exactly one.
    return op ? inMath(math_check_sets::setLatex(_jobs.field(*op, "intervals"), _statement.unknowns.front(), _english))
              : QString();
}

size_t Checker::valueIn(const Tree &e, const char *form)
{
    json::Object op = valueOp(e);
    op["form"] = form;
    return _jobs.add(std::move(op));
}

bool Checker::finishedForm(const Step &last) const
{
    // Whether the last line can stand as the answer is decided by form alone. Nothing here tests
    // that it is correct.
    const Reading &r = last.reading;
    if (r.kind == Reading::Kind::Solutions)
        return true;
    if (r.kind == Reading::Kind::Inequality)
        return r.solvedInequality();
    if (r.kind == Reading::Kind::None || r.writtenSides.empty())
        return r.kind == Reading::Kind::Equations && r.solvedForm;
    // A quantity to write in a unit: finished in that unit alone.
    if (!_statement.unit.isEmpty() && isConstant(r.sides.back())) {
        const Tree &end = r.writtenSides.back();
        const std::optional<math_units::Unit> asked = math_units::parse(_statement.unit);
        const std::optional<math_units::Unit> written =
            headOf(end) == QLatin1String("u") ? math_units::parse(textAt(end, 2)) : std::nullopt;
        // The units are compared once parsed, by dimension and by ratio, so the right kind of
        // quantity in another unit is not finished. The operand at index 1 is reached only when
        // written is set, which requires a "u" node.
        return asked && written && written->dimension == asked->dimension && written->numerator == asked->numerator
               && written->denominator == asked->denominator
               && (math_check_sets::plainNumber(end.get_array()[1]) || math_check_sets::closedForm(end.get_array()[1]));
    }
    // An equation is finished once solved for its unknown.
    if (r.kind == Reading::Kind::Equations && !r.calculus && _statement.goal != Goal::Expression)
        return r.solvedForm;
    // An integral, limit or call still standing in the last side means work is left, so this comes
    // before the tests of form, which do not look for it.
    const Tree &end = r.writtenSides.back();
    if (contains(r.sides.back(), kCalculus) || contains(end, {QStringLiteral("call")}))
        return false;
    if (r.kind == Reading::Kind::Equations && r.writtenSides.size() == 2 && headOf(r.writtenSides[0]) == QLatin1String("v")
        && !math_notation::variablesOf(r.sides.back()).isEmpty() && _statement.goal == Goal::Equations)
        return false; // a letter still in terms of another
    if (isConstant(r.sides.back())) {
        // A value with its unit ("10\,\text{cm}"): its number counts; e
        // alone is the number e when the statement writes it so ("3e").
        Tree number = headOf(end) == QLatin1String("u") ? end.get_array()[1] : end;
        if (_statement.knowns.eulerNumber && !_statement.knowns.letters.contains(QStringLiteral("e")))
            number = math_tree::substituted(number, {{QStringLiteral("e"), math_notation::node("c", {Tree("e")})}});
        // The written tree is judged and not the prepared side: 6/4 and 2 + 3 are both constant,
        // but the first is written as a result and the second is not.
        return math_check_sets::plainNumber(number) || math_check_sets::closedForm(number);
    }
    // Without a demand to factor or expand, any remaining expression counts as finished. If both
    // were set, factoring would decide.
    if (_statement.factor)
        return math_check_sets::factoredForm(end);
    if (_statement.expand)
        return expandedForm(end);
    return true;
}

void Checker::addDomainChecks(std::vector<std::vector<std::pair<size_t, QString>>> &ops)
{
    // Adds jobs to ops[i] for step i, so ops must already have an entry for every step. Nothing is
    // evaluated until the jobs run; outsideDomain reads the replies.
    if (!_statement.target || !_statement.target->hasEquations())
        return;
    json::Array where;
    // Both sides of each equation go in, because a root, logarithm or denominator on either side
    // can restrict the values.
    for (const auto &[l, r] : _statement.target->equations) {
        where.push_back(l);
        where.push_back(r);
    }
    const Equations eqs = original();
    // The lambda captures this by reference, and the loop sets it anew for each step before
    // calling add. A rounded value such as 1.41 would not satisfy x^2 = 2 exactly, so for those
    // the equation is left out.
    bool checkEquation = true;
    const auto add = [&](size_t i, const std::map<QString, Tree> &at, const QString &shown) {
        json::Object values;
        for (const auto &[name, value] : at)
            values[name.toStdString()] = value;
        json::Object op;
        op["op"] = "domain";
        op["e"] = where;
        op["at"] = std::move(values);
        // A value must solve the equation as written, not only stand
        // where it is defined.
        if (checkEquation && !eqs.empty() && at.size() == 1)
            op["eqs"] = pairsOf(eqs);
        // The text is stored beside the job index so that a message can later name the very value
        // that failed.
        ops[i].emplace_back(_jobs.add(std::move(op)), shown);
    };
    for (size_t i = 0; i < _steps.size(); ++i) {
        const Reading &r = _steps[i].reading;
        if (_steps[i].aside)
            continue;
        // Values written rounded are judged to their last place elsewhere.
        checkEquation = r.decimals < 0;
        // Every value gets a job of its own: for x = 2 or x = -2 one may fall outside while the
        // other stays, and only the failing one is to be named. Values that still contain letters
        // are skipped.
        if (r.kind == Reading::Kind::Solutions) {
            for (size_t k = 0; k < r.values.size() && k < r.written.size(); ++k)
                if (isConstant(r.values[k]))
                    add(i, {{r.variable, r.values[k]}},
                        inMath(math_notation::latexOf(r.written[k].first) + QStringLiteral(" = ")
                               + math_notation::latexOf(r.written[k].second)));
        } else if (r.kind == Reading::Kind::Equations && r.solvedForm && !r.calculus && !r.noSolution) {
            // Equations solved together describe one point, so "x = 1, y = 2" becomes a single job
            // with both letters set.
            std::map<QString, Tree> at;
            for (const auto &[l, rr] : r.equations) {
                // solvedForm allows the letter on either side, as in "3 = x"; the other side is
                // then its value.
                const bool letterLeft = headOf(l) == QLatin1String("v");
                at[textAt(letterLeft ? l : rr, 1)] = letterLeft ? rr : l;
            }
            add(i, at, inMath(_steps[i].read.latex));
        }
    }
}

QString Checker::outsideDomain(const std::vector<std::pair<size_t, QString>> &ops, bool followed) const
{
    // The first failing value decides the message. A missing or non-boolean reply is passed over,
    // so a job without an answer never accuses the student.
    for (const auto &[op, shown] : ops) {
        const json::Value *inside = _jobs.field(op, "inside");
        if (!inside || !inside->is_bool() || inside->get_bool())
            continue;
        const json::Value *kind = _jobs.field(op, "kind");
        const json::Value *e = _jobs.field(op, "e");
        const QString what = e && e->is_array() ? inMath(valueLatex(*e)) : QString();
        const std::string k = kind && kind->is_string() ? std::string(kind->get_string()) : std::string();
        if (k == "equation" && !followed)
            continue; // a step that does not follow says so itself
        // Here the value fails the equation itself, not its domain, so both sides are shown as
        // unequal. If the reply lacks them, that part of the text stays empty.
        if (k == "equation") {
            const json::Value *l = _jobs.field(op, "left");
            const json::Value *r = _jobs.field(op, "right");
            const QString sides = l && r && l->is_array() && r->is_array()
                                      ? inMath(valueLatex(*l) + QStringLiteral(" \\ne ") + valueLatex(*r))
                                      : QString();
            return say(Word::Fails, _english, shown).replace(QStringLiteral("%2"), sides);
        }
        if (k == "interval")
            return say(Word::Outside, _english, shown);
        // A kind that is neither "root" nor "log" falls through to the message about a
        // denominator.
        return say(k == "root" ? Word::Root : k == "log" ? Word::Log : Word::Denominator, _english, shown)
            .replace(QStringLiteral("%2"), what);
    }
    return {};
}

std::vector<std::optional<size_t>> Checker::carried(const std::vector<std::optional<bool>> &engine)
{
    // For each step, the index of the wrong step whose error it carries on, or nothing. Expects
    // engine to hold one verdict per step.
    std::vector<std::optional<size_t>> out(_steps.size());
    if (!_statement.target)
        return out;
    std::optional<size_t> wrong;
    std::vector<std::pair<size_t, std::vector<std::vector<size_t>>>> looks;
    for (size_t i = 0; i < _steps.size(); ++i) {
        // The verdicts are optional: an undecided one equals neither false nor true, so it neither
        // starts an error nor counts as carrying one. A later false step replaces the earlier one.
        if (engine[i] == false) {
            wrong = i;
            continue;
        }
        if (!wrong || engine[i] != true || _steps[i].aside || _steps[i].reading.kind == Reading::Kind::None)
            continue;
        out[i] = wrong;
        // The step follows from the line before it, but that line descends from an error. Whether
        // it also follows from the statement is queued here and decided after a single run for all
        // such steps.
        looks.emplace_back(i, follows(*_statement.target, _steps[i].reading, nullptr));
    }
    _jobs.run();
    // Right from the statement too: the work found its way back.
    for (const auto &[i, alternatives] : looks)
        if (decide(alternatives) == true)
            out[i].reset();
    return out;
}

void Checker::noteIdentities()
{
    // Works in two passes, first queueing the comparisons and then marking the steps, so that one
    // run of the jobs serves them all.
    std::vector<std::pair<size_t, std::vector<size_t>>> looks;
    for (size_t i = 0; i < _steps.size(); ++i) {
        const Step &s = _steps[i];
        const Reading &r = s.reading;
        // Skips lines already classified. Calculus, plain numbers and "no solution" are excluded
        // too, since comparing two sides as expressions does not settle what they say.
        if (s.aside || s.antiderivative || r.kind != Reading::Kind::Equations || r.calculus || r.numbers || r.noSolution
            || r.equations.empty())
            continue;
        // A remark in equations, or letters named for expressions.
        bool names = true, letters = false;
        // names stays true only if every left side is a letter found in stands, with any primes
        // dropped; letters turns true as soon as one variable occurs anywhere.
        for (const auto &[l, rr] : r.written) {
            // A letter named, or its derivative ("u = x^2,\; u' = 2x").
            QString name = headOf(l) == QLatin1String("v") ? textAt(l, 1) : QString();
            while (name.endsWith(u'\''))
                name.chop(1);
            names = names && !name.isEmpty() && _statement.knowns.stands.count(name);
            letters = letters || !math_notation::variablesOf(l).isEmpty() || !math_notation::variablesOf(rr).isEmpty();
        }
        // Outside equation solving, an equality between expressions is usually the work itself, so
        // there only named letters are taken as asides.
        if (!letters || (_statement.goal != Goal::Equations && !names))
            continue;
        std::vector<size_t> ops;
        for (const auto &[l, rr] : r.equations)
            ops.push_back(_jobs.equal(l, rr));
        looks.emplace_back(i, std::move(ops));
    }
    if (looks.empty())
        return;
    _jobs.run();
    for (const auto &[i, ops] : looks) {
        // Every equation must hold for all values of its letters: (x + 1)^2 = x^2 + 2x + 1 is
        // marked, x + 1 = 3 is not. A false or undecided comparison leaves the line an ordinary
        // step, to be judged as such.
        bool all = true;
        for (size_t op : ops)
            all = all && _jobs.isTrue(op);
        if (all) {
            _steps[i].aside = true;
            _steps[i].identity = true;
        }
    }
}

std::vector<size_t> Checker::claimOps(Check &c, const Reading &r)
{
    // Starts the links afresh, so they stay in the order of r.claims and a second call on the same
    // check replaces the first. The same indices are returned to serve as one alternative.
    c.links.clear();
    for (const math_check_reading::Claim &claim : r.claims)
        c.links.push_back(_jobs.relation(claim.a, claim.rel, claim.b, claim.decimals));
    return c.links;
}

std::optional<size_t> Checker::boundaryOp(const Reading &inequality, const Reading &values)
{
    if (_statement.unknowns.size() != 1 || inequality.alternatives.empty())
        return std::nullopt;
    const Equations eqs = values.equationsForSolving();
    // The equation must be in the inequality's unknown and no other letter, as x^2 - 4 = 0 is for
    // x^2 - 4 > 0. Anything else gives no job at all.
    if (eqs.size() != 1 || unknownsOf(eqs) != _statement.unknowns)
        return std::nullopt;
    json::Object op = math_check_sets::setOp(inequality.alternatives, nullptr, _statement.unknowns.front(), {});
    // setOp is used for its JSON of the set; the operation is then renamed and the set moved from
    // "a" to "set", the key this operation uses.
    op["op"] = "boundary";
    op["set"] = op["a"];
    op.erase("a");
    op["eqs"] = pairsOf(eqs);
    return _jobs.add(std::move(op));
}

std::vector<Equations> Checker::casesOf(const Reading &r) const
{
    std::vector<Equations> out;
    if (r.kind == Reading::Kind::Solutions) {
        for (const Tree &v : r.values)
            out.push_back({{math_notation::variable(r.variable), v}});
    } else if (r.kind == Reading::Kind::Equations && r.equations.size() == 1 && !r.calculus) {
        const auto &[l, rr] = r.equations.front();
        // Zero may stand on either side; whichever side is not zero is taken as the product.
        const bool rightZero = rationalOf(rr) == QStringLiteral("0"), leftZero = rationalOf(l) == QStringLiteral("0");
        const Tree &product = rightZero ? l : rr;
        // Every factor with a letter becomes a case of its own: 3(x - 1)(x + 2) = 0 gives x - 1 =
        // 0 and x + 2 = 0, and the 3 is dropped because it can never be zero.
        if ((rightZero || leftZero) && headOf(product) == QLatin1String("*"))
            for (size_t i = 1; i < product.get_array().size(); ++i)
                if (!math_notation::variablesOf(product.get_array()[i]).isEmpty())
                    out.push_back({{product.get_array()[i], math_notation::number(0)}});
    }
    // A single case is no disjunction, so fewer than two count as none.
    if (out.size() < 2)
        out.clear();
    return out;
}

void Checker::planAside(Check &c, const Step &s, const Reading *before)
{
    const Reading &r = s.reading;
    // Without claims the fractions could not be told, and the check is left with no alternative
    // instead of a verdict.
    if (s.namesQuantity) {
        if (!r.claims.empty())
            c.alternatives.push_back(claimOps(c, r));
        return;
    }
    // Empty unless there is exactly one unknown; the branches below use that emptiness as their
    // sign to stop.
    const QString x = _statement.unknowns.size() == 1 ? _statement.unknowns.front() : QString();
    if (s.identity) {
        // A known limit is said as the limit it works out.
        c.role = r.calculus ? Check::Role::Step
                 : r.written.size() >= 1 && headOf(r.written.front().first) == QLatin1String("v")
                         && _statement.knowns.stands.count(textAt(r.written.front().first, 1))
                     ? Check::Role::Names
                     : Check::Role::Identity;
        std::vector<size_t> ops;
        for (const auto &[l, rr] : r.equations)
            ops.push_back(_jobs.equal(l, rr));
        c.alternatives.push_back(std::move(ops));
        return;
    }
    if (s.kind == math_check_lines::Line::Kind::Rejects && !x.isEmpty()) {
        // What it sets aside is no solution: a value, or an equation none of
        // whose values is one.
        Equations eqs;
        if (r.hasEquations())
            eqs = r.equationsForSolving();
        else if (r.kind == Reading::Kind::Expression && isConstant(r.sides.back()))
            eqs = {{math_notation::variable(x), r.sides.back()}};
        // The rejected equation has to concern the unknown alone. A bare value such as "-2" has
        // just been turned into x = -2 for this purpose.
        if (eqs.size() != 1 || unknownsOf(eqs) != QStringList{x})
            return;
        json::Object op;
        op["op"] = "rejects";
        op["var"] = json::val(x);
        op["eqs"] = pairsOf(eqs);
        // The rejection is tested against the original equation when there is one, else against
        // the set of the inequality to solve. With neither there is nothing to test, and the role
        // is left unset.
        if (!original().empty()) {
            op["original"] = pairsOf(original());
        } else if (_statement.target && _statement.target->kind == Reading::Kind::Inequality) {
            op["set"] = math_check_sets::setOp(_statement.target->alternatives, nullptr, x, {})["a"];
            op["where"] = _where;
        } else {
            return;
        }
        c.role = Check::Role::Rejects;
        c.alternatives.push_back({_jobs.add(std::move(op))});
        return;
    }
    if (r.kind == Reading::Kind::Inequality) {
        // A condition the solutions meet ("x + 1 \ge 0", "x > 2").
        if (x.isEmpty() || r.alternatives.empty())
            return;
        if (original().empty() && _statement.target && _statement.target->kind == Reading::Kind::Inequality) {
            // Of an inequality's solutions: the set is the same with the
            // condition added to it.
            if (r.alternatives.size() != 1)
                return;
            // Adding the condition to every alternative follows from (A or B) and C being (A and
            // C) or (B and C). This needs a condition that is one conjunction, hence the test
            // above. For x^2 > 4 with x > 2 the set shrinks, so the comparison fails.
            std::vector<std::vector<math_check_reading::Relation>> met = _statement.target->alternatives;
            for (auto &all : met)
                all.insert(all.end(), r.alternatives.front().begin(), r.alternatives.front().end());
            c.role = Check::Role::Condition;
            c.alternatives.push_back({_jobs.add(math_check_sets::setOp(_statement.target->alternatives, &met, x, _where))});
            return;
        }
        // With an original equation the condition is tested against its solutions, and the set is
        // moved to the key "set" as in boundaryOp.
        json::Object op = math_check_sets::setOp(r.alternatives, nullptr, x, {});
        op["op"] = "condition";
        op["set"] = op["a"];
        op.erase("a");
        op["original"] = pairsOf(original());
        c.role = Check::Role::Condition;
        c.alternatives.push_back({_jobs.add(std::move(op))});
        return;
    }
    if (r.writtenSides.empty() && r.written.size() == r.equations.size()) {
        // Letters given values ("a = 2, b = 3, c = -2"): the coefficients of
        // the equation as a x² + b x + c = 0 when they are those letters;
        // else nothing to tell.
        std::map<QString, Tree> named;
        for (size_t i = 0; i < r.written.size(); ++i)
            named[textAt(r.written[i].first, 1)] = r.equations[i].second;
        const Equations eqs = original();
        // a and b are required, while a missing c counts as 0, so that x^2 + 3x = 0 can be
        // described by two letters.
        if (eqs.empty() || x.isEmpty() || !named.count(QStringLiteral("a")) || !named.count(QStringLiteral("b")))
            return;
        const Tree xv = math_notation::variable(x);
        Tree form = math_notation::node("+", {math_notation::node("*", {named[QStringLiteral("a")], math_notation::node("^", {xv, math_notation::number(2)})}),
                                             math_notation::node("*", {named[QStringLiteral("b")], xv}),
                                             named.count(QStringLiteral("c")) ? named[QStringLiteral("c")] : math_notation::number(0)});
        c.posed = true;
        c.role = Check::Role::Coefficients;
        // The form is compared with left minus right as an expression: for 2x^2 + 3x = 2 the
        // letters must be 2, 3 and -2. Coefficients of a multiple of the equation do not match.
        c.alternatives.push_back({_jobs.equal(minus(eqs.front().first, eqs.front().second), form)});
        return;
    }
    if (!r.claims.empty()) {
        c.alternatives.push_back(claimOps(c, r));
        return;
    }
    // Its worked-out sides agree with its value; the letter itself cannot
    // be told from the statement.
    std::vector<size_t> all;
    // A leading letter is skipped, and each constant side is compared with the last: "D = 9 - 8 =
    // 1" checks 9 - 8 against 1. With just "D = 1" no comparison remains, and no alternative is
    // added.
    for (size_t k = headOf(r.writtenSides[0]) == QLatin1String("v") ? 1 : 0; k + 1 < r.sides.size(); ++k)
        if (isConstant(r.sides[k]))
            all.push_back(_jobs.equal(r.sides[k], r.sides.back()));
    if (!all.empty())
        c.alternatives.push_back(std::move(all));
    (void)before;
}

} // namespace math_check::detail
