/*
 * Solves an equation in one unknown by rewriting it step by step into a polynomial, and finds
 * where inequalities hold by testing sample points. solveOne picks a route by what the unknown
 * sits in: absolute values, sines and cosines, roots, logarithms, exponents, or plain quotients. A
 * rewrite may add roots that the equation does not have, so the routes end in sortCandidates,
 * which puts each root back into the equation as first given. For inequalities, testPoints cuts
 * the line at the critical points, and sameSet and setOf ask inSet at each cut and once inside
 * each gap. realRoots and simplest serve both halves.
 */
#include "math_algebra_parts.h"
#include "math_algebra.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace math_algebra {

using namespace GiNaC;

namespace {

numeric larger(const numeric &a, const numeric &b) { return a < b ? b : a; }

} // namespace

numeric floorOf(const numeric &v)
{
    // iquo cuts toward zero, which for a negative fraction is the whole number above it: -7/2
    // gives -3, and the step down makes it -4.
    if (v.is_rational()) {
        numeric q = iquo(v.numer(), v.denom());
        if (q > v)
            q -= 1;
        return q;
    }
    // A value that is not rational goes through a double, so the floor is only as fine as a
    // double. A value a hair under 4, from rounding in the last digits, comes out as 4, which
    // simplest relies on.
    return numeric(static_cast<long>(std::floor(v.to_double())));
}

namespace {

// A radical of the unknown (a root of an expression that holds it), or none.
std::optional<ex> radicalIn(const ex &e, const symbol &x)
{
    // Preorder visits an outer power before what is inside it, so for nested roots the outermost
    // is returned and squared first. Only square and cube roots count, with whatever numerator:
    // (x+1)^(3/2) is a radical here, a fourth root is not.
    for (const_preorder_iterator it = e.preorder_begin(); it != e.preorder_end(); ++it)
        if (is_a<power>(*it) && it->op(0).has(x) && is_a<numeric>(it->op(1))) {
            const numeric n = ex_to<numeric>(it->op(1));
            if (n.is_rational() && !n.is_integer() && (n.denom() == 2 || n.denom() == 3))
                return *it;
        }
    return std::nullopt;
}

bool logarithmIn(const ex &e, const symbol &x)
{
    for (const_preorder_iterator it = e.preorder_begin(); it != e.preorder_end(); ++it)
        if (is_a<GiNaC::function>(*it) && ex_to<GiNaC::function>(*it).get_name() == "log" && it->op(0).has(x))
            return true;
    return false;
}

// Looks for the unknown in an exponent, written either as a power or as the function exp. A power
// such as x^3, with the unknown only in its base, does not count.
bool exponentIn(const ex &e, const symbol &x)
{
    for (const_preorder_iterator it = e.preorder_begin(); it != e.preorder_end(); ++it) {
        if (is_a<power>(*it) && it->op(1).has(x))
            return true;
        if (is_a<GiNaC::function>(*it) && ex_to<GiNaC::function>(*it).get_name() == "exp" && it->op(0).has(x))
            return true;
    }
    return false;
}

// The square root of a positive rational with its square factors taken out
// (√8 is 2√2); other values as they are.
ex surd(const ex &d)
{
    if (!is_a<numeric>(d) || !ex_to<numeric>(d).is_rational() || !ex_to<numeric>(d).is_positive())
        return sqrt(d);
    const numeric v = ex_to<numeric>(d);
    // The root of n/d is taken as the root of n·d over d, so that no root stays below the line.
    // For 1/8: m is 8, k = 2 takes out 4 and leaves m = 2, and the result is 2√2/8, that is √2/4.
    numeric m = v.numer() * v.denom(), outside = 1;
    // Trial division runs up to the square root of m, so this bound keeps the loop to about 31,600
    // steps; larger numbers keep their plain root.
    if (m > numeric(1000000000))
        return sqrt(d);
    for (numeric k = 2; k * k <= m; k += 1)
        while (irem(m, k * k).is_zero()) {
            m = m / (k * k);
            outside *= k;
        }
    return outside * sqrt(ex(m)) / v.denom();
}

} // namespace

