/*
 * Turns exercises, read from a markdown page or handed over as statements with steps, into JSON
 * that explains each step, names the first wrong one and finishes work left unsolved. Nothing here
 * computes algebra itself: every exercise object queues questions in one shared batch and keeps
 * the index of each, and the answers can be read only after the batch has run. The order is
 * therefore fixed: plan, run, decide, run, plan the value for a hint, run if needed, decide late,
 * then build the objects. For a whole page, a second check and a solver may afterwards replace
 * what the batch decided, and formulas written in letters are matched against a table of school
 * formulas.
 */
#include "math_explain.h"

#include "math_check.h"
#include "math_engine.h"
#include "math/math_notation.h"
#include "math_school_formulas.h"
#include "math_tree.h"
#include "math/math_units.h"
#include "math_worked.h"
#include "math_worked_words.h"

#include <QHash>
#include <QRegularExpression>

#include <map>
#include <optional>
#include <vector>

namespace math_explain {

namespace {

using math_notation::Formula;
using math_notation::Statement;
using math_notation::Tree;
using namespace math_tree;
using math_tree::say; // beside this file's own wording
using math_school_formulas::SchoolFormula;
using math_school_formulas::schoolFormulas;

// ------------------------------------------------------------ wording

// The change from step to step is worded by math_tree::say; the rest here.
enum class Say { Issue, IssueNoHint, UnitsFine, UnitsWrong, UnitsOnly, LeftAsIs, Exercise, Formula, NotExplained, NotWorked };

// Looks up the Spanish and English pair and fills in only the placeholders the text has, so a
// caller may pass fewer arguments for a wording that needs none.
QString say(Say what, bool english, const QString &a = {}, const QString &b = {})
{
    // Keyed by int so the enum needs no hash function of its own. A new Say value must get an
    // entry here, since value() on a missing key gives a pair of null pointers and so an empty
    // text.
    static const QHash<int, std::pair<const char *, const char *>> table = {
        {int(Say::Issue), {"Este paso no se sigue del anterior: debería ser %1.",
                           "This step does not follow from the one before: it should be %1."}},
        {int(Say::IssueNoHint), {"Este paso no se sigue del anterior.", "This step does not follow from the one before."}},
        {int(Say::UnitsFine), {"Unidades del resultado: %1 (%2), como corresponde.",
                               "Units of the result: %1 (%2), as expected."}},
        {int(Say::UnitsWrong), {"Las unidades no cuadran: el resultado debería ser %1 y está en %2.",
                                "The units do not agree: the result should be %1 and it is in %2."}},
        {int(Say::UnitsOnly), {"El resultado se mide en %1.", "The result is measured in %1."}},
        {int(Say::LeftAsIs), {"Se dejaron como están estas líneas: %1.", "These lines were left as they are: %1."}},
        {int(Say::Exercise), {"Ejercicio %1", "Exercise %1"}},
        {int(Say::Formula), {"Fórmula", "Formula"}},
        {int(Say::NotExplained), {"Esta página no se puede explicar sin el servicio de IA: no tiene una ecuación, una expresión "
                                  "ni unos datos que el motor sepa resolver.",
                                  "This page cannot be explained without the AI service: it holds no equation, expression "
                                  "or data the engine can work out."}},
        {int(Say::NotWorked), {"El motor no pudo resolver y comprobar %1, así que no da ningún resultado.",
                               "The engine could not work out and check %1, so it gives no result."}},
    };
    // value() returns a temporary; binding it to a const reference keeps it alive for the rest of
    // the function.
    const auto &[es, en] = table.value(int(what));
    QString text = QString::fromUtf8(english ? en : es);
    // The two-argument arg() fills both places in one pass, so a "%2" that happens to be inside a
    // is not replaced in turn.
    if (text.contains(QLatin1String("%2")))
        return text.arg(a, b);
    if (text.contains(QLatin1String("%1")))
        return text.arg(a);
    return text;
}

// ------------------------------------------------------------ trees

// The tree for the algebra: numbers without their text, quantities in SI,
// π as the constant, the given values in place of their letters, the
// functions the statement defines opened where they are derived or applied.
Tree forAlgebra(const Tree &t, const std::map<QString, Tree> &given, const Definitions &defined = {})
{
    // Heads and plain values are not arrays; they end the recursion unchanged.
    if (!t.is_array())
        return t;
    const QString h = headOf(t);
    // Definitions are tried before the given values, so a letter that has both is opened as a
    // definition. The callback sends the pieces of the opened tree through this same function,
    // with the same givens and definitions.
    if (h == QLatin1String("v") || h == QLatin1String("d") || h == QLatin1String("call"))
        if (std::optional<Tree> opened = openedDefinition(t, defined, [&](const Tree &c) { return forAlgebra(c, given, defined); }))
            return *opened;
    if (h == QLatin1String("v")) {
        const QString name = textAt(t, 1);
        if (name == QStringLiteral("π"))
            return math_notation::node("c", {Tree("pi")});
        // The value goes in without another pass: what readStatement stores has already been
        // through this function, and what planExpectation adds comes from the engine's solution.
        if (auto it = given.find(name); it != given.end())
            return it->second;
        return t;
    }
    // Numbers and quantities are converted whole, so their children are not visited below.
    if (h == QLatin1String("n") || h == QLatin1String("u"))
        return math_notation::algebraic(t);
    json::Array out;
    // The node's head is a plain value and is copied; only array children are rebuilt.
    for (const Tree &c : t.get_array())
        out.push_back(c.is_array() ? forAlgebra(c, given, defined) : c);
    return Tree(std::move(out));
}

// ------------------------------------------------------------ the engine's jobs

// ------------------------------------------------------------ the page's lines

struct Step {
    QString latex;            // as written
    std::optional<Formula> formula;
    QString textBefore;       // the text line just before it
};

// One exercise as it was split from the page. When text is empty, ExerciseWork takes the first
// step as the statement instead.
struct Exercise {
    QString title;
    QStringList text;         // statement lines
    std::vector<Step> steps;
};

struct Page {
    std::vector<Exercise> exercises;
    QStringList leftAsIs;
    // Every formula of the page (inline ones too) with the text before it.
    std::vector<Step> formulas;
};

// The content may not hold a dollar or a line break, and an escaped dollar neither opens nor
// closes a formula. From "con $v = 3$ y $t = 2$" a global match captures "v = 3" and then "t = 2".
const QRegularExpression &inlineFormula()
{
    static const QRegularExpression re(QStringLiteral("(?<!\\\\)\\$([^$\\n]+?)(?<!\\\\)\\$"));
    return re;
}

// The formula of a line that holds one formula alone ("$…$", "$$…$$",
// "\[…\]", perhaps after a bullet and before a sentence's full stop).
std::optional<QString> formulaLine(const QString &line)
{
    // Anchored at both ends, so a line that mixes words and a formula does not match and is
    // treated as text. "- $x = 2$." gives "x = 2"; "Si $x = 2$ entonces" gives nothing.
    static const QRegularExpression re(QStringLiteral(
        "^(?:[-*]\\s+)?(?:\\$\\$(.+?)\\$\\$|(?<!\\\\)\\$([^$]+?)(?<!\\\\)\\$|\\\\\\[(.+?)\\\\\\])\\s*[.,;:]?$"));
    const QRegularExpressionMatch m = re.match(line.trimmed());
    if (!m.hasMatch())
        return std::nullopt;
    // Each kind of delimiter has its own group and the groups of the alternatives not taken have
    // length zero, so the first non-empty one is the formula.
    for (int i = 1; i <= 3; ++i)
        if (m.capturedLength(i) > 0)
            return m.captured(i).trimmed();
    return std::nullopt;
}

std::optional<Formula> read(const QString &latex)
{
    // TooLarge goes up: the exercise is too long to work on here.
    return math_notation::readLatex(latex);
}

// Goes through the lines once with three pieces of state: the exercise being filled, the page so
// far and the last text line seen. A heading, a keyword or a number starts a new exercise; what is
// left of the line is then taken as a step if it is one formula alone, and as text if not.
Page readPage(const QString &markdown, bool english)
{
    static const QRegularExpression heading(QStringLiteral("^#{1,6}\\s+(.*)$"));
    static const QRegularExpression keyword(QStringLiteral("^(?:ejercicio|problema|exercise|problem)\\b"),
                                            QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression numbered(QStringLiteral("^(\\d{1,3})[.)]\\s+(.*)$"));
    static const QRegularExpression lettered(QStringLiteral("^([a-h])\\)\\s+(.*)$"));

    Page page;
    Exercise current;
    QString textBefore;
    // Keeps an exercise only when it has text or steps, then resets it, which is also what makes
    // current usable again after the move.
    const auto close = [&] {
        if (!current.steps.empty() || !current.text.isEmpty())
            page.exercises.push_back(std::move(current));
        current = Exercise{};
    };
    // A title with nothing under it is overwritten by the next one: "# Tema 2" followed directly
    // by "Ejercicio 1: Resuelve" gives one exercise titled "Ejercicio 1".
    const auto startExercise = [&](const QString &title) {
        if (!current.steps.empty() || !current.text.isEmpty())
            close();
        current.title = title;
    };

    QStringList lines = markdown.split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString line = lines[i];
        if (line.endsWith(u'\r'))
            line.chop(1);
        QString trimmed = line.trimmed();
        if (trimmed.isEmpty())
            continue;
        // A display formula over several lines.
        if (trimmed == QLatin1String("$$") || trimmed == QLatin1String("\\[")) {
            // The lines up to the closing mark are joined into a single "$$…$$" line, so the code
            // below treats it like a formula written on one line. Without a closing mark neither
            // trimmed nor i changes, and the opening line goes on as ordinary text.
            const QString end = trimmed == QLatin1String("$$") ? QStringLiteral("$$") : QStringLiteral("\\]");
            QStringList body;
            qsizetype j = i + 1;
            while (j < lines.size() && lines[j].trimmed() != end)
                body << lines[j++];
            if (j < lines.size()) {
                trimmed = QStringLiteral("$$") + body.join(u' ') + QStringLiteral("$$");
                i = j;
            }
        }
        QString rest = trimmed;
        if (const QRegularExpressionMatch m = heading.match(trimmed); m.hasMatch()) {
            startExercise(m.captured(1).trimmed());
            // The heading also counts as the text before the next formula, so a formula right
            // under it can take its name in explain().
            textBefore = m.captured(1).trimmed();
            continue;
        }
        if (keyword.match(trimmed).hasMatch()) {
            // "Ejercicio 1: Resuelve" splits into the title "Ejercicio 1" and the rest "Resuelve".
            // Without a colon the whole line is the title and nothing is left to read.
            const qsizetype colon = trimmed.indexOf(u':');
            QString title = colon > 0 ? trimmed.left(colon) : trimmed;
            rest = colon > 0 ? trimmed.mid(colon + 1).trimmed() : QString();
            // A long title is really the statement itself: it is cut to 80 characters for the
            // title, and the whole line is kept as text so that no words are lost.
            if (title.size() > 80) {
                title = title.left(80);
                rest = trimmed;
            }
            if (title.endsWith(u'.'))
                title.chop(1);
            startExercise(title.trimmed());
        } else if (QRegularExpressionMatch m = numbered.match(trimmed); m.hasMatch()) {
            startExercise(say(Say::Exercise, english, m.captured(1)));
            // "3) Calcula $x$" becomes the title "Exercise 3" (or its Spanish form) and the text
            // "Calcula $x$". The patterns ask for a space after the mark, so a line starting with
            // "3.5" is not taken for a number of exercise.
            rest = m.captured(2).trimmed();
        } else if (QRegularExpressionMatch n = lettered.match(trimmed); n.hasMatch()) {
            startExercise(say(Say::Exercise, english, n.captured(1)));
            rest = n.captured(2).trimmed();
        }
        if (rest.isEmpty())
            continue;
        if (const std::optional<QString> latex = formulaLine(rest)) {
            Step step{*latex, read(*latex), textBefore};
            // A formula that cannot be read is listed as left alone but still becomes a step, so
            // the exercise keeps its written lines in order.
            if (!step.formula)
                page.leftAsIs << rest;
            // The copy for the page's formula list must come before the move into the exercise.
            page.formulas.push_back(step);
            current.steps.push_back(std::move(step));
            continue;
        }
        // A text line: the statement before the steps; after them it is a
        // note left as it is.
        auto it = inlineFormula().globalMatch(rest);
        // These formulas get the text of an earlier line, because textBefore takes this line's
        // words only after the loop.
        while (it.hasNext()) {
            const QString latex = it.next().captured(1).trimmed();
            Step step{latex, read(latex), textBefore};
            page.formulas.push_back(std::move(step));
        }
        if (current.steps.empty())
            current.text << rest;
        else
            page.leftAsIs << rest;
        // Keeps the words of the line as a possible name for the formula after it: "La ley es $F =
        // m a$:" loses the formula, then the colon, and leaves "La ley es". It is not cleared
        // after a formula, so several formulas in a row share the same text.
        QString before = rest;
        before.remove(inlineFormula());
        before = before.trimmed();
        while (before.endsWith(u':') || before.endsWith(u'.') || before.endsWith(u','))
            before.chop(1);
        textBefore = before.trimmed();
    }
    // The last exercise has no later title to close it.
    close();
    return page;
}

// ------------------------------------------------------------ one exercise

// Equations of a formula's system: each statement with two or more sides
// gives "first side = each later side".
std::vector<std::pair<Tree, Tree>> equationsOfSystem(const std::vector<Statement> &system)
{
    std::vector<std::pair<Tree, Tree>> out;
    for (const Statement &s : system) {
        if (s.sides.size() < 2)
            continue;
        // One relation other than "=" drops the whole statement, so a mixed chain gives no pairs
        // at all. "a = b = c" gives (a, b) and (a, c).
        bool allEqual = true;
        for (const QString &r : s.relations)
            if (r != QLatin1String("="))
                allEqual = false;
        if (!allEqual)
            continue;
        for (size_t k = 1; k < s.sides.size(); ++k)
            out.emplace_back(s.sides[0], s.sides[k]);
    }
    return out;
}

// True when every statement starts with a lone letter and ends in a constant. Sides in between do
// not matter, so "x = 6/2 = 3" counts as solved; an empty system does not.
bool isSolvedForm(const std::vector<Statement> &system)
{
    if (system.empty())
        return false;
    for (const Statement &s : system)
        if (s.sides.size() < 2 || headOf(s.sides.front()) != QLatin1String("v") || !isConstant(s.sides.back()))
            return false;
    return true;
}

struct Explained {
    json::Object object;
};

// One exercise from plan to JSON. The constructor only queues questions, decide() needs the first
// run, planExpectation() and decideLate() the second, and decideLate() also the third when
// planExpectation() returned true. It keeps a reference to the batch, which must outlive it. The
// adopt methods come last, as they replace what was decided before.
class ExerciseWork {
public:
    // Any language other than "en" is answered in Spanish. readStatement() must run before
    // planSteps(), which relies on the givens, the definitions and the statement's system it fills
    // in.
    ExerciseWork(Exercise exercise, const Request &request, Jobs &batch)
        : _ex(std::move(exercise)), _english(request.language == QLatin1String("en")), _general(request.general), _batch(batch)
    {
        readStatement();
        planSteps();
    }

