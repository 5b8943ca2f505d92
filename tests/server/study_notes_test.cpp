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
    // Blank lines are dropped before counting, so the index runs over the non-empty lines only;
    // the tests use it directly as an index into a recording's marks. The match is on the whole
    // line, time stamp included: a shortened quotation or one spanning two lines gives -1, and a
    // repeated line gives its first place.
    const QStringList lines = transcript.split(u'\n', Qt::SkipEmptyParts);
    return int(lines.indexOf(evidence));
}

QString text(const json::Value &v, const char *key) { return json::qstr(v.at(key).get_string()); }

} // namespace

// The marks on each transcript line are the answer key. Both recordings, one per language, must
// meet the same limits: most marked lines found, hardly any unmarked line reported, and every
// quotation a complete transcript line.
TEST(StudyNotes, FindsTheMarkedExamCuesTasksAndDefinitionsQuotingWholeLines)
{
    for (const auto &[name, language] : {std::pair{"clase_fotosintesis", text_analysis::Language::Spanish},
                                        std::pair{"class_supply_demand", text_analysis::Language::English}}) {
        const auto c = classRecording(QString::fromLatin1(name));
        const json::Object notes = study_notes::notes({QStringLiteral("rec-0"), QStringLiteral("Clase"), c.transcript}, language);
        for (const char *list : {"examFlags", "tasks"}) {
            // The list names are C strings, so they are wrapped before comparing; a bare == would
            // compare pointers, not letters.
            const char *mark = QLatin1String(list) == QLatin1String("examFlags") ? "exam" : "task";
            int marked = 0;
            int found = 0;
            int wrong = 0;
            QSet<int> flagged;
            for (const json::Value &e : notes.at(list).get_array()) {
                const int line = lineOf(c.transcript, text(e, "evidence"));
                // This has to be an ASSERT: it leaves the test before a -1 could be cast to a huge
                // size_t and used to index the marks below. It also ends the whole test, so a
                // later recording is then not checked.
                ASSERT_GE(line, 0) << name << ": " << text(e, "evidence").toStdString();
                // A set, so two entries quoting the same line count once towards the lines found,
                // while each entry on an unmarked line still adds to wrong.
                flagged.insert(line);
                wrong += !c.marks[size_t(line)].contains(QString::fromLatin1(mark));
            }
            // The loop above went from entries to marks and counted false reports; this one goes
            // from marks to entries and counts what was missed.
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
        // Only the number of key terms is compared, not which ones they are. The floor is 70
        // percent: 10 marked definitions ask for 7 terms, and 7 ask for 5 (50 >= 49).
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
                // A point's text must be the tail of the line it quotes: leaving off the time
                // stamp or an opening phrase passes, rewording or cutting the end does not.
                EXPECT_TRUE(text(p, "evidence").endsWith(text(p, "text")));
            }
        }
    }
}

// The same class is compared with two sets of notes: first the ones with points left out, which
// must be reported, then the complete ones, which must give almost nothing.
TEST(StudyNotes, GapsAreTheLeftOutPointsAndCompleteNotesHaveNone)
{
    for (const auto &[name, language] : {std::pair{"clase_fotosintesis", text_analysis::Language::Spanish},
                                        std::pair{"class_supply_demand", text_analysis::Language::English}}) {
        const auto c = classRecording(QString::fromLatin1(name));
        const study_notes::Source reference{QStringLiteral("class-rec"), QStringLiteral("Clase"), c.transcript};
        const json::Object found = study_notes::gaps({QStringLiteral("notes-p"), QStringLiteral("P"), c.notes}, reference, language);
        const json::Array &gaps = found.at("gaps").get_array();
        EXPECT_LE(gaps.size(), 8u);
        // Each left-out point is two neighbouring marked lines.
        QSet<int> quoted;
        for (const json::Value &g : gaps) {
            const QString evidence = text(g, "evidence");
            // Evidence may run over several lines here, so it is looked up as one unbroken piece
            // of the transcript instead of through lineOf, which matches single lines.
            EXPECT_TRUE(c.transcript.contains(evidence)) << evidence.toStdString();
            // Only the start of the evidence is checked for a stamp, such as [00:18] or [102:05].
            EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\[\\d+:\\d{2}\\]")).match(evidence).hasMatch());
            EXPECT_FALSE(text(g, "why").isEmpty());
            // Splitting lets a gap that quotes two lines count for both. A piece that is no whole
            // line adds -1, which the lookups below never ask for.
            for (const QString &line : evidence.split(u'\n'))
                quoted.insert(lineOf(c.transcript, line));
        }
        int points = 0;
        int hit = 0;
        for (size_t i = 0; i < c.marks.size(); ++i) {
            if (!c.marks[i].contains(QStringLiteral("gap")) || (i > 0 && c.marks[i - 1].contains(QStringLiteral("gap"))))
                continue;
            ++points;
            // Quoting either line of the pair is enough. On the last line i + 1 is past the end,
            // which is harmless because it is only looked up in the set.
            hit += quoted.contains(int(i)) || quoted.contains(int(i + 1));
        }
        EXPECT_EQ(points, 3) << name;
        // With three points, 80 percent means all of them: two hits give 20 against 24.
        EXPECT_GE(hit * 10, points * 8) << name << ": " << hit << " of " << points << "\n" << json::Value(gaps);

        const json::Object none = study_notes::gaps({QStringLiteral("notes-p"), QStringLiteral("P"), c.completeNotes},
                                                   reference, language);
        // Complete notes leave out none of the marked points; what they may
        // still miss is one idea the class says once and announces for the
        // test (the rubisco's abundance), a gap of its own.
        EXPECT_LE(none.at("gaps").get_array().size(), 1u) << name << ": " << none.at("gaps");
        for (const json::Value &g : none.at("gaps").get_array()) {
            const int line = lineOf(c.transcript, text(g, "evidence"));
            // Stops before a -1 is used as an index. As lineOf knows single lines only, a gap
            // reported here must quote exactly one.
            ASSERT_GE(line, 0);
            EXPECT_TRUE(c.marks[size_t(line)].contains(QStringLiteral("exam"))) << name << ": " << g;
        }
        EXPECT_EQ(none.at("notice"), json::Value(""));
    }
}

