/*
 * Reads TeX math source into a tree of nodes by recursive descent, in one pass from left to right.
 * A constant table says what each command does; a parser object holds the cursor, the counters
 * checked against the bounds and the first error. Lists of atoms are read by one routine, which
 * hands commands to a dispatcher, and the dispatcher calls back for arguments, fenced lists and
 * array cells. Nothing is thrown: a failure sets a flag, the calls unwind when they see it, and
 * the partial tree is dropped at the top.
 */
#include "math/tex.h"

#include <QHash>

namespace tex {

namespace {

// What the parser does on a command, not which command it is: many names share a value, and what
// sets them apart sits in Command. A value that reads no arguments must also be admitted in
// argument() before its commands can be used there without braces.
enum class Cmd : std::uint8_t {
    symbol, bigOp, function, frac, dfrac, tfrac, binom, sqrt, left, right, middle, big, accent, overline, underline,
    text, alphabet, operatorName, space, begin, end, style, limits, nolimits, brace, boxed, negate, cancel, arrow,
};

// The meaning of value depends on cmd. Sizes and levels are small whole numbers kept as float and
// cast back in command(), which is exact for them.
struct Command {
    Cmd cmd;
    char32_t ch = 0;
    AtomClass atom = AtomClass::ord;
    Alphabet alphabet = Alphabet::italic; // symbol: its alphabet; alphabet: the switch
    float value = 0;                      // space: mu; big: size; style: level; function: limits by default
};

using Table = QHash<QString, Command>;

// Names are stored without the backslash, as takeCommandName() returns them. A name inserted twice
// keeps its last entry.
void symbols(Table &t, AtomClass atom, std::initializer_list<std::pair<const char *, char32_t>> list,
             Alphabet alphabet = Alphabet::roman)
{
    for (const auto &[name, ch] : list)
        t.insert(QLatin1String(name), Command{Cmd::symbol, ch, atom, alphabet});
}

// Built on the first call and constant from then on. command() relies on this: it keeps a
// reference to an entry while it parses nested arguments, which look up the same table.
const Table &commands()
{
    static const Table table = [] {
        Table t;
        using A = AtomClass;
        // Greek: lower case in italic, capitals upright, as TeX sets them.
        symbols(t, A::ord,
                {{"alpha", 0x3B1}, {"beta", 0x3B2}, {"gamma", 0x3B3}, {"delta", 0x3B4}, {"epsilon", 0x3F5},
                 {"varepsilon", 0x3B5}, {"zeta", 0x3B6}, {"eta", 0x3B7}, {"theta", 0x3B8}, {"vartheta", 0x3D1},
                 {"iota", 0x3B9}, {"kappa", 0x3BA}, {"lambda", 0x3BB}, {"mu", 0x3BC}, {"nu", 0x3BD}, {"xi", 0x3BE},
                 {"pi", 0x3C0}, {"varpi", 0x3D6}, {"rho", 0x3C1}, {"varrho", 0x3F1}, {"sigma", 0x3C3},
                 {"varsigma", 0x3C2}, {"tau", 0x3C4}, {"upsilon", 0x3C5}, {"phi", 0x3D5}, {"varphi", 0x3C6},
                 {"chi", 0x3C7}, {"psi", 0x3C8}, {"omega", 0x3C9}},
                Alphabet::italic);
        symbols(t, A::ord,
                {{"Gamma", 0x393}, {"Delta", 0x394}, {"Theta", 0x398}, {"Lambda", 0x39B}, {"Xi", 0x39E},
                 {"Pi", 0x3A0}, {"Sigma", 0x3A3}, {"Upsilon", 0x3A5}, {"Phi", 0x3A6}, {"Psi", 0x3A8},
                 {"Omega", 0x3A9}, {"infty", 0x221E}, {"partial", 0x2202}, {"nabla", 0x2207}, {"prime", 0x2032},
                 {"circ", 0x2218}, {"degree", 0xB0}, {"ldots", 0x2026}, {"dots", 0x2026}, {"cdots", 0x22EF},
                 {"vdots", 0x22EE}, {"ddots", 0x22F1}, {"forall", 0x2200}, {"exists", 0x2203},
                 {"nexists", 0x2204}, {"emptyset", 0x2205}, {"varnothing", 0x2205}, {"angle", 0x2220},
                 {"triangle", 0x25B3}, {"hbar", 0x210F}, {"ell", 0x2113}, {"Re", 0x211C}, {"Im", 0x2111},
                 {"aleph", 0x2135}, {"neg", 0xAC}, {"lnot", 0xAC}, {"top", 0x22A4}, {"bot", 0x22A5},
                 {"backslash", 0x5C}, {"%", 0x25}, {"$", 0x24}, {"#", 0x23}, {"&", 0x26}, {"_", 0x5F},
                 {"|", 0x2016}, {"Vert", 0x2016}, {"vert", 0x7C}, {"checkmark", 0x2713}, {"clubsuit", 0x2663},
                 {"square", 0x25A1}, {"surd", 0x221A}, {"imath", 0x131}, {"jmath", 0x237}, {"wp", 0x2118}});
        symbols(t, A::bin,
                {{"pm", 0xB1}, {"mp", 0x2213}, {"cdot", 0x22C5}, {"times", 0xD7}, {"div", 0xF7}, {"ast", 0x2217},
                 {"star", 0x22C6}, {"bullet", 0x2219}, {"cup", 0x222A}, {"cap", 0x2229}, {"setminus", 0x2216},
                 {"wedge", 0x2227}, {"land", 0x2227}, {"vee", 0x2228}, {"lor", 0x2228}, {"oplus", 0x2295},
                 {"ominus", 0x2296}, {"otimes", 0x2297}, {"odot", 0x2299}, {"circledcirc", 0x229A}});
        symbols(t, A::rel,
                {{"neq", 0x2260}, {"ne", 0x2260}, {"le", 0x2264}, {"leq", 0x2264}, {"ge", 0x2265},
                 {"geq", 0x2265}, {"leqslant", 0x2A7D}, {"geqslant", 0x2A7E}, {"approx", 0x2248},
                 {"equiv", 0x2261}, {"propto", 0x221D}, {"in", 0x2208}, {"notin", 0x2209}, {"ni", 0x220B},
                 {"subset", 0x2282}, {"subseteq", 0x2286}, {"supset", 0x2283}, {"supseteq", 0x2287},
                 {"to", 0x2192}, {"rightarrow", 0x2192}, {"leftarrow", 0x2190}, {"gets", 0x2190},
                 {"leftrightarrow", 0x2194}, {"Rightarrow", 0x21D2}, {"Leftarrow", 0x21D0},
                 {"Leftrightarrow", 0x21D4}, {"implies", 0x27F9}, {"impliedby", 0x27F8}, {"iff", 0x27FA},
                 {"longrightarrow", 0x27F6}, {"longleftarrow", 0x27F5}, {"Longrightarrow", 0x27F9},
                 {"mapsto", 0x21A6}, {"uparrow", 0x2191}, {"downarrow", 0x2193}, {"sim", 0x223C},
                 {"simeq", 0x2243}, {"cong", 0x2245}, {"ll", 0x226A}, {"gg", 0x226B}, {"perp", 0x22A5},
                 {"parallel", 0x2225}, {"mid", 0x2223}, {"nmid", 0x2224}, {"coloneqq", 0x2254},
                 {"doteq", 0x2250}, {"models", 0x22A8}, {"vdash", 0x22A2}, {"prec", 0x227A}, {"succ", 0x227B},
                 {"rightleftharpoons", 0x21CC}, {"nearrow", 0x2197}, {"searrow", 0x2198}});
        symbols(t, A::punct, {{"colon", 0x3A}, {"ldotp", 0x2E}, {"cdotp", 0x22C5}});
        symbols(t, A::open,
                {{"{", 0x7B}, {"lbrace", 0x7B}, {"langle", 0x27E8}, {"lfloor", 0x230A}, {"lceil", 0x2308},
                 {"lvert", 0x7C}, {"lVert", 0x2016}});
        symbols(t, A::close,
                {{"}", 0x7D}, {"rbrace", 0x7D}, {"rangle", 0x27E9}, {"rfloor", 0x230B}, {"rceil", 0x2309},
                 {"rvert", 0x7C}, {"rVert", 0x2016}});

        // The flag travels as 1 or 0 in value, and command() turns it into limitsByDefault. So
        // \sum takes its limits above and below in display style, and \int beside it.
        auto op = [&t](const char *name, char32_t ch, bool limits) {
            t.insert(QLatin1String(name), Command{Cmd::bigOp, ch, A::op, Alphabet::roman, limits ? 1.f : 0.f});
        };
        op("sum", 0x2211, true);
        op("prod", 0x220F, true);
        op("coprod", 0x2210, true);
        op("bigcup", 0x22C3, true);
        op("bigcap", 0x22C2, true);
        op("bigoplus", 0x2A01, true);
        op("bigotimes", 0x2A02, true);
        op("bigvee", 0x22C1, true);
        op("bigwedge", 0x22C0, true);
        op("int", 0x222B, false);
        op("iint", 0x222C, false);
        op("iiint", 0x222D, false);
        op("oint", 0x222E, false);
        op("oiint", 0x222F, false);

        // These have no character: command() copies the name itself into the node. The two lists
        // differ in the last number, 0 here and 1 for \lim and its like, whose scripts go above
        // and below in display style.
        for (const char *f : {"sin", "cos", "tan", "cot", "sec", "csc", "arcsin", "arccos", "arctan", "sinh",
                              "cosh", "tanh", "coth", "log", "ln", "lg", "exp", "arg", "deg", "dim", "hom", "ker"})
            t.insert(QLatin1String(f), Command{Cmd::function, 0, A::op, Alphabet::roman, 0});
        for (const char *f : {"lim", "limsup", "liminf", "max", "min", "sup", "inf", "det", "gcd", "Pr"})
            t.insert(QLatin1String(f), Command{Cmd::function, 0, A::op, Alphabet::roman, 1});

        t.insert(QStringLiteral("frac"), {Cmd::frac});
        t.insert(QStringLiteral("dfrac"), {Cmd::dfrac});
        t.insert(QStringLiteral("tfrac"), {Cmd::tfrac});
        t.insert(QStringLiteral("binom"), {Cmd::binom});
        t.insert(QStringLiteral("sqrt"), {Cmd::sqrt});
        t.insert(QStringLiteral("left"), {Cmd::left});
        t.insert(QStringLiteral("right"), {Cmd::right});
        t.insert(QStringLiteral("middle"), {Cmd::middle});
        // The stem picks the size and the suffix the class: \Bigl is an opening delimiter of size
        // 2, \biggr a closing one of size 3, and plain \big an ordinary atom of size 1.
        const std::pair<const char *, AtomClass> bigs[] = {{"", A::ord}, {"l", A::open}, {"r", A::close},
                                                           {"m", A::rel}};
        int size = 1;
        for (const char *b : {"big", "Big", "bigg", "Bigg"}) {
            for (const auto &[suffix, atom] : bigs)
                t.insert(QLatin1String(b) + QLatin1String(suffix), Command{Cmd::big, 0, atom, Alphabet::roman, float(size)});
            ++size;
        }
        // \hat and \widehat share one character, as do \tilde and \widetilde; command() tells the
        // wide ones by their name.
        const std::pair<const char *, char32_t> accents[] = {{"vec", 0x20D7}, {"bar", 0x304}, {"dot", 0x307},
                                                             {"ddot", 0x308}, {"hat", 0x302}, {"tilde", 0x303},
                                                             {"widehat", 0x302}, {"widetilde", 0x303},
                                                             {"check", 0x30C}, {"breve", 0x306}, {"acute", 0x301},
                                                             {"grave", 0x300}};
        for (const auto &[name, ch] : accents)
            t.insert(QLatin1String(name), Command{Cmd::accent, ch});
        t.insert(QStringLiteral("overline"), {Cmd::overline});
        t.insert(QStringLiteral("underline"), {Cmd::underline});
        t.insert(QStringLiteral("text"), {Cmd::text});
        t.insert(QStringLiteral("textrm"), {Cmd::text});
        t.insert(QStringLiteral("mbox"), {Cmd::text});
        const std::pair<const char *, Alphabet> alphabets[] = {
            {"mathrm", Alphabet::roman},        {"mathbf", Alphabet::bold},
            {"mathit", Alphabet::italic},       {"boldsymbol", Alphabet::boldItalic},
            {"mathbb", Alphabet::blackboard},   {"mathcal", Alphabet::calligraphic},
            {"mathnormal", Alphabet::italic}};
        for (const auto &[name, a] : alphabets)
            t.insert(QLatin1String(name), Command{Cmd::alphabet, 0, A::ord, a});
        t.insert(QStringLiteral("operatorname"), {Cmd::operatorName});
        const std::pair<const char *, float> spaces[] = {{",", 3},      {":", 4},     {">", 4},    {";", 5},
                                                         {"!", -3},     {" ", 6},     {"quad", 18}, {"qquad", 36},
                                                         {"thinspace", 3}, {"enspace", 9}, {"negthinspace", -3}};
        for (const auto &[name, mu] : spaces)
            t.insert(QLatin1String(name), Command{Cmd::space, 0, A::ord, Alphabet::roman, mu});
        t.insert(QStringLiteral("begin"), {Cmd::begin});
        t.insert(QStringLiteral("end"), {Cmd::end});
        // The last number is the position in StyleLevel, to which command() casts it, so
        // reordering that enum would change what these commands do.
        t.insert(QStringLiteral("displaystyle"), {Cmd::style, 0, A::ord, Alphabet::roman, 0});
        t.insert(QStringLiteral("textstyle"), {Cmd::style, 0, A::ord, Alphabet::roman, 1});
        t.insert(QStringLiteral("scriptstyle"), {Cmd::style, 0, A::ord, Alphabet::roman, 2});
        t.insert(QStringLiteral("scriptscriptstyle"), {Cmd::style, 0, A::ord, Alphabet::roman, 3});
        t.insert(QStringLiteral("limits"), {Cmd::limits});
        t.insert(QStringLiteral("nolimits"), {Cmd::nolimits});
        t.insert(QStringLiteral("overbrace"), {Cmd::brace, 0x23DE, A::op});
        t.insert(QStringLiteral("underbrace"), {Cmd::brace, 0x23DF, A::op});
        t.insert(QStringLiteral("boxed"), {Cmd::boxed});
        t.insert(QStringLiteral("not"), {Cmd::negate});
        t.insert(QStringLiteral("cancel"), {Cmd::cancel});
        t.insert(QStringLiteral("xrightarrow"), {Cmd::arrow, 0x2192, A::rel});
        return t;
    }();
    return table;
}

// The class of a character typed as it is.
AtomClass classOf(char32_t c)
{
    // Serves characters typed directly; a command takes its class from the table. character() has
    // already turned "-" into U+2212 and "*" into U+2217, so the ASCII forms need no case here.
    // Letters, digits, "|" and "/" fall through to ord.
    switch (c) {
    case '+': case 0x2212: case 0xB1: case 0x2213: case 0xB7: case 0x22C5: case 0xD7: case 0xF7: case 0x2217:
    case 0x2218: case 0x222A: case 0x2229: case 0x2227: case 0x2228: case 0x2295: case 0x2297: case 0x2216:
    case 0x22C6: case 0x2219:
        return AtomClass::bin;
    case '=': case '<': case '>': case ':': case 0x2260: case 0x2264: case 0x2265: case 0x2248: case 0x2261:
    case 0x221D: case 0x2208: case 0x2209: case 0x2282: case 0x2286: case 0x2283: case 0x2287: case 0x2192:
    case 0x2190: case 0x2194: case 0x21D2: case 0x21D0: case 0x21D4: case 0x223C: case 0x2243: case 0x2245:
    case 0x226A: case 0x226B: case 0x22A5: case 0x2225: case 0x21A6: case 0x27F9: case 0x27FA: case 0x2A7D:
    case 0x2A7E: case 0x2254: case 0x27F6:
        return AtomClass::rel;
    case ',': case ';':
        return AtomClass::punct;
    case '(': case '[': case 0x27E8: case 0x230A: case 0x2308:
        return AtomClass::open;
    case ')': case ']': case '!': case '?': case 0x27E9: case 0x230B: case 0x2309:
        return AtomClass::close;
    default:
        return AtomClass::ord;
    }
}

// ASCII letters alone. This decides where a command name ends, so "\piñ" reads as "pi" followed by
// "ñ", and also which characters take the alphabet in force.
bool isLetter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The main range plus the variant forms of theta, phi, pi, rho and epsilon, whose code points lie
// outside it.
bool isGreekLower(char32_t c) { return (c >= 0x3B1 && c <= 0x3C9) || c == 0x3D1 || c == 0x3D5 || c == 0x3D6 || c == 0x3F1 || c == 0x3F5; }

// The delimiters \left, \right and \big take, as characters ("." is 0).
bool delimiterOf(const QString &name, bool command, char32_t &out)
{
    // The return value says whether the name is a delimiter. Zero in out is a valid result, so
    // callers must not take it for a failure; on a real failure out is left as it was. The flag
    // command says whether a backslash came first: "|" is a single bar and "\|" the double one,
    // U+2016.
    if (!command) {
        static const QString plain = QStringLiteral("()[]|/.<>");
        if (name.size() != 1 || !plain.contains(name[0]))
            return false;
        const QChar c = name[0];
        // "<" and ">" become the angle brackets that \langle and \rangle give, not the relations
        // they are elsewhere.
        out = c == u'.' ? 0 : c == u'<' ? 0x27E8 : c == u'>' ? 0x27E9 : c.unicode();
        return true;
    }
    static const QHash<QString, char32_t> named = {
        {QStringLiteral("{"), 0x7B},        {QStringLiteral("}"), 0x7D},       {QStringLiteral("lbrace"), 0x7B},
        {QStringLiteral("rbrace"), 0x7D},   {QStringLiteral("|"), 0x2016},     {QStringLiteral("Vert"), 0x2016},
        {QStringLiteral("vert"), 0x7C},     {QStringLiteral("lvert"), 0x7C},   {QStringLiteral("rvert"), 0x7C},
        {QStringLiteral("lVert"), 0x2016},  {QStringLiteral("rVert"), 0x2016}, {QStringLiteral("langle"), 0x27E8},
        {QStringLiteral("rangle"), 0x27E9}, {QStringLiteral("lfloor"), 0x230A}, {QStringLiteral("rfloor"), 0x230B},
        {QStringLiteral("lceil"), 0x2308},  {QStringLiteral("rceil"), 0x2309}, {QStringLiteral("uparrow"), 0x2191},
        {QStringLiteral("downarrow"), 0x2193}, {QStringLiteral("backslash"), 0x5C}};
    auto it = named.constFind(name);
    if (it == named.constEnd())
        return false;
    out = *it;
    return true;
}

// The character of a relation struck through, 0 when it has none.
char32_t negationOf(char32_t c)
{
    // Keys are the characters after character() or the table has mapped them: "=" gives U+2260,
    // and \in, which is U+2208, gives U+2209. Zero makes negation() build a struck node instead.
    static const QHash<char32_t, char32_t> negated = {
        {'=', 0x2260},    {'<', 0x226E},    {'>', 0x226F},    {0x2208, 0x2209}, {0x220B, 0x220C},
        {0x2261, 0x2262}, {0x2264, 0x2270}, {0x2265, 0x2271}, {0x2282, 0x2284}, {0x2283, 0x2285},
        {0x2286, 0x2288}, {0x2287, 0x2289}, {0x223C, 0x2241}, {0x2243, 0x2244}, {0x2245, 0x2247},
        {0x2248, 0x2249}, {0x2223, 0x2224}, {0x2225, 0x2226}, {0x2203, 0x2204}, {0x2192, 0x219B},
        {0x2190, 0x219A}, {0x2194, 0x21AE}, {0x21D2, 0x21CF}, {0x21D0, 0x21CD}, {0x21D4, 0x21CE},
        {0x22A2, 0x22AC}, {0x22A8, 0x22AD}, {0x227A, 0x2280}, {0x227B, 0x2281}};
    return negated.value(c, 0);
}

// The combining mark of a text accent command (\'a, \~n, \c{c}), 0 when
// the name is none.
char16_t textAccentOf(const QString &name)
{
    // Names that are letters are read as whole words by takeCommandName(), so "\c c" is an accent
    // on c while "\cc" is looked up as "cc" and refused. Names that are signs need no gap: "\'a".
    static const QHash<QString, char16_t> marks = {
        {QStringLiteral("'"), 0x301}, {QStringLiteral("`"), 0x300}, {QStringLiteral("^"), 0x302},
        {QStringLiteral("\""), 0x308}, {QStringLiteral("~"), 0x303}, {QStringLiteral("="), 0x304},
        {QStringLiteral("."), 0x307}, {QStringLiteral("u"), 0x306}, {QStringLiteral("v"), 0x30C},
        {QStringLiteral("H"), 0x30B}, {QStringLiteral("c"), 0x327}, {QStringLiteral("r"), 0x30A}};
    return marks.value(name, 0);
}

// Holds the cursor and the counters of one parse. Methods read from _i and leave it after what
// they consumed, except that parseList() stops in front of some terminators for its caller to
// read. After a call that can fail, callers test _failed before they rely on its result or on the
// cursor.
class Parser {
public:
    Parser(const QString &s, const Bounds &b) : _s(s), _b(b) {}

