// Class notes and gaps made offline from the team's transcripts.
#include "server/study_fixtures.h"
#include "study_notes.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using study_fixtures::classRecording;

namespace {

// The transcript line a quotation is, by its index; -1 when it is none.
int lineOf(const QString &transcript, const QString &evidence)
{
    const QStringList lines = transcript.split(u'\n', Qt::SkipEmptyParts);
    return int(lines.indexOf(evidence));
}

QString text(const json::Value &v, const char *key) { return json::qstr(v.at(key).get_string()); }

} // namespace

TEST(StudyNotes, FindsTheMarkedExamCuesTasksAndDefinitionsQuotingWholeLines)
{
    for (const auto &[name, language] : {std::pair{"clase_fotosintesis", study_text::Language::Spanish},
                                        std::pair{"class_supply_demand", study_text::Language::English}}) {
        const auto c = classRecording(QString::fromLatin1(name));
        const json::Object notes = study_notes::notes({QStringLiteral("rec-0"), QStringLiteral("Clase"), c.transcript}, language);
        for (const char *list : {"examFlags", "tasks"}) {
            const char *mark = QLatin1String(list) == QLatin1String("examFlags") ? "exam" : "task";
            int marked = 0;
            int found = 0;
            int wrong = 0;
            QSet<int> flagged;
            for (const json::Value &e : notes.at(list).get_array()) {
                const int line = lineOf(c.transcript, text(e, "evidence"));
                ASSERT_GE(line, 0) << name << ": " << text(e, "evidence").toStdString();
                flagged.insert(line);
                wrong += !c.marks[size_t(line)].contains(QString::fromLatin1(mark));
            }
            for (size_t i = 0; i < c.marks.size(); ++i)
                if (c.marks[i].contains(QString::fromLatin1(mark))) {
                    ++marked;
                    found += flagged.contains(int(i));
                }
            EXPECT_GE(found * 10, marked * 9) << name << " " << list << ": " << found << " of " << marked;
            EXPECT_LE(wrong, 1) << name << " " << list << ": " << notes.at(list);
        }
        int definitions = 0;
        for (const auto &m : c.marks)
            definitions += m.contains(QStringLiteral("def"));
        EXPECT_GE(notes.at("keyTerms").get_array().size() * 10, size_t(definitions) * 7) << name;
        const json::Array &sections = notes.at("sections").get_array();
        EXPECT_GE(sections.size(), 3u) << name;
        for (const json::Value &section : sections) {
            EXPECT_FALSE(text(section, "heading").isEmpty());
            const json::Array &points = section.at("points").get_array();
            EXPECT_GE(points.size(), 1u);
            EXPECT_LE(points.size(), 5u);
            for (const json::Value &p : points) {
                EXPECT_GE(lineOf(c.transcript, text(p, "evidence")), 0);
                EXPECT_TRUE(text(p, "evidence").endsWith(text(p, "text")));
            }
        }
    }
}

TEST(StudyNotes, GapsAreTheLeftOutPointsAndCompleteNotesHaveNone)
{
    for (const auto &[name, language] : {std::pair{"clase_fotosintesis", study_text::Language::Spanish},
                                        std::pair{"class_supply_demand", study_text::Language::English}}) {
        const auto c = classRecording(QString::fromLatin1(name));
        const study_notes::Source reference{QStringLiteral("class-rec"), QStringLiteral("Clase"), c.transcript};
        const json::Object found = study_notes::gaps({QStringLiteral("notes-p"), QStringLiteral("P"), c.notes}, reference, language);
        const json::Array &gaps = found.at("gaps").get_array();
        EXPECT_LE(gaps.size(), 8u);
        // Each left-out point is two neighbouring marked lines.
        QSet<int> quoted;
        for (const json::Value &g : gaps) {
            const QString evidence = text(g, "evidence");
            EXPECT_TRUE(c.transcript.contains(evidence)) << evidence.toStdString();
            EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\[\\d+:\\d{2}\\]")).match(evidence).hasMatch());
            EXPECT_FALSE(text(g, "why").isEmpty());
            for (const QString &line : evidence.split(u'\n'))
                quoted.insert(lineOf(c.transcript, line));
        }
        int points = 0;
        int hit = 0;
        for (size_t i = 0; i < c.marks.size(); ++i) {
            if (!c.marks[i].contains(QStringLiteral("gap")) || (i > 0 && c.marks[i - 1].contains(QStringLiteral("gap"))))
                continue;
            ++points;
            hit += quoted.contains(int(i)) || quoted.contains(int(i + 1));
        }
        EXPECT_EQ(points, 3) << name;
        EXPECT_GE(hit * 10, points * 8) << name << ": " << hit << " of " << points << "\n" << json::Value(gaps);

        const json::Object none = study_notes::gaps({QStringLiteral("notes-p"), QStringLiteral("P"), c.completeNotes},
                                                   reference, language);
        EXPECT_TRUE(none.at("gaps").get_array().empty()) << name << ": " << none.at("gaps");
        EXPECT_EQ(none.at("notice"), json::Value(""));
    }
}
