#include "study_text.h"

#include "search.h"
#include "study_service.h"
#include "study/study_quality.h"
#include "study_language.h"

#include <QRegularExpression>
#include <QSet>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace study_text {

namespace {

bool space(QChar c) { return StudyService::isSpace(c); }

bool isHyphen(QChar c) { return c == u'-' || c == QChar(0x2010); }

bool endsSentence(QChar c)
{
    switch (c.unicode()) {
    case u'.': case u'!': case u'?': case u':': case u';': case 0x2026:
        return true;
    default:
        return false;
    }
}

// The nearest grapheme boundary at or before (back) or at or after position.
// The finder is made once per text: making one reads the whole text.
qsizetype snap(QTextBoundaryFinder &graphemes, const QString &text, qsizetype position, bool back)
{
    if (position <= 0 || position >= text.size())
        return std::clamp<qsizetype>(position, 0, text.size());
    graphemes.setPosition(position);
    if (graphemes.isAtBoundary())
        return position;
    const qsizetype to = back ? graphemes.toPreviousBoundary() : graphemes.toNextBoundary();
    return to < 0 ? (back ? 0 : text.size()) : to;
}

// The display form of a span: hyphenated line breaks joined, soft hyphens
// dropped, white space collapsed, NFC.
QString plainOf(const QString &text, qsizetype start, qsizetype end)
{
    QString out;
    out.reserve(end - start);
    bool blank = false;
    for (qsizetype i = start; i < end; ++i) {
        const QChar c = text[i];
        if (isHyphen(c) && i > start && text[i - 1].isLetter()) {
            qsizetype j = i + 1;
            bool lineFeed = false;
            while (j < end && space(text[j])) {
                lineFeed = lineFeed || text[j] == u'\n';
                ++j;
            }
            if (lineFeed && j < end && text[j].isLetter()) {
                i = j - 1;
                continue;
            }
        }
        if (c == QChar(0xAD))
            continue;
        if (space(c)) {
            blank = !out.isEmpty();
            continue;
        }
        if (blank)
            out += u' ';
        blank = false;
        out += c;
    }
    return out.normalized(QString::NormalizationForm_C);
}

struct Span {
    qsizetype start;
    qsizetype end;
};

bool bracketed(const QString &text, Span s)
{
    return text[s.start] == u'[' && text[s.end - 1] == u']' && s.end - s.start <= 120;
}

// A lower-case letter opens the span (after quotes or brackets).
bool opensLowerCase(const QString &text, Span s)
{
    for (qsizetype i = s.start; i < s.end; ++i) {
        if (text[i].isLetter())
            return text[i].isLower();
        if (text[i].isDigit())
            return false;
    }
    return false;
}

// Joined to the next line: a word hyphenated at the line end, or a line long
// enough to be wrapped prose that stops without punctuation before a line
// that goes on in lower case.
bool continues(const QString &text, Span current, Span next)
{
    bool lineBreak = false;
    for (qsizetype i = current.end; i < next.start; ++i)
        lineBreak = lineBreak || text[i] == u'\n';
    if (!lineBreak || bracketed(text, next) || bracketed(text, current))
        return false;
    const QChar last = text[current.end - 1];
    if (isHyphen(last) && current.end - current.start > 1 && text[current.end - 2].isLetter())
        return true;
    if (endsSentence(last))
        return false;
    // Only the line just before the next counts for its length.
    qsizetype lineStart = current.start;
    for (qsizetype i = current.end - 1; i > current.start; --i)
        if (text[i] == u'\n') {
            lineStart = i + 1;
            break;
        }
    const bool wrapped = current.end - lineStart >= 45 || last == u',';
    return wrapped && opensLowerCase(text, next) && next.end - current.start <= 2 * maxSentence;
}

// Cuts a span longer than maxSentence at word boundaries, else at grapheme
// boundaries; every cut moves on.
void cut(QTextBoundaryFinder &finder, QTextBoundaryFinder &graphemes, const QString &text, Span s,
         std::vector<Span> &out)
{
    if (s.end - s.start <= maxSentence) {
        out.push_back(s);
        return;
    }
    qsizetype start = s.start;
    while (s.end - start > maxSentence) {
        finder.setPosition(start + maxSentence);
        qsizetype at = finder.isAtBoundary() ? finder.position() : finder.toPreviousBoundary();
        if (at <= start + maxSentence / 2)
            at = snap(graphemes, text, start + maxSentence, true);
        // A grapheme cluster longer than a sentence (a letter under hundreds
        // of combining marks) is cut at a code point, so that the cut moves on.
        if (at <= start) {
            at = start + maxSentence;
            if (text[at - 1].isHighSurrogate() && text[at].isLowSurrogate())
                --at;
        }
        qsizetype end = at;
        while (end > start && space(text[end - 1]))
            --end;
        if (end > start)
            out.push_back({start, end});
        start = at;
        while (start < s.end && space(text[start]))
            ++start;
    }
    if (start < s.end)
        out.push_back({start, s.end});
}

const QSet<QString> &stopWords()
{
    static const QSet<QString> words = [] {
        const char *const list[] = {
            // Spanish
            "a", "al", "algo", "algun", "alguna", "algunas", "alguno", "algunos", "ante", "antes", "aqui", "asi",
            "aun", "aunque", "bajo", "bien", "cada", "casi", "como", "con", "contra", "cual", "cuales", "cualquier",
            "cuando", "cuanto", "de", "del", "desde", "donde", "dos", "durante", "e", "el", "ella", "ellas", "ello",
            "ellos", "en", "entre", "era", "eran", "es", "esa", "esas", "ese", "eso", "esos", "esta", "estan",
            "estas", "este", "esto", "estos", "fue", "fueron", "ha", "hace", "hacen", "hacer", "han", "hasta", "hay",
            "la", "las", "le", "les", "lo", "los", "mas", "mediante", "menos", "mi", "mientras", "mismo", "misma",
            "mucho", "muchos", "muy", "nada", "ni", "no", "nos", "nuestra", "nuestro", "o", "otra", "otras", "otro",
            "otros", "para", "pero", "poco", "por", "porque", "pueden", "puede", "que", "quien", "quienes", "se",
            "segun", "ser", "si", "sido", "siempre", "sin", "sino", "sobre", "son", "su", "sus", "tal", "tambien",
            "tan", "tanto", "te", "tiene", "tienen", "todo", "todos", "toda", "todas", "tras", "u", "un", "una",
            "unas", "uno", "unos", "usted", "ya", "yo", "vez", "veces", "forma", "manera", "tipo", "parte",
            "ejemplo", "caso", "hecho", "llama", "llaman", "define", "denomina", "significa", "consiste", "estar",
            "esta", "estos", "dicho", "dicha", "luego", "despues", "ademas", "solo", "sea", "sean", "tener",
            "cuyo", "cuya", "cuyos", "cuyas", "donde", "dentro", "fuera", "pues", "asimismo", "embargo",
            "nosotros", "nosotras", "vosotros", "ustedes", "aquel", "aquella", "aquello", "me",
            // English
            "about", "above", "after", "again", "all", "also", "an", "and", "any", "are", "as", "at", "be",
            "because", "been", "before", "being", "between", "both", "but", "by", "can", "could", "did", "do",
            "does", "done", "down", "during", "each", "either", "for", "from", "had", "has", "have", "having", "he",
            "her", "here", "his", "how", "however", "i", "if", "in", "into", "is", "it", "its", "itself", "just",
            "may", "might", "more", "most", "much", "must", "my", "no", "nor", "not", "of", "off", "on", "once",
            "one", "only", "or", "other", "our", "out", "over", "own", "same", "she", "should", "so", "some",
            "such", "than", "that", "the", "their", "them", "then", "there", "these", "they", "this", "those",
            "through", "thus", "to", "too", "under", "until", "up", "upon", "very", "was", "we", "were", "what",
            "when", "where", "which", "while", "who", "whom", "whose", "why", "will", "with", "within", "without",
            "would", "you", "your", "called", "known", "means", "refers", "defined", "way", "kind", "example",
            "often", "usually", "many", "several", "every", "new", "use", "times", "equal", "equals",
            "used", "uses", "using", "make", "makes", "made", "like", "well", "still", "yet", "whether",
            "him", "us",
        };
        QSet<QString> set;
        for (const char *w : list)
            set.insert(QString::fromLatin1(w));
        return set;
    }();
    return words;
}

QString fold(const QString &text) { return search::foldForSearch(text); }

} // namespace

