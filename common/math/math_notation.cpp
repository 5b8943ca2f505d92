/*
 * Reads formulas, from LaTeX or from plain typed notation, into trees, and answers questions about
 * those trees. LaTeX is parsed as TeX, written out again as plain notation by plainOf() and then
 * read like typed text, so both ways share one lexer and one grammar. A tree is an array whose
 * first element names its kind and whose others are its parts. Two private exceptions, Unreadable
 * for TeX and Unparsable for tokens, end a reading and come out as an empty result, while TooLarge
 * passes through both readers to their caller. The functions after the readers walk finished trees
 * and rely on the element order the parser gives each kind.
 */
#include "math_notation.h"
#include "math_notation_nodes.h"

#include "math/tex.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace math_notation {

namespace {

using json::Array;
using namespace math_notation_nodes;


// ---- TeX tree to plain notation ------------------------------------------------

struct Unreadable {};

// Declared ahead because scripts() needs it for powers, while it calls scripts() itself.
QString plainOf(const tex::List &list);

// An empty result means that the character is no letter, and callers use it as that test. Besides
// the main Greek range it accepts three variant letters that lie outside it.
QString greekOrLetter(char32_t c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
        return QString(QChar(char16_t(c)));
    if ((c >= 0x391 && c <= 0x3C9) || c == 0x3D5 || c == 0x3F5 || c == 0x3D1)
        return QString(QChar(char16_t(c)));
    return {};
}

// Folds the many TeX characters into the few signs the Lexer knows, so that the three dots and the
// cross of a product all become "*". A character without a plain form throws Unreadable and so
// ends the reading of the whole formula.
QString symbolText(char32_t c)
{
    if (c >= '0' && c <= '9')
        return QString(QChar(char16_t(c)));
    if (const QString l = greekOrLetter(c); !l.isEmpty())
        return l;
    switch (c) {
    case '+': case '-': case '=': case '<': case '>': case '(': case ')': case '[': case ']': case '|': case ',':
    case '.': case '!': case '/': case ';':
        return QString(QChar(char16_t(c)));
    case 0x2212: return QStringLiteral("-");
    case 0x22C5: case 0xD7: case 0xB7: case 0x2219: return QStringLiteral("*");
    case 0xF7: return QStringLiteral("/");
    case 0x2264: case 0x2A7D: return QStringLiteral("≤");
    case 0x2265: case 0x2A7E: return QStringLiteral("≥");
    case 0x2260: return QStringLiteral("≠");
    case 0x2248: return QStringLiteral("≈");
    case 0x2032: return QStringLiteral("'");
    case 0x221E: return QStringLiteral("∞");
    case 0x2192: case 0x27F6: return QStringLiteral("→");
    // Implications and equivalences, short or long, become the one sign at which Parser::formula()
    // starts the next step of a chain.
    case 0x21D2: case 0x27F9: case 0x21D4: case 0x27FA: return QStringLiteral("⇒");
    case 0xB1: return QStringLiteral("±");
    // Kept as it stands here; the lexer then reads a colon as a division.
    case ':': return QStringLiteral(":");
    case '%': return QStringLiteral("%");
    case 0xB0: case 0x2218: return QStringLiteral("°");
    default:
        throw Unreadable{};
    }
}

// The letters and digits of a list set upright or as a subscript, with their
// powers ("km/h^{2}" is "km/h^2").
QString flatText(const tex::List &list)
{
    QString out;
    for (const tex::Node &n : list) {
        if (n.kind == tex::Node::Kind::symbol) {
            const QString s = symbolText(n.ch);
            out += s;
        } else if (n.kind == tex::Node::Kind::group) {
            out += flatText(n.body);
        } else if (n.kind == tex::Node::Kind::text) {
            out += n.text;
        } else if (n.kind != tex::Node::Kind::space) {
            throw Unreadable{};
        }
        // The power is written without brackets, as in "m^2", the form in which uprightUnit()
        // hands it to math_units::parse. scripts() would write "^(2)" instead.
        if (n.hasSup && n.kind != tex::Node::Kind::space)
            out += u'^' + flatText(n.sup);
    }
    return out;
}

// A unit set upright, with the power written after it ("\mathrm{cm}^2",
// "\text{m}^{2}"): the power belongs to the unit, not to the quantity. A power
// over a compound unit is not guessed at.
std::optional<QString> uprightUnit(const QString &text, const tex::Node &n)
{
    // An empty result says that the text is no unit, and plainOf() goes on to its other readings.
    // A throw further down says that it is a unit whose power cannot be read, which ends the
    // formula.
    if (!math_units::parse(text) || n.hasSub)
        return std::nullopt;
    if (!n.hasSup)
        return text;
    static const QRegularExpression single(QStringLiteral("^[A-Za-zΩμ°]+$"));
    if (!single.match(text).hasMatch())
        throw Unreadable{};
    const QString powered = text + u'^' + flatText(n.sup);
    if (!math_units::parse(powered))
        throw Unreadable{};
    return powered;
}

// The subscript goes first, in braces, because the lexer joins it to the name before it looks for
// a power. The power goes in brackets so that a whole expression stays one exponent: x with
// subscript 1 and power n+1 becomes "x_{1}^(n+1)".
QString scripts(const tex::Node &n)
{
    QString out;
    if (n.hasSub)
        out += QStringLiteral("_{") + flatText(n.sub) + u'}';
    // 30^\circ, 30^{\circ}: degrees.
    if (n.hasSup && n.sup.size() == 1 && n.sup[0].kind == tex::Node::Kind::symbol
        && (n.sup[0].ch == 0x2218 || n.sup[0].ch == 0xB0) && !n.sup[0].hasSup && !n.sup[0].hasSub)
        return out + QStringLiteral("°");
    if (n.hasSup)
        out += QStringLiteral("^(") + plainOf(n.sup) + u')';
    return out;
}

// A symbol of a differential, with what is written on it.
struct Symbol {
    char32_t ch = 0;
    bool hasSub = false;
    // Points into the parsed TeX tree, so a Symbol must not outlive that tree; null when no power
    // is written.
    const tex::List *sup = nullptr;
};

// The symbols of a list with its plain groups opened and its spaces dropped,
// as a differential is written in any of \frac{d}{dx}, \frac{\mathrm d}{\mathrm dx},
// \frac{\mathrm{d}}{\mathrm{d}x} and \frac{\mathrm{d}^2}{\mathrm{d}x^2}; none
// when it holds anything else.
std::optional<std::vector<Symbol>> openedSymbols(const tex::List &list)
{
    std::vector<Symbol> out;
    for (const tex::Node &n : list) {
        if (n.kind == tex::Node::Kind::space)
            continue;
        if (n.kind == tex::Node::Kind::group && !n.hasSub) {
            auto inner = openedSymbols(n.body);
            if (!inner)
                return std::nullopt;
            if (n.hasSup) {
                // {\mathrm d}^2: the power of the group's one symbol.
                if (inner->size() != 1 || inner->front().sup)
                    return std::nullopt;
                inner->front().sup = &n.sup;
            }
            out.insert(out.end(), inner->begin(), inner->end());
        } else if (n.kind == tex::Node::Kind::symbol) {
            // Of a subscript only its presence is kept, since leibnizOf() turns down a derivative
            // that has one on any of its symbols.
            out.push_back(Symbol{n.ch, n.hasSub, n.hasSup ? &n.sup : nullptr});
        } else {
            return std::nullopt;
        }
    }
    return out;
}

// A derivative written in Leibniz's notation: d/dx, d²/dx², dy/dx, d²y/dx².
struct Leibniz {
    QString variable;
    int order = 1;
    QString function; // the letter differentiated ("y" of dy/dx); "" when what follows is
};

// The order written as the power of a d or of the variable; 1 with none.
std::optional<int> orderOf(const Symbol &s)
{
    // A missing power counts as order 1. One that is no whole number from 1 to 9, such as the n of
    // d^n, gives none, which leibnizOf() turns into a refusal.
    if (!s.sup)
        return 1;
    bool ok = false;
    const int n = flatText(*s.sup).toInt(&ok);
    if (!ok || n < 1 || n > 9)
        return std::nullopt;
    return n;
}

// The derivative a fraction writes, or none for a plain fraction ("\frac{d}{t}"
// is a distance over a time). A fraction that starts as a derivative and
// goes on otherwise is not read.
std::optional<Leibniz> leibnizOf(const tex::Node &fraction)
{
    const auto top = openedSymbols(fraction.body);
    const auto bottom = openedSymbols(fraction.second);
    // The shape that makes a fraction a derivative: a d without subscript first on top, and below
    // exactly a bare d and one more symbol. In d over t the bottom holds one symbol, so it stays a
    // quotient. The lower d may carry no power, because the order is written on the variable
    // there.
    if (!top || !bottom || top->empty() || bottom->size() != 2 || bottom->front().ch != 'd' || bottom->front().hasSub
        || bottom->front().sup || top->front().ch != 'd' || top->front().hasSub)
        return std::nullopt;
    const Symbol &variable = bottom->back();
    const std::optional<int> order = orderOf(top->front());
    const std::optional<int> power = orderOf(variable);
    // From here on the fraction counts as a derivative, and whatever does not fit is refused
    // instead of being read as a product of letters. The order on top sits on the d and the one
    // below on the variable, and both must agree: d²y/dx³ has 2 and 3 and throws.
    if (top->size() > 2 || !order || !power || *order != *power || variable.hasSub || greekOrLetter(variable.ch).isEmpty()
        || fraction.hasSub || fraction.hasSup)
        throw Unreadable{};
    Leibniz out{greekOrLetter(variable.ch), *order, {}};
    if (top->size() == 2) {
        const Symbol &f = top->back();
        if (f.hasSub || f.sup || greekOrLetter(f.ch).isEmpty() || f.ch == 'd')
            throw Unreadable{};
        out.function = greekOrLetter(f.ch);
    }
    return out;
}

// Writes a list of TeX nodes in the notation the Lexer reads, and throws Unreadable at the first
// node without a plain form. Nodes with inner parts bring their own brackets, so that the parser's
// precedence cannot regroup them: the fraction of a+b over 2 becomes "((a+b)/(2))", not "a+b/2".
QString plainOf(const tex::List &list)
{
    QString out;
    for (size_t i = 0; i < list.size(); ++i) {
        const tex::Node &n = list[i];
        using K = tex::Node::Kind;
        switch (n.kind) {
        case K::symbol:
            out += symbolText(n.ch) + scripts(n);
            break;
        case K::bigOperator:
            // Of the big operators the integral alone, U+222B, has a plain form; sums and products
            // over an index are refused. Its bounds go in brackets, which Parser::bound() takes as
            // one expression each.
            if (n.ch != 0x222B)
                throw Unreadable{};
            out += QStringLiteral(" ∫");
            if (n.hasSub)
                out += QStringLiteral("_(") + plainOf(n.sub) + u')';
            if (n.hasSup)
                out += QStringLiteral("^(") + plainOf(n.sup) + u')';
            out += u' ';
            break;
        case K::group: {
            // The parser marks the letters of \mathrm{…}, not its group.
            const bool upright = !n.body.empty() && n.body[0].kind == K::symbol
                                 && (n.body[0].alphabet == tex::Alphabet::roman || n.body[0].alphabet == tex::Alphabet::bold);
            if (n.alphabet == tex::Alphabet::roman || n.alphabet == tex::Alphabet::bold || upright) {
                // \mathrm{m/s}: a unit; \mathrm{d}: a differential.
                bool plainLetters = true;
                QString text;
                // A group that flatText() cannot write may still be an ordinary one, so its throw
                // is caught here and merely rules out a unit or a differential. A throw from
                // uprightUnit() below is let through and ends the reading.
                try {
                    text = flatText(n.body);
                } catch (const Unreadable &) {
                    plainLetters = false;
                }
                if (plainLetters)
                    if (const std::optional<QString> unit = uprightUnit(text, n)) {
                        // The braces tell the lexer that this is a unit: an upright m arrives as
                        // "{m}", while an m in italics arrives bare and is read as a letter.
                        out += u'{' + *unit + u'}';
                        break;
                    }
                // A differential: \mathrm{d}x, \mathrm{dx}.
                if (plainLetters && text == QLatin1String("d")) {
                    // Written bare so that the variable follows it directly: an upright d and then
                    // x give "dx", which the lexer cuts into the two letters that
                    // Parser::integral() looks for.
                    out += QStringLiteral("d");
                    break;
                }
                if (plainLetters && text.size() == 2 && text[0] == u'd' && !greekOrLetter(text[1].unicode()).isEmpty()
                    && !n.hasSub && !n.hasSup) {
                    // The spaces keep the differential out of the letters before it. Closed up,
                    // "xy" and "dx" would make the run "xydx", and the lexer refuses four letters
                    // as a word.
                    out += QStringLiteral(" d") + text[1] + u' ';
                    break;
                }
            }
            // A group with nothing but a comma is how TeX sets a decimal comma. Without brackets
            // it lands between the digits, where Lexer::number() reads "3,5" as one number.
            if (n.body.size() == 1 && n.body[0].kind == K::symbol && n.body[0].ch == ',') {
                out += u','; // 3{,}5
                break;
            }
            out += u'(' + plainOf(n.body) + u')' + scripts(n);
            break;
        }
        case K::fraction: {
            // A stack without a bar, as a binomial coefficient is set, is no quotient.
            if (!n.withBar)
                throw Unreadable{};
            if (const std::optional<Leibniz> d = leibnizOf(n)) {
                // Plain notation: " d/dx ", " d^(2)/dx^(2) ", a letter's in brackets.
                const QString power = d->order > 1 ? QStringLiteral("^(%1)").arg(d->order) : QString();
                const QString op = QStringLiteral(" d%1/d%2%1 ").arg(power, d->variable);
                // With no letter on top the operator stays open, and Parser::derivative() takes
                // what follows as the thing differentiated. With one it is closed: dy/dx becomes "
                // ( d/dx (y)) ", a single factor in its outer bracket.
                out += d->function.isEmpty() ? op : QStringLiteral(" (") + op + u'(' + d->function + QStringLiteral(")) ");
                break;
            }
            out += QStringLiteral("((") + plainOf(n.body) + QStringLiteral(")/(") + plainOf(n.second)
                   + QStringLiteral("))") + scripts(n);
            break;
        }
        case K::radical:
            // Only the square root has a sign in plain notation. A root with an index is written
            // as a power, so the cube root of x becomes "((x)^(1/(3)))".
            if (n.second.empty())
                out += QStringLiteral("√(") + plainOf(n.body) + u')' + scripts(n);
            else
                out += QStringLiteral("((") + plainOf(n.body) + QStringLiteral(")^(1/(") + plainOf(n.second)
                       + QStringLiteral(")))") + scripts(n);
            break;
        case K::fenced: {
            // Square brackets turn into round ones, as they would in the lexer, and a delimiter of
            // 0 writes nothing. Bars stay bars and reach the parser as an absolute value; other
            // delimiters are refused.
            const auto delimiter = [](char32_t c, bool open) -> QString {
                if (c == 0)
                    return {};
                if (c == '(' || c == '[')
                    return open ? QStringLiteral("(") : QStringLiteral(")");
                if (c == ')' || c == ']')
                    return QStringLiteral(")");
                if (c == '|')
                    return QStringLiteral("|");
                throw Unreadable{};
            };
            out += delimiter(n.left, true) + plainOf(n.body) + delimiter(n.right, false) + scripts(n);
            break;
        }
        case K::delimiter:
            out += symbolText(n.ch);
            break;
        case K::operatorName: {
            const QString name = n.text.isEmpty() ? flatText(n.body) : n.text;
            // The spaces around the name matter: a product of a and sin x must arrive as "a sin
            // x", since "asin x" would be read as the inverse sine.
            out += u' ' + name;
            // Round brackets are what the readers of a limit and of a logarithm's base accept
            // after the name, as in "lim_(x→0)" and "log_(2)".
            if (n.hasSub)
                out += QStringLiteral("_(") + plainOf(n.sub) + u')';
            if (n.hasSup)
                out += QStringLiteral("^(") + plainOf(n.sup) + u')';
            out += u' ';
            break;
        }
        case K::text: {
            // Blank text counts as a space and a lone d as a differential. Other text must be a
            // unit, because plain notation has no place for words.
            const QString t = n.text.trimmed();
            if (t.isEmpty())
                out += u' ';
            else if (t == QLatin1String("d")) // \text{d}x
                out += QStringLiteral("d");
            else if (const std::optional<QString> unit = uprightUnit(t, n))
                out += u'{' + *unit + u'}';
            else
                throw Unreadable{};
            break;
        }
        case K::space:
            out += u' ';
            break;
        case K::array: {
            // Each row becomes one statement of a system, parted by the ";" that Parser::formula()
            // splits at. The cells of a row run together, so an equation aligned at its "=" is
            // whole again. Blank rows are dropped, as an empty statement could not be parsed.
            QStringList rows;
            for (const auto &row : n.rows) {
                QString r;
                for (const tex::List &cell : row)
                    r += plainOf(cell);
                if (!r.trimmed().isEmpty())
                    rows << r;
            }
            out += rows.join(QStringLiteral(" ; "));
            break;
        }
        case K::styleChange:
            break;
        default:
            throw Unreadable{};
        }
    }
    return out;
}

// ---- plain notation --------------------------------------------------------------

enum class T { Num, Ident, Func, Op, Open, Close, Unit, End };

// The text of a Num token holds two forms with a bar between them: the value with a decimal point,
// and the number as it was written, so "3,5" is kept as "3.5|3,5". Whoever needs the value must
// take the part before the bar.
struct Token {
    T kind = T::End;
    QString text;
    bool spaced = false; // white space before it
};

// Names that the lexer takes whole, before it would cut letters into a product. The longer ones
// depend on it: "sqrt" has four letters and would otherwise be refused as a word.
const QSet<QString> &functionNames()
{
    static const QSet<QString> names = {
        QStringLiteral("sin"),    QStringLiteral("cos"),    QStringLiteral("tan"),    QStringLiteral("tg"),
        QStringLiteral("sen"),    QStringLiteral("ln"),     QStringLiteral("log"),    QStringLiteral("exp"),
        QStringLiteral("sqrt"),   QStringLiteral("arcsin"), QStringLiteral("arccos"), QStringLiteral("arctan"),
        QStringLiteral("arctg"),
        QStringLiteral("asin"),   QStringLiteral("acos"),   QStringLiteral("atan"),   QStringLiteral("abs"),
        QStringLiteral("lim")};
    return names;
}

// Brings the different spellings to one name for the tree. "arctg" must be settled before the
// general rule, which puts "a" in the place of "arc": that makes "asin" of "arcsin" but would make
// "atg" of "arctg".
QString canonicalFunction(const QString &name)
{
    if (name == QLatin1String("sen"))
        return QStringLiteral("sin");
    if (name == QLatin1String("tg"))
        return QStringLiteral("tan");
    if (name == QLatin1String("arctg"))
        return QStringLiteral("atan");
    if (name.startsWith(QLatin1String("arc")))
        return u'a' + name.mid(3);
    return name;
}

// The place of a character in these two strings is the value of its digit, so their order must
// stay from 0 to 9.
const QString kSuperscripts = QStringLiteral("⁰¹²³⁴⁵⁶⁷⁸⁹");
const QString kSubscripts = QStringLiteral("₀₁₂₃₄₅₆₇₈₉");

bool isGreek(QChar c) { return (c.unicode() >= 0x391 && c.unicode() <= 0x3C9); }
bool isAsciiLetter(QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

// Cuts plain notation into tokens in a single pass. step() reads what starts at _i, pushes one
// token or several and moves _i past them; when it returns false the text has no reading and run()
// gives up. The text is held by reference, so it must live as long as the lexer.
class Lexer {
public:
    explicit Lexer(const QString &s) : _s(s) {}

    std::optional<std::vector<Token>> run()
    {
        while (_i < _s.size()) {
            const QChar c = _s[_i];
            if (c.isSpace()) {
                _spaced = true;
                ++_i;
                continue;
            }
            if (!step())
                return std::nullopt;
        }
        return _out;
    }

private:
    // Hands the pending white space mark to the token and clears it. When one step pushes several
    // tokens, only the first of them is marked as spaced.
    void push(T kind, const QString &text)
    {
        _out.push_back(Token{kind, text, _spaced});
        _spaced = false;
    }

    // A subscript and primes after an identifier.
    void attachToIdentifier()
    {
        // Nothing is pushed while this reference is held, so it stays valid. The loop gathers
        // subscripts and primes into the one name, and x₁, x_1 and x_{1} all end as "x_1".
        Token &ident = _out.back();
        while (_i < _s.size()) {
            const QChar c = _s[_i];
            if (kSubscripts.contains(c)) {
                QString digits;
                while (_i < _s.size() && kSubscripts.contains(_s[_i]))
                    digits += QChar(char16_t(u'0' + kSubscripts.indexOf(_s[_i++])));
                ident.text += u'_' + digits;
            } else if (c == u'_' && _i + 1 < _s.size() && _s[_i + 1] != u'(') {
                qsizetype j = _i + 1;
                QString sub;
                if (_s[j] == u'{') {
                    const qsizetype end = _s.indexOf(u'}', j);
                    // The braces may hold up to eleven characters. Beyond that, or without a
                    // closing brace, the underscore stays behind as a token of its own, which the
                    // parser does not accept after a name.
                    if (end < 0 || end - j > 12)
                        return;
                    sub = _s.mid(j + 1, end - j - 1);
                    j = end + 1;
                } else if (_s[j].isLetterOrNumber()) {
                    sub = _s[j];
                    ++j;
                } else {
                    return;
                }
                ident.text += u'_' + sub;
                _i = j;
            } else if (c == u'\'') {
                ident.text += u'\'';
                ++_i;
            } else {
                return;
            }
        }
    }

    // Takes letters for a unit only when a number comes right before them with white space
    // between: "5 m" is five metres, "5m" is 5 times the letter m. On false nothing has been
    // consumed, and letters() goes on with its other readings.
    bool unitAfterNumber()
    {
        if (_out.empty() || _out.back().kind != T::Num || !_spaced)
            return false;
        // The longest text that reads as a unit expression.
        qsizetype end = _i;
        qsizetype best = -1;
        while (end < _s.size()) {
            const QChar c = _s[end];
            if (!(c.isLetter() || c.isDigit() || c == u'/' || c == u'·' || c == u'^' || c == u'-' || c == u'⁻'
                  || kSuperscripts.contains(c) || c == u'Ω'))
                break;
            ++end;
            // A prefix that ends in a digit is tried only when the digit follows a "^", so "m^2"
            // can be a unit and "m2" cannot. The last prefix that parses wins, so "km/h" is
            // preferred to "km". The index is clamped so that a first character does not look back
            // before the start.
            if (!_s[end - 1].isDigit() || _s[end - 2 < _i ? _i : end - 2] == u'^')
                if (math_units::parse(_s.mid(_i, end - _i)))
                    best = end;
        }
        if (best < 0)
            return false;
        // A letter run that goes on past the unit is a word, not a unit.
        if (best < _s.size() && _s[best].isLetter())
            return false;
        push(T::Unit, _s.mid(_i, best - _i));
        _i = best;
        return true;
    }

    bool step()
    {
        const QChar c = _s[_i];
        // isDigit() also accepts the decimal digits of other scripts; the second test keeps to 0
        // to 9.
        if (c.isDigit() && c.unicode() < 128)
            return number();
        if (c == u'{')
            return bracedUnit();
        if (isAsciiLetter(c) || c == u'Ω')
            return letters();
        if (isGreek(c))
            return greek(c);
        if (kSuperscripts.contains(c) || c == u'⁻')
            return superscript();
        const auto two = [&](const char *pair) {
            return _i + 1 < _s.size() && _s[_i] == QLatin1Char(pair[0]) && _s[_i + 1] == QLatin1Char(pair[1]);
        };
        // Pairs come before single characters. Otherwise "<=" would give "<" and "=", and "->" a
        // minus and a ">".
        if (two("<=") || two(">=") || two("!=") || two("=>") || two("->")) {
            const QString op = two("<=") ? QStringLiteral("≤") : two(">=") ? QStringLiteral("≥")
                               : two("!=") ? QStringLiteral("≠") : two("=>") ? QStringLiteral("⇒")
                                                                              : QStringLiteral("→");
            push(T::Op, op);
            _i += 2;
            return true;
        }
        // A prime after a bracket: the derivative of what it holds, "(x^2)'".
        if (c == u'\'' && !_out.empty() && _out.back().kind == T::Close) {
            push(T::Op, QStringLiteral("'"));
            ++_i;
            return true;
        }
        ++_i;
        switch (c.unicode()) {
        case u'(': case u'[':
            push(T::Open, QStringLiteral("("));
            return true;
        // Round and square brackets share one token, so either kind may close the other.
        case u')': case u']':
            push(T::Close, QStringLiteral(")"));
            return true;
        case u'+': case u'=': case u'<': case u'>': case u'^': case u'/': case u'|': case u',': case u';':
        case u'≤': case u'≥': case u'≠': case u'≈': case u'√': case u'∫': case u'→': case u'⇒': case u'±':
        case u'∞': case u'_': case u'!':
            push(T::Op, QString(c));
            return true;
        case u'-': case u'−':
            push(T::Op, QStringLiteral("-"));
            return true;
        case u'*': case u'·': case u'⋅': case u'×':
            push(T::Op, QStringLiteral("*"));
            return true;
        case u'÷': case u':':
            push(T::Op, QStringLiteral("/"));
            return true;
        default:
            return false;
        }
    }

    // A number, with its decimals; a number of degrees is that many 180ths of
    // π, a percentage hundredths.
    bool number()
    {
        qsizetype j = _i;
        while (j < _s.size() && _s[j].isDigit() && _s[j].unicode() < 128)
            ++j;
        QString text = _s.mid(_i, j - _i);
        QString written = text;
        // A point or comma is a decimal sign only with a digit straight after it. "3,5" is one
        // number, while the comma of "x=1, y=2" is left to part two statements.
        if (j + 1 < _s.size() && (_s[j] == u'.' || _s[j] == u',') && _s[j + 1].isDigit()
            && _s[j + 1].unicode() < 128) {
            qsizetype k = j + 1;
            while (k < _s.size() && _s[k].isDigit() && _s[k].unicode() < 128)
                ++k;
            written = _s.mid(_i, k - _i);
            text = text + u'.' + _s.mid(j + 1, k - j - 1);
            j = k;
        }
        // A number of degrees is that many 180ths of π; a percentage,
        // hundredths.
        qsizetype k = j;
        while (k < _s.size() && _s[k] == u' ')
            ++k;
        const bool degrees = k < _s.size() && _s[k] == u'°';
        const bool percent = k < _s.size() && _s[k] == u'%';
        // The expansion is bracketed to act as one factor: 30° gives the tokens of (30*π/180) and
        // 50% those of (50/100), so a division by either divides by the whole of it.
        if (degrees || percent)
            push(T::Open, QStringLiteral("("));
        push(T::Num, text);
        _out.back().text = text + u'|' + written;
        // Blanks after a plain number are not skipped here. run() must see them and mark the next
        // token as spaced, or unitAfterNumber() would not find the unit in "5 m".
        _i = j;
        if (degrees || percent) {
            if (degrees) {
                push(T::Op, QStringLiteral("*"));
                push(T::Ident, QStringLiteral("π"));
            }
            push(T::Op, QStringLiteral("/"));
            push(T::Num, degrees ? QStringLiteral("180|180") : QStringLiteral("100|100"));
            push(T::Close, QStringLiteral(")"));
            _i = k + 1;
        }
        return true;
    }

    // A unit in braces: "{km/h}".
    bool bracedUnit()
    {
        // Braces of a subscript or of a logarithm's base are consumed where those are read. One
        // that gets here must hold a unit, and anything else makes the text unreadable.
        const qsizetype end = _s.indexOf(u'}', _i);
        if (end < 0)
            return false;
        const QString unit = _s.mid(_i + 1, end - _i - 1);
        if (!math_units::parse(unit))
            return false;
        push(T::Unit, unit);
        _i = end + 1;
        return true;
    }

    // Letters: a unit after a number, a function name, a product of letters
    // (a word is no formula).
    bool letters()
    {
        if (unitAfterNumber())
            return true;
        qsizetype j = _i;
        while (j < _s.size() && isAsciiLetter(_s[j]))
            ++j;
        const QString run = _s.mid(_i, j - _i);
        if (functionNames().contains(run)) {
            _i = j;
            // A logarithm's base: "log_2", "log_{10}".
            if (run == QLatin1String("log") && _i + 1 < _s.size() && _s[_i] == u'_') {
                qsizetype k = _i + 1;
                const QChar open = _s[k];
                const bool braced = open == u'{' || open == u'(';
                k += braced ? 1 : 0;
                const qsizetype digits = k;
                while (k < _s.size() && _s[k].isDigit())
                    ++k;
                // A base is one to three digits, and an opened bracket must be closed by its own
                // kind. Anything else, such as "log_x", makes the whole text unreadable.
                if (k == digits || k - digits > 3
                    || (braced && (k >= _s.size() || _s[k] != (open == u'{' ? u'}' : u')'))))
                    return false;
                // The base travels inside the token's text, "log_2" for example, and
                // Parser::primary() cuts it off again after the four characters of "log_".
                push(T::Func, QStringLiteral("log_") + _s.mid(digits, k - digits));
                _i = k + (braced ? 1 : 0);
                return true;
            }
            push(T::Func, canonicalFunction(run));
            return true;
        }
        // A word, not a product of letters.
        static const QSet<QString> words = {QStringLiteral("que"), QStringLiteral("los"), QStringLiteral("las"),
                                            QStringLiteral("del"), QStringLiteral("the"), QStringLiteral("and"),
                                            QStringLiteral("con"), QStringLiteral("por"), QStringLiteral("for"),
                                            QStringLiteral("una"), QStringLiteral("son"), QStringLiteral("are")};
        // Up to three letters may be a product, so "xyz" is x times y times z, unless they spell
        // one of the short words listed. Function names have already been taken out above.
        if (run.size() > 3 || words.contains(run.toLower()))
            return false;
        for (const QChar letter : run) {
            push(T::Ident, QString(letter));
            ++_i;
        }
        // Only the last letter of the run takes the subscript or primes: "ab_1" is a times b_1.
        attachToIdentifier();
        return true;
    }

    // A Greek letter (Δ with the letter it names a change of).
    bool greek(QChar c)
    {
        ++_i;
        // π is a constant and no name, so it takes no subscript or prime; the parser gives it a
        // node of its own.
        if (c == u'π') {
            push(T::Ident, QStringLiteral("π"));
            return true;
        }
        QString name(c);
        if (c == u'Δ' && _i < _s.size() && (isAsciiLetter(_s[_i]) || isGreek(_s[_i])))
            name += _s[_i++];
        push(T::Ident, name);
        attachToIdentifier();
        return true;
    }

    // An exponent written in superscript digits.
    bool superscript()
    {
        QString exponent;
        while (_i < _s.size() && (kSuperscripts.contains(_s[_i]) || _s[_i] == u'⁻')) {
            exponent += _s[_i] == u'⁻' ? QChar(u'-') : QChar(char16_t(u'0' + kSuperscripts.indexOf(_s[_i])));
            ++_i;
        }
        // Produces the tokens of the typed form, so the parser needs no rule of its own: x² reads
        // as "x^2" and x⁻¹ as "x^(-1)". A raised minus without digits is refused.
        push(T::Op, QStringLiteral("^"));
        if (exponent.startsWith(u'-')) {
            push(T::Open, QStringLiteral("("));
            push(T::Op, QStringLiteral("-"));
            exponent.remove(0, 1);
            if (exponent.isEmpty())
                return false;
            push(T::Num, exponent + u'|' + exponent);
            push(T::Close, QStringLiteral(")"));
        } else {
            push(T::Num, exponent + u'|' + exponent);
        }
        return true;
    }

    const QString &_s;
    qsizetype _i = 0;
    bool _spaced = false;
    std::vector<Token> _out;
};

// Thrown when the tokens do not fit the grammar, and turned into an empty result by readPlain().
// TooLarge is not caught there.
struct Unparsable {};

// Defined after the parser, which needs it to find the letter a prime differentiates by.
void collect(const Tree &t, QSet<QString> &names, bool &units, bool &calls);
void collectNames(const Tree &t, QSet<QString> &names, bool &units, bool &calls) { collect(t, names, units, calls); }

// Recursive descent, from the loosest binding to the tightest: formula(), statement(), sum(),
// term(), unary(), power(), primary(). Each takes tokens from _i on and leaves _i at the first one
// it did not use. The kinds of node are "n" number, "v" variable, "c" constant, "u" quantity with
// unit, "f" function, "call" for an applied letter, "d" derivative, "i" integral, "l" limit, and
// the signs "+", "-", "*", "/" and "^".
class Parser {
public:
    Parser(std::vector<Token> tokens, const Bounds &bounds) : _t(std::move(tokens)), _b(bounds) {}

    // Gives a chain of systems, each a list of statements: "x+y=3, x=1 ⇒ y=2" has two systems, the
    // first with two statements.
    Formula formula()
    {
        Formula out;
        for (;;) {
            std::vector<Statement> system;
            for (;;) {
                system.push_back(statement());
                // A comma parts statements only after one that has a relation. After a bare
                // expression it is left over and the text is refused, while a semicolon parts
                // statements in either case.
                if (isOp(QStringLiteral(";")) || (isOp(QStringLiteral(",")) && system.back().sides.size() > 1)) {
                    ++_i;
                    continue;
                }
                break;
            }
            out.chain.push_back(std::move(system));
            if (isOp(QStringLiteral("⇒"))) {
                ++_i;
                continue;
            }
            break;
        }
        // Tokens left over, such as a stray closing bracket, mean that just a beginning was
        // understood, and that does not count as a reading.
        if (peek().kind != T::End)
            throw Unparsable{};
        return out;
    }

private:
    // Past the last token it gives one of kind End, so callers may look ahead without checking the
    // length.
    const Token &peek(size_t ahead = 0) const
    {
        static const Token end;
        return _i + ahead < _t.size() ? _t[_i + ahead] : end;
    }
    bool isOp(const QString &op, size_t ahead = 0) const
    {
        return peek(ahead).kind == T::Op && peek(ahead).text == op;
    }
    void expectOp(const QString &op)
    {
        if (!isOp(op))
            throw Unparsable{};
        ++_i;
    }

    // Adds one for each tree handed through it. The count is not reset between statements, so
    // maxNodes bounds the whole formula.
    Tree counted(Tree t)
    {
        if (++_nodes > _b.maxNodes)
            throw TooLarge("nodes");
        return t;
    }

    // The depth of nesting: a group (a sum inside brackets, an argument, an
    // exponent) counts once in sum(), unary() and primary(), the levels every
    // recursion passes through; a term or a power adds none of its own, so a
    // fraction in brackets in a sum is not read as deeper than it is.
    struct Depth {
        // Levels add up quickly: "((x))" passes sum(), unary() and primary() three times and
        // reaches a depth of 9, which is worth knowing when maxDepth is set.
        explicit Depth(Parser &p) : _p(p)
        {
            if (++_p._depth > _p._b.maxDepth)
                throw TooLarge("depth");
        }
        ~Depth() { --_p._depth; }
        Parser &_p;
    };

    static bool isRelation(const Token &t)
    {
        static const QStringList relations = {QStringLiteral("="), QStringLiteral("<"), QStringLiteral(">"),
                                              QStringLiteral("≤"), QStringLiteral("≥"), QStringLiteral("≠"),
                                              QStringLiteral("≈")};
        return t.kind == T::Op && relations.contains(t.text);
    }

    // There is always one side more than there are relations, and relation i stands between sides
    // i and i+1. "a<b<c" has three sides and two relations; a bare expression has one side and
    // none.
    Statement statement()
    {
        Statement s;
        s.sides.push_back(sum());
        while (isRelation(peek())) {
            s.relations << peek().text;
            ++_i;
            s.sides.push_back(sum());
        }
        return s;
    }

    // Builds one flat node for the whole sum, a subtracted term wrapped in "-": a-b+c becomes
    // ["+", a, ["-", b], c]. A single term is returned as it is, without a "+" around it.
    Tree sum()
    {
        Depth d(*this);
        Array terms;
        terms.push_back(term());
        while (isOp(QStringLiteral("+")) || isOp(QStringLiteral("-"))) {
            const bool minus = peek().text == QLatin1String("-");
            ++_i;
            Tree t = term();
            terms.push_back(minus ? counted(node("-", {std::move(t)})) : std::move(t));
        }
        if (terms.size() == 1)
            return std::move(terms[0]);
        terms.insert(terms.begin(), Tree("+"));
        return counted(Tree(std::move(terms)));
    }

    // Where a factor may follow without a sign: a letter, a function, a bracket.
    bool startsFactor() const
    {
        const Token &t = peek();
        // Inside an integrand, a d before a letter is the differential and ends the product.
        // Without this stop, "x dx" would be read as x·d·x and integral() would miss its "dx".
        if (_differential && t.kind == T::Ident && t.text == QLatin1String("d") && peek(1).kind == T::Ident)
            return false;
        switch (t.kind) {
        case T::Ident: case T::Func: case T::Open:
            return true;
        case T::Op:
            // A bar is not counted, since it may be the one that closes an absolute value. Numbers
            // are not counted either, so "x 2" is no product.
            return t.text == u"√" || t.text == u"∫";
        default:
            return false;
        }
    }

    // "2 h 15 min", "1 m 20 cm" after the quantity in the larger unit: one
    // quantity in the smaller unit (135 min), whole numbers both, the
    // smaller one less than one larger unit. None otherwise, nothing read.
    std::optional<Tree> joinedQuantity(const Tree &larger)
    {
        if (head(larger) != QLatin1String("u") || peek().kind != T::Num || peek(1).kind != T::Unit)
            return std::nullopt;
        const Tree &first = larger.get_array()[1];
        const QString whole = textAt(first, 1), part = peek().text.section(u'|', 0, 0);
        // numberToken() stores a decimal as a fraction, 1.5 as "15/10", so the pattern also turns
        // down a larger quantity that is not whole.
        static const QRegularExpression digits(QStringLiteral("^\\d{1,6}$"));
        const std::optional<math_units::Unit> a = math_units::parse(textAt(larger, 2)), b = math_units::parse(peek(1).text);
        if (head(first) != QLatin1String("n") || !digits.match(whole).hasMatch() || !digits.match(part).hasMatch() || !a || !b
            || a->dimension != b->dimension)
            return std::nullopt;
        // How many smaller units make a larger one: a whole number above one.
        const qint64 top = a->numerator * b->denominator, bottom = a->denominator * b->numerator;
        // Hours and minutes give a quotient of 60, so "2 h 15 min" is 2·60+15 = 135 minutes. A
        // part of 60 minutes or more does not join, nor does the smaller unit written first, where
        // the division leaves a remainder.
        if (bottom <= 0 || top % bottom != 0 || top / bottom <= 1 || part.toLongLong() >= top / bottom)
            return std::nullopt;
        // Shown as written: the larger unit stays in the number's written
        // form (no comma in it, which would read as a decimal one).
        const QString written = textAt(first, 2) + QStringLiteral("\\;\\mathrm{") + textAt(larger, 2) + QStringLiteral("}\\;")
                                + peek().text.section(u'|', 1);
        const QString unit = peek(1).text;
        _i += 2;
        const QString total = QString::number(whole.toLongLong() * (top / bottom) + part.toLongLong());
        return counted(node("u", {Tree(Array{Tree("n"), json::val(total), json::val(written)}), json::val(unit)}));
    }

    // Multiplication, division and factors side by side bind equally and group from the left, so
    // "1/2x" is (1/2)·x and not 1/(2x).
    Tree term()
    {
        Tree left = unary();
        for (;;) {
            // Tried on every round, so a joined quantity can be joined again: "1 h 2 min 3 s"
            // becomes 62 min and then 62·60+3 = 3723 s.
            if (std::optional<Tree> joined = joinedQuantity(left)) {
                left = std::move(*joined);
            } else if (isOp(QStringLiteral("*")) || isOp(QStringLiteral("/"))) {
                const bool divide = peek().text == QLatin1String("/");
                ++_i;
                Tree right = unary();
                left = counted(node(divide ? "/" : "*", {std::move(left), std::move(right)}));
            } else if (startsFactor()) {
                Tree right = power();
                left = counted(node("*", {std::move(left), std::move(right)}));
            } else if (peek().kind == T::Unit && head(left) != QLatin1String("u")) {
                // A unit after a product that is no plain number ("10\sqrt{3}\,\text{cm}").
                const QString unit = peek().text;
                ++_i;
                left = counted(node("u", {std::move(left), json::val(unit)}));
            } else {
                return left;
            }
        }
    }

    // A sign binds more loosely than a power, so "-x^2" is -(x^2). A leading plus leaves no node.
    // Each sign calls this method again and so counts towards the depth, which bounds a long row
    // of signs.
    Tree unary()
    {
        Depth d(*this);
        if (isOp(QStringLiteral("-"))) {
            ++_i;
            return counted(node("-", {unary()}));
        }
        if (isOp(QStringLiteral("+"))) {
            ++_i;
            return unary();
        }
        return power();
    }

    // Reading the exponent through unary() allows a sign, as in "2^-1", and makes powers group
    // from the right: "2^3^2" is 2^(3^2).
    Tree exponent()
    {
        const Token &t = peek();
        Tree e = unary();
        if (t.kind == T::Num) {
            bool ok = false;
            const double v = t.text.section(u'|', 0, 0).toDouble(&ok);
            // Reported as too large and not as unreadable, so a caller can tell the two apart.
            if (ok && std::abs(v) > _b.maxExponent)
                throw TooLarge("exponent");
        }
        return e;
    }

    Tree power()
    {
        const bool bracket = peek().kind == T::Open;
        Tree base = primary();
        // The bracket is noted before primary() consumes it, because a prime belongs only to a
        // power that begins with one. In "sin(x)'" the prime stays unused and the text is refused.
        if (bracket && isOp(QStringLiteral("'")))
            base = primed(std::move(base));
        if (isOp(QStringLiteral("^"))) {
            ++_i;
            // The letter e becomes the constant only as the base of a power, as in "e^x".
            // Elsewhere it remains a variable of that name.
            if (head(base) == QLatin1String("v") && textAt(base, 1) == QLatin1String("e"))
                base = node("c", {Tree("e")});
            base = counted(node("^", {std::move(base), exponent()}));
        }
        while (isOp(QStringLiteral("!")))
            throw Unparsable{};
        return base;
    }

    // "(…)'", "(…)''": the derivative of a bracket, in its one letter (x
    // when it holds none).
    Tree primed(Tree inside)
    {
        int order = 0;
        while (isOp(QStringLiteral("'"))) {
            ++_i;
            ++order;
        }
        QSet<QString> names;
        bool units = false, calls = false;
        collectNames(inside, names, units, calls);
        names.remove(QStringLiteral("π"));
        // With two letters the prime does not say which one it goes by, so that is refused, as are
        // a call inside the bracket and an order above three.
        if (names.size() > 1 || calls || order > 3)
            throw Unparsable{};
        const QString var = names.isEmpty() ? QStringLiteral("x") : *names.begin();
        // "(x^2)''" becomes ["d", x^2, "x", 2], the same form that derivative() builds.
        return counted(node("d", {std::move(inside), json::val(var), Tree(order)}));
    }

    // Holds one sum and leaves no node of its own, so the bracket survives only in the shape of
    // the tree. A relation or a comma inside finds no closing bracket where one is due and is
    // refused.
    Tree parenthesised()
    {
        if (peek().kind != T::Open)
            throw Unparsable{};
        ++_i;
        Tree inside = sum();
        if (peek().kind != T::Close)
            throw Unparsable{};
        ++_i;
        return inside;
    }

    // A function's argument without brackets: letters and numbers side by
    // side ("sin 2x", "ln x"), with their powers.
    Tree bareArgument()
    {
        Tree arg = power();
        // White space ends the argument: "sin 2x" takes 2·x, while "sin 2 x" takes the 2 alone and
        // x becomes a factor after it. A function name ends it as well, so "sin x cos x" is a
        // product.
        while (peek().kind == T::Ident && !peek().spaced)
            arg = counted(node("*", {std::move(arg), power()}));
        return arg;
    }

    // Keeps decimals exact as unreduced fractions. For 0.05 the point is removed to give 005, the
    // leading zeros go, and the two decimals make the scale 100, so the value is "5/100". The
    // written form follows as the node's third element.
    Tree numberToken(const Token &t)
    {
        const QString value = t.text.section(u'|', 0, 0);
        const QString written = t.text.section(u'|', 1);
        const qsizetype point = value.indexOf(u'.');
        QString digits = value;
        QString scale = QStringLiteral("1");
        if (point >= 0) {
            digits.remove(point, 1);
            scale = u'1' + QString(value.size() - point - 1, u'0');
        }
        // The last digit is kept, so that zero stays "0".
        while (digits.size() > 1 && digits.startsWith(u'0'))
            digits.remove(0, 1);
        if (digits.size() > _b.maxDigits || scale.size() > _b.maxDigits)
            throw TooLarge("digits");
        const QString rational = scale == QLatin1String("1") ? digits : digits + u'/' + scale;
        return counted(Tree(Array{Tree("n"), json::val(rational), json::val(written)}));
    }

    // ∫ with optional bounds, the integrand, and its differential.
    Tree integral()
    {
        std::optional<Tree> lower, upper;
        // Two rounds accept the bounds in either order, or none. A single bound is refused
        // afterwards, since the node holds either both or neither.
        for (int k = 0; k < 2; ++k) {
            if (isOp(QStringLiteral("_"))) {
                ++_i;
                lower = bound();
            } else if (isOp(QStringLiteral("^"))) {
                ++_i;
                upper = bound();
            }
        }
        if (lower.has_value() != upper.has_value())
            throw Unparsable{};
        // While the flag is set, startsFactor() stops at the differential. The old value is put
        // back instead of false, so that after an inner integral the outer one still stops at its
        // own differential.
        const bool outer = _differential;
        _differential = true;
        Tree body = sum();
        _differential = outer;
        if (!(peek().kind == T::Ident && peek().text == QLatin1String("d") && peek(1).kind == T::Ident))
            throw Unparsable{};
        const QString var = peek(1).text;
        _i += 2;
        // The integral of x from 0 to 1 becomes ["i", x, "x", 0, 1]; an indefinite one ends after
        // the variable, so the number of elements tells them apart.
        if (lower)
            return counted(node("i", {std::move(body), json::val(var), std::move(*lower), std::move(*upper)}));
        return counted(node("i", {std::move(body), json::val(var)}));
    }

    Tree bound()
    {
        if (peek().kind == T::Open)
            return parenthesised();
        if (isOp(QStringLiteral("∞"))) {
            ++_i;
            return Tree(Array{Tree("inf")});
        }
        // A bare bound is a single primary, so it does not draw in the integrand: in "∫_0^1 x dx"
        // the upper bound is 1 and x stays outside.
        return primary();
    }

    Tree limit()
    {
        // lim_(x→a) body, lim x→a body
        bool bracketed = false;
        if (isOp(QStringLiteral("_"))) {
            ++_i;
            if (peek().kind == T::Open) {
                ++_i;
                bracketed = true;
            }
        }
        if (peek().kind != T::Ident)
            throw Unparsable{};
        const QString var = peek().text;
        ++_i;
        expectOp(QStringLiteral("→"));
        Tree to;
        bool negative = false;
        if (isOp(QStringLiteral("-"))) {
            negative = true;
            ++_i;
        } else if (isOp(QStringLiteral("+"))) {
            ++_i;
        }
        if (isOp(QStringLiteral("∞"))) {
            ++_i;
            // Infinity has nodes of its own, "inf" and "-inf", the sign being part of the kind
            // instead of a "-" around it.
            to = Tree(Array{Tree(negative ? "-inf" : "inf")});
        } else {
            to = power();
            if (negative)
                to = node("-", {std::move(to)});
        }
        if (bracketed) {
            if (peek().kind != T::Close)
                throw Unparsable{};
            ++_i;
        }
        // The limit reaches over one term, so "lim x→0 x + 1" is the limit of x, plus 1.
        Tree body = term();
        return counted(node("l", {std::move(body), json::val(var), std::move(to)}));
    }

    // The power of a d or of the variable in a derivative: "^2", "^(2)".
    std::optional<int> order()
    {
        if (!isOp(QStringLiteral("^")))
            return 1;
        // From here on tokens are used up even if the order turns out to be no whole number from 1
        // to 9; derivative() goes back to its start in that case.
        ++_i;
        const bool bracketed = peek().kind == T::Open;
        if (bracketed)
            ++_i;
        bool ok = false;
        const int n = peek().kind == T::Num ? peek().text.section(u'|', 0, 0).toInt(&ok) : 0;
        if (!ok || n < 1 || n > 9)
            return std::nullopt;
        ++_i;
        if (bracketed) {
            if (peek().kind != T::Close)
                return std::nullopt;
            ++_i;
        }
        return n;
    }

    // After a "d": d/dx, d^2/dx^2 followed by what they differentiate, or
    // dy/dx, d^2y/dx^2 of a letter; none (nothing taken) for a letter d.
    std::optional<Tree> derivative()
    {
        const size_t start = _i;
        const auto none = [&]() -> std::optional<Tree> {
            _i = start;
            return std::nullopt;
        };
        const std::optional<int> n = order();
        if (!n)
            return none();
        std::optional<QString> function;
        if (peek().kind == T::Ident && isOp(QStringLiteral("/"), 1)) {
            function = peek().text;
            ++_i;
        }
        // In "dy/2" the y has been taken already, but no second d follows, so everything is put
        // back to just after the first d and the text is read as the product of d and y, divided
        // by 2.
        if (!isOp(QStringLiteral("/")) || peek(1).kind != T::Ident || peek(1).text != QLatin1String("d")
            || peek(2).kind != T::Ident)
            return none();
        const QString var = peek(2).text;
        _i += 3;
        // Above the first order the variable must repeat the order written on the d, so "d^2/dx^3"
        // is no derivative. The call to order() also moves past that power.
        if (*n > 1 && order() != n)
            return none();
        // A bracket right after it is what it differentiates, as a prime on
        // a bracket is: "\frac{d}{dx}(x^2) e^x" is 2x e^x.
        Tree body = function ? counted(variable(*function)) : peek().kind == T::Open ? power() : term();
        return counted(node("d", {std::move(body), json::val(var), Tree(*n)}));
    }

    Tree primary()
    {
        Depth d(*this);
        const Token t = peek();
        switch (t.kind) {
        case T::Num: {
            ++_i;
            Tree n = numberToken(t);
            // The unit joins its number here, beneath every operator, so in "60 km/h * 2 h" each
            // number keeps its own. joinedQuantity() relies on finding such a "u" node.
            if (peek().kind == T::Unit) {
                const QString unit = peek().text;
                ++_i;
                return counted(node("u", {std::move(n), json::val(unit)}));
            }
            return n;
        }
        case T::Ident: {
            ++_i;
            if (t.text == QLatin1String("d"))
                if (std::optional<Tree> d = derivative())
                    return std::move(*d);
            if (t.text == u"π")
                return counted(node("c", {Tree("pi")}));
            const QString name = t.text;
            const QString bare = QString(name).remove(u'\'');
            // f, g, h, and F, G for antiderivatives, applied: "F(3)".
            if ((bare == QLatin1String("f") || bare == QLatin1String("g") || bare == QLatin1String("h")
                 || bare == QLatin1String("F") || bare == QLatin1String("G"))
                && peek().kind == T::Open && !peek().spaced) {
                // With any other letter, or with a space before the bracket, it is a product: x(3)
                // is x·3. Primes stay in the name, so f'(2) is a call of "f'" at 2.
                Tree arg = parenthesised();
                return counted(node("call", {json::val(name), std::move(arg)}));
            }
            return counted(variable(name));
        }
        case T::Func: {
            ++_i;
            if (t.text == QLatin1String("lim"))
                return limit();
            // A power may stand between the name and the argument, as in "sin^2 x". It is held
            // back until the argument is read and then put around the whole function, as (sin
            // x)^2.
            std::optional<Tree> power;
            if (isOp(QStringLiteral("^"))) {
                ++_i;
                power = exponent();
            }
            Tree arg = peek().kind == T::Open ? parenthesised() : bareArgument();
            if (t.text.startsWith(QLatin1String("log_"))) {
                // log_b(a) = ln a / ln b.
                const Tree base = Tree(Array{Tree("n"), json::val(t.text.mid(4))});
                Tree f = counted(node("/", {node("f", {Tree("ln"), std::move(arg)}), node("f", {Tree("ln"), base})}));
                return power ? counted(node("^", {std::move(f), std::move(*power)})) : f;
            }
            // "\sin^{-1}": the inverse function, not a reciprocal.
            static const QSet<QString> trigonometric = {QStringLiteral("sin"), QStringLiteral("cos"), QStringLiteral("tan")};
            // Both "-1" and "(-1)" parse to this tree, as brackets leave no node, so one
            // comparison covers them. The written form must be "1" as well for the trees to be
            // equal. cos^(-1) x then becomes "acos", while ln^(-1) x keeps its power.
            const Tree minusOne = node("-", {Tree(Array{Tree("n"), Tree("1"), Tree("1")})});
            if (power && *power == minusOne && trigonometric.contains(t.text))
                return counted(node("f", {json::val(u'a' + t.text), std::move(arg)}));
            Tree f = counted(node("f", {json::val(t.text), std::move(arg)}));
            if (power)
                f = counted(node("^", {std::move(f), std::move(*power)}));
            return f;
        }
        case T::Open:
            return parenthesised();
        case T::Op:
            if (t.text == u"√") {
                ++_i;
                // Without brackets the root covers one power only: "√2x" is √2 times x.
                Tree arg = peek().kind == T::Open ? parenthesised() : power();
                return counted(node("f", {Tree("sqrt"), std::move(arg)}));
            }
            if (t.text == u"∫") {
                ++_i;
                return integral();
            }
            if (t.text == QLatin1String("|")) {
                ++_i;
                // The sum ends at the closing bar by itself, because startsFactor() does not let a
                // bar begin a factor.
                Tree inside = sum();
                expectOp(QStringLiteral("|"));
                return counted(node("f", {Tree("abs"), std::move(inside)}));
            }
            throw Unparsable{};
        default:
            throw Unparsable{};
        }
    }

    std::vector<Token> _t;
    Bounds _b;
    size_t _i = 0;
    int _nodes = 0;
    int _depth = 0;
    // True while an integrand is being read; see startsFactor().
    bool _differential = false;
};

// Adds to what the caller passes in and does not clear the names or the flags, so they must start
// empty and false.
void collect(const Tree &t, QSet<QString> &names, bool &units, bool &calls)
{
    const QString h = head(t);
    if (h == QLatin1String("v")) {
        names.insert(textAt(t, 1));
        return;
    }
    if (h == QLatin1String("u"))
        units = true;
    if (h == QLatin1String("call"))
        calls = true;
    if (h == QLatin1String("n") || h == QLatin1String("c"))
        return;
    // Only parts that are arrays are walked. The plain strings, such as a unit, a function's name
    // or the letter of a derivative, are therefore not taken for variables.
    for (size_t i = 1; i < arity(t); ++i)
        if (child(t, i).is_array())
            collect(child(t, i), names, units, calls);
}

} // namespace

// Knows the names as they are typed, "sen" and "arctg" included.
bool isFunctionName(const QString &name) { return functionNames().contains(name); }

// Builds the short form without a written text, the one that algebraic() reduces numbers to. The
// parser's own number nodes have a third element.
Tree number(qint64 value) { return Tree(Array{Tree("n"), json::val(QString::number(value))}); }
Tree variable(const QString &name) { return Tree(Array{Tree("v"), json::val(name)}); }
// The elements of an initializer_list are const, so each child is copied into the array here; a
// std::move in the call spares just the copy into the list.
Tree node(const char *h, std::initializer_list<Tree> children)
{
    Array a{Tree(h)};
    for (const Tree &c : children)
        a.push_back(c);
    return Tree(std::move(a));
}

// An empty result means that the text is no formula: it holds something the lexer cannot read, no
// token at all, or tokens outside the grammar. TooLarge is let through, so a caller that does not
// want it must catch it.
std::optional<Formula> readPlain(const QString &text, const Bounds &bounds)
{
    if (text.size() > bounds.maxLength)
        throw TooLarge("length");
    std::optional<std::vector<Token>> tokens = Lexer(text).run();
    if (!tokens || tokens->empty())
        return std::nullopt;
    try {
        return Parser(std::move(*tokens), bounds).formula();
    } catch (const Unparsable &) {
        return std::nullopt;
    }
}

// Some spellings are first rewritten in the source itself, because they are easier to recognise
// there than in the tree. Then come the TeX parser, plainOf() and readPlain(), and a failure in
// any of these gives an empty result.
std::optional<Formula> readLatex(const QString &latex, const Bounds &bounds)
{
    if (latex.size() > bounds.maxLength)
        throw TooLarge("length");
    // A unit with a power inside \text{…} ("\text{m/s^2}") is not read by the
    // TeX parser's text mode: it is set as the other upright units are.
    QString source = latex;
    // The Spanish names of functions, written as commands ("\sen x",
    // "\tg x", "\arctg 1"), are operator names to the TeX parser.
    static const QRegularExpression spanish(QStringLiteral("\\\\(sen|tg|arctg)(?![A-Za-z])"));
    // The look-ahead leaves longer commands alone that merely begin with these letters.
    source.replace(spanish, QStringLiteral("\\operatorname{\\1}"));
    // Digits grouped by thin spaces ("1\,000\,000") are one number.
    static const QRegularExpression grouped(QStringLiteral("(\\d)(?:\\\\,|\\\\ |\\\\thinspace\\s*|~)(\\d{3})(?!\\d)"));
    // One pass is not enough: in 1\,000\,000 the first match uses up the digit before the second
    // gap and gives 1000\,000, and the next pass gives 1000000. The guard ends the loop after
    // sixteen passes.
    for (int guard = 0; guard < 16 && source.contains(grouped); ++guard)
        source.replace(grouped, QStringLiteral("\\1\\2"));
    static const QRegularExpression textUnit(QStringLiteral("\\\\text\\{([^{}]*\\^[^{}]*)\\}"));
    static const QRegularExpression power(QStringLiteral("\\^\\{?(-?\\d+)\\}?"));
    for (qsizetype from = 0;;) {
        const QRegularExpressionMatch m = textUnit.match(source, from);
        if (!m.hasMatch())
            break;
        from = m.capturedEnd();
        QString unit = m.captured(1).trimmed();
        unit.replace(power, QStringLiteral("^\\1"));
        if (!math_units::parse(unit))
            continue;
        // TeX takes a single character after a bare "^", so the power is put in braces: "m/s^-2"
        // becomes "m/s^{-2}", where otherwise the minus alone would be raised.
        unit.replace(power, QStringLiteral("^{\\1}"));
        const QString upright = QStringLiteral("\\mathrm{") + unit + u'}';
        source.replace(m.capturedStart(), m.capturedLength(), upright);
        // The replacement has another length than the match, so the search goes on from its end
        // and does not meet the same unit again.
        from = m.capturedStart() + upright.size();
    }
    tex::Bounds texBounds;
    texBounds.maxLength = bounds.maxLength;
    texBounds.maxDepth = bounds.maxDepth;
    const tex::ParseResult parsed = tex::parse(source, texBounds);
    if (!parsed.ok)
        return std::nullopt;
    QString plain;
    try {
        plain = plainOf(parsed.list);
    } catch (const Unreadable &) {
        return std::nullopt;
    }
    // Units set upright one by one ("\mathrm{m}\,\mathrm{s}^{-2}") are one unit.
    static const QRegularExpression adjacentUnits(QStringLiteral("\\{([^{}]*)\\}\\s*\\{([^{}]*)\\}"));
    for (qsizetype from = 0;;) {
        const QRegularExpressionMatch m = adjacentUnits.match(plain, from);
        if (!m.hasMatch())
            break;
        const QString joined = m.captured(1) + u'·' + m.captured(2);
        if (math_units::parse(joined)) {
            plain.replace(m.capturedStart(), m.capturedLength(), u'{' + joined + u'}');
            // Staying at the joined unit lets it take in a third one. "{m} {s^-2}" becomes
            // "{m·s^-2}" and is then tried with whatever unit follows.
            from = m.capturedStart();
        } else {
            // Goes back to the opening brace of the second unit, so that it can still pair with
            // the next one.
            from = m.capturedStart(2) - 1;
        }
    }
    // plainOf() adds brackets, so the plain text may be longer than its LaTeX. The length bound is
    // widened to let it through, while the bounds on depth, digits, nodes and exponents stay as
    // the caller set them.
    return readPlain(plain, Bounds{int(std::max<qsizetype>(bounds.maxLength, plain.size())), bounds.maxDepth,
                                   bounds.maxDigits, bounds.maxNodes, bounds.maxExponent});
}

QString cleaned(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        // Hyphens and dashes of several widths become the ASCII minus. The minus sign U+2212 is
        // not among them, since the lexer reads it as it is.
        case 0x2010: case 0x2011: case 0x2012: case 0x2013: case 0x2014: case 0x2015: case 0xFE63: case 0xFF0D:
            out += u'-';
            continue;
        // Both are control characters, so they must be let through before the category test below
        // would drop them.
        case u'\n': case u'\t':
            out += c;
            continue;
        default:
            break;
        }
        // Invisible characters, such as zero-width joiners and direction marks, would otherwise
        // reach the lexer, which refuses a text that holds one.
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            continue;
        out += c;
    }
    return out;
}

