// Writes the handwritten lines that the math reader is measured on: each
// line's LaTeX is laid out as a writer would put it on the page and written
// stroke by stroke with times, in a hand of its own (random start, slant, size,
// wobble, spacing, stroke order, fraction order), into a JSON file of pages.
//
//   math_ink_pen OUTPUT.json [START]
//
// The file is kept in the repository; the tests read it and never write it.
#include "ink_writer.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: math_ink_pen OUTPUT.json [START]\n");
        return 2;
    }
    // Another random start writes the same lines afresh, for a check on lines never looked at.
    const unsigned start = argc == 3 ? unsigned(std::strtoul(argv[2], nullptr, 10)) : 7310421u;
    // Pages of lines; a system of equations is one page.
    const std::vector<QStringList> pages = {
        {"2x+3=11", "2x=8", "x=4"},
        {"3x-5=10", "3x=15", "x=5"},
        {"4y+2=18", "y=4"},
        {"5a-3=2a+9", "3a=12", "a=4"},
        {"x^{2}=9", "x^{2}+2x+1=0", "(x+1)^{2}=0"},
        {"a^{2}+b^{2}=c^{2}", "y=x^{3}-2x", "2^{n}=16"},
        {"x^{2}-4=(x-2)(x+2)", "2^{3}=8", "t^{2}=49"},
        {"\\frac{x}{2}=3", "x=6"},
        {"\\frac{1}{2}+\\frac{1}{3}=\\frac{5}{6}", "\\frac{a}{b}=\\frac{c}{d}"},
        {"y=\\frac{x+1}{x-1}", "\\frac{3}{4}x=6", "\\frac{2x}{3}=8"},
        {"x=\\frac{24}{2}", "\\frac{x^{2}}{4}=1", "\\frac{6}{x}=2", "x=3"},
        {"\\sqrt{16}=4", "\\sqrt{x}=3", "x=9"},
        {"\\sqrt{x+1}=2", "x=\\sqrt{25}", "y=2\\sqrt{x}"},
        {"\\sqrt{a^{2}+b^{2}}=c", "d=\\sqrt{b^{2}-4ac}"},
        {"f(x)=x^{2}", "f'(x)=2x"},
        {"f(x)=3x+1", "f'(x)=3", "f'(2)=12"},
        {"\\frac{dy}{dx}=2x", "\\frac{d}{dx}x^{3}=3x^{2}", "y'=4x^{3}"},
        {"\\int xdx", "\\int 2xdx=x^{2}+c"},
        {"\\int x^{2}dx=\\frac{x^{3}}{3}+c", "\\int 3dx=3x+c"},
        {"2x+y=7", "x-y=2"},
        {"x+y=10", "x-y=4"},
        {"3a+b=11", "a-b=1"},
        {"x+2y=8", "2x-y=1"},
        {"x<5", "2x+1>7", "x>3"},
        {"3n-1<8", "n<3"},
        {"5t+10=0", "t=-2"},
        {"(a+b)^{2}=a^{2}+2ab+b^{2}"},
        {"y=-2x+6", "x=-3", "10-x=7"},
        {"a=\\frac{b+c}{2}", "c^{2}-9=0"},
        {"\\alpha+\\beta=90", "\\alpha=2\\beta", "\\beta=30"},
        {"\\theta=\\frac{\\pi}{2}", "2\\theta=\\pi"},
        {"x\\neq 0", "x\\leq 4", "y\\geq 2"},
        {"x^{2}=9", "x=\\pm 3"},
        {"2[x+3]=10", "[a+b]^{2}=c"},
        {"\\beta^{2}=4", "\\theta\\leq\\pi", "\\sqrt{\\alpha}=3"},
        {"\\sum x=12", "\\sum a^{2}=30", "\\sum n=10"},
        // Written after the reader was measured on the lines above.
        {"3\\times 4=12", "2\\cdot 5=10", "12\\div 3=4"},
        {"a\\times b=ba", "6\\div 2\\cdot 3=9", "x\\cdot y=10"},
        {"|x|=3", "|x-2|=5", "|-4|=4"},
        {"\\{a,b,c\\}", "\\{x|x>0\\}"},
        {"x=2.5", "0.5x=3", "3.14\\cdot 2=6.28"},
        {"x=2{,}5", "1{,}5+2{,}5=4", "y=0{,}25x"},
        {"2\\times 0.5=1", "|x|\\div 2=4", "f(x,y)=x+y"},
        {"x_{1}=2", "x_{1}+x_{2}=5", "a_{n}=2n+1"},
        {"a_{1}=3", "y_{0}=x_{0}^{2}", "t_{2}-t_{1}=4"},
        {"\\int_{0}^{1}xdx", "\\int_{1}^{2}2xdx=3"},
        {"\\sum_{n=1}^{3}n=6", "\\sum_{n=1}^{4}2n=20"},
        // Written before the reader knew a subscript and an exponent on one symbol.
        {"x_{1}^{2}+x_{2}^{2}=13", "a_{n}^{2}=9", "t_{0}^{3}=8"},
        {"y_{1}^{2}=4", "b_{0}^{2}-c=1"},
    };
    // The hand: rounder, more upright on average, wobblier than the shapes.
    ink_writer::Hand hand;
    hand.slant = 0.06;
    hand.slantSpread = 0.24;
    hand.widthSpread = 0.25;
    hand.jitter = 0.045;
    hand.reverseChance = 0.2;
    hand.reorderChance = 0.3;
    const ink_writer::Shapes shapes = ink_writer::teamShapes();
    ink_writer::Writer writer(shapes, hand, start);
    std::vector<ink_writer::Page> written;
    for (const QStringList &lines : pages)
        written.push_back(writer.page(lines));
    return ink_writer::savePages(QString::fromLocal8Bit(argv[1]), written) ? 0 : 1;
}