std::vector<Sentence> sentences(const QString &text)
{
    // Sentence boundaries, then each piece trimmed; line breaks end a piece.
    std::vector<Span> pieces;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Sentence, text);
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    qsizetype from = 0;
    while (from < text.size()) {
        qsizetype to = finder.toNextBoundary();
        if (to < 0)
            to = text.size();
        qsizetype s = from;
        qsizetype e = to;
        while (s < e && space(text[s]))
            ++s;
        while (e > s && space(text[e - 1]))
            --e;
        if (e > s)
            pieces.push_back({snap(graphemes, text, s, true), snap(graphemes, text, e, false)});
        from = to;
    }

    std::vector<Span> joined;
    for (const Span &piece : pieces) {
        if (!joined.empty() && continues(text, joined.back(), piece))
            joined.back().end = piece.end;
        else
            joined.push_back(piece);
    }

    std::vector<Span> spans;
    QTextBoundaryFinder wordBounds(QTextBoundaryFinder::Word, text);
    for (const Span &s : joined)
        if (!bracketed(text, s))
            cut(wordBounds, graphemes, text, s, spans);

    std::vector<Sentence> out;
    out.reserve(spans.size());
    for (const Span &s : spans) {
        QString plain = plainOf(text, s.start, s.end);
        if (!plain.isEmpty())
            out.push_back({s.start, s.end, std::move(plain)});
    }
    return out;
}