// True means that the real roots were all found, even when there are none. On false, out may
// already hold the roots of some factors, so a caller must not take it as the full list. Roots are
// appended, not deduplicated.
bool realRoots(const ex &p, const symbol &x, std::vector<ex> &out)
{
    // A constant gives no roots and still succeeds, the zero polynomial included. A caller that
    // cares whether everything is a root has to test for that itself, as solveOne does before it
    // calls.
    const int degree = p.degree(x);
    if (degree <= 0)
        return true;
    if (degree > kMaxExponent)
        tooLarge("degree");
    const auto quadratic = [&](const ex &q) {
        const int d = q.degree(x);
        if (d <= 0)
            return true;
        if (d > 2)
            return false;
        const ex c0 = q.coeff(x, 0), c1 = q.coeff(x, 1);
        if (d == 1) {
            out.push_back(normal(-c0 / c1));
            return true;
        }
        const ex c2 = q.coeff(x, 2);
        const ex discriminant = normal(c1 * c1 - 4 * c2 * c0);
        const std::optional<numeric> dv = pointValue(discriminant);
        // A negative discriminant means no real root, which is a complete answer and not a
        // failure.
        if (dv && dv->is_real() && dv->is_negative())
            return true;
        // A double root is added once. Without this case the two formulas below would give the
        // same value twice.
        if (isZero(discriminant)) {
            out.push_back(normal(-c1 / (2 * c2)));
            return true;
        }
        out.push_back(normal((-c1 - surd(discriminant)) / (2 * c2)));
        out.push_back(normal((-c1 + surd(discriminant)) / (2 * c2)));
        return true;
    };
    if (degree <= 2)
        return quadratic(p);
    const ex factored = factor(p);
    // A repeated factor arrives as a power, and its base has the same roots. Number factors have
    // degree 0 and pass through quadratic without adding anything. So x^3 - x splits into three
    // linear factors and succeeds, while x^3 - 2 does not factor over the rationals and gives
    // false.
    const auto piece = [&](const ex &f) { return quadratic(is_a<power>(f) ? f.op(0) : f); };
    if (is_a<mul>(factored)) {
        for (size_t i = 0; i < factored.nops(); ++i)
            if (!piece(factored.op(i)))
                return false;
        return true;
    }
    return piece(factored);
}

namespace {

// Σ cᵢ·log(aᵢ) with whole cᵢ and positive rational aᵢ as the one rational
// whose logarithm it is (ln 40 − ln 5 is ln 8, 3 ln 2 is ln 8); none for
// anything else, or for powers past what is worth writing.
std::optional<numeric> logarithmArgument(const ex &e)
{
    numeric product = 1;
    const auto take = [&product](const ex &term) {
        numeric c = 1;
        ex f = term;
        // A term is a logarithm or a number times one; the number may stand on either side of the
        // product, since the order of operands is the algebra's choice.
        if (is_a<mul>(term) && term.nops() == 2) {
            const bool first = is_a<numeric>(term.op(0));
            if (!first && !is_a<numeric>(term.op(1)))
                return false;
            c = ex_to<numeric>(term.op(first ? 0 : 1));
            f = term.op(first ? 1 : 0);
        }
        if (!is_a<GiNaC::function>(f) || ex_to<GiNaC::function>(f).get_name() != "log" || !is_a<numeric>(f.op(0)))
            return false;
        const numeric a = ex_to<numeric>(f.op(0));
        // The bounds keep the power below small: a coefficient of at most 12 either way, and a
        // numerator and denominator of at most 100,000.
        if (!c.is_integer() || abs(c) > 12 || !a.is_rational() || !a.is_positive() || a.numer() > 100000 || a.denom() > 100000)
            return false;
        // The coefficient becomes an exponent: for ln 40 - ln 5 the product goes from 1 to 40 and
        // then, times 5^-1, to 8.
        product *= a.power(c);
        return true;
    };
    const ex s = expand(e);
    if (is_a<add>(s)) {
        for (size_t i = 0; i < s.nops(); ++i)
            if (!take(s.op(i)))
                return std::nullopt;
    } else if (!take(s)) {
        return std::nullopt;
    }
    return product;
}

} // namespace

// A quotient of sums of logarithms of rationals written one way whatever
// order the terms came in: ln A / ln B, with B > 1 and A > 1 (a minus sign
// before it otherwise). (ln 40 − ln 5)/ln 3 and −(ln 5 − ln 40)/ln 3 are
// both ln 8 / ln 3.
std::optional<ex> oneLogarithmQuotient(const ex &value)
{
    const ex q = normal(value);
    std::optional<numeric> a = logarithmArgument(q.numer());
    // An argument of 1 would make the value zero, with nothing to write as a logarithm. Over a
    // plain number only a sum is worth joining: ln 40 - ln 5 becomes ln 8, while 2 ln 3 is left as
    // it is.
    if (!a || *a == 1 || (is_a<numeric>(q.denom()) && !is_a<add>(expand(q.numer()))))
        return std::nullopt;
    numeric sign = 1;
    ex below = q.denom();
    if (!is_a<numeric>(below)) {
        std::optional<numeric> b = logarithmArgument(below);
        if (!b || *b == 1)
            return std::nullopt;
        // A logarithm of a number below 1 is minus that of its inverse: ln(1/3) is -ln 3. Turning
        // it over and flipping the sign keeps B > 1; the same is done for A below.
        if (*b < 1) {
            *b = b->inverse();
            sign = -sign;
        }
        below = log(ex(*b));
    }
    if (*a < 1) {
        *a = a->inverse();
        sign = -sign;
    }
    // The parts' signs are the algebra's to choose: the value decides.
    const ex out = sign * log(ex(*a)) / below;
    const std::optional<numeric> was = pointValue(value), is = pointValue(out);
    if (!was || !is)
        return std::nullopt;
    // The tolerance is 10^-30, relative for values of size 1 or more. The rewritten form is
    // returned only when its number agrees with the original's, up to sign; otherwise the caller
    // keeps its own form.
    const numeric tolerance = numeric(1, 10).power(30) * (abs(*was) < 1 ? numeric(1) : abs(*was));
    if (abs(*was - *is) <= tolerance)
        return out;
    if (abs(*was + *is) <= tolerance)
        return -out;
    return std::nullopt;
}