    // On failure the result carries the message and an empty list. Since the partial tree is
    // dropped here, methods may append half-built nodes after an error without undoing them.
    ParseResult run()
    {
        ParseResult r;
        if (_s.size() > _b.maxLength)
            return fail(QStringLiteral("formula too long"));
        List list = lines();
        if (_failed)
            return fail(_error);
        r.ok = true;
        r.list = std::move(list);
        return r;
    }

private:
    // What may end the list being read, fixed by what opened it. The same character can be an end,
    // an atom or an error: "]" closes a bracket list and is an ordinary closing atom elsewhere,
    // while "&" ends a cell and is refused in the other lists.
    enum class Stop { line, brace, bracket, right, cell };

    // The formula: one line, or lines broken by \\ set as rows of one
    // centred column (a last empty line is none).
    List lines()
    {
        List line = parseList(Stop::line, Alphabet::italic);
        if (_failed || _i >= _s.size())
            return line;
        Node n;
        n.kind = Node::Kind::array;
        n.arrayKind = ArrayKind::lines;
        n.rows.push_back({std::move(line)});
        while (!_failed && _i < _s.size()) {
            takeCommandName(); // \\ (parseList stops only there)
            if (int(n.rows.size()) >= _b.maxRows) {
                error(QStringLiteral("too many rows"));
                break;
            }
            n.rows.push_back({parseList(Stop::line, Alphabet::italic)});
        }
        if (_failed)
            return {};
        if (n.rows.back()[0].empty())
            n.rows.pop_back();
        if (n.rows.size() == 1)
            return std::move(n.rows[0][0]);
        return List{std::move(n)};
    }
    enum class Token { end, ch, command };

