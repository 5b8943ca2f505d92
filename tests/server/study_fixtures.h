#pragma once

#include "core/json.h"
#include "support/handwriting.h"
#include "build_paths.h"
#include "text/text_analysis.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>
#include <vector>

// The course texts the study tests and benchmarks read (tests/data/study):
// each file's first line names its key terms as a teacher marked them
// ("terms: a; b; c"), the rest is the text.
namespace study_fixtures {

struct Course {
    QString name;
    QString text;
    QStringList keyTerms;
};

inline Course course(const QString &name)
{
    QFile f((QString::fromUtf8(STUDY_TEST_DATA) + QStringLiteral("/")) + name);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error("missing course text " + name.toStdString());
    const QString all = QString::fromUtf8(f.readAll());
    const qsizetype lineEnd = all.indexOf(u'\n');
    return {name, all.mid(lineEnd + 1), all.left(lineEnd).mid(7).split(QStringLiteral("; "))};
}

inline std::vector<Course> courses()
{
    std::vector<Course> out;
    for (const char *name : {"biologia_celular.txt", "revolucion_industrial.txt", "data_structures.txt",
                             "newtonian_mechanics.txt"})
        out.push_back(course(QString::fromLatin1(name)));
    return out;
}

// The texts of a bundle's items under the given keys, one string.
inline QString itemTexts(const json::Object &bundle, std::initializer_list<const char *> activities)
{
    QString out;
    for (const char *activity : activities)
        for (const json::Value &item : bundle.at(activity).at("items").get_array())
            for (const char *key : {"heading", "body", "question", "answer"})
                out += json::qstr(item.at(key).get_string()) + u'\n';
    return out;
}

// A part of exactly `units` UTF-16 units made of course text.
inline QString longPart(qsizetype units)
{
    QString text;
    for (int i = 0; text.size() < units; ++i)
        for (const Course &c : courses())
            text += c.text + u'\n';
    return text.left(units);
}

// A class transcript the team wrote ("[m:ss] text" lines), with the lines a
// teacher would mark: {def} a definition, {exam} an exam cue, {task} a task or
// date, {gap} a line whose idea the student's notes leave out. The notes come
// in two forms: as written (the points marked "+ " left out) and complete.
struct ClassRecording {
    QString transcript;
    std::vector<QStringList> marks; // per line
    QString notes;
    QString completeNotes;
};

inline QString readText(const QString &name)
{
    QFile f((QString::fromUtf8(STUDY_TEST_DATA) + QStringLiteral("/")) + name);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error("missing study text " + name.toStdString());
    return QString::fromUtf8(f.readAll());
}

inline ClassRecording classRecording(const QString &name)
{
    ClassRecording c;
    static const QRegularExpression tag(QStringLiteral("\\s*\\{(\\w+)\\}"));
    for (const QString &raw : readText(name + QStringLiteral(".transcript")).split(u'\n', Qt::SkipEmptyParts)) {
        QStringList marks;
        for (auto it = tag.globalMatch(raw); it.hasNext();)
            marks << it.next().captured(1);
        QString line = raw;
        c.transcript += line.remove(tag) + u'\n';
        c.marks.push_back(marks);
    }
    for (const QString &line : readText(name + QStringLiteral(".notes")).split(u'\n', Qt::SkipEmptyParts)) {
        if (line.startsWith(QLatin1String("+ "))) {
            c.completeNotes += line.mid(2) + u'\n';
        } else {
            c.notes += line + u'\n';
            c.completeNotes += line + u'\n';
        }
    }
    return c;
}

// Course notes for the glossary with the terms their sentences define marked
// by hand ("{def:term}" after the sentence) and the lines of course logistics
// ("{logistics}"); the other sentences define nothing, though many have the
// same form ("Esto es importante.", "La clase es a las 8.").
struct GlossaryNotes {
    QString name;
    QString text;
    QStringList defined;
    QStringList logistics; // lines
};

inline GlossaryNotes glossaryNotes(const QString &name)
{
    static const QRegularExpression mark(QStringLiteral("\\{def:([^}]+)\\}"));
    static const QString logisticsMark = QStringLiteral("{logistics}");
    GlossaryNotes notes{name, readText(name), {}, {}};
    for (auto it = mark.globalMatch(notes.text); it.hasNext();)
        notes.defined << it.next().captured(1);
    notes.text.remove(mark);
    for (const QString &line : notes.text.split(u'\n'))
        if (line.contains(logisticsMark))
            notes.logistics << QString(line).remove(logisticsMark);
    notes.text.remove(logisticsMark);
    return notes;
}

// How a glossary reply's terms compare with the marks: found terms that are
// marked (by folded form), marked terms found, terms from logistics lines,
// and evidence that is not an exact span of the text.
struct GlossaryScore {
    int found = 0;
    int correct = 0;
    int marked = 0;
    int recalled = 0;
    int logistics = 0;
    int notVerbatim = 0;
    double precision() const { return found ? 100.0 * correct / found : 100.0; }
    double recall() const { return marked ? 100.0 * recalled / marked : 100.0; }
};

inline GlossaryScore scoreGlossary(const GlossaryNotes &notes, const json::Array &terms)
{
    const auto fold = [](const QString &t) { return text_analysis::fold(t).simplified(); };
    QSet<QString> marked;
    for (const QString &t : notes.defined)
        marked.insert(fold(t));
    QSet<QString> found;
    GlossaryScore score;
    for (const json::Value &t : terms) {
        const QString term = fold(json::qstr(t.at("term").get_string()));
        const QString evidence = json::qstr(t.at("evidence").get_string());
        found.insert(term);
        ++score.found;
        score.correct += marked.contains(term);
        score.notVerbatim += !notes.text.contains(evidence);
        for (const QString &line : notes.logistics)
            score.logistics += line.contains(evidence);
    }
    score.marked = int(marked.size());
    score.recalled = int(QSet<QString>(marked).intersect(found).size());
    return score;
}

inline std::vector<GlossaryNotes> glossaryNotes()
{
    return {glossaryNotes(QStringLiteral("glossary_membrana.txt")), glossaryNotes(QStringLiteral("glossary_markets.txt"))};
}

// Written answers the team marked by hand (tests/data/study/grade_cards.txt):
// each card's question and reference with answers marked right ('+'),
// partial ('~') or wrong ('-').
struct GradedAnswer {
    QString question;
    QString reference;
    QString answer;
    char mark = '+';
};

inline std::vector<GradedAnswer> gradeCards()
{
    std::vector<GradedAnswer> out;
    QString question;
    QString reference;
    for (const QString &line : readText(QStringLiteral("grade_cards.txt")).split(u'\n')) {
        if (line.startsWith(QLatin1String("Q: ")))
            question = line.mid(3);
        else if (line.startsWith(QLatin1String("R: ")))
            reference = line.mid(3);
        else if (line.size() > 2 && QStringLiteral("+~-").contains(line[0]) && line[1] == u' ')
            out.push_back({question, reference, line.mid(2), char(line[0].unicode())});
    }
    return out;
}

// How verdicts compare with the marks: counts[mark][verdict], marks and
// verdicts in the order right/correct, partial, wrong/incorrect.
struct GradeConfusion {
    int counts[3][3] = {};
    static int markIndex(char mark) { return mark == '+' ? 0 : mark == '~' ? 1 : 2; }
    static int verdictIndex(const QString &v)
    {
        return v == QLatin1String("correct") ? 0 : v == QLatin1String("partial") ? 1 : 2;
    }
    int marked(char mark) const
    {
        const int m = markIndex(mark);
        return counts[m][0] + counts[m][1] + counts[m][2];
    }
    double rightCorrect() const { return marked('+') ? 100.0 * counts[0][0] / marked('+') : 100.0; }
    int wrongCorrect() const { return counts[2][0]; }
};

// Questions over the four course texts (tests/data/study/ask_questions.txt):
// those the texts answer, with a part of the answering sentence and, for
// follow-ups, the earlier question; and those they do not answer.
struct AskCase {
    QString question;
    QString sentence; // empty: the texts do not answer it
    QString earlier;
};

inline std::vector<AskCase> askCases()
{
    std::vector<AskCase> out;
    for (const QString &line : readText(QStringLiteral("ask_questions.txt")).split(u'\n')) {
        if (line.size() < 3 || line[1] != u' ' || !QStringLiteral("AFN").contains(line[0]))
            continue;
        const QStringList fields = line.mid(2).split(QStringLiteral(" | "));
        out.push_back({fields.value(0), fields.value(1), fields.value(2)});
    }
    return out;
}

// The "/study/ask" question a follow-up sends: the question with the earlier
// exchange as context, cut to 500 units.
inline QString withContext(const QString &question, const QString &earlier, const QString &earlierAnswer)
{
    return (question + QStringLiteral("\n(Pregunta anterior: ") + earlier + QStringLiteral(" — Respuesta anterior: ")
            + earlierAnswer + u')')
        .left(500);
}

// A "/study/page" body for one part "page-1" of the text.
inline json::Object pageBody(const QString &text, const QString &language = QStringLiteral("es"),
                             const std::optional<QImage> &image = std::nullopt)
{
    json::Object source;
    source["id"] = "page-1";
    source["title"] = "Apuntes";
    source["text"] = json::val(text);
    json::Object body;
    body["sources"] = json::Array{source};
    body["language"] = json::val(language);
    if (image) {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image->save(&buffer, "PNG");
        body["pageImage"] = json::val(QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64()));
    }
    body["batch"] = "prep-42";
    return body;
}