// A value written exactly as a small fraction when it is one (a logarithm's
// quotient such as ln 16 / ln 2 is 4), else as one logarithm over another
// when it is a quotient of logarithms of rationals.
ex simplest(const ex &value)
{
    if (is_a<numeric>(value))
        return value;
    const std::optional<numeric> v = pointValue(value);
    if (!v || !v->is_real())
        return value;
    const ex written = oneLogarithmQuotient(value).value_or(value);
    // Continued fraction up to denominators of 10,000.
    numeric rest = *v, h0 = 0, h1 = 1, k0 = 1, k1 = 0;
    for (int i = 0; i < 30; ++i) {
        const numeric a = floorOf(rest);
        const numeric h2 = a * h1 + h0, k2 = a * k1 + k0;
        // Convergents' denominators grow, so once one passes 10,000 no later one can be small
        // enough.
        if (k2 > 10000)
            break;
        h0 = h1, h1 = h2, k0 = k1, k1 = k2;
        const numeric approx = h1 / k1;
        // Agreement to 35 places with so small a denominator is taken as equality, and the exact
        // fraction replaces the decimal value.
        if (abs(*v - approx) < numeric(1, 10).power(35) * larger(numeric(1), abs(*v)))
            return approx;
        // A zero remainder has no next term, and the division below would be by zero.
        if (rest == a)
            break;
        rest = 1 / (rest - a);
    }
    return written;
}