    // After the batch ran: the explanations, issues and the work finished.
    void decide()
    {
        // Every step gets its verdict before the issue is looked for, because planIssueAndFinish()
        // reads the verdicts of all steps. Without the general flag no issue or ending is planned,
        // and decideLate() then finds nothing to do.
        for (size_t i = 0; i < _plans.size(); ++i)
            explainStep(i);
        if (_general)
            planIssueAndFinish();
    }

    void decideLate()
    {
        if (_issueStep >= 0) {
            QString hint;
            // The wrong step's own left side with its right value is the preferred hint; the
            // solution of the equations before it is the fallback. From 2x = 6, a step 4x = 10
            // gets the hint that 4x is 12, rather than x = 3.
            if (_expectIndex) {
                if (const std::optional<Tree> v = _batch.valueOf(*_expectIndex))
                    hint = inMath(_expectLeft + QStringLiteral(" = ") + valueLatex(*v)
                                  + (_expectConstant ? QStringLiteral(" + C") : QString()));
            }
            if (hint.isEmpty() && _solveIndex)
                hint = solutionsLatex(*_solveIndex);
            _issue = hint.isEmpty() ? say(Say::IssueNoHint, _english) : say(Say::Issue, _english, hint);
        } else if (_solveIndex && _finish) {
            const QString solved = solutionsLatex(*_solveIndex);
            if (!solved.isEmpty()) {
                // Removes the delimiters that solutionsLatex() put around the formula: added steps
                // are stored bare, and result() puts the delimiters back.
                QString latex = solved.mid(1, solved.size() - 2);
                const json::Value *list = _batch.field(*_solveIndex, "solutions");
                // Two solutions show that the equation was quadratic even when its writing did
                // not: (x − 1)(x + 2) = 0 has no square for degreeTwo() to find, but its two
                // solutions choose the quadratic wording here.
                const bool two = list && list->is_array() && list->get_array().size() == 2;
                _added.push_back({latex, two ? say(Change::Quadratic, _english) : _finishSay});
            }
        }
    }

