#include "handwriting/math_ink.h"
#include "handwriting/math_ink_parts.h"
#include "handwriting/math_ink_shapes.h"
#include "handwriting/math_ink_upright.h"
#include "build_paths.h"
#include "ink_score.h"
#include "ink_writer.h"

#include <boost/json.hpp>
#include <functional>

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <set>

namespace {

// The hand-marked lines: pages of strokes written before the reader was tuned.
std::vector<ink_score::Page> markedPages() {
    return ink_score::readPages(QString::fromUtf8(MATH_TEST_DATA) + QStringLiteral("/ink_lines.json"));
}

TEST(MathInk, ReadsTheMarkedLines) {
    const auto pages = markedPages();
    ASSERT_GE(pages.size(), 20u);
    ink_score::Tally tally, shapesAlone, anyLine;
    math_ink::Options noPrior, noRules;
    noPrior.priorWeight = 0;
    noRules.lineRules = false;
    for (const auto &page : pages) {
        shapesAlone.add(page.lines, math_ink::read(page.strokes, noPrior));
        anyLine.add(page.lines, math_ink::read(page.strokes, noRules));
        const math_ink::Reading reading = math_ink::read(page.strokes);
        // A marked line has one doubt, which names it and its readings; an
        // unmarked line has none.
        for (std::size_t l = 0; l < reading.lines.size(); ++l) {
            const math_ink::Line &line = reading.lines[l];
            ASSERT_EQ(line.doubts.size(), line.check ? 1 : 0) << line.doubts.join(" | ").toStdString();
            if (line.check)
                EXPECT_TRUE(line.doubts[0].startsWith(QStringLiteral("Línea %1: ¿«").arg(l + 1))) << qPrintable(line.doubts[0]);
        }
        // No line goes missing and none appears from nowhere.
        EXPECT_EQ(reading.lines.size(), size_t(page.lines.size())) << page.lines.join(" | ").toStdString();
        // Every stroke of the page is in exactly one symbol.
        std::multiset<int> used;
        for (const auto &line : reading.lines)
            for (const auto &s : line.symbols)
                used.insert(s.strokes.begin(), s.strokes.end());
        EXPECT_EQ(used.size(), page.strokes.size());
        EXPECT_EQ(std::set<int>(used.begin(), used.end()).size(), page.strokes.size());
        tally.add(page.lines, reading);
    }
    std::printf("math ink: %s\n", qPrintable(tally.row(QStringLiteral("marked"))));
    std::printf("math ink: %s\n", qPrintable(shapesAlone.row(QStringLiteral("without the prior"))));
    std::printf("math ink: %s\n", qPrintable(anyLine.row(QStringLiteral("without line rules"))));
    for (const QString &m : tally.misses)
        std::printf("  %s\n", qPrintable(m));
    EXPECT_GE(tally.lines, 60);
    EXPECT_GE(tally.exactShare(), 90.0);
    EXPECT_GE(tally.symbolShare(), 95.0);
    // A line read wrong should mostly be one the student is asked to check,
    // and a neat page is not marked all over.
    EXPECT_LE(tally.unmarkedWrong, tally.lines / 20);
    EXPECT_LE(tally.markedShare(), 30.0);
    // A reading that school math does not allow is read again.
    EXPECT_GT(tally.exact, anyLine.exact);
    // What a line of school math holds next settles what the shapes alone
    // leave open.
    EXPECT_GT(tally.exact, shapesAlone.exact);
    EXPECT_GE(tally.right, shapesAlone.right);
}

// The marked pages written again by a hand that leans left (-0.2) and one
// that leans far right (+0.35), further than the classifier learnt from:
// each line's lean is found again, and the pages still read as a neat page
// must (read as written, without standing them up, 87 to 89 % of their
// lines came out exact).
TEST(MathInk, StandsALeaningHandUpright) {
    const auto pages = markedPages();
    ASSERT_GE(pages.size(), 20u);
    for (const double lean : {-0.2, 0.35}) {
        ink_score::Tally leaning;
        int lines = 0, found = 0;
        for (const auto &page : pages) {
            math_ink::Strokes leaned = page.strokes;
            for (auto &stroke : leaned)
                for (auto &p : stroke)
                    p.x -= lean * p.y;  // the higher, the further right
            const auto asWritten = math_ink::leaningLines(page.strokes), asLeaned = math_ink::leaningLines(leaned);
            ASSERT_EQ(asWritten.size(), asLeaned.size());
            for (std::size_t l = 0; l < asWritten.size(); ++l) {
                ASSERT_EQ(asWritten[l].strokes, asLeaned[l].strokes);
                ++lines;
                found += std::abs(asLeaned[l].lean - asWritten[l].lean - lean) < 0.05;
            }
            leaning.add(page.lines, math_ink::read(leaned));
        }
        std::printf("math ink: %s (lean %+.2f found again on %d of %d lines)\n",
                    qPrintable(leaning.row(QStringLiteral("leaning %1").arg(lean))), lean, found, lines);
        EXPECT_GE(found * 10, lines * 9) << lean;
        EXPECT_GE(leaning.exactShare(), 90.0) << lean;
        EXPECT_LE(leaning.unmarkedWrong, leaning.lines / 20) << lean;
    }
}

// The marked lines written afresh in the team's shapes by hands that differ
// from the usual one in one way each (leaning 20° either way, narrow, wide,
// spaced out, strokes in any order, the pen lifted within a symbol, strokes
// joined, shaky): every line comes back, most read exactly, and a line read
// wrong is mostly marked.
TEST(MathInk, ReadsTheMarkedLinesInHandsThatDifferFromTheUsual) {
    std::vector<QStringList> lines;
    for (const auto &page : markedPages())
        lines.push_back(page.lines);
    ASSERT_GE(lines.size(), 20u);
    const ink_writer::Shapes team = ink_writer::teamShapes();
    std::map<std::string, double> exact;
    for (const ink_writer::HandWay &way : ink_writer::handWays()) {
        ink_score::Tally tally;
        for (const ink_writer::Page &page : ink_writer::writeInHand(lines, team, way, 5151)) {
            const math_ink::Reading reading = math_ink::read(page.strokes);
            EXPECT_EQ(reading.lines.size(), std::size_t(page.lines.size())) << way.name << ": " << page.lines.join(" | ").toStdString();
            tally.add(page.lines, reading);
        }
        std::printf("math ink: %s\n", qPrintable(tally.row(QString::fromLatin1(way.name))));
        EXPECT_GE(tally.lines, 120) << way.name;
        EXPECT_GE(tally.exactShare(), 65.0) << way.name;
        EXPECT_LE(tally.unmarkedWrong, tally.lines / 20) << way.name;
        exact[way.name] = tally.exactShare();
    }
    // A pen lifted within a symbol is mended before the cut: such a hand
    // reads about as well as the usual one (72.8 % against 87.2 % exact
    // when the pieces were cut as they came).
    EXPECT_GE(exact["lifts"], exact["usual"] - 5);
}

// A stroke carries on the one before it when it starts by that one's end and
// heads on the same way (a piece too short to head far only when it starts
// touching it); then the two are one stroke for the cut. A symbol beside it,
// a stroke that turns back, and a dot are not joined.
TEST(MathInk, MendsAPenLiftedWithinAStroke) {
    // Strokes at an em of 30 (a tall 1 to give the size), y down.
    const auto line = [](double x0, double y0, double x1, double y1, double t) {
        math_ink::Stroke s;
        for (int i = 0; i <= 10; ++i)
            s.push_back({x0 + (x1 - x0) * i / 10, y0 + (y1 - y0) * i / 10, t + i});
        return s;
    };
    const struct {
        const char *what;
        math_ink::Stroke second;
        std::size_t strokes;  // after mending, the 1 and the bar included
    } cases[] = {
        {"the bar's second half, from where the pen was lifted", line(61, 20, 80, 20, 100), 2},
        {"the same, lifted a little before it went on", line(63, 21, 80, 21, 100), 2},
        {"a bar of the next symbol, a third of an em on", line(70, 20, 90, 20, 100), 3},
        {"the bar written back over itself", line(60, 22, 42, 22, 100), 3},
        {"a dot by the bar's end", line(61, 20, 61.5, 20.5, 100), 3},
        {"a short piece, under a tenth of an em, put down where the pen was lifted", line(60.5, 20, 63, 20, 100), 2},
        {"the same short piece a tenth of an em on", line(63, 20, 65.5, 20, 100), 3},
        {"an upright stroke down from the bar's end", line(60, 20, 60, 45, 100), 3},
    };
    for (const auto &c : cases) {
        const math_ink::Strokes page = {line(10, 5, 10, 35, 0), line(40, 20, 60, 20, 50), c.second};
        const math_ink::Mended mended = math_ink::mendLifts(page, {0, 1, 2});
        EXPECT_EQ(mended.strokes.size(), c.strokes) << c.what;
        EXPECT_EQ(mended.of.size(), mended.strokes.size()) << c.what;
        if (mended.strokes.size() == 2) {
            EXPECT_EQ(mended.of[1], (std::vector<int>{1, 2})) << c.what;
            EXPECT_EQ(mended.strokes[1].size(), page[1].size() + page[2].size()) << c.what;
        }
    }
}

// The team's pages written with the mouse: each comes back as the lines it
// was written in, even where integrals with limits leave little room between
// two lines, and the marks read by their size and place come out right: a
// decimal point written as a tiny dot, a function name over another one in a
// fraction, "sin" with its i and n run together, a fraction's bar taken into
// the digit over or under it, two zeros side by side, a list's commas, a
// decimal comma taken into the digit before it, strokes of two symbols side
// by side.
TEST(MathInk, ReadsTheTeamsMousePagesLineByLine) {
    auto pages = ink_score::readPages(QString::fromUtf8(MATH_TEST_DATA) + QStringLiteral("/ink_sources/mouse_lines.json"));
    ASSERT_GE(pages.size(), 20u);
    const auto more = ink_score::readPages(QString::fromUtf8(MATH_TEST_DATA) + QStringLiteral("/ink_sources/mouse_lines_more.json"));
    ASSERT_GE(more.size(), 10u);
    pages.insert(pages.end(), more.begin(), more.end());
    const struct {
        const char *line;
        int atLeast;  // of the times it was written, read exactly
    } cases[] = {{"\\pi=3.14", 3},
                 {"\\tan x=\\frac{\\sin x}{\\cos x}", 2},
                 {"\\sin x", 2},  // its i and n run together into an m under the i's dot
                 {"\\sin^{2}x+\\cos^{2}x=1", 3},
                 // fractions whose bar was first taken into the digit over or under it
                 {"50\\%=\\frac{1}{2}", 2},
                 {"A=\\frac{1}{2}bh", 1},
                 {"\\frac{1}{4}+\\frac{1}{5}=\\frac{9}{20}", 1},
                 {"\\frac{x}{5}=6", 1},
                 // two zeros side by side, once taken together for an m or an x
                 {"\\frac{50}{100}=50\\%", 1},
                 {"\\frac{75}{100}=75\\%", 1},
                 // a list's commas are no decimal commas
                 {"\\{1,2,3\\}", 2},
                 // a decimal comma first taken into the digit before it
                 {"4{,}25+0{,}5=4{,}75", 1},
                 {"2{,}5\\cdot 4=10", 1},
                 {"0{,}75+2{,}4=3{,}15", 1},
                 // strokes of two symbols side by side, once taken for one
                 // ("+1" for an h, a power and a minus for "=", "14" for an h,
                 // a bracket and the power after it for an x)
                 {"2(x-1)+1=5", 1},
                 {"x^{2}-5x+6=0", 1},
                 {"3x+y=14", 1},
                 {"(2^{3})^{2}=2^{6}", 1}};
    int written[std::size(cases)] = {}, exact[std::size(cases)] = {};
    for (const auto &page : pages) {
        const math_ink::Reading reading = math_ink::read(page.strokes);
        EXPECT_EQ(reading.lines.size(), std::size_t(page.lines.size())) << qPrintable(page.writer) << ": " << page.lines.join(" | ").toStdString();
        for (std::size_t c = 0; c < std::size(cases); ++c)
            for (int l = 0; l < int(page.lines.size()); ++l)
                if (page.lines[l] == QString::fromUtf8(cases[c].line)) {
                    ++written[c];
                    exact[c] += std::size_t(l) < reading.lines.size() && reading.lines[std::size_t(l)].latex == page.lines[l];
                }
    }
    for (std::size_t c = 0; c < std::size(cases); ++c) {
        EXPECT_GE(written[c], cases[c].atLeast) << cases[c].line;
        EXPECT_GE(exact[c], cases[c].atLeast) << cases[c].line;
    }
}

TEST(MathInk, ThePriorExpectsWhatSchoolMathWritesNext) {
    const math_ink::Prior &prior = math_ink::shippedPrior();
    ASSERT_TRUE(prior.valid());
    // After the first, the second is likelier than the third ("" a line's edge).
    const struct {
        const char *after, *likelier, *lessLikely;
    } cases[] = {
        {",", "5", "="},  {"1", "0", "o"},   {"=", "1", "="},   {"", "x", "="},      {"2", "x", "\\times"},
        {"(", "x", ")"},  {"+", "3", "-"},   {"x", "", "("},    {"\\sqrt", "x", "="}, {"s", "i", "1"},
    };
    for (const auto &c : cases) {
        const int after = prior.indexOf(QString::fromUtf8(c.after)), likelier = prior.indexOf(QString::fromUtf8(c.likelier)),
                  less = prior.indexOf(QString::fromUtf8(c.lessLikely));
        ASSERT_GE(after, 0) << c.after;
        ASSERT_GE(likelier, 0) << c.likelier;
        ASSERT_GE(less, 0) << c.lessLikely;
        EXPECT_GT(prior.logP(after, likelier), prior.logP(after, less)) << c.after << " " << c.likelier << " " << c.lessLikely;
    }
    // Each row is a distribution over what comes next.
    for (const QString &s : {QStringLiteral("7"), QStringLiteral(""), QStringLiteral("\\pi")}) {
        double total = 0;
        for (int next = 0; prior.indexOf(s) >= 0 && next < prior.size(); ++next)
            total += std::exp(prior.logP(prior.indexOf(s), next));
        EXPECT_NEAR(total, 1.0, 0.05) << qPrintable(s);
    }
    EXPECT_EQ(prior.indexOf(QStringLiteral("\\unknown")), -1);
    EXPECT_EQ(prior.logP(-1, 0), 0.0);
    // A table that does not hold together is no prior.
    for (const char *text : {"", "a\tb\n", "a\tb\na\t-1\t-2\nb\t-1\n", "a\tb\na\t-1\t-2\nc\t-1\t-2\n",
                             "a\tb\na\t-1\tx\nb\t-1\t-2\n"})
        EXPECT_FALSE(math_ink::Prior(QByteArray(text)).valid()) << text;
    const math_ink::Prior two(QByteArray("a\t^\na\t-30\t-15\n^\t0\t-100\n"));
    ASSERT_TRUE(two.valid());
    EXPECT_EQ(two.indexOf({}), 1);
    EXPECT_NEAR(two.logP(0, 1), -0.15 * std::log(10.0), 1e-9);
}

// What a line of school math does not allow: none of it in lines as they
// are written, and at least one thing in each reading that went wrong.
TEST(MathInk, FindsWhatALineOfSchoolMathDoesNotAllow) {
    const struct {
        const char *latex;
        int clashes;
    } cases[] = {
        {"2x+3=11", 0},
        {"x_{1}=-3", 0},
        {"a\\times b=ba", 0},
        {"3{,}5\\cdot 2=7", 0},
        {"1<x\\leq 3", 0},
        {"\\sum_{n=1}^{4}n=10", 0},
        {"\\lim_{x\\to 2}x^{2}=4", 0},
        {"f'(x)=\\frac{-b\\pm\\sqrt{b^{2}-4ac}}{2a}", 0},
        {"\\{1,2,3\\}", 0},
        {"|x-6|=1", 0},
        {"2\\times=8", 1},                 // x read as a product sign
        {"=x+1", 1},                        // a relation with nothing before it
        {"x+1-", 1},                        // an operator at the end
        {"x+=3", 1},                        // two operators in a row
        {"(x+1", 1},                        // a bracket left open
        {"x+1)]", 2},                       // two closed that never opened
        {"x2=4", 1},                        // a power on the line
        {"f^{(x)=4x}", 1},                  // a relation in an exponent
        {"1_{4}", 1},                       // a number with a subscript
        {"f^{,}^{(3)}", 1},                 // two exponents on one base
        {"a=b=c=d", 1},                     // more than two relations
        {"^{2}x", 1},                       // a script on nothing
        {"\\sqrt{x=3}", 1},               // a relation under a root
    };
    for (const auto &c : cases)
        EXPECT_EQ(math_ink::clashesOf(QString::fromUtf8(c.latex)), c.clashes) << c.latex;
    // Every line the team wrote by hand, with the pen and with the mouse.
    int lines = 0;
    for (const QString &file : {QStringLiteral("/ink_lines.json"), QStringLiteral("/ink_sources/mouse_lines.json")})
        for (const auto &page : ink_score::readPages(QString::fromUtf8(MATH_TEST_DATA) + file))
            for (const QString &line : page.lines) {
                ++lines;
                EXPECT_EQ(math_ink::clashesOf(line), 0) << qPrintable(line);
            }
    EXPECT_GE(lines, 300);
}

// An equals sign whose lower bar was written last on the page, after
// everything else, is still one sign: its bars are read as two minus signs
// and joined again by their place, and the line is marked for a look.
TEST(MathInk, ReadsAnEqualsSignWhoseBarsWereWrittenApart) {
    const auto pages = markedPages();
    ASSERT_FALSE(pages.empty());
    math_ink::Strokes page = pages.front().strokes;
    ASSERT_EQ(pages.front().lines.back(), QStringLiteral("x=4"));
    const math_ink::Reading whole = math_ink::read(page);
    ASSERT_EQ(whole.lines.size(), 3u);
    const auto equals = std::find_if(whole.lines[2].symbols.begin(), whole.lines[2].symbols.end(),
                                     [](const math_ink::Symbol &s) { return s.symbol == "=" && s.strokes.size() == 2; });
    ASSERT_NE(equals, whole.lines[2].symbols.end());
    const int lower = std::max(equals->strokes[0], equals->strokes[1]);
    math_ink::Stroke bar = page[std::size_t(lower)];
    page.erase(page.begin() + lower);
    const double last = page.back().back().t;
    for (auto &p : bar)
        p.t += last + 1000;
    page.push_back(bar);
    const math_ink::Reading apart = math_ink::read(page);
    ASSERT_EQ(apart.lines.size(), 3u);
    EXPECT_EQ(apart.lines[2].latex, QStringLiteral("x=4"));
    EXPECT_TRUE(apart.lines[2].check);
    math_ink::Options noRules;
    noRules.lineRules = false;
    EXPECT_NE(math_ink::read(page, noRules).lines[2].latex, QStringLiteral("x=4"));
}

// Lines written three times over by a steady hand with the given shapes,
// each page read: how many lines were read exactly, of how many written;
// `each` sees every line as written and as read.
struct Count {
    int exact = 0;
    int written = 0;
};

Count readInASteadyHand(const ink_writer::Shapes &shapes, const QStringList &lines,
                        const std::function<void(const QString &, const QString &)> &each = {}) {
    ink_writer::Hand hand;
    hand.slantSpread = 0.05, hand.jitter = 0.01, hand.reorderChance = 0, hand.liftChance = 0, hand.joinChance = 0;
    Count count;
    for (unsigned draw = 1; draw <= 3; ++draw) {
        ink_writer::Writer writer(shapes, hand, draw);
        const math_ink::Reading reading = math_ink::read(writer.page(lines).strokes);
        if (reading.lines.size() != std::size_t(lines.size())) {
            ADD_FAILURE() << "read " << reading.lines.size() << " lines of " << lines.size();
            continue;
        }
        for (int l = 0; l < int(lines.size()); ++l) {
            const QString &read = reading.lines[std::size_t(l)].latex;
            ++count.written;
            count.exact += read == lines[l];
            if (each)
                each(lines[l], read);
        }
    }
    return count;
}

// A zero written as small and round as a letter o is read by its place: a
// zero beside a digit, after "=" or a bracket, in a script; the o of a
// function name still makes the name.
TEST(MathInk, NamesARoundSymbolByWhatStandsBesideIt) {
    ink_writer::Shapes shapes = ink_writer::readShapes(QString::fromUtf8(MATH_TEST_DATA) + QStringLiteral("/ink_sources/mouse.json"));
    ASSERT_TRUE(shapes.has("o") && shapes.has("0"));
    shapes.forms["0"] = shapes.forms["o"];
    const QStringList lines = {"x^{0}=1", "205-5=200", "f(0)=10", "y_{0}=2", "\\cos 0=1"};
    const Count count = readInASteadyHand(shapes, lines, [](const QString &line, const QString &read) {
        EXPECT_FALSE(read.contains(QRegularExpression("(^|[^a-z\\\\])o"))) << qPrintable(line);
    });
    EXPECT_GE(count.exact, count.written * 2 / 3);
}

// A hand that writes its x as a small cross at the middle of the line: the
// cross is the letter wherever a product sign cannot stand (opening a line or
// a bracket, before "=", an operator or "dx", under an exponent) and stays a
// product between two numbers.
TEST(MathInk, NamesACrossByTheOperandsBesideIt) {
    ink_writer::Shapes shapes = ink_writer::readShapes(QString::fromUtf8(MATH_TEST_DATA) + QStringLiteral("/ink_sources/mouse.json"));
    ASSERT_TRUE(shapes.has("x") && shapes.has("\\times"));
    shapes.forms["x"] = shapes.forms["\\times"];
    const QStringList lines = {"4(x-1)=2x+6", "x^{2}=9", "x=5", "6\\times 7=42", "\\int 3dx=3x+c"};
    const Count count = readInASteadyHand(shapes, lines, [](const QString &line, const QString &read) {
        EXPECT_EQ(read.count("\\times"), line.count("\\times")) << qPrintable(line + " read " + read);
    });
    EXPECT_GE(count.exact, count.written * 2 / 3);
}

// An integral written as one straight tall stroke (read alone as a bar or a
// 1) is an integral by the limits at its head and foot, and its limits keep
// their values (a 1 at its foot is no comma).
TEST(MathInk, ReadsATallStrokeWithLimitsAsAnIntegral) {
    ink_writer::Shapes shapes = ink_writer::readShapes(QString::fromUtf8(MATH_TEST_DATA) + QStringLiteral("/ink_sources/mouse.json"));
    ASSERT_TRUE(shapes.has("1") && shapes.has("\\int"));
    shapes.forms["\\int"].clear();
    for (math_ink::Strokes form : shapes.forms["1"]) {
        for (math_ink::Stroke &st : form)
            for (math_ink::Point &p : st)
                p.y = -0.45 + 1.9 * p.y;
        shapes.forms["\\int"].push_back(form);
    }
    const QStringList lines = {"\\int_{1}^{3}2xdx=8", "\\int_{0}^{2}xdx=2", "y=4"};
    const Count count = readInASteadyHand(shapes, lines);
    EXPECT_GE(count.exact, count.written * 2 / 3);
}

// A subscript 1 is shorter than the line's bars: the pages of the sets whose
// small upright strokes at a letter's foot were read as "|" read them as 1.
TEST(MathInk, ReadsAShortUprightBarAsAOne) {
    int scripts = 0;
    for (const QString &file : {QStringLiteral("/ink_lines_new_subjects.json"), QStringLiteral("/ink_lines_raised_x.json")})
        for (const auto &page : ink_score::readPages(QString::fromUtf8(MATH_TEST_DATA) + file)) {
            if (!page.lines.join(' ').contains(QStringLiteral("_{1}")))
                continue;
            const math_ink::Reading reading = math_ink::read(page.strokes);
            ASSERT_EQ(reading.lines.size(), std::size_t(page.lines.size()));
            for (int l = 0; l < int(page.lines.size()); ++l) {
                if (!page.lines[l].contains(QStringLiteral("_{1}")))
                    continue;
                ++scripts;
                const QString &read = reading.lines[std::size_t(l)].latex;
                EXPECT_FALSE(read.contains('|')) << qPrintable(page.lines[l] + " read " + read);
            }
        }
    EXPECT_GE(scripts, 10);
}

// A letter's index is written much smaller than the letter and sinks a
// little below its foot: the set lines that index a letter keep their indices.
TEST(MathInk, ReadsASmallSymbolLowAtALettersRightAsItsIndex) {
    const QRegularExpression indexed(QStringLiteral("[a-z]_\\{"));
    int written = 0, kept = 0;
    for (const QString &file : {QStringLiteral("/ink_sources/mouse_lines.json"), QStringLiteral("/ink_sources/mouse_lines_more.json"),
                                QStringLiteral("/ink_lines_new_subjects.json"), QStringLiteral("/ink_lines_crosses_scripts_limits.json")})
        for (const auto &page : ink_score::readPages(QString::fromUtf8(MATH_TEST_DATA) + file)) {
            if (!page.lines.join(' ').contains(indexed))
                continue;
            const math_ink::Reading reading = math_ink::read(page.strokes);
            ASSERT_EQ(reading.lines.size(), std::size_t(page.lines.size()));
            for (int l = 0; l < int(page.lines.size()); ++l) {
                if (!page.lines[l].contains(indexed) || page.lines[l].contains('\\'))
                    continue;
                ++written;
                const QString &read = reading.lines[std::size_t(l)].latex;
                const bool same = read.count(indexed) == page.lines[l].count(indexed);
                kept += same;
                if (!same)
                    std::printf("index lost: %s read %s\n", qPrintable(page.lines[l]), qPrintable(read));
            }
        }
    std::printf("indexed lines %d kept %d\n", written, kept);
    EXPECT_GE(written, 20);
    EXPECT_GE(kept, written * 9 / 10);
}

// A root whose bar was written as a stroke of its own, last and a little
// away from its check, is still one root over what the bar covers (the check alone
// reads as a letter or a 1, the bar as a minus sign); the line is marked.
// Without the line's rules no such root is read right.
TEST(MathInk, JoinsARootsBarWrittenApartFromItsCheck) {
    int tried = 0, exact = 0;
    for (const auto &marked : markedPages()) {
        const math_ink::Reading whole = math_ink::read(marked.strokes);
        for (std::size_t l = 0; l < whole.lines.size() && l < std::size_t(marked.lines.size()); ++l) {
            const math_ink::Line &line = whole.lines[l];
            const auto root = std::find_if(line.symbols.begin(), line.symbols.end(),
                                           [](const math_ink::Symbol &s) { return s.symbol == "\\sqrt" && s.strokes.size() == 1; });
            if (line.latex != marked.lines[int(l)] || root == line.symbols.end())
                continue;
            // The bar: the stroke's points from where it last came up to its top.
            math_ink::Strokes page = marked.strokes;
            const math_ink::Stroke check = page[std::size_t(root->strokes.front())];
            const double em = root->bottom - root->top;
            std::size_t at = check.size();
            while (at > 1 && check[at - 1].y < root->top + 0.12 * em)
                --at;
            ASSERT_LT(at, check.size() - 2) << qPrintable(marked.lines[int(l)]);
            // Written last on the page, a fifth of an em off the check.
            math_ink::Stroke bar(check.begin() + long(at), check.end());
            const double last = page.back().back().t;
            for (auto &p : bar)
                p.x += 0.2 * em, p.t += last + 1000;
            page[std::size_t(root->strokes.front())] = math_ink::Stroke(check.begin(), check.begin() + long(at));
            page.push_back(bar);
            const math_ink::Reading apart = math_ink::read(page);
            ASSERT_EQ(apart.lines.size(), whole.lines.size());
            const bool same = apart.lines[l].latex == marked.lines[int(l)];
            exact += same;
            EXPECT_TRUE(!same || apart.lines[l].check) << qPrintable(marked.lines[int(l)]);
            math_ink::Options noRules;
            noRules.lineRules = false;
            EXPECT_NE(math_ink::read(page, noRules).lines[l].latex, marked.lines[int(l)]);
            ++tried;
        }
    }
    // Roots over a long value with scripts in it are not all mended yet.
    EXPECT_GE(tried, 6);
    EXPECT_GE(exact * 2, tried) << exact << " of " << tried;
}

// What the reader cannot make out still comes back, marked, never dropped.
TEST(MathInk, MarksWhatItCannotRead) {
    std::mt19937 random(5);
    std::uniform_real_distribution<double> at(0, 30);
    math_ink::Strokes scribble;
    for (int k = 0; k < 3; ++k) {
        math_ink::Stroke s;
        for (int i = 0; i < 12; ++i)
            s.push_back({100 + at(random), 100 + at(random), double(k * 400 + i * 10)});
        scribble.push_back(s);
    }
    const auto reading = math_ink::read(scribble);
    ASSERT_EQ(reading.lines.size(), 1u);
    EXPECT_FALSE(reading.lines[0].latex.isEmpty());
    EXPECT_TRUE(reading.lines[0].check);
    // One doubt for the line, naming it and its readings in signs as written.
    ASSERT_EQ(reading.uncertainties().size(), 1);
    EXPECT_TRUE(reading.uncertainties()[0].startsWith(QStringLiteral("Línea 1: ¿«"))) << qPrintable(reading.uncertainties()[0]);
    EXPECT_FALSE(reading.uncertainties()[0].contains(u'\\'));
    EXPECT_TRUE(math_ink::read({}).lines.empty());
}

// A reading asks its caller now and then whether to go on, all the way
// through a page, and stops at the first no.
TEST(MathInk, StopsWhenItsCallerSaysSo) {
    const auto pages = markedPages();
    ASSERT_FALSE(pages.empty());
    math_ink::Strokes page;
    for (const auto &p : pages)
        for (const auto &s : p.strokes) {
            page.push_back(s);
            for (auto &pt : page.back())
                pt.y += 1200.0 * double(&p - &pages.front());
        }
    int asked = 0;
    math_ink::Options options;
    options.stop = [&] { return ++asked > 1'000'000; };
    EXPECT_NO_THROW(math_ink::read(page, options));
    const int whole = asked;
    EXPECT_GE(whole, int(page.size()));  // at least once a stroke
    for (const int after : {1, whole / 2, whole - 1}) {
        asked = 0;
        options.stop = [&] { return ++asked > after; };
        EXPECT_THROW(math_ink::read(page, options), math_ink::Stopped) << after;
        EXPECT_EQ(asked, after + 1);
    }
}

// Each symbol's own template forms, written again by another hand, read back
// as that symbol.
TEST(MathInk, ClassifiesEverySymbolFromAnotherHand) {
    std::mt19937 random(99);
    math_ink_shapes::Style style;
    style.slantMin = -0.15;
    style.slantMax = 0.28;
    style.jitter = 0.04;
    int total = 0, wrong = 0;
    QStringList misses;
    for (const auto &form : math_ink_shapes::forms()) {
        for (int i = 0; i < 4; ++i) {
            const auto reading = math_ink::classify(math_ink_shapes::write(form, style, random));
            ++total;
            if (reading.symbol != form.symbol) {
                ++wrong;
                misses << form.symbol + "→" + reading.symbol;
            }
        }
    }
    std::printf("symbols alone: %d of %d wrong: %s\n", wrong, total, qPrintable(misses.join(' ')));
    EXPECT_LE(wrong * 10, total);
}

} // namespace