    ParseResult fail(const QString &why)
    {
        ParseResult r;
        r.error = why;
        return r;
    }

    // Keeps the first message, since errors raised while the calls unwind are mere consequences of
    // it. Returns false so that a bool method can write "return error(...)".
    bool error(const QString &why)
    {
        if (!_failed) {
            _failed = true;
            _error = why;
        }
        return false;
    }

    // One budget for the whole formula, not per list, and nothing is ever given back. The array
    // built by lines() and the empty bases built by attachScript() are not counted.
    bool countNode()
    {
        if (++_nodes > _b.maxNodes)
            return error(QStringLiteral("too many atoms"));
        return true;
    }

    // Blanks mean nothing between atoms. "\%" is not mistaken for a comment, because
    // takeCommandName() consumes the sign together with its backslash. The contents of \text must
    // not be read through this, or their spaces would be lost.
    void skipBlanks()
    {
        while (_i < _s.size()) {
            const QChar c = _s[_i];
            if (c == u'%') { // a comment runs to the end of the line
                while (_i < _s.size() && _s[_i] != u'\n')
                    ++_i;
            } else if (c.isSpace()) {
                ++_i;
            } else {
                break;
            }
        }
    }

    // Joins a surrogate pair into one code point and returns a lone surrogate as it is. At the end
    // of the text it gives 0.
    char32_t peekChar() const
    {
        if (_i >= _s.size())
            return 0;
        const QChar c = _s[_i];
        if (c.isHighSurrogate() && _i + 1 < _s.size() && _s[_i + 1].isLowSurrogate())
            return QChar::surrogateToUcs4(c, _s[_i + 1]);
        return c.unicode();
    }

