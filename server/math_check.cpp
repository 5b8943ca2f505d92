#include "math_check.h"
#include "math_check_lines.h"
#include "math_check_reading.h"
#include "math_check_sets.h"
#include "math_check_words.h"

#include "math_engine.h"
#include "math/math_notation.h"
#include "math/math_reading.h"
#include "math_rules.h"
#include "math_school_formulas.h"
#include "math_tree.h"
#include "math/math_units.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <map>
#include <memory>

namespace math_check {

namespace {

using math_notation::Formula;
using math_notation::Statement;
using math_notation::Tree;
using namespace math_tree;
using namespace math_rules;
using namespace math_check_lines;
using namespace math_check_reading;
using math_tree::say; // beside the check's own wording
using math_check_words::say;
using math_check_words::Word;


// ------------------------------------------------------------ trees


QStringList unknownsOf(const Equations &equations)
{
    QStringList out;
    for (const auto &[l, r] : equations)
        for (const Tree &t : {l, r})
            for (const QString &v : math_notation::variablesOf(t))
                if (!out.contains(v))
                    out << v;
    out.sort();
    return out;
}

// ------------------------------------------------------------ the check

enum class Goal { Unknown, Equations, Expression };

// The reference's steps looked at: as many as a resolution may have lines.
constexpr size_t kMaxReferenceSteps = 60;

// What the statement gives the work.
struct StatementRead {
    Knowns knowns;
    std::optional<Reading> target; // the equations to solve or the expression to work out
    Goal goal = Goal::Unknown;
    QStringList unknowns;
    bool factor = false, expand = false;
};

class Checker {
public:
    Checker(const Request &request, math_engine::Engine &engine, const std::function<bool()> &gone)
        : _english(request.language == QLatin1String("en")), _finishNote(request.finishNote), _jobs(engine, gone)
    {
        // An operation too large for the algebra leaves its step undecided.
        _jobs.leaveTooLargeUndecided();
        readStatement(request.statement);
        readReference(request.reference);
        _steps = stepsOfWork(request.work);
        // A letter the work itself works out ("d = 2r") is the work's, not
        // a datum from the statement's words.
        for (const Step &s : _steps)
            for (const std::vector<Statement> &system : s.read.systems)
                for (const Statement &st : system)
                    if (st.sides.size() > 1 && headOf(st.sides[0]) == QLatin1String("v")
                        && _statement.knowns.fromWords.contains(textAt(st.sides[0], 1)))
                        _statement.knowns.given.erase(textAt(st.sides[0], 1));
        // A letter the work names on the left of "=" is a quantity of its
        // own, not a unit ("h = L \sin\alpha" is no number of hours).
        for (const Step &s : _steps)
            for (const std::vector<Statement> &system : s.read.systems)
                for (const Statement &st : system)
                    if (st.sides.size() > 1 && headOf(st.sides[0]) == QLatin1String("v"))
                        _statement.knowns.named << textAt(st.sides[0], 1);
        for (Step &s : _steps) {
            if (!noteAntiderivative(s))
                s.reading = readingOfRead(s.read);
            noteAside(s);
        }
        // With data in units, the numbers as the statement writes them too
        // (a student who puts in "10" for 10 cm works in centimetres).
        if (_statement.knowns.units && !_statement.knowns.givenWritten.empty()) {
            _plainKnowns = _statement.knowns;
            _plainKnowns->plain = true;
            for (Step &s : _steps)
                if (!s.antiderivative)
                    s.plain = readingOfRead(s.read, *_plainKnowns);
        }
    }

    json::Object run(const Opinion *opinion, bool *overruled);

private:
    struct Check {
        std::vector<std::vector<size_t>> alternatives; // the step follows when every op of one is true
        std::optional<size_t> dL, dR, qL, qR;           // for the wording of an equation's change
        bool implied = false;
        bool posed = false;
        std::optional<size_t> candidates; // the values of the equations it was checked against
        int context = -1; // -1 the statement, k the step k
    };

    // A new letter worked out aside while solving equations: its chain is
    // checked on its own, it is no step of the equations, and its value
    // stands for the letter in the steps after it.
    void noteAside(Step &s)
    {
        const Reading &r = s.reading;
        if (_statement.goal != Goal::Equations || r.kind != Reading::Kind::Equations || r.writtenSides.size() < 2)
            return;
        // A check with numbers alone ("2 \cdot 4 + 3 = 11").
        bool numbers = true;
        for (const Tree &side : r.sides)
            numbers = numbers && isConstant(side);
        if (numbers) {
            s.aside = true;
            return;
        }
        if (headOf(r.writtenSides[0]) != QLatin1String("v"))
            return;
        const QString name = textAt(r.writtenSides[0], 1);
        if (_statement.knowns.letters.contains(name) || _statement.unknowns.contains(name) || _statement.knowns.given.count(name))
            return;
        s.aside = true;
        if (isConstant(r.sides.back()))
            _statement.knowns.given[name] = r.sides.back();
    }

    // "F(x) = …" when the statement asks for an integral: an antiderivative
    // of its integrand, whose values the steps after it may use ("F(3) - F(1)").
    bool noteAntiderivative(Step &s)
    {
        const std::optional<Tree> target = _statement.target ? _statement.target->value() : std::nullopt;
        if (!target || headOf(*target) != QLatin1String("i") || s.read.systems.size() != 1 || s.read.systems[0].size() != 1)
            return false;
        const Statement &st = s.read.systems[0][0];
        const auto defined = definitionOf(st);
        if (!defined || headOf(st.sides[0]) != QLatin1String("call") || _statement.knowns.defined.count(defined->first)
            || defined->second.first != textAt(*target, 2))
            return false;
        _statement.knowns.defined[defined->first] = defined->second;
        Reading &r = s.reading;
        r.kind = Reading::Kind::Expression;
        r.writtenSides = st.sides;
        r.sides = {math_notation::node("i", {target->get_array()[1], target->get_array()[2]}),
                   forAlgebra(st.sides[1], _statement.knowns)};
        r.calculus = true;
        s.antiderivative = true;
        return true;
    }