    // The exercise's steps checked as a student's own work: the check's
    // comment on each step is its explanation (the rule it used, what a
    // wrong one should be, or that it could not be told), and the check's
    // first error, when there is one, is the issue; a step the check does
    // not find wrong is never the issue.
    void adoptCheck(math_engine::Engine &engine, const std::function<bool()> &gone, const QString &language)
    {
        // Comments are matched to plans by position below, so both lists must have the same
        // length.
        if (_plans.empty() || _plans.size() != _statementSteps.size())
            return;
        QStringList lines;
        for (const Step &step : _statementSteps)
            lines << step.latex;
        json::Object checked;
        try {
            checked = math_check::check({_statement, QString(), lines.join(u'\n'), language, false}, engine, gone);
        } catch (const math_engine::TooLarge &) {
            // When the exercise is too large for the check, the batch's verdicts and explanations
            // stay as they are.
            return;
        }
        const json::Value *steps = checked.if_contains("steps");
        // A reply with another number of steps cannot be matched by position, so none of it is
        // used.
        if (!steps || !steps->is_array() || steps->get_array().size() != _plans.size())
            return;
        std::vector<bool> right(_plans.size());
        for (size_t i = 0; i < _plans.size(); ++i) {
            const json::Object *step = steps->get_array()[i].if_object();
            const json::Value *ok = step ? step->if_contains("ok") : nullptr;
            const json::Value *comment = step ? step->if_contains("comment") : nullptr;
            // Only a step the check calls right takes its comment; a step with ok false, null or
            // absent keeps the explanation explainStep() gave it.
            right[i] = ok && ok->is_bool() && ok->get_bool();
            if (right[i] && comment && comment->is_string() && !comment->get_string().empty())
                _plans[i].explanation = json::qstr(comment->get_string());
        }
        // Without the general flag only the explanations change; issues and added steps are left
        // alone.
        if (!_general)
            return;
        // Work the check found finished and right needs no steps added.
        if (const json::Value *verdict = checked.if_contains("verdict"); verdict && *verdict == json::Value("correct"))
            _added.clear();
        const json::Value *first = checked.if_contains("firstError");
        // A negative index becomes a huge size_t and fails this range test together with one past
        // the end, so the uses of _issueStep below stay inside both lists.
        if (first && first->is_int64() && size_t(first->get_int64()) < _plans.size()) {
            _issueStep = int(first->get_int64());
            const json::Value *comment = steps->get_array()[size_t(_issueStep)].get_object().if_contains("comment");
            _issue = comment && comment->is_string() ? json::qstr(comment->get_string()) : say(Say::IssueNoHint, _english);
            // Work with an error in it is not also finished for the student, so the added steps
            // go.
            _added.clear();
        } else if (_issueStep >= 0 && right[size_t(_issueStep)]) {
            // The batch had found this step wrong but the check calls it right: the check's word
            // wins and the issue is withdrawn.
            _issueStep = -1;
            _issue.clear();
        }
    }

    // A statement without steps of its own, worked out by the engine: its
    // steps and result take the place of any the plan added.
    void adoptWorked(math_engine::Engine &engine, const std::function<bool()> &gone)
    {
        // Applies only when there are no steps to judge. The steps found replace those
        // decideLate() may have added, and _workedResult then takes priority in result().
        if (!_plans.empty() || _statement.isEmpty())
            return;
        if (const std::optional<math_worked::Worked> w = math_worked::work(_statement, _english, engine, gone)) {
            _added = w->steps;
            _workedResult = w->result;
        }
    }

    // Whether each step follows from what is before it (none: the engine
    // cannot tell); a first formula taken for the statement has none.
    std::vector<std::optional<bool>> follows() const
    {
        std::vector<std::optional<bool>> out;
        // Puts an undecided entry in front so that positions match the steps as written. With
        // three steps and no statement text, the first becomes the statement, two are planned, and
        // the list is none, verdict, verdict.
        if (_statementSteps.size() < _ex.steps.size())
            out.emplace_back();
        for (const Plan &p : _plans)
            out.push_back(p.follows);
        return out;
    }