    // Moves two units for a character above U+FFFF. It steps forward even at the end of the text,
    // so callers check _i first.
    char32_t takeChar()
    {
        const char32_t c = peekChar();
        _i += c > 0xFFFF ? 2 : 1;
        return c;
    }

    // A command's name after its backslash: letters, or one other character.
    QString takeCommandName()
    {
        // Expects _i on the backslash. "\alpha2" gives "alpha" and leaves the "2"; "\," gives ",";
        // a backslash that ends the text gives an empty name, which command() reports. Blanks
        // after a word stay unread.
        ++_i; // the backslash
        if (_i >= _s.size())
            return QString();
        const qsizetype start = _i;
        if (isLetter(_s[_i].unicode())) {
            while (_i < _s.size() && isLetter(_s[_i].unicode()))
                ++_i;
        } else {
            takeChar();
        }
        return _s.mid(start, _i - start);
    }

    // Bounds the recursion, and with it the use of the call stack. After a refusal leave() is not
    // called and the count stays raised, which no longer matters because the formula has failed.
    bool enter()
    {
        if (++_depth > _b.maxDepth)
            return error(QStringLiteral("nested too deeply"));
        return true;
    }
    void leave() { --_depth; }

    // A list of atoms up to its end (the end of the formula, a closing brace
    // or bracket, \right, or the end of an array cell).
    List parseList(Stop stop, Alphabet alphabet)
    {
        // A closing brace or bracket is consumed here. "&", \\, \end and \right are left at the
        // cursor, because the caller must see which one it was or read what follows it. The
        // alphabet is passed down by value, so a switch made for an inner list ends with that
        // list.
        List list;
        if (!enter())
            return list;
        while (!_failed) {
            skipBlanks();
            if (_i >= _s.size()) {
                // The end of the text may close a line; for the other kinds of list it means that
                // something was left open.
                if (stop == Stop::brace)
                    error(QStringLiteral("unbalanced braces"));
                else if (stop == Stop::right)
                    error(QStringLiteral("\\left without \\right"));
                else if (stop == Stop::bracket)
                    error(QStringLiteral("unclosed optional argument"));
                else if (stop == Stop::cell)
                    error(QStringLiteral("unclosed environment"));
                break;
            }
            const QChar c = _s[_i];
            if (c == u'}') {
                if (stop != Stop::brace)
                    error(QStringLiteral("unbalanced braces"));
                else
                    ++_i;
                break;
            }
            // Within braces stop is brace, so an index can hold a bracket of its own: in
            // "\sqrt[{]}]{x}" the first "]" is an atom and the second closes the index.
            if (c == u']' && stop == Stop::bracket) {
                ++_i;
                break;
            }
            // A script is stored on the node before it and not as an atom of the list.
            if (c == u'^' || c == u'_') {
                ++_i;
                attachScript(list, c == u'^', alphabet);
                continue;
            }
            if (c == u'\'') {
                // The font's prime is drawn raised already: it is set as it is.
                ++_i;
                // The prime is an atom of its own and not a superscript, so a "^" after it belongs
                // to the prime: "f'^2" is no double superscript.
                if (!countNode())
                    break;
                list.push_back(character(0x2032, Alphabet::roman));
                continue;
            }
            if (c == u'&') {
                if (stop != Stop::cell)
                    error(QStringLiteral("misplaced &"));
                break; // the array reads the separator
            }
            if (c == u'\\') {
                // The name must be read to know whether it is a terminator; if it is, the cursor
                // goes back so that the caller reads it again.
                const qsizetype at = _i;
                const QString name = takeCommandName();
                if (name == QLatin1String("\\") || name == QLatin1String("end")) {
                    _i = at;
                    if (stop != Stop::cell && !(stop == Stop::line && name == QLatin1String("\\")))
                        error(name == QLatin1String("end") ? QStringLiteral("\\end without \\begin")
                                                           : QStringLiteral("misplaced \\\\"));
                    break;
                }
                if (name == QLatin1String("right")) {
                    _i = at;
                    if (stop != Stop::right)
                        error(QStringLiteral("\\right without \\left"));
                    break;
                }
                // \middle must stand directly in the fenced list. In braces inside that list stop
                // is brace, and it is refused.
                if (name == QLatin1String("middle") && stop != Stop::right) {
                    error(QStringLiteral("\\middle outside \\left...\\right"));
                    break;
                }
                command(list, name, alphabet);
                continue;
            }
            if (!countNode())
                break;
            if (c == u'{') {
                ++_i;
                // The group is a single atom, so a script after it applies to the whole: in
                // "{ab}^2" the 2 sits on the group and not on b.
                Node n;
                n.kind = Node::Kind::group;
                n.body = parseList(Stop::brace, alphabet);
                list.push_back(std::move(n));
                continue;
            }
            if (c == u'$' || c == u'#') {
                error(QStringLiteral("character not allowed in math"));
                break;
            }
            list.push_back(character(takeChar(), alphabet));
        }
        leave();
        return list;
    }

