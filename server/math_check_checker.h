#pragma once

#include "math_check.h"
#include "math_check_lines.h"
#include "math_check_reading.h"
#include "math_check_sets.h"
#include "math_check_words.h"
#include "math_rules.h"
#include "math_tree.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

// The check of one's work inside (math_check.h gives what it does): one
// Checker reads the statement, the reference and the work, plans the
// algebra's operations for each step and decides them. Its parts live in
// math_check_checker.cpp (reading and deciding), math_check_steps.cpp (steps of
// their own kinds: values worked out aside, rejections, conditions, letters
// named, cases) and math_check_say.cpp (wording, hints and how to go on).
namespace math_check::detail {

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

QStringList unknownsOf(const Equations &equations);

enum class Goal { Unknown, Equations, Expression };

// The reference's steps looked at: as many as a resolution may have lines.
constexpr size_t kMaxReferenceSteps = 60;

// What the statement gives the work.
struct StatementRead {
    Knowns knowns;
    std::optional<Reading> target; // the equations to solve or the expression to work out
    std::optional<Reading> plainTarget; // the expression with the data's numbers as written in their units
    Goal goal = Goal::Unknown;
    QStringList unknowns;
    bool factor = false, expand = false;
    QStringList school; // the school formulas that hold for what it is about (a cylinder's volume only of a cylinder)
    QStringList asked; // letters named alone in the statement ("Calcula $a$ y $b$")
    QString unit;      // the unit a quantity is to be written in ("Expresa … en m/s")
    bool rightTriangle = false; // about a right triangle: an angle found is acute
    // An amount after one rise or fall by a percentage: the amount and the
    // change's sign (+1 a rise, -1 a fall); 0 for any other statement.
    double changedAmount = 0;
    int changeSign = 0;
};

// A step's LaTeX as shown, between dollars.
QString shownLatex(const Step &s);

// The exercise's verdict from its steps' (known: there is a result or a
// target to reach).
QString verdictOf(size_t steps, int breaks, int open, bool finished, bool known);

class Checker {
public:
    Checker(const Request &request, math_engine::Engine &engine, const std::function<bool()> &gone);

    json::Object run(const Opinion *opinion, bool *overruled);

private:
    // A letter for any whole number in the values of a trigonometric
    // equation ("x = \frac{\pi}{3} + k\pi").
    bool wholeNumberLetter(const QString &v) const;

    // The exercise's one unknown, the letter of sets written alone ("x" when
    // it has none or several).
    QString unknown() const;
    // The two unknowns of a system in their usual order ("(x, y)"), that a
    // point written alone gives values to; empty for any other exercise.
    QStringList pairOfUnknowns() const;
    // The expressions whose domain a comparison with b holds on: the
    // statement's, and a letter b gives a value with a unit as a measure.
    json::Array measuredWhere(const Reading &b) const;

    struct Check {
        std::vector<std::vector<size_t>> alternatives; // the step follows when every op of one is true
        std::optional<size_t> dL, dR, qL, qR;           // for the wording of an equation's change
        bool implied = false;
        bool posed = false;
        bool answers = false; // posed, but gives the answer's letter its value: that value or wrong
        std::optional<size_t> candidates; // the values of the equations it was checked against
        std::optional<size_t> solutions;  // those of them that do not fail the original equation
        int context = -1; // -1 the statement, k the step k
        // What kind of step it is, for its wording when right.
        enum class Role { Step, Identity, Names, Rejects, Condition, Boundary, Coefficients } role = Role::Step;
        std::vector<size_t> caseOps; // right as one case of a disjunction before it when one is true
        std::vector<size_t> must;    // wrong when one of these is false, whatever the alternatives say
        std::vector<size_t> links;   // the ops of the reading's claims, in order
    };

    // A new letter worked out aside while solving equations: its chain is
    // checked on its own, it is no step of the equations, and its value
    // stands for the letter in the steps after it.
    void noteAside(Step &s);
    // A line that names the fractions' common denominator: aside, true when
    // it is theirs (the least when it says least). True when it is one.
    bool noteNamedDenominator(Step &s);

    // "F(x) = …" when the statement asks for an integral: an antiderivative
    // of its integrand, whose values the steps after it may use ("F(3) - F(1)").
    bool noteAntiderivative(Step &s);
    // The quantity a statement asks to write in another unit (alone: those
    // it writes alone); none when it asks for no unit or holds several.
    std::optional<Tree> convertedQuantity(const std::vector<Tree> &alone) const;

    Reading readingOfRead(const Read &read) const { return readingOfRead(read, _statement.knowns); }
    Reading readingOfRead(const Read &read, const Knowns &knowns) const;
    Reading readingOfSystems(const Read &read, const Knowns &knowns) const;

    // Letters the work brings in for an expression of the statement's
    // letters, in its lines or in the words before a line ("Let $t = \cos x$:",
    // "u = e^{2x}, v = \cos x"): each stands for its expression (and its
    // primes for its derivatives) in every step.
    void noteStands();

    // The side a right triangle's statement asks for, worked out from its data.
    // plain: the same with the data's numbers as written in their units.
    std::optional<Tree> rightTriangleAsked(const QString &text, Tree *plain) const;

    void readStatement(QString text);

    void readReference(const QString &text);

