#pragma once

#include <QString>

#include <cstdint>
#include <vector>

// TeX math notation read into a tree. Qt Core only: the study server links
// it to check the formulas it writes.
namespace tex {

// TeX's atom classes; they decide the spacing between neighbours.
enum class AtomClass : std::uint8_t { ord, op, bin, rel, open, close, punct, inner };

// The alphabet a letter is set in.
enum class Alphabet : std::uint8_t { italic, roman, bold, boldItalic, blackboard, calligraphic };

// The four styles of TeX, display first.
enum class StyleLevel : std::uint8_t { display, text, script, scriptScript };

enum class Limits : std::uint8_t { automatic, above, beside };

// matrix: centred columns; cases: left-aligned, a brace on the left;
// aligned: pairs of right- and left-aligned columns; array: the columns of
// its preamble (Node::text); lines: the rows of a formula broken by \\, one
// centred column in the formula's own style.
enum class ArrayKind : std::uint8_t { matrix, cases, aligned, array, lines };

struct Node;
using List = std::vector<Node>;

struct Node {
    enum class Kind : std::uint8_t {
        symbol,       // ch in alphabet, of class atom
        bigOperator,  // ch (∑, ∫, ...), limits
        group,        // body, as one ordinary atom
        fraction,     // body over second; withBar false for a binomial (then left, right are its delimiters)
        radical,      // body, second: the index (empty for a square root)
        fenced,       // \left left body \right right (0: the null delimiter ".")
        delimiter,    // a fixed-size delimiter ch (\big and friends): size 1 to 4
        operatorName, // body set upright (\sin, \operatorname{...}), limits
        accent,       // ch over body
        overline,     // body
        underline,    // body
        text,         // text, set upright as it is
        space,        // mu (18 to the em; negative narrows)
        array,        // rows of cells, arrayKind, left and right delimiters; text: the preamble of an array
        styleChange,  // level: the rest of the list is set in that style
        brace,        // body with a brace ch stretched over (U+23DE) or under (U+23DF) it; scripts set as limits
        boxed,        // body in a frame
        negated,      // body (one atom without a negated character of its own) struck through
        cancel,       // body crossed out from its bottom left to its top right
        arrow,        // an arrow ch stretched under body and over second
    };

    Kind kind = Kind::symbol;
    AtomClass atom = AtomClass::ord;
    Alphabet alphabet = Alphabet::italic;
    StyleLevel level = StyleLevel::text;   // styleChange; fraction: forced style of \dfrac, \tfrac
    bool forcedStyle = false;              // fraction: level applies
    bool withBar = true;                   // fraction
    Limits limits = Limits::automatic;     // bigOperator, operatorName
    bool limitsByDefault = false;          // bigOperator, operatorName: above and below in display style
    ArrayKind arrayKind = ArrayKind::matrix;
    std::uint8_t size = 0;                 // delimiter
    char32_t ch = 0;
    char32_t left = 0, right = 0;
    float mu = 0;
    QString text;
    List body, second;
    std::vector<std::vector<List>> rows;
    // Scripts attached to this atom.
    bool hasSup = false, hasSub = false;
    List sup, sub;
};

// What a formula may hold at most; past any of these it is refused.
struct Bounds {
    int maxLength = 4096;  // UTF-16 code units
    int maxDepth = 32;     // nested groups and constructions
    int maxScriptDepth = 6;
    int maxNodes = 2000;
    int maxRows = 50;
    int maxColumns = 20;
    // Glyphs, rules and strokes placed, counted at every level of the
    // formula they are carried through: past it the layout is refused.
    std::int64_t maxLayoutWork = 1'000'000;
};

struct ParseResult {
    bool ok = false;
    QString error; // why not (for logs and tests, never shown)
    List list;
};

// Reads a formula (the text between the dollar signs). Never throws:
// unbalanced braces, an unknown command, a \left without \right, an
// unclosed environment, a double superscript or a formula past the bounds
// give ok false.
ParseResult parse(const QString &latex, const Bounds &bounds = {});

} // namespace tex
