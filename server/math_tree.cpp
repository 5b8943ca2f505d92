/*
 * Reads and builds expression trees, which are JSON arrays with the node's head first and its
 * operands after it, and puts questions about them to the math engine. Jobs queues each question
 * as an operation and hands back its index; run() sends the queue, and the reading methods then
 * look up the result by that index. Before run() an index has no result, and the readers answer
 * with an empty value. The answers can end as a sentence for the student: bothSidesChange()
 * compares computed values and say() words the change in Spanish or English.
 */
#include "math_tree.h"

#include "math_engine.h"

#include <QHash>

#include <algorithm>

namespace math_tree {

// A bare string, a number or an empty array gives an empty head, so a match with a head name
// proves that t is a non-empty array. It says nothing of how many operands follow.
QString headOf(const Tree &t)
{
    if (!t.is_array() || t.get_array().empty() || !t.get_array()[0].is_string())
        return {};
    return json::qstr(t.get_array()[0].get_string());
}

// Index 0 is the head, so operands start at 1. An operand that is itself a node, or an index past
// the end, gives an empty string.
QString textAt(const Tree &t, size_t i)
{
    if (!t.is_array() || t.get_array().size() <= i || !t.get_array()[i].is_string())
        return {};
    return json::qstr(t.get_array()[i].get_string());
}

bool contains(const Tree &t, const QStringList &heads)
{
    if (!t.is_array())
        return false;
    if (heads.contains(headOf(t)))
        return true;
    for (const Tree &c : t.get_array())
        if (contains(c, heads))
            return true;
    return false;
}

// A variable or call anywhere inside rules a tree out, even where it would cancel, as in x - x. A
// bare string or number isn't constant either.
bool isConstant(const Tree &t) { return t.is_array() && !contains(t, {QStringLiteral("v"), QStringLiteral("call")}); }

// The three elements are the head, the integrand and the variable, which leaves no place for
// bounds.
bool indefinite(const Tree &t) { return headOf(t) == QLatin1String("i") && t.get_array().size() == 3; }

// Replaces all variables at once: a value put in isn't searched again, so {x: y, y: x} swaps the
// letters. A name held as a bare string, like the variable of a "d" node, is kept even when that
// letter is replaced in the body. Putting 1 for x into the derivative of x^2 would thus leave the
// derivative of 1^2, which is why openedDefinition() builds an "at" node for f'(1).
Tree substituted(const Tree &t, const std::map<QString, Tree> &values)
{
    if (!t.is_array())
        return t;
    if (headOf(t) == QLatin1String("v")) {
        const auto it = values.find(textAt(t, 1));
        return it == values.end() ? t : it->second;
    }
    json::Array out;
    for (const Tree &c : t.get_array())
        out.push_back(c.is_array() ? substituted(c, values) : c);
    return Tree(std::move(out));
}

// Gives the name, then the variable and the body: f(x) = x^2 gives f, x and x^2. A primed name or
// an argument that isn't a bare variable, as in f(2) = 5, gives none. A "call" node must hold its
// argument at index 2, which is read without a size check.
std::optional<std::pair<QString, std::pair<QString, Tree>>> definitionOf(const math_notation::Statement &s)
{
    if (!s.isEquation())
        return std::nullopt;
    const Tree &left = s.sides[0];
    if (headOf(left) == QLatin1String("call") && !textAt(left, 1).contains(u'\'')
        && headOf(left.get_array()[2]) == QLatin1String("v"))
        return std::pair{textAt(left, 1), std::pair{textAt(left.get_array()[2], 1), s.sides[1]}};
    // Here the variable has to be found on the right, so exactly one letter may stand there: y =
    // 2x + 1 defines y in x, while y = 3, y = a x and x = x + 1 define nothing.
    if (headOf(left) == QLatin1String("v")) {
        const QStringList vars = math_notation::variablesOf(s.sides[1]);
        if (vars.size() == 1 && vars.front() != textAt(left, 1))
            return std::pair{textAt(left, 1), std::pair{vars.front(), s.sides[1]}};
    }
    return std::nullopt;
}

// Opens the top node alone; defined names deeper in the tree are left as they are. None means
// there was nothing to open, so the caller keeps its own tree.
std::optional<Tree> openedDefinition(const Tree &t, const Definitions &defined,
                                     const std::function<Tree(const Tree &)> &algebra)
{
    const QString h = headOf(t);
    // The name without its primes, and their count.
    const auto primed = [](QString name) {
        int order = 0;
        while (name.endsWith(u'\'')) {
            name.chop(1);
            ++order;
        }
        return std::pair{name, order};
    };
    if (h == QLatin1String("v")) {
        // y' for y defined.
        const auto [base, order] = primed(textAt(t, 1));
        const auto it = defined.find(base);
        // A bare y stays a variable. With y = x^2, y'' becomes the "d" node of x^2 by x with order
        // 2.
        if (order == 0 || it == defined.end())
            return std::nullopt;
        return math_notation::node("d", {algebra(it->second.second), json::val(it->second.first), Tree(order)});
    }
    if (h == QLatin1String("d")) {
        // dy/dx for y defined.
        const Tree &body = t.get_array()[1];
        // The end iterator stands both for a body that isn't a bare name and for a name with no
        // definition. When it is found, the node's own variable and order are kept.
        const auto it = headOf(body) == QLatin1String("v") ? defined.find(textAt(body, 1)) : defined.end();
        if (it == defined.end())
            return std::nullopt;
        return math_notation::node("d", {algebra(it->second.second), t.get_array()[2], t.get_array()[3]});
    }
    if (h == QLatin1String("call")) {
        const auto [base, order] = primed(textAt(t, 1));
        const auto it = defined.find(base);
        if (it == defined.end())
            return std::nullopt;
        // Converted before the comparison with the variable, since a letter may have been given a
        // value. The operand as written is compared again below, to tell f'(x) from f'(1).
        const Tree argument = algebra(t.get_array()[2]);
        const QString &var = it->second.first;
        Tree body = algebra(it->second.second);
        if (order > 0)
            body = math_notation::node("d", {body, json::val(var), Tree(order)});
        // At the variable itself the body stands as it is.
        if (argument == math_notation::variable(var))
            return body;
        // f'(1): the derivative taken, then its value there; f'(x) with a
        // value given to x stays as written.
        if (order > 0)
            return t.get_array()[2] == math_notation::variable(var) ? t
                                                                    : math_notation::node("at", {body, json::val(var), argument});
        // The order is 0 here, so plain replacement is enough: with f(x) = x^2, f(a + 1) becomes
        // (a + 1)^2.
        return substituted(body, {{var, argument}});
    }
    return std::nullopt;
}

// A difference is a sum with a negated term; the "-" head takes one operand, the form rationalOf()
// reads.
Tree minus(const Tree &a, const Tree &b) { return math_notation::node("+", {a, math_notation::node("-", {b})}); }
Tree over(const Tree &a, const Tree &b) { return math_notation::node("/", {a, b}); }

// Takes the text of an "n" node, or flips its sign under one negation: "3/4" becomes "-3/4" and
// "-3" becomes "3". A "/" node gives none even between two numbers.
std::optional<QString> rationalOf(const Tree &t)
{
    if (headOf(t) == QLatin1String("n"))
        return textAt(t, 1);
    if (headOf(t) == QLatin1String("-") && headOf(t.get_array()[1]) == QLatin1String("n")) {
        const QString inner = textAt(t.get_array()[1], 1);
        return inner.startsWith(u'-') ? inner.mid(1) : u'-' + inner;
    }
    return std::nullopt;
}

// The sign comes off first so that it ends up before the fraction: "-3/4" gives -\frac{3}{4}.
QString numberLatex(const QString &rational)
{
    QString r = rational;
    const bool negative = r.startsWith(u'-');
    if (negative)
        r.remove(0, 1);
    const QString out = r.contains(u'/') ? QStringLiteral("\\frac{%1}{%2}").arg(r.section(u'/', 0, 0), r.section(u'/', 1, 1)) : r;
    return negative ? u'-' + out : out;
}

QString valueLatex(const Tree &t)
{
    if (const std::optional<QString> r = rationalOf(t))
        return numberLatex(*r);
    return math_notation::latexOf(t, true);
}

QString inMath(const QString &latex) { return u'$' + latex + u'$'; }

json::Array pairsOf(const Equations &equations)
{
    json::Array out;
    for (const auto &[l, r] : equations)
        out.push_back(json::Array{l, r});
    return out;
}

json::Array namesOf(const QStringList &names)
{
    json::Array out;
    for (const QString &n : names)
        out.push_back(json::val(n));
    return out;
}

json::Object valueOp(const Tree &e)
{
    json::Object op;
    op["op"] = "value";
    op["e"] = e;
    return op;
}

json::Object stepObject(const QString &latex, const QString &explanation, bool ai)
{
    json::Object s;
    s["latex"] = json::val(latex);
    s["explanation"] = json::val(explanation);
    s["origin"] = ai ? "ai" : "notes";
    return s;
}

// A change without a row yields null pointers and so an empty sentence; a new one needs a row with
// both languages. Rows with %1 need the argument a, which bothSidesChange() passes already wrapped
// by inMath().
QString say(Change what, bool english, const QString &a)
{
    static const QHash<int, std::pair<const char *, const char *>> table = {
        {int(Change::Add), {"Se suma %1 en ambos lados.", "Add %1 to both sides."}},
        {int(Change::Subtract), {"Se resta %1 en ambos lados.", "Subtract %1 from both sides."}},
        {int(Change::Multiply), {"Se multiplica por %1 en ambos lados.", "Multiply both sides by %1."}},
        {int(Change::Divide), {"Se divide entre %1 en ambos lados.", "Divide both sides by %1."}},
        {int(Change::Negate), {"Se cambia el signo en ambos lados.", "Change the sign of both sides."}},
        {int(Change::Isolate), {"Se despeja %1.", "Solve for %1."}},
        {int(Change::Simplify), {"Se simplifica.", "Simplify."}},
        {int(Change::Substitute), {"Se sustituyen los datos.", "Substitute the given values."}},
        {int(Change::Pose), {"Se plantea la ecuación.", "Write the equation."}},
        {int(Change::Compute), {"Se opera.", "Work out the expression."}},
        {int(Change::Transform), {"Se transforma la ecuación.", "Rewrite the equation."}},
        {int(Change::Quadratic), {"Se resuelve la ecuación de segundo grado.", "Solve the quadratic equation."}},
        {int(Change::System), {"Se resuelve el sistema.", "Solve the system."}},
        {int(Change::Combine), {"Se combinan las ecuaciones.", "Combine the equations."}},
        {int(Change::Derive), {"Se deriva.", "Differentiate."}},
        {int(Change::Limit), {"Se calcula el límite.", "Work out the limit."}},
        {int(Change::Integrate), {"Se integra.", "Integrate."}},
        {int(Change::Expand), {"Se desarrolla: se quitan los paréntesis multiplicando.", "Expand: multiply out the brackets."}},
        {int(Change::Factor), {"Se factoriza.", "Factor."}},
        {int(Change::Cancel), {"Se simplifica: se cancela el factor común.", "Simplify: cancel the common factor."}},
        {int(Change::Roots), {"Se simplifican las raíces: se sacan los cuadrados de dentro.",
                              "Simplify the roots: take the squares out."}},
        {int(Change::Percent), {"Se escribe el porcentaje como fracción de 100.", "Write the percentage as a fraction of 100."}},
        {int(Change::ZeroProduct), {"Se iguala a cero cada factor.", "Set each factor equal to zero."}},
        {int(Change::DerivePower), {"Se deriva término a término con la regla de la potencia.",
                                    "Differentiate term by term with the power rule."}},
        {int(Change::DeriveProduct), {"Se deriva con la regla del producto: $(uv)' = u'v + uv'$.",
                                      "Differentiate with the product rule: $(uv)' = u'v + uv'$."}},
        {int(Change::DeriveChain), {"Se deriva con la regla de la cadena: la derivada de fuera por la de dentro.",
                                    "Differentiate with the chain rule: the outer derivative times the inner one."}},
        {int(Change::IntegratePower), {"Se integra término a término con la regla de la potencia.",
                                       "Integrate term by term with the power rule."}},
        {int(Change::Antiderivative), {"Se busca una primitiva del integrando.", "Find an antiderivative of the integrand."}},
        {int(Change::Barrow), {"Se aplica la regla de Barrow: $F(b) - F(a)$.",
                               "Apply the fundamental theorem of calculus: $F(b) - F(a)$."}},
        {int(Change::InsideLimit), {"Se simplifica dentro del límite: se cancela el factor común.",
                                    "Simplify inside the limit: cancel the common factor."}},
        {int(Change::LimitAt), {"Se calcula el límite sustituyendo el valor de la variable.",
                                "Work out the limit by putting in the value of the variable."}},
        {int(Change::LimitAtInfinity), {"Se calcula el límite en el infinito comparando los grados.",
                                        "Work out the limit at infinity by comparing the degrees."}},
        {int(Change::SubstituteFound), {"Se sustituye el valor hallado.", "Substitute the value found."}},
        {int(Change::NoSolution), {"No queda ningún valor válido: no hay solución.", "No valid value is left: there is no solution."}},
        {int(Change::Square), {"Se elevan al cuadrado los dos lados (después hay que comprobar los valores).",
                               "Square both sides (the values must be checked afterwards)."}},
        {int(Change::JoinLogs), {"Se juntan los logaritmos: $\\log a + \\log b = \\log(ab)$.",
                                 "Join the logarithms: $\\log a + \\log b = \\log(ab)$."}},
        {int(Change::UndoLog), {"Se quita el logaritmo: su argumento es la base elevada al otro lado.",
                                "Undo the logarithm: its argument is the base raised to the other side."}},
        {int(Change::TakeLogs), {"Se toman logaritmos o se igualan los exponentes.", "Take logarithms or equate the exponents."}},
        {int(Change::Drop), {"Se descarta %1, que no cumple la ecuación dada.", "Drop %1, which does not satisfy the equation as given."}},
        {int(Change::Angles), {"Se hallan los ángulos que tienen ese seno, coseno o tangente.",
                               "Find the angles with that sine, cosine or tangent."}},
        {int(Change::Cases), {"Se separa el valor absoluto en sus dos casos.", "Split the absolute value into its two cases."}},
        {int(Change::EachCase), {"Se resuelve cada caso.", "Solve each case."}},
    };
    const auto &[es, en] = table.value(int(what));
    const QString text = QString::fromUtf8(english ? en : es);
    return text.contains(QLatin1String("%1")) ? text.arg(a) : text;
}

// ------------------------------------------------------------ jobs

Jobs::Jobs(math_engine::Engine &engine, const std::function<bool()> &gone) : _engine(engine), _gone(gone) {}

// Returns the index by which the result is read later. The conditions in _within are copied in as
// the operation is queued, so changing them afterwards doesn't affect it. "value" and "relation"
// operations don't get them.
size_t Jobs::add(json::Object op)
{
    if (!_within.empty()) {
        const json::Value *kind = op.if_contains("op");
        if (kind && (*kind == json::Value("same") || *kind == json::Value("solve") || *kind == json::Value("domain")
                     || *kind == json::Value("equal")
                     || *kind == json::Value("condition") || *kind == json::Value("rejects")))
            op["within"] = _within;
    }
    _ops.push_back(std::move(op));
    return _ops.size() - 1;
}

// Negative decimals mean none were given and the field is left out; 0 is a real setting and is
// sent.
size_t Jobs::equal(const Tree &a, const Tree &b, const QString &constantIn, int decimals)
{
    json::Object op;
    op["op"] = "equal";
    op["a"] = a;
    op["b"] = b;
    if (!constantIn.isEmpty())
        op["constantIn"] = json::val(constantIn);
    if (decimals >= 0)
        op["decimals"] = std::int64_t(decimals);
    return add(std::move(op));
}

// With an indefinite integral on one side only, the other side is differentiated and compared with
// the integrand: for the integral of 2x against x^2 + 5, the derivative of x^2 + 5 is 2x, and the
// constant has dropped out. Otherwise the trees are compared directly.
size_t Jobs::equalUpToConstant(const Tree &a, const Tree &b, int decimals)
{
    if (indefinite(a) != indefinite(b)) {
        const Tree &integral = indefinite(a) ? a : b;
        const Tree &other = indefinite(a) ? b : a;
        return equal(integral.get_array()[1], math_notation::node("d", {other, integral.get_array()[2], Tree(1)}));
    }
    return equal(a, b, {}, decimals);
}

// The original is sent only when it is a single equation; a system or an empty list leaves the
// field out.
size_t Jobs::same(const Equations &a, const Equations &b, const QStringList &vars, const json::Array &where, int decimals,
                  const Equations &original)
{
    json::Object op;
    op["op"] = "same";
    if (original.size() == 1)
        op["original"] = pairsOf(original);
    op["a"] = pairsOf(a);
    op["b"] = pairsOf(b);
    op["vars"] = namesOf(vars);
    if (!where.empty())
        op["where"] = where;
    if (decimals >= 0)
        op["decimals"] = std::int64_t(decimals);
    return add(std::move(op));
}

size_t Jobs::value(const Tree &e) { return add(valueOp(e)); }

size_t Jobs::relation(const Tree &a, const QString &rel, const Tree &b, int decimals)
{
    json::Object op;
    op["op"] = "relation";
    op["a"] = a;
    op["rel"] = json::val(rel);
    op["b"] = b;
    op["rounded"] = true;
    if (decimals >= 0)
        op["decimals"] = std::int64_t(decimals);
    return add(std::move(op));
}

size_t Jobs::solve(const Equations &eqs, const QStringList &vars, const Equations &original)
{
    json::Object op;
    op["op"] = "solve";
    if (original.size() == 1)
        op["original"] = pairsOf(original);
    op["eqs"] = pairsOf(eqs);
    op["vars"] = namesOf(vars);
    return add(std::move(op));
}

// Sends only operations that have no result yet, so it can be called again after more are added;
// 320 new ones go out as 150, 150 and 20. Results are matched to operations by position alone, so
// the engine must answer each operation, in order. If one is too large and this throws, the
// results stored before it stay, and the next call starts at that operation.
void Jobs::run()
{
    constexpr size_t kPerJob = 150;
    for (size_t from = _results.size(); from < _ops.size(); from += kPerJob) {
        json::Array ops;
        for (size_t i = from; i < std::min(_ops.size(), from + kPerJob); ++i)
            ops.push_back(_ops[i]);
        for (json::Value &r : _engine.run(ops, _gone)) {
            if (const json::Object *o = r.if_object()) {
                const json::Value *error = o->if_contains("error");
                if (error && error->is_string() && error->get_string() == "tooLarge" && !_tooLargeUndecided)
                    throw math_engine::TooLarge("operation past its bounds");
            }
            _results.push_back(std::move(r));
        }
    }
}

// Null covers an operation not yet run, a result that isn't an object and a missing key alike. The
// pointer leads into _results, so use it before the next run() adds to them.
const json::Value *Jobs::field(size_t index, const char *key) const
{
    if (index >= _results.size() || !_results[index].is_object())
        return nullptr;
    return _results[index].get_object().if_contains(key);
}

// None means undecided and must not be read as false: the result is absent or holds no boolean
// under the key.
std::optional<bool> Jobs::decision(size_t index, const char *key) const
{
    const json::Value *v = field(index, key);
    if (!v || !v->is_bool())
        return std::nullopt;
    return v->get_bool();
}

std::optional<Tree> Jobs::valueOf(size_t index) const
{
    const json::Value *v = field(index, "e");
    if (!v || !v->is_array())
        return std::nullopt;
    return *v;
}

// Gives values only when there is exactly one solution; for x = 2 or x = 3, or for an empty list,
// there is none. The map has the form substituted() takes.
std::optional<std::map<QString, Tree>> Jobs::solution(size_t index) const
{
    const json::Value *list = field(index, "solutions");
    if (!list || !list->is_array() || list->get_array().size() != 1 || !list->get_array()[0].is_object())
        return std::nullopt;
    std::map<QString, Tree> out;
    for (const auto &entry : list->get_array()[0].get_object())
        out[json::qstr(std::string_view(entry.key()))] = entry.value();
    return out;
}

// Writes one or two solutions, or nothing at all. Two solutions in a single unknown are numbered,
// as in x_{1} = 2,\; x_{2} = 3; with several unknowns the names stay plain.
QString Jobs::solutionsLatex(size_t index) const
{
    const json::Value *list = field(index, "solutions");
    if (!list || !list->is_array() || list->get_array().empty() || list->get_array().size() > 2)
        return {};
    QStringList parts;
    const bool two = list->get_array().size() == 2;
    int n = 0;
    for (const json::Value &solution : list->get_array()) {
        if (!solution.is_object() || solution.get_object().empty())
            return {};
        ++n;
        for (const auto &entry : solution.get_object()) {
            // A value that still holds a letter empties the whole text, so a partial list of
            // solutions isn't shown.
            if (!entry.value().is_array() || !isConstant(entry.value()))
                return {};
            QString name = math_notation::latexOf(math_notation::variable(json::qstr(std::string_view(entry.key()))));
            if (two && solution.get_object().size() == 1)
                name += QStringLiteral("_{%1}").arg(n);
            parts << name + QStringLiteral(" = ") + valueLatex(entry.value());
        }
    }
    return parts.join(QStringLiteral(",\\; "));
}

// The indices point to "value" operations: dL and dR for new side minus old, qL and qR for new
// side over old. From x - 3 = 5 to x = 8 both differences are 3, so 3 was added. From 2x = 6 to x
// = 3 the differences are -x and -3, but both quotients are 1/2, so the sides were divided by 2.
// Differences are tried first, and none is returned when no pattern fits.
std::optional<QString> Jobs::bothSidesChange(std::optional<size_t> dL, std::optional<size_t> dR, std::optional<size_t> qL,
                                             std::optional<size_t> qR, bool english) const
{
    // The same constant on both sides.
    const auto constantPair = [&](std::optional<size_t> a, std::optional<size_t> b) -> std::optional<Tree> {
        if (!a || !b)
            return std::nullopt;
        // The trees must be identical, so equal values written in different forms don't count as a
        // match.
        const std::optional<Tree> x = valueOf(*a), y = valueOf(*b);
        if (!x || !y || *x != *y || !isConstant(*x))
            return std::nullopt;
        return *x;
    };
    if (const std::optional<Tree> d = constantPair(dL, dR))
        if (const std::optional<QString> r = rationalOf(*d); r && *r != QLatin1String("0"))
            return r->startsWith(u'-') ? say(Change::Subtract, english, inMath(numberLatex(r->mid(1))))
                                       : say(Change::Add, english, inMath(numberLatex(*r)));
    // The same term on both sides ("- 3x").
    if (dL && dR) {
        const std::optional<Tree> x = valueOf(*dL), y = valueOf(*dR);
        // From 5x = 3x + 4 to 2x = 4 both differences are -3x, which reads as subtracting 3x; the
        // sign is taken from the start of the LaTeX. A sum is passed over, as it would be more
        // than one term.
        if (x && y && *x == *y && !isConstant(*x) && headOf(*x) != QLatin1String("+")) {
            const QString latex = valueLatex(*x);
            return latex.startsWith(u'-') ? say(Change::Subtract, english, inMath(latex.mid(1)))
                                          : say(Change::Add, english, inMath(latex));
        }
    }
    // A quotient of 1 means nothing changed. A unit fraction reads as a division, so "-1/4" gives
    // dividing by -4, while "3/2" is a multiplication by \frac{3}{2}.
    if (const std::optional<Tree> q = constantPair(qL, qR))
        if (const std::optional<QString> r = rationalOf(*q); r && *r != QLatin1String("1")) {
            if (*r == QLatin1String("-1"))
                return say(Change::Negate, english);
            if (r->startsWith(QLatin1String("1/")))
                return say(Change::Divide, english, inMath(r->mid(2)));
            if (r->startsWith(QLatin1String("-1/")))
                return say(Change::Divide, english, inMath(u'-' + r->mid(3)));
            return say(Change::Multiply, english, inMath(numberLatex(*r)));
        }
    return std::nullopt;
}

} // namespace math_tree