    // Written steps come first and are passed with false, added ones follow with true. The issue's
    // step number counts in the same list, so it also fits the "steps" array built here. An
    // exercise reports one issue at the most.
    json::Object object() const
    {
        json::Object out;
        out["title"] = json::val(_ex.title);
        out["statement"] = json::val(_statement);
        json::Array givens;
        for (const QString &g : _givensText)
            givens.push_back(json::val(g));
        out["givens"] = std::move(givens);
        out["unknown"] = json::val(unknown());
        json::Array steps;
        for (size_t i = 0; i < _plans.size(); ++i)
            steps.push_back(math_tree::stepObject(_plans[i].latex, _plans[i].explanation, false));
        for (const auto &[latex, explanation] : _added)
            steps.push_back(math_tree::stepObject(latex, explanation, true));
        out["steps"] = std::move(steps);
        out["result"] = json::val(result());
        out["unitsCheck"] = json::val(unitsCheck());
        json::Array issues;
        if (_issueStep >= 0) {
            json::Object issue;
            issue["step"] = _issueStep;
            issue["problem"] = json::val(_issue);
            issues.push_back(std::move(issue));
        }
        out["issues"] = std::move(issues);
        return out;
    }

private:
    // What is known about one step: its equations, the questions asked about it and, after the
    // first run, its verdict. The lists written and equations run in parallel, entry k of one
    // being the algebraic form of entry k of the other.
    struct Plan {
        QString latex;
        std::optional<Formula> formula;
        std::vector<std::pair<Tree, Tree>> equations; // for the algebra, givens in place
        std::vector<std::pair<Tree, Tree>> written;   // as written
        QStringList vars;
        QString kind; // "eq", "expr", "calc" (a derivative, limit or integral), "" not read
        // Positions of the questions in the batch; empty means the question was not asked. same
        // and equal give verdicts, dL and dR are the differences of the new and old sides, qL and
        // qR their quotients.
        std::optional<size_t> same, dL, dR, qL, qR, equal;
        std::vector<size_t> calculus; // a calculus step: one check per equation of its sides
        QString explanation;
        // True, false, or none when the engine could not tell or nothing was there to compare
        // with. Only false makes an issue.
        std::optional<bool> follows;
        int context = -2; // what the step is checked against: -1 the statement, k the step k, -2 none
        bool implied = false; // fewer equations than its context: a consequence of it
    };

    // Sorts the formulas inside the statement into given values, definitions and the system to
    // solve. A given goes no further, a definition may also serve as the system, and a later
    // system replaces an earlier one.
    void readStatement()
    {
        QString text = _ex.text.join(u' ').trimmed();
        auto it = inlineFormula().globalMatch(text);
        while (it.hasNext()) {
            const QString latex = it.next().captured(1).trimmed();
            const std::optional<Formula> f = read(latex);
            if (!f || f->chain.empty())
                continue;
            const std::vector<Statement> &system = f->chain.back();
            // A given: a letter equal to a number, perhaps with a unit, or
            // to a value without letters (an angle in degrees).
            if (system.size() == 1 && system[0].isEquation() && headOf(system[0].sides[0]) == QLatin1String("v")
                && (math_notation::isNumber(system[0].sides[1])
                    || (math_notation::variablesOf(system[0].sides[1]).isEmpty() && !math_notation::hasCalls(system[0].sides[1])
                        && isConstant(forAlgebra(system[0].sides[1], {}))))) {
                const QString name = textAt(system[0].sides[0], 1);
                // With "m = 2 kg" the letter m gets the converted value for the algebra, the
                // dimension of mass for unitsCheck(), and the text as written for the list of
                // givens.
                _given[name] = forAlgebra(system[0].sides[1], {});
                bool mismatch = false;
                if (auto d = math_notation::dimensionOf(system[0].sides[1], {}, mismatch); d && !mismatch)
                    _dimensions[name] = *d;
                _givenWithUnit = _givenWithUnit || math_notation::hasUnits(system[0].sides[1]);
                _givensText << inMath(latex);
                continue;
            }
            if (system.size() == 1)
                if (auto defined = definitionOf(system[0]))
                    _defined[defined->first] = defined->second;
            if (!equationsOfSystem(system).empty())
                _statementSystem = system;
        }
        _statementSteps = _ex.steps;
        // Text is empty here only when the exercise is made of formulas alone. The first one is
        // shown and used as the statement and leaves the steps, so it is not compared with itself.
        if (text.isEmpty() && !_statementSteps.empty()) {
            // No text: the first formula states the exercise.
            text = inMath(_statementSteps.front().latex);
            if (_statementSteps.front().formula && !_statementSteps.front().formula->chain.empty())
                _statementSystem = _statementSteps.front().formula->chain.back();
            _statementSteps.erase(_statementSteps.begin());
        }
        _statement = text;
        // Must wait until text is settled, since it may just have been filled from the first
        // formula.
        _within = math_worked::statedWithin(text);
    }

    // The letters still to be found, without the givens and π, sorted so that their order does not
    // depend on how the sides were written. It expects equations as written, where given letters
    // are still letters.
    QStringList unknownsOf(const std::vector<std::pair<Tree, Tree>> &equations) const
    {
        QStringList vars;
        for (const auto &[l, r] : equations)
            for (const Tree &t : {l, r})
                for (const QString &v : math_notation::variablesOf(t))
                    if (!_given.count(v) && v != QStringLiteral("π") && !vars.contains(v))
                        vars << v;
        vars.sort();
        return vars;
    }

    // The statement's own definitions stay as written there; the steps
    // open them.
    std::vector<std::pair<Tree, Tree>> algebraic(const std::vector<std::pair<Tree, Tree>> &equations, bool open = true) const
    {
        std::vector<std::pair<Tree, Tree>> out;
        for (const auto &[l, r] : equations)
            out.emplace_back(forAlgebra(l, _given, open ? _defined : Definitions{}),
                             forAlgebra(r, _given, open ? _defined : Definitions{}));
        return out;
    }

