#include "math_algebra.h"
#include "math_algebra_parts.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>

// Equations of one unknown the polynomial form does not reach at once:
// absolute values taken by cases, powers of one base in the unknown's
// exponent (a polynomial in t = b^x), and trigonometric equations, whose
// solutions are families a + k·p repeating with a period.
namespace math_algebra {

using namespace GiNaC;

namespace {

bool functionNamed(const ex &e, const char *name)
{
    return is_a<GiNaC::function>(e) && ex_to<GiNaC::function>(e).get_name() == name;
}

// a·x + c with rational a ≠ 0 and c: {a, c}.
std::optional<std::pair<numeric, numeric>> linearIn(const ex &e, const symbol &x)
{
    const ex expanded = expand(e);
    if (!expanded.is_polynomial(x) || expanded.degree(x) != 1)
        return std::nullopt;
    const ex a = expanded.coeff(x, 1), c = expanded.coeff(x, 0);
    if (!is_a<numeric>(a) || !is_a<numeric>(c) || !ex_to<numeric>(a).is_rational() || !ex_to<numeric>(c).is_rational()
        || a.is_zero())
        return std::nullopt;
    return std::pair{ex_to<numeric>(a), ex_to<numeric>(c)};
}

// The prime exponents of a positive rational (the denominator's negative);
// none past a bound of size.
std::optional<std::map<long, long>> primeExponents(const numeric &n)
{
    if (!n.is_rational() || !n.is_positive() || n.numer() > numeric(1000000000000L) || n.denom() > numeric(1000000000000L))
        return std::nullopt;
    std::map<long, long> out;
    for (const auto &[part, sign] : {std::pair{n.numer().to_long(), 1L}, std::pair{n.denom().to_long(), -1L}}) {
        long m = part;
        for (long p = 2; p * p <= m; ++p)
            while (m % p == 0) {
                out[p] += sign;
                m /= p;
            }
        if (m > 1)
            out[m] += sign;
    }
    return out;
}

// Powers of the unknown's exponent found in an expression.
struct PowerOf {
    ex whole;           // as it stands in the expression
    numeric base = 0;   // its base, or 0 for e
    numeric a, c;       // exponent a·x + c
};

void powersIn(const ex &e, const symbol &x, std::vector<PowerOf> &out, bool &other)
{
    // e written as a power's base ("e^{2x}") is the exponential's.
    if (is_a<power>(e) && e.op(1).has(x) && e.op(0).is_equal(exp(ex(1)))) {
        const auto linear = linearIn(e.op(1), x);
        if (!linear) {
            other = true;
            return;
        }
        out.push_back({e, numeric(0), linear->first, linear->second});
        return;
    }
    if (is_a<power>(e) && e.op(1).has(x)) {
        const auto linear = linearIn(e.op(1), x);
        if (!linear || !is_a<numeric>(e.op(0)) || !ex_to<numeric>(e.op(0)).is_positive() || e.op(0) == 1) {
            other = true;
            return;
        }
        out.push_back({e, ex_to<numeric>(e.op(0)), linear->first, linear->second});
        return;
    }
    if (functionNamed(e, "exp") && e.op(0).has(x)) {
        const auto linear = linearIn(e.op(0), x);
        if (!linear) {
            other = true;
            return;
        }
        out.push_back({e, numeric(0), linear->first, linear->second});
        return;
    }
    for (size_t i = 0; i < e.nops(); ++i)
        powersIn(e.op(i), x, out, other);
}

} // namespace

std::optional<absolute> absoluteIn(const ex &e, const symbol &x)
{
    for (const_preorder_iterator it = e.preorder_begin(); it != e.preorder_end(); ++it)
        if (functionNamed(*it, "abs") && it->op(0).has(x))
            return absolute{*it, it->op(0)};
    return std::nullopt;
}

std::optional<PowerForm> powersOfOneBase(const ex &e, const symbol &x)
{
    const ex expanded = checked(expand(e));
    std::vector<PowerOf> powers;
    bool other = false;
    powersIn(expanded, x, powers, other);
    if (other || powers.empty())
        return std::nullopt;
    // One base B with every base a power of it: the exponents of its primes
    // in proportion.
    const bool natural = powers.front().base.is_zero();
    std::map<long, long> unit;
    std::vector<numeric> multiples;
    for (const PowerOf &p : powers) {
        if (p.base.is_zero() != natural)
            return std::nullopt;
        if (natural) {
            multiples.push_back(1);
            continue;
        }
        std::optional<std::map<long, long>> primes = primeExponents(p.base);
        if (!primes)
            return std::nullopt;
        long g = 0;
        for (const auto &[prime, k] : *primes)
            g = std::gcd(g, std::abs(k));
        if (g == 0)
            return std::nullopt;
        // The sign makes the smallest prime's exponent positive.
        const long sign = primes->begin()->second < 0 ? -1 : 1;
        std::map<long, long> reduced;
        for (const auto &[prime, k] : *primes)
            reduced[prime] = k * sign / g;
        if (unit.empty())
            unit = reduced;
        else if (unit != reduced)
            return std::nullopt;
        multiples.push_back(numeric(g * sign));
    }
    numeric base = 1;
    for (const auto &[prime, k] : unit)
        base *= numeric(prime).power(k);
    // t = B^(x/q), q making every exponent of t whole.
    numeric q = 1;
    for (size_t i = 0; i < powers.size(); ++i)
        q = lcm(q, (multiples[i] * powers[i].a).denom());
    PowerForm out;
    out.t = symbol("t");
    exmap replace;
    for (size_t i = 0; i < powers.size(); ++i) {
        const numeric n = multiples[i] * powers[i].a * q;
        if (abs(n) > kMaxExponent)
            tooLarge("exponent");
        const ex constant = natural ? exp(ex(powers[i].c)) : pow(ex(powers[i].base), powers[i].c);
        replace[powers[i].whole] = constant * pow(out.t, n);
    }
    const ex substituted = checked(normal(expanded.subs(replace, subs_options::no_pattern)));
    if (substituted.has(x))
        return std::nullopt;
    const ex polynomial = expand(substituted.numer());
    if (!polynomial.is_polynomial(out.t) || polynomial.degree(out.t) < 1)
        return std::nullopt;
    out.polynomial = polynomial;
    out.base = natural ? exp(ex(1)) : ex(base);
    out.q = q;
    out.stands = natural ? exp(x / q) : pow(ex(base), x / q);
    return out;
}

// ------------------------------------------------------------ trigonometry

namespace {

// sin, cos or tan of a·x + c.
struct TrigCall {
    ex whole;
    std::string name;
    numeric a, c;
};

void trigCalls(const ex &e, const symbol &x, std::vector<TrigCall> &out, bool &other)
{
    if (is_a<GiNaC::function>(e) && e.has(x)) {
        const std::string name = ex_to<GiNaC::function>(e).get_name();
        if (name == "sin" || name == "cos" || name == "tan") {
            const auto linear = linearIn(e.op(0), x);
            if (!linear) {
                other = true;
                return;
            }
            out.push_back({e, name, linear->first, linear->second});
            return;
        }
        other = true;
        return;
    }
    for (size_t i = 0; i < e.nops(); ++i)
        trigCalls(e.op(i), x, out, other);
}

// sin(n·u) and cos(n·u) in sin u and cos u, for a whole n ≥ 1.
std::pair<ex, ex> multipleAngle(long n, const ex &s, const ex &c)
{
    ex sn = s, cn = c;
    for (long k = 1; k < n; ++k) {
        const ex next = expand(sn * c + cn * s);
        cn = expand(cn * c - sn * s);
        sn = next;
    }
    return {sn, cn};
}

// The angle in [−π, π] whose sine (cosine, tangent) is v, exactly a
// multiple of π/12 when it is one.
ex arc(const std::string &name, const ex &v)
{
    const std::optional<numeric> value = pointValue(v);
    for (int k = -12; k <= 12; ++k) {
        const ex angle = k * Pi / 12;
        if (name == "tan" && (k == 6 || k == -6))
            continue;
        const ex f = name == "sin" ? sin(angle) : name == "cos" ? cos(angle) : tan(angle);
        const std::optional<numeric> fv = pointValue(f);
        if (value && fv && abs(*value - *fv) < numeric(1, 10).power(40)) {
            if ((name == "sin" || name == "tan") && (k < -6 || k > 6))
                continue;
            if (name == "cos" && k < 0)
                continue;
            return angle;
        }
    }
    return name == "sin" ? asin(v).hold() : name == "cos" ? acos(v).hold() : atan(v).hold();
}

// The families of u where f(u) = v: sin twice a turn, cos twice, tan once
// a half turn.
void familiesOfValue(const std::string &name, const ex &v, std::vector<Family> &out)
{
    const std::optional<numeric> value = pointValue(v);
    if (!value || !value->is_real())
        return;
    if (name != "tan" && abs(*value) > 1)
        return;
    const ex angle = arc(name, v);
    if (name == "tan") {
        out.push_back({angle, Pi});
        return;
    }
    const ex other = name == "sin" ? Pi - angle : -angle;
    out.push_back({angle, 2 * Pi});
    // The second angle, unless it is the first again (sin u = 1, cos u = -1).
    const ex turns = normal((other - angle) / (2 * Pi));
    if (!(is_a<numeric>(turns) && ex_to<numeric>(turns).is_integer()))
        out.push_back({other, 2 * Pi});
}

// The roots of a polynomial in one letter, each with the families of u
// where f(u) is that root.
bool familiesOfPolynomial(const ex &p, const symbol &letter, const std::string &name, std::vector<Family> &out)
{
    std::vector<ex> roots;
    if (!realRoots(expand(p), letter, roots))
        return false;
    for (const ex &r : roots)
        familiesOfValue(name, r, out);
    return true;
}

// One factor, a polynomial in s = sin u and c = cos u: its families of u.
bool familiesOfFactor(const ex &factor, const symbol &s, const symbol &c, std::vector<Family> &out)
{
    ex f = expand(factor);
    if (!f.has(s) && !f.has(c))
        return !f.is_zero(); // a nonzero constant factor: no solution from it
    // c² = 1 − s²: c at most linear.
    const auto reduced = [](const ex &g, const symbol &square, const symbol &other) {
        ex out = 0;
        for (int j = 0; j <= g.degree(square); ++j) {
            const ex q = g.coeff(square, j);
            out += q * pow(1 - pow(other, 2), j / 2) * (j % 2 == 1 ? ex(square) : ex(1));
        }
        return expand(out);
    };
    f = reduced(f, c, s);
    const ex withoutC = expand(f.coeff(c, 0)), withC = expand(f.coeff(c, 1));
    if (withC.is_zero())
        return familiesOfPolynomial(withoutC, s, "sin", out);
    if (withoutC.is_zero()) {
        familiesOfValue("cos", 0, out);
        return familiesOfPolynomial(withC, s, "sin", out);
    }
    // Only cosines once sines of even powers are turned into them.
    bool evenInS = true;
    for (int d = 0; d <= f.degree(s); ++d)
        evenInS = evenInS && (d % 2 == 0 || f.coeff(s, d).is_zero());
    if (evenInS) {
        const ex inC = reduced(f, s, c);
        if (!inC.has(s) && inC.degree(c) >= 1)
            return familiesOfPolynomial(inC, c, "cos", out);
    }
    // α·s + β·c = 0: tan u = −β/α.
    if (f.degree(s) == 1 && f.degree(c) == 1 && withoutC.coeff(s, 0).is_zero() && !withC.has(s)) {
        familiesOfValue("tan", normal(-withC / withoutC.coeff(s, 1)), out);
        return true;
    }
    return false;
}

} // namespace

bool trigonometricIn(const ex &e, const symbol &x)
{
    std::vector<TrigCall> calls;
    bool other = false;
    trigCalls(e, x, calls, other);
    return !calls.empty();
}

std::optional<std::vector<Family>> trigFamilies(const ex &e, const symbol &x)
{
    std::vector<TrigCall> calls;
    bool other = false;
    trigCalls(e, x, calls, other);
    if (other || calls.empty())
        return std::nullopt;
    // One angle u = a·x + c, or whole multiples of x (u = x).
    numeric a = calls.front().a, c = calls.front().c;
    bool one = true, multiples = true;
    for (const TrigCall &t : calls) {
        one = one && t.a == a && t.c == c;
        multiples = multiples && t.c.is_zero() && t.a.is_pos_integer() && t.a <= 4;
    }
    if (!one && !multiples)
        return std::nullopt;
    if (!one) {
        a = 1;
        c = 0;
    }
    const symbol s("__s"), co("__c");
    exmap replace;
    for (const TrigCall &t : calls) {
        const long n = one ? 1 : t.a.to_long();
        const auto [sn, cn] = multipleAngle(n, s, co);
        replace[t.whole] = t.name == "sin" ? sn : t.name == "cos" ? cn : sn / cn;
    }
    const ex reduced = checked(normal(e.subs(replace, subs_options::no_pattern)));
    if (reduced.has(x))
        return std::nullopt;
    const ex numerator = expand(reduced.numer());
    if (!numerator.is_polynomial(lst{s, co}))
        return std::nullopt;
    const ex factored = factor(numerator);
    std::vector<Family> inU;
    const auto each = [&](const ex &f) { return familiesOfFactor(is_a<power>(f) ? f.op(0) : f, s, co, inU); };
    if (is_a<mul>(factored)) {
        for (size_t i = 0; i < factored.nops(); ++i)
            if (!each(factored.op(i)))
                return std::nullopt;
    } else if (!each(factored)) {
        return std::nullopt;
    }
    // x = (u − c)/a, each family put where its first value is in [0, period).
    std::vector<Family> out;
    for (const Family &f : inU) {
        const ex period = f.period / abs(a);
        ex first = normal((f.first - c) / a);
        const std::optional<numeric> v = pointValue(first), p = pointValue(period);
        if (!v || !p || !v->is_real())
            return std::nullopt;
        const numeric turns = floorOf(*v / *p);
        first = normal(first - turns * period);
        bool seen = false;
        for (const Family &g : out)
            seen = seen || (isZero(g.period - period) && isZero(g.first - first));
        if (!seen)
            out.push_back({first, period});
    }
    return out;
}

std::optional<std::vector<ex>> valuesWithin(const std::vector<Family> &families, const symbol &x, const Alternatives &set)
{
    const std::optional<std::vector<Interval>> intervals = setOf(set, x, {});
    if (!intervals || intervals->empty())
        return std::nullopt;
    std::optional<numeric> lo, hi;
    for (const Interval &i : *intervals) {
        if (!i.lo || !i.hi)
            return std::nullopt; // unbounded: the values never end
        const std::optional<numeric> l = pointValue(*i.lo), h = pointValue(*i.hi);
        if (!l || !h)
            return std::nullopt;
        lo = lo && *lo < *l ? *lo : *l;
        hi = hi && *h < *hi ? *hi : *h;
    }
    std::vector<ex> out;
    for (const Family &f : families) {
        const std::optional<numeric> first = pointValue(f.first), period = pointValue(f.period);
        if (!first || !period)
            return std::nullopt;
        if (period->is_zero()) {
            if (inSet(set, x, f.first, {}))
                out.push_back(f.first);
            continue;
        }
        const numeric from = floorOf((*lo - *first) / *period) - 1, to = floorOf((*hi - *first) / *period) + 1;
        if (to - from > 400)
            tooLarge("values");
        for (numeric k = from; k <= to; k += 1) {
            const ex v = normal(f.first + k * f.period);
            if (inSet(set, x, v, {}))
                out.push_back(v);
        }
    }
    return out;
}

std::optional<std::vector<Family>> familiesOfValues(const ex &e, const symbol &x, const std::vector<symbol> &whole)
{
    // As written: a product of its factors (no common factors taken, which
    // would need coefficients without π).
    std::vector<ex> factors;
    if (is_a<mul>(e))
        for (size_t i = 0; i < e.nops(); ++i)
            factors.push_back(is_a<power>(e.op(i)) && e.op(i).op(1).info(info_flags::posint) ? e.op(i).op(0) : e.op(i));
    else
        factors.push_back(e);
    std::vector<Family> out;
    for (const ex &f : factors) {
        if (!f.has(x)) {
            if (is_a<numeric>(f))
                continue;
            return std::nullopt;
        }
        const ex p = expand(f);
        if (!p.is_polynomial(x) || p.degree(x) != 1)
            return std::nullopt;
        const ex a = p.coeff(x, 1);
        if (!is_a<numeric>(a))
            return std::nullopt;
        const ex value = expand(-p.coeff(x, 0) / a);
        ex first = value, period = 0;
        for (const symbol &k : whole)
            if (value.has(k)) {
                if (!value.is_polynomial(k) || value.degree(k) != 1 || !period.is_zero())
                    return std::nullopt;
                period = abs(value.coeff(k, 1));
                first = value.coeff(k, 0);
            }
        if (first.has(x))
            return std::nullopt;
        for (const symbol &k : whole)
            if (first.has(k))
                return std::nullopt;
        out.push_back({first, period});
    }
    return out;
}

bool sameFamilies(const std::vector<Family> &a, const std::vector<Family> &b)
{
    for (const auto *set : {&a, &b})
        for (const Family &f : *set)
            if (f.period.is_zero())
                return false;
    // Over a common period each family is finitely many values modulo it.
    numeric whole = 1;
    const auto turnsOf = [](const ex &period) -> std::optional<numeric> {
        const ex q = normal(period / Pi);
        if (!is_a<numeric>(q) || !ex_to<numeric>(q).is_rational() || !ex_to<numeric>(q).is_positive())
            return std::nullopt;
        return ex_to<numeric>(q);
    };
    for (const auto *set : {&a, &b})
        for (const Family &f : *set) {
            const std::optional<numeric> t = turnsOf(f.period);
            if (!t)
                return false;
            whole = lcm(whole.numer(), t->numer()) / gcd(whole.denom(), t->denom());
        }
    const ex period = whole * Pi;
    const auto residues = [&](const std::vector<Family> &set) {
        std::vector<numeric> out;
        const numeric p = *pointValue(period);
        for (const Family &f : set) {
            const numeric count = *turnsOf(period) / *turnsOf(f.period);
            for (numeric k = 0; k < count; k += 1) {
                const std::optional<numeric> v = pointValue(f.first + k * f.period);
                if (!v)
                    continue;
                numeric r = *v - floorOf(*v / p) * p;
                if (abs(r - p) < numeric(1, 10).power(30))
                    r = 0;
                bool seen = false;
                for (const numeric &w : out)
                    seen = seen || abs(w - r) < numeric(1, 10).power(30);
                if (!seen)
                    out.push_back(r);
            }
        }
        std::sort(out.begin(), out.end(), [](const numeric &l, const numeric &r) { return l < r; });
        return out;
    };
    const std::vector<numeric> ra = residues(a), rb = residues(b);
    if (ra.size() != rb.size())
        return false;
    for (size_t i = 0; i < ra.size(); ++i)
        if (abs(ra[i] - rb[i]) > numeric(1, 10).power(30))
            return false;
    return true;
}

} // namespace math_algebra
