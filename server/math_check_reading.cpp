/*
 * Turns written school mathematics into forms that algebra can test. A formula's last system
 * becomes a Reading (solutions, inequality, expression or equations), the lines of a work become
 * Steps, and an exercise's text fills a Knowns with its data. The sides of readings pass through
 * forAlgebra, which puts the values held in the Knowns in their letters' place. Order matters:
 * statementSystems collects the letters and givens of the formulas first, since givensInWords
 * takes a quantity from the words only when its letter is still free. What cannot be read comes
 * back as a default Reading or an empty optional, not as an error.
 */
#include "math_check_reading.h"

#include "math/math_units.h"
#include "math_school_formulas.h"

#include <QRegularExpression>

#include <algorithm>

namespace math_check_reading {

using math_notation::Formula;
using namespace math_tree;
using namespace math_check_lines;

// Heads of the nodes that readingOf looks for with contains(). A first side that holds one sets
// the reading's calculus flag, and a chain that begins with one is not taken for a value worked
// out in letters.
const QStringList kCalculus = {QStringLiteral("d"), QStringLiteral("l"), QStringLiteral("i")};


// The tree for the algebra: numbers without their text, quantities in SI,
// π as the constant, the givens in their letters' place, calls of defined
// functions (and their derivatives, with primes) opened, and, in an exercise
// with units, a letter that names a unit and nothing of the statement taken
// for that unit.
Tree forAlgebra(const Tree &t, const Knowns &k)
{
    // A node is an array with its head in front. Anything else is a leaf, such as a head or a
    // number's text, and passes through unchanged, which also ends the recursion.
    if (!t.is_array())
        return t;
    const QString h = headOf(t);
    if (h == QLatin1String("v")) {
        // A name can have several meanings at once, so the order of the tests below decides: a
        // given wins over a letter that stands for something, then come e as a constant, a defined
        // function, and last a unit. Moving a test changes what a letter means in an exercise that
        // uses it twice.
        const QString name = textAt(t, 1);
        if (name == QStringLiteral("π"))
            return math_notation::node("c", {Tree("pi")});
        // With plain set, the datum is read again from its written form, so that its unit can be
        // dropped further down. Otherwise k.given already holds the algebra's form and is returned
        // without another pass.
        if (auto it = k.givenWritten.find(name); k.plain && it != k.givenWritten.end())
            return forAlgebra(it->second, k);
        if (auto it = k.given.find(name); it != k.given.end())
            return it->second;
        // The tree a letter stands for is read in turn, so it may hold givens or further such
        // letters. It must not lead back to the same letter, or the recursion would not end.
        if (auto it = k.stands.find(name); it != k.stands.end())
            return forAlgebra(it->second, k);
        // A typed e is the constant when the statement used it so and does not also have e among
        // its letters. Without the second test, a statement with a quantity called e would lose
        // it.
        if (name == QLatin1String("e") && k.eulerNumber && !k.letters.contains(name))
            return math_notation::node("c", {Tree("e")});
        if (std::optional<Tree> opened = openedDefinition(t, k.defined, [&](const Tree &c) { return forAlgebra(c, k); }))
            return *opened;
        if (k.units && !k.letters.contains(name) && !k.named.contains(name))
            if (const std::optional<math_units::Unit> unit = math_units::parse(name)) {
                // The unit becomes its bare factor to SI, written as a number or a fraction:
                // numerator 1 and denominator 100 give "1/100". The dimension is not kept in the
                // tree.
                QString factor = QString::number(unit->numerator);
                if (unit->denominator != 1)
                    factor += u'/' + QString::number(unit->denominator);
                return Tree(json::Array{Tree("n"), json::val(factor)});
            }
        return t;
    }
    if (h == QLatin1String("call") || h == QLatin1String("d")) {
        if (std::optional<Tree> opened = openedDefinition(t, k.defined, [&](const Tree &c) { return forAlgebra(c, k); }))
            return *opened;
        // A call that could not be opened is returned whole, its arguments unread. A "d" node goes
        // on to the general case at the end, where its parts are read one by one.
        if (h == QLatin1String("call"))
            return t;
    }
    // In plain reading a quantity in one of the data's units gives up the unit and keeps its
    // number: with "cm" in givenUnits, 12 cm is 12. A quantity in another unit falls to the next
    // test, where it is converted to SI.
    if (h == QLatin1String("u") && k.plain && k.givenUnits.contains(textAt(t, 2)))
        return math_notation::algebraic(t.get_array()[1]);
    if (h == QLatin1String("n") || h == QLatin1String("u"))
        return math_notation::algebraic(t);
    json::Array out;
    for (const Tree &c : t.get_array())
        out.push_back(c.is_array() ? forAlgebra(c, k) : c);
    return Tree(std::move(out));
}

// Adds the unit text of each quantity to the set and does not look inside the quantity itself. The
// set is added to, not cleared, so the units of several trees can be gathered by repeated calls.
void unitsOf(const Tree &t, QSet<QString> &out)
{
    if (!t.is_array())
        return;
    if (headOf(t) == QLatin1String("u")) {
        out.insert(textAt(t, 2));
        return;
    }
    for (const Tree &c : t.get_array())
        unitsOf(c, out);
}


// The most decimal places of a number written in a tree; -1 for none.
int decimalsOf(const Tree &t)
{
    if (!t.is_array())
        return -1;
    if (headOf(t) == QLatin1String("n")) {
        // Index 2 holds the number as typed, where either a point or a comma may mark the
        // decimals. "3.14" has size 4 and its point at 1, so 4 - 1 - 1 = 2 places; "12" has
        // neither mark and gives -1.
        const QString written = textAt(t, 2);
        const qsizetype point = std::max(written.indexOf(u'.'), written.indexOf(u','));
        return point < 0 ? -1 : int(written.size() - point - 1);
    }
    int out = -1;
    for (const Tree &c : t.get_array())
        out = std::max(out, decimalsOf(c));
    return out;
}

// Brings a relation to its ASCII form. An empty result means that it is no order or equality, as
// with ≈ and ≠, and callers use that as their test for failure.
QString relationName(const QString &written)
{
    if (written == QLatin1String("<") || written == QLatin1String(">") || written == QLatin1String("="))
        return written;
    if (written == QStringView(u"≤"))
        return QStringLiteral("<=");
    if (written == QStringView(u"≥"))
        return QStringLiteral(">=");
    return {};
}

// Gives the reading as alternatives, of which the relations inside one must hold together. The
// solutions 2 and 3 of x become {x = 2} and {x = 3}; a single equation becomes one alternative of
// one relation. Several equations, or an expression, give an empty result.
std::vector<std::vector<Relation>> Reading::asSet() const
{
    if (kind == Kind::Inequality)
        return alternatives;
    std::vector<std::vector<Relation>> out;
    if (kind == Kind::Solutions) {
        for (const Tree &v : values)
            out.push_back({Relation{math_notation::variable(variable), QStringLiteral("="), v}});
    } else if (kind == Kind::Equations && equations.size() == 1) {
        out.push_back({Relation{equations[0].first, QStringLiteral("="), equations[0].second}});
    }
    return out;
}

// Tells whether an inequality is worked out to the end: in each relation one side is a bare letter
// and the other a constant. So "x > 3" passes and "2x > 6" does not.
bool Reading::solvedInequality() const
{
    if (kind != Kind::Inequality)
        return false;
    for (const std::vector<Relation> &all : alternatives) {
        int letters = 0;
        for (const Relation &r : all) {
            const bool left = headOf(r.left) == QLatin1String("v"), right = headOf(r.right) == QLatin1String("v");
            if (!(left && isConstant(r.right)) && !(right && isConstant(r.left)))
                return false;
            // This counts relations, one per link. "1 < x < 5" is two links and reaches the limit
            // of 2, while an alternative of three relations is not taken as solved.
            letters += 1;
        }
        if (letters > 2)
            return false;
    }
    return true;
}

// An inequality's system: each statement one alternative, its chain of
// relations all holding; with both, one alternative of all of them.
Reading inequalityOf(const std::vector<Statement> &system, const Knowns &k, bool both)
{
    Reading r;
    r.kind = Reading::Kind::Inequality;
    // Appends the relations of one chain (a < b < c); false when a link is no relation.
    const auto addChain = [&k](const Statement &s, std::vector<Relation> &all) {
        if (s.sides.size() < 2)
            return false;
        for (size_t i = 0; i + 1 < s.sides.size(); ++i) {
            // value() returns an empty string past the end of the list, so a missing relation
            // fails the same test as an unknown one. Relations already appended to `all` stay
            // there, which does no harm because both callers then return an empty Reading.
            const QString rel = relationName(s.relations.value(qsizetype(i)));
            if (rel.isEmpty())
                return false;
            all.push_back({forAlgebra(s.sides[i], k), rel, forAlgebra(s.sides[i + 1], k)});
        }
        return true;
    };
    // The flag changes the meaning of the same text. "x > 1, x < 5" with both set is one
    // alternative of two relations, the interval; without it, the result is two alternatives, of
    // which either may hold.
    if (both && system.size() > 1) {
        std::vector<Relation> all;
        for (const Statement &s : system)
            if (!addChain(s, all))
                return Reading{};
        r.alternatives.push_back(std::move(all));
        return r;
    }
    for (const Statement &s : system) {
        std::vector<Relation> all;
        if (!addChain(s, all))
            return Reading{};
        r.alternatives.push_back(std::move(all));
    }
    // The sides are kept just for a single chain, since with several statements they would not
    // tell which side belongs to which.
    if (system.size() == 1) {
        r.writtenSides = system[0].sides;
        for (const Tree &side : system[0].sides)
            r.sides.push_back(forAlgebra(side, k));
    }
    return r;
}

// "x = 2" or "x ≈ 1.41": a letter's value, exact or rounded.
bool statesValue(const Statement &s)
{
    // Only the count of sides and the relation are tested here. That the first side is a letter is
    // for the caller to check, as valueOf does in readingOf.
    return s.sides.size() == 2 && (s.relations.value(0) == QLatin1String("=") || s.relations.value(0) == QStringView(u"≈"));
}

// Replaces each quantity by its number as written, with no conversion: 12 cm becomes 12, not 0.12.
// The tree that comes back still has to go through forAlgebra.
Tree unitsDropped(const Tree &t)
{
    if (!t.is_array())
        return t;
    if (headOf(t) == QLatin1String("u"))
        return t.get_array()[1];
    json::Array out;
    for (const Tree &c : t.get_array())
        out.push_back(unitsDropped(c));
    return Tree(std::move(out));
}

namespace {

// Unlike relationName, this accepts ≈ and ≠. A rounded equality becomes a plain "=", so the
// rounding has to be carried by the claim's decimals instead.
QString claimRelation(const QString &written)
{
    if (written == QLatin1String("=") || written == QStringView(u"≈"))
        return QStringLiteral("=");
    if (written == QStringView(u"≠"))
        return QStringLiteral("!=");
    return relationName(written);
}

// The claims of a chain of values from its side `from` on ("x = a = b":
// a = b), when every such side is a number; with units on some sides and
// not on others, the units are labels of the numbers as written.
std::optional<std::vector<Claim>> chainClaims(const Statement &s, size_t from, const Knowns &k)
{
    bool someUnits = false, allUnits = true;
    for (size_t i = from; i < s.sides.size(); ++i) {
        const bool units = math_notation::hasUnits(s.sides[i]);
        someUnits = someUnits || units;
        allUnits = allUnits && units;
    }
    // Units on every side: the values in SI. Otherwise the numbers as
    // written, units labels of them, and the statement's data the numbers
    // written there too.
    const bool labels = !allUnits;
    Knowns written = k;
    // When labels are dropped from the chain, the statement's data must be read as written too.
    // With a given as 12 cm and cm among givenUnits, "a · 5 = 60" compares 60 with 60; in SI the
    // left side would be 0.6.
    written.plain = labels;
    std::vector<Tree> sides;
    for (size_t i = from; i < s.sides.size(); ++i) {
        Tree side = forAlgebra(labels ? unitsDropped(s.sides[i]) : s.sides[i], written);
        // One side that still has a letter rejects the whole chain, so a caller gets claims for
        // all the links or none.
        if (!isConstant(side))
            return std::nullopt;
        sides.push_back(std::move(side));
    }
    std::vector<Claim> out;
    // `sides` starts at `from` while s.sides starts at 0, hence the shifted index. A chain of n
    // sides from there gives n - 1 claims, each between neighbours, and keeps the written trees
    // beside those read for the algebra.
    for (size_t i = from; i + 1 < s.sides.size(); ++i) {
        const QString rel = claimRelation(s.relations.value(qsizetype(i)));
        if (rel.isEmpty())
            return std::nullopt;
        const bool rounded = s.relations.value(qsizetype(i)) == QStringView(u"≈");
        int decimals = decimalsOf(s.sides[i + 1]);
        // An approximate value with no decimals is rounded to the unit: "≈ 100" gets 0 places, "≈
        // 1.41" gets 2. After an exact "= 2" the count stays at -1, which says that no decimals
        // were written.
        if (rounded && decimals < 0)
            decimals = 0;
        out.push_back({sides[i - from], rel, sides[i + 1 - from], rel == QLatin1String("=") ? decimals : -1, s.sides[i], s.sides[i + 1]});
    }
    return out;
}

} // namespace

// Removes a numeric subscript at the end of a name, so x_1 and x_12 both give x. A subscript that
// is not digits, as in x_a, remains part of the name.
QString baseName(const QString &name)
{
    static const QRegularExpression subscript(QStringLiteral("_\\d+$"));
    return QString(name).remove(subscript);
}

// A formula's last system, read for the algebra. context: the unknowns of
// the exercise, so that x_1, x_2 read as values of x.
Reading readingOf(const std::vector<Statement> &system, const Knowns &k, const QStringList &unknowns, bool both)
{
    // The forms are tried from the most particular to the most general: numbers alone, a list of
    // values, an inequality, a single expression, and equations last. An early form would also fit
    // a later one, so the order is part of the result. A system that fits none leaves the default
    // Reading.
    Reading r;
    if (system.empty())
        return r;
    // Numbers alone, related: "8,19^2 + 5,74^2 \approx 100", "\sqrt{4} = 2 \neq -2".
    if (system.size() == 1 && system[0].sides.size() >= 2) {
        // Letters are looked for after the data are put in, so a chain in given letters counts as
        // numbers: with a = 3 given, "a + 2 = 5" is checked here as 5 = 5.
        bool letters = false;
        for (const Tree &side : system[0].sides)
            letters = letters || !isConstant(forAlgebra(side, k));
        if (!letters)
            if (const std::optional<std::vector<Claim>> claims = chainClaims(system[0], 0, k)) {
                r.kind = Reading::Kind::Equations;
                r.numbers = true;
                r.claims = *claims;
                r.writtenSides = system[0].sides;
                for (const Tree &side : system[0].sides)
                    r.sides.push_back(forAlgebra(side, k));
                // claims[i - 1] is the link between sides i - 1 and i. In "\sqrt{4} = 2 \neq -2"
                // the first link is an equality and yields the equation \sqrt{4} = 2; the second
                // stays a claim and yields no equation.
                for (size_t i = 1; i < system[0].sides.size(); ++i)
                    if (r.claims[i - 1].rel == QLatin1String("=")) {
                        r.written.emplace_back(system[0].sides[0], system[0].sides[i]);
                        r.equations.emplace_back(r.sides[0], r.sides[i]);
                    }
                for (const Tree &side : system[0].sides)
                    r.decimals = std::max(r.decimals, decimalsOf(side));
                return r;
            }
    }
    // A letter's value worked out along a chain, "x = \frac{-3 + 5}{4} = \frac12",
    // or an expression's in letters, "c^2 = 13^2 - 5^2 = 169 - 25 = 144": the
    // value is the chain's last side, and each link a claim.
    const auto chained = [&](const Statement &s) {
        // The statement needs at least one side, as the first is read before the sides are
        // counted. A letter already given is excluded because it is not being worked out, and a
        // two-sided "x = 2" has no link to claim, so it is left to statesValue.
        const bool letter = headOf(s.sides[0]) == QLatin1String("v");
        return s.sides.size() > 2 && (letter ? !k.given.count(textAt(s.sides[0], 1)) : !isConstant(forAlgebra(s.sides[0], k)) && !contains(forAlgebra(s.sides[0], k), kCalculus))
               && chainClaims(s, 1, k).has_value() && !s.relations.contains(QStringLiteral("≠"));
    };
    const auto valueOf = [&](const Statement &s) { return (statesValue(s) || chained(s)) && headOf(s.sides[0]) == QLatin1String("v"); };
    std::vector<Claim> claims;
    for (const Statement &s : system)
        if (chained(s)) {
            // The links start at side 1, past the letter: "x = \frac{-3 + 5}{4} = \frac12" gives
            // the one claim that the second side equals the third. The optional can be used
            // unchecked, since chained() has just found a value in the same call.
            const std::optional<std::vector<Claim>> links = chainClaims(s, 1, k);
            claims.insert(claims.end(), links->begin(), links->end());
        }
    // Values of one unknown: "x = 2, x = 3", "x_1 = 2, x_2 = 3".
    if (system.size() >= 2) {
        QString var;
        bool list = true;
        for (const Statement &s : system) {
            if (!valueOf(s)) {
                list = false;
                break;
            }
            const QString base = baseName(textAt(s.sides[0], 1));
            // All names must share one base, so "x = 2, y = 3" is no list and goes on to be read
            // as equations. A subscript is dropped just for an unknown of the exercise: x_1 is a
            // value of x when x is in unknowns, and otherwise a letter of its own.
            if ((!var.isEmpty() && base != var) || !(unknowns.contains(base) || textAt(s.sides[0], 1) == base)) {
                list = false;
                break;
            }
            var = base;
        }
        if (list) {
            r.kind = Reading::Kind::Solutions;
            r.variable = var;
            r.claims = claims;
            for (const Statement &s : system) {
                r.values.push_back(forAlgebra(s.sides.back(), k));
                r.written.emplace_back(math_notation::variable(var), s.sides.back());
                r.equations.emplace_back(math_notation::variable(var), r.values.back());
                r.decimals = std::max(r.decimals, decimalsOf(s.sides.back()));
            }
            // A value may still hold letters, as in "x = a + 1, x = a - 1" with a not given. Such
            // a list has the form of solutions but is not solved.
            r.solvedForm = true;
            for (const Tree &v : r.values)
                r.solvedForm = r.solvedForm && isConstant(v);
            return r;
        }
    }
    // `other` marks relations that an inequality cannot carry, ≈ and ≠ among them. Mixed with an
    // order relation they leave the system unread, while "=" may stand beside "<" in a chain.
    bool inequality = false, other = false;
    for (const Statement &s : system)
        for (const QString &rel : s.relations) {
            inequality = inequality || rel == QLatin1String("<") || rel == QLatin1String(">") || rel == QStringView(u"≤")
                         || rel == QStringView(u"≥");
            other = other || relationName(rel).isEmpty();
        }
    if (inequality)
        return other ? Reading{} : inequalityOf(system, k, both);
    // No order relation is left at this point, so this loop turns away what is neither = nor ≈,
    // such as ≠. Over the accepted sides it keeps the largest count of written decimals.
    for (const Statement &s : system) {
        for (const QString &rel : s.relations)
            if (rel != QLatin1String("=") && rel != QStringView(u"≈"))
                return Reading{};
        for (const Tree &side : s.sides)
            r.decimals = std::max(r.decimals, decimalsOf(side));
    }
    if (system.size() == 1 && system[0].sides.size() == 1) {
        r.kind = Reading::Kind::Expression;
        r.writtenSides = system[0].sides;
        r.sides = {forAlgebra(system[0].sides[0], k)};
        r.calculus = contains(r.sides[0], kCalculus);
        return r;
    }
    r.kind = Reading::Kind::Equations;
    r.solvedForm = true;
    r.claims = claims;
    for (const Statement &s : system) {
        // A lone expression among several statements relates nothing, so the whole system is given
        // up and not read in part.
        if (s.sides.size() < 2)
            return Reading{};
        if (chained(s)) {
            // The letter's value is the chain's last side; the links are claims.
            r.written.emplace_back(s.sides[0], s.sides.back());
            r.equations.emplace_back(forAlgebra(s.sides[0], k), forAlgebra(s.sides.back(), k));
        } else {
            // Each later side is set against the first: "u = v = w" gives u = v and u = w, from
            // which v = w follows.
            for (size_t i = 1; i < s.sides.size(); ++i) {
                r.written.emplace_back(s.sides[0], s.sides[i]);
                r.equations.emplace_back(forAlgebra(s.sides[0], k), forAlgebra(s.sides[i], k));
            }
        }
        // "x = 5", or "5 = x".
        const auto letterEquals = [&](const Tree &letter, const Tree &value) {
            return headOf(letter) == QLatin1String("v") && isConstant(forAlgebra(value, k)) && !k.given.count(textAt(letter, 1));
        };
        // One statement that is not a letter with its value makes the whole system unsolved. The
        // turned form "5 = x" is accepted with exactly two sides, and a letter the statement gave
        // does not count, since stating it again solves nothing.
        r.solvedForm = r.solvedForm
                       && (letterEquals(s.sides[0], s.sides.back()) || (s.sides.size() == 2 && letterEquals(s.sides[1], s.sides[0])));
    }
    if (system.size() == 1) {
        r.writtenSides = system[0].sides;
        for (const Tree &side : system[0].sides)
            r.sides.push_back(forAlgebra(side, k));
        // "f'(x) = …", "\frac{d}{dx}(…) = …": the first side is worked out.
        r.calculus = contains(r.sides[0], kCalculus);
    }
    return r;
}


// Cuts a work into lines and makes a Step of each line that has a formula or says there is no
// solution. Lines of words alone wait in `pending` and are joined to the words of the next step;
// after the last step they are not returned. A non-empty `pair` names the unknowns of a system and
// lets a point be read as its answer.
std::vector<Step> stepsOfWork(const QString &work, const QString &unknown, const QStringList &pair)
{
    std::vector<Step> steps;
    QStringList pending;
    for (QString line : work.split(u'\n')) {
        if (line.endsWith(u'\r'))
            line.chop(1);
        line = line.trimmed();
        if (line.isEmpty())
            continue;
        // A point typed after words is a system's answer ("Solución (7, 3)").
        const math_check_lines::Line read = math_check_lines::lineOf(line, !pair.isEmpty());
        if (read.formulas.isEmpty() && read.kind != math_check_lines::Line::Kind::NoSolution) {
            pending << line;
            continue;
        }
        if (!read.words.isEmpty())
            pending << read.words;
        Step step;
        step.kind = read.kind;
        step.saysLimit = read.saysLimit;
        if (read.formulas.isEmpty()) {
            step.read.noSolution = true; // "so there is no solution"
        } else {
            // The line's first formula is the one the step stands for. Those in read.before are
            // kept apart in step.before and are read without the pair, so a point among them is
            // not taken for the system's answer.
            step.read = readLatexStep(read.formulas.front(), unknown, pair);
            if (read.kind == math_check_lines::Line::Kind::Remark)
                step.read.systems.clear(); // states nothing to check
            // The claim here is that nothing solves the exercise, so the formula's systems are
            // dropped and the flag alone remains. This has to come before the restated formula is
            // considered, which depends on whether systems are left.
            if (read.kind == math_check_lines::Line::Kind::NoSolution) {
                step.read.noSolution = true;
                step.read.systems.clear();
            }
        }
        for (const QString &f : read.before)
            step.before.push_back(readLatexStep(f, unknown));
        if (!read.restated.isEmpty() && !step.read.systems.empty())
            step.restated = readLatexStep(read.restated, unknown, pair);
        step.words = pending.join(u' ');
        pending.clear();
        steps.push_back(std::move(step));
        // "…, so $x^2 - x = 6$": the formula after the words is the next step.
        if (!read.then.isEmpty()
            && (read.kind == math_check_lines::Line::Kind::States || read.kind == math_check_lines::Line::Kind::Rejects)) {
            // This second step takes no words, because `pending` was emptied for the step before
            // it, and its kind stays at the default.
            Step next;
            next.read = readLatexStep(read.then, unknown, pair);
            steps.push_back(std::move(next));
        }
    }
    return steps;
}

// The canonical text of a step, to find it among the reference's steps.
QString shapeOf(const Reading &r)
{
    QStringList parts;
    // The values are sorted as text, so the order of writing does not matter: "x = 3, x = 2" and
    // "x = 2, x = 3" both give "x ∈ 2,3". Repeated values are kept and make a different text.
    if (r.kind == Reading::Kind::Solutions) {
        for (const Tree &v : r.values)
            parts << math_notation::latexOf(math_notation::algebraic(v), true);
        parts.sort();
        return r.variable + QStringLiteral(" ∈ ") + parts.join(u',');
    }
    // Equations keep their order and are taken from the written trees, so a given letter shows as
    // the letter and not as its value. Readings without such pairs fall back on their written
    // sides, and one with neither gives an empty text.
    for (const auto &[l, rr] : r.written)
        parts << math_notation::latexOf(math_notation::algebraic(l), true) + QStringLiteral(" = ")
                     + math_notation::latexOf(math_notation::algebraic(rr), true);
    if (parts.isEmpty())
        for (const Tree &side : r.writtenSides)
            parts << math_notation::latexOf(math_notation::algebraic(side), true);
    return parts.join(QStringLiteral("; "));
}

namespace {

// Whether a tree holds that subtree.
bool holds(const Tree &t, const Tree &part)
{
    if (t == part)
        return true;
    if (!t.is_array())
        return false;
    for (const Tree &c : t.get_array())
        if (holds(c, part))
            return true;
    return false;
}

} // namespace

// Reads the formulas of a statement in order and splits them in two: a letter with its number goes
// into k as a given, and the other systems are returned. From "$a = 6$" and "$x^2 = 9$" just the
// second comes back. Formulas that cannot be read are passed over. k is added to and not cleared,
// and if a letter is given twice the later value stands.
std::vector<std::vector<Statement>> statementSystems(const QString &text, Knowns &k)
{
    std::vector<std::vector<Statement>> out;
    for (const QString &latex : formulasOfText(text)) {
        const std::optional<Formula> f = readFormula(listed(math_check_lines::setsAsRelations(latex)));
        if (!f || f->chain.empty())
            continue;
        const std::vector<Statement> &system = f->chain.back();
        static const Tree euler = math_notation::node("c", {Tree("e")});
        // Letters are noted before the test for data, so those of the givens are recorded too.
        // givensInWords and forAlgebra rely on this list to know which names the statement has
        // already used.
        for (const Statement &s : system)
            for (const Tree &side : s.sides) {
                for (const QString &v : math_notation::variablesOf(side))
                    if (!k.letters.contains(v))
                        k.letters << v;
                k.eulerNumber = k.eulerNumber || holds(side, euler);
            }
        // A datum is a letter equal to a number, or to an expression such as \frac{3}{4} that has
        // no letters and no calls. It is read with an empty Knowns, so its value does not depend
        // on the givens found before it.
        if (system.size() == 1 && system[0].isEquation() && headOf(system[0].sides[0]) == QLatin1String("v")
            && (math_notation::isNumber(system[0].sides[1])
                || (math_notation::variablesOf(system[0].sides[1]).isEmpty() && !math_notation::hasCalls(system[0].sides[1])
                    && isConstant(forAlgebra(system[0].sides[1], {}))))) {
            // The two maps must be filled together: given holds the form for the algebra, with
            // quantities in SI, and givenWritten the tree as typed, which forAlgebra uses when
            // plain is set.
            k.given[textAt(system[0].sides[0], 1)] = forAlgebra(system[0].sides[1], {});
            k.givenWritten[textAt(system[0].sides[0], 1)] = system[0].sides[1];
            k.units = k.units || math_notation::hasUnits(system[0].sides[1]);
            continue;
        }
        out.push_back(system);
    }
    return out;
}

// ------------------------------------------------------------ data in words

namespace {

// The letters the school formulas give a quantity of each dimension.
QStringList lettersOf(const math_units::Dimension &d)
{
    // The first four exponents are those of metre, kilogram, second and ampere, so {1, 1, -2} is
    // kg·m/s², a force. One dimension may have two letters, as W and E for an energy, and one
    // letter two dimensions: P serves both power and pressure.
    static const std::vector<std::pair<math_units::Dimension, QStringList>> table = {
        {{1, 0, 0, 0, 0, 0, 0}, {QStringLiteral("d")}},
        {{0, 0, 1, 0, 0, 0, 0}, {QStringLiteral("t")}},
        {{0, 1, 0, 0, 0, 0, 0}, {QStringLiteral("m")}},
        {{1, 0, -1, 0, 0, 0, 0}, {QStringLiteral("v")}},
        {{1, 0, -2, 0, 0, 0, 0}, {QStringLiteral("a")}},
        {{1, 1, -2, 0, 0, 0, 0}, {QStringLiteral("F")}},
        {{2, 1, -2, 0, 0, 0, 0}, {QStringLiteral("W"), QStringLiteral("E")}},
        {{2, 1, -3, 0, 0, 0, 0}, {QStringLiteral("P")}},
        {{-1, 1, -2, 0, 0, 0, 0}, {QStringLiteral("P")}},
        {{2, 0, 0, 0, 0, 0, 0}, {QStringLiteral("A")}},
        {{0, 0, 0, 1, 0, 0, 0}, {QStringLiteral("I")}},
        {{2, 1, -3, -1, 0, 0, 0}, {QStringLiteral("V")}},
        {{2, 1, -3, -2, 0, 0, 0}, {QStringLiteral("R")}},
    };
    for (const auto &[dimension, letters] : table)
        if (dimension == d)
            return letters;
    return {};
}

// A quantity with a unit, "12 cm" or "2.5 m^2", read as a number with its
// unit; none when the unit is not one of the table's.
std::optional<Tree> quantityOf(const QString &number, QString unit)
{
    // Characters are taken off the end until the rest is a known unit, so a stray mark after it
    // does no harm: "cm^" is read as cm. If nothing remains, there is no quantity.
    while (!unit.isEmpty() && !math_units::parse(unit))
        unit.chop(1);
    if (unit.isEmpty())
        return std::nullopt;
    std::optional<Formula> read;
    try {
        read = math_notation::readPlain(number + u' ' + unit);
    } catch (const math_notation::TooLarge &) {
        return std::nullopt;
    }
    if (!read || read->chain.size() != 1 || read->chain[0].size() != 1 || read->chain[0][0].sides.size() != 1)
        return std::nullopt;
    const Tree &q = read->chain[0][0].sides[0];
    if (!math_notation::isNumber(q) || !math_notation::hasUnits(q))
        return std::nullopt;
    return q;
}

// Lengths the words name by the letter the school formulas give them ("a
// cylinder has radius 3 cm", "12 cm de base y 7 cm de altura", "la
// hipotenusa mide 13 cm"): a name right before its quantity, perhaps with
// "of", "mide", "measures", or a quantity right before "de"/"of" and the
// name. A letter named twice, or that the statement gives otherwise, is
// left alone.
void namedGivens(const QString &words, Knowns &k)
{
    static const std::vector<std::pair<QString, QString>> names = {
        {QStringLiteral("r"), QStringLiteral("radio|radius")},
        {QStringLiteral("h"), QStringLiteral("altura|height")},
        {QStringLiteral("b"), QStringLiteral("base")},
        {QStringLiteral("c"), QStringLiteral("hipotenusa|hypotenuse")},
    };
    static const QString quantity = QStringLiteral("(\\d+(?:[.,]\\d+)?)\\s?([A-Za-zμ][A-Za-zμ²³^0-9]*)");
    const auto options = QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption;
    for (const auto &[letter, name] : names) {
        // A letter that already has a value, a use in the formulas or a definition is skipped, so
        // words do not override what the statement writes in mathematics.
        if (k.given.count(letter) || k.letters.contains(letter) || k.defined.count(letter))
            continue;
        const QRegularExpression before(
            QStringLiteral("\\b(?:%1)\\s+(?:(?:of|de|mide|measures|is|es)\\s+)?(?:an?\\s+)?(?<![\\w.,])%2(?!\\w)").arg(name, quantity),
            options);
        const QRegularExpression after(
            QStringLiteral("(?<![\\w.,])%2\\s+(?:de|of)\\s+(?:(?:la|el|the|its|su)\\s+)?(?:%1)\\b").arg(name, quantity), options);
        // Both word orders feed one list, so a second mention counts whichever way it is put. In
        // "12 cm de base y 7 cm de altura" the second pattern finds 12 cm for b and 7 cm for h,
        // one each, and both are taken.
        std::vector<Tree> found;
        for (const QRegularExpression *re : {&before, &after})
            for (auto it = re->globalMatch(words); it.hasNext();) {
                const QRegularExpressionMatch m = it.next();
                const std::optional<Tree> q = quantityOf(m.captured(1), m.captured(2));
                const std::optional<math_units::Unit> u = q ? math_units::parse(textAt(*q, 2)) : std::nullopt;
                // The dimension must be exactly a length. A "base" of 12 cm^2 is an area and is
                // not taken for b.
                if (u && u->dimension == math_units::Dimension{1, 0, 0, 0, 0, 0, 0})
                    found.push_back(*q);
            }
        if (found.size() != 1)
            continue;
        k.given[letter] = math_notation::algebraic(found.front());
        k.givenWritten[letter] = found.front();
        k.fromWords << letter;
        // Noting the unit is what lets a plain reading use 12 for 12 cm. Without it forAlgebra
        // would convert the datum to SI even with plain set.
        k.givenUnits.insert(textAt(found.front(), 2));
        k.units = true;
    }
}

} // namespace

// Data given in words ("a car travels 120 km in 2 h"): each quantity with a
// unit outside the formulas becomes a given under the letter the school
// formulas use for its dimension, when it is the only one of that dimension
// and the statement gives that letter nothing else.
void givensInWords(const QString &text, Knowns &k)
{
    QString words = text;
    words.remove(dollars());
    static const QRegularExpression quantity(QStringLiteral("(?<![\\w.,])(\\d+(?:[.,]\\d+)?)\\s?([A-Za-zΩμ°][A-Za-zΩμ°/·²³⁻¹^\\-0-9]*)"));
    // Quantities are gathered under their letters first and judged after the whole text is read,
    // since a second one may come late. "120 km in 2 h" leaves one under d and one under t, and
    // both are used; "3 km and then 5 km" leaves two under d, and neither is.
    std::map<QString, std::vector<Tree>> byLetter;
    for (auto it = quantity.globalMatch(words); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        QString unit = m.captured(2);
        // Units spelled out ("45 minutes", "25 segundos").
        static const std::vector<std::pair<QRegularExpression, QString>> spelled = {
            {QRegularExpression(QStringLiteral("^(?:seconds?|segundos?)$"), QRegularExpression::CaseInsensitiveOption), QStringLiteral("s")},
            {QRegularExpression(QStringLiteral("^(?:minutes?|minutos?|mins?)$"), QRegularExpression::CaseInsensitiveOption), QStringLiteral("min")},
            {QRegularExpression(QStringLiteral("^(?:hours?|horas?)$"), QRegularExpression::CaseInsensitiveOption), QStringLiteral("h")},
            {QRegularExpression(QStringLiteral("^(?:metres?|meters?|metros?)$"), QRegularExpression::CaseInsensitiveOption), QStringLiteral("m")},
            {QRegularExpression(QStringLiteral("^(?:kilometres?|kilometers?|kil[oó]metros?)$"),
                                QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption),
             QStringLiteral("km")},
        };
        // A spelled word is replaced by its symbol and is already whole. The flag keeps it from
        // being shortened, and also from the test below, which would compare the symbol's length
        // with the longer word in the text.
        bool spelledOut = false;
        for (const auto &[re, symbol] : spelled)
            if (re.match(unit).hasMatch()) {
                unit = symbol;
                spelledOut = true;
            }
        while (!spelledOut && !unit.isEmpty() && !math_units::parse(unit))
            unit.chop(1);
        const std::optional<math_units::Unit> u = math_units::parse(unit);
        if (unit.isEmpty() || !u)
            continue;
        // A unit is the whole word: "2 horas" is no quantity in hours.
        const qsizetype after = m.capturedStart(2) + unit.size();
        // `after` is where the shortened unit ends in the text. A word cut down to "m" that goes
        // on with another letter, as "manzanas" would, was no unit, and its number is dropped.
        if (!spelledOut && after < words.size() && words[after].isLetter())
            continue;
        std::optional<Formula> read;
        try {
            read = math_notation::readPlain(m.captured(1) + u' ' + unit);
        } catch (const math_notation::TooLarge &) {
            // Too large to read is no quantity: the text goes on as words.
        }
        if (!read || read->chain.size() != 1 || read->chain[0].size() != 1 || read->chain[0][0].sides.size() != 1)
            continue;
        const Tree &q = read->chain[0][0].sides[0];
        if (!math_notation::isNumber(q) || !math_notation::hasUnits(q))
            continue;
        // An energy is entered under both W and E, so it can serve a formula that uses either. A
        // power and a pressure in one text meet under P, and the test for a single quantity then
        // leaves P without a value.
        for (const QString &letter : lettersOf(u->dimension))
            byLetter[letter].push_back(q);
    }
    for (const auto &[letter, quantities] : byLetter) {
        if (quantities.size() != 1 || k.given.count(letter) || k.letters.contains(letter) || k.defined.count(letter))
            continue;
        k.given[letter] = math_notation::algebraic(quantities.front());
        k.givenWritten[letter] = quantities.front();
        k.fromWords << letter;
        k.units = true;
    }
    // This runs after the givens by dimension, so a single length may be held twice: "radius 3 cm"
    // gives d = 3 cm above and r = 3 cm here. The letters of the two do not clash, as namedGivens
    // uses r, h, b and c.
    namedGivens(words, k);
    // Numbers written as formulas with their unit after them in the words
    // ("los catetos miden $5$ cm y $12$ cm"): the work may use the numbers
    // in that unit.
    static const QRegularExpression besideUnit(QStringLiteral("\\$[^$]*\\d\\s*\\$\\s*([A-Za-z]{1,3})\\b"));
    // The search is in `text` and not in `words`, where the formulas and their dollar signs are
    // gone. It adds the unit alone; the number inside the formula gets no value from it.
    for (auto it = besideUnit.globalMatch(text); it.hasNext();) {
        const QString unit = it.next().captured(1);
        if (math_units::parse(unit))
            k.givenUnits.insert(unit);
    }
}

// Works out the one quantity that the text asks for, from the data in k and a school formula. With
// 120 km and 2 h given and the speed asked, a formula v = d/t yields 120000/7200 in SI. There is
// no result when the questions name no quantity or several, when the one asked is already given,
// or when no formula has all its letters known.
std::optional<Tree> askedQuantity(const QString &text, const Knowns &k)
{
    QString words = text;
    words.remove(dollars());
    const auto options = QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption;
    static const std::vector<std::pair<QString, QRegularExpression>> quantities = {
        {QStringLiteral("v"), QRegularExpression(QStringLiteral("\\b(?:speed|velocity|velocidad|rapidez|how fast)\\b"), options)},
        {QStringLiteral("d"), QRegularExpression(QStringLiteral(
                                  "\\b(?:distance|distancia|how far|qu[eé] distancia|cu[aá]ntos (?:metros|kil[oó]metros)|"
                                  "how many (?:metres|meters|kilometres|kilometers))\\b"), options)},
        {QStringLiteral("t"), QRegularExpression(QStringLiteral(
                                  "\\b(?:how long|cu[aá]nto (?:tarda|tiempo)|qu[eé] tiempo|time taken|tiempo (?:empleado|que tarda))\\b"),
                              options)},
        {QStringLiteral("a"), QRegularExpression(QStringLiteral("\\b(?:acceleration|aceleraci[oó]n)\\b"), options)},
        {QStringLiteral("F"), QRegularExpression(QStringLiteral("\\b(?:force|fuerza)\\b"), options)},
    };
    // The question: sentences that end in "?" or start by asking.
    static const QRegularExpression sentence(QStringLiteral("[^.?!]*[.?!]?"));
    static const QRegularExpression asking(QStringLiteral(
        "^\\s*¿|^\\s*(?:calcula|halla|determina|find|work out|determine|compute|what|how)\\b"), QRegularExpression::CaseInsensitiveOption);
    QStringList asked;
    for (auto it = sentence.globalMatch(words); it.hasNext();) {
        const QString s = it.next().captured();
        // Just the sentences that ask are searched. A "constant speed" mentioned among the data
        // would otherwise count as a quantity asked for.
        if (!s.trimmed().endsWith(u'?') && !asking.match(s).hasMatch())
            continue;
        for (const auto &[letter, re] : quantities)
            if (re.match(s).hasMatch() && !asked.contains(letter))
                asked << letter;
    }
    if (asked.size() != 1 || k.given.count(asked.front()))
        return std::nullopt;
    // The formulas are tried in the order of their list, and the first that has the asked letter
    // alone on the left and givens for all letters on the right is used.
    for (const math_school_formulas::SchoolFormula &f : math_school_formulas::schoolFormulas()) {
        const std::optional<Formula> read = readFormula(QString::fromUtf8(f.latex));
        if (!read || read->chain.empty() || read->chain.back().size() != 1)
            continue;
        const Statement &s = read->chain.back().front();
        if (!s.isEquation() || headOf(s.sides[0]) != QLatin1String("v") || textAt(s.sides[0], 1) != asked.front())
            continue;
        bool known = true;
        for (const QString &v : math_notation::variablesOf(s.sides[1]))
            known = known && k.given.count(v);
        if (known)
            return forAlgebra(s.sides[1], k);
    }
    return std::nullopt;
}

// Finds the height or the horizontal reach of something that leans, whose length is the
// hypotenuse. A 6 m ladder at 60° with the ground reaches 6 sin 60°, about 5.2 m. It needs one
// length, one angle, one line the angle is measured from and one side asked; if any of these is
// absent or doubled, there is no result.
std::optional<Tree> leaningSide(const QString &text, const Knowns &k)
{
    const auto options = QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption;
    const auto found = [&](const QString &pattern) { return QRegularExpression(pattern, options).match(text).hasMatch(); };
    if (!found(QStringLiteral("\\b(?:escaleras?|rampas?|cables?|cuerdas?|tablas?|vigas?|hilo|cometas?|tobog[aá]n|ladders?|ramps?|"
                              "ropes?|wires?|planks?|boards?|beams?|strings?|kites?|slides?)\\b")))
        return std::nullopt;
    // The one length, in metres ("6 m", "$L = 10\\,\\text{m}$", "10 metros").
    static const QRegularExpression metres(QStringLiteral(
        "(?<![\\w.,{])(\\d+(?:[.,]\\d+)?)\\s*(?:\\\\[,;: ]|~)?\\s*(?:\\\\(?:text|mathrm)\\{\\s*)?(?:m|metros?|meters?|metres?)\\b(?!\\s*/)"),
        options);
    // Lengths are compared as text after the comma is made a point: "2,5" and "2.5" are one
    // length, and a length repeated in the question counts once. "6" and "6.0" count as two.
    QStringList lengths;
    for (auto it = metres.globalMatch(text); it.hasNext();) {
        const QString n = it.next().captured(1).replace(u',', u'.');
        if (!lengths.contains(n))
            lengths << n;
    }
    // The one angle, in degrees, in figures or in words.
    static const QRegularExpression figures(QStringLiteral(
        "(?<![\\w.,{])(\\d+(?:[.,]\\d+)?)\\s*(?:\\^\\s*\\{?\\s*\\\\circ\\s*\\}?|°|º|\\s(?:grados|degrees)\\b)"), options);
    static const std::vector<std::pair<QRegularExpression, QString>> spelled = {
        {QRegularExpression(QStringLiteral("\\b(?:treinta|thirty) (?:grados|degrees)\\b"), options), QStringLiteral("30")},
        {QRegularExpression(QStringLiteral("\\b(?:cuarenta y cinco|forty[- ]five) (?:grados|degrees)\\b"), options), QStringLiteral("45")},
        {QRegularExpression(QStringLiteral("\\b(?:sesenta|sixty) (?:grados|degrees)\\b"), options), QStringLiteral("60")},
    };
    QStringList angles;
    for (auto it = figures.globalMatch(text); it.hasNext();) {
        const QString n = it.next().captured(1).replace(u',', u'.');
        if (!angles.contains(n))
            angles << n;
    }
    // Angles in words join the same list as those in figures, so "30°" and "thirty degrees" in one
    // text are still a single angle.
    for (const auto &[re, n] : spelled)
        if (re.match(text).hasMatch() && !angles.contains(n))
            angles << n;
    if (lengths.size() != 1 || angles.size() != 1)
        return std::nullopt;
    // From the ground or from the wall, and what is asked of it.
    const bool ground = found(QStringLiteral("\\b(?:con el suelo|con la horizontal|sobre la horizontal|with the (?:ground|floor|horizontal)|"
                                             "above the horizontal|de inclinaci[oó]n|inclinad[ao]s? (?:un|a)|inclined at|rises at)\\b"));
    const bool wall = found(QStringLiteral("\\b(?:con la pared|con la vertical|with the (?:wall|vertical))\\b"));
    // The question: the sentences that ask.
    QString question;
    static const QRegularExpression sentence(QStringLiteral("[^.?!]*[.?!]?"));
    static const QRegularExpression asking(QStringLiteral("^\\s*¿|^\\s*(?:calcula|halla|determina|find|work out|determine|compute|what|how)\\b"),
                                           QRegularExpression::CaseInsensitiveOption);
    for (auto it = sentence.globalMatch(text); it.hasNext();) {
        const QString s = it.next().captured();
        if (s.trimmed().endsWith(u'?') || asking.match(s).hasMatch())
            question += s;
    }
    const auto asks = [&](const QString &pattern) { return QRegularExpression(pattern, options).match(question).hasMatch(); };
    const bool height = asks(QStringLiteral("\\b(?:altura|alto|alcanza|sube|se eleva|height|high|rise|rises|reach|reaches)\\b"));
    const bool foot = asks(QStringLiteral("\\b(?:distancia|pie|base|separad[ao]|how far|foot|distance)\\b"));
    // Equal flags mean that both were found or neither, and in both cases the side cannot be told.
    if (ground == wall || height == foot)
        return std::nullopt;
    // The side opposite the angle takes the sine: the height for an angle with the ground, the
    // foot's distance for one with the wall. The two other pairs are beside the angle and take the
    // cosine.
    const bool sine = ground == height;
    // The length goes in without a unit. It was matched in metres, so the number is already in SI.
    const std::optional<Formula> read =
        readFormula(lengths.front() + (sine ? QStringLiteral(" \\sin ") : QStringLiteral(" \\cos ")) + angles.front() + QStringLiteral("^\\circ"));
    if (!read || read->chain.size() != 1 || read->chain[0].size() != 1 || read->chain[0][0].sides.size() != 1)
        return std::nullopt;
    return forAlgebra(read->chain[0][0].sides[0], k);
}

// Returns the unit that an exercise wants its answer in: "Expresa 72 km/h en m/s" gives "m/s". The
// unit must close the text, with at most a brace, a dollar sign and a final mark after it. The
// result is empty when there is no such request or the unit is not a known one.
QString conversionUnit(const QString &text)
{
    static const QRegularExpression asks(
        QStringLiteral("\\b(?:expr[eé]sa\\w*|conviert\\w*|convert\\w*|transforma\\w*|express\\w*)\\b.*\\b(?:en|a|to|into|in)\\s+"
                       "(?:\\$?\\s*\\\\(?:mathrm|text)\\{\\s*)?([A-Za-zΩμ°/·²³^0-9\\-]+?)\\s*\\}?\\s*\\$?\\s*[.?!]?\\s*$"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    const QRegularExpressionMatch m = asks.match(text.trimmed());
    if (!m.hasMatch() || !math_units::parse(m.captured(1)))
        return {};
    return m.captured(1);
}

// An angle in degrees alone ("40^\\circ", read as 40π/180).
bool degreesAlone(const Tree &t)
{
    // The tests run from the outside in, and each guards the next: the parts of a node are read
    // after its head has shown what it is. The denominator must be exactly 180.
    if (headOf(t) != QLatin1String("/") || headOf(t.get_array()[2]) != QLatin1String("n") || textAt(t.get_array()[2], 1) != QLatin1String("180"))
        return false;
    const Tree &top = t.get_array()[1];
    if (headOf(top) != QLatin1String("*") || top.get_array().size() != 3 || headOf(top.get_array()[1]) != QLatin1String("n"))
        return false;
    // π may come as the constant that forAlgebra puts in or as the letter of a tree not yet read,
    // so both forms are accepted.
    const Tree &pi = top.get_array()[2];
    return (headOf(pi) == QLatin1String("c") && textAt(pi, 1) == QLatin1String("pi"))
           || math_notation::variablesOf(top) == QStringList{QStringLiteral("π")};
}

namespace {

// Whether every leg the statement relates to an angle in words ("el cateto
// $b$ es el opuesto a $\beta$", "the leg adjacent to $B$ is $a$") is named
// as the school formulas name it: the leg a opposite α (or A), b opposite β
// (or B). A relation to an angle not named by its letter ("adjacent to it")
// cannot be told, and is no such statement.
bool conventionallyNamed(const QString &text)
{
    static const QRegularExpression relation(QStringLiteral("\\b(?:opuest[oa]|opposite|contigu[oa]|adyacente|adjacent|next)\\b"),
                                             QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression sideFirst(QStringLiteral(
        "\\$\\s*([ab])\\s*(?:=[^$]*)?\\$[^$.;]{0,30}?\\b((?i)opuest[oa]|opposite|contigu[oa]|adyacente|adjacent|next)\\b[^$.;]{0,15}?"
        "\\$\\s*(\\\\alpha|\\\\beta|A|B)\\s*(?:=[^$]*)?\\$"),
        QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression angleFirst(QStringLiteral(
        "\\b((?i)opuest[oa]|opposite|contigu[oa]|adyacente|adjacent|next)\\b[^$.;]{0,15}?\\$\\s*(\\\\alpha|\\\\beta|A|B)\\s*(?:=[^$]*)?\\$"
        "[^$.;]{0,20}?\\b(?:es|is|mide|measures)\\b[^$.;]{0,10}?\\$\\s*([ab])\\s*[$=]"),
        QRegularExpression::UseUnicodePropertiesOption);
    const auto conventional = [](const QString &side, const QString &how, const QString &angle) {
        const bool opposite = how.startsWith(QLatin1String("op"), Qt::CaseInsensitive);
        const bool first = angle == QLatin1String("\\alpha") || angle == QLatin1String("A");
        // Both comparisons must agree. For a opposite α, side, relation and angle are all true,
        // which fits. For b adjacent to α, side is false and opposite == first is false, which
        // fits too. For b opposite α the left is false and the right true, so the naming is not
        // the usual one.
        return (side == QLatin1String("a")) == (opposite == first);
    };
    qsizetype told = 0;
    for (auto it = sideFirst.globalMatch(text); it.hasNext(); ++told) {
        const QRegularExpressionMatch m = it.next();
        if (!conventional(m.captured(1), m.captured(2), m.captured(3)))
            return false;
    }
    for (auto it = angleFirst.globalMatch(text); it.hasNext(); ++told) {
        const QRegularExpressionMatch m = it.next();
        if (!conventional(m.captured(3), m.captured(1), m.captured(2)))
            return false;
    }
    // Relation words are counted once more without their letters. More of them than were matched
    // above means that some relation was not tied to a side and an angle, so the text is refused.
    // A text with no such word passes, as 0 <= 0.
    qsizetype words = 0;
    for (auto it = relation.globalMatch(text); it.hasNext(); it.next())
        ++words;
    return words <= told;
}

} // namespace

// Works out the one unknown side of a right triangle from exactly two data: c = 13 and b = 5 with
// $a$ asked give \sqrt{169 - 25} = 12. `lettered` says that the letters are already known to be
// the triangle's, and skips the tests on the wording. `plain` may be null; otherwise it gets the
// same value with the numbers as written, and it is not touched when there is no result.
std::optional<Tree> rightTriangleSide(const QString &text, bool lettered, Tree *plain)
{
    // Hypotenuse c, the leg a opposite α, b beside it (β opposite b): each
    // side from two data, by the ratio or Pythagoras that joins them.
    static const std::vector<std::tuple<QString, QStringList, QString>> ways = {
        {QStringLiteral("a"), {QStringLiteral("c"), QStringLiteral("α")}, QStringLiteral("c \\sin\\alpha")},
        {QStringLiteral("a"), {QStringLiteral("c"), QStringLiteral("β")}, QStringLiteral("c \\cos\\beta")},
        {QStringLiteral("a"), {QStringLiteral("b"), QStringLiteral("α")}, QStringLiteral("b \\tan\\alpha")},
        {QStringLiteral("a"), {QStringLiteral("b"), QStringLiteral("c")}, QStringLiteral("\\sqrt{c^2 - b^2}")},
        {QStringLiteral("b"), {QStringLiteral("c"), QStringLiteral("α")}, QStringLiteral("c \\cos\\alpha")},
        {QStringLiteral("b"), {QStringLiteral("c"), QStringLiteral("β")}, QStringLiteral("c \\sin\\beta")},
        {QStringLiteral("b"), {QStringLiteral("a"), QStringLiteral("α")}, QStringLiteral("\\frac{a}{\\tan\\alpha}")},
        {QStringLiteral("b"), {QStringLiteral("a"), QStringLiteral("c")}, QStringLiteral("\\sqrt{c^2 - a^2}")},
        {QStringLiteral("c"), {QStringLiteral("a"), QStringLiteral("α")}, QStringLiteral("\\frac{a}{\\sin\\alpha}")},
        {QStringLiteral("c"), {QStringLiteral("b"), QStringLiteral("α")}, QStringLiteral("\\frac{b}{\\cos\\alpha}")},
        {QStringLiteral("c"), {QStringLiteral("a"), QStringLiteral("b")}, QStringLiteral("\\sqrt{a^2 + b^2}")},
    };
    // Letters the statement chose itself are the triangle's only when it
    // says so: "los catetos $a = 6$, $b = 8$ … la hipotenusa $c$".
    // ("la hipotenusa $c$", "la hipotenusa de un triángulo rectángulo mide
    // $c = 17$ cm", "un cateto $a = 8$ cm").
    static const QRegularExpression hypotenuse(QStringLiteral("(?:hipotenusa|hypotenuse)[^$.;]{0,40}?\\$\\s*c\\s*[$=]"),
                                               QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression legs(QStringLiteral("\\b(?:catetos?|legs?)\\b"), QRegularExpression::CaseInsensitiveOption);
    if (!lettered && (!hypotenuse.match(text).hasMatch() || !legs.match(text).hasMatch() || !conventionallyNamed(text)))
        return std::nullopt;
    Knowns k;
    QStringList lone;
    // A letter alone in a formula, as "$a$", is taken as the side asked for. statementSystems has
    // read the whole text before the first turn of this loop, so a letter named early and given
    // its value later is not counted.
    for (const std::vector<Statement> &system : statementSystems(text, k))
        if (system.size() == 1 && system[0].sides.size() == 1 && headOf(system[0].sides[0]) == QLatin1String("v")
            && !k.given.count(textAt(system[0].sides[0], 1)) && !lone.contains(textAt(system[0].sides[0], 1)))
            lone << textAt(system[0].sides[0], 1);
    lone.removeIf([&k](const QString &v) { return k.given.count(v) > 0; });
    // Exactly two data are wanted, as the table has two needs per row. A third would leave it open
    // which of them the solution should use.
    if (lone.size() != 1 || k.given.size() != 2 || !k.defined.empty())
        return std::nullopt;
    // The rows for one side differ in their needs, and with two givens at most one can fit. A pair
    // the table does not list, such as b and β when a is asked, ends in no result.
    for (const auto &[asked, needs, formula] : ways) {
        if (asked != lone.front() || !k.given.count(needs[0]) || !k.given.count(needs[1]))
            continue;
        const std::optional<Formula> read = math_check_lines::readFormula(formula);
        if (!read || read->chain.empty() || read->chain.back().size() != 1 || read->chain.back()[0].sides.size() != 1)
            return std::nullopt;
        const Tree value = forAlgebra(read->chain.back()[0].sides[0], k);
        // Both letters of the formula are replaced by their values at this point. A result that is
        // still not a constant cannot serve as the answer to compare with.
        if (!isConstant(value))
            return std::nullopt;
        // statementSystems does not fill givenUnits, so the units are gathered here from the
        // givens as written. Without them forAlgebra would still turn 13 cm into 0.13, and the
        // plain value would be no different from the one in SI.
        if (plain) {
            Knowns written = k;
            written.plain = true;
            for (const auto &[name, given] : k.givenWritten)
                unitsOf(given, written.givenUnits);
            *plain = forAlgebra(read->chain.back()[0].sides[0], written);
        }
        return value;
    }
    return std::nullopt;
}

} // namespace math_check_reading
