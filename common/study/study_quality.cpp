#include "study/study_quality.h"

#include "text/text_analysis.h"

#include <QRegularExpression>
#include <QSet>

#include <limits>
#include <string_view>

namespace study_quality {

namespace {

// The expressions run on folded (lower-case) text; "\b" is an ASCII word
// boundary, as PCRE gives it without Unicode properties.
const char *const kLogisticsParts[] = {
    R"(\bcourse (code|number|id)\b)",
    R"(\b(codigo|clave|sigla|numero|nrc) (del|de la|de) (curso|asignatura|materia|clase|ramo)\b)",
    R"(\bsection (number|code)\b|\b(numero|codigo) de (la )?seccion\b)",
    R"(\b(professor|instructor|lecturer|teacher|ta|teaching assistant)'?s? (name|email|e-mail|office)\b)",
    R"(\b(nombre|correo|email|e-mail|oficina|despacho) del? (profesor|profesora|docente|instructor|tutor|catedratico)\b)",
    R"(\bwho (teaches|is teaching|is the (professor|instructor|lecturer))\b)",
    R"(\bquien (dicta|imparte|ensena|da) (el curso|la clase|la materia|la asignatura)\b)",
    R"(\boffice hours?\b|\bhorario de (atencion|oficina|tutoria|clases?)\b)",
    R"(\b(class|lecture|course) (schedule|time|room|location)\b)",
    R"(\b(aula|salon) (de clase|del curso)\b|\ben que (aula|salon)\b)",
    R"(\b(due date|deadline|fecha (de entrega|limite))\b)",
    R"(\b(grading|grade) (policy|weight|scheme|breakdown)\b)",
    R"(\b(porcentaje|ponderacion|peso) (de la nota|del examen|del parcial|de la calificacion)\b)",
    R"(\bcuanto (vale|pesa) (el|la) (examen|parcial|final|quiz|tarea|proyecto)\b)",
    R"(\bhow much is (the )?(exam|midterm|final|quiz|project) worth\b)",
    R"(\b(syllabus|silabo|programa del curso)\b)",
};

// Every match of the expressions above holds one of these as a whole ASCII
// word (a run of [A-Za-z0-9_] with no word character on either side): for each
// alternative, a word that it always spells out whole. A question with none of
// them cannot match, and most questions are turned away here without running
// the expression. Keep this list in step with the expressions.
const std::u16string_view kLogisticsWords[] = {
    u"course",     u"curso",   u"asignatura",  u"materia",    u"clase",    u"ramo",        u"section",
    u"seccion",    u"name",    u"email",       u"mail",       u"office",   u"profesor",    u"profesora",
    u"docente",    u"instructor", u"tutor",    u"catedratico", u"who",     u"quien",       u"horario",
    u"schedule",   u"time",    u"room",        u"location",   u"aula",     u"salon",       u"due",
    u"deadline",   u"fecha",   u"grading",     u"grade",      u"porcentaje", u"ponderacion", u"peso",
    u"cuanto",     u"worth",   u"syllabus",    u"silabo",     u"programa",
};

bool isAsciiWordUnit(char16_t u)
{
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'_';
}

bool isLogisticsWord(std::u16string_view word)
{
    // Few words and short: a length check turns most away before comparing.
    if (word.size() < 3 || word.size() > 11)
        return false;
    for (std::u16string_view known : kLogisticsWords)
        if (known.size() == word.size() && known == word)
            return true;
    return false;
}

bool holdsLogisticsWord(const QString &folded)
{
    const char16_t *s = reinterpret_cast<const char16_t *>(folded.utf16());
    const qsizetype n = folded.size();
    qsizetype i = 0;
    while (i < n) {
        if (!isAsciiWordUnit(s[i])) {
            ++i;
            continue;
        }
        const qsizetype start = i;
        while (i < n && isAsciiWordUnit(s[i]))
            ++i;
        if (isLogisticsWord(std::u16string_view(s + start, size_t(i - start))))
            return true;
    }
    return false;
}

// The expressions joined into one alternation so that a question costs one
// match. Every expression starts at a word boundary, so the alternation sits
// behind one leading "\b": inside a word the match fails once instead of once
// per expression.
const QRegularExpression &logisticsExpression()
{
    static const QRegularExpression expression = [] {
        QString pattern;
        for (const char *part : kLogisticsParts) {
            Q_ASSERT(qstrncmp(part, "\\b", 2) == 0);
            if (!pattern.isEmpty())
                pattern += QLatin1Char('|');
            pattern += QStringLiteral("(?:") + QLatin1String(part) + QLatin1Char(')');
        }
        // Only whether it matches is read: no group captures.
        QRegularExpression re(QStringLiteral("\\b(?:") + pattern + QLatin1Char(')'),
                              QRegularExpression::DontCaptureOption);
        re.optimize();
        return re;
    }();
    return expression;
}

const QRegularExpression &omittedSpanish()
{
    static const QRegularExpression re = [] {
        QRegularExpression r(
            QStringLiteral(R"(^Se omitieron (\d+) elemento\(s\) cuyas citas no se pudieron verificar\.?$)"));
        r.optimize();
        return r;
    }();
    return re;
}

const QRegularExpression &omittedEnglish()
{
    static const QRegularExpression re = [] {
        QRegularExpression r(QStringLiteral(R"(^(\d+) item\(s\) omitted because their quotations could not be verified\.?$)"));
        r.optimize();
        return r;
    }();
    return re;
}

const QString kImageSentences[] = {
    QStringLiteral("Incluye interpretación de la imagen con IA. Comprueba los diagramas con el original."),
    QStringLiteral("Includes AI interpretation of the page image. Check diagrams against the original."),
};

// The sentences of a line: split at every run of white space that follows a
// full stop; blank pieces are left out.
QStringList sentencesOf(const QString &line)
{
    QStringList out;
    qsizetype start = 0;
    const qsizetype n = line.size();
    qsizetype i = 0;
    auto take = [&](qsizetype end) {
        const QString piece = line.mid(start, end - start).trimmed();
        if (!piece.isEmpty())
            out.append(piece);
    };
    while (i < n) {
        if (line[i] == QLatin1Char('.') && i + 1 < n && text_analysis::isSpace(line[i + 1])) {
            take(i + 1);
            i += 1;
            while (i < n && text_analysis::isSpace(line[i]))
                ++i;
            start = i;
            continue;
        }
        ++i;
    }
    take(n);
    return out;
}

// The count of an omitted-items sentence, or -1 when the sentence is another.
qint64 omittedCount(const QString &sentence)
{
    for (const QRegularExpression *re : {&omittedSpanish(), &omittedEnglish()}) {
        const QRegularExpressionMatch m = re->match(sentence);
        if (m.hasMatch()) {
            bool ok = false;
            const qint64 count = m.captured(1).toLongLong(&ok);
            return ok ? count : std::numeric_limits<qint64>::max();
        }
    }
    return -1;
}

} // namespace

bool isLogisticsQuestion(const QString &question)
{
    const QString folded = text_analysis::fold(question);
    return holdsLogisticsWord(folded) && logisticsExpression().match(folded).hasMatch();
}

QStringList _logisticsExpressions()
{
    QStringList out;
    for (const char *part : kLogisticsParts)
        out.append(QLatin1String(part));
    return out;
}

bool isStudyItem(const json::Object &item)
{
    const json::Value *question = item.if_contains("question");
    return !(question && question->is_string() && isLogisticsQuestion(json::qstr(question->get_string())));
}

bool isStudyItem(const json::Value &item) { return !item.is_object() || isStudyItem(item.get_object()); }

QStringList condenseNotices(const QString &notice)
{
    QSet<QString> omittedPages;
    QSet<QString> imagePages;
    QStringList others;
    qint64 total = 0;
    const qint64 most = std::numeric_limits<qint64>::max();

    for (const QString &raw : notice.split(QLatin1Char('\n'))) {
        QString line = raw.trimmed();
        if (line.isEmpty())
            continue;
        QString prefix;
        const qsizetype colon = line.indexOf(QStringLiteral(": "));
        if (colon >= 1 && colon <= 79) {
            prefix = line.left(colon);
            line = line.mid(colon + 2);
        }
        for (const QString &sentence : kImageSentences) {
            if (line.contains(sentence)) {
                imagePages.insert(prefix);
                line = line.remove(sentence).trimmed();
            }
        }
        QStringList kept;
        for (const QString &sentence : sentencesOf(line)) {
            const qint64 count = omittedCount(sentence);
            if (count >= 0) {
                total = count > most - total ? most : total + count;
                omittedPages.insert(prefix);
            } else {
                kept.append(sentence);
            }
        }
        if (kept.isEmpty())
            continue;
        QString joined = kept.join(QLatin1Char(' '));
        if (!prefix.isEmpty())
            joined = prefix + QStringLiteral(": ") + joined;
        if (!others.contains(joined))
            others.append(joined);
    }

    QStringList lines;
    if (total > 0)
        lines.append(QStringLiteral("Se omitieron %1 elementos cuyas citas no se pudieron verificar (en %2 páginas).")
                         .arg(total)
                         .arg(omittedPages.size()));
    if (!imagePages.isEmpty())
        lines.append(QStringLiteral("Incluye interpretación de imágenes con IA en %1 páginas. Comprueba los diagramas con el original.")
                         .arg(imagePages.size()));
    return lines + others;
}

} // namespace study_quality