// Here a broken bound counts as no formula too, so no TooLarge from the reading reaches the
// caller.
std::optional<QString> plainToLatex(const QString &text)
{
    std::optional<Formula> formula;
    try {
        formula = readPlain(text);
    } catch (const TooLarge &) {
        return std::nullopt;
    }
    if (!formula)
        return std::nullopt;
    QStringList chain;
    for (const std::vector<Statement> &system : formula->chain) {
        QStringList parts;
        for (const Statement &s : system)
            parts << latexOf(s);
        // Statements come out parted by commas, even where the text had semicolons.
        chain << parts.join(QStringLiteral(",\\; "));
    }
    const QString latex = chain.join(QStringLiteral(" \\Rightarrow "));
    // The result must pass the TeX parser, so the caller gets no LaTeX that tex::parse turns down.
    if (!tex::parse(latex).ok)
        return std::nullopt;
    return latex;
}

// Reduces a tree to its value for algebra: numbers lose their written form, so "3.5" and "3,5"
// become equal, and a unit turns into a factor. A unit with numerator 1000 and denominator 3600
// multiplies its quantity by "1000/3600".
Tree algebraic(const Tree &tree)
{
    const QString h = head(tree);
    if (h == QLatin1String("n"))
        return Tree(Array{Tree("n"), child(tree, 1)});
    if (h == QLatin1String("u")) {
        const std::optional<math_units::Unit> unit = math_units::parse(textAt(tree, 2));
        // A unit that does not parse is dropped and the bare quantity is kept.
        if (!unit)
            return algebraic(child(tree, 1));
        QString factor = QString::number(unit->numerator);
        if (unit->denominator != 1)
            factor += u'/' + QString::number(unit->denominator);
        return node("*", {algebraic(child(tree, 1)), Tree(Array{Tree("n"), json::val(factor)})});
    }
    if (!tree.is_array())
        return tree;
    Array out;
    for (const Tree &c : tree.get_array())
        out.push_back(c.is_array() ? algebraic(c) : c);
    return Tree(std::move(out));
}