    // Builds one plan per step and queues the questions about it. With the statement 2x + 4 = 10
    // and the steps 2x = 6 and x = 3, the first step is compared with the statement (context -1)
    // and the second with the first step (context 0).
    void planSteps()
    {
        std::optional<Plan> previous;
        int previousIndex = -2;
        if (_statementSystem) {
            Plan p;
            p.written = equationsOfSystem(*_statementSystem);
            p.equations = algebraic(p.written, false);
            p.kind = QStringLiteral("eq");
            previous = p;
            previousIndex = -1;
        }
        // Kept apart because previous moves on with the steps, while the statement is needed later
        // for comparisons, for finishing the work and for the unknown's name.
        _statementPlan = previous;
        for (const Step &step : _statementSteps) {
            Plan p;
            p.latex = step.latex;
            p.formula = step.formula;
            if (step.formula && !step.formula->chain.empty()) {
                const auto &chain = step.formula->chain;
                const std::vector<Statement> &system = chain.back();
                p.written = equationsOfSystem(system);
                p.equations = algebraic(p.written);
                // Derivatives written with primes are opened for the algebra.
                bool calculus = false;
                for (const Statement &s : system)
                    for (const Tree &side : s.sides)
                        calculus = calculus || contains(side, {QStringLiteral("d"), QStringLiteral("l"), QStringLiteral("i")});
                // A function the statement defines may hide a derivative: f'(x) shows its "d" node
                // only once the definition is opened, so the algebraic form is searched as well.
                for (const auto &[l, r] : p.equations)
                    calculus = calculus || contains(l, {QStringLiteral("d")}) || contains(r, {QStringLiteral("d")});
                if (calculus && !p.equations.empty()) {
                    p.kind = QStringLiteral("calc");
                    // Compared up to a constant, because two correct antiderivatives of the same
                    // function may differ by one.
                    for (const auto &[a, b] : p.equations)
                        p.calculus.push_back(_batch.equalUpToConstant(a, b));
                } else if (!p.equations.empty()) {
                    p.kind = QStringLiteral("eq");
                    p.vars = unknownsOf(p.written);
                    // An equation that comes after a calculus step has no equation to be compared
                    // with; it keeps no context and is later explained as posed.
                    if (previous && previous->kind == QLatin1String("eq") && !previous->equations.empty()) {
                        p.context = previousIndex;
                        planComparison(*previous, p);
                    }
                } else if (system.size() == 1 && system[0].sides.size() == 1) {
                    p.kind = QStringLiteral("expr");
                    // A lone expression must equal the last right side before it. After A = 3·4,
                    // the line "12" is compared with 3·4.
                    if (previous && !previous->equations.empty()) {
                        p.context = previousIndex;
                        json::Object op;
                        op["op"] = "equal";
                        op["a"] = previous->equations.back().second;
                        op["b"] = forAlgebra(system[0].sides[0], _given);
                        p.equal = _batch.add(std::move(op));
                        // The expression continues the one before.
                        p.equations = {{previous->equations.back().first, forAlgebra(system[0].sides[0], _given)}};
                        p.written = {{previous->written.back().first, system[0].sides[0]}};
                    }
                }
            }
            _plans.push_back(p);
            // A step with fewer equations than a system before it follows from
            // that system; the system stays what later steps are checked against.
            if (!p.equations.empty() && (!previous || p.kind != QLatin1String("eq")
                                         || p.equations.size() >= previous->equations.size())) {
                previous = p;
                previousIndex = int(_plans.size()) - 1;
            }
        }
    }

    // Asks whether the step has the same solutions as the one before and, for single equations,
    // what was done to both sides.
    void planComparison(const Plan &before, Plan &p)
    {
        // The letters of both steps are joined, so one that disappeared on the way still counts as
        // an unknown.
        QStringList vars = p.vars;
        for (const QString &v : unknownsOf(before.written))
            if (!vars.contains(v))
                vars << v;
        json::Object same;
        same["op"] = "same";
        same["a"] = pairsOf(before.equations);
        if (p.equations.size() < before.equations.size()) {
            // Implied: adding it to the system leaves the solutions as they are.
            p.implied = true;
            // The step follows if adding it changes nothing: {x + y = 5, x − y = 1} has the
            // solution x = 3, y = 2 with or without 2x = 6, whereas adding 2x = 8 would leave no
            // solution.
            std::vector<std::pair<Tree, Tree>> both = before.equations;
            both.insert(both.end(), p.equations.begin(), p.equations.end());
            same["b"] = pairsOf(both);
        } else {
            same["b"] = pairsOf(p.equations);
        }
        same["vars"] = namesOf(vars);
        // Values outside an interval the statement states are no solutions.
        if (!_within.empty())
            same["within"] = _within;
        // With the statement's equation of one unknown, a step that squares a
        // root or drops a candidate the statement does not keep follows too.
        if (_statementPlan && _statementPlan->equations.size() == 1 && unknownsOf(_statementPlan->written).size() == 1)
            same["original"] = pairsOf(_statementPlan->equations);
        p.same = _batch.add(std::move(same));
        // From 2x + 4 = 10 to 2x = 6 both differences are −4; from 2x = 6 to x = 3 both quotients
        // are 1/2. changeOf() hands these four values to bothSidesChange() to word the step.
        if (before.equations.size() == 1 && p.equations.size() == 1) {
            const auto &[l1, r1] = before.equations.front();
            const auto &[l2, r2] = p.equations.front();
            p.dL = _batch.add(valueOp(minus(l2, l1)));
            p.dR = _batch.add(valueOp(minus(r2, r1)));
            p.qL = _batch.add(valueOp(over(l2, l1)));
            p.qR = _batch.add(valueOp(over(r2, r1)));
        }
    }

    // Returns a pointer into _plans or to _statementPlan, so it may be called only after
    // planSteps(), when the list no longer grows. Null means there was nothing to compare the step
    // with.
    const Plan *previousOf(size_t i) const
    {
        const int c = _plans[i].context;
        if (c == -1)
            return _statementPlan ? &*_statementPlan : nullptr;
        return c >= 0 ? &_plans[size_t(c)] : nullptr;
    }

    void explainStep(size_t i)
    {
        Plan &p = _plans[i];
        const Plan *before = previousOf(i);
        if (p.kind == QLatin1String("calc")) {
            // Right until a check says otherwise. The first check that is not true decides: false
            // makes the step wrong, an undecided one leaves it undecided.
            p.follows = true;
            for (const size_t check : p.calculus) {
                const std::optional<bool> equal = _batch.decision(check, "equal");
                if (!equal || !*equal) {
                    p.follows = equal;
                    break;
                }
            }
            QString latex = p.latex;
            p.explanation = latex.contains(QLatin1String("\\lim"))   ? say(Change::Limit, _english)
                            : latex.contains(QLatin1String("\\int")) ? say(Change::Integrate, _english)
                                                                     : say(Change::Derive, _english);
            return;
        }
        if (p.kind == QLatin1String("expr")) {
            // With nothing before it the expression has no question to read; its verdict stays
            // undecided and it is still explained as a computation.
            if (p.equal)
                p.follows = _batch.decision(*p.equal, "equal");
            p.explanation = say(Change::Compute, _english);
            return;
        }
        if (p.kind != QLatin1String("eq"))
            return;
        // The first equation of the work, or one after a calculus step, has no comparison: it only
        // sets the problem up.
        if (!before || !p.same) {
            p.explanation = say(Change::Pose, _english);
            return;
        }
        p.follows = _batch.decision(*p.same, "same");
        p.explanation = changeOf(*before, p);
    }

    // Picks the wording for a step from the most specific case to the most general, so the order
    // of the tests matters: going from 2x = 6 to x = 3 can be told as a division of both sides
    // before the solved form is considered.
    QString changeOf(const Plan &before, const Plan &p) const
    {
        // The same equations again (the statement's, written out to begin
        // the work): nothing was done to them yet.
        if (p.written == before.written)
            return say(Change::Pose, _english);
        if (const std::optional<QString> change = _batch.bothSidesChange(p.dL, p.dR, p.qL, p.qR, _english))
            return *change;
        // The givens put in their letters' place.
        bool hadGiven = false, hasGiven = false;
        // Looks at the equations as written, since the algebraic ones already have the numbers in
        // place. F = m·a followed by F = 2·3, with m and a given, is a substitution.
        for (const auto &[l, r] : before.written)
            for (const QString &v : math_notation::variablesOf(l) + math_notation::variablesOf(r))
                hadGiven = hadGiven || _given.count(v);
        for (const auto &[l, r] : p.written)
            for (const QString &v : math_notation::variablesOf(l) + math_notation::variablesOf(r))
                hasGiven = hasGiven || _given.count(v);
        if (hadGiven && !hasGiven)
            return say(Change::Substitute, _english);
        if (p.formula && isSolvedForm(p.formula->chain.back())) {
            // Both steps give the same letter a constant, as in x = 6/2 and then x = 3, so only
            // arithmetic was done.
            if (before.formula && !before.formula->chain.empty() && isSolvedForm(before.formula->chain.back())
                && before.written.front().first == p.written.front().first)
                return say(Change::Compute, _english);
            if (before.written.size() > 1)
                return say(Change::System, _english);
            if (degreeTwo(before))
                return say(Change::Quadratic, _english);
            return say(Change::Isolate, _english, inMath(math_notation::latexOf(p.written.front().first)));
        }
        if (p.implied)
            return say(Change::Combine, _english);
        // The same left side with a changed right side: the expression was only rewritten.
        if (p.written.size() == before.written.size() && p.written.size() == 1
            && p.written.front().first == before.written.front().first)
            return say(Change::Simplify, _english);
        return say(Change::Transform, _english);
    }