bool isStopWord(const QString &folded) { return stopWords().contains(folded); }

QString stem(const QString &folded)
{
    // "clases" and "clase" both become "clas", "arboles" and "arbol" "arbol",
    // "cells" and "cell" "cell", "processes" and "process" "process".
    QString out = folded;
    if (out.size() > 3 && out.endsWith(u's') && !out.endsWith(QLatin1String("ss")) && !out.endsWith(QLatin1String("is"))
        && !out.endsWith(QLatin1String("us")))
        out.chop(1);
    if (out.size() > 4 && out.endsWith(u'e'))
        out.chop(1);
    return out;
}

QString root(const QString &folded)
{
    if (std::all_of(folded.begin(), folded.end(), [](QChar c) { return c.isDigit(); }))
        return folded;
    QString out = stem(folded);
    // Longest first; one ending at most.
    static const QStringList endings = [] {
        QStringList list;
        for (const char *e : {"amente", "mente", "aciones", "iciones", "ations", "acion", "icion", "ation", "ciones",
                              "cion", "tions", "tion", "mientos", "miento", "ments", "ment", "iendo", "ando",
                              "endo", "ados", "adas", "idos", "idas", "ness", "ado", "ada", "ido", "ida", "ing",
                              "ed", "ly", "ar", "er", "ir", "an", "en", "o", "a"})
            list << QString::fromLatin1(e);
        return list;
    }();
    for (const QString &e : endings) {
        if (out.size() - e.size() >= 3 && out.endsWith(e)) {
            out.chop(e.size());
            break;
        }
    }
    if (out.size() > 3 && out.endsWith(u'y'))
        out.back() = u'i';
    return out;
}

QStringList contentTerms(const QString &plain)
{
    QStringList out;
    for (const Word &w : words(plain)) {
        if (w.folded.size() < 3 || isStopWord(w.folded))
            continue;
        if (std::all_of(w.folded.begin(), w.folded.end(), [](QChar c) { return c.isDigit(); }))
            continue;
        out << stem(w.folded);
    }
    return out;
}

