#include "math_algebra.h"
#include "math_algebra_parts.h"

#include "core/json_read.h"

#include <ginac/ginac.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace math_algebra {

using namespace GiNaC;
using json::Array;
using json::Object;
using json::Value;

void unsupported(const char *why) { throw Unsupported(why); }
void tooLarge(const char *why) { throw TooLarge(why); }

namespace {

// Nodes of an expression, counted up to a ceiling.
int sizeOf(const ex &e, int ceiling)
{
    int count = 1;
    for (const_preorder_iterator it = e.preorder_begin(); it != e.preorder_end(); ++it)
        if (++count > ceiling)
            return count;
    return count;
}

} // namespace

ex checked(const ex &e)
{
    if (sizeOf(e, kMaxTerms * 4) > kMaxTerms * 4)
        tooLarge("result too large");
    return e;
}

namespace {

bool integerText(const std::string &s)
{
    size_t i = s.size() > 0 && s[0] == '-' ? 1 : 0;
    if (i == s.size() || s.size() - i > size_t(kMaxDigits))
        return false;
    for (; i < s.size(); ++i)
        if (s[i] < '0' || s[i] > '9')
            return false;
    return true;
}

const std::string kInfinity = "__inf";


// Builds expressions from trees; one per operation, so that every tree of it
// shares its variables.
class Builder {
public:
    symbol variable(const std::string &name)
    {
        if (name.empty() || name.size() > 64)
            unsupported("variable name");
        auto it = _symbols.find(name);
        if (it == _symbols.end())
            it = _symbols.emplace(name, symbol(name)).first;
        return it->second;
    }

    ex build(const Value &v, int depth = 0)
    {
        if (depth > kMaxDepth)
            tooLarge("nesting");
        if (++_nodes > kMaxNodes)
            tooLarge("nodes");
        const Array *a = v.if_array();
        if (!a || a->empty() || !(*a)[0].is_string())
            unsupported("tree");
        const std::string head((*a)[0].get_string());
        const auto text = [&](size_t i) -> std::string {
            if (i >= a->size() || !(*a)[i].is_string())
                unsupported("tree");
            return std::string((*a)[i].get_string());
        };
        const auto arg = [&](size_t i) -> ex {
            if (i >= a->size())
                unsupported("tree");
            return build((*a)[i], depth + 1);
        };
        if (head == "n") {
            const std::string s = text(1);
            const size_t slash = s.find('/');
            const std::string num = s.substr(0, slash);
            const std::string den = slash == std::string::npos ? "1" : s.substr(slash + 1);
            if (!integerText(num) || !integerText(den) || den[0] == '-')
                tooLarge("number");
            const numeric d(den.c_str());
            if (d.is_zero())
                unsupported("division by zero");
            // A decimal written rounded ("0,5736" as 5736/10000), kept as a
            // letter of its own when the rounding is to be followed.
            if (_decimalsAsLetters && den.size() > 1 && den[0] == '1'
                && den.find_first_not_of('0', 1) == std::string::npos && _decimals.size() < 8) {
                const symbol leaf("__decimal" + std::to_string(_decimals.size()));
                _decimals.emplace_back(leaf, numeric(num.c_str()) / d, int(den.size()) - 1);
                return leaf;
            }
            return numeric(num.c_str()) / d;
        }
        if (head == "v") {
            if (text(1) == kInfinity)
                unsupported("infinity");
            return variable(text(1));
        }
        if (head == "c") {
            const std::string name = text(1);
            if (name == "pi")
                return Pi;
            if (name == "e")
                return exp(ex(1));
            unsupported("constant");
        }
        if (head == "+" || head == "*") {
            if (a->size() < 2)
                unsupported("tree");
            ex out = arg(1);
            for (size_t i = 2; i < a->size(); ++i)
                out = head == "+" ? out + arg(i) : out * arg(i);
            return checked(out);
        }
        if (head == "-")
            return -arg(1);
        if (head == "/") {
            const ex den = arg(2);
            if (den.is_zero())
                unsupported("division by zero");
            condition(Condition::NonZero, den);
            return checked(arg(1) / den);
        }
        if (head == "^") {
            const ex base = arg(1);
            const ex exponent = arg(2);
            if (is_a<numeric>(exponent)) {
                const numeric n = ex_to<numeric>(exponent);
                if (!n.is_rational() || abs(n.numer()) > kMaxExponent || n.denom() > kMaxExponent)
                    tooLarge("exponent");
                if (base.is_zero() && n.is_negative())
                    unsupported("division by zero");
                if (n.is_negative())
                    condition(Condition::NonZero, base);
                if (n.denom().is_even())
                    condition(Condition::NonNegative, base);
            } else if (is_a<numeric>(base) && sizeOf(exponent, 64) > 32) {
                tooLarge("exponent");
            }
            return checked(pow(base, exponent));
        }
        if (head == "f") {
            const ex x = arg(2);
            const std::string name = text(1);
            if (name == "sqrt")
                condition(Condition::NonNegative, x);
            else if (name == "ln" || name == "log")
                condition(Condition::Positive, x);
            else if (name == "tan")
                condition(Condition::NonZero, cos(x));
            return function(name, x);
        }
        if (head == "d" || head == "i" || head == "l" || head == "at") {
            // What a derivative, integral or limit takes is no condition
            // on the equation it stands in.
            ++_calculus;
            const ex out = calculus(*a, head, depth);
            --_calculus;
            return out;
        }
        unsupported("tree");
    }

    const std::map<std::string, symbol> &symbols() const { return _symbols; }
    // While set, decimals become letters (decimals() gives each with its
    // value and its places).
    void decimalsAsLetters(bool on) { _decimalsAsLetters = on; }
    const std::vector<std::tuple<symbol, numeric, int>> &decimals() const { return _decimals; }
    // Where the trees built so far are defined, as written (before the
    // algebra cancels anything).
    const std::vector<Condition> &conditions() const { return _conditions; }

private:
    void condition(Condition::Kind kind, const ex &e)
    {
        if (_calculus == 0 && _conditions.size() < 64 && !is_a<numeric>(e))
            _conditions.push_back({kind, e});
    }