    // Searches the written trees for a power with exponent 2 over something that holds a letter.
    // x² and (x + 1)² count; 3² and x³ do not. The lambda takes itself as an argument because it
    // cannot call itself by name.
    static bool degreeTwo(const Plan &p)
    {
        const auto squared = [](const Tree &t, const auto &self) -> bool {
            if (headOf(t) == QLatin1String("^") && textAt(t.get_array()[2], 1) == QLatin1String("2")
                && contains(t.get_array()[1], {QStringLiteral("v")}))
                return true;
            if (!t.is_array())
                return false;
            for (const Tree &c : t.get_array())
                if (self(c, self))
                    return true;
            return false;
        };
        for (const auto &[l, r] : p.written)
            if (squared(l, squared) || squared(r, squared))
                return true;
        return false;
    }

    // An empty answer stays empty instead of becoming a pair of delimiters, as decideLate() tests
    // for it with isEmpty().
    QString solutionsLatex(size_t index) const
    {
        const QString latex = _batch.solutionsLatex(index);
        return latex.isEmpty() ? latex : inMath(latex);
    }

    // Where the first wrong step is, what it should be; else the work
    // left to finish.
    void planIssueAndFinish()
    {
        for (size_t i = 0; i < _plans.size(); ++i) {
            // Comparing an optional with false is true for "none" as well, so undecided steps are
            // passed over and only a definite false stops the search.
            if (_plans[i].follows != false)
                continue;
            _issueStep = int(i);
            const Plan *before = previousOf(i);
            const Plan &p = _plans[i];
            if (p.kind == QLatin1String("calc"))
                planCalculusHint(p);
            if (before && p.kind == QLatin1String("eq")) {
                QStringList vars = unknownsOf(before->written);
                json::Object solve;
                solve["op"] = "solve";
                solve["eqs"] = pairsOf(before->equations);
                solve["vars"] = namesOf(vars);
                // The equations before the wrong step are solved, as their solution tells what the
                // step should have led to.
                _solveIndex = _batch.add(std::move(solve));
                // One equation whose right side is a number: the left side
                // as written, and the value it takes at the solution.
                if (p.equations.size() == 1 && isConstant(p.equations.front().second) && vars.size() == 1
                    && before->equations.size() == 1) {
                    // The value of the left side depends on the solution just queued, so it can be
                    // asked for only after the next run, in planExpectation().
                    _pendingExpect = true;
                }
            }
            // Once a wrong step is found, _finish stays false and no steps are added after it.
            return;
        }
        // No wrong step: the last equation, when it is not solved yet.
        const Plan *last = nullptr;
        for (const Plan &p : _plans)
            if (p.kind == QLatin1String("eq"))
                last = &p;
        // The statement itself is solved only when there are no steps at all.
        if (!last && _plans.empty() && _statementPlan)
            last = &*_statementPlan;
        if (!last || (last->formula && isSolvedForm(last->formula->chain.back())))
            return;
        const QStringList vars = unknownsOf(last->written);
        // With no unknowns there is nothing to solve, and more than three are not attempted.
        if (vars.isEmpty() || vars.size() > 3)
            return;
        json::Object solve;
        solve["op"] = "solve";
        solve["eqs"] = pairsOf(last->equations);
        solve["vars"] = namesOf(vars);
        _solveIndex = _batch.add(std::move(solve));
        // _solveIndex serves both the hint of an issue and the end of unfinished work; this flag
        // marks the second use for decideLate().
        _finish = true;
        _finishSay = last->written.size() > 1 ? say(Change::System, _english)
                     : degreeTwo(*last)        ? say(Change::Quadratic, _english)
                                               : say(Change::Isolate, _english, inMath(math_notation::latexOf(math_notation::variable(vars.front()))));
    }

    // A wrong calculus step: what its first calculus side comes to (an
    // antiderivative with its constant).
    void planCalculusHint(const Plan &p)
    {
        // Looks for the first equation whose left side is written as a derivative, integral or
        // limit, and asks for the value of its algebraic form, where definitions are open. For a
        // wrong ∫2x dx = x³ the hint is x² + C, the constant being added because the integral is
        // indefinite.
        for (size_t k = 0; k < p.written.size(); ++k) {
            const Tree &side = p.written[k].first;
            const QString h = headOf(side);
            if (h != QLatin1String("d") && h != QLatin1String("i") && h != QLatin1String("l"))
                continue;
            _expectLeft = math_notation::latexOf(side);
            _expectIndex = _batch.add(valueOp(p.equations[k].first));
            _expectConstant = indefinite(side);
            return;
        }
    }

public:
    // After the second run: the value the wrong step's left side takes at
    // the solution (needs the solution, so a third small run).
    bool planExpectation()
    {
        if (!_pendingExpect || !_solveIndex)
            return false;
        // Several solutions would give the left side several values, so exactly one is required;
        // otherwise the hint falls back on the solutions themselves.
        const json::Value *list = _batch.field(*_solveIndex, "solutions");
        if (!list || !list->is_array() || list->get_array().size() != 1 || !list->get_array()[0].is_object())
            return false;
        // The solved letters are added to the givens, so that the left side turns into a plain
        // value.
        std::map<QString, Tree> at = _given;
        for (const auto &entry : list->get_array()[0].get_object())
            at[json::qstr(std::string_view(entry.key()))] = entry.value();
        // _pendingExpect is set only after _issueStep, so the index is valid here.
        const Plan &p = _plans[size_t(_issueStep)];
        _expectLeft = math_notation::latexOf(p.written.front().first);
        _expectIndex = _batch.add(valueOp(forAlgebra(p.written.front().first, at)));
        return true;
    }

private:
    // Names what was sought, from the best source to the weakest: the last added step, the last
    // step in solved form, then the letters of the statement's equations.
    QString unknown() const
    {
        if (!_added.empty()) {
            const QString latex = _added.back().first;
            // Takes what stands before the first " = " and drops a one-digit index at its end, so
            // "x_{1} = 2" names the unknown x.
            return inMath(latex.section(QStringLiteral(" = "), 0, 0).remove(QRegularExpression(QStringLiteral("_\\{\\d\\}$"))));
        }
        for (auto it = _plans.rbegin(); it != _plans.rend(); ++it)
            if (it->formula && !it->formula->chain.empty() && isSolvedForm(it->formula->chain.back())) {
                QStringList names;
                for (const Statement &s : it->formula->chain.back())
                    names << math_notation::latexOf(s.sides.front());
                return inMath(names.join(QStringLiteral(", ")));
            }
        if (_statementPlan) {
            const QStringList vars = unknownsOf(_statementPlan->written);
            if (!vars.isEmpty()) {
                QStringList names;
                for (const QString &v : vars)
                    names << math_notation::latexOf(math_notation::variable(v));
                return inMath(names.join(QStringLiteral(", ")));
            }
        }
        return {};
    }