// A white page `width` pixels wide (1.3 times as high) with the lines printed
// in the bundled text face, as a scanned printed page.
inline QImage printedPage(const QStringList &lines, int width = 1600, int height = 0)
{
    QImage page(width, height > 0 ? height : width * 13 / 10, QImage::Format_RGB32);
    page.fill(Qt::white);
    QPainter painter(&page);
    painter.setPen(Qt::black);
    const double size = width / 40.0;
    painter.setFont(handwriting::inkFont(size));
    double y = width / 10.0;
    for (const QString &line : lines) {
        painter.drawText(QPointF(width / 12.0, y), line);
        y += size * 1.6;
    }
    return page;
}

// Lines of printed Spanish course text for page images.
inline QStringList printedSpanish()
{
    return {QStringLiteral("La fotosíntesis es el proceso por el cual las plantas"),
            QStringLiteral("transforman la energía luminosa en energía química."),
            QStringLiteral("El cloroplasto es el orgánulo donde ocurre la fotosíntesis."),
            QStringLiteral("La clorofila es el pigmento verde que absorbe la luz."),
            QStringLiteral("Los estomas son poros de la hoja que regulan el intercambio de gases."),
            QStringLiteral("La glucosa es el azúcar que producen las plantas.")};
}

} // namespace study_fixtures
