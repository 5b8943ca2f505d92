#include "study_text.h"

#include "study/study_quality.h"
#include "study_language.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace study_text {

using text_analysis::fold;
using text_analysis::Language;
using text_analysis::stem;
using text_analysis::Word;
using text_analysis::words;

namespace {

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

} // namespace

bool isStopWord(const QString &folded) { return stopWords().contains(folded); }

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
                              "assignments", "deberes", "entrega", "entregas", "deadline", "syllabus", "silabo", "curso", "course",
                              "lecture", "calificacion", "calificaciones", "grade", "grades", "grading"})
            set.insert(QString::fromLatin1(w));
        return set;
    }();
    return words;
}

} // namespace

bool isTalkWord(const QString &folded) { return talkWords().contains(folded); }

namespace {

// What is said in a classroom or written about the document rather than about
// the subject, on folded text: how to use the guide or the page, what the
// teacher said of it, a student's note to ask, phones, lateness and seats, a
// student calling the teacher and the exchange about whether something is in
// a list, review questions whose answers are elsewhere.
bool speaksOfClassOrDocument(const QString &folded)
{
    static const QRegularExpression talk(QStringLiteral(
        // The document itself: "how to use this guide", "copy this page".
        "\\b(?:this|these) (?:page|guide|handout|sheet|notes|section)\\b"
        "|\\b(?:esta|estas|este|estos) (?:pagina|guia|hoja|ficha|apuntes|apartado|unidad)\\b"
        "|^\\W*(?:how to use|como usar|como utilizar)\\b"
        // Review questions, with their answers somewhere else.
        "|^\\W*(?:\\d+\\W+)?(?:check|review|revision|practice|self-test) questions\\b"
        "|^\\W*(?:preguntas|ejercicios|actividades) de (?:repaso|autoevaluacion|comprobacion)\\b"
        "|\\b(?:answers?|respuestas?|soluciones) (?:are |estan |on |en )+(?:the |el |la )?"
        "(?:course page|website|class page|aula virtual|campus virtual|plataforma|web)\\b"
        // A classroom activity's label, a question set for revision.
        "|^\\W*(?:exit ticket|ticket de salida|bell ringer|do now|warm-up|starter)\\s*:"
        "|\\bq(?:uestion)? for revision\\b|\\bpregunta de repaso\\b"
        // An aside reporting the teacher or a note to ask.
        "|^\\W*\\(\\s*(?:mr|mrs|ms|miss|sir|profe|teacher)\\b"
        "|\\((?:esto|eso) (?:cae|entra|sale)\\b"
        "|^\\W*\\(.*\\b(?:says?|said|told|dijo|dice|comento|ask (?:whether|if|him|her)|"
        "preguntar(?:le)?|check with)\\b"
        "|\\b(?:teacher|profe|mr|mrs|ms|miss|sir) \\w+ (?:said|says|told us|wants us)\\b"
        "|\\bthe (?:teacher|profe) (?:said|says|told us)\\b|\\bla profe(?:sora)? (?:dijo|dice)\\b"
        // Classroom: phones, lateness, seats, noise, the end of the lesson.
        "|\\b(?:phones?|mobiles?|moviles?|movil)\\b.*\\b(?:away|bags?|desks?|mochila|mesa|guardad\\w*)\\b"
        "|\\b(?:you're|you are|are you) late\\b|\\blate again\\b|\\b(?:llegais|llegas|llegan) (?:tarde|ahora)\\b"
        "|\\b(?:sit down|settle down|grab a seat|pack up|sentaos|recoged)\\b"
        "|\\bwe ran out of time\\b|\\bno nos dio tiempo\\b"
        // A student calling the teacher, and whether something is in a list.
        "|^\\W*(?:\\[[\\d:]+\\]\\s*)?(?:profe|miss|sir|senorita|maestra?)\\s*,"
        "|\\b(?:in|on) (?:that|this) list\\b|\\b(?:en|de) (?:esa|esta) lista\\b"
        "|\\b(?:do we|we don't|you don't) need (?:to know|to learn|the)\\b"
        "|\\bno hace falta que (?:lo |los |las )?(?:aprend|sep|estudi)"));
    // A question put to the class rather than of the subject: who of them
    // can tell, whether anyone knows, whether all is clear.
    static const QRegularExpression askingTheClass(QStringLiteral(
        "^\\W*(?:(?:so|now|ok|okay|right|and|y|bueno|a ver),?\\s+)?"
        "(?:who can (?:tell|remind|give|show|guess|think)"
        "|(?:can|could) (?:anyone|anybody|someone|somebody) "
        "|(?:does|do) (?:anyone|anybody|everyone|everybody|you all|we all) "
        "|(?:anyone|anybody) (?:know|knows|remember|remembers|got|guess)\\b"
        "|any (?:ideas|guesses|thoughts)\\b|(?:is )?(?:that|this|everything) clear\\b"
        "|alguien (?:sabe|recuerda|se acuerda|me (?:dice|puede decir|sabe decir)|puede|tiene)\\b"
        "|quien (?:me (?:dice|puede decir|sabe decir|recuerda)|sabe|se acuerda|recuerda)\\b"
        "|(?:lo|esto) (?:habeis|has|han) entendido\\b|(?:esta|queda) (?:todo )?claro\\b)"));
    return talk.match(folded).hasMatch()
           || (folded.trimmed().endsWith(u'?') && askingTheClass.match(folded).hasMatch());
}

// An instruction to the reader: the sentence opens with a verb the analyser
// reads as an imperative or a bare infinitive ("don't" aside) and speaks to
// the reader in the second person ("Copy this table into your notebook",
// "Copia esta tabla en tu cuaderno", "Don't forget your calculator"). A
// statement of the subject tells no one to do anything with "your".
bool instructsTheReader(const QString &plain)
{
    static const QSet<QString> secondPerson = {
        QStringLiteral("your"), QStringLiteral("yours"), QStringLiteral("yourself"), QStringLiteral("yourselves"),
        QStringLiteral("tu"), QStringLiteral("tus"), QStringLiteral("te"), QStringLiteral("vuestro"),
        QStringLiteral("vuestra"), QStringLiteral("vuestros"), QStringLiteral("vuestras"), QStringLiteral("os")};
    static const QSet<QString> negations = {QStringLiteral("don't"), QStringLiteral("dont"), QStringLiteral("do"),
                                            QStringLiteral("not"), QStringLiteral("no"), QStringLiteral("please")};
    const std::vector<Word> ws = words(plain);
    if (std::none_of(ws.begin(), ws.end(), [](const Word &w) { return secondPerson.contains(w.folded); }))
        return false;
    size_t first = 0;
    while (first < ws.size() && negations.contains(ws[first].folded))
        ++first;
    if (first >= ws.size() || first > 2)
        return false;
    const QString written = plain.mid(ws[first].start, ws[first].end - ws[first].start);
    const Language language = text_analysis::languageOf(plain, Language::Spanish);
    QList<text_language::Reading> rs = text_language::readings(written, language);
    if (rs.isEmpty())
        rs = text_language::readings(written.toLower(), language);
    return std::any_of(rs.begin(), rs.end(), [&](const text_language::Reading &r) {
        return r.pos == text_language::Pos::Verb
               && (r.imperative || (language == Language::English && r.infinitive));
    });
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
            "(?=(?:un|una|unos|unas|el|la|los|las|lo que|aquel|aquella|aquello|cualquier|todo|toda|cada)\\s)");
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
            for (const text_language::Reading &r : text_language::readings(written, Language::Spanish))
                if (r.pos == text_language::Pos::Noun)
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

bool namesCourseLogistics(const QString &plain)
{
    const std::vector<Word> ws = words(plain);
    return std::any_of(ws.begin(), ws.end(), [](const Word &w) { return logisticsHeads().contains(w.folded); });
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
            "\\b(profesora?|profe|docente|ayudantes?|catedratico|tutora?|tutorias?|professor|instructor|lecturer|teacher|"
            "teaching assistant|ta)\\b",
            "\\b(aula|salon|sala|edificio|room|building|campus|laboratorio \\d+|despacho|office)\\b",
            "\\b(horario|schedule|office hours?|lunes|martes|miercoles|jueves|viernes|sabado|monday|tuesday|"
            "wednesday|thursday|friday|saturday|semestre|semester|bloque)\\b",
            "\\b(entregas?|entregar|se entregan?|plazo|deadline|due date|is due|are due|fecha limite|submit|submission)\\b",
            "\\b(nota final|notas|calificacion(es)?|ponderacion|pondera|grades?|grading|creditos|credits|"
            "asistencia|attendance|aprobar|aprobacion|reprobar|pass the course)\\b",
            "\\b(examen(es)?|parcial(es)?|midterms?|final exam|exams?|tests?|tareas|homework|assignments?|quizz?(es)?|"
            "pruebas?|practicas?|worksheets?|lab reports?|informes?|ejercicios|exercises)\\b",
            // When, in the course's own time.
            "\\b(this|next) (week|class|lesson|term)\\b|\\besta semana\\b|\\b(la )?(proxima|siguiente) (semana|clase)\\b"
            "|\\bsemana que viene\\b|\\bno hay clase\\b|\\bno class\\b|\\bexcursion\\b|\\bfield trip\\b",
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
        "|^(?:study tips?|consejos?(?: de estudio)?|tips?|reminders?|recordatorios?)\\s*:"
        // The end of a document: "Fin de la guía", "End of unit 3".
        "|^\\W*(?:fin de (?:la guia|los apuntes|la unidad|el tema)|end of (?:the )?(?:guide|notes|unit|chapter))\\b"
        // A page reference: "pág. 58", "págs. 12-14".
        "|\\bpags?\\.\\s*\\d+"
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
    if (furniture.match(folded).hasMatch() || speaksOfClassOrDocument(folded) || study_language::addressesTheClass(plain)
        || instructsTheReader(plain))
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