namespace {

// Words that name the class or the notes themselves rather than a subject:
// a term made of nothing else ("El tema de hoy", "Nota", "Today's topic")
// defines nothing.
const QSet<QString> &talkWords()
{
    static const QSet<QString> words = [] {
        QSet<QString> set;
        for (const char *w : {
                 "tema", "temas", "objetivo", "objetivos", "idea", "ideas", "punto", "puntos", "pregunta", "preguntas",
                 "respuesta", "respuestas", "problema", "problemas", "duda", "dudas", "resultado", "resultados",
                 "conclusion", "conclusiones", "resumen", "nota", "notas", "importante", "ojo", "recuerda",
                 "recuerden", "recordatorio", "introduccion", "capitulo", "unidad", "leccion", "fecha", "hora",
                 "lugar", "bibliografia", "lectura", "lecturas", "observacion", "clave", "cosa", "cosas", "hoy",
                 "semana", "principal", "central", "siguiente", "anterior", "pasada", "pasado", "primera", "primero",
                 "segunda", "segundo", "ultima", "ultimo", "aviso", "avisos", "dificil", "facil", "mejor", "peor",
                 "topic", "topics", "goal", "goals", "objective", "objectives", "idea", "point", "points", "question",
                 "questions", "answer", "answers", "problem", "problems", "issue", "result", "results", "conclusion",
                 "summary", "note", "important", "remember", "reminder", "introduction", "chapter", "unit", "lesson",
                 "date", "time", "place", "reading", "readings", "hint", "tip", "warning", "key", "thing", "things",
                 "today", "today's", "week", "main", "next", "previous", "last", "first", "second", "agenda",
                 "announcement", "announcements", "hard", "easy", "best", "worst"})
            set.insert(QString::fromLatin1(w));
        return set;
    }();
    return words;
}

// Nouns of course logistics: a term headed by one is about the course, not
// its subject ("El parcial", "The professor", "Homework 3").
const QSet<QString> &logisticsHeads()
{
    static const QSet<QString> words = [] {
        QSet<QString> set;
        for (const char *w : {"profesor", "profesora", "profesores", "docente", "ayudante", "ayudantes", "instructor",
                              "professor", "teacher", "lecturer", "aula", "sala", "salon", "room", "classroom",
                              "horario", "schedule", "parcial", "parciales", "examen", "examenes", "exam", "exams",
                              "midterm", "midterms", "quiz", "quizzes", "tarea", "tareas", "homework", "assignment",
                              "assignments", "entrega", "entregas", "deadline", "syllabus", "silabo", "curso", "course",
                              "lecture", "calificacion", "calificaciones", "grade", "grades", "grading"})
            set.insert(QString::fromLatin1(w));
        return set;
    }();
    return words;
}

} // namespace