    ex calculus(const Array &tree, const std::string &head, int depth)
    {
        const Array *a = &tree;
        const auto text = [&](size_t i) -> std::string {
            if (i >= a->size() || !(*a)[i].is_string())
                unsupported("tree");
            return std::string((*a)[i].get_string());
        };
        const auto arg = [&](size_t i) -> ex {
            if (i >= a->size())
                unsupported("tree");
            return build((*a)[i], depth + 1);
        };
        if (head == "at") {
            // ["at", e, x, a]: e (a derivative) at x = a.
            return checked(arg(1).subs(variable(text(2)) == arg(3)));
        }
        if (head == "d") {
            const symbol x = variable(text(2));
            const int order = a->size() > 3 && (*a)[3].is_int64() ? int((*a)[3].get_int64()) : 1;
            if (order < 1 || order > 10)
                tooLarge("derivative order");
            return checked(arg(1).diff(x, unsigned(order)));
        }
        if (head == "i") {
            const symbol x = variable(text(2));
            const ex antiderivative = checked(integrate(arg(1), x, depth));
            if (a->size() == 3)
                return antiderivative;
            return checked(antiderivative.subs(x == arg(4)) - antiderivative.subs(x == arg(3)));
        }
        if (head == "l") {
            const symbol x = variable(text(2));
            const ex body = arg(1);
            if (a->size() < 4 || !(*a)[3].is_array())
                unsupported("tree");
            const Array &to = (*a)[3].get_array();
            if (!to.empty() && to[0].is_string() && (to[0].get_string() == "inf" || to[0].get_string() == "-inf"))
                return limitAtInfinity(body, x, to[0].get_string() == "inf");
            return limit(body, x, arg(3));
        }
        unsupported("tree");
    }

    ex function(const std::string &name, const ex &x)
    {
        if (name == "sin")
            return sin(x);
        if (name == "cos")
            return cos(x);
        if (name == "tan")
            return tan(x);
        if (name == "asin")
            return asin(x);
        if (name == "acos")
            return acos(x);
        if (name == "atan")
            return atan(x);
        if (name == "exp")
            return exp(x);
        if (name == "ln")
            return log(x);
        if (name == "log")
            return log(x) / log(ex(10));
        if (name == "sqrt")
            return sqrt(x);
        if (name == "abs")
            return abs(x);
        unsupported("function");
    }

    // Linear in x: a·x + b with a ≠ 0 free of x.
    static std::optional<ex> slopeOf(const ex &e, const symbol &x)
    {
        if (!e.is_polynomial(x) || e.degree(x) != 1)
            return std::nullopt;
        const ex a = e.coeff(x, 1);
        if (a.has(x) || a.is_zero())
            return std::nullopt;
        return a;
    }

    // Term by term: constants out, powers of linear forms, exponentials and
    // sine and cosine of linear forms.
    ex integrate(const ex &e, const symbol &x, int depth)
    {
        if (depth > kMaxDepth)
            tooLarge("nesting");
        if (!e.has(x))
            return e * x;
        if (e == x)
            return pow(x, 2) / 2;
        if (is_a<add>(e)) {
            ex out = 0;
            for (size_t i = 0; i < e.nops(); ++i)
                out += integrate(e.op(i), x, depth + 1);
            return out;
        }
        if (is_a<mul>(e)) {
            ex constant = 1;
            ex rest = 1;
            int dependent = 0;
            for (size_t i = 0; i < e.nops(); ++i) {
                if (e.op(i).has(x)) {
                    rest *= e.op(i);
                    ++dependent;
                } else {
                    constant *= e.op(i);
                }
            }
            if (dependent == 1)
                return constant * integrate(rest, x, depth + 1);
            const ex expanded = expand(e);
            if (is_a<add>(expanded))
                return integrate(checked(expanded), x, depth + 1);
            if (const std::optional<ex> logarithmic = ofLogDerivative(rest, x))
                return constant * *logarithmic;
            if (const std::optional<ex> parts = byParts(rest, x, depth))
                return constant * *parts;
            unsupported("integral");
        }
        if (is_a<power>(e)) {
            const ex base = e.op(0);
            const ex exponent = e.op(1);
            if (!exponent.has(x)) {
                if (const std::optional<ex> a = slopeOf(base, x)) {
                    if (exponent == -1)
                        return log(base) / *a;
                    return pow(base, exponent + 1) / ((exponent + 1) * *a);
                }
                if (base.is_polynomial(x) && is_a<numeric>(exponent) && ex_to<numeric>(exponent).is_pos_integer())
                    return integrate(checked(expand(e)), x, depth + 1);
            } else if (!base.has(x)) {
                if (const std::optional<ex> k = slopeOf(exponent, x))
                    return e / (*k * log(base));
            }
            unsupported("integral");
        }
        if (is_a<GiNaC::function>(e)) {
            const std::string name = ex_to<GiNaC::function>(e).get_name();
            const ex u = e.op(0);
            if (const std::optional<ex> k = slopeOf(u, x)) {
                if (name == "sin")
                    return -cos(u) / *k;
                if (name == "cos")
                    return sin(u) / *k;
                if (name == "exp")
                    return exp(u) / *k;
            }
        }
        unsupported("integral");
    }

    // By cancelling common factors: the value at the point once the
    // fraction is in lowest terms; where both still tend to zero (a root in
    // it), their derivatives' quotient instead (l'Hôpital), a few times.
    ex limit(const ex &e, const symbol &x, const ex &to)
    {
        const ex reduced = checked(normal(e));
        ex num = reduced.numer();
        ex den = reduced.denom();
        for (int round = 0; round < 4; ++round) {
            const ex denAt = normal(den.subs(x == to));
            const ex numAt = normal(num.subs(x == to));
            if (!denAt.is_zero())
                return checked(normal(numAt / denAt));
            if (!numAt.is_zero())
                break;
            num = checked(normal(num.diff(x)));
            den = checked(normal(den.diff(x)));
        }
        unsupported("limit");
    }

    // A polynomial times e^(ax+b), b^(ax+c), sin or cos of ax+b: by parts,
    // the polynomial differentiated each time; a polynomial times ln of a
    // linear form: by parts, the logarithm differentiated.
    std::optional<ex> byParts(const ex &product, const symbol &x, int depth)
    {
        ex polynomial = 1, other = 1;
        int others = 0;
        for (size_t i = 0; i < product.nops(); ++i) {
            const ex &f = product.op(i);
            if (f.is_polynomial(x))
                polynomial *= f;
            else {
                other = f;
                ++others;
            }
        }
        if (others != 1 || !polynomial.has(x) || polynomial.degree(x) > 8)
            return std::nullopt;
        if (is_a<GiNaC::function>(other) && ex_to<GiNaC::function>(other).get_name() == "log") {
            const std::optional<ex> a = slopeOf(other.op(0), x);
            if (!a)
                return std::nullopt;
            const ex antiderivative = integrate(expand(polynomial), x, depth + 1);
            const ex u = other.op(0);
            const ex rest = expand(antiderivative * *a);
            return antiderivative * other - integrate(expand(quo(rest, u, x)), x, depth + 1)
                   - rem(rest, u, x) * log(u) / *a;
        }
        const bool integrable = (is_a<GiNaC::function>(other) && slopeOf(other.op(0), x)
                                 && std::string("exp sin cos").find(ex_to<GiNaC::function>(other).get_name()) != std::string::npos)
                                || (is_a<power>(other) && !other.op(0).has(x) && slopeOf(other.op(1), x));
        if (!integrable)
            return std::nullopt;
        const ex g = integrate(other, x, depth + 1);
        return expand(polynomial * g) - integrate(expand(polynomial.diff(x) * g), x, depth + 1);
    }