    Reading readingOfRead(const Read &read) const { return readingOfRead(read, _statement.knowns); }
    Reading readingOfRead(const Read &read, const Knowns &knowns) const
    {
        if (read.noSolution) {
            // An equation no value solves, in solved form.
            Reading r;
            r.kind = Reading::Kind::Equations;
            r.equations = {{math_notation::number(1), math_notation::number(0)}};
            r.written = r.equations;
            r.solvedForm = true;
            r.noSolution = true;
            return r;
        }
        if (read.systems.empty())
            return Reading{};
        if (read.systems.size() == 2) {
            // "x = a ± b": the unknown's two values; "x - 2 = ±1": either equation.
            Reading r;
            r.kind = Reading::Kind::Solutions;
            for (const std::vector<Statement> &system : read.systems)
                if (system.size() != 1 || !statesValue(system[0]))
                    return Reading{};
            if (headOf(read.systems[0][0].sides[0]) != QLatin1String("v")) {
                Reading either;
                either.kind = Reading::Kind::Equations;
                json::Array product{Tree("*")};
                for (const std::vector<Statement> &system : read.systems)
                    product.push_back(minus(forAlgebra(system[0].sides[0], knowns),
                                            forAlgebra(system[0].sides[1], knowns)));
                either.equations = {{Tree(std::move(product)), math_notation::number(0)}};
                either.written = either.equations;
                return either;
            }
            for (const std::vector<Statement> &system : read.systems) {
                if (headOf(system[0].sides[0]) != QLatin1String("v"))
                    return Reading{};
                const QString var = baseName(textAt(system[0].sides[0], 1));
                if (!r.variable.isEmpty() && r.variable != var)
                    return Reading{};
                r.variable = var;
                r.values.push_back(forAlgebra(system[0].sides[1], knowns));
                r.written.emplace_back(math_notation::variable(var), system[0].sides[1]);
                r.equations.emplace_back(math_notation::variable(var), r.values.back());
                r.decimals = std::max(r.decimals, decimalsOf(system[0].sides[1]));
            }
            return r;
        }
        return readingOf(read.systems.front(), knowns, _statement.unknowns);
    }

    void readStatement(QString text)
    {
        text = math_check_sets::percentagesOf(text);
        Knowns &k = _statement.knowns;
        static const QRegularExpression factorWords(QStringLiteral("\\b(?:factori|factor)"), QRegularExpression::CaseInsensitiveOption);
        static const QRegularExpression expandWords(QStringLiteral("\\b(?:expand|desarroll|simplif)"), QRegularExpression::CaseInsensitiveOption);
        _statement.factor = factorWords.match(text).hasMatch();
        _statement.expand = expandWords.match(text).hasMatch();
        std::vector<std::vector<Statement>> equations, expressions, definitions, inequalities;
        for (const std::vector<Statement> &system : statementSystems(text, k)) {
            // A function defined: "f(x) = …", "y = …" in one letter.
            if (system.size() == 1)
                if (auto defined = definitionOf(system[0])) {
                    k.defined[defined->first] = defined->second;
                    definitions.push_back(system);
                    if (headOf(system[0].sides[0]) == QLatin1String("call"))
                        continue;
                }
            bool relations = false, allEqual = true;
            for (const Statement &st : system) {
                relations = relations || st.sides.size() > 1;
                for (const QString &rel : st.relations)
                    allEqual = allEqual && rel == QLatin1String("=");
            }
            if (relations && allEqual)
                equations.push_back(system);
            else if (relations && readingOf(system, k, {}).kind == Reading::Kind::Inequality)
                inequalities.push_back(system);
            // A lone letter or number names something; it is not the work.
            else if (!relations && system.size() == 1 && headOf(system[0].sides[0]) != QLatin1String("v")
                     && !math_notation::isNumber(system[0].sides[0]))
                expressions.push_back(system);
        }
        givensInWords(text, k);
        for (const auto &[name, value] : k.given)
            k.units = k.units || math_notation::hasUnits(value);
        for (const auto &[name, value] : k.givenWritten)
            math_check_reading::unitsOf(value, k.givenUnits);
        // The work's aim: the equations to solve (all of them, one system),
        // else the expression to work out, else the function defined.
        Reading r;
        const auto letterDefinitions = std::count_if(definitions.begin(), definitions.end(), [](const auto &d) {
            return headOf(d[0].sides[0]) == QLatin1String("v");
        });
        if (qsizetype(equations.size()) > qsizetype(letterDefinitions)) {
            std::vector<Statement> system;
            for (const std::vector<Statement> &e : equations)
                system.insert(system.end(), e.begin(), e.end());
            r = readingOf(system, k, {});
        } else if (!expressions.empty()) {
            r = readingOf(expressions.back(), k, {});
        } else if (!definitions.empty()) {
            r.kind = Reading::Kind::Expression;
            r.writtenSides = {definitions.back()[0].sides[1]};
            r.sides = {forAlgebra(definitions.back()[0].sides[1], k)};
        } else if (!inequalities.empty()) {
            r = readingOf(inequalities.back(), k, {});
        } else if (const std::optional<Tree> asked = math_check_sets::percentageAsked(text)) {
            // A percentage in words: the value it asks for.
            r.kind = Reading::Kind::Expression;
            r.writtenSides = {*asked};
            r.sides = {*asked};
        }
        if (r.kind == Reading::Kind::None)
            return;
        _statement.goal = r.kind == Reading::Kind::Expression ? Goal::Expression : Goal::Equations;
        _statement.unknowns = unknownsOf(r.equations);
        _statement.target = r;
        if (r.hasEquations())
            for (const auto &[l, rr] : r.equations) {
                _where.push_back(l);
                _where.push_back(rr);
            }
        for (const std::vector<math_check_reading::Relation> &all : r.alternatives)
            for (const math_check_reading::Relation &rel : all) {
                _where.push_back(rel.left);
                _where.push_back(rel.right);
                for (const QString &v : math_notation::variablesOf(rel.left) + math_notation::variablesOf(rel.right))
                    if (!_statement.unknowns.contains(v))
                        _statement.unknowns << v;
            }
    }