namespace {

// l - r as P + Q·s for the radical s: squared into P^n = (-Q)^n·A.
std::optional<std::pair<ex, ex>> withoutRadical(const ex &l, const ex &r, const ex &radical)
{
    const symbol t("__radical");
    // The radical is swapped for a plain symbol so that its coefficients can be read off. It must
    // appear to the first power only; another occurrence inside a denominator or a product with
    // itself gives none.
    const ex e = expand(l - r).subs(radical == t);
    if (!e.is_polynomial(t) || e.degree(t) != 1)
        return std::nullopt;
    const ex p = e.coeff(t, 0), q = e.coeff(t, 1);
    if (p.has(t) || q.has(t))
        return std::nullopt;
    // For √(x+3) = x+1, P is -x-1 and Q is 1, so the result is x+3 = x^2+2x+1 with roots 1 and -2.
    // At -2 the sides are 1 and -1: raising to the even power n added that root, and the later
    // check in the equation as written removes it.
    const numeric n = ex_to<numeric>(radical.op(1)).denom();
    // P = -Q·s: (-Q)^n·A (on the side the root was on) = P^n.
    return std::make_pair(expand(pow(-q, n) * pow(radical.op(0), ex_to<numeric>(radical.op(1)).numer())),
                          expand(pow(p, n)));
}

// Σ cᵢ·log(Aᵢ) + R = 0 with R free of x and the cᵢ rational multiples of
// one: Π Aᵢ^kᵢ (kᵢ > 0) = K·Π Aᵢ^-kᵢ (kᵢ < 0).
std::optional<std::pair<ex, ex>> withoutLogarithms(const ex &l, const ex &r, const symbol &x)
{
    const ex e = expand(l - r);
    std::vector<std::pair<ex, ex>> logs; // coefficient, argument
    ex rest = 0;
    const auto term = [&](const ex &t) {
        if (!t.has(x)) {
            rest += t;
            return true;
        }
        ex coefficient = 1, argument;
        int found = 0;
        // Sorts the factors of a term: those free of x make up the coefficient, and exactly one
        // logarithm is allowed. Terms like x·log(x) or log(x)·log(x+1) are refused, since joining
        // logarithms cannot undo them.
        const auto factorOf = [&](const ex &f) {
            if (!f.has(x)) {
                coefficient *= f;
                return true;
            }
            if (is_a<GiNaC::function>(f) && ex_to<GiNaC::function>(f).get_name() == "log") {
                argument = f.op(0);
                return ++found == 1;
            }
            return false;
        };
        if (is_a<mul>(t)) {
            for (size_t i = 0; i < t.nops(); ++i)
                if (!factorOf(t.op(i)))
                    return false;
        } else if (!factorOf(t)) {
            return false;
        }
        if (found != 1)
            return false;
        logs.emplace_back(coefficient, argument);
        return true;
    };
    if (is_a<add>(e)) {
        for (size_t i = 0; i < e.nops(); ++i)
            if (!term(e.op(i)))
                return std::nullopt;
    } else if (!term(e)) {
        return std::nullopt;
    }
    if (logs.empty())
        return std::nullopt;
    // Coefficients are measured against the first one, so they may share an irrational factor such
    // as 1/ln 2, as logarithms to another base do; only their ratios must be rational.
    const ex unit = logs.front().first;
    numeric lcm = 1;
    std::vector<numeric> ratios;
    for (const auto &[c, a] : logs) {
        const ex q = normal(c / unit);
        if (!is_a<numeric>(q) || !ex_to<numeric>(q).is_rational())
            return std::nullopt;
        ratios.push_back(ex_to<numeric>(q));
        lcm = GiNaC::lcm(lcm, ex_to<numeric>(q).denom());
    }
    // Dividing by the unit and multiplying by the lcm makes the exponents whole. For log(x)/2 -
    // log(x-1)/3 = 0 the ratios are 1 and 2/3, the lcm is 3, the exponents are 3 and -2, and the
    // result is x^3 = (x-1)^2.
    ex left = 1, right = simplest(exp(normal(-rest / unit * lcm)));
    for (size_t i = 0; i < logs.size(); ++i) {
        const numeric k = ratios[i] * lcm;
        if (abs(k) > kMaxExponent)
            tooLarge("exponent");
        // Negative exponents move to the other side, so neither side gains a denominator. The
        // first logarithm has ratio 1 and so a positive exponent, hence the left side holds at
        // least that one.
        if (k.is_positive())
            left *= pow(logs[i].second, k);
        else
            right *= pow(logs[i].second, -k);
    }
    return std::make_pair(left, right);
}

// The logarithm of a product of positive constants and powers of them:
// exponents brought down; none for anything else.
std::optional<ex> logarithmOf(const ex &side, const symbol &x)
{
    if (!side.has(x)) {
        // Only a positive constant has a real logarithm, so a side that is zero, or a product with
        // a minus sign, gives none. That is why 2^x - 8 = 0 cannot be handled here, while 2^x = 8
        // can.
        const std::optional<numeric> v = pointValue(side);
        if (!v || !v->is_real() || !v->is_positive())
            return std::nullopt;
        return log(side);
    }
    if (is_a<power>(side) && !side.op(0).has(x))
        if (const std::optional<ex> base = logarithmOf(side.op(0), x))
            return side.op(1) * *base;
    if (is_a<GiNaC::function>(side) && ex_to<GiNaC::function>(side).get_name() == "exp")
        return side.op(0);
    // The logarithm of a product is the sum of its factors' logarithms: 3·2^x gives ln 3 + x ln 2.
    // One factor without a logarithm spoils the whole product.
    if (is_a<mul>(side)) {
        ex out = 0;
        for (size_t i = 0; i < side.nops(); ++i) {
            const std::optional<ex> part = logarithmOf(side.op(i), x);
            if (!part)
                return std::nullopt;
            out += *part;
        }
        return out;
    }
    return std::nullopt;
}

// The words match the kinds that Dropped lists for a broken condition.
std::string kindOf(Condition::Kind k)
{
    return k == Condition::NonZero ? "denominator" : k == Condition::Positive ? "log" : "root";
}

} // namespace

ex rootsTakenOut(const ex &e)
{
    if (is_a<power>(e) && is_a<numeric>(e.op(0)) && e.op(1) == numeric(1, 2))
        return surd(e.op(0));
    if (e.nops() == 0)
        return e;
    // map rebuilds the expression with each operand passed back through rootsTakenOut, so roots at
    // any depth are reached. Numbers and symbols have no operands and end the recursion above.
    struct TakeOut : map_function {
        ex operator()(const ex &part) override { return rootsTakenOut(part); }
    } takeOut;
    return e.map(takeOut);
}