    // c·g'(x)/g(x): c·ln g (ln |g| where g may be negative).
    std::optional<ex> ofLogDerivative(const ex &quotient, const symbol &x)
    {
        const ex reduced = normal(quotient);
        const ex num = reduced.numer(), den = reduced.denom();
        if (!den.has(x) || !den.is_polynomial(x) || !num.is_polynomial(x))
            return std::nullopt;
        const ex c = normal(num / den.diff(x));
        if (c.has(x))
            return std::nullopt;
        std::vector<ex> roots;
        const bool positive = realRoots(expand(den), x, roots) && roots.empty() && pointValue(den.subs(x == 0)).value_or(-1) > 0;
        return c * log(positive ? den : abs(den));
    }

    // A quotient of polynomials as x grows without bound: by the degrees of
    // numerator and denominator.
    ex limitAtInfinity(const ex &e, const symbol &x, bool positive)
    {
        const ex reduced = checked(normal(e));
        const ex num = reduced.numer();
        const ex den = reduced.denom();
        if (!num.is_polynomial(x) || !den.is_polynomial(x))
            unsupported("limit");
        const int dn = num.degree(x);
        const int dd = den.degree(x);
        if (dn < dd)
            return 0;
        const ex ratio = normal(num.lcoeff(x) / den.lcoeff(x));
        if (dn == dd)
            return ratio;
        if (!is_a<numeric>(ratio))
            unsupported("limit");
        bool sign = ex_to<numeric>(ratio).is_positive();
        if (!positive && (dn - dd) % 2 == 1)
            sign = !sign;
        return sign ? ex(variable(kInfinity)) : -ex(variable(kInfinity));
    }

    std::map<std::string, symbol> _symbols;
    std::vector<std::tuple<symbol, numeric, int>> _decimals;
    bool _decimalsAsLetters = false;
    std::vector<Condition> _conditions;
    int _nodes = 0;
    int _calculus = 0;
};

} // namespace

namespace {

// Where a term or factor stands among its siblings: numbers first in a
// product and last in a sum, then letters and their powers, then the rest.
int rankOf(const Value &t, bool inSum)
{
    const Array &a = t.get_array();
    const std::string_view head = a[0].get_string();
    if (head == "n")
        return inSum ? 3 : 0;
    if (head == "c")
        return inSum ? 2 : 1;
    if (head == "v" || (head == "^" && a[1].get_array()[0].get_string() == "v"))
        return inSum ? 0 : 2;
    return inSum ? 1 : 3;
}

// GiNaC orders the operands of sums and products by hashes that depend on
// what the process built before; results are written in an order of their
// own so that one job answers the same in every helper.
void ordered(Array &out, bool inSum)
{
    std::vector<std::pair<std::pair<int, std::string>, Value>> keyed;
    for (size_t i = 1; i < out.size(); ++i)
        keyed.push_back({{rankOf(out[i], inSum), json::write(out[i])}, std::move(out[i])});
    std::sort(keyed.begin(), keyed.end(), [](const auto &x, const auto &y) { return x.first < y.first; });
    for (size_t i = 0; i < keyed.size(); ++i)
        out[i + 1] = std::move(keyed[i].second);
}

} // namespace

Value tree(const ex &e, int depth)
{
    if (depth > kMaxDepth * 2)
        tooLarge("nesting");
    const auto list = [&](const char *head) {
        Array out{Value(head)};
        for (size_t i = 0; i < e.nops(); ++i)
            out.push_back(tree(e.op(i), depth + 1));
        if (head[0] == '+' || head[0] == '*')
            ordered(out, head[0] == '+');
        return Value(std::move(out));
    };
    if (is_a<numeric>(e)) {
        const numeric n = ex_to<numeric>(e);
        if (n.is_rational()) {
            std::ostringstream s;
            s << n.numer();
            if (n.denom() != 1)
                s << '/' << n.denom();
            return Array{Value("n"), Value(s.str())};
        }
        if (n.is_real()) {
            std::ostringstream s;
            s.precision(15);
            s << n.to_double();
            return Array{Value("n"), Value(s.str())};
        }
        unsupported("complex number");
    }
    if (is_a<symbol>(e))
        return Array{Value("v"), Value(ex_to<symbol>(e).get_name())};
    if (e == Pi)
        return Array{Value("c"), Value("pi")};
    if (is_a<add>(e))
        return list("+");
    if (is_a<mul>(e))
        return list("*");
    if (is_a<power>(e))
        return list("^");
    if (is_a<GiNaC::function>(e)) {
        std::string name = ex_to<GiNaC::function>(e).get_name();
        if (name == "log")
            name = "ln";
        else if (name == "exp" && e.op(0) == 1)
            return Array{Value("c"), Value("e")};
        return Array{Value("f"), Value(name), tree(e.op(0), depth + 1)};
    }
    unsupported("result");
}

namespace {

// A fixed sequence of small rational points, the same for every job.
class Points {
public:
    numeric next()
    {
        _state = _state * 6364136223846793005ULL + 1442695040888963407ULL;
        const int p = int((_state >> 33) % 19) - 9;
        const int q = int((_state >> 45) % 4) + 1;
        return numeric(p == 0 ? 7 : p, q) + numeric(1, 7);
    }

private:
    std::uint64_t _state = 0x9E3779B97F4A7C15ULL;
};

} // namespace