    Node character(char32_t ch, Alphabet alphabet)
    {
        Node n;
        n.kind = Node::Kind::symbol;
        if (ch == '-')
            ch = 0x2212;
        else if (ch == '*')
            ch = 0x2217;
        else if (ch == '~') {
            n.kind = Node::Kind::space;
            n.mu = 6;
            return n;
        }
        n.ch = ch;
        n.atom = classOf(ch);
        // Letters take the alphabet in force; lower-case Greek is italic
        // unless set upright; everything else is upright.
        if (isLetter(ch))
            n.alphabet = alphabet;
        else if (isGreekLower(ch))
            n.alphabet = alphabet == Alphabet::roman ? Alphabet::roman
                         : alphabet == Alphabet::bold || alphabet == Alphabet::boldItalic ? Alphabet::boldItalic
                                                                                         : Alphabet::italic;
        else if (ch >= '0' && ch <= '9' && (alphabet == Alphabet::bold || alphabet == Alphabet::blackboard))
            n.alphabet = alphabet;
        else
            n.alphabet = Alphabet::roman;
        // A typed ∑ or ∫ becomes the same kind of node that \sum or \int makes. Of these signs,
        // the sum and the product take limits above and below by default, and the integrals do
        // not.
        if (ch == 0x2211 || ch == 0x220F || ch == 0x222B || ch == 0x222C || ch == 0x222D || ch == 0x222E) {
            n.kind = Node::Kind::bigOperator;
            n.atom = AtomClass::op;
            n.limitsByDefault = ch == 0x2211 || ch == 0x220F;
        }
        return n;
    }

    // One argument: a braced group, or a single character or argument-free
    // command.
    List argument(Alphabet alphabet, bool mathScript = false)
    {
        // Contents in braces come back as a bare list with no group around them. Without braces
        // one character is taken: "\frac12" reads "1" and then "2", and "x^23" raises the 2 alone.
        // mathScript changes nothing but the wording of an error.
        List out;
        skipBlanks();
        if (_i >= _s.size()) {
            error(QStringLiteral("missing argument"));
            return out;
        }
        const QChar c = _s[_i];
        if (c == u'{') {
            ++_i;
            return parseList(Stop::brace, alphabet);
        }
        if (c == u'}' || c == u'^' || c == u'_' || c == u'&' || c == u'$' || c == u'#') {
            error(QStringLiteral("missing argument"));
            return out;
        }
        if (c == u'\\') {
            const qsizetype at = _i;
            const QString name = takeCommandName();
            const auto it = commands().constFind(name);
            if (it == commands().constEnd()) {
                error(QStringLiteral("unknown command \\") + name);
                return out;
            }
            const Cmd k = it->cmd;
            // A command outside these four kinds needs braces around it: "x^\alpha" passes,
            // "x^\frac12" is refused and "x^{\frac12}" passes.
            if (k != Cmd::symbol && k != Cmd::bigOp && k != Cmd::function && k != Cmd::space) {
                error(mathScript ? QStringLiteral("command with arguments as a script")
                                 : QStringLiteral("command with arguments as an argument"));
                return out;
            }
            _i = at;
            takeCommandName();
            // No node is counted on this path, because command() counts one itself.
            if (!enter())
                return out;
            command(out, name, alphabet);
            leave();
            return out;
        }
        if (!countNode())
            return out;
        out.push_back(character(takeChar(), alphabet));
        return out;
    }

    // Called with the cursor just past "^" or "_". The argument is read into a list of its own and
    // then moved onto the last node, so the list does not grow while the base is referred to.
    void attachScript(List &list, bool sup, Alphabet alphabet)
    {
        // A script with nothing to sit on gets an empty group as its base: "^2" at the start of a
        // list, or a script after a space or a style change.
        if (list.empty() || list.back().kind == Node::Kind::styleChange || list.back().kind == Node::Kind::space) {
            Node empty;
            empty.kind = Node::Kind::group;
            list.push_back(std::move(empty));
        }
        Node &base = list.back();
        // An atom has one slot for each kind of script. "x_1^2" and "x^2_1" give the same node and
        // "x^1^2" is refused, but "{x^1}^2" passes because the group is a new base.
        if (sup ? base.hasSup : base.hasSub) {
            error(sup ? QStringLiteral("double superscript") : QStringLiteral("double subscript"));
            return;
        }
        // Counts scripts within scripts: in "x^{y^z}" the z is read at depth 2. The count drops
        // again once the argument is read, so scripts side by side do not add up.
        if (++_scriptDepth > _b.maxScriptDepth) {
            error(QStringLiteral("scripts nested too deeply"));
            return;
        }
        List arg = argument(alphabet, true);
        --_scriptDepth;
        Node &target = list.back();
        if (sup) {
            target.sup = std::move(arg);
            target.hasSup = true;
        } else {
            target.sub = std::move(arg);
            target.hasSub = true;
        }
    }