std::optional<Dropped> fails(const ex &l, const ex &r, const symbol &x, const ex &value, const std::vector<Condition> &conditions)
{
    const lst at{x == value};
    // Conditions come first, so a value outside the equation's domain is reported with the
    // condition it breaks and not as a mere inequality of the sides.
    if (const std::optional<Condition> c = broken(conditions, at))
        return Dropped{value, kindOf(c->kind), c->e, {}, {}};
    std::optional<numeric> lv, rv;
    ex le, re;
    try {
        le = normal(l.subs(at));
        re = normal(r.subs(at));
        // An exact zero settles it. Only when the algebra does not see one are the sides compared
        // as numbers below, to 10^-40 of the larger side, or of 1 if both are smaller.
        if (isZero(le - re))
            return std::nullopt;
        lv = pointValue(le);
        rv = pointValue(re);
    } catch (const std::exception &) {
        // Substituting or simplifying can throw, for instance on a division by zero; the value is
        // then dropped as one where the sides are not defined.
        return Dropped{value, "denominator", 0, {}, {}};
    }
    if (lv && rv && lv->is_real() && rv->is_real()) {
        const numeric scale = larger(numeric(1), larger(abs(*lv), abs(*rv)));
        if (abs(*lv - *rv) <= scale * numeric(1, 10).power(40))
            return std::nullopt;
        return Dropped{value, "equation", 0, simplest(le), simplest(re)};
    }
    // Reached when a side has no real number for its value here, so there are no two sides to
    // compare.
    return Dropped{value, "root", 0, {}, {}};
}

namespace {

// Each candidate once, checked in the equation as written and in the
// stated set: a value, or dropped and why.
void sortCandidates(Solved &out, const ex &l, const ex &r, const symbol &x, const std::vector<Condition> &conditions,
                    const Alternatives *within, const std::vector<ex> &candidates, const ex &den)
{
    for (const ex &found : candidates) {
        // Simplified before the comparison, so that ln 16 / ln 2 and 4 are recognised as one
        // candidate and the list holds the short form.
        const ex c = simplest(found);
        bool repeated = false;
        for (const ex &v : out.candidates)
            repeated = repeated || isZero(v - c);
        if (repeated)
            continue;
        out.candidates.push_back(c);
        std::optional<Dropped> why;
        // den is the denominator that was cleared on the way to the polynomial; routes that
        // cleared none pass 1. Its zeros are caught before the equation is evaluated there.
        if (isZero(den.subs(x == c)))
            why = Dropped{c, "denominator", den, {}, {}};
        else
            why = fails(l, r, x, c, conditions);
        // Asked only of a value that solves the equation, so an earlier reason is kept. The
        // conditions are left empty because fails has already tested them.
        if (!why && within && !inSet(*within, x, c, {}))
            why = Dropped{c, "interval", 0, {}, {}};
        if (why)
            out.dropped.push_back(*why);
        else
            out.values.push_back(c);
    }
    // In increasing order, whatever order the algebra found them in.
    const auto byValue = [](const ex &a, const ex &b) {
        const std::optional<numeric> va = pointValue(a), vb = pointValue(b);
        // Values that cannot be compared as real numbers count as equal, and the stable sort
        // leaves such a pair without an order of its own.
        return va && vb && va->is_real() && vb->is_real() && *va < *vb;
    };
    std::stable_sort(out.candidates.begin(), out.candidates.end(), byValue);
    std::stable_sort(out.values.begin(), out.values.end(), byValue);
    std::stable_sort(out.dropped.begin(), out.dropped.end(), [&](const Dropped &a, const Dropped &b) { return byValue(a.value, b.value); });
}

// |f| taken as f and as -f: every value of a case is a candidate.
Solved byCases(const ex &l, const ex &r, const symbol &x, const std::vector<Condition> &conditions, const Alternatives *within,
               const absolute &a)
{
    Solved out;
    std::vector<ex> found;
    for (const int sign : {1, -1}) {
        // no_pattern makes the substitution match the absolute value literally and not as a
        // pattern with wildcards. The case may still hold other absolute values, which solveOne
        // splits in its turn.
        const exmap one{{a.whole, sign * a.inside}};
        const ex ll = l.subs(one, subs_options::no_pattern), rr = r.subs(one, subs_options::no_pattern);
        const Solved c = solveOne(ll, rr, x, conditions, within);
        // If one case cannot be finished, or holds everywhere as the case x = x of |x| = x does, a
        // list of candidates cannot describe the answer, so the whole is reported unsolved.
        if (!c.solved || c.identity)
            return Solved{};
        // A case's root must be judged by the full equation, not by its case. For |x-2| = 2x-1,
        // the case x-2 = 2x-1 gives -1, where the sides are 3 and -3, so it is dropped; the other
        // case gives 1, which holds.
        found.insert(found.end(), c.candidates.begin(), c.candidates.end());
        out.forms.emplace_back(ll, rr);
    }
    out.solved = true;
    out.how = "cases";
    sortCandidates(out, l, r, x, conditions, within, found, 1);
    return out;
}

// A polynomial in t = B^(x/q): its roots t > 0 give x = q·log_B t; the
// others no value of x.
Solved bySubstitution(const ex &l, const ex &r, const symbol &x, const std::vector<Condition> &conditions,
                      const Alternatives *within, const PowerForm &f)
{
    Solved out;
    std::vector<ex> roots;
    if (!realRoots(f.polynomial, f.t, roots))
        return out;
    std::vector<ex> found;
    for (const ex &t : roots) {
        const std::optional<numeric> v = pointValue(t);
        if (!v || !v->is_real())
            continue;
        // A power of a positive base is positive, so such a root is kept for display only. For 4^x
        // - 2^x - 12 the roots are 4 and -3: the first gives x = ln 4 / ln 2 = 2, the second goes
        // to noValue.
        if (!v->is_positive()) {
            out.noValue.push_back(t);
            continue;
        }
        found.push_back(f.q * log(t) / log(f.base));
    }
    out.solved = true;
    out.how = "substitute";
    out.forms.emplace_back(f.polynomial, 0);
    out.stands = f.stands;
    out.letter = f.t;
    sortCandidates(out, l, r, x, conditions, within, found, 1);
    return out;
}

// Trigonometric: the families' values in the stated set, which must be
// bounded.
Solved trigonometric(const ex &l, const ex &r, const symbol &x, const std::vector<Condition> &conditions,
                     const Alternatives *within)
{
    Solved out;
    // The solutions repeat without end, so without a stated set no finite list exists and the
    // result stays unsolved.
    if (!within)
        return out;
    const std::optional<std::vector<Family>> families = trigFamilies(l - r, x);
    if (!families)
        return out;
    const std::optional<std::vector<ex>> values = valuesWithin(*families, x, *within);
    if (!values)
        return out;
    out.solved = true;
    out.how = "trigonometric";
    sortCandidates(out, l, r, x, conditions, within, *values, 1);
    return out;
}

} // namespace