    void readReference(const QString &text)
    {
        static const QRegularExpression result(QStringLiteral("^(?:Resultado|Result)\\s*:\\s*"), QRegularExpression::CaseInsensitiveOption);
        for (QString line : text.split(u'\n')) {
            line = line.trimmed();
            if (line.isEmpty())
                continue;
            bool isResult = false;
            if (const QRegularExpressionMatch m = result.match(line); m.hasMatch()) {
                line = line.mid(m.capturedLength());
                isResult = true;
            }
            auto [formulas, words] = formulasOfLine(line);
            if (formulas.isEmpty())
                continue;
            Step s;
            s.read = readLatexStep(formulas.front());
            s.reading = readingOfRead(s.read);
            if (isResult)
                _result = s;
            else if (_reference.size() < kMaxReferenceSteps)
                _reference.push_back(std::move(s));
        }
        if (!_result && !_reference.empty())
            _result = _reference.back();
    }

    // A formula the step states, checked against the school formulas: in
    // letters, or with the statement's data in their place.
    void poseAlternatives(Check &c, const Reading &r, const QStringList &school)
    {
        if (r.kind != Reading::Kind::Equations || r.equations.size() != 1)
            return;
        Equations written;
        for (const auto &[l, rr] : r.written)
            written.emplace_back(math_notation::algebraic(l), math_notation::algebraic(rr));
        for (const QString &latex : school) {
            const std::optional<Formula> f = readFormula(latex);
            if (!f || f->chain.empty() || f->chain.back().size() != 1)
                continue;
            const Statement &known = f->chain.back().front();
            const QString unknown = textAt(known.sides[0], 1);
            const Equations letters{{known.sides[0], known.sides[1]}};
            const Equations values{{forAlgebra(known.sides[0], _statement.knowns), forAlgebra(known.sides[1], _statement.knowns)}};
            c.alternatives.push_back({_jobs.same(letters, written, {unknown})});
            c.alternatives.push_back({_jobs.same(values, r.equations, {unknown})});
        }
    }

    // The statement's equation when it is one in one unknown: every
    // candidate is checked in it as written.
    Equations original() const
    {
        if (!_statement.target || _statement.target->kind != Reading::Kind::Equations
            || _statement.target->equations.size() != 1 || unknownsOf(_statement.target->equations).size() != 1)
            return {};
        return _statement.target->equations;
    }

    // The ops whose all-true means b follows from a (a before b).
    std::vector<std::vector<size_t>> follows(const Reading &a, const Reading &b, Check *check, bool mayImply = true)
    {
        std::vector<std::vector<size_t>> alternatives;
        if (b.kind == Reading::Kind::None)
            return alternatives;
        // An inequality after equations is a weaker statement: not told.
        if (a.kind == Reading::Kind::Inequality)
            return followsAsSets(a, b, check);
        if (b.kind == Reading::Kind::Inequality)
            return alternatives;
        // A derivative, limit or integral worked out after another stands on
        // its own: the two are identities, whose solutions say nothing.
        const auto workedOut = [](const Reading &r) { return r.sides.size() >= 2 && contains(r.sides[0], kCalculus); };
        if (a.hasEquations() && b.hasEquations() && !(workedOut(a) && workedOut(b))) {
            const Equations ea = a.equationsForSolving();
            Equations eb = b.equationsForSolving();
            bool implied = false;
            // Fewer equations, or fewer unknowns, than the system: a consequence of it.
            const QStringList knownA = unknownsOf(ea), knownB = unknownsOf(eb);
            bool fewer = knownB.size() < knownA.size();
            for (const QString &v : knownB)
                fewer = fewer && knownA.contains(v);
            if ((eb.size() < ea.size() || fewer) && mayImply) {
                implied = true;
                Equations both = ea;
                both.insert(both.end(), eb.begin(), eb.end());
                eb = both;
            }
            QStringList vars = unknownsOf(ea);
            for (const QString &v : unknownsOf(eb))
                if (!vars.contains(v))
                    vars << v;
            if (!vars.isEmpty() || ea.size() == 1) {
                // Values written rounded are right to half a unit of their
                // last place; numbers in an equation not yet solved are data.
                const bool rounded = b.kind == Reading::Kind::Solutions || b.solvedForm;
                alternatives.push_back({_jobs.same(ea, eb, vars, _where, rounded ? b.decimals : -1, original())});
                if (check) {
                    check->implied = implied;
                    if (ea.size() == 1 && b.kind == Reading::Kind::Equations && b.equations.size() == 1) {
                        const auto &[l1, r1] = ea.front();
                        const auto &[l2, r2] = b.equations.front();
                        check->dL = _jobs.value(minus(l2, l1));
                        check->dR = _jobs.value(minus(r2, r1));
                        check->qL = _jobs.value(over(l2, l1));
                        check->qR = _jobs.value(over(r2, r1));
                    }
                }
            }
        }
        // Equal expressions: every side of b equal to its first, and that
        // first equal to what a came to (unless it is worked out itself).
        if (b.sides.size() >= 1 && (b.kind == Reading::Kind::Expression || b.kind == Reading::Kind::Equations)) {
            std::vector<size_t> ops;
            for (size_t i = 1; i < b.sides.size(); ++i)
                ops.push_back(_jobs.equalUpToConstant(b.sides[0], b.sides[i], b.decimals));
            const bool workedOut = contains(b.sides[0], kCalculus) && b.sides.size() >= 2;
            if (!workedOut) {
                if (const std::optional<Tree> before = a.value(); before && a.kind != Reading::Kind::Solutions) {
                    // A limit's expression rewritten on its own, before the
                    // limit is taken.
                    if (headOf(*before) == QLatin1String("l") && !contains(b.sides[0], kCalculus) && !isConstant(b.sides.back()))
                        ops.push_back(_jobs.equal(before->get_array()[1], b.sides[0]));
                    else
                        ops.push_back(_jobs.equalUpToConstant(*before, b.sides[0], b.decimals));
                }
                else
                    ops.clear();
            }
            if (!ops.empty())
                alternatives.push_back(std::move(ops));
        }
        return alternatives;
    }

