// The check of a student's own resolution with real velora-math helpers: the
// team's table of worked solutions (right ones, reordered or typed in plain
// notation, and ones with one planted error), and how steps are read,
// commented and graded.
#include "math_check.h"
#include "math_engine.h"

#include <QFile>

#include <gtest/gtest.h>

#include <iostream>

namespace {

math_engine::Options options()
{
    math_engine::Options o;
    o.program = QStringLiteral(VELORA_MATH_EXE);
    return o;
}

struct Case {
    QString statement, reference, work, language;
    int error = -1; // the planted error's step, -1 for a right solution
};

std::vector<Case> solutions()
{
    QFile f(QStringLiteral(MATH_TEST_DATA "/check_solutions.txt"));
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error("missing check_solutions.txt");
    std::vector<Case> out;
    Case c;
    const auto lines = [](const QString &joined) { return joined.split(QStringLiteral(" | ")).join(u'\n'); };
    for (const QString &line : QString::fromUtf8(f.readAll()).split(u'\n')) {
        if (line.startsWith(QLatin1String("S: ")))
            c = Case{line.mid(3), {}, {}, {}, -1};
        else if (line.startsWith(QLatin1String("R:")))
            c.reference = lines(line.mid(2).trimmed());
        else if (line.startsWith(QLatin1String("W: ")))
            c.work = lines(line.mid(3));
        else if (line.startsWith(QLatin1String("E: ")))
            c.error = line.mid(3) == QLatin1String("-") ? -1 : line.mid(3).toInt();
        else if (line.startsWith(QLatin1String("L: "))) {
            c.language = line.mid(3);
            out.push_back(c);
        }
    }
    return out;
}

json::Object check(math_engine::Engine &engine, const QString &statement, const QString &reference, const QString &work,
                   const char *language = "es")
{
    return math_check::check({statement, reference, work, QString::fromLatin1(language)}, engine);
}

QString text(const json::Value *v) { return v && v->is_string() ? json::qstr(v->get_string()) : QString(); }
QString verdictOf(const json::Object &r) { return text(r.if_contains("verdict")); }
int firstErrorOf(const json::Object &r)
{
    const json::Value *f = r.if_contains("firstError");
    return f && f->is_int64() ? int(f->get_int64()) : -1;
}
const json::Object &stepAt(const json::Object &r, size_t i) { return r.at("steps").at(i).get_object(); }

} // namespace

TEST(MathCheck, theTeamsSolutionsAreGradedAndThePlantedErrorFound)
{
    math_engine::Engine engine(options());
    const std::vector<Case> cases = solutions();
    ASSERT_EQ(cases.size(), 40u);
    int planted = 0, found = 0, right = 0, rightCorrect = 0;
    for (const Case &c : cases) {
        // Each right solution is checked with its reference and without one.
        for (const bool withReference : {true, false}) {
            if (c.error >= 0 && !withReference)
                continue;
            const json::Object r = math_check::check({c.statement, withReference ? c.reference : QString(), c.work, c.language}, engine);
            const std::string shown = c.statement.toStdString() + "\n" + json::write(r);
            if (c.error < 0) {
                ++right;
                rightCorrect += verdictOf(r) == QLatin1String("correct");
                EXPECT_EQ(verdictOf(r), QStringLiteral("correct")) << shown;
                EXPECT_EQ(firstErrorOf(r), -1) << shown;
            } else {
                ++planted;
                found += firstErrorOf(r) == c.error;
                EXPECT_NE(verdictOf(r), QStringLiteral("correct")) << shown;
                if (firstErrorOf(r) != c.error)
                    ADD_FAILURE() << "planted error not found at step " << c.error << ": " << shown;
            }
        }
    }
    std::cout << "firstError right in " << found << " of " << planted << " planted errors; " << rightCorrect << " of "
              << right << " right solutions graded correct\n";
    EXPECT_GE(found * 100, planted * 90);
    EXPECT_EQ(rightCorrect, right);
}