Solved solveOne(const ex &l, const ex &r, const symbol &x, const std::vector<Condition> &conditions, const Alternatives *within)
{
    // The order of the routes matters: absolute values are split first, because the rewrites below
    // have no rule for them, and each case comes back through here. The original l and r are kept
    // unchanged for the final check, while left and right are rewritten.
    if (const std::optional<absolute> a = absoluteIn(l - r, x))
        return byCases(l, r, x, conditions, within, *a);
    if (trigonometricIn(l - r, x))
        return trigonometric(l, r, x, conditions, within);
    Solved out;
    ex left = l, right = r;
    // Radicals squared away, one at a time.
    for (int round = 0; round < 3; ++round) {
        // Squaring can leave another root, as with a sum of two, so the search is repeated on the
        // new equation. After three rounds, a root that still holds x leaves the equation
        // unsolved.
        const std::optional<ex> radical = radicalIn(left - right, x);
        if (!radical)
            break;
        const std::optional<std::pair<ex, ex>> squared = withoutRadical(left, right, *radical);
        if (!squared)
            return out;
        std::tie(left, right) = *squared;
        out.forms.push_back(*squared);
        out.how = "square";
    }
    if (radicalIn(left - right, x))
        return out;
    if (logarithmIn(left - right, x)) {
        const std::optional<std::pair<ex, ex>> joined = withoutLogarithms(left, right, x);
        if (!joined)
            return out;
        std::tie(left, right) = *joined;
        out.forms.push_back(*joined);
        out.how = "exponentiate";
    } else if (exponentIn(left - right, x)) {
        // Taking logarithms needs both sides to be products of powers. A sum such as 4^x - 2^x has
        // no such form and goes to the substitution instead, provided that no root was squared
        // away before.
        const std::optional<ex> a = logarithmOf(left, x), b = logarithmOf(right, x);
        if (!a || !b) {
            // Powers of one base: a polynomial in t = B^x.
            if (const std::optional<PowerForm> f = out.how.empty() ? powersOfOneBase(left - right, x) : std::nullopt)
                return bySubstitution(l, r, x, conditions, within, *f);
            return out;
        }
        left = expand(*a);
        right = expand(*b);
        out.forms.emplace_back(left, right);
        out.how = "logarithm";
    }
    ex reduced;
    try {
        // Exceeding the size bound has to reach the caller as such, so TooLarge is passed on
        // before the general handler turns other failures into an unsolved result.
        reduced = checked(normal(left - right));
    } catch (const TooLarge &) {
        throw;
    } catch (const std::exception &) {
        return out;
    }
    const ex num = checked(expand(reduced.numer()));
    const ex den = reduced.denom();
    // The last gate: an exponent or logarithm that the steps above left behind makes the numerator
    // no polynomial, and the equation is given back unsolved.
    if (!num.is_polynomial(x) || num.has(symbol("__radical")))
        return out;
    if (num.degree(x) == 0) {
        out.solved = true;
        // An identity is claimed only for an equation that was not rewritten. √(x^2) = x squares
        // to x^2 = x^2, yet it fails at x = -1.
        out.identity = num.is_zero() && out.how.empty();
        return out;
    }
    std::vector<ex> candidates;
    if (!realRoots(num, x, candidates))
        return out;
    // Denominators as written, cleared: their zeros that cancelling hid are
    // candidates too (and dropped below).
    if (out.how.empty()) {
        ex written = 1;
        for (const Condition &c : conditions)
            if (c.kind == Condition::NonZero && c.e.has(x) && c.e.is_polynomial(x))
                written = lcm(written, expand(c.e));
        // What was written below the line but cancelled in normal. In (x^2-x)/(x-1) = 3 the
        // reduced form is x-3 = 0 with root 3; the hidden factor x-1 adds the candidate 1, which
        // breaks its condition and is listed as dropped.
        const ex hidden = normal(written / den);
        if (hidden.has(x) && hidden.is_polynomial(x) && realRoots(expand(hidden), x, candidates)) {
            out.forms.emplace_back(expand(normal(l * written)), expand(normal(r * written)));
            out.how = "denominators";
        }
    }
    out.solved = true;
    sortCandidates(out, l, r, x, conditions, within, candidates, den);
    return out;
}