    // Takes one character or one command, after blanks. True with out at 0 means the null
    // delimiter "."; false means that the error is already set, so callers just return.
    bool readDelimiter(char32_t &out)
    {
        skipBlanks();
        if (_i >= _s.size())
            return error(QStringLiteral("missing delimiter"));
        if (_s[_i] == u'\\') {
            const QString name = takeCommandName();
            if (!delimiterOf(name, true, out))
                return error(QStringLiteral("not a delimiter: \\") + name);
            return true;
        }
        const QString one(_s[_i]);
        ++_i;
        if (!delimiterOf(one, false, out))
            return error(QStringLiteral("not a delimiter: ") + one);
        return true;
    }

    // The braced name of \begin and \end.
    QString environmentName()
    {
        skipBlanks();
        if (_i >= _s.size() || _s[_i] != u'{') {
            error(QStringLiteral("missing environment name"));
            return QString();
        }
        const qsizetype close = _s.indexOf(u'}', _i);
        // The distance counts from the opening brace, so a name may have up to 31 characters
        // before trimming.
        if (close < 0 || close - _i > 32) {
            error(QStringLiteral("unclosed environment name"));
            return QString();
        }
        const QString name = _s.mid(_i + 1, close - _i - 1).trimmed();
        _i = close + 1;
        return name;
    }

    // Called after \begin. Each cell is a list that stops in front of its separator; the loop
    // reads that separator and goes on to the next cell, the next row or the end. Rows may differ
    // in length and are not padded: "a&b\\c" gives rows of two cells and one. An environment with
    // nothing in it still gives one row with one empty cell.
    void environment(List &list)
    {
        const QString name = environmentName();
        if (_failed)
            return;
        Node n;
        n.kind = Node::Kind::array;
        n.atom = AtomClass::inner;
        // The kind, then the left and right delimiters. Zero stands for none, so cases has its
        // brace on the left alone.
        static const QHash<QString, std::tuple<ArrayKind, char32_t, char32_t>> kinds = {
            {QStringLiteral("matrix"), {ArrayKind::matrix, 0, 0}},
            {QStringLiteral("pmatrix"), {ArrayKind::matrix, '(', ')'}},
            {QStringLiteral("bmatrix"), {ArrayKind::matrix, '[', ']'}},
            {QStringLiteral("Bmatrix"), {ArrayKind::matrix, '{', '}'}},
            {QStringLiteral("vmatrix"), {ArrayKind::matrix, '|', '|'}},
            {QStringLiteral("Vmatrix"), {ArrayKind::matrix, 0x2016, 0x2016}},
            {QStringLiteral("cases"), {ArrayKind::cases, '{', 0}},
            {QStringLiteral("aligned"), {ArrayKind::aligned, 0, 0}},
            {QStringLiteral("array"), {ArrayKind::array, 0, 0}},
        };
        const auto it = kinds.constFind(name);
        if (it == kinds.constEnd()) {
            error(QStringLiteral("unknown environment ") + name);
            return;
        }
        std::tie(n.arrayKind, n.left, n.right) = *it;
        // In an array the preamble sets the limit for each row: "c|cl" allows 3 cells. The other
        // environments allow the maximum of the bounds.
        int columns = _b.maxColumns;
        if (n.arrayKind == ArrayKind::array) {
            n.text = preamble();
            if (_failed)
                return;
            columns = int(n.text.count(u'l') + n.text.count(u'c') + n.text.count(u'r'));
        }
        if (!enter())
            return;
        std::vector<List> row;
        int cells = 0;
        while (!_failed) {
            // Each cell starts in italic, whatever alphabet is in force around the environment.
            List cell = parseList(Stop::cell, Alphabet::italic);
            // Past this test _i lies inside the text, so the separator can be read without a
            // check: a cell that meets the end of the text has failed already.
            if (_failed)
                break;
            row.push_back(std::move(cell));
            if (int(row.size()) > columns) {
                error(QStringLiteral("too many columns"));
                break;
            }
            // Totalled over all rows, 50 × 20 = 1000 cells with the default bounds.
            if (++cells > _b.maxRows * _b.maxColumns) {
                error(QStringLiteral("array too large"));
                break;
            }
            // parseList stopped at "&", "\\" or "\end".
            if (_s[_i] == u'&') {
                ++_i;
                continue;
            }
            const QString cmd = takeCommandName();
            if (cmd == QLatin1String("\\")) {
                n.rows.push_back(std::move(row));
                // A moved-from vector has no promised contents, so it is emptied before the next
                // row uses it.
                row.clear();
                if (int(n.rows.size()) > _b.maxRows) {
                    error(QStringLiteral("too many rows"));
                    break;
                }
                continue;
            }
            // \end
            const QString closing = environmentName();
            if (_failed)
                break;
            // The first \end met here belongs to this environment, since a nested one consumes its
            // own while its cell is being read. A different name is therefore an error and not a
            // sign of nesting.
            if (closing != name) {
                error(QStringLiteral("\\begin{%1} ended by \\end{%2}").arg(name, closing));
                break;
            }
            // A last row of one empty cell (after a final \\) is no row.
            if (!(row.size() == 1 && row[0].empty() && !n.rows.empty()))
                n.rows.push_back(std::move(row));
            break;
        }
        leave();
        if (!_failed)
            list.push_back(std::move(n));
    }

    // The column letters of an array ({c|cl}): l, c and r, with | for a
    // rule; blanks dropped.
    QString preamble()
    {
        skipBlanks();
        if (_i >= _s.size() || _s[_i] != u'{') {
            error(QStringLiteral("array without columns"));
            return QString();
        }
        QString out;
        int columns = 0;
        for (++_i; _i < _s.size() && _s[_i] != u'}'; ++_i) {
            const QChar c = _s[_i];
            if (c.isSpace())
                continue;
            if (c != u'l' && c != u'c' && c != u'r' && c != u'|') {
                error(QStringLiteral("unknown array column ") + c);
                return QString();
            }
            // Bars are kept in the text but are not columns, so "{c|cl}" counts 3.
            if (c != u'|' && ++columns > _b.maxColumns) {
                error(QStringLiteral("too many columns"));
                return QString();
            }
            // Caps the text as a whole, since bars escape the column count. With 20 columns
            // allowed, the 43rd letter or bar is refused.
            if (out.size() > 2 * _b.maxColumns + 1) {
                error(QStringLiteral("too many rules"));
                return QString();
            }
            out += c;
        }
        if (_i >= _s.size()) {
            error(QStringLiteral("unclosed array columns"));
            return QString();
        }
        ++_i;
        // A preamble of bars alone, such as "{||}", is closed properly but has no column.
        if (columns == 0)
            error(QStringLiteral("array without columns"));
        return out;
    }