    // Two sets of one letter (an inequality, and an inequality or values):
    // the same set where the statement is defined.
    std::vector<std::vector<size_t>> followsAsSets(const Reading &a, const Reading &b, Check *check)
    {
        const auto sa = a.asSet(), sb = b.asSet();
        QStringList letters;
        for (const auto *set : {&sa, &sb})
            for (const auto &all : *set)
                for (const math_check_reading::Relation &r : all)
                    for (const QString &v : math_notation::variablesOf(r.left) + math_notation::variablesOf(r.right))
                        if (!letters.contains(v))
                            letters << v;
        if (sa.empty() || sb.empty() || letters.size() != 1)
            return {};
        if (check && a.sides.size() == 2 && b.sides.size() == 2) {
            check->dL = _jobs.value(minus(b.sides[0], a.sides[0]));
            check->dR = _jobs.value(minus(b.sides[1], a.sides[1]));
            check->qL = _jobs.value(over(b.sides[0], a.sides[0]));
            check->qR = _jobs.value(over(b.sides[1], a.sides[1]));
        }
        return {{_jobs.add(math_check_sets::setOp(sa, &sb, letters.front(), _where))}};
    }

    // True when every op of one alternative is true; false when each has a
    // false one; else open.
    std::optional<bool> decide(const std::vector<std::vector<size_t>> &alternatives) const
    {
        if (alternatives.empty())
            return std::nullopt;
        bool anyOpen = false;
        for (const std::vector<size_t> &ops : alternatives) {
            bool all = true, open = false;
            for (size_t op : ops) {
                std::optional<bool> d = _jobs.decision(op, "same");
                if (!d)
                    d = _jobs.decision(op, "equal");
                if (!d)
                    open = true;
                else if (!*d)
                    all = false;
            }
            if (all && !open)
                return true;
            anyOpen = anyOpen || (all && open);
        }
        if (anyOpen)
            return std::nullopt;
        return false;
    }

    // The operations that tell each step: against the step before it, or
    // as posing the exercise's equation.
    void planChecks();
    // Whether b may be checked against a with the statement's numbers as
    // written: a writes no unit, and b none but the statement's own.
    bool plainAllowed(const Step &a, const Step &b) const
    {
        if (!_plainKnowns || a.plain.kind == Reading::Kind::None || b.plain.kind == Reading::Kind::None)
            return false;
        for (const Tree &side : a.reading.writtenSides)
            if (math_notation::hasUnits(side))
                return false;
        QSet<QString> units;
        for (const Tree &side : b.reading.writtenSides)
            math_check_reading::unitsOf(side, units);
        for (const QString &u : units)
            if (!_plainKnowns->givenUnits.contains(u))
                return false;
        return true;
    }

    // A line of numbers alone related by "=" or "≈".
    static bool numericClaim(const Reading &r)
    {
        if (r.kind != Reading::Kind::Equations || r.sides.size() < 2 || r.calculus)
            return false;
        for (const Tree &side : r.sides)
            if (!isConstant(side))
                return false;
        return true;
    }
    // The last step, with the values a system's steps found one by one.
    std::optional<Step> endStep() const;
    // What the engine decided of each step, with second looks for steps
    // that follow from several before them.
    std::vector<std::optional<bool>> engineVerdicts();
    // The operations for what the first wrong step should be.
    void planHint(size_t k, const QString &outside);
    QString hintText(std::optional<size_t> firstError);
    QString referenceNext(int lastRight, const Reading *from) const;
    QString changeOf(size_t i, const Check &c) const;
    std::optional<QString> solvingChange(const Reading &r, const Reading *before, const Check &c) const;
    QString hintFor(size_t i) const;
    bool finishedForm(const Step &last) const;

    // What became of each step: the engine's verdict, the one taken (the
    // opinion's where the engine could not decide), and the exercise's.
    struct Outcome {
        std::vector<std::optional<bool>> engine, ok;
        std::vector<QString> outside;               // why a step's value is outside the domain, or ""
        std::vector<std::optional<size_t>> carries; // the wrong step whose error a step carries
        std::optional<size_t> firstError;
        int breaks = 0, open = 0;
        bool finished = false;
        QString verdict;
    };
    // Runs the steps' checks and decides each step and the exercise.
    Outcome decideSteps(const Opinion *opinion, bool *overruled);
    // What the first wrong step should be (hint) and how to go on from the
    // last right one (returned): the reference's next step, else the engine's.
    QString correctionFor(const Outcome &o, const Opinion *opinion, QString &hint);
    // The engine's operation for the step after from: its equations solved,
    // or its value worked out; nextText reads it once the jobs have run.
    struct NextStep {
        std::optional<size_t> solve, value, set;
    };
    NextStep planNext(const Reading &from);
    QString nextText(const NextStep &next, const Reading *from) const;
    // Each step's object: ok, its LaTeX and its comment.
    json::Array stepObjects(const Outcome &o, const Opinion *opinion, const QString &hint) const;

    bool _english;
    bool _finishNote;
    std::optional<Knowns> _plainKnowns;
    json::Array _where; // the statement's equations: their domain holds in every step
    Jobs _jobs;
    StatementRead _statement;
    std::vector<Step> _reference;
    std::optional<Step> _result;
    std::vector<Step> _steps;
    std::vector<Check> _checks;
    std::vector<std::optional<bool>> _ok;

    // Values a solved step gives, checked against where the statement's
    // equations are defined: the op and the value as written.
    void addDomainChecks(std::vector<std::vector<std::pair<size_t, QString>>> &ops);
    // Why a step's value is outside the domain, worded; "" when it is not.
    // followed: the step follows from the one before (a value that does
    // not solve the equation is then worth saying).
    QString outsideDomain(const std::vector<std::pair<size_t, QString>> &ops, bool followed) const;
    // Steps after a wrong one that follow from the step before them but not
    // from the statement: the wrong step whose error each carries.
    std::vector<std::optional<size_t>> carried(const std::vector<std::optional<bool>> &engine);

    // Hints for the first wrong step.
    std::optional<size_t> _hintSolve, _hintValue, _hintAt, _hintSet;
    // The set of the statement's inequality (its one letter), as an op.
    std::optional<size_t> planSet(const Reading &r)
    {
        const auto set = r.asSet();
        if (set.empty() || _statement.unknowns.size() != 1)
            return std::nullopt;
        return _jobs.add(math_check_sets::setOp(set, nullptr, _statement.unknowns.front(), _where));
    }
    QString setText(std::optional<size_t> op) const
    {
        return op ? inMath(math_check_sets::setLatex(_jobs.field(*op, "intervals"), _statement.unknowns.front(), _english))
                  : QString();
    }
    QString _hintLeft;
    bool _hintConstant = false;
    bool _hintZero = false; // the hint is a product equal to zero

