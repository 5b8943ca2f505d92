#include "handwriting/math_ink.h"
#include "handwriting/math_ink_shapes.h"
#include "build_paths.h"
#include "ink_score.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <QFile>

#include <algorithm>
#include <cmath>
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
    ink_score::Tally tally, shapesAlone;
    math_ink::Options noPrior;
    noPrior.priorWeight = 0;
    for (const auto &page : pages) {
        shapesAlone.add(page.lines, math_ink::read(page.strokes, noPrior));
        const math_ink::Reading reading = math_ink::read(page.strokes);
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
    for (const QString &m : tally.misses)
        std::printf("  %s\n", qPrintable(m));
    EXPECT_GE(tally.lines, 60);
    EXPECT_GE(tally.exactShare(), 90.0);
    EXPECT_GE(tally.symbolShare(), 95.0);
    // A line read wrong should mostly be one the student is asked to check.
    EXPECT_LE(tally.unmarkedWrong, tally.lines / 20);
    // What a line of school math holds next settles what the shapes alone
    // leave open.
    EXPECT_GT(tally.exact, shapesAlone.exact);
    EXPECT_GE(tally.right, shapesAlone.right);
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