TEST(StudyNotes, AnIdeaSaidOnceIsAGapAndOnlyAnExamAnnouncementIsAnExamCue)
{
    const QString transcript = QStringLiteral(
        "[00:05] Buenos días, vamos a empezar. Apagad los móviles, por favor.\n"
        "[00:18] La demanda es la cantidad de un bien que los consumidores quieren comprar a cada precio.\n"
        "[00:42] La oferta es la cantidad de un bien que los productores quieren vender a cada precio.\n"
        "[01:54] Se llama bien sustitutivo a un bien que puede reemplazar a otro, como el té y el café.\n"
        "[02:06] Ojo, esto entra en el examen: tenéis que saber dibujar el gráfico del equilibrio.\n"
        "[02:28] Simplificad la respuesta todo lo que podáis, no hace falta escribir tanto.\n"
        "[02:52] La tutoría es los martes de 11 a 12 en el despacho 204.");
    // The notes reword the demand and supply lines and carry no stamps, so covered ideas have to
    // be recognised without equal text. Only the substitute good is missing; the greeting, the
    // advice on short answers and the tutoring hours are missing too, but must not be reported.
    const QString notes = QStringLiteral(
        "Demanda: lo que los consumidores quieren comprar a cada precio.\n"
        "Oferta: lo que los productores quieren vender a cada precio.\n"
        "Examen: saber dibujar el gráfico del equilibrio.");
    const json::Object found = study_notes::gaps({QStringLiteral("n"), QStringLiteral("Apuntes"), notes},
                                                 {QStringLiteral("r"), QStringLiteral("Clase"), transcript},
                                                 text_analysis::Language::Spanish);
    QStringList evidence;
    for (const json::Value &g : found.at("gaps").get_array())
        evidence << text(g, "evidence");
    // Comparing whole lists also fixes the count: one extra gap fails as surely as a missing one.
    EXPECT_EQ(evidence, QStringList{QStringLiteral(
                            "[01:54] Se llama bien sustitutivo a un bien que puede reemplazar a otro, como el té y el café.")});

    const struct {
        const char *line;
        bool cue;
    } cues[] = {
        {"Ojo, esto entra en el examen: tenéis que saber dibujar el gráfico del equilibrio.", true},
        {"This is really important: neutralisation will be on the exam.", true},
        {"Simplificad la respuesta todo lo que podáis, no hace falta escribir tanto.", false},
        {"And remember the lab report is due next Monday at 9 am.", false},
        // Put off or called off: no announcement.
        {"El control del tema 5 se ha aplazado.", false},
        {"The quiz on Friday is cancelled, so relax.", false},
        {"El control del tema 6 es el jueves.", true},
    };
    for (const auto &c : cues)
        EXPECT_EQ(study_notes::isExamCue(QString::fromUtf8(c.line)), c.cue) << c.line;
    // A reply to a student is class talk, however much of the subject it says.
    EXPECT_TRUE(study_notes::isClassTalk(QStringLiteral("[00:51] Exacto, se dividió entre sus nietos, en el año 843.")));
    // No time stamp here, unlike the line before: talk must be recognised with or without one.
    EXPECT_TRUE(study_notes::isClassTalk(QStringLiteral("Right, so the pH goes down.")));
    // The counterexample: a plain definition with a stamp must not be taken for talk.
    EXPECT_FALSE(study_notes::isClassTalk(QStringLiteral("[00:18] La demanda es la cantidad de un bien que los "
                                                         "consumidores quieren comprar a cada precio.")));
    // Phones, lateness, a student calling the teacher and the exchange about
    // whether something is in a list are class talk too.
    for (const char *talk : {"[00:12] Sofía, Leo, llegáis tarde otra vez, sentaos al fondo.",
                             "[00:20] Phones in your bags, I don't want to see them on the desks.",
                             "[01:40] Miss, is the liver in that list as well?",
                             "[01:44] No, Sam, the liver belongs to the digestive system, it's not in that list.",
                             "[03:02] Profe, ¿el Duero está en esa lista?"})
        EXPECT_TRUE(study_notes::isClassTalk(QString::fromUtf8(talk))) << talk;
    // A test called off or put off is no task, whatever day it names; work
    // set for a day is one.
    const struct {
        // A test that goes ahead counts as a task too, as the food webs line shows, so neither the
        // word for a test nor a weekday settles the answer: the cancelled ones name both.
        const char *line;
        bool task;
    } tasks[] = {
        {"Quick news: there's no quiz on Thursday, it's moved to next Monday.", false},
        {"El control del jueves se ha suspendido, lo haremos el próximo lunes.", false},
        {"Homework: worksheet 9, questions 1 to 4, due next Monday.", true},
        {"Para el jueves, haced los ejercicios 3 y 4 de la página 87.", true},
        {"The unit test next Thursday will cover food webs.", true},
    };
    for (const auto &t : tasks)
        EXPECT_EQ(study_notes::isTask(QString::fromUtf8(t.line)), t.task) << t.line;
}