    // The value of an expression in a form ("expanded", "factored").
    size_t valueIn(const Tree &e, const char *form)
    {
        json::Object op = valueOp(e);
        op["form"] = form;
        return _jobs.add(std::move(op));
    }
};



QString shownLatex(const Step &s)
{
    return s.read.latex.contains(u'$') ? s.read.latex : inMath(s.read.latex);
}


bool Checker::finishedForm(const Step &last) const
{
    const Reading &r = last.reading;
    if (r.kind == Reading::Kind::Solutions)
        return true;
    if (r.kind == Reading::Kind::Inequality)
        return r.solvedInequality();
    if (r.kind == Reading::Kind::None || r.writtenSides.empty())
        return r.kind == Reading::Kind::Equations && r.solvedForm;
    // An equation is finished once solved for its unknown.
    if (r.kind == Reading::Kind::Equations && !r.calculus && _statement.goal != Goal::Expression)
        return r.solvedForm;
    const Tree &end = r.writtenSides.back();
    if (contains(r.sides.back(), kCalculus) || contains(end, {QStringLiteral("call")}))
        return false;
    if (r.kind == Reading::Kind::Equations && r.writtenSides.size() == 2 && headOf(r.writtenSides[0]) == QLatin1String("v")
        && !math_notation::variablesOf(r.sides.back()).isEmpty() && _statement.goal == Goal::Equations)
        return false; // a letter still in terms of another
    if (isConstant(r.sides.back()))
        return math_check_sets::plainNumber(end) || math_check_sets::closedForm(end);
    if (_statement.factor)
        return math_check_sets::factoredForm(end);
    if (_statement.expand)
        return expandedForm(end);
    return true;
}

void Checker::addDomainChecks(std::vector<std::vector<std::pair<size_t, QString>>> &ops)
{
    if (!_statement.target || !_statement.target->hasEquations())
        return;
    json::Array where;
    for (const auto &[l, r] : _statement.target->equations) {
        where.push_back(l);
        where.push_back(r);
    }
    const Equations eqs = original();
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
        ops[i].emplace_back(_jobs.add(std::move(op)), shown);
    };
    for (size_t i = 0; i < _steps.size(); ++i) {
        const Reading &r = _steps[i].reading;
        if (_steps[i].aside)
            continue;
        // Values written rounded are judged to their last place elsewhere.
        checkEquation = r.decimals < 0;
        if (r.kind == Reading::Kind::Solutions) {
            for (size_t k = 0; k < r.values.size() && k < r.written.size(); ++k)
                if (isConstant(r.values[k]))
                    add(i, {{r.variable, r.values[k]}},
                        inMath(math_notation::latexOf(r.written[k].first) + QStringLiteral(" = ")
                               + math_notation::latexOf(r.written[k].second)));
        } else if (r.kind == Reading::Kind::Equations && r.solvedForm && !r.calculus && !r.noSolution) {
            std::map<QString, Tree> at;
            for (const auto &[l, rr] : r.equations) {
                const bool letterLeft = headOf(l) == QLatin1String("v");
                at[textAt(letterLeft ? l : rr, 1)] = letterLeft ? rr : l;
            }
            add(i, at, inMath(_steps[i].read.latex));
        }
    }
}

QString Checker::outsideDomain(const std::vector<std::pair<size_t, QString>> &ops, bool followed) const
{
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
        if (k == "equation") {
            const json::Value *l = _jobs.field(op, "left");
            const json::Value *r = _jobs.field(op, "right");
            const QString sides = l && r && l->is_array() && r->is_array()
                                      ? inMath(valueLatex(*l) + QStringLiteral(" \\ne ") + valueLatex(*r))
                                      : QString();
            return say(Word::Fails, _english, shown).replace(QStringLiteral("%2"), sides);
        }
        return say(k == "root" ? Word::Root : k == "log" ? Word::Log : Word::Denominator, _english, shown)
            .replace(QStringLiteral("%2"), what);
    }
    return {};
}

std::vector<std::optional<size_t>> Checker::carried(const std::vector<std::optional<bool>> &engine)
{
    std::vector<std::optional<size_t>> out(_steps.size());
    if (!_statement.target)
        return out;
    std::optional<size_t> wrong;
    std::vector<std::pair<size_t, std::vector<std::vector<size_t>>>> looks;
    for (size_t i = 0; i < _steps.size(); ++i) {
        if (engine[i] == false) {
            wrong = i;
            continue;
        }
        if (!wrong || engine[i] != true || _steps[i].aside || _steps[i].reading.kind == Reading::Kind::None)
            continue;
        out[i] = wrong;
        looks.emplace_back(i, follows(*_statement.target, _steps[i].reading, nullptr));
    }
    _jobs.run();
    // Right from the statement too: the work found its way back.
    for (const auto &[i, alternatives] : looks)
        if (decide(alternatives) == true)
            out[i].reset();
    return out;
}

// The change of a step that solves the original's kinds of equation: a
// root squared away, logarithms joined or undone, exponents compared, and
// candidates dropped.
std::optional<QString> Checker::solvingChange(const Reading &r, const Reading *before, const Check &c) const
{
    if (!before || !before->hasEquations())
        return std::nullopt;
    if (c.candidates) {
        // The values the step before had that this one leaves out.
        const json::Value *list = _jobs.field(*c.candidates, "solutions");
        QStringList dropped;
        if (list && list->is_array() && list->get_array().size() > r.equations.size())
            for (const json::Value &s : list->get_array())
                for (const auto &entry : s.is_object() ? s.get_object() : json::Object()) {
                    bool kept = false;
                    for (const auto &[l, value] : r.equations)
                        kept = kept || valueLatex(value) == valueLatex(entry.value());
                    if (!kept)
                        dropped << inMath(math_notation::latexOf(math_notation::variable(json::qstr(std::string_view(entry.key()))))
                                          + QStringLiteral(" = ") + valueLatex(entry.value()));
                }
        if (!dropped.isEmpty())
            return say(Change::Drop, _english, dropped.join(QStringLiteral(", ")));
    }
    if (const std::optional<Change> rule = solvingRuleOf(before->equations, r.equations))
        return say(*rule, _english);
    return std::nullopt;
}

