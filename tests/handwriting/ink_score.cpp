/*
 * Loads handwritten pages with their known LaTeX and measures how closely a reading matches them.
 * A Tally pairs wanted and read lines by index, splits both into symbols and counts what they
 * share in order. Its counts add up over calls, and the shares in a row are taken from the totals,
 * so a long line weighs more in the symbol share than a short one. The confidences it gathers can
 * then go to sureFor, which looks for a cut-off that reaches a wanted share of exact lines.
 */
#include "ink_score.h"

#include <QFile>

#include <boost/json.hpp>

#include <algorithm>

namespace ink_score {

// A file that can't be opened gives no pages, just like one with an empty list. Malformed JSON or
// a missing key throws instead; only the writer may be absent.
std::vector<Page> readPages(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    const boost::json::value doc = boost::json::parse(std::string_view(bytes.constData(), std::size_t(bytes.size())));
    std::vector<Page> pages;
    for (const auto &p : doc.at("pages").as_array()) {
        Page page;
        for (const auto &l : p.at("lines").as_array())
            page.lines << QString::fromStdString(std::string(l.as_string()));
        if (const auto *w = p.as_object().if_contains("writer"); w && w->is_string())
            page.writer = QString::fromStdString(std::string(w->as_string()));
        for (const auto &s : p.at("strokes").as_array()) {
            const auto &nums = s.as_array();
            math_ink::Stroke stroke;
            // Numbers come in threes, and one or two left over are dropped: seven numbers give two
            // points. Adding to i, not subtracting from the unsigned size, keeps short lists from
            // wrapping round.
            for (std::size_t i = 0; i + 2 < nums.size(); i += 3)
                stroke.push_back({nums[i].to_number<double>(), nums[i + 1].to_number<double>(), nums[i + 2].to_number<double>()});
            if (!stroke.empty())
                page.strokes.push_back(stroke);
        }
        pages.push_back(page);
    }
    return pages;
}

QStringList symbolsOf(const QString &latex) {
    // Symbols come out in the order of the text: \frac{1}{2} gives -, 1, 2. A lone backslash at
    // the end is kept as a symbol, and the loop still moves on.
    QStringList out;
    for (int i = 0; i < latex.size();) {
        if (latex[i] == '\\') {
            int end = i + 1;
            while (end < latex.size() && latex[end].isLetter())
                ++end;
            if (end == i + 1 && end < latex.size())
                ++end;  // a command of one sign: \{ \} \%
            const QString cmd = latex.mid(i, end - i);
            out << (cmd == "\\frac" ? QStringLiteral("-") : cmd);  // a fraction's bar
            i = end;
        } else {
            if (!QStringLiteral("{}^_ ").contains(latex[i]))
                out << QString(latex[i]);
            ++i;
        }
    }
    return out;
}

int common(const QStringList &a, const QStringList &b) {
    // Cell (i, j) holds the count for the first i symbols of a and the first j of b. Row and
    // column 0 stay 0, so empty lists need no special case. For x, +, 1 against x, 1 the last cell
    // is 2.
    std::vector<std::vector<int>> t(std::size_t(a.size()) + 1, std::vector<int>(std::size_t(b.size()) + 1));
    for (int i = 1; i <= a.size(); ++i)
        for (int j = 1; j <= b.size(); ++j)
            t[std::size_t(i)][std::size_t(j)] = a[i - 1] == b[j - 1] ? t[std::size_t(i - 1)][std::size_t(j - 1)] + 1
                                                                    : std::max(t[std::size_t(i - 1)][std::size_t(j)], t[std::size_t(i)][std::size_t(j - 1)]);
    return t[std::size_t(a.size())][std::size_t(b.size())];
}

bool sameLine(const QString &a, const QString &b) {
    return QString(a).remove(' ') == QString(b).remove(' ');
}

// Lines read beyond the wanted ones are not counted. marks is indexed along with read, so it must
// be at least as long as the part of read that is used.
void Tally::add(const QStringList &wanted, const std::vector<QString> &read, const std::vector<bool> &marks) {
    for (int i = 0; i < wanted.size(); ++i) {
        ++lines;
        const QStringList want = symbolsOf(wanted[i]);
        symbols += int(want.size());
        // A line that was not read can't carry a mark, so it counts as unmarked and wrong. Its
        // symbols are already in the total, which lowers the symbol share too.
        if (i >= int(read.size())) {
            ++unmarkedWrong;
            misses << wanted[i] + "  →  (none)";
            continue;
        }
        const QString &got = read[std::size_t(i)];
        const bool mark = marks[std::size_t(i)];
        // Symbols earn credit even when the line is wrong: 2x=6 read as 2x=8 adds 3 of 4.
        right += common(want, symbolsOf(got));
        marked += mark;
        // Exact lines leave before unmarkedWrong is touched; unmarkedExactShare relies on this
        // when it finds them by subtraction.
        if (sameLine(got, wanted[i])) {
            ++exact;
            continue;
        }
        unmarkedWrong += !mark;
        misses << wanted[i] + "  →  " + got + (mark ? "  [marked]" : "");
    }
}

void Tally::add(const QStringList &wanted, const math_ink::Reading &reading) {
    std::vector<QString> read;
    std::vector<bool> marks;
    for (const auto &l : reading.lines)
        read.push_back(l.latex), marks.push_back(l.check);
    add(wanted, read, marks);
    // A missing line enters with confidence 0 and as wrong, so there is one entry for each wanted
    // line.
    for (int i = 0; i < wanted.size(); ++i)
        confidences.emplace_back(i < int(reading.lines.size()) ? reading.lines[std::size_t(i)].confidence : 0.0,
                                 i < int(reading.lines.size()) && sameLine(reading.lines[std::size_t(i)].latex, wanted[i]));
}

double sureFor(const std::vector<std::pair<double, bool>> &confidences, double share) {
    std::vector<std::pair<double, bool>> byConfidence = confidences;
    std::sort(byConfidence.begin(), byConfidence.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    // From the surest line down: the lowest confidence whose lines at or above it are right often enough.
    double sure = 1;
    int kept = 0, exact = 0;
    // The loop goes on after a share that is too low, since a lower confidence may reach it again.
    for (std::size_t i = 0; i < byConfidence.size(); ++i) {
        ++kept, exact += byConfidence[i].second;
        // A cut-off can't part lines of equal confidence, so they are judged together. Take 0.9
        // right, 0.8 wrong, 0.8 right and a share of 60: 0.9 passes with 1 of 1, then both 0.8
        // lines count at once, 2 of 3 is 66.7 %, and the result is 0.8.
        const bool lastOfItsValue = i + 1 == byConfidence.size() || byConfidence[i + 1].first < byConfidence[i].first;
        if (lastOfItsValue && 100.0 * exact >= share * kept)
            sure = byConfidence[i].first;
    }
    return sure;
}

QString Tally::row(const QString &name) const {
    return QStringLiteral("%1 %2 lines  %3 % exact  %4 % symbols right  %5 % marked  %6 % of unmarked exact  %7 unmarked but wrong")
        .arg(name, -10)
        .arg(lines, 4)
        .arg(exactShare(), 5, 'f', 1)
        .arg(symbolShare(), 5, 'f', 1)
        .arg(markedShare(), 5, 'f', 1)
        .arg(unmarkedExactShare(), 5, 'f', 1)
        .arg(unmarkedWrong);
}

} // namespace ink_score