    // Runs a command whose name has been read, so _i stands just after the name. The list is
    // passed in because \limits and \nolimits change its last node, while the other commands
    // append theirs. Each known command costs one node of the budget, whether or not it appends
    // one.
    void command(List &list, const QString &name, Alphabet alphabet)
    {
        if (name.isEmpty()) {
            error(QStringLiteral("lone backslash"));
            return;
        }
        const auto it = commands().constFind(name);
        if (it == commands().constEnd()) {
            error(QStringLiteral("unknown command \\") + name);
            return;
        }
        if (!countNode())
            return;
        const Command &c = *it;
        Node n;
        n.atom = c.atom;
        switch (c.cmd) {
        case Cmd::symbol:
            list.push_back(symbol(c, alphabet));
            return;
        case Cmd::bigOp:
            n.kind = Node::Kind::bigOperator;
            n.ch = c.ch;
            n.limitsByDefault = c.value > 0;
            list.push_back(std::move(n));
            return;
        case Cmd::function:
            n.kind = Node::Kind::operatorName;
            // The name is the content and body stays empty; \operatorname does the opposite and
            // fills body. Code that handles this kind of node has to deal with both.
            n.text = name;
            n.limitsByDefault = c.value > 0;
            list.push_back(std::move(n));
            return;
        case Cmd::operatorName:
            n.kind = Node::Kind::operatorName;
            n.atom = AtomClass::op;
            n.body = argument(Alphabet::roman);
            list.push_back(std::move(n));
            return;
        case Cmd::frac: case Cmd::dfrac: case Cmd::tfrac: case Cmd::binom:
            list.push_back(fraction(std::move(n), c.cmd, alphabet));
            return;
        case Cmd::sqrt: case Cmd::arrow:
            list.push_back(withOptionalArgument(std::move(n), c, alphabet));
            return;
        case Cmd::left:
            fenced(list, std::move(n), alphabet);
            return;
        case Cmd::middle:
            n.kind = Node::Kind::delimiter;
            n.atom = AtomClass::rel;
            n.size = 0; // grows with the fenced list
            if (readDelimiter(n.ch))
                list.push_back(std::move(n));
            return;
        case Cmd::big:
            n.kind = Node::Kind::delimiter;
            // 1 to 4, from \big to \Bigg. The class that the suffix chose is already in n.atom.
            n.size = std::uint8_t(c.value);
            if (readDelimiter(n.ch))
                list.push_back(std::move(n));
            return;
        case Cmd::accent: case Cmd::overline: case Cmd::underline:
            n.kind = c.cmd == Cmd::accent ? Node::Kind::accent
                     : c.cmd == Cmd::overline ? Node::Kind::overline
                                              : Node::Kind::underline;
            n.ch = c.ch;
            // Size serves here as a flag: 1 marks \widehat and \widetilde, which otherwise have
            // the same character as \hat and \tilde.
            n.size = name.startsWith(QLatin1String("wide")) ? 1 : 0;
            n.body = argument(alphabet);
            list.push_back(std::move(n));
            return;
        case Cmd::text:
            n.kind = Node::Kind::text;
            n.text = textArgument();
            if (!_failed)
                list.push_back(std::move(n));
            return;
        case Cmd::alphabet:
            n.kind = Node::Kind::group;
            // The new alphabet replaces the one in force and does not combine with it: in
            // "\mathbf{a\mathrm{b}}" the b is upright and not bold.
            n.body = argument(c.alphabet);
            list.push_back(std::move(n));
            return;
        case Cmd::space:
            n.kind = Node::Kind::space;
            n.mu = c.value;
            list.push_back(std::move(n));
            return;
        case Cmd::begin:
            environment(list);
            return;
        case Cmd::style:
            n.kind = Node::Kind::styleChange;
            n.level = StyleLevel(int(c.value));
            list.push_back(std::move(n));
            return;
        case Cmd::limits: case Cmd::nolimits:
            placeLimits(list, c.cmd == Cmd::limits ? Limits::above : Limits::beside);
            return;
        case Cmd::brace:
            n.kind = Node::Kind::brace;
            n.ch = c.ch;
            n.limits = Limits::above;
            n.body = argument(alphabet);
            list.push_back(std::move(n));
            return;
        case Cmd::boxed: case Cmd::cancel:
            n.kind = c.cmd == Cmd::boxed ? Node::Kind::boxed : Node::Kind::cancel;
            n.body = argument(alphabet);
            list.push_back(std::move(n));
            return;
        case Cmd::negate:
            negation(list, std::move(n), alphabet);
            return;
        case Cmd::right: case Cmd::end:
            error(QStringLiteral("misplaced \\") + name);
            return;
        }
    }

    // A symbol of the command's table, upright or italic after its own
    // alphabet and the one in force.
    Node symbol(const Command &c, Alphabet alphabet)
    {
        // Lower-case Greek is italic, upright under \mathrm and bold italic under \boldsymbol. The
        // other symbols stay upright under every alphabet.
        Node n = character(c.ch, c.alphabet == Alphabet::italic ? (alphabet == Alphabet::roman ? Alphabet::roman : Alphabet::italic)
                                                                : Alphabet::roman);
        if (c.alphabet == Alphabet::italic && alphabet == Alphabet::boldItalic)
            n.alphabet = Alphabet::boldItalic;
        // character() judges by the code point alone, so the table's class is put back: \perp and
        // \bot share U+22A5, yet the first is a relation and the second an ordinary atom.
        n.atom = c.atom;
        n.kind = Node::Kind::symbol;
        return n;
    }

    // \frac, \dfrac, \tfrac and \binom with their two arguments.
    Node fraction(Node n, Cmd cmd, Alphabet alphabet)
    {
        n.kind = Node::Kind::fraction;
        n.atom = cmd == Cmd::binom ? AtomClass::inner : AtomClass::ord;
        n.withBar = cmd != Cmd::binom;
        if (cmd == Cmd::binom) {
            n.left = '(';
            n.right = ')';
        }
        // \frac and \binom also get the level text below, but it does not apply while forcedStyle
        // is false.
        n.forcedStyle = cmd == Cmd::dfrac || cmd == Cmd::tfrac;
        n.level = cmd == Cmd::dfrac ? StyleLevel::display : StyleLevel::text;
        n.body = argument(alphabet);
        if (!_failed)
            n.second = argument(alphabet);
        return n;
    }

    // An optional argument in brackets (a root's index, the label under an
    // arrow), then the argument.
    Node withOptionalArgument(Node n, const Command &c, Alphabet alphabet)
    {
        // "\sqrt[3]{x}" gives 3 in second and x in body, while "\sqrt{x}" leaves second empty. For
        // \xrightarrow the bracket holds the label below the arrow and the braces the one above.
        // Blanks are skipped before the test, so "\sqrt [3]{x}" reads the same.
        n.kind = c.cmd == Cmd::sqrt ? Node::Kind::radical : Node::Kind::arrow;
        n.ch = c.ch;
        skipBlanks();
        if (_i < _s.size() && _s[_i] == u'[') {
            ++_i;
            n.second = parseList(Stop::bracket, alphabet);
        }
        if (!_failed)
            n.body = argument(alphabet);
        return n;
    }

    // \left, the list it fences, \right.
    void fenced(List &list, Node n, Alphabet alphabet)
    {
        // The body may hold further \left pairs, each of which takes its own \right while it is
        // read. parseList() stops in front of the \right of this pair, so the command is consumed
        // here before its delimiter. "\left.x\right|" ends with 0 on the left and a bar on the
        // right.
        n.kind = Node::Kind::fenced;
        n.atom = AtomClass::inner;
        if (!readDelimiter(n.left))
            return;
        n.body = parseList(Stop::right, alphabet);
        if (_failed)
            return;
        takeCommandName(); // \right
        if (!readDelimiter(n.right))
            return;
        list.push_back(std::move(n));
    }