    // The engine's own result comes first, then the last added step, then the last written step
    // just as it stands.
    QString result() const
    {
        if (!_workedResult.isEmpty())
            return inMath(_workedResult);
        if (!_added.empty())
            return inMath(_added.back().first);
        if (_plans.empty())
            return {};
        return inMath(_plans.back().latex);
    }

    // The result's dimension against the one its formula gives.
    QString unitsCheck() const
    {
        // The last step that has an equation holds the result. Lone expressions count too, since
        // planSteps() may have turned them into equations.
        const Plan *withUnits = nullptr;
        for (auto it = _plans.rbegin(); it != _plans.rend(); ++it)
            if (!it->written.empty()) {
                withUnits = &*it;
                break;
            }
        if (!withUnits)
            return {};
        const Tree &resultSide = withUnits->written.back().second;
        const bool resultHasUnits = math_notation::hasUnits(resultSide);
        // No units in the result or in the givens means there is nothing to say, and the check
        // stays empty.
        if (!resultHasUnits && !_givenWithUnit)
            return {};
        QHash<QString, math_units::Dimension> known;
        for (const auto &[name, d] : _dimensions)
            known[name] = d;
        bool mismatch = false;
        std::optional<math_units::Dimension> got;
        if (resultHasUnits)
            got = math_notation::dimensionOf(resultSide, known, mismatch);
        // What the unknown's formula gives: a step "letter = expression" of
        // the givens.
        std::optional<math_units::Dimension> expected;
        // The break leaves only the inner loop, so a later step with a formula replaces the
        // dimension found in an earlier one. With m in kg and a in m/s², F = m·a gives the
        // dimension of force.
        for (const Plan &p : _plans)
            for (const auto &[l, r] : p.written)
                if (headOf(l) == QLatin1String("v") && !math_notation::variablesOf(r).isEmpty()) {
                    bool m = false;
                    if (auto d = math_notation::dimensionOf(r, known, m); d && !m) {
                        expected = d;
                        break;
                    }
                }
        const auto describe = [&](const math_units::Dimension &d) {
            const QString name = math_units::nameOf(d, _english);
            const QString spelled = math_units::spelledOut(d, _english);
            return name.isEmpty() ? spelled : name;
        };
        // The result adds or equates quantities that do not agree, so it has no dimension of its
        // own to show and a question mark stands in its place.
        if (mismatch)
            return say(Say::UnitsWrong, _english, expected ? describe(*expected) : QStringLiteral("?"), QStringLiteral("?"));
        if (got && expected && *got != *expected)
            return say(Say::UnitsWrong, _english, describe(*expected), math_units::spelledOut(*got, _english));
        // A result written without units, such as F = 6, is described by the dimension its formula
        // gives.
        const std::optional<math_units::Dimension> d = got ? got : expected;
        if (!d)
            return {};
        const QString name = math_units::nameOf(*d, _english);
        const QString spelled = math_units::spelledOut(*d, _english);
        // A dimension without a name is only spelled out, with "1" for a pure number.
        if (name.isEmpty())
            return say(Say::UnitsOnly, _english, spelled.isEmpty() ? QStringLiteral("1") : spelled);
        return say(Say::UnitsFine, _english, name, spelled);
    }