QString Checker::changeOf(size_t i, const Check &c) const
{
    const Reading &r = _steps[i].reading;
    if (c.posed)
        return say(Change::Pose, _english);
    if (_steps[i].aside)
        return say(Change::Compute, _english);
    if (_steps[i].antiderivative)
        return say(Change::Antiderivative, _english);
    if (r.noSolution)
        return say(Change::NoSolution, _english);
    if (r.kind == Reading::Kind::Inequality) {
        QString change = _jobs.bothSidesChange(c.dL, c.dR, c.qL, c.qR, _english).value_or(say(Change::Transform, _english));
        // Both sides multiplied or divided by a negative number.
        const std::optional<Tree> q = c.qL ? _jobs.valueOf(*c.qL) : std::nullopt;
        const std::optional<QString> factor = q ? rationalOf(*q) : std::nullopt;
        if (factor && factor->startsWith(u'-'))
            change += u' ' + say(Word::Flip, _english);
        return change;
    }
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
    if (r.calculus) {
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
    if (const std::optional<QString> change = solvingChange(r, before, c))
        return *change;
    if (const std::optional<QString> change = _jobs.bothSidesChange(c.dL, c.dR, c.qL, c.qR, _english))
        return *change;
    // Each side rewritten on its own.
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
    if (r.kind == Reading::Kind::Solutions) {
        // From a product equal to zero.
        if (before && before->written.size() == 1 && productOfSums(before->written.front().first)
            && isConstant(before->written.front().second))
            return say(Change::ZeroProduct, _english);
        if (before && before->written.size() == 1 && headOf(before->written.front().first) == QLatin1String("*")
            && contains(before->written.front().first, {QStringLiteral("+")}))
            return say(Change::ZeroProduct, _english);
        return say(Change::Quadratic, _english);
    }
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
    if (context && r.written.size() == 1 && context->written.size() == 1 && r.written.front().first == context->written.front().first)
        return say(Change::Simplify, _english);
    return say(Change::Transform, _english);
}

void Checker::planChecks()
{
    const QStringList school = math_school_formulas::schoolFormulaLatex();
    const Reading *before = _statement.target ? &*_statement.target : nullptr;
    int beforeIndex = -1;
    // The letters the statement and the steps so far have used.
    QSet<QString> seen(_statement.knowns.letters.begin(), _statement.knowns.letters.end());
    for (const auto &[name, value] : _statement.knowns.given)
        seen << name;
    for (size_t i = 0; i < _steps.size(); ++i) {
        Check c;
        c.context = beforeIndex;
        const Reading &r = _steps[i].reading;
        if (_steps[i].aside) {
            // Its worked-out sides agree with its value; the letter itself
            // cannot be told from the statement.
            for (size_t k = headOf(r.writtenSides[0]) == QLatin1String("v") ? 1 : 0; k + 1 < r.sides.size(); ++k)
                if (isConstant(r.sides[k]))
                    c.alternatives.push_back({_jobs.equal(r.sides[k], r.sides.back())});
            if (c.alternatives.size() > 1) {
                std::vector<size_t> all;
                for (const auto &ops : c.alternatives)
                    all.insert(all.end(), ops.begin(), ops.end());
                c.alternatives = {all};
            }
            c.implied = true; // the equations stay what the next step follows from
            _checks.push_back(std::move(c));
            continue;
        }
        // Numbers alone ("40 \cdot 0,15 = 6"): true or false as they stand,
        // whatever the words around them.
        const bool claim = numericClaim(r);
        if (claim) {
            std::vector<size_t> ops;
            const int decimals = decimalsOf(r.writtenSides.back());
            for (size_t k = 1; k < r.sides.size(); ++k)
                ops.push_back(_jobs.equal(r.sides[0], r.sides[k], {}, k + 1 == r.sides.size() ? decimals : -1));
            c.alternatives.push_back(std::move(ops));
        }
        else if (before)
            c.alternatives = follows(*before, r, &c);
        if (!claim && before && beforeIndex >= 0 && plainAllowed(_steps[size_t(beforeIndex)], _steps[i]))
            for (auto &ops : follows(_steps[size_t(beforeIndex)].plain, _steps[i].plain, nullptr))
                c.alternatives.push_back(std::move(ops));
        // Inside a system, the step just before may be all it follows from.
        if (!claim && i > 0 && beforeIndex != int(i) - 1 && _steps[i - 1].reading.kind != Reading::Kind::None) {
            for (auto &ops : follows(_steps[i - 1].reading, r, nullptr))
                c.alternatives.push_back(std::move(ops));
            // Its wording: what was done to both sides of that one.
            const Reading &p = _steps[i - 1].reading;
            if (!c.dL && p.kind == Reading::Kind::Equations && p.equations.size() == 1 && r.kind == Reading::Kind::Equations
                && r.equations.size() == 1) {
                const auto &[l1, r1] = p.equations.front();
                const auto &[l2, r2] = r.equations.front();
                c.dL = _jobs.value(minus(l2, l1));
                c.dR = _jobs.value(minus(r2, r1));
                c.qL = _jobs.value(over(l2, l1));
                c.qR = _jobs.value(over(r2, r1));
            }
        }
        // The first step may also be one of the reference's.
        if (i == 0 && before)
            for (const Step &ref : _reference)
                if (shapeOf(ref.reading) == shapeOf(r) && !shapeOf(r).isEmpty())
                    c.alternatives.push_back({});
        if (!before && r.calculus && r.sides.size() >= 2) {
            // A derivative, integral or limit worked out on its own line:
            // its sides are equal.
            std::vector<size_t> ops;
            for (size_t k = 1; k < r.sides.size(); ++k)
                ops.push_back(_jobs.equalUpToConstant(r.sides[0], r.sides[k]));
            c.alternatives.push_back(std::move(ops));
        } else if (!before && r.kind != Reading::Kind::None && !claim) {
            // A step that states the exercise's equation: a step of the
            // reference, or a formula the engine knows.
            c.posed = true;
            for (const Step &ref : _reference)
                for (auto &ops : follows(ref.reading, r, nullptr))
                    c.alternatives.push_back(std::move(ops));
            poseAlternatives(c, r, school);
        } else if (r.kind == Reading::Kind::Equations && !_steps[i].aside) {
            // A step that brings in a letter nothing before it has poses a
            // formula: right when the engine knows it, else open.
            bool fresh = false;
            for (const auto &[l, rr] : r.written)
                for (const Tree &t : {l, rr})
                    for (const QString &v : math_notation::variablesOf(t))
                        fresh = fresh || !seen.contains(QString(v).remove(u'\''));
            if (fresh) {
                c.posed = true;
                poseAlternatives(c, r, school);
            }
        }
        for (const auto &[l, rr] : r.written)
            for (const Tree &t : {l, rr})
                for (const QString &v : math_notation::variablesOf(t))
                    seen << v;
        // A solved step after equations of the original's unknown: the values
        // the step before had, to name those it drops.
        if (!claim && before && before->hasEquations() && (r.kind == Reading::Kind::Solutions || r.solvedForm) && !original().empty()) {
            const QStringList vars = unknownsOf(before->equationsForSolving());
            if (vars.size() == 1)
                c.candidates = _jobs.solve(before->equationsForSolving(), vars);
        }
        // The steps after an antiderivative work on the statement's integral.
        c.implied = c.implied || _steps[i].antiderivative;
        _checks.push_back(std::move(c));
        if (r.kind != Reading::Kind::None && !_checks.back().implied) {
            before = &_steps[i].reading;
            beforeIndex = int(i);
        }
    }
}

std::optional<Step> Checker::endStep() const
{
    std::optional<Step> end;
    size_t last = _steps.size();
    while (last > 0 && _steps[last - 1].aside)
        --last;
    if (last > 0) {
        end = _steps[last - 1];
        // Values found one by one from a system: each solved step since the
        // system, the latest for each unknown.
        if (end->reading.kind == Reading::Kind::Equations && end->reading.solvedForm && _checks[last - 1].implied) {
            for (size_t i = last - 1; i-- > 0;) {
                const Reading &r = _steps[i].reading;
                if (!_checks[i].implied)
                    break;
                if (_steps[i].aside || r.kind != Reading::Kind::Equations || !r.solvedForm)
                    continue;
                bool fresh = true;
                for (const auto &[l, rr] : r.written)
                    for (const auto &[l2, r2] : end->reading.written)
                        fresh = fresh && l != l2 && rr != r2;
                if (!fresh)
                    continue;
                end->reading.equations.insert(end->reading.equations.begin(), r.equations.begin(), r.equations.end());
                end->reading.written.insert(end->reading.written.begin(), r.written.begin(), r.written.end());
                end->reading.sides.clear();
                end->reading.writtenSides.clear();
            }
        }
    }
    return end;
}

std::vector<std::optional<bool>> Checker::engineVerdicts()
{
    const size_t n = _steps.size();
    std::vector<std::optional<bool>> engine(n);
    for (size_t i = 0; i < n; ++i) {
        engine[i] = decide(_checks[i].alternatives);
        // A step that states the equation is right when known, else open.
        if (_checks[i].posed && engine[i] == false)
            engine[i] = std::nullopt;
    }
    // A step that does not follow from the one before may follow from
    // several: from the statement and the steps before it together (a value
    // found two steps earlier put in). Such a look only proves a step right:
    // what it cannot tell leaves the step as it was. The steps not proven
    // wrong count: an open one keeps the verdict from "correct" anyway, and
    // a right step after it is never made wrong. In order, so that a step
    // proven so may serve the next.
    constexpr int kMaxSecondLooks = 12;
    int looks = 0;
    for (size_t i = 0; i < n && looks < kMaxSecondLooks; ++i) {
        const Reading &r = _steps[i].reading;
        if (engine[i] == true || _steps[i].aside || !r.hasEquations())
            continue;
        std::vector<std::vector<size_t>> second;
        Equations known;
        if (_statement.target && _statement.target->hasEquations())
            known = _statement.target->equationsForSolving();
        std::map<QString, Tree> found; // the values found before it ("x = 4")
        size_t fromSteps = 0;
        for (size_t j = 0; j < i; ++j) {
            const Reading &before = _steps[j].reading;
            if (engine[j] == false || !before.hasEquations())
                continue;
            const Equations e = before.equationsForSolving();
            known.insert(known.end(), e.begin(), e.end());
            ++fromSteps;
            if (before.kind == Reading::Kind::Equations && before.solvedForm)
                for (const auto &[letter, value] : before.equations)
                    found[textAt(letter, 1)] = value;
        }
        if (fromSteps > 0) {
            Equations both = known;
            const Equations mine = r.equationsForSolving();
            both.insert(both.end(), mine.begin(), mine.end());
            second.push_back({_jobs.same(known, both, unknownsOf(both), _where)});
        }
        if (r.kind == Reading::Kind::Equations) {
            std::vector<size_t> ops;
            bool closed = true;
            for (const auto &[l, rr] : r.equations) {
                const Tree a = substituted(l, found), b = substituted(rr, found);
                closed = closed && math_notation::variablesOf(a).isEmpty() && math_notation::variablesOf(b).isEmpty();
                ops.push_back(_jobs.equal(a, b));
            }
            if (closed)
                second.push_back(std::move(ops));
        }
        if (second.empty())
            continue;
        _jobs.run();
        ++looks;
        if (decide(second) == true) {
            engine[i] = true;
            for (auto &ops : second)
                _checks[i].alternatives.push_back(std::move(ops));
        }
    }
    return engine;
}

void Checker::planHint(size_t k, const QString &outside)
{
    const Reading &s = _steps[k].reading;
    const Check &c = _checks[k];
    const Reading *context = c.context >= 0 ? &_steps[size_t(c.context)].reading
                                            : (_statement.target ? &*_statement.target : nullptr);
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
    } else if (worked) {
        // A value worked out aside: what its worked side comes to.
        _hintValue = _jobs.value(s.sides[*worked]);
        _hintLeft = math_notation::latexOf(s.writtenSides[0]);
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
            const QString solved = _jobs.solutionsLatex(*_hintSolve);
            const json::Value *list = _jobs.field(*_hintSolve, "solutions");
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
                _jobs.run();
            }
        }
    }
    if (const std::optional<size_t> index = _hintAt ? _hintAt : _hintValue) {
        if (const std::optional<Tree> v = _jobs.valueOf(*index)) {
            hint = inMath((_hintLeft.isEmpty() ? QString() : _hintLeft + QStringLiteral(" = ")) + valueLatex(*v)
                          + (_hintConstant ? QStringLiteral(" + C") : QString()) + (_hintZero ? QStringLiteral(" = 0") : QString()));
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

// The exercise's verdict from its steps': it is about what was decided, so a
// step that could not be told neither spoils right work nor makes it
// (known: there is a result or a target to reach).
QString verdictOf(size_t steps, int breaks, int open, bool finished, bool known)
{
    if (steps > 0 && breaks == 0 && finished && (open == 0 || known))
        return QStringLiteral("correct");
    // Nothing to reach and no answer in solved form: whether it is finished
    // cannot be told.
    if (steps > 0 && breaks == 0 && !known)
        return QStringLiteral("undecided");
    if (steps > 0 && breaks == 0 && open > 0)
        return QStringLiteral("undecided");
    if (steps > 0 && (breaks == 1 || breaks == 0))
        return QStringLiteral("partial");
    return QStringLiteral("incorrect");
}

Checker::Outcome Checker::decideSteps(const Opinion *opinion, bool *overruled)
{
    // Each step against the one before, and the end against the result.
    planChecks();
    // The end: the last step, with the values found one by one before it.
    const std::optional<Step> end = endStep();
    std::vector<std::vector<size_t>> reached;
    if (end) {
        if (_result)
            reached = follows(_result->reading, end->reading, nullptr, false);
        else if (_statement.target)
            reached = follows(*_statement.target, end->reading, nullptr, false);
    }
    std::vector<std::vector<std::pair<size_t, QString>>> domainOps(_steps.size());
    addDomainChecks(domainOps);
    _jobs.run();

    Outcome o;
    const size_t n = _steps.size();
    o.engine = engineVerdicts();
    // A value outside the statement's domain is wrong, whatever led to it.
    o.outside.resize(n);
    // Candidates listed before a later step picks among them are no answer yet.
    std::optional<size_t> lastSolving;
    for (size_t i = 0; i < n; ++i)
        if (!_steps[i].aside && _steps[i].reading.hasEquations())
            lastSolving = i;
    bool wrongBefore = false;
    for (size_t i = 0; i < n; ++i) {
        const bool followed = o.engine[i] != false && !wrongBefore;
        wrongBefore = wrongBefore || o.engine[i] == false;
        if (lastSolving && i < *lastSolving)
            continue;
        o.outside[i] = outsideDomain(domainOps[i], followed);
        if (!o.outside[i].isEmpty())
            o.engine[i] = false;
    }
    o.carries = carried(o.engine);
    // The opinion decides only what the engine could not.
    o.ok = o.engine;
    bool differed = false;
    for (size_t i = 0; i < n; ++i) {
        if (!opinion || i >= opinion->ok.size() || !opinion->ok[i])
            continue;
        if (o.engine[i])
            differed = differed || *o.engine[i] != *opinion->ok[i];
        else
            o.ok[i] = opinion->ok[i];
    }
    if (overruled)
        *overruled = differed;

    for (size_t i = 0; i < n; ++i) {
        if (o.carries[i])
            continue;
        if (o.ok[i] == false) {
            ++o.breaks;
            if (!o.firstError)
                o.firstError = i;
        } else if (!o.ok[i]) {
            ++o.open;
        }
    }
    if (end) {
        const std::optional<bool> got = decide(reached);
        if (_result || _statement.target)
            o.finished = got == true && finishedForm(*end);
        else
            o.finished = end->reading.solvedForm;
    }
    o.verdict = verdictOf(n, o.breaks, o.open, o.finished, _result || _statement.target);
    return o;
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

QString Checker::nextText(const NextStep &next, const Reading *from) const
{
    if (next.set) {
        const QString set = setText(next.set);
        return set == QLatin1String("$$") ? QString() : set;
    }
    if (next.solve) {
        const QString solved = _jobs.solutionsLatex(*next.solve);
        const json::Value *list = _jobs.field(*next.solve, "solutions");
        if (!solved.isEmpty())
            return inMath(solved);
        if (list && list->is_array() && list->get_array().empty())
            return say(Word::NoSolutionNext, _english);
    } else if (next.value) {
        if (const std::optional<Tree> v = _jobs.valueOf(*next.value)) {
            const Reading &f = *from;
            const bool named = f.writtenSides.size() >= 2 && contains(f.sides[0], kCalculus);
            const bool constant = headOf(*f.value()) == QLatin1String("i") && f.value()->get_array().size() == 3;
            return inMath((named ? math_notation::latexOf(f.writtenSides[0]) + QStringLiteral(" = ") : QString())
                          + valueLatex(*v) + (constant ? QStringLiteral(" + C") : QString()));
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
        correction = nextText(next, from);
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

json::Object Checker::run(const Opinion *opinion, bool *overruled)
{
    // First: the steps decided; then what the wrong step should be, and how to go on.
    const Outcome o = decideSteps(opinion, overruled);
    QString hint;
    const QString correction = correctionFor(o, opinion, hint);
    json::Object out;
    out["verdict"] = json::val(o.verdict);
    out["steps"] = stepObjects(o, opinion, hint);
    if (o.firstError)
        out["firstError"] = std::int64_t(*o.firstError);
    out["correction"] = json::val(correction);
    return out;
}

} // namespace

json::Object check(const Request &request, math_engine::Engine &engine, const std::function<bool()> &gone,
                   const Opinion *opinion, bool *overruled)
{
    Request clean = request;
    clean.statement = math_notation::cleaned(request.statement);
    clean.reference = math_notation::cleaned(request.reference);
    clean.work = math_notation::cleaned(request.work);
    Checker checker(clean, engine, gone);
    return checker.run(opinion, overruled);
}

QStringList stepsOf(const QString &work)
{
    QStringList out;
    for (const Step &s : stepsOfWork(math_notation::cleaned(work)))
        out << s.read.latex;
    return out;
}

} // namespace math_check
