#include "handwriting/math_ink.h"
#include "handwriting/math_ink_shapes.h"
#include "build_paths.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <QFile>

#include <algorithm>
#include <random>
#include <set>

namespace {

struct Page {
    QStringList lines;
    math_ink::Strokes strokes;
};

// The hand-marked lines: pages of strokes written before the reader was tuned.
std::vector<Page> markedPages() {
    QFile file(QString::fromUtf8(MATH_TEST_DATA) + QStringLiteral("/ink_lines.json"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    const boost::json::value doc = boost::json::parse(std::string_view(bytes.constData(), size_t(bytes.size())));
    std::vector<Page> pages;
    for (const auto &p : doc.at("pages").as_array()) {
        Page page;
        for (const auto &l : p.at("lines").as_array())
            page.lines << QString::fromStdString(std::string(l.as_string()));
        for (const auto &s : p.at("strokes").as_array()) {
            const auto &nums = s.as_array();
            math_ink::Stroke stroke;
            for (size_t i = 0; i + 2 < nums.size(); i += 3)
                stroke.push_back({nums[i].to_number<double>(), nums[i + 1].to_number<double>(), nums[i + 2].to_number<double>()});
            page.strokes.push_back(stroke);
        }
        pages.push_back(page);
    }
    return pages;
}

// Symbols of a line of LaTeX as the reader names them (commands whole, braces
// and the structure's own words left out), for the share of symbols read right.
QStringList symbolsOf(const QString &latex) {
    QStringList out;
    for (int i = 0; i < latex.size();) {
        if (latex[i] == '\\') {
            int end = i + 1;
            while (end < latex.size() && latex[end].isLetter())
                ++end;
            if (end == i + 1 && end < latex.size())
                ++end;  // a command of one sign: \{ \}
            const QString cmd = latex.mid(i, end - i);
            if (cmd != "\\frac")
                out << cmd;
            else
                out << "-";  // the bar
            i = end;
        } else {
            if (!QStringLiteral("{}^_ ").contains(latex[i]))
                out << QString(latex[i]);
            ++i;
        }
    }
    return out;
}

// Symbols in common between two lists, in order (longest common subsequence).
int common(const QStringList &a, const QStringList &b) {
    std::vector<std::vector<int>> t(a.size() + 1, std::vector<int>(b.size() + 1));
    for (int i = 1; i <= a.size(); ++i)
        for (int j = 1; j <= b.size(); ++j)
            t[i][j] = a[i - 1] == b[j - 1] ? t[i - 1][j - 1] + 1 : std::max(t[i - 1][j], t[i][j - 1]);
    return t[a.size()][b.size()];
}

TEST(MathInk, ReadsTheMarkedLines) {
    const auto pages = markedPages();
    ASSERT_GE(pages.size(), 20u);
    int lines = 0, exact = 0, symbols = 0, right = 0, marked = 0, markedWrong = 0;
    QStringList misses;
    for (const Page &page : pages) {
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
        for (int i = 0; i < page.lines.size(); ++i) {
            ++lines;
            const QStringList want = symbolsOf(page.lines[i]);
            symbols += want.size();
            if (i >= int(reading.lines.size())) {
                misses << page.lines[i] + "  →  (none)";
                continue;
            }
            const auto &got = reading.lines[i];
            right += common(want, symbolsOf(got.latex));
            if (got.latex == page.lines[i])
                ++exact;
            else
                misses << page.lines[i] + "  →  " + got.latex + (got.check ? "  [marked]" : "");
            marked += got.check;
            markedWrong += got.check && got.latex != page.lines[i];
        }
    }
    const double lineShare = 100.0 * exact / lines, symbolShare = 100.0 * right / symbols;
    std::printf("math ink: %d lines, %.1f %% exactly right; %d symbols, %.1f %% right; %d lines marked for checking "
                "(%d of them wrong)\n",
                lines, lineShare, symbols, symbolShare, marked, markedWrong);
    for (const QString &m : misses)
        std::printf("  %s\n", qPrintable(m));
    EXPECT_GE(lines, 60);
    EXPECT_GE(lineShare, 85.0);
    EXPECT_GE(symbolShare, 95.0);
    // A line read wrong should mostly be one the student is asked to check.
    EXPECT_LE(lines - exact - markedWrong, lines / 20);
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
    EXPECT_FALSE(reading.uncertainties().isEmpty());
    EXPECT_TRUE(math_ink::read({}).lines.empty());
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