std::optional<numeric> numericValue(const ex &e)
{
    try {
        const ex v = evalf(e);
        if (!is_a<numeric>(v))
            return std::nullopt;
        return ex_to<numeric>(v);
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

constexpr int kEvalDigits = 50;

std::optional<numeric> pointValue(const ex &e)
{
    if (is_a<numeric>(e))
        return ex_to<numeric>(e);
    const int saved = Digits;
    Digits = kEvalDigits;
    std::optional<numeric> out = numericValue(e);
    Digits = saved;
    return out;
}

namespace {

// The values of a set of one unknown stated beside the equations or the
// expression (an interval, "0 ≤ x < 2π", "x > 0"): solutions outside it are
// none, and two expressions are compared inside it only.
struct Within {
    Alternatives set;
    symbol x;
};

// true, false, or none when no point decides. Exact first: a difference that
// normalises to a rational number decides, and at a point two rationals are
// compared as they are; only values the algebra cannot keep exact (roots,
// π, functions) are compared as numbers, to far more digits than a student
// writes.
// decimals: the decimal places of a value written rounded, whose
// comparison is then to half a unit of its last place; -1 for none.
// within: where the two are compared, when the exercise states it. A point
// where neither is real (a logarithm of a negative number on both sides,
// "\ln x^2 - \ln(x-1)" against "2\ln x - \ln(x-1)" at x = -2) is outside
// both domains and decides nothing; so is one outside the stated set.
std::optional<bool> equal(const ex &a, const ex &b, const std::map<std::string, symbol> &symbols, int decimals = -1,
                          const Within *within = nullptr)
{
    const bool real = !a.has(I) && !b.has(I);
    const std::optional<numeric> tolerance =
        decimals >= 0 ? std::optional<numeric>(numeric(1, 2) * numeric(1, 10).power(decimals)) : std::nullopt;
    try {
        const ex difference = checked(normal(a - b));
        if (difference.is_zero())
            return true;
        if (is_a<numeric>(difference) && ex_to<numeric>(difference).is_rational())
            return tolerance && abs(ex_to<numeric>(difference)) <= *tolerance;
    } catch (const TooLarge &) {
        throw;
    } catch (const std::exception &) {
        // Undefined somewhere: the points decide.
    }
    Points points;
    int agreed = 0;
    // Points outside the domains do not count against the attempts, up to
    // a bound.
    int skipped = 0;
    for (int attempt = 0; attempt < 12 && agreed < 4 && skipped < 36; ++attempt) {
        lst substitution;
        bool outside = false;
        for (const auto &[name, s] : symbols) {
            const numeric at = points.next();
            substitution.append(s == at);
            outside = outside || (within && within->x == s && !inSet(within->set, s, at, {}));
        }
        if (outside) {
            --attempt;
            ++skipped;
            continue;
        }
        std::optional<numeric> va, vb;
        try {
            va = pointValue(a.subs(substitution));
            vb = pointValue(b.subs(substitution));
        } catch (const std::exception &) {
            continue; // undefined at this point
        }
        if (!va || !vb)
            continue;
        if (real && !va->is_real() && !vb->is_real()) {
            --attempt;
            ++skipped;
            continue;
        }
        if (tolerance) {
            if (abs(*va - *vb) > *tolerance)
                return false;
        } else if (va->is_rational() && vb->is_rational()) {
            if (*va != *vb)
                return false;
        } else {
            const numeric scale = std::max({numeric(1), abs(*va), abs(*vb)}, [](const numeric &x, const numeric &y) {
                return x < y;
            });
            if (abs(*va - *vb) > scale * numeric(1, 10).power(kEvalDigits - 10))
                return false;
        }
        ++agreed;
        if (symbols.empty())
            return true;
    }
    if (agreed >= 3)
        return true;
    return std::nullopt;
}

} // namespace

std::optional<Condition> broken(const std::vector<Condition> &conditions, const lst &at)
{
    for (const Condition &c : conditions) {
        std::optional<numeric> v;
        try {
            v = pointValue(normal(c.e.subs(at)));
        } catch (const std::exception &) {
            return c; // undefined there
        }
        if (!v || !v->is_real())
            continue;
        const bool holds = c.kind == Condition::NonZero ? !v->is_zero()
                           : c.kind == Condition::Positive ? v->is_positive()
                                                           : !v->is_negative();
        if (!holds)
            return c;
    }
    return std::nullopt;
}

bool isZero(const ex &e)
{
    try {
        return normal(e).is_zero();
    } catch (const std::exception &) {
        return false;
    }
}

namespace {

using Equations = std::vector<std::pair<ex, ex>>;

Equations equations(Builder &b, const Value *v)
{
    if (!v || !v->is_array() || v->get_array().empty() || v->get_array().size() > 12)
        unsupported("equations");
    Equations out;
    for (const Value &e : v->get_array()) {
        if (!e.is_array() || e.get_array().size() != 2)
            unsupported("equations");
        out.emplace_back(b.build(e.get_array()[0]), b.build(e.get_array()[1]));
    }
    return out;
}

std::vector<symbol> variables(Builder &b, const Value *v)
{
    std::vector<symbol> out;
    if (!v || !v->is_array() || v->get_array().size() > 12)
        unsupported("variables");
    for (const Value &name : v->get_array()) {
        if (!name.is_string())
            unsupported("variables");
        out.push_back(b.variable(std::string(name.get_string())));
    }
    return out;
}

// Solutions as maps from each variable to its value; none when not solved.
// An identity gives one empty map.

std::optional<std::vector<std::map<std::string, ex>>> solve(const Equations &eqs, const std::vector<symbol> &vars,
                                                            const std::vector<Condition> &conditions,
                                                            const std::optional<Within> &within = std::nullopt)
{
    std::vector<std::map<std::string, ex>> out;
    if (eqs.size() == 1) {
        for (const symbol &x : vars) {
            if (!eqs[0].first.has(x) && !eqs[0].second.has(x))
                continue;
            const Solved r = solveOne(eqs[0].first, eqs[0].second, x, conditions, within ? &within->set : nullptr);
            if (!r.solved)
                continue;
            if (r.identity)
                return std::vector<std::map<std::string, ex>>{{}};
            for (const ex &v : r.values)
                if (!within || !(within->x == x) || inSet(within->set, x, v, {}))
                    out.push_back({{x.get_name(), v}});
            return out;
        }
        // No unknown in it: true or false as it stands.
        if (isZero(eqs[0].first - eqs[0].second))
            return std::vector<std::map<std::string, ex>>{{}};
        if (is_a<numeric>(normal(eqs[0].first - eqs[0].second)))
            return out;
        return std::nullopt;
    }
    lst system, unknowns;
    for (const auto &[l, r] : eqs)
        system.append(l == r);
    for (const symbol &x : vars)
        unknowns.append(x);
    try {
        const ex solution = lsolve(system, unknowns);
        if (solution.nops() == 0)
            return out; // inconsistent
        std::map<std::string, ex> values;
        for (size_t i = 0; i < solution.nops(); ++i)
            values[ex_to<symbol>(solution.op(i).lhs()).get_name()] = checked(normal(solution.op(i).rhs()));
        out.push_back(std::move(values));
        return out;
    } catch (const TooLarge &) {
        throw;
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

bool sameValue(const ex &a, const ex &b, const std::map<std::string, symbol> &symbols, int decimals)
{
    return equal(a, b, symbols, decimals).value_or(false);
}

// decimals: one side's values were written rounded to that many places.
bool sameSolutions(const std::vector<std::map<std::string, ex>> &a, const std::vector<std::map<std::string, ex>> &b,
                   const std::map<std::string, symbol> &symbols, int decimals = -1)
{
    if (a.size() != b.size())
        return false;
    const auto found = [&](const std::map<std::string, ex> &s, const std::vector<std::map<std::string, ex>> &in) {
        for (const auto &t : in) {
            bool match = s.size() == t.size();
            for (auto it = s.begin(); match && it != s.end(); ++it) {
                const auto other = t.find(it->first);
                match = other != t.end() && sameValue(it->second, other->second, symbols, decimals);
            }
            if (match)
                return true;
        }
        return false;
    };
    for (const auto &s : a)
        if (!found(s, b))
            return false;
    return true;
}

// The equations of the exercise as written, where they are defined: the
// solutions every step must keep.
struct Original {
    Equations equations;
    std::vector<Condition> conditions;
};

// Whether every value of `some` is one of `in` (values written rounded to
// `decimals` places in some).
bool among(const std::vector<ex> &some, const std::vector<ex> &in, const std::map<std::string, symbol> &symbols,
           int decimals)
{
    for (const ex &v : some) {
        bool found = false;
        for (const ex &w : in)
            found = found || sameValue(w, v, symbols, decimals);
        if (!found)
            return false;
    }
    return true;
}

// Two equations of one unknown whose values repeat (a trigonometric one,
// or values with a whole-number letter, "x = π/3 + 2kπ"): the same families,
// or the same values in the stated set. None when neither repeats.
std::optional<bool> sameRepeating(const std::pair<ex, ex> &a, const std::pair<ex, ex> &b, const std::vector<symbol> &vars,
                                  const std::optional<Within> &within)
{
    const ex da = a.first - a.second, db = b.first - b.second;
    for (const symbol &x : vars) {
        // Trigonometric in x, or values of x with another letter in a
        // stated set of x ("x = 60° + 360°k" for 0 ≤ x < 360°).
        bool others = false;
        for (const symbol &k : vars)
            others = others || (!(k == x) && (da.has(k) || db.has(k)));
        if (!trigonometricIn(da, x) && !trigonometricIn(db, x) && !(within && within->x == x && others))
            continue;
        std::vector<symbol> whole;
        for (const symbol &k : vars)
            if (!(k == x))
                whole.push_back(k);
        const auto familiesOf = [&](const ex &e) {
            return trigonometricIn(e, x) ? trigFamilies(e, x) : familiesOfValues(e, x, whole);
        };
        std::optional<std::vector<Family>> fa, fb;
        try {
            fa = familiesOf(da);
            fb = familiesOf(db);
        } catch (const TooLarge &) {
            throw;
        } catch (const std::exception &) {
            return std::nullopt;
        }
        if (!fa || !fb)
            return std::nullopt;
        if (sameFamilies(*fa, *fb))
            return true;
        if (!within || !(within->x == x))
            return false;
        const std::optional<std::vector<ex>> va = valuesWithin(*fa, x, within->set), vb = valuesWithin(*fb, x, within->set);
        if (!va || !vb)
            return std::nullopt;
        const auto inside = [&](const std::vector<ex> &some, const std::vector<ex> &all) {
            for (const ex &v : some) {
                bool found = false;
                for (const ex &w : all)
                    found = found || isZero(v - w);
                if (!found)
                    return false;
            }
            return true;
        };
        return inside(*va, *vb) && inside(*vb, *va);
    }
    return std::nullopt;
}

// Equations of one unknown listed on one line beside one equation in it:
// its cases ("2x - 3 = 5, 2x - 3 = -5" after |2x - 3| = 5) or its values
// ("x_1 = 2, x_2 = 3", "x = 2, x = 3"), x_1, x_2 being values of x. As one
// equation in that unknown whose solutions are all of theirs: the product
// of their differences equal to zero.
std::optional<std::pair<Equations, symbol>> casesAsOne(const Equations &list, const Equations &other,
                                                       const std::map<std::string, symbol> &symbols)
{
    if (list.size() < 2 || other.size() != 1)
        return std::nullopt;
    static const std::regex numbered(R"(^(.+?)_\{?[0-9]+\}?$)");
    const auto baseOf = [](const symbol &s) {
        std::string name = s.get_name();
        std::smatch m;
        return std::regex_match(name, m, numbered) ? m[1].str() : name;
    };
    std::string base;
    for (const auto &[l, r] : list) {
        // One that holds for every value is no case.
        if (isZero(l - r))
            return std::nullopt;
        exset letters;
        for (const ex &side : {l, r})
            for (const_preorder_iterator it = side.preorder_begin(); it != side.preorder_end(); ++it)
                if (is_a<symbol>(*it))
                    letters.insert(*it);
        if (letters.size() != 1)
            return std::nullopt;
        const std::string name = baseOf(ex_to<symbol>(*letters.begin()));
        if (!base.empty() && name != base)
            return std::nullopt;
        base = name;
    }
    const auto found = symbols.find(base);
    if (found == symbols.end() || !(other[0].first.has(found->second) || other[0].second.has(found->second)))
        return std::nullopt;
    const symbol &x = found->second;
    ex product = 1;
    for (const auto &[l, r] : list) {
        // A value of x written x_k = v stands for x - v.
        if (is_a<symbol>(l) && !(ex_to<symbol>(l) == x) && !r.has(ex_to<symbol>(l)))
            product *= x - r;
        else
            product *= l - r;
    }
    return std::pair<Equations, symbol>{Equations{{product, 0}}, x};
}

// conditionsA: where a is defined; conditionsB: where both are (a's
// domain holds for b, its later form). With the original equation of one
// unknown, b also follows from a when it keeps every solution of the
// original and brings in no value that is not one of a's candidates (a
// squared root, a logarithm undone, a candidate dropped because it does not
// solve the original).
std::optional<bool> same(const Equations &a, const Equations &b, const std::vector<symbol> &vars,
                         const std::map<std::string, symbol> &symbols, const std::vector<Condition> &conditionsA,
                         const std::vector<Condition> &conditionsB, int decimals, const std::optional<Original> &original,
                         const std::optional<Within> &within)
{
    // Cases or values of one unknown listed on a line: compared as one
    // equation with all their solutions.
    for (const bool listInB : {true, false})
        if (const auto roots = casesAsOne(listInB ? b : a, listInB ? a : b, symbols)) {
            std::vector<symbol> withX = vars;
            if (std::find(withX.begin(), withX.end(), roots->second) == withX.end())
                withX.push_back(roots->second);
            return listInB ? same(a, roots->first, withX, symbols, conditionsA, conditionsB, decimals, original, within)
                           : same(roots->first, b, withX, symbols, conditionsA, conditionsB, decimals, original, within);
        }
    // Values outside the stated set are no solutions of either.
    const auto inside = [&](const symbol &x, std::vector<ex> values) {
        if (within && within->x == x)
            values.erase(std::remove_if(values.begin(), values.end(),
                                        [&](const ex &v) { return !inSet(within->set, x, v, {}); }),
                         values.end());
        return values;
    };
    if (a.size() == 1 && b.size() == 1)
        if (const std::optional<bool> repeating = sameRepeating(a[0], b[0], vars, within))
            return repeating;
    if (a.size() == 1 && b.size() == 1) {
        // A nonzero constant multiple of the other.
        try {
            const ex da = normal(a[0].first - a[0].second);
            const ex db = normal(b[0].first - b[0].second);
            if (da.is_zero() || db.is_zero())
                return da.is_zero() == db.is_zero() ? std::optional<bool>(true) : std::nullopt;
            const ex ratio = normal(da / db);
            if (is_a<numeric>(ratio) && !ratio.is_zero())
                return true;
        } catch (const TooLarge &) {
            throw;
        } catch (const std::exception &) {
            // No ratio to take (a division the algebra refuses): compared by solving below.
        }
        for (const symbol &x : vars) {
            const bool inA = a[0].first.has(x) || a[0].second.has(x);
            const bool inB = b[0].first.has(x) || b[0].second.has(x);
            if (!inA && !inB)
                continue;
            const Alternatives *set = within && within->x == x ? &within->set : nullptr;
            const Solved ra = solveOne(a[0].first, a[0].second, x, conditionsA, set);
            const Solved rb = solveOne(b[0].first, b[0].second, x, conditionsB, set);
            if (!ra.solved || !rb.solved)
                continue;
            if (ra.identity || rb.identity)
                return ra.identity == rb.identity;
            const std::vector<ex> va = inside(x, ra.values), vb = inside(x, rb.values);
            if (va.size() == vb.size() && among(vb, va, symbols, decimals))
                return true;
            if (original && original->equations.size() == 1) {
                const auto &[l, r] = original->equations.front();
                const Solved t = solveOne(l, r, x, original->conditions, set);
                if (t.solved && !t.identity && among(inside(x, t.values), vb, symbols, -1)
                    && among(vb, ra.candidates, symbols, decimals))
                    return true;
            }
            return false;
        }
        return std::nullopt;
    }
    const auto sa = solve(a, vars, conditionsA, within);
    const auto sb = solve(b, vars, conditionsB, within);
    // A system of equations no value solves would have everything follow
    // from it.
    if (!sa || !sb || (a.size() > 1 && sa->empty()))
        return std::nullopt;
    return sameSolutions(*sa, *sb, symbols, decimals);
}

// The "decimals" of an operation: how many places a value was written
// rounded to; -1 when none.
int decimalsOf(const Object &op)
{
    const Value *decimals = json_read::find(op, "decimals");
    return decimals && decimals->is_int64() ? int(std::clamp<std::int64_t>(decimals->get_int64(), -1, kMaxDigits)) : -1;
}

const Value &required(const Object &op, std::string_view key)
{
    const Value *v = json_read::find(op, key);
    if (!v)
        unsupported("missing key");
    return *v;
}


// The original equations of "original", built before anything else of the
// operation so that their domain is theirs alone.
std::optional<Original> originalOf(Builder &b, const Object &op)
{
    const Value *v = json_read::find(op, "original");
    if (!v)
        return std::nullopt;
    Original out;
    out.equations = equations(b, v);
    out.conditions = b.conditions();
    return out;
}

Alternatives alternativesOf(Builder &b, const Value *v);

// "within": {"var", "set"}, the set the unknown's values are in; built after
// everything else of the operation, so that the domains are the equations'.
std::optional<Within> withinOf(Builder &b, const Object &op)
{
    const Value *w = json_read::find(op, "within");
    if (!w || !w->is_object())
        return std::nullopt;
    const Value *var = json_read::find(w->get_object(), "var");
    if (!var || !var->is_string())
        unsupported("within");
    Within out{alternativesOf(b, json_read::find(w->get_object(), "set")), b.variable(std::string(var->get_string()))};
    return out;
}

Object droppedObject(const Dropped &d, const std::string &var)
{
    Object o;
    o[var] = tree(d.value);
    o["kind"] = d.kind;
    if (d.kind == "equation") {
        o["left"] = tree(d.left);
        o["right"] = tree(d.right);
    } else if (!d.what.is_zero()) {
        o["e"] = tree(d.what);
    }
    return o;
}

// {"solutions"}; one equation in one unknown also gives its "candidates",
// the "dropped" ones and why, and the "forms" it went through and "how".
// With "original", a solution that does not solve it is dropped.
Object solveOp(Builder &b, const Object &op)
{
    Object out;
    const std::optional<Original> original = originalOf(b, op);
    const Equations eqs = equations(b, json_read::find(op, "eqs"));
    const std::vector<symbol> vars = variables(b, json_read::find(op, "vars"));
    const std::vector<Condition> conditions = b.conditions();
    const std::optional<Within> within = withinOf(b, op);
    Array dropped;
    if (eqs.size() == 1 && vars.size() == 1) {
        const Solved s = solveOne(eqs[0].first, eqs[0].second, vars[0], conditions,
                                  within && within->x == vars[0] ? &within->set : nullptr);
        if (s.solved && !s.identity && (!s.forms.empty() || !s.dropped.empty() || !s.how.empty())) {
            Array candidates, forms;
            for (const ex &c : s.candidates)
                candidates.push_back(tree(c));
            for (const auto &[l, r] : s.forms)
                forms.push_back(Array{tree(l), tree(r)});
            for (const Dropped &d : s.dropped)
                dropped.push_back(droppedObject(d, vars[0].get_name()));
            out["candidates"] = std::move(candidates);
            out["forms"] = std::move(forms);
            out["how"] = s.how;
            if (s.stands) {
                // The letter of the polynomial form, what it stands for,
                // and its roots that give no value.
                out["letter"] = tree(s.letter);
                out["stands"] = tree(*s.stands);
                Array none;
                for (const ex &t : s.noValue)
                    none.push_back(tree(t));
                out["noValue"] = std::move(none);
            }
        }
    }
    const auto solutions = solve(eqs, vars, conditions, within);
    if (!solutions) {
        out["solutions"] = nullptr;
        return out;
    }
    Array list;
    for (const auto &s : *solutions) {
        if (original && original->equations.size() == 1 && vars.size() == 1 && s.size() == 1) {
            const auto &[l, r] = original->equations.front();
            if (const std::optional<Dropped> d = fails(l, r, vars[0], s.begin()->second, original->conditions)) {
                dropped.push_back(droppedObject(*d, vars[0].get_name()));
                continue;
            }
        }
        Object values;
        for (const auto &[var, value] : s)
            values[var] = tree(value);
        list.push_back(std::move(values));
    }
    out["solutions"] = std::move(list);
    if (!dropped.empty())
        out["dropped"] = std::move(dropped);
    return out;
}

Object sameOp(Builder &b, const Object &op)
{
    const std::optional<Original> original = originalOf(b, op);
    // Expressions whose domain holds for both, built first.
    if (const Value *where = json_read::find(op, "where"); where && where->is_array() && where->get_array().size() <= 24)
        for (const Value &e : where->get_array())
            b.build(e);
    const Equations a = equations(b, json_read::find(op, "a"));
    const std::vector<Condition> conditionsA = b.conditions();
    const Equations c = equations(b, json_read::find(op, "b"));
    const std::vector<Condition> conditionsB = b.conditions();
    const std::vector<symbol> vars = variables(b, json_read::find(op, "vars"));
    const std::optional<Within> within = withinOf(b, op);
    const std::optional<bool> result = same(a, c, vars, b.symbols(), conditionsA, conditionsB, decimalsOf(op), original, within);
    Object out;
    out["same"] = result ? Value(*result) : Value(nullptr);
    return out;
}

// Whether values stand where the expressions are defined and, with "eqs",
// solve those equations.
Object domainOp(Builder &b, const Object &op)
{
    const Value *list = json_read::find(op, "e");
    const Value *at = json_read::find(op, "at");
    if (!list || !list->is_array() || list->get_array().size() > 24 || !at || !at->is_object())
        unsupported("domain");
    for (const Value &e : list->get_array())
        b.build(e);
    const std::vector<Condition> conditions = b.conditions();
    Equations eqs;
    if (const Value *given = json_read::find(op, "eqs"))
        eqs = equations(b, given);
    lst substitution;
    std::map<std::string, ex> values;
    for (const auto &entry : at->get_object()) {
        const ex v = b.build(entry.value());
        values[std::string(entry.key())] = v;
        substitution.append(b.variable(std::string(entry.key())) == v);
    }
    const std::optional<Within> within = withinOf(b, op);
    Object out;
    if (within && values.count(within->x.get_name()) && !inSet(within->set, within->x, values[within->x.get_name()], {})) {
        out["inside"] = false;
        out["kind"] = "interval";
        return out;
    }
    if (const std::optional<Condition> c = broken(conditions, substitution)) {
        out["inside"] = false;
        out["kind"] = c->kind == Condition::NonZero ? "denominator" : c->kind == Condition::Positive ? "log" : "root";
        out["e"] = tree(c->e);
        return out;
    }
    for (const auto &[l, r] : eqs) {
        const ex le = normal(l.subs(substitution)), re = normal(r.subs(substitution));
        if (!equal(le, re, {}, -1).value_or(true)) {
            out["inside"] = false;
            out["kind"] = "equation";
            out["left"] = tree(le);
            out["right"] = tree(re);
            return out;
        }
    }
    out["inside"] = true;
    return out;
}

// Sets of one unknown: [[[l, rel, r], …], …], the alternatives of relations.
Alternatives alternativesOf(Builder &b, const Value *v)
{
    if (!v || !v->is_array() || v->get_array().empty() || v->get_array().size() > 12)
        unsupported("set");
    Alternatives out;
    for (const Value &all : v->get_array()) {
        if (!all.is_array() || all.get_array().empty() || all.get_array().size() > 6)
            unsupported("set");
        std::vector<Relation> relations;
        for (const Value &r : all.get_array()) {
            const Array *rel = r.if_array();
            if (!rel || rel->size() != 3 || !(*rel)[1].is_string())
                unsupported("set");
            const std::string kind((*rel)[1].get_string());
            if (kind != "<" && kind != ">" && kind != "<=" && kind != ">=" && kind != "=" && kind != "!=")
                unsupported("set");
            relations.push_back({b.build((*rel)[0]), kind, b.build((*rel)[2])});
        }
        out.push_back(std::move(relations));
    }
    return out;
}

Value endOf(const std::optional<ex> &e, bool upper)
{
    return e ? tree(*e) : Value(Array{Value(upper ? "inf" : "-inf")});
}

// "sameSet": whether a and b are the same set where the expressions of
// "where" are defined; "set": a's intervals.
Object setOp(Builder &b, const Object &op, bool compare)
{
    if (const Value *where = json_read::find(op, "where"); where && where->is_array() && where->get_array().size() <= 24)
        for (const Value &e : where->get_array())
            b.build(e);
    const std::vector<Condition> where = b.conditions();
    const Value *var = json_read::find(op, "var");
    if (!var || !var->is_string())
        unsupported("set");
    const symbol x = b.variable(std::string(var->get_string()));
    const Alternatives a = alternativesOf(b, json_read::find(op, "a"));
    Object out;
    if (compare) {
        const Alternatives c = alternativesOf(b, json_read::find(op, "b"));
        const std::optional<bool> result = sameSet(a, c, x, where);
        out["same"] = result ? Value(*result) : Value(nullptr);
        return out;
    }
    const std::optional<std::vector<Interval>> intervals = setOf(a, x, where);
    if (!intervals) {
        out["intervals"] = nullptr;
        return out;
    }
    Array list;
    for (const Interval &i : *intervals)
        list.push_back(Array{endOf(i.lo, false), endOf(i.hi, true), Value(i.loClosed), Value(i.hiClosed)});
    out["intervals"] = std::move(list);
    return out;
}

// "relation": whether a rel b holds between two numbers ("=", "≈" with
// "decimals", "!=", "<", ">", "<=", ">="), as {"equal": …}.
// b worked out from decimals written rounded: its value, and how far the
// roundings (half a unit of each one's last place) may move it.
std::pair<ex, std::optional<numeric>> roundedValue(Builder &b, const Value &tree)
{
    b.decimalsAsLetters(true);
    ex e = b.build(tree);
    b.decimalsAsLetters(false);
    lst values;
    for (const auto &[leaf, value, places] : b.decimals())
        values.append(leaf == value);
    if (b.decimals().empty())
        return {e, std::nullopt};
    numeric spread = 0;
    for (const auto &[leaf, value, places] : b.decimals()) {
        const std::optional<numeric> slope = pointValue(e.diff(leaf).subs(values));
        if (!slope || !slope->is_real())
            return {e.subs(values), std::nullopt};
        spread += abs(*slope) * numeric(1, 2) * numeric(1, 10).power(places);
    }
    return {e.subs(values), spread};
}

Object relationOp(Builder &b, const Object &op)
{
    const ex a = b.build(required(op, "a"));
    const bool rounded = json_read::find(op, "rounded") != nullptr;
    const auto [c, spread] = rounded ? roundedValue(b, required(op, "b")) : std::pair<ex, std::optional<numeric>>{b.build(required(op, "b")), std::nullopt};
    if (spread && (required(op, "rel") == Value("=") || required(op, "rel") == Value("!="))) {
        // Within what the roundings of b's decimals and b's own last place allow.
        const std::optional<numeric> va = pointValue(a), vc = pointValue(c);
        Object out;
        if (!va || !vc || !va->is_real() || !vc->is_real()) {
            out["equal"] = nullptr;
            return out;
        }
        const int places = decimalsOf(op);
        const numeric own = places >= 0 ? numeric(1, 2) * numeric(1, 10).power(places) : numeric(0);
        const bool close = abs(*va - *vc) <= (own < *spread ? *spread : own) + numeric(1, 10).power(30);
        out["equal"] = required(op, "rel") == Value("=") ? close : !close;
        return out;
    }
    const Value &relation = required(op, "rel");
    if (!relation.is_string())
        unsupported("relation");
    const std::string rel(relation.get_string());
    Object out;
    std::optional<bool> result;
    if (rel == "=" || rel == "!=") {
        result = equal(a, c, b.symbols(), decimalsOf(op));
        if (result && rel == "!=")
            result = !*result;
    } else if (rel == "<" || rel == ">" || rel == "<=" || rel == ">=") {
        const std::optional<numeric> va = pointValue(a), vc = pointValue(c);
        if (va && vc && va->is_real() && vc->is_real()) {
            const numeric d = *va - *vc;
            const bool zero = isZero(a - c) || (d.is_zero());
            result = rel == "<" ? (!zero && d.is_negative()) : rel == ">" ? (!zero && d.is_positive())
                     : rel == "<=" ? (zero || d.is_negative()) : (zero || d.is_positive());
        }
    } else {
        unsupported("relation");
    }
    out["equal"] = result ? Value(*result) : Value(nullptr);
    return out;
}

// The values of "eqs" (one equation, or values) in one unknown "var",
// judged against the exercise:
//   "condition": every solution of "original" is in "set" (a condition the
//                solutions meet, "x + 1 ≥ 0");
//   "boundary":  each value is a critical value of "set" (where the
//                inequality may change, "x = 3, x = -2" for x² - x - 6 < 0);
//   "rejects":   none of them solves "original", or is in "set" (a value
//                or an equation rightly set aside).
// As {"same": true, false or null}.
Object valuesOp(Builder &b, const Object &op, const std::string &name)
{
    Object out;
    out["same"] = nullptr;
    std::optional<Original> original = originalOf(b, op);
    const Value *var = json_read::find(op, "var");
    if (!var || !var->is_string())
        unsupported("values");
    const symbol x = b.variable(std::string(var->get_string()));
    const std::optional<Within> within = withinOf(b, op);
    const Alternatives *range = within && within->x == x ? &within->set : nullptr;
    const auto solutionsOf = [&](const Equations &eqs, const std::vector<Condition> &conditions) -> std::optional<std::vector<ex>> {
        if (eqs.size() != 1)
            return std::nullopt;
        const Solved s = solveOne(eqs[0].first, eqs[0].second, x, conditions, range);
        if (!s.solved || s.identity)
            return std::nullopt;
        std::vector<ex> values;
        for (const ex &v : name == "rejects" ? s.candidates : s.values)
            if (!range || inSet(*range, x, v, {}))
                values.push_back(v);
        return values;
    };
    if (name == "condition") {
        if (!original)
            unsupported("values");
        const Alternatives set = alternativesOf(b, json_read::find(op, "set"));
        const std::optional<std::vector<ex>> values = solutionsOf(original->equations, original->conditions);
        if (!values)
            return out;
        bool all = true;
        for (const ex &v : *values)
            all = all && inSet(set, x, v, {});
        out["same"] = all;
        return out;
    }
    const Equations eqs = equations(b, json_read::find(op, "eqs"));
    const std::vector<Condition> conditions = b.conditions();
    const std::optional<std::vector<ex>> values = solutionsOf(eqs, {});
    if (!values)
        return out;
    if (name == "boundary") {
        const Alternatives set = alternativesOf(b, json_read::find(op, "set"));
        if (values->empty())
            return out;
        bool all = true;
        for (const ex &v : *values)
            all = all && criticalAt(set, x, v);
        out["same"] = all;
        return out;
    }
    bool none = true;
    if (original) {
        const auto &[l, r] = original->equations.front();
        for (const ex &v : *values)
            none = none && fails(l, r, x, v, original->conditions).has_value();
    } else if (const Value *set = json_read::find(op, "set")) {
        const Alternatives a = alternativesOf(b, set);
        const size_t before = b.conditions().size();
        if (const Value *w = json_read::find(op, "where"); w && w->is_array() && w->get_array().size() <= 24)
            for (const Value &e : w->get_array())
                b.build(e);
        const std::vector<Condition> where(b.conditions().begin() + std::ptrdiff_t(before), b.conditions().end());
        for (const ex &v : *values)
            none = none && !inSet(a, x, v, where);
    } else {
        unsupported("values");
    }
    out["same"] = none;
    return out;
}

// A number (no letter in it) with a logarithm in it.
bool numberWithLogarithms(const ex &e)
{
    bool logarithm = false;
    for (const_preorder_iterator it = e.preorder_begin(); it != e.preorder_end(); ++it) {
        if (is_a<symbol>(*it))
            return false;
        logarithm = logarithm || (is_a<GiNaC::function>(*it) && ex_to<GiNaC::function>(*it).get_name() == "log");
    }
    return logarithm;
}

} // namespace

Object run(const Object &op)
{
    const Value *kind = json_read::find(op, "op");
    if (!kind || !kind->is_string())
        unsupported("op");
    const std::string name(kind->get_string());
    Builder b;
    Object out;
    if (name == "value") {
        ex v = checked(normal(rootsTakenOut(b.build(required(op, "e")))));
        if (const Value *form = json_read::find(op, "form"); form && form->is_string()) {
            if (form->get_string() == "expanded")
                v = checked(expand(v));
            else if (form->get_string() == "factored")
                v = checked(factor(v));
        } else if (numberWithLogarithms(v)) {
            // Written one way, whatever the history of its terms.
            v = simplest(v);
        }
        out["e"] = tree(v);
    } else if (name == "numeric") {
        const std::optional<numeric> v = numericValue(b.build(required(op, "e")));
        if (v && v->is_real())
            out["value"] = v->to_double();
        else
            out["value"] = nullptr;
    } else if (name == "equal") {
        ex a = b.build(required(op, "a"));
        ex c = b.build(required(op, "b"));
        if (const Value *in = json_read::find(op, "constantIn"); in && in->is_string()) {
            const symbol x = b.variable(std::string(in->get_string()));
            a = a.diff(x);
            c = c.diff(x);
        }
        const std::optional<Within> within = withinOf(b, op);
        const std::optional<bool> result = equal(a, c, b.symbols(), decimalsOf(op), within ? &*within : nullptr);
        out["equal"] = result ? Value(*result) : Value(nullptr);
    } else if (name == "solve") {
        out = solveOp(b, op);
    } else if (name == "same") {
        out = sameOp(b, op);
    } else if (name == "domain") {
        out = domainOp(b, op);
    } else if (name == "sameSet" || name == "set") {
        out = setOp(b, op, name == "sameSet");
    } else if (name == "relation") {
        out = relationOp(b, op);
    } else if (name == "condition" || name == "boundary" || name == "rejects") {
        out = valuesOp(b, op, name);
    } else {
        unsupported("op");
    }
    return out;
}

} // namespace math_algebra
