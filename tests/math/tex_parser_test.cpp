/*
 * Runs tex::parse on shared formula lists and on strings written here, then checks the returned
 * result: its ok flag, its error text and its list of nodes. Formulas that should parse are
 * checked for success and, for chosen ones, for the exact tree. Those that should fail must leave
 * an error or an empty list, and the stress cases must also name the bound they hit. The same
 * course and malformed lists go through KaTeX in a Node process, so the expectations do not rest
 * on this parser alone.
 */
#include "math/formula_corpus.h"
#include "math/tex.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <functional>

namespace {

using tex::Node;

TEST(TexParser, EveryCourseFormulaParses)
{
    const QStringList corpus = formulaCorpus();
    // Guards the loop below: with an empty or truncated corpus it would pass without checking
    // much.
    EXPECT_GE(corpus.size(), 150);
    for (const QString &f : corpus) {
        const tex::ParseResult r = tex::parse(f);
        EXPECT_TRUE(r.ok) << f.toStdString() << ": " << r.error.toStdString();
        EXPECT_FALSE(r.list.empty()) << f.toStdString();
    }
}

TEST(TexParser, MalformedFormulasFail)
{
    for (const QString &f : malformedFormulas()) {
        const tex::ParseResult r = tex::parse(f);
        EXPECT_FALSE(r.ok) << f.toStdString();
        EXPECT_FALSE(r.error.isEmpty()) << f.toStdString();
        // A failure hands back no partial tree: nodes read before the error must not reach the
        // caller.
        EXPECT_TRUE(r.list.empty()) << f.toStdString();
    }
}

// KaTeX (Debian's package) checks the corpus from outside: it accepts every
// course formula and refuses every malformed one.
TEST(TexParser, KatexAgreesWithTheCorpus)
{
    // Sends the formulas to the script as one JSON array on stdin and returns its output lines,
    // one verdict per formula in the same order. The checks inside are EXPECT, since ASSERT
    // returns without a value and cannot be used in a lambda that returns one; a failed run
    // therefore carries on, and shows up again as a wrong line count below.
    auto verdicts = [](const QStringList &formulas) {
        QProcess node;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Lets Node find modules installed in the system directory. It replaces an inherited
        // NODE_PATH, for the child process alone.
        env.insert(QStringLiteral("NODE_PATH"), QStringLiteral("/usr/share/nodejs"));
        node.setProcessEnvironment(env);
        node.start(QStringLiteral("node"), {QStringLiteral(VELORA_SOURCE_DIR "/tests/math/katex_check.js")});
        EXPECT_TRUE(node.waitForStarted(10000)) << "node is missing: run scripts/setup.sh";
        node.write(QJsonDocument(QJsonArray::fromStringList(formulas)).toJson(QJsonDocument::Compact));
        // Gives the script its end of input; a script that reads stdin to the end would otherwise
        // wait until the timeout.
        node.closeWriteChannel();
        EXPECT_TRUE(node.waitForFinished(60000));
        EXPECT_EQ(node.exitCode(), 0) << node.readAllStandardError().toStdString();
        // The newline after the last verdict would otherwise add an empty entry and make the count
        // one too high.
        return QString::fromUtf8(node.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    };
    const QStringList good = formulaCorpus(), bad = malformedFormulas();
    const QStringList goodVerdicts = verdicts(good), badVerdicts = verdicts(bad);
    // Both counts must match before the loops, which use one index for formula and verdict. They
    // are ASSERT so that a run with no output stops here instead of indexing past the end.
    ASSERT_EQ(goodVerdicts.size(), good.size());
    ASSERT_EQ(badVerdicts.size(), bad.size());
    for (int i = 0; i < good.size(); ++i)
        EXPECT_EQ(goodVerdicts[i], QStringLiteral("ok")) << good[i].toStdString();
    for (int i = 0; i < bad.size(); ++i)
        EXPECT_TRUE(badVerdicts[i].startsWith(QLatin1String("error"))) << bad[i].toStdString();
}

TEST(TexParser, TreeShapes)
{
    {
        const auto r = tex::parse(QStringLiteral("x_1^2"));
        ASSERT_TRUE(r.ok);
        // Scripts belong to the node they follow, so x, 1 and 2 give one top-level node, whatever
        // the order of _ and ^.
        ASSERT_EQ(r.list.size(), 1u);
        const Node &x = r.list[0];
        EXPECT_EQ(x.ch, U'x');
        EXPECT_EQ(x.alphabet, tex::Alphabet::italic);
        ASSERT_TRUE(x.hasSup && x.hasSub);
        EXPECT_EQ(x.sup[0].ch, U'2');
        EXPECT_EQ(x.sub[0].ch, U'1');
        EXPECT_EQ(x.sup[0].alphabet, tex::Alphabet::roman);
    }
    {
        const auto r = tex::parse(QStringLiteral("\\frac12 - \\sqrt[3]{x} \\le \\mathrm{d}"));
        ASSERT_TRUE(r.ok);
        // The five are the fraction, the minus, the radical, the relation and the \mathrm group;
        // spaces make no nodes.
        ASSERT_EQ(r.list.size(), 5u);
        EXPECT_EQ(r.list[0].kind, Node::Kind::fraction);
        // Without braces each argument of \frac is a single character, so 12 splits into 1 over 2.
        EXPECT_EQ(r.list[0].body[0].ch, U'1');
        EXPECT_EQ(r.list[0].second[0].ch, U'2');
        EXPECT_EQ(r.list[1].ch, char32_t(0x2212)); // a minus sign, not a hyphen
        EXPECT_EQ(r.list[1].atom, tex::AtomClass::bin);
        EXPECT_EQ(r.list[2].kind, Node::Kind::radical);
        // What second holds depends on the kind: the denominator of a fraction, the index of a
        // root, the label below an arrow.
        EXPECT_EQ(r.list[2].second[0].ch, U'3');
        EXPECT_EQ(r.list[3].atom, tex::AtomClass::rel);
        // \mathrm makes a node of its own, and the alphabet is set on the symbols in its body.
        EXPECT_EQ(r.list[4].body[0].alphabet, tex::Alphabet::roman);
    }
    {
        const auto r = tex::parse(QStringLiteral("\\sum_{i=1}^n \\int_0^1 \\lim_{x\\to 0} \\sin x"));
        ASSERT_TRUE(r.ok);
        ASSERT_EQ(r.list.size(), 5u);
        EXPECT_TRUE(r.list[0].limitsByDefault);  // \sum: above and below in display style
        EXPECT_FALSE(r.list[1].limitsByDefault); // \int: beside
        EXPECT_EQ(r.list[2].kind, Node::Kind::operatorName);
        EXPECT_TRUE(r.list[2].limitsByDefault);
        EXPECT_EQ(r.list[3].text, QStringLiteral("sin"));
        EXPECT_FALSE(r.list[3].limitsByDefault);
    }
    {
        const auto r = tex::parse(QStringLiteral("\\left\\{ x \\right. \\begin{cases} a & b \\\\ c \\\\ \\end{cases} f'"));
        ASSERT_TRUE(r.ok);
        ASSERT_EQ(r.list.size(), 4u);
        EXPECT_EQ(r.list[0].left, U'{');
        // The dot in \right. stands for no delimiter, stored as 0.
        EXPECT_EQ(r.list[0].right, 0u);
        EXPECT_EQ(r.list[1].arrayKind, tex::ArrayKind::cases);
        EXPECT_EQ(r.list[1].rows.size(), 2u); // the last empty row after \\ is no row
        EXPECT_EQ(r.list[1].rows[0].size(), 2u);
        // The prime is a node after f, not a superscript of it, which is why the list has four
        // entries.
        EXPECT_EQ(r.list[3].ch, char32_t(0x2032)); // the prime
    }
    {
        const auto r = tex::parse(QStringLiteral("\\text{si } x ≥ 0 α"));
        ASSERT_TRUE(r.ok);
        ASSERT_EQ(r.list.size(), 5u);
        // Spaces inside \text are kept, the trailing one included, unlike those between math
        // symbols.
        EXPECT_EQ(r.list[0].text, QStringLiteral("si "));
        EXPECT_EQ(r.list[2].atom, tex::AtomClass::rel);
        // Characters typed directly get the same treatment as commands: ≥ is a relation and α an
        // italic letter.
        EXPECT_EQ(r.list[4].alphabet, tex::Alphabet::italic);
    }
}

TEST(TexParser, BracesArraysFramesArrowsLinesAndAccents)
{
    for (const QString &f : structureFormulas()) {
        const tex::ParseResult r = tex::parse(f);
        EXPECT_TRUE(r.ok) << f.toStdString() << ": " << r.error.toStdString();
    }
    const struct {
        const char *latex;
        std::function<void(const tex::List &)> check;
    } cases[] = {
        {"\\underbrace{a+b}_{n}", [](const tex::List &l) {
             ASSERT_EQ(l.size(), 1u);
             EXPECT_EQ(l[0].kind, Node::Kind::brace);
             EXPECT_EQ(l[0].ch, char32_t(0x23DF));
             EXPECT_EQ(l[0].body.size(), 3u);
             EXPECT_TRUE(l[0].hasSub);
             EXPECT_EQ(l[0].limits, tex::Limits::above); // its scripts go under it
         }},
        {"\\overbrace{x}^{2}", [](const tex::List &l) {
             ASSERT_EQ(l.size(), 1u);
             EXPECT_EQ(l[0].kind, Node::Kind::brace);
             EXPECT_EQ(l[0].ch, char32_t(0x23DE));
             EXPECT_TRUE(l[0].hasSup);
         }},
        {"\\begin{array}{ c | l } 1 & 2 \\\\ 3 \\end{array}", [](const tex::List &l) {
             ASSERT_EQ(l.size(), 1u);
             EXPECT_EQ(l[0].arrayKind, tex::ArrayKind::array);
             // The column specification is stored with its spaces removed but its rules kept.
             EXPECT_EQ(l[0].text, QStringLiteral("c|l"));
             ASSERT_EQ(l[0].rows.size(), 2u);
             EXPECT_EQ(l[0].rows[0].size(), 2u);
             // A short row is not padded to the declared columns. A row with more cells than
             // columns is refused, as the list of misuses below shows.
             EXPECT_EQ(l[0].rows[1].size(), 1u);
         }},
        {"\\boxed{x=1}", [](const tex::List &l) {
             ASSERT_EQ(l.size(), 1u);
             EXPECT_EQ(l[0].kind, Node::Kind::boxed);
             EXPECT_EQ(l[0].body.size(), 3u);
         }},
        {"a \\not= b \\not\\in C \\not < d \\not\\perp e", [](const tex::List &l) {
             // \not merges with the relation after it, so five letters and four relations make
             // nine nodes, with the relations at the odd indexes.
             ASSERT_EQ(l.size(), 9u);
             // A relation with a struck form of its own becomes it.
             EXPECT_EQ(l[1].ch, char32_t(0x2260));
             EXPECT_EQ(l[3].ch, char32_t(0x2209));
             EXPECT_EQ(l[5].ch, char32_t(0x226E));
             for (int i : {1, 3, 5}) {
                 EXPECT_EQ(l[i].kind, Node::Kind::symbol);
                 EXPECT_EQ(l[i].atom, tex::AtomClass::rel);
             }
             // One without is struck through, and stays a relation.
             EXPECT_EQ(l[7].kind, Node::Kind::negated);
             EXPECT_EQ(l[7].atom, tex::AtomClass::rel);
             ASSERT_EQ(l[7].body.size(), 1u);
             EXPECT_EQ(l[7].body[0].ch, char32_t(0x22A5));
         }},
        {"\\cancel{x-2}", [](const tex::List &l) {
             ASSERT_EQ(l.size(), 1u);
             EXPECT_EQ(l[0].kind, Node::Kind::cancel);
             EXPECT_EQ(l[0].body.size(), 3u);
         }},
        {"A \\xrightarrow[u]{f} B \\xrightarrow{} C", [](const tex::List &l) {
             ASSERT_EQ(l.size(), 5u);
             EXPECT_EQ(l[1].kind, Node::Kind::arrow);
             EXPECT_EQ(l[1].atom, tex::AtomClass::rel);
             ASSERT_EQ(l[1].body.size(), 1u);
             EXPECT_EQ(l[1].body[0].ch, U'f'); // above
             ASSERT_EQ(l[1].second.size(), 1u);
             EXPECT_EQ(l[1].second[0].ch, U'u'); // below
             // Empty braces are a valid argument and give an empty body; a left-out [..] gives an
             // empty second.
             EXPECT_TRUE(l[3].body.empty());
             EXPECT_TRUE(l[3].second.empty());
         }},
        {"x + y = 5 \\\\ x - y = 1 \\\\", [](const tex::List &l) {
             ASSERT_EQ(l.size(), 1u);
             EXPECT_EQ(l[0].kind, Node::Kind::array);
             EXPECT_EQ(l[0].arrayKind, tex::ArrayKind::lines);
             ASSERT_EQ(l[0].rows.size(), 2u); // the empty last line is none
             // A row is a list of cells and a cell a list of nodes: without & the whole line is
             // one cell, so the five symbols of the second line sit in rows[1][0].
             EXPECT_EQ(l[0].rows[0].size(), 1u);
             EXPECT_EQ(l[0].rows[1][0].size(), 5u);
         }},
        {"x \\\\", [](const tex::List &l) {
             ASSERT_EQ(l.size(), 1u); // one line: no array
             EXPECT_EQ(l[0].kind, Node::Kind::symbol);
         }},
        {"\\text{\\'a \\`e \\^o \\\"u \\~n \\c{c} \\'{\\i} \\v s \\'{}}", [](const tex::List &l) {
             ASSERT_EQ(l.size(), 1u);
             // The comparison is by code unit, without normalisation, so composed and decomposed
             // letters differ. An accent over empty braces leaves the bare combining mark, here
             // U+0301, and \v skips the space before its letter.
             EXPECT_EQ(l[0].text, QString::fromUtf8("á è ô ü ñ ç í š ") + QChar(0x301));
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.latex);
        const tex::ParseResult r = tex::parse(QString::fromUtf8(c.latex));
        // This ASSERT ends the whole test, whereas one inside a check lambda leaves just that
        // lambda and the next case still runs.
        ASSERT_TRUE(r.ok) << r.error.toStdString();
        c.check(r.list);
    }
    // Misuse of them is refused.
    for (const char *bad : {"\\begin{array}{cc} 1 & 2 & 3 \\end{array}", "\\begin{array}{cx} 1 \\end{array}",
                            "\\begin{array} 1 \\end{array}", "\\begin{array}{} 1 \\end{array}",
                            "\\begin{array}{c 1 \\end{array}", "a \\not", "\\not\\frac{1}{2}", "\\boxed",
                            "\\xrightarrow[a]", "\\xrightarrow[a{b}", "{a \\\\ b}", "\\left( a \\\\ b \\right)",
                            "\\text{\\'}", "\\text{\\'{ab}}", "\\text{\\'\\alpha}", "\\text{\\c}", "\\'a",
                            "\\underbrace", "a \\\\ b &"}) {
        const tex::ParseResult r = tex::parse(QString::fromUtf8(bad));
        EXPECT_FALSE(r.ok) << bad;
        EXPECT_TRUE(r.list.empty()) << bad;
    }
}

// Input past the bounds fails at once: the reason names the bound, and no
// more of the input is read than the bound allows.
TEST(TexParser, StressInputFailsWithinBounds)
{
    // The repeat counts choose which bound is hit. 10,000 braces make 20,001 characters and fail
    // on length; 1,000 make 2,001, which passes the length check and reaches the nesting one.
    auto nested = [](int n, const QString &open, const QString &close) {
        return open.repeated(n) + QStringLiteral("x") + close.repeated(n);
    };
    // 100 rows of 401 characters come to over 40,000, so this fails on length before its columns
    // or rows matter.
    QString matrix = QStringLiteral("\\begin{pmatrix}");
    for (int r = 0; r < 100; ++r) {
        QStringList row;
        for (int c = 0; c < 100; ++c)
            row << QStringLiteral("1");
        matrix += row.join(QStringLiteral(" & ")) + QStringLiteral(" \\\\ ");
    }
    matrix += QStringLiteral("\\end{pmatrix}");
    // Thirty repeats and the final 1 give 31 cells in 147 characters, short enough that the column
    // bound is what stops it. The tall matrix does the same for rows, with 61 in 327 characters.
    QString wide = QStringLiteral("\\begin{matrix}") + QStringLiteral("1 & ").repeated(30) + QStringLiteral("1\\end{matrix}");
    QString tall = QStringLiteral("\\begin{matrix}") + QStringLiteral("1 \\\\ ").repeated(60) + QStringLiteral("1\\end{matrix}");
    const struct {
        const char *name;
        QString formula;
        const char *reason;
    } cases[] = {
        {"10,000 nested braces", nested(10000, QStringLiteral("{"), QStringLiteral("}")), "too long"},
        {"1,000 nested braces", nested(1000, QStringLiteral("{"), QStringLiteral("}")), "nested too deeply"},
        {"5,000 superscripts", nested(5000, QStringLiteral("x^{"), QStringLiteral("}")), "too long"},
        {"500 superscripts", nested(500, QStringLiteral("x^{"), QStringLiteral("}")), "scripts nested too deeply"},
        {"a 100x100 matrix", matrix, "too long"},
        {"30 columns", wide, "too many columns"},
        {"61 rows", tall, "too many rows"},
        {"a 1 MB formula", QStringLiteral("x+").repeated(512 * 1024), "too long"},
        {"2,500 atoms", QStringLiteral("x").repeated(2500), "too many atoms"},
    };
    for (const auto &c : cases) {
        QElapsedTimer clock;
        clock.start();
        const tex::ParseResult r = tex::parse(c.formula);
        // Read straight after the parse so that the checks are not timed; the value is printed for
        // information.
        const qint64 ms = clock.elapsed();
        EXPECT_FALSE(r.ok) << c.name;
        // A substring match, so "nested too deeply" would also accept the message about scripts,
        // while the superscript case needs the longer wording.
        EXPECT_TRUE(r.error.contains(QLatin1String(c.reason))) << c.name << ": " << r.error.toStdString();
        std::printf("%s: refused in %lld ms\n", c.name, static_cast<long long>(ms));
    }
}

} // namespace