// ------------------------------------------------------------ sets of values

namespace {

// The points where a relation may change whether it holds: the real roots
// of its numerator and denominator; false when it is no quotient of
// polynomials.
bool criticalPoints(const ex &e, const symbol &x, std::vector<ex> &out)
{
    // |f| where f changes sign, and each case where it is f or -f.
    if (const std::optional<absolute> a = absoluteIn(e, x)) {
        // For |x-1| - 2 this gives 1 from the inside and 3 and -1 from the two cases. A point that
        // turns out to be no boundary, like 1, does no harm, since the sets are decided by
        // testing.
        if (!criticalPoints(a->inside, x, out))
            return false;
        for (const int sign : {1, -1})
            if (!criticalPoints(e.subs(exmap{{a->whole, sign * a->inside}}, subs_options::no_pattern), x, out))
                return false;
        return true;
    }
    ex reduced;
    try {
        reduced = checked(normal(e));
    } catch (const TooLarge &) {
        throw;
    } catch (const std::exception &) {
        return false;
    }
    // A quotient can change sign at a zero of its numerator or across a zero of its denominator,
    // so both are cut points.
    for (const ex &p : {reduced.numer(), reduced.denom()}) {
        const ex expanded = expand(p);
        if (!expanded.is_polynomial(x))
            return false;
        if (!realRoots(expanded, x, out))
            return false;
    }
    return true;
}

// A relation does not hold where its sides cannot be evaluated or their difference is not a real
// number; this goes for "!=" too.
bool holdsAt(const Relation &rel, const symbol &x, const ex &at)
{
    ex difference;
    try {
        difference = normal((rel.l - rel.r).subs(x == at));
    } catch (const std::exception &) {
        return false;
    }
    // Equality is settled before the sign, and v stays empty when the difference is zero. The
    // tests below therefore look at zero first and read v only when it has a value.
    const bool zero = isZero(difference);
    std::optional<numeric> v;
    if (!zero) {
        v = pointValue(difference);
        if (!v || !v->is_real())
            return false;
    }
    if (rel.rel == "=")
        return zero;
    if (rel.rel == "!=")
        return !zero;
    if (rel.rel == "<")
        return !zero && v->is_negative();
    if (rel.rel == ">")
        return !zero && v->is_positive();
    if (rel.rel == "<=")
        return zero || v->is_negative();
    if (rel.rel == ">=")
        return zero || v->is_positive();
    return false;
}

} // namespace

bool inSet(const Alternatives &a, const symbol &x, const ex &at, const std::vector<Condition> &where)
{
    // Values where a condition breaks belong to no set. Otherwise one alternative with its
    // relations all true is enough: an empty list of alternatives holds nowhere, an alternative
    // without relations holds everywhere.
    if (broken(where, lst{x == at}))
        return false;
    for (const std::vector<Relation> &all : a) {
        bool holds = true;
        for (const Relation &rel : all)
            holds = holds && holdsAt(rel, x, at);
        if (holds)
            return true;
    }
    return false;
}

bool criticalAt(const Alternatives &a, const symbol &x, const ex &at)
{
    std::vector<ex> points;
    for (const std::vector<Relation> &all : a)
        for (const Relation &rel : all)
            if (!criticalPoints(rel.l - rel.r, x, points))
                return false;
    for (const ex &p : points)
        if (isZero(p - at))
            return true;
    return false;
}