    // \limits and \nolimits, on the operator just before them.
    void placeLimits(List &list, Limits limits)
    {
        if (list.empty() || (list.back().kind != Node::Kind::bigOperator &&
                             list.back().kind != Node::Kind::operatorName)) {
            error(QStringLiteral("limits controls must follow an operator"));
            return;
        }
        list.back().limits = limits;
    }

    // \not: a relation with a character of its own struck through is that
    // character (\not= is \neq); anything else is drawn struck.
    void negation(List &list, Node n, Alphabet alphabet)
    {
        List arg = argument(alphabet);
        if (_failed)
            return;
        // The node found in the argument is reused, so it keeps its class and alphabet: "\not\in"
        // changes U+2208 to U+2209 and stays a relation. A symbol that carries scripts is not
        // replaced but struck as a whole.
        if (arg.size() == 1 && arg[0].kind == Node::Kind::symbol && !arg[0].hasSup && !arg[0].hasSub) {
            if (const char32_t negated = negationOf(arg[0].ch)) {
                arg[0].ch = negated;
                list.push_back(std::move(arg[0]));
                return;
            }
        }
        n.kind = Node::Kind::negated;
        // A single struck atom keeps its class, and with it the spacing to its neighbours; an
        // empty argument or several atoms count as ordinary.
        n.atom = arg.size() == 1 ? arg[0].atom : AtomClass::ord;
        n.body = std::move(arg);
        list.push_back(std::move(n));
    }

    // The text of \text{...}: characters as they are, braces grouping, the
    // escaped specials.
    QString textArgument()
    {
        // Scans the text itself instead of using parseList(), because blanks are content here.
        // Inner braces are counted and dropped: "\text{a{b}c}" gives "abc". The scan ends at the
        // brace that brings depth back to 0.
        skipBlanks();
        if (_i >= _s.size() || _s[_i] != u'{') {
            error(QStringLiteral("\\text needs a braced argument"));
            return QString();
        }
        ++_i;
        QString out;
        int depth = 1;
        while (_i < _s.size()) {
            const QChar c = _s[_i];
            if (c == u'{') {
                // This count starts at 1 for each \text and is separate from _depth, though both
                // are held to the same bound.
                if (++depth > _b.maxDepth) {
                    error(QStringLiteral("nested too deeply"));
                    return QString();
                }
                ++_i;
            } else if (c == u'}') {
                ++_i;
                if (--depth == 0)
                    return out;
            } else if (c == u'\\') {
                const QString name = takeCommandName();
                static const QString escaped = QStringLiteral("{}$%&#_ ");
                if (name.size() == 1 && escaped.contains(name[0])) {
                    out += name;
                } else if (name == QLatin1String("textbackslash")) {
                    out += u'\\';
                } else if (const char16_t mark = textAccentOf(name)) {
                    const QString base = accentBase(isLetter(name[0].unicode()));
                    if (_failed)
                        return QString();
                    // The mark goes after its letter, and the pair is composed where Unicode has a
                    // single character for it: "\'a" makes "a" plus U+0301, which becomes U+00E1.
                    // Without such a character the pair stays as it is.
                    out += (base + QChar(mark)).normalized(QString::NormalizationForm_C);
                } else if (name == QLatin1String("i") || name == QLatin1String("j")) {
                    out += QChar(name == QLatin1String("i") ? 0x131 : 0x237);
                } else {
                    error(QStringLiteral("unknown command in text \\") + name);
                    return QString();
                }
            } else if (c == u'$' || c == u'^' || c == u'_' || c == u'&' || c == u'#' || c == u'%') {
                // "%" starts no comment here, unlike in math; to appear in the text it must be
                // written "\%".
                error(QStringLiteral("math character in text"));
                return QString();
            } else if (c == u'~') {
                out += QChar(0xA0);
                ++_i;
            } else {
                // Line breaks and tabs become plain spaces, and runs of them are not merged. A
                // surrogate pair is copied one unit at a time and stays together.
                out += c.isSpace() ? QChar(u' ') : c;
                ++_i;
            }
        }
        error(QStringLiteral("unbalanced braces"));
        return QString();
    }

    // The letter under a text accent: a character, \i or \j (the dotless
    // letters), or one of them in braces (nothing in the braces: the accent
    // alone). A named
    // accent (\c, \v) is followed by blanks as any command word is.
    QString accentBase(bool afterWord)
    {
        // After a word such as \c the blank just ends the name, so "\c c" gives ç. After a sign
        // such as "\'" a blank is refused as the letter.
        if (afterWord)
            skipBlanks();
        const bool braced = _i < _s.size() && _s[_i] == u'{';
        if (braced)
            ++_i;
        QString base;
        if (_i < _s.size() && _s[_i] == u'\\') {
            const QString name = takeCommandName();
            if (name != QLatin1String("i") && name != QLatin1String("j")) {
                error(QStringLiteral("no letter under the accent"));
                return QString();
            }
            // The dotless letters exist to carry accents: under one they are
            // the letter itself.
            base = name;
        } else if (_i < _s.size() && !(braced && _s[_i] == u'}')) {
            const QChar c = _s[_i];
            if (c == u'{' || c == u'}' || c == u'$' || c == u'^' || c == u'_' || c == u'&' || c == u'#' ||
                c == u'%' || c.isSpace()) {
                error(QStringLiteral("no letter under the accent"));
                return QString();
            }
            // Taken as a whole code point, so a letter stored as a surrogate pair is not cut in
            // half.
            const char32_t one = takeChar();
            base = QString::fromUcs4(&one, 1);
        }
        if (braced) {
            // A second letter is caught here: in "\'{ab}" the b stands where the closing brace has
            // to be.
            if (_i >= _s.size() || _s[_i] != u'}') {
                error(QStringLiteral("one letter under an accent"));
                return QString();
            }
            ++_i;
        }
        // Base is still empty here when the text ends right after the accent.
        if (!braced && base.isEmpty())
            error(QStringLiteral("no letter under the accent"));
        return base;
    }

    // The text and the bounds are referred to, not copied, so both must outlive the parser.
    const QString &_s;
    const Bounds &_b;
    // The one cursor, in UTF-16 units. Going back means restoring a saved value, which does not
    // undo nodes counted in between.
    qsizetype _i = 0;
    int _depth = 0;
    // Scripts open around the cursor, a tighter limit than _depth, which covers nested lists and
    // environments as well.
    int _scriptDepth = 0;
    // Never reset, like _failed, so a parser object serves a single formula.
    int _nodes = 0;
    bool _failed = false;
    QString _error;
};

} // namespace

// A new parser for each call: calls share nothing but the constant tables.
ParseResult parse(const QString &latex, const Bounds &bounds) { return Parser(latex, bounds).run(); }

} // namespace tex