std::optional<Definition> definition(const QString &plain)
{
    // The term: up to six words (an article first is kept apart), optionally
    // followed by an aside in commas or brackets; a list bullet may open the
    // line.
    static const QString term = QStringLiteral(
        "^(?:\\[\\d+:\\d{2}(?::\\d{2})?\\]\\s*)?(?:[-–•*·]\\s+|\\d{1,2}[.)]\\s+)?[\"'«“¿¡]*(?:(?<article>el|la|los|las|lo|un|una|the|an|a)\\s+)?"
        "(?<term>[\\p{L}\\p{N}][\\p{L}\\p{N}\\p{M}'’\\-]*(?:\\s+[\\p{L}\\p{N}][\\p{L}\\p{N}\\p{M}'’\\-]*){0,5}?)"
        "\\s*(?:\\([^)]{1,80}\\)|,[^,]{1,80},)?\\s*");
    struct Form {
        QRegularExpression expression;
        bool plural;
    };
    static const std::vector<Form> forms = [] {
        const auto make = [](const QString &tail, bool plural) {
            return Form{QRegularExpression(term + tail + QStringLiteral("(?<definition>.+?)[.;!…]*$"),
                                           QRegularExpression::CaseInsensitiveOption
                                               | QRegularExpression::UseUnicodePropertiesOption),
                        plural};
        };
        // Each language's copula with its own determiners: "es a las 8" is
        // not "is a …".
        const QString spanish = QStringLiteral(
            "(?=(?:un|una|el|la|los|las|lo que|aquel|aquella|aquello|cualquier|todo|toda|cada)\\s)");
        const QString english = QStringLiteral("(?=(?:a|an|the|any|one|what|how|when|where|every)\\s)");
        return std::vector<Form>{
            make(QStringLiteral("(?:se define como|se denomina|se llama|se conoce como|se entiende por|consiste en|"
                                "significa|se refiere a|corresponde a|designa a?|is defined as|are defined as|"
                                "means|refers to|is known as|are known as|denotes)\\s+"),
                 false),
            make(QStringLiteral("(?:es|era|fue)\\s+") + spanish, false),
            make(QStringLiteral("(?:is|was)\\s+") + english, false),
            make(QStringLiteral("(?:son|eran|fueron)\\s+") + spanish, true),
            make(QStringLiteral("(?:are|were)\\s+") + english, true),
            // A plural class named by a bare noun: "Los ribosomas son complejos de …".
            make(QStringLiteral("(?:son|are)\\s+(?=[\\p{L}\\p{M}\\-]+\\s+(?:de|del|of|que|that|which)\\s)"), true),
            make(QStringLiteral(":\\s+"), false),
            // A bare noun or an adjective after "is", "are", when a relative
            // or a preposition follows: "Wind is air moving from …",
            // "Capillaries are tiny vessels where …".
            make(QStringLiteral("(?:is)\\s+(?=(?:[\\p{L}\\-]+\\s+){1,2}(?:that|which|who|where|of|from|made)\\s)"), false),
            make(QStringLiteral("(?:are)\\s+(?=(?:[\\p{L}\\-]+\\s+){1,2}(?:that|which|who|where|of|from|made)\\s)"), true),
        };
    }();
    static const QRegularExpression reversed(
        QStringLiteral("^(?:\\[\\d+:\\d{2}(?::\\d{2})?\\]\\s*)?(?:se (?:llama|denomina|conoce como)|llamamos|denominamos)\\s+"
                       "(?<term>[\\p{L}\\p{N}][\\p{L}\\p{N}\\p{M}'’\\-]*(?:\\s+[\\p{L}\\p{N}][\\p{L}\\p{N}\\p{M}'’\\-]*){0,5}?)"
                       "\\s+(?:a la|al|a los|a las|a)\\s+(?<definition>.+?)[.;!…]*$"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);

    const auto accept = [](QString article, QString termText, QString definitionText,
                           bool plural) -> std::optional<Definition> {
        termText = termText.trimmed();
        definitionText = definitionText.trimmed();
        const std::vector<Word> termWords = words(termText);
        // A function word opens no term, unless it is also a noun of the
        // language ("bien" in "bien sustitutivo").
        const auto opensTerm = [&](const Word &w) {
            if (!isStopWord(w.folded))
                return true;
            const QString written = termText.mid(w.start, w.end - w.start).toLower();
            for (const study_language::Reading &r : study_language::readings(written, Language::Spanish))
                if (r.pos == study_language::Pos::Noun)
                    return true;
            return false;
        };
        if (termWords.empty() || termWords.size() > 6 || !opensTerm(termWords.front())
            || isStopWord(termWords.back().folded) || termWords.front().folded.size() < 2
            || logisticsHeads().contains(termWords.front().folded))
            return std::nullopt;
        // Some word of the subject, not only words about the class.
        const bool aboutTheSubject = std::any_of(termWords.begin(), termWords.end(), [](const Word &w) {
            return !isStopWord(w.folded) && !talkWords().contains(w.folded)
                   && !std::all_of(w.folded.begin(), w.folded.end(), [](QChar c) { return c.isDigit(); });
        });
        // A definition says something: three words, two of them of content
        // ("el 5 de mayo" says when, not what).
        if (!aboutTheSubject || words(definitionText).size() < 3 || contentTerms(definitionText).size() < 2)
            return std::nullopt;
        return Definition{article.toLower(), termText, definitionText, plural};
    };

    if (const QRegularExpressionMatch m = reversed.match(plain); m.hasMatch())
        if (auto d = accept({}, m.captured(u"term"), m.captured(u"definition"), false))
            return d;
    // "… a protein called haemoglobin", "… is called runoff", "un pigmento
    // llamado clorofila": the term after the naming word, the definition
    // what comes before it.
    static const QRegularExpression called(
        QStringLiteral("^(?<definition>.+?)\\s+(?:(?:is|are) )?(?:called|known as|llamad[oa]s?|denominad[oa]s?)\\s+"
                       "(?<term>[\\p{L}\\p{N}][\\p{L}\\p{N}\\p{M}'’\\-]*(?:\\s+[\\p{L}\\p{N}][\\p{L}\\p{N}\\p{M}'’\\-]*){0,3}?)"
                       "(?:\\s+(?:that|which|who|que)\\s.*|\\s*[,;(].*)?[.!…]*$"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    if (const QRegularExpressionMatch m = called.match(plain); m.hasMatch()) {
        QString before = m.captured(u"definition").trimmed();
        if (before.endsWith(QLatin1String(" is"), Qt::CaseInsensitive))
            before.chop(3);
        if (auto d = accept({}, m.captured(u"term"), before, false))
            return d;
    }
    for (const Form &form : forms) {
        const QRegularExpressionMatch m = form.expression.match(plain);
        if (!m.hasMatch())
            continue;
        if (auto d = accept(m.captured(u"article"), m.captured(u"term"), m.captured(u"definition"), form.plural))
            return d;
    }
    return std::nullopt;
}

bool isLogistics(const QString &plain)
{
    // One of these alone marks the sentence.
    static const QRegularExpression strong(
        QStringLiteral("[\\w.+\\-]+@[\\w\\-]+\\.[\\w.]+"                 // an e-mail address
                       "|\\b[A-Z]{2,5}[- ]?\\d{3,4}[A-Z]?\\b"          // a course code
                       "|\\b\\d{1,2}[:.]\\d{2}\\s*(?:h|hrs|am|pm)?\\b(?=.*\\b(?:sala|aula|room|clase|class|hora|horas|hrs)\\b)"),
        QRegularExpression::UseUnicodePropertiesOption);
    // Kinds of cues; two kinds together mark it.
    static const std::vector<QRegularExpression> cues = [] {
        const char *const kinds[] = {
            "\\b(profesora?|docente|ayudantes?|catedratico|tutora?|tutorias?|professor|instructor|lecturer|teacher|"
            "teaching assistant|ta)\\b",
            "\\b(aula|salon|sala|edificio|room|building|campus|laboratorio \\d+|despacho|office)\\b",
            "\\b(horario|schedule|office hours?|lunes|martes|miercoles|jueves|viernes|sabado|monday|tuesday|"
            "wednesday|thursday|friday|saturday|semestre|semester|bloque)\\b",
            "\\b(entregas?|entregar|se entregan?|plazo|deadline|due date|is due|are due|fecha limite|submit|submission)\\b",
            "\\b(nota final|notas|calificacion(es)?|ponderacion|pondera|grades?|grading|creditos|credits|"
            "asistencia|attendance|aprobar|aprobacion|reprobar|pass the course)\\b",
            "\\b(examen(es)?|parcial(es)?|midterms?|final exam|tareas|homework|assignments?|quizz?(es)?|pruebas?|"
            "practicas?|worksheets?|lab reports?|informes?|ejercicios|exercises)\\b",
            "\\b\\d{1,2} de (enero|febrero|marzo|abril|mayo|junio|julio|agosto|septiembre|setiembre|octubre|"
            "noviembre|diciembre)\\b|\\b(january|february|march|april|may|june|july|august|september|october|"
            "november|december) \\d{1,2}\\b|\\ba las \\d{1,2}\\b|\\bat \\d{1,2}(:\\d{2})? ?(am|pm|o'clock)\\b",
            "\\b(syllabus|silabo|programa del curso|plataforma|canvas|moodle|correo|e-?mail|inscripcion|"
            "enrollment|codigo|course code|seccion|section)\\b",
        };
        std::vector<QRegularExpression> out;
        for (const char *k : kinds)
            out.emplace_back(QString::fromLatin1(k));
        return out;
    }();
    // The furniture of a course's documents: unit and level headers, study
    // tips, copyright lines, "Questions?", "Next class".
    static const QRegularExpression furniture(QStringLiteral(
        "\\b(?:tema|unidad|unit|lesson|leccion|modulo|module)\\s+\\d+\\b"
        "|\\b\\d+\\s*[ºo]?\\s*(?:eso|bachillerato|primaria|grado)\\b"
        "|^(?:study tips?|consejos? de estudio|tips?|reminders?|recordatorios?)\\s*:"
        "|©|\\bcopyright\\b|\\bdo not (?:copy|distribute)\\b|\\bno (?:copiar|distribuir)\\b|\\buso exclusivo\\b"
        "|\\ball rights reserved\\b|\\btodos los derechos\\b"
        "|^\\W*(?:preguntas|dudas|questions|any questions|reminders?|recordatorios?|proxima clase|next class|"
        "next lesson)\\W*$"
        "|\\b(?:on|to) the board\\b|\\ben la pizarra\\b|\\ba la pizarra\\b"
        "|\\b(?:eso|esto) es todo\\b|\\bthat's all\\b|\\bsee you\\b|\\bnos vemos\\b"));
    // The client's own logistics questions first, then what a sentence says.
    if (study_quality::isLogisticsQuestion(plain) || strong.match(plain).hasMatch())
        return true;
    const QString folded = fold(plain);
    if (furniture.match(folded).hasMatch() || study_language::addressesTheClass(plain))
        return true;
    int kinds = 0;
    for (const QRegularExpression &cue : cues)
        if (cue.match(folded).hasMatch() && ++kinds >= 2)
            return true;
    return false;
}

QString withFullStop(const QString &text)
{
    if (text.isEmpty() || QStringLiteral(".!?…").contains(text.back()))
        return text;
    return text + u'.';
}

QString capitalized(const QString &text)
{
    if (text.isEmpty() || !text[0].isLower())
        return text;
    return text.left(1).toUpper() + text.mid(1);
}

} // namespace study_text