namespace {

// The critical points of the sets and of the conditions, in order, with a
// point inside each gap between them: (point, is critical).
std::optional<std::vector<std::pair<ex, bool>>> testPoints(const std::vector<const Alternatives *> &sets, const symbol &x,
                                                          const std::vector<Condition> &where)
{
    std::vector<ex> found;
    for (const Alternatives *a : sets)
        for (const std::vector<Relation> &all : *a)
            for (const Relation &rel : all)
                if (!criticalPoints(rel.l - rel.r, x, found))
                    return std::nullopt;
    for (const Condition &c : where)
        if (c.e.has(x) && !criticalPoints(c.e, x, found))
            return std::nullopt;
    std::vector<std::pair<numeric, ex>> points;
    for (const ex &p : found) {
        const std::optional<numeric> v = pointValue(p);
        if (!v || !v->is_real())
            continue;
        bool seen = false;
        // Equal points can come from several relations in different forms, so they are matched by
        // value, to 10^-30. A duplicate left in would create a gap of no width with a test point
        // in it.
        for (const auto &[w, q] : points)
            seen = seen || abs(w - *v) < numeric(1, 10).power(30);
        if (!seen)
            points.emplace_back(*v, simplest(p));
    }
    std::sort(points.begin(), points.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    std::vector<std::pair<ex, bool>> out;
    // With no critical point nothing changes along the line, and one test, at 0, speaks for all of
    // it.
    if (points.empty())
        return std::vector<std::pair<ex, bool>>{{ex(0), false}};
    // The floor less 1 lies strictly below the first point, and the floor plus 1 strictly above
    // the last, even when these are whole numbers. For the points -1, 1 and 3 the list is -2, -1,
    // 0, 1, 2, 3, 4, with gaps and critical points taking turns.
    out.emplace_back(ex(floorOf(points.front().first) - 1), false);
    for (size_t i = 0; i < points.size(); ++i) {
        out.emplace_back(points[i].second, true);
        if (i + 1 < points.size())
            out.emplace_back(ex((points[i].first + points[i + 1].first) / 2), false);
    }
    out.emplace_back(ex(floorOf(points.back().first) + 1), false);
    // Midpoints of irrational ends are taken as rationals near them.
    for (auto &[p, critical] : out)
        if (!critical && is_a<numeric>(p) && !ex_to<numeric>(p).is_rational()) {
            const numeric v = ex_to<numeric>(p);
            p = floorOf(v * 1000000) / 1000000;
        }
    return out;
}

} // namespace

std::optional<bool> sameSet(const Alternatives &a, const Alternatives &b, const symbol &x, const std::vector<Condition> &where)
{
    // The cuts of both sets and of the conditions are pooled, so within a gap neither set can
    // change. Agreement at each listed point is then agreement everywhere.
    const std::optional<std::vector<std::pair<ex, bool>>> points = testPoints({&a, &b}, x, where);
    if (!points)
        return std::nullopt;
    for (const auto &[p, critical] : *points)
        if (inSet(a, x, p, where) != inSet(b, x, p, where))
            return false;
    return true;
}

std::optional<std::vector<Interval>> setOf(const Alternatives &a, const symbol &x, const std::vector<Condition> &where)
{
    const std::optional<std::vector<std::pair<ex, bool>>> points = testPoints({&a}, x, where);
    if (!points)
        return std::nullopt;
    std::vector<Interval> out;
    std::optional<Interval> open;
    std::optional<ex> lastCritical;
    bool lastIn = false;
    // Walks the points from left to right and keeps at most one interval open. For |x-1| < 2 the
    // points -2 to 4 test out, out, in, in, in, out, out: the interval opens at 0 with lo = -1 and
    // ends at 3, giving -1 to 3, both ends open.
    for (const auto &[p, critical] : *points) {
        const bool in = inSet(a, x, p, where);
        if (in && !open) {
            open = Interval{};
            if (critical) {
                open->lo = p;
                open->loClosed = true;
            } else if (lastCritical) {
                open->lo = *lastCritical;
            }
        } else if (!in && open) {
            if (critical) {
                open->hi = p;
            } else {
                // The set was left just after a critical point that still belonged to it. For x^2
                // <= 0 the interval opens at 0, the test at 1 fails, and lo and hi are both 0 and
                // closed.
                open->hi = lastCritical;
                open->hiClosed = lastIn;
            }
            out.push_back(*open);
            open.reset();
        }
        // Updated after the interval logic, which needs the previous critical point and not the
        // current one.
        if (critical) {
            lastCritical = p;
            lastIn = in;
        }
    }
    // Still open after the last test point, which lies beyond the last cut, so hi stays none: the
    // set runs to plus infinity.
    if (open)
        out.push_back(*open);
    return out;
}

} // namespace math_algebra
