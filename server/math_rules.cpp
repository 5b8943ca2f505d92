/*
 * Names the rule behind a step of worked math from expression trees. A tree is an array with its
 * head first ("+", "/", "f", "n") and its operands after it, so entry 1 of a fraction is the
 * numerator and entry 2 the denominator. Rewritings and solving steps are told by comparing the
 * trees before and after; derivatives, integrals and limits by the shape of the node alone. The
 * tests run in a fixed order and the first match wins, so moving one can change the rule named.
 */
#include "math_rules.h"

#include <algorithm>
#include <functional>

namespace math_rules {

using math_tree::Change;
using math_tree::contains;
using math_tree::headOf;
using math_tree::isConstant;
using math_tree::textAt;

namespace {

// A number over 100 as written: a percentage read.
bool hasPercent(const Tree &t)
{
    if (!t.is_array())
        return false;
    if (headOf(t) == QLatin1String("/") && headOf(t.get_array()[2]) == QLatin1String("n")
        && textAt(t.get_array()[2], 1) == QLatin1String("100") && headOf(t.get_array()[1]) == QLatin1String("n"))
        return true;
    for (const Tree &c : t.get_array())
        if (hasPercent(c))
            return true;
    return false;
}

// The largest number under a square root: smaller once squares are taken out.
long long underRoots(const Tree &t)
{
    if (!t.is_array())
        return 0;
    // Only a root directly over a number counts: √12 gives 12, 2√3 gives 3. With no such root the
    // result is 0, as it is for a number toLongLong cannot read, such as one with decimals.
    if (headOf(t) == QLatin1String("f") && textAt(t, 1) == QLatin1String("sqrt") && headOf(t.get_array()[2]) == QLatin1String("n"))
        return textAt(t.get_array()[2], 1).toLongLong();
    long long n = 0;
    for (const Tree &c : t.get_array())
        n = std::max(n, underRoots(c));
    return n;
}

// The rule a derivative of this expression takes.
Change derivativeRuleOf(const Tree &e)
{
    const auto varying = [](const Tree &t) { return !isConstant(t); };
    const auto chained = [&](const Tree &t) {
        const QString h = headOf(t);
        // A power of a bare letter is no chain: x^3 is not one, (2x + 1)^3 is.
        if (h == QLatin1String("^"))
            return varying(t.get_array()[1]) && headOf(t.get_array()[1]) != QLatin1String("v");
        if (h == QLatin1String("f"))
            return headOf(t.get_array()[2]) != QLatin1String("v");
        return false;
    };
    const auto product = [&](const Tree &t) {
        if (headOf(t) != QLatin1String("*"))
            return false;
        // Counts the factors that vary: 3x^2 has one and needs no product rule, x sin x has two.
        int factors = 0;
        for (size_t i = 1; i < t.get_array().size(); ++i)
            factors += varying(t.get_array()[i]) ? 1 : 0;
        return factors >= 2;
    };
    std::vector<Tree> terms;
    if (headOf(e) == QLatin1String("+"))
        terms.assign(e.get_array().begin() + 1, e.get_array().end());
    else
        terms.push_back(e);
    // The first term that needs the product or chain rule decides for the whole sum: x^2 + x sin x
    // gives DeriveProduct. Within a term the product is tested first, so x sin(2x) gives
    // DeriveProduct too.
    for (Tree t : terms) {
        if (headOf(t) == QLatin1String("-"))
            t = t.get_array()[1];
        if (product(t))
            return Change::DeriveProduct;
        if (chained(t))
            return Change::DeriveChain;
        // A constant times a chain, as in 3 sin(2x): one varying factor makes no product, and the
        // chain sits one level down.
        if (headOf(t) == QLatin1String("*"))
            for (size_t i = 1; i < t.get_array().size(); ++i)
                if (chained(t.get_array()[i]))
                    return Change::DeriveChain;
    }
    return Change::DerivePower;
}

} // namespace

// No product of a sum and no power of one: multiplied out.
bool expandedForm(const Tree &t)
{
    const QString h = headOf(t);
    if (h == QLatin1String("^") && contains(t.get_array()[1], {QStringLiteral("+")}))
        return false;
    if (h == QLatin1String("*"))
        for (size_t i = 1; i < t.get_array().size(); ++i)
            if (headOf(t.get_array()[i]) == QLatin1String("+"))
                return false;
    if (!t.is_array())
        return true;
    for (const Tree &c : t.get_array())
        if (c.is_array() && !expandedForm(c))
            return false;
    return true;
}

// A product with a sum among its factors ("(x - 2)(x + 2)", "3(x + 2)").
bool productOfSums(const Tree &t)
{
    if (!t.is_array())
        return false;
    // A constant sum does not count here, though it does in expandedForm: (1 + √2)x is neither a
    // product of sums nor expanded.
    if (headOf(t) == QLatin1String("*"))
        for (size_t i = 1; i < t.get_array().size(); ++i)
            if (headOf(t.get_array()[i]) == QLatin1String("+") && !isConstant(t.get_array()[i]))
                return true;
    for (const Tree &c : t.get_array())
        if (productOfSums(c))
            return true;
    return false;
}

// What rewriting one expression as another did, as written; none for
// plain arithmetic.
std::optional<Change> rewriteOf(const Tree &before, const Tree &after)
{
    // Letters replaced by numbers: data put in, not a rewriting.
    if (math_notation::variablesOf(after).isEmpty() && !math_notation::variablesOf(before).isEmpty())
        return std::nullopt;
    if (hasPercent(before) && !hasPercent(after))
        return Change::Percent;
    // √12 to 2√3 lowers 12 to 3 and is Roots; √9 to 3 leaves no root, so it is not.
    const long long rootsBefore = underRoots(before), rootsAfter = underRoots(after);
    if (rootsAfter > 0 && rootsAfter < rootsBefore)
        return Change::Roots;
    // Counts fractions with a letter in the denominator, so 3/4 is not one. From (x^2 - 4)/(x - 2)
    // to x + 2 the count drops from 1 to 0, which is read as Cancel.
    const auto fractions = [](const Tree &t) {
        int n = 0;
        std::function<void(const Tree &)> walk = [&](const Tree &x) {
            if (!x.is_array())
                return;
            if (headOf(x) == QLatin1String("/") && !isConstant(x.get_array()[2]))
                ++n;
            for (const Tree &c : x.get_array())
                walk(c);
        };
        walk(t);
        return n;
    };
    if (fractions(after) < fractions(before))
        return Change::Cancel;
    if (productOfSums(after) && !productOfSums(before))
        return Change::Factor;
    if (!expandedForm(before) && expandedForm(after))
        return Change::Expand;
    return std::nullopt;
}

// The first node with one of these heads.
std::optional<Tree> firstOf(const Tree &t, const QStringList &heads)
{
    // A node is tested before its children, and those in order, so an outer match hides the ones
    // inside it. The result is a copy.
    if (!t.is_array())
        return std::nullopt;
    if (heads.contains(headOf(t)))
        return t;
    for (const Tree &c : t.get_array())
        if (std::optional<Tree> found = firstOf(c, heads))
            return found;
    return std::nullopt;
}

// The rule that works out a derivative, integral or limit node.
Change calculusRuleOf(const Tree &node)
{
    const QString h = headOf(node);
    if (h == QLatin1String("d"))
        return derivativeRuleOf(node.get_array()[1]);
    if (h == QLatin1String("i")) {
        const Tree &body = node.get_array()[1];
        return contains(body, {QStringLiteral("f"), QStringLiteral("/")}) ? Change::Integrate : Change::IntegratePower;
    }
    // Any head but "d" and "i" ends up here, so callers must pass nothing but derivatives,
    // integrals and limits. Entry 3 is the point approached.
    const Tree &to = node.get_array().size() > 3 ? node.get_array()[3] : Tree();
    return headOf(to) == QLatin1String("inf") || headOf(to) == QLatin1String("-inf") ? Change::LimitAtInfinity : Change::LimitAt;
}

namespace {

// Whether a tree holds a function of this name ("sqrt", "ln") or a power
// with the unknown in its exponent ("^x").
// Whether the tree holds the function (of an expression with a letter), or
// "^x" a power with a letter in its exponent.
bool holds(const Tree &t, const QString &name)
{
    // Asking for a letter leaves plain numbers out: √(x + 1) counts, the √2 of a solution x = √2
    // does not.
    if (!t.is_array())
        return false;
    if (name == QLatin1String("^x") && headOf(t) == QLatin1String("^") && !math_notation::variablesOf(t.get_array()[2]).isEmpty())
        return true;
    if (headOf(t) == QLatin1String("f") && textAt(t, 1) == name && !math_notation::variablesOf(t.get_array()[2]).isEmpty())
        return true;
    for (const Tree &c : t.get_array())
        if (holds(c, name))
            return true;
    return false;
}

// Logarithms of plain numbers count as well, unlike in holds.
int logsIn(const Tree &t)
{
    if (!t.is_array())
        return 0;
    int n = headOf(t) == QLatin1String("f") && textAt(t, 1) == QLatin1String("ln") ? 1 : 0;
    for (const Tree &c : t.get_array())
        n += logsIn(c);
    return n;
}

} // namespace

// Goes by what the step made disappear, looking at both sides of the equations together; none when
// nothing tested here went away, as when a term is moved across.
std::optional<Change> solvingRuleOf(const math_tree::Equations &before, const math_tree::Equations &after)
{
    const auto has = [](const math_tree::Equations &eqs, const QString &name) {
        bool any = false;
        for (const auto &[l, r] : eqs)
            any = any || holds(l, name) || holds(r, name);
        return any;
    };
    int logsBefore = 0, logsAfter = 0;
    for (const auto &[l, r] : before)
        logsBefore += logsIn(l) + logsIn(r);
    for (const auto &[l, r] : after)
        logsAfter += logsIn(l) + logsIn(r);
    if (has(before, QStringLiteral("sqrt")) && !has(after, QStringLiteral("sqrt")))
        return Change::Square;
    // From ln x + ln(x - 3) = ln 4 to ln(x(x - 3)) = ln 4 the count goes from 3 to 2, JoinLogs;
    // then x(x - 3) = 4 brings it to 0, UndoLog. Going from several to none at once is UndoLog
    // too.
    if (logsBefore > 0 && logsAfter == 0)
        return Change::UndoLog;
    if (logsBefore > logsAfter && logsAfter > 0)
        return Change::JoinLogs;
    // 2^x = 5 to x = ln 5/ln 2 lands here: the logarithms rise from 0 to 2, so neither test above
    // matches.
    if (has(before, QStringLiteral("^x")) && !has(after, QStringLiteral("^x")))
        return Change::TakeLogs;
    if (has(before, QStringLiteral("abs")) && !has(after, QStringLiteral("abs")))
        return Change::Cases;
    const auto trigonometric = [&](const math_tree::Equations &eqs) {
        return has(eqs, QStringLiteral("sin")) || has(eqs, QStringLiteral("cos")) || has(eqs, QStringLiteral("tan"));
    };
    // The three functions form one group, so turning sin x into cos x is no match, while sin x =
    // 1/2 to x = π/6 is.
    if (trigonometric(before) && !trigonometric(after))
        return Change::Angles;
    return std::nullopt;
}

} // namespace math_rules