    const Exercise _ex;
    bool _english;
    bool _general;
    // Shared with the other exercises, so an index means something only together with this batch.
    Jobs &_batch;
    QString _statement;
    json::Object _within; // the set of the unknown the statement states, or empty
    QStringList _givensText;
    std::map<QString, Tree> _given;
    Definitions _defined;
    std::map<QString, math_units::Dimension> _dimensions;
    bool _givenWithUnit = false;
    std::optional<std::vector<Statement>> _statementSystem;
    std::vector<Step> _statementSteps;
    std::optional<Plan> _statementPlan;
    std::vector<Plan> _plans;
    // Position in _plans of the step reported as wrong, or -1 when there is none.
    int _issueStep = -1;
    QString _issue;
    std::optional<size_t> _solveIndex;
    bool _pendingExpect = false;
    std::optional<size_t> _expectIndex;
    QString _expectLeft;
    bool _expectConstant = false; // the hint is an antiderivative
    bool _finish = false;
    QString _finishSay;
    std::vector<std::pair<QString, QString>> _added; // latex, explanation
    QString _workedResult; // the engine's result for a statement it worked out
};

// ------------------------------------------------------------ formulas

bool lettersOnly(const std::vector<Statement> &system)
{
    if (system.size() != 1 || !system[0].isEquation())
        return false;
    const Statement &s = system[0];
    QStringList all;
    for (const Tree &side : s.sides) {
        const QStringList vars = math_notation::variablesOf(side);
        if (vars.isEmpty() || math_notation::hasUnits(side) || math_notation::hasCalls(side)
            || contains(side, {QStringLiteral("d"), QStringLiteral("l"), QStringLiteral("i")}))
            return false;
        for (const QString &v : vars)
            if (!all.contains(v))
                all << v;
    }
    return all.size() >= 2;
}

// The engine's runs over the exercises planned: verdicts, then issues and the
// work finished, then the values the issues' hints need.
void decideAll(Jobs &batch, const std::vector<std::unique_ptr<ExerciseWork>> &work)
{
    batch.run();
    for (auto &w : work)
        w->decide();
    batch.run();
    bool more = false;
    for (auto &w : work)
        more = w->planExpectation() || more;
    if (more)
        batch.run();
    for (auto &w : work)
        w->decideLate();
}

} // namespace

// Judges exercises already split into statement and steps. It uses only the batch's verdicts: the
// student's check and the worked solution are applied in explain() alone.
std::vector<Worked> work(const std::vector<Written> &written, const Request &request, math_engine::Engine &engine,
                         const std::function<bool()> &gone)
{
    Jobs batch(engine, gone);
    std::vector<std::unique_ptr<ExerciseWork>> work;
    for (const Written &w : written) {
        Exercise e;
        e.title = w.title;
        // A blank statement adds no text, which is what makes the first step the statement;
        // follows() makes up for the shift.
        if (!w.statement.trimmed().isEmpty())
            e.text << w.statement.trimmed();
        for (const QString &latex : w.steps) {
            // A step is a formula, perhaps written between dollars; text with
            // formulas in it is not read.
            const QString formula = formulaLine(latex).value_or(latex.trimmed());
            std::optional<Formula> read;
            // A dollar still inside means words mixed with formulas; the step then stays unread,
            // gets no verdict and keeps its place.
            if (!formula.contains(u'$')) {
                // Caught for each step, so one oversized formula does not stop the others.
                // readPage() lets the same exception go up to its caller.
                try {
                    read = math_notation::readLatex(formula);
                } catch (const math_notation::TooLarge &) {
                    // A step too large to read is kept as written, unread.
                }
            }
            e.steps.push_back(Step{latex, std::move(read), QString()});
        }
        work.push_back(std::make_unique<ExerciseWork>(std::move(e), request, batch));
    }
    decideAll(batch, work);
    std::vector<Worked> out;
    for (const auto &w : work)
        out.push_back(Worked{w->object(), w->follows()});
    return out;
}

// Splits the page, plans its exercises and formulas in one batch, lets decideAll() run it, applies
// the check and the solver, and then writes the exercises, the formulas and a notice about
// whatever was not handled.
json::Object explain(const Request &request, math_engine::Engine &engine, const std::function<bool()> &gone)
{
    const bool english = request.language == QLatin1String("en");
    const Page page = readPage(request.markdown, english);
    Jobs batch(engine, gone);

    std::vector<std::unique_ptr<ExerciseWork>> work;
    int number = 0;
    for (Exercise e : page.exercises) {
        // Counts exercises that are skipped below as well, so the numbers given to untitled ones
        // follow their place on the page.
        ++number;
        // The page's own title, cut to 200 characters, is used only when it can mean a single
        // exercise; otherwise untitled ones are numbered.
        if (e.title.isEmpty())
            e.title = page.exercises.size() == 1 && !request.title.trimmed().isEmpty()
                          ? request.title.trimmed().left(200)
                          : say(Say::Exercise, english, QString::number(number));
        // A problem told in words alone is worked when the engine reads it.
        const bool anyFormula = !e.steps.empty() || inlineFormula().match(e.text.join(u' ')).hasMatch();
        if (anyFormula || math_worked_words::toldInWords(e.text.join(u' ')))
            work.push_back(std::make_unique<ExerciseWork>(std::move(e), request, batch));
    }

    // Formulas written in letters, named from the table when the algebra
    // finds them the same as one of it.
    struct Candidate {
        QString latex;
        QString textBefore;
        std::vector<std::pair<Tree, Tree>> equations;
        QStringList vars;
        std::vector<std::pair<size_t, size_t>> matches; // table entry, op
    };
    std::vector<Candidate> candidates;
    QStringList seen;
    for (const Step &f : page.formulas) {
        if (!f.formula || f.formula->chain.size() != 1 || !lettersOnly(f.formula->chain.front()))
            continue;
        // Formulas that are written out the same way share this key, so a repeated one is listed
        // once.
        const QString key = math_notation::latexOf(f.formula->chain.front().front(), true);
        if (seen.contains(key))
            continue;
        seen << key;
        Candidate c{f.latex, f.textBefore, {}, {}, {}};
        const Statement &s = f.formula->chain.front().front();
        c.equations = {{forAlgebra(s.sides[0], {}), forAlgebra(s.sides[1], {})}};
        for (const Tree &side : s.sides)
            for (const QString &v : math_notation::variablesOf(side))
                if (!c.vars.contains(v) && v != QStringLiteral("π"))
                    c.vars << v;
        c.vars.sort();
        const auto &table = schoolFormulas();
        for (size_t t = 0; t < table.size(); ++t) {
            const std::optional<Formula> known = math_notation::readLatex(QString::fromUtf8(table[t].latex));
            if (!known)
                continue;
            const Statement &ks = known->chain.front().front();
            QStringList kv;
            for (const Tree &side : ks.sides)
                for (const QString &v : math_notation::variablesOf(side))
                    if (!kv.contains(v) && v != QStringLiteral("π"))
                        kv << v;
            kv.sort();
            // Comparing the sorted letters first spares the engine hopeless questions. R = V/I and
            // V = I·R both have I, R and V, so such a pair goes on to the engine, which decides
            // whether they say the same.
            if (kv != c.vars)
                continue;
            json::Object same;
            same["op"] = "same";
            same["a"] = pairsOf(c.equations);
            same["b"] = pairsOf({{forAlgebra(ks.sides[0], {}), forAlgebra(ks.sides[1], {})}});
            // The comparison solves for one letter, the first on the left side of the table's
            // formula, and treats the others as parameters.
            same["vars"] = namesOf({math_notation::variablesOf(ks.sides[0]).value(0)});
            c.matches.emplace_back(t, batch.add(std::move(same)));
        }
        candidates.push_back(std::move(c));
    }

    // The questions about the formulas must be in the batch by now, since they are answered by its
    // first run together with those of the exercises.
    decideAll(batch, work);
    for (const auto &w : work) {
        // These run after decideLate() because they overwrite the issue and the added steps it
        // leaves behind.
        w->adoptCheck(engine, gone, request.language);
        w->adoptWorked(engine, gone);
    }

    json::Object result;
    json::Array exercises;
    for (const auto &w : work)
        exercises.push_back(w->object());
    result["exercises"] = std::move(exercises);

    json::Array formulas;
    for (const Candidate &c : candidates) {
        json::Object f;
        const SchoolFormula *named = nullptr;
        for (const auto &[t, op] : c.matches)
            if (batch.decision(op, "same") == true) {
                named = &schoolFormulas()[t];
                break;
            }
        // Without a match the text before the formula serves as its name, unless it is empty or
        // longer than 80 characters, when the plain word is used.
        QString name = named ? QString::fromUtf8(english ? named->en : named->es) : c.textBefore;
        if (name.isEmpty() || name.size() > 80)
            name = say(Say::Formula, english);
        f["name"] = json::val(name);
        f["latex"] = json::val(c.latex);
        f["meaning"] = json::val(named ? QString::fromUtf8(english ? named->meaningEn : named->meaningEs) : QString());
        f["origin"] = "notes";
        formulas.push_back(std::move(f));
    }
    result["formulas"] = std::move(formulas);

    if (!page.leftAsIs.isEmpty()) {
        QStringList quoted;
        // Lines over 60 characters are quoted as their first 59 and an ellipsis, which keeps the
        // notice short.
        for (const QString &line : page.leftAsIs)
            quoted << QStringLiteral("«%1»").arg(line.size() > 60 ? line.left(59) + QStringLiteral("…") : line);
        result["notice"] = json::val(say(Say::LeftAsIs, english, quoted.join(QStringLiteral(", "))));
    }
    // An exercise left without steps or result: said, not left blank.
    QStringList unworked;
    for (const json::Value &e : result.at("exercises").get_array())
        if (e.at("steps").get_array().empty() && e.at("result") == json::Value(""))
            unworked << QStringLiteral("«%1»").arg(json::qstr(e.at("title").get_string()));
    if (!unworked.isEmpty()) {
        const QString said = say(Say::NotWorked, english, unworked.join(QStringLiteral(", ")));
        const json::Value *before = result.if_contains("notice");
        // Added after a notice already there, so the lines left alone are still reported.
        result["notice"] = json::val(before ? json::qstr(before->get_string()) + u' ' + said : said);
    }
    // Nothing explained: said plainly, not an empty reply.
    if (result.at("exercises").get_array().empty() && !request.markdown.trimmed().isEmpty() && !result.contains("notice"))
        result["notice"] = json::val(say(Say::NotExplained, english));
    return result;
}

} // namespace math_explain