QStringList variablesOf(const Tree &tree)
{
    QSet<QString> names;
    bool units = false, calls = false;
    collect(tree, names, units, calls);
    QStringList out(names.begin(), names.end());
    // A QSet has no fixed order; sorting gives the same list for the same formula each time.
    out.sort();
    return out;
}

bool hasUnits(const Tree &tree)
{
    QSet<QString> names;
    bool units = false, calls = false;
    collect(tree, names, units, calls);
    return units;
}

// Calls are applied letters such as f(x). Named functions such as sin have "f" nodes and do not
// count.
bool hasCalls(const Tree &tree)
{
    QSet<QString> names;
    bool units = false, calls = false;
    collect(tree, names, units, calls);
    return calls;
}

// True for a number, also behind signs or with a unit. "0.5" counts, being a single "n" node, but
// "1/2" does not, because it is a quotient of two.
bool isNumber(const Tree &tree)
{
    const QString h = head(tree);
    if (h == QLatin1String("n"))
        return true;
    if (h == QLatin1String("-") || h == QLatin1String("u"))
        return isNumber(child(tree, 1));
    return false;
}

// An empty result means that the dimension cannot be told, which is not the same as a
// contradiction. The latter sets mismatch, and a dimension may still be returned beside it. The
// flag is not cleared here, so the caller must pass it in as false.
std::optional<math_units::Dimension> dimensionOf(const Tree &tree,
                                                 const QHash<QString, math_units::Dimension> &known, bool &mismatch)
{
    using math_units::Dimension;
    const QString h = head(tree);
    if (h == QLatin1String("n") || h == QLatin1String("c"))
        return Dimension{};
    if (h == QLatin1String("u")) {
        const std::optional<math_units::Unit> unit = math_units::parse(textAt(tree, 2));
        return unit ? std::optional<Dimension>(unit->dimension) : std::nullopt;
    }
    if (h == QLatin1String("v")) {
        const auto found = known.constFind(textAt(tree, 1));
        return found == known.constEnd() ? std::nullopt : std::optional<Dimension>(*found);
    }
    if (h == QLatin1String("-"))
        return dimensionOf(child(tree, 1), known, mismatch);
    if (h == QLatin1String("+")) {
        std::optional<Dimension> out;
        for (size_t i = 1; i < arity(tree); ++i) {
            const std::optional<Dimension> d = dimensionOf(child(tree, i), known, mismatch);
            if (!d)
                return std::nullopt;
            // Each term is compared with the one before it, so 3 m + 2 s sets the flag and the sum
            // goes on with the later dimension. A term of unknown dimension ends the comparison
            // without an answer.
            if (out && *out != *d)
                mismatch = true;
            out = d;
        }
        return out;
    }
    if (h == QLatin1String("*") || h == QLatin1String("/")) {
        Dimension out{};
        for (size_t i = 1; i < arity(tree); ++i) {
            const std::optional<Dimension> d = dimensionOf(child(tree, i), known, mismatch);
            if (!d)
                return std::nullopt;
            // Multiplying adds the exponents, and the second part of a quotient is subtracted: a
            // length over a time has +1 for length and -1 for time.
            for (size_t k = 0; k < 7; ++k)
                out[k] += (h == QLatin1String("/") && i == 2) ? -(*d)[k] : (*d)[k];
        }
        return out;
    }
    if (h == QLatin1String("^")) {
        const std::optional<Dimension> base = dimensionOf(child(tree, 1), known, mismatch);
        const Tree &e = child(tree, 2);
        if (!base)
            return std::nullopt;
        // Tested before the exponent is looked at, since a pure number stays one under any power,
        // even an unknown one.
        if (math_units::dimensionless(*base))
            return Dimension{};
        // With a dimension in the base, the exponent must be a plain whole number. A decimal such
        // as 0.5, stored as "5/10", or a negative one, which is a "-" node, leaves the dimension
        // unknown.
        if (head(e) != QLatin1String("n") || textAt(e, 1).contains(u'/'))
            return textAt(e, 1) == QLatin1String("1/2") ? std::nullopt : std::nullopt;
        const int n = textAt(e, 1).toInt();
        Dimension out{};
        for (size_t k = 0; k < 7; ++k)
            out[k] = (*base)[k] * n;
        return out;
    }
    if (h == QLatin1String("f")) {
        const std::optional<Dimension> arg = dimensionOf(child(tree, 2), known, mismatch);
        if (textAt(tree, 1) == QLatin1String("sqrt")) {
            if (!arg)
                return std::nullopt;
            Dimension out{};
            for (size_t k = 0; k < 7; ++k) {
                // Half of an odd exponent is no whole number and cannot be stored: the root of an
                // area is a length, but the root of a length has no entry here.
                if ((*arg)[k] % 2 != 0)
                    return std::nullopt;
                out[k] = (*arg)[k] / 2;
            }
            return out;
        }
        if (textAt(tree, 1) == QLatin1String("abs"))
            return arg;
        // Functions such as sin, ln or exp need a pure number, so the sine of 3 m is a
        // contradiction. An argument of unknown dimension is not held against the formula, and the
        // result is a pure number either way.
        if (arg && !math_units::dimensionless(*arg))
            mismatch = true;
        return Dimension{};
    }
    // Derivatives, integrals, limits and calls have no rule here, so their dimension stays
    // unknown.
    return std::nullopt;
}

} // namespace math_notation