    // A formula the step states, checked against the school formulas: in
    // letters, or with the statement's data in their place.
    void poseAlternatives(Check &c, const Reading &r, const QStringList &school);

    // The statement's equation when it is one in one unknown: every
    // candidate is checked in it as written.
    Equations original() const;

    // The ops whose all-true means b follows from a (a before b).
    std::vector<std::vector<size_t>> follows(const Reading &a, const Reading &b, Check *check, bool mayImply = true);

    // Two sets of one letter (an inequality, and an inequality or values):
    // the same set where the statement is defined.
    std::vector<size_t> roundedLink(const Reading &a, const Reading &b);
    std::vector<size_t> labelledQuantity(const Reading &a, const Reading &b);
    void setStatedDomain(const Reading &r, const std::vector<std::vector<Statement>> &inequalities);
    void dropDefinedVariables(const std::vector<std::vector<Statement>> &definitions);
    std::vector<size_t> acuteAngle(const Equations &a, const Reading &b);
    std::vector<std::vector<size_t>> followsAsSets(const Reading &a, const Reading &b, Check *check);

    // True when every op of one alternative is true; false when each has a
    // false one; else open.
    std::optional<bool> decide(const std::vector<std::vector<size_t>> &alternatives) const;

    // The operations that tell each step: against the step before it, or
    // as posing the exercise's equation.
    void planChecks();
    bool planLetterValue(Check &c, const Reading &r, const Reading *before, const QStringList &school, QSet<QString> &seen);
    void planFollowing(Check &c, size_t i, const Reading *before, int beforeIndex, const Reading *disjunction);
    void planPosing(Check &c, size_t i, const Reading *before, bool claim, const QSet<QString> &seen, const QStringList &school);
    void planRestated(Check &c, const Step &s);
    // Whether step i gives the letter the work ends on its value straight
    // from the statement's value to reach.
    bool givesTheAnswer(size_t i, const Reading *before) const;
    // A step aside from the equations: a value worked out, a condition the
    // solutions meet, what the work rejects, letters named.
    void planAside(Check &c, const Step &s, const Reading *before);
    // The relations a step states between numbers, as operations (kept in
    // the check's links, for what a false one should be).
    std::vector<size_t> claimOps(Check &c, const Reading &r);
    // Values in an inequality: each where the inequality may change.
    std::optional<size_t> boundaryOp(const Reading &inequality, const Reading &values);
    // The cases of a step that is several (values listed, a product equal
    // to zero): each as equations; empty when it is one.
    std::vector<Equations> casesOf(const Reading &r) const;
    // Steps that hold for every value: remarks aside from the equations.
    void noteIdentities();
    // Whether b may be checked against a with the statement's numbers as
    // written: a writes no unit, and b none but the statement's own.
    bool plainAllowed(const Step &a, const Step &b) const;
    // Whether a step writes no unit but the data's (read as labels in its
    // plain reading).
    bool dataUnitsOnly(const Step &s) const;
    // The value to reach is in the data's numbers as written: data written
    // as bare numbers, their unit in the words ("$c = 8$ cm").
    bool targetInDataNumbers() const;

    // A line of numbers alone related by "=" or "≈".
    static bool numericClaim(const Reading &r);
    // Whether the last step's numbers start from the statement's amount and
    // add or take away: the amount after the change, which must be the one asked.
    bool changesTheAmount(size_t i, const Reading &r) const;
    // The last step, with the values a system's steps found one by one.
    std::optional<Step> endStep() const;
    // Whether the last step says the value of the solved step before it again.
    bool restatesSolved(const std::vector<std::optional<bool>> &engine) const;
    // What the engine decided of each step, with second looks for steps
    // that follow from several before them.
    std::vector<std::optional<bool>> engineVerdicts();
    // The operations for what the first wrong step should be.
    void planHint(size_t k, const QString &outside);
    QString hintText(std::optional<size_t> firstError);
    QString referenceNext(int lastRight, const Reading *from) const;
    // What a right step did, in words (the parts below each tell one kind).
    QString changeOf(size_t i, const Check &c) const;
    std::optional<QString> roleChange(const Check &c) const;
    QString inequalityChange(const Check &c) const;
    QString calculusChange(const Reading &r, const Step *previous, const Reading *before) const;
    std::optional<QString> valueChange(const Reading &r, const Check &c, const Step *previous, const Reading *context,
                                       const std::optional<Tree> &beforeValue) const;
    std::optional<QString> sideChange(const Reading &r, const Reading *before) const;
    QString solutionsChange(const Reading *before) const;
    std::optional<QString> solvedChange(const Reading &r, const Check &c, const Step *previous, const Reading *context,
                                        const Reading *before) const;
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
    // wrong: the step it corrects, whose unit a value is written in.
    QString nextText(const NextStep &next, const Reading *from, const Reading *wrong) const;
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
    std::optional<size_t> planSet(const Reading &r);
    QString setText(std::optional<size_t> op) const;
    QString _hintLeft;
    QString _hintRight; // the side the hint keeps after its value ("7y + 4 = 25")
    QString _hintUnit; // the unit the wrong step writes its value in
    bool _hintConstant = false;
    bool _hintZero = false; // the hint is a product equal to zero

    // The value of an expression in a form ("expanded", "factored").
    size_t valueIn(const Tree &e, const char *form);
};

} // namespace math_check::detail
