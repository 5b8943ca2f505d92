#include "study_ask.h"

#include "study_ask_kinds.h"

#include "study_language.h"
#include "study_layout.h"
#include "study_meanings.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <optional>

namespace study_ask {

namespace {

using text_analysis::Language;

const QString kEarlier = QStringLiteral("\n(Pregunta anterior: ");
const QString kEarlierAnswer = QStringLiteral(" — Respuesta anterior: ");

bool isWordTerm(const QString &term)
{
    return std::all_of(term.begin(), term.end(), [](QChar c) { return c.isLetterOrNumber() || c.isMark(); });
}

// The sentences of a source's text, never across a "[…]" mark.
std::vector<text_analysis::Sentence> sentencesOf(const QString &text)
{
    static const QString mark = QStringLiteral("[…]");
    std::vector<text_analysis::Sentence> out;
    qsizetype from = 0;
    while (from <= text.size()) {
        qsizetype to = text.indexOf(mark, from);
        if (to < 0)
            to = text.size();
        const QString segment = text.mid(from, to - from);
        for (text_analysis::Sentence s : text_analysis::sentences(segment)) {
            s.start += from;
            s.end += from;
            out.push_back(std::move(s));
        }
        from = to + mark.size();
    }
    return out;
}

bool asksWhatItIs(const QString &own)
{
    static const QRegularExpression what(
        QStringLiteral("^(?:que (?:es|son|significa|se entiende por)|a que se refiere|what (?:is|are|does)|define|defina|"
                       "definicion de)\\b"));
    return what.match(text_analysis::conceptKey(own)).hasMatch();
}

} // namespace

Question splitQuestion(const QString &sent)
{
    const qsizetype at = sent.indexOf(kEarlier);
    if (at < 0)
        return {sent.trimmed(), {}};
    QString earlier = sent.mid(at + kEarlier.size());
    const qsizetype answerAt = earlier.indexOf(kEarlierAnswer);
    if (answerAt >= 0)
        earlier.truncate(answerAt);
    else if (earlier.endsWith(u')'))
        earlier.chop(1);
    return {sent.left(at).trimmed(), earlier.trimmed()};
}

QString notFound(Language language)
{
    return language == Language::Spanish
               ? QStringLiteral("Las páginas consultadas no responden a esa pregunta.")
               : QStringLiteral("The pages consulted do not answer that question.");
}

namespace {

// What a question asks for, when its words say: a person, a number or a
// date; a time, which a date or a condition gives ("when is it fastest" against
// "… fastest when …"); another name ("X (also called Y)"); where a name comes
// from; how a quantity is worked out, which a formula line gives; or a
// place, which only a passage that states the question's verb gives.
enum class Wanted { Anything, Person, Number, Time, OtherName, NameOrigin, Formula, Place };

Wanted wantedOf(const QString &own)
{
    static const QRegularExpression person(QStringLiteral("^(?:quien|quienes|who|whom)\\b"));
    static const QRegularExpression time(QStringLiteral("^(?:cuando|when)\\b"));
    static const QRegularExpression number(QStringLiteral(
        "^(?:(?:a|de|con|en|por|para) )?(?:cuantos|cuantas|cuanto|cuanta)\\b|"
        "^(?:en que ano|en que siglo|a que velocidad|a que distancia|a que temperatura|how many|how much|how long|how old|how fast|how far|how big|how heavy|how tall|how deep|"
        "how hot|how cold|what year|in what year|in which year|in what century|in which century)\\b|"
        // A measure asked by its name ("What temperature …", "¿Qué presión …?").
        "^(?:(?:at|a|con) )?(?:what|which|que|cual) (?:temperature|speed|velocity|distance|height|depth|mass|weight|"
        "volume|pressure|length|temperatura|velocidad|distancia|altura|profundidad|masa|peso|volumen|presion|longitud)\\b"));
    static const QRegularExpression otherName(QStringLiteral(
        "\\b(?:other|another|otro|otra) (?:name|names|nombre|nombres|term|termino|word|palabra)\\b|"
        "\\b(?:also|tambien) (?:called|known|named|llamad\\w*|conocid\\w*|denominad\\w*)\\b|"
        "\\bse (?:llama|llaman|llamaba|llamaban|conoce|conocia|conocian) (?:\\w+ )?tambien\\b"));
    static const QRegularExpression origin(QStringLiteral(
        "^why (?:is|are|was|were) (?:it|they|\\w+(?: \\w+){0,3}) (?:called|named) (?:that|so|this)$|"
        "^why (?:is|are|was|were) (?:it|they) (?:called|named)\\b|^why do (?:we|you|people) call\\b.*\\b(?:that|so)$|"
        "^por que (?:se )?(?:\\w+ )*(?:llama|llaman|llamaba|llamaban|denomina|denominan)(?: \\w+){0,4} asi\\b|"
        "^por que se (?:llama|llaman|llamaba|llamaban|denomina|denominan)\\b|"
        "^where does the (?:name|word|term)\\b|^de donde (?:viene|procede) (?:el|su) (?:nombre|termino)"));
    static const QRegularExpression formula(QStringLiteral(
        "^(?:how (?:do|does|can|would|should) (?:you|we|one|i) (?:work out|calculate|compute|find|get)|"
        "how is (?:\\w+ )*(?:worked out|calculated|computed|found)|"
        "como (?:se )?(?:calcula|calculan|calculo|halla|hallan|averigua))\\b"));
    static const QRegularExpression place(QStringLiteral(
        "^(?:donde|adonde|where)\\b|^(?:en|a|de|desde|hacia) (?:que|cual) (?:lugar|sitio|ciudad|pais|region|zona|continente)\\b|"
        "^(?:in|at|to|from) (?:what|which) (?:place|city|town|country|region|area|continent)\\b"));
    const QString folded = text_analysis::conceptKey(own);
    if (person.match(folded).hasMatch())
        return Wanted::Person;
    if (place.match(folded).hasMatch())
        return Wanted::Place;
    if (otherName.match(folded).hasMatch())
        return Wanted::OtherName;
    if (origin.match(folded).hasMatch())
        return Wanted::NameOrigin;
    if (formula.match(folded).hasMatch())
        return Wanted::Formula;
    if (time.match(folded).hasMatch())
        return Wanted::Time;
    if (number.match(folded).hasMatch())
        return Wanted::Number;
    return Wanted::Anything;
}

// The words that only frame a question of a kind: they say what sort of
// passage answers, which the passage says in its own words.
const QSet<QString> &frameWords(Wanted wanted)
{
    static const QSet<QString> none;
    static const QSet<QString> otherName = {
        QStringLiteral("other"),  QStringLiteral("another"), QStringLiteral("name"),    QStringLiteral("names"),
        QStringLiteral("otro"),   QStringLiteral("otra"),    QStringLiteral("nombre"),  QStringLiteral("nombres"),
        QStringLiteral("also"),   QStringLiteral("tambien"), QStringLiteral("called"),  QStringLiteral("known"),
        QStringLiteral("llama"),  QStringLiteral("llaman"),  QStringLiteral("llamaba"), QStringLiteral("llamaban"),
        QStringLiteral("conoce"), QStringLiteral("term"),    QStringLiteral("termino"), QStringLiteral("word"),
        QStringLiteral("palabra")};
    static const QSet<QString> origin = {
        QStringLiteral("called"),   QStringLiteral("named"),    QStringLiteral("call"),    QStringLiteral("name"),
        QStringLiteral("llama"),    QStringLiteral("llaman"),   QStringLiteral("llamaba"), QStringLiteral("llamaban"),
        QStringLiteral("denomina"), QStringLiteral("denominan"), QStringLiteral("recibe"), QStringLiteral("reciben"),
        QStringLiteral("asi"),      QStringLiteral("nombre"),   QStringLiteral("viene"),   QStringLiteral("procede"),
        QStringLiteral("word"),     QStringLiteral("term"),     QStringLiteral("come"),    QStringLiteral("comes")};
    static const QSet<QString> formula = {
        QStringLiteral("work"),    QStringLiteral("calculate"), QStringLiteral("compute"), QStringLiteral("find"),
        QStringLiteral("get"),     QStringLiteral("worked"),    QStringLiteral("calculated"), QStringLiteral("computed"),
        QStringLiteral("found"),   QStringLiteral("calcula"),   QStringLiteral("calculan"),  QStringLiteral("calculo"),
        QStringLiteral("halla"),   QStringLiteral("hallan"),    QStringLiteral("obtiene"),   QStringLiteral("obtienen"),
        QStringLiteral("averigua"), QStringLiteral("formula")};
    switch (wanted) {
    case Wanted::OtherName: return otherName;
    case Wanted::NameOrigin: return origin;
    case Wanted::Formula: return formula;
    default: return none;
    }
}

// Whether a sentence says what a question of one of those kinds asks: a
// second name beside the first, where a name comes from, a formula, a date
// or a condition.
bool framedAnswer(Wanted wanted, const QString &plain)
{
    static const QRegularExpression alias(QStringLiteral(
        "\\b(?:also|otherwise|often|sometimes) (?:called|known as|named)\\b|\\bor simply\\b|\\balias\\b|"
        "\\btambien (?:llamad|conocid|denominad)\\w*"));
    static const QRegularExpression origin(QStringLiteral(
        "\\b(?:name|word|term|nombre|palabra|termino)\\b.*\\b(?:comes?|came|derives?|derived|viene|procede|deriva)\\b|"
        "\\b(?:de ahi|hence|that is why|por eso|de alli)\\b.*\\b(?:name|nombre|called|llama\\w*)\\b|"
        "\\b(?:named|called|llamad\\w*|nombrad\\w*|debe su nombre|owes its name) (?:after|por|en honor)\\b"));
    static const QRegularExpression condition(QStringLiteral("\\b(?:when|whenever|if|once|cuando|si|siempre que|mientras)\\b"));
    const QString folded = text_analysis::conceptKey(plain);
    switch (wanted) {
    case Wanted::OtherName: return alias.match(folded).hasMatch();
    case Wanted::NameOrigin: return origin.match(folded).hasMatch();
    case Wanted::Formula: return plain.contains(u'=');
    case Wanted::Time: return condition.match(folded).hasMatch();
    default: return true;
    }
}

// Whether a sentence holds what the question asks for: a name written with a
// capital that is not the sentence's first word nor one of the question's,
// or a number (in figures or in words).
bool holds(Wanted wanted, const QString &plain, const QSet<QString> &questionWords, Language language,
           bool yearsCount = true, bool conditions = true)
{
    if (wanted == Wanted::Time && conditions && framedAnswer(wanted, plain))
        return true;
    if (wanted == Wanted::OtherName || wanted == Wanted::NameOrigin || wanted == Wanted::Formula)
        return framedAnswer(wanted, plain);
    if (wanted == Wanted::Anything || wanted == Wanted::Place)
        return true;
    // A transcript's time mark ("[07:20]") is no number of the subject.
    static const QRegularExpression timeMark(QStringLiteral("^\\s*\\[\\d{1,2}:\\d{2}(?::\\d{2})?\\]"));
    const QString text = QString(plain).remove(timeMark);
    const std::vector<text_analysis::Word> ws = text_analysis::words(text);
    for (size_t i = 0; i < ws.size(); ++i) {
        const text_analysis::Word &w = ws[i];
        const QString written = text.mid(w.start, w.end - w.start);
        if (wanted == Wanted::Number || wanted == Wanted::Time) {
            // A century or a reign in Roman figures is a date ("siglo XV").
            // A number in words gives how many, not when ("for seventeen years").
            if ((w.folded.front().isDigit() && (yearsCount || !isYearAt(ws, i)))
                || (wanted == Wanted::Number && isCountWord(w.folded, language))
                || (i > 0 && isRomanFigure(written)))
                return true;
        } else if (text[w.start].isUpper() && !questionWords.contains(w.folded) && !isRomanNumeral(written)) {
            // The first word only when it is a name: the language knows it
            // with its capital alone ("Augusto fue …").
            if (i > 0 || text_language::readings(written.toLower(), language).isEmpty())
                return true;
        }
    }
    return false;
}

// A title line: its own line, no final stop, a few words, more lines after it.
bool isTitle(const QString &text, const text_analysis::Sentence &s)
{
    const bool opens = s.start == 0 || text[s.start - 1] == u'\n';
    const bool closes = s.end >= text.size() || text[s.end] == u'\n';
    // A question of the notes' own on its line heads what answers it.
    const bool asks = !s.plain.isEmpty() && s.plain.back() == u'?';
    static const QRegularExpression termAndWhatItIs(QStringLiteral("^[^:]+:\\s+\\p{Ll}"), QRegularExpression::UseUnicodePropertiesOption);
    return opens && closes && s.end < text.size() && !text.mid(s.end + 1).startsWith(QStringLiteral("[…]"))
           && !s.plain.isEmpty() && (asks || !QStringLiteral(".!…:;").contains(s.plain.back()))
           && text_analysis::words(s.plain).size() <= 8
           // A formula, a table row or a term with what it is in lower case
           // ("Tint: a hue + white") on its line says something.
           && !s.plain.contains(u'=') && !s.plain.contains(u'|') && !termAndWhatItIs.match(s.plain).hasMatch();
}

// The share of the question's weight a passage must hold, set on the team's
// hand-marked questions (answerable ones answered, the others declined).
constexpr double kEnough = 0.55;
// What a word of the question the pages never use weighs, against the rarest
// word they use: it may be the asker's own wording, or what they lack. Set
// with kEnough on the same questions.
constexpr double kUnused = 0.4;

// A term of the question as it is looked for: its lemma (for a word) and
// folded form.
struct Asked {
    QString lemma;
    QString folded;
    double factor; // 1 for the question's own words, 0.5 for the earlier question's
    QString meaning = {}; // the root of its group of words of one meaning, if it has one
    QStringList acts = {}; // the acts it names, alone or in a phrase of the question (study_meanings::actsOf)
    bool code = false; // a letter written alone as a capital ("vitamin C", "la letra L"), kept in its case
    QSet<QString> family = {}; // the pages' words of its family ("childhood" for "child"), set once the pages are read
};

// The root a word shares with the words of the same meaning ("made",
// "produced"), or empty for a word of no such group.
QString meaningOf(const QString &folded)
{
    const QString root = text_analysis::root(study_meanings::verbLemma(folded));
    return study_meanings::grouped(root) ? study_meanings::commonRoot(root) : QString();
}

const QSet<QString> &ordinalWords()
{
    static const QSet<QString> words = {
        QStringLiteral("first"),   QStringLiteral("second"),  QStringLiteral("third"),   QStringLiteral("fourth"),
        QStringLiteral("last"),    QStringLiteral("primer"),  QStringLiteral("primera"), QStringLiteral("primero"),
        QStringLiteral("segundo"), QStringLiteral("segunda"), QStringLiteral("tercer"),  QStringLiteral("tercera"),
        QStringLiteral("tercero"), QStringLiteral("cuarto"),  QStringLiteral("cuarta"),  QStringLiteral("ultimo"),
        QStringLiteral("ultima"),  QStringLiteral("ultimos"), QStringLiteral("ultimas")};
    return words;
}

// A word term's stem in the language, an irregular verb form through its
// infinitive ("mueve" as "mover", "took" as "take"), a number in words as
// its figure; other terms (numbers, formulas) as they are.
QString lemmaOf(const QString &term, Language language)
{
    // A number in words is its figure ("fourteen" and "14", "dos" and "2").
    if (isCountWord(term, language))
        return study_meanings::numberValue(term);
    return isWordTerm(term) ? text_language::stem(study_meanings::verbLemma(term), language) : term;
}

// Words of the question that only tie it together: articles, pronouns,
// prepositions and conjunctions by the analyser's reading ("their", "for",
// "its", "después"), not an ordinal.
QSet<QString> tyingWords(const QString &own, Language language)
{
    using text_language::Pos;
    QSet<QString> out;
    for (const study_language::Tagged &t : study_language::tag(own, language)) {
        const QString folded = text_analysis::fold(t.word);
        const bool tying = t.pos == Pos::Pronoun || t.pos == Pos::Preposition || t.pos == Pos::Conjunction
                           || (t.pos == Pos::Determiner && !ordinalWords().contains(folded));
        if (tying)
            out.insert(folded);
    }
    return out;
}

// The terms asked: the question's own first (ownCount of them, without the
// verb of "What happens at …"), then the earlier question's, each lemma once.
std::vector<Asked> askedTerms(const Question &question, Language language, size_t &ownCount)
{
    std::vector<Asked> asked;
    QSet<QString> ownLemmas;
    QSet<QString> tying = tyingWords(question.own, language);
    // The auxiliary that opens a yes/no question ("Can iron float?", "Does
    // ice sink?") asks whether; the statement it asks about is the rest.
    static const QSet<QString> auxiliaries = {
        QStringLiteral("can"),   QStringLiteral("could"), QStringLiteral("does"),  QStringLiteral("do"),
        QStringLiteral("did"),   QStringLiteral("is"),    QStringLiteral("are"),   QStringLiteral("was"),
        QStringLiteral("were"),  QStringLiteral("will"),  QStringLiteral("would"), QStringLiteral("should"),
        QStringLiteral("has"),   QStringLiteral("have"),  QStringLiteral("had"),   QStringLiteral("may"),
        QStringLiteral("might"), QStringLiteral("must")};
    if (const std::vector<text_analysis::Word> ws = text_analysis::words(question.own);
        !ws.empty() && auxiliaries.contains(ws.front().folded))
        tying.insert(ws.front().folded);
    for (const QString &t : text_analysis::queryTerms(question.own)) {
        if (tying.contains(t))
            continue;
        const QString l = lemmaOf(t, language);
        if (!ownLemmas.contains(l)) {
            ownLemmas.insert(l);
            asked.push_back({l, t, 1.0, meaningOf(t)});
        }
    }
    // A letter the question writes alone as a capital names a code, never
    // its first word ("A" opening a question is an article).
    for (const QString &c : codesOf(question.own))
        if (!question.own.trimmed().startsWith(c + u' '))
            asked.push_back({QStringLiteral("#") + c, c, 1.0, QString(), {}, true});
    // "What happens at …", "¿Qué ocurre en …": the verb asks for an event,
    // it is not one of the terms.
    static const QRegularExpression event(QStringLiteral(
        "^(?:what|que) (?:happens|happened|occurs|pasa|paso|ocurre|ocurrio|sucede|sucedio)\\b"));
    static const QSet<QString> events = {QStringLiteral("happens"), QStringLiteral("happened"), QStringLiteral("occurs"),
                                         QStringLiteral("pasa"),    QStringLiteral("paso"),     QStringLiteral("ocurre"),
                                         QStringLiteral("ocurrio"), QStringLiteral("sucede"),   QStringLiteral("sucedio")};
    if (event.match(text_analysis::conceptKey(question.own)).hasMatch() && asked.size() > 1
        && events.contains(asked.front().folded)) {
        ownLemmas.remove(asked.front().lemma);
        asked.erase(asked.begin());
    }
    ownCount = asked.size();
    for (const QString &t : text_analysis::queryTerms(question.earlier)) {
        const QString l = lemmaOf(t, language);
        if (!ownLemmas.contains(l)) {
            ownLemmas.insert(l);
            asked.push_back({l, t, ownCount == 0 ? 1.0 : 0.5, meaningOf(t)});
        }
    }
    // The acts the words name, read in their own question ("make public").
    for (const QString &text : {question.own, question.earlier}) {
        const std::vector<text_analysis::Word> ws = text_analysis::words(text);
        const std::vector<QStringList> acts = study_meanings::actsOf(ws);
        for (size_t i = 0; i < ws.size(); ++i)
            for (Asked &a : asked)
                if (a.folded == ws[i].folded && a.acts.isEmpty())
                    a.acts = acts[i];
    }
    return asked;
}

// A sentence of the pages with its lemmas, its title and, when it leans on
// it or is short, the sentence before it.
struct Passage {
    int source = 0;
    text_analysis::Sentence sentence;
    QSet<QString> lemmas;
    QSet<QString> meanings;
    QSet<QString> acts; // the acts its words name (study_meanings::actsOf)
    QSet<QString> codes; // the letters it writes alone as capitals (codesOf)
    QSet<QString> words; // its folded words
    std::vector<QString> sequence; // the lemmas of its words in order
    QString compact;
    QString written; // as sent, its line breaks kept
    int title = -1;    // index of the title passage over it
    int previous = -1; // index of the passage it leans on
    bool isTitle = false;
    bool isHeader = false; // a table's header row, read as the title of its rows
    bool isRow = false;    // a table row under its header
    bool isTask = false;   // a label or a class task with what follows it ("Datos: …", "Exit ticket: …")
    bool isEmpty = false;  // a bare step number or the teacher's instruction
    bool isLogistics = false;   // course logistics or class talk (study_text::isLogistics)
    bool namesTheCourse = false; // and names its exam, homework, teacher … (study_text::namesCourseLogistics)
    bool isResult = false; // a worked example's answer line, read with the example's statement
    QString example; // the number of the worked example it is a line of ("2" from "Ejemplo 2" to the next opening or title)
    int exampleFrom = -1;  // the passage that opens that example
    bool ofAskedExample = false; // that example is the one the question names
};

// The label that opens a passage as the layout reads it, and whether it is
// a task's: a worked example's data or a class task with what follows it
// ("Datos: …", "Exit ticket: …"), or a label alone that heads what follows
// ("Solución:", "Given:"). Such a line lists what is given or asks the
// class; it says nothing.
bool opensWithTaskLabel(const QString &written, const QString &label)
{
    if (label.isEmpty())
        return false;
    if (study_layout::namesATask(label))
        return true;
    const QString trimmed = written.trimmed();
    return trimmed.endsWith(u':') && !trimmed.left(trimmed.size() - 1).contains(u':');
}

// A line that says nothing of the subject: a bare step or example number
// ("2.", "Paso 3.", "Example 1.") or the teacher's instruction about the
// class, the slides or a test ("Ask the class why …", "Notas del orador:
// Poner aquí el vídeo …", "Revise pages 40-46 for Friday's quiz"): it opens
// with a bare verb and then names the class, the deck or the test.
bool saysNothing(const QString &plain, Language language)
{
    static const QSet<QString> steps = {
        QStringLiteral("paso"),     QStringLiteral("step"),     QStringLiteral("example"), QStringLiteral("ejemplo"),
        QStringLiteral("ejercicio"), QStringLiteral("exercise"), QStringLiteral("problema"), QStringLiteral("problem"),
        QStringLiteral("apartado"), QStringLiteral("part"),     QStringLiteral("parte"),   QStringLiteral("slide"),
        QStringLiteral("diapositiva")};
    static const QSet<QString> deck = {
        QStringLiteral("class"),     QStringLiteral("clase"),     QStringLiteral("students"),   QStringLiteral("pupils"),
        QStringLiteral("alumnos"),   QStringLiteral("alumnas"),   QStringLiteral("alumnado"),   QStringLiteral("estudiantes"),
        QStringLiteral("here"),      QStringLiteral("aqui"),      QStringLiteral("video"),      QStringLiteral("slide"),
        QStringLiteral("diapositiva"), QStringLiteral("board"),   QStringLiteral("pizarra"),    QStringLiteral("animation"),
        QStringLiteral("animacion"), QStringLiteral("quiz"),      QStringLiteral("exam"),       QStringLiteral("examen"),
        QStringLiteral("pages"),     QStringLiteral("paginas"),   QStringLiteral("homework"),   QStringLiteral("deberes")};
    const std::vector<text_analysis::Word> ws = text_analysis::words(plain);
    if (std::all_of(ws.begin(), ws.end(), [](const text_analysis::Word &w) {
            return w.folded.front().isDigit() || steps.contains(w.folded);
        }))
        return true;
    // After a label ("Notas del orador:", "Note:"), the first word.
    size_t first = 0;
    const qsizetype colon = plain.indexOf(u':');
    if (colon > 0) {
        while (first < ws.size() && ws[first].end <= colon)
            ++first;
        if (first > 3)
            first = 0;
    }
    if (first >= ws.size() || std::none_of(ws.begin() + qsizetype(first) + 1, ws.end(), [](const text_analysis::Word &w) {
            return deck.contains(w.folded);
        }))
        return false;
    const QString opening = plain.mid(ws[first].start, ws[first].end - ws[first].start);
    QList<text_language::Reading> rs = text_language::readings(opening, language);
    if (rs.isEmpty())
        rs = text_language::readings(opening.toLower(), language);
    return !rs.isEmpty()
           && std::all_of(rs.begin(), rs.end(), [](const text_language::Reading &r) { return r.pos == text_language::Pos::Verb; })
           && std::any_of(rs.begin(), rs.end(), [](const text_language::Reading &r) { return r.infinitive; });
}

// A worked example's opening ("Example 2.", "Ejemplo 1:"), alone or before
// its statement; its answer's line (a label that names an answer: "Answer:
// …", "Solución: …") reads with that statement: "a pump that takes in 500 J …" asked gets "…
// efficiency is 40 %".
bool opensExample(const QString &plain)
{
    static const QRegularExpression example(QStringLiteral(
        "^\\W*(?:example|worked example|ejemplo|problem|problema|exercise)\\s*\\d*\\s*(?:[.:]|$)"));
    return example.match(text_analysis::fold(plain).trimmed()).hasMatch();
}

// The words that open a worked example ("Example 2", "Ejemplo 1"), folded.
const QSet<QString> &exampleWords()
{
    static const QSet<QString> words = {QStringLiteral("example"), QStringLiteral("ejemplo"), QStringLiteral("problem"),
                                        QStringLiteral("problema"), QStringLiteral("exercise"), QStringLiteral("ejercicio")};
    return words;
}

// The number a worked example's opening gives it ("Example 2.", "Ejemplo 1",
// "Problema 3:"), or a question names ("the balloon in example 6"); empty
// when there is none.
QString exampleNumberOf(const QString &text, bool opening)
{
    static const QRegularExpression opens(QStringLiteral(
        "^\\W*(?:worked )?(?:example|ejemplo|problem|problema|exercise|ejercicio)\\s*(\\d+)\\s*(?:[.:)]|$)"));
    static const QRegularExpression named(QStringLiteral("\\b(?:example|ejemplo|problem|problema|exercise|ejercicio) (\\d+)\\b"));
    const QRegularExpressionMatch m = opening ? opens.match(text_analysis::fold(text).trimmed())
                                              : named.match(text_analysis::conceptKey(text));
    return m.hasMatch() ? m.captured(1) : QString();
}

// A passage's terms: the lemmas of its words in order and as a set, their
// meanings, and its folded text without spaces.
void readTerms(Passage &p, const QString &plain, Language language)
{
    for (const QString &t : text_analysis::queryTerms(plain)) {
        p.lemmas.insert(lemmaOf(t, language));
        if (const QString m = meaningOf(t); !m.isEmpty())
            p.meanings.insert(m);
    }
    const std::vector<text_analysis::Word> ws = text_analysis::words(plain);
    for (const text_analysis::Word &w : ws) {
        p.sequence.push_back(lemmaOf(w.folded, language));
        p.words.insert(w.folded);
    }
    p.codes = codesOf(plain);
    for (const QStringList &acts : study_meanings::actsOf(ws))
        for (const QString &act : acts)
            p.acts.insert(act);
    p.compact = text_analysis::fold(plain).remove(QRegularExpression(QStringLiteral("\\s+")));
}

std::vector<Passage> passagesOf(const std::vector<Source> &sources, Language language)
{
    std::vector<Passage> passages;
    for (size_t i = 0; i < sources.size(); ++i) {
        const QString &text = sources[i].text;
        int title = -1;
        int header = -1;  // the header row of the table being read
        int listHead = -1; // the heading, ending in a colon, of the list being read
        bool lastRow = false;
        qsizetype lastEnd = 0;
        int example = -1;          // the statement of the worked example being read
        bool exampleOpened = false; // an example's opening stood alone before this line
        QString exampleNumber;      // the number of the worked example being read
        int exampleFrom = -1;       // and its opening
        for (text_analysis::Sentence &s : sentencesOf(text)) {
            const QString written = text.mid(s.start, s.end - s.start);
            const bool row = written.contains(u'|');
            // Nothing is read across a "[…]": neither a title nor a sentence before it.
            if (text.mid(lastEnd, s.start - lastEnd).contains(QStringLiteral("[…]")))
                title = -1;
            const bool afterGap = text.mid(lastEnd, s.start - lastEnd).contains(QStringLiteral("[…]"));
            const bool afterBlank = text.mid(lastEnd, s.start - lastEnd).count(u'\n') >= 2;
            lastEnd = s.end;
            Passage p;
            p.source = int(i);
            readTerms(p, s.plain, language);
            p.written = written;
            p.isTitle = isTitle(text, s);
            p.title = title;
            const QString label = study_layout::labelOf(written, {}, language);
            p.isTask = opensWithTaskLabel(written, label);
            // An answer's line is no title, with or without its stop ("Resultado: 4,5 V").
            p.isTitle = p.isTitle && !study_layout::namesAnAnswer(label);
            p.isEmpty = saysNothing(s.plain, language);
            p.isLogistics = study_text::isLogistics(s.plain);
            p.namesTheCourse = p.isLogistics && study_text::namesCourseLogistics(s.plain);
            // The lines under a heading that ends in a colon ("Efectos de la
            // imprenta:") are its list's items, to a blank line, a gap or a
            // label: no titles, each read with that heading.
            const bool ownLine = s.start == 0 || text[s.start - 1] == u'\n';
            if (listHead >= 0 && ownLine && !afterGap && !afterBlank && label.isEmpty() && !row) {
                p.isTitle = false;
                p.title = listHead;
            } else {
                listHead = -1;
            }
            const QString trimmed = written.trimmed();
            if (ownLine && trimmed.endsWith(u':') && !trimmed.chopped(1).contains(u':') && !study_layout::namesATask(label)
                && !study_layout::namesAnAnswer(label))
                listHead = int(passages.size());
            // A table row reads its header row as its title: "Lentils | 32"
            // under "Food | Glycaemic index" gives the index of lentils.
            if (row && lastRow && header >= 0) {
                p.title = header;
                p.isRow = true;
            }
            else if (row)
                p.isHeader = true;
            lastRow = row;
            if (!afterGap && !passages.empty() && passages.back().source == int(i) && !passages.back().isTitle
                && (text_analysis::words(s.plain).size() < 10 || study_language::leansOnPrevious(s.plain, language)))
                p.previous = int(passages.size()) - 1;
            if (study_layout::namesAnAnswer(label) && example >= 0) {
                p.previous = example;
                p.isResult = true;
            }
            const bool opening = opensExample(written);
            // An example runs from its opening to the next, or to a title
            // that is none of its labels ("Solución:", "Given:").
            if (opening) {
                exampleNumber = exampleNumberOf(written, true);
                exampleFrom = int(passages.size());
            } else if (p.isTitle && label.isEmpty()) {
                exampleNumber.clear();
                exampleFrom = -1;
            }
            p.example = exampleNumber;
            p.exampleFrom = exampleFrom;
            if ((opening && !p.isEmpty) || (exampleOpened && !p.isEmpty))
                example = int(passages.size());
            exampleOpened = opening && p.isEmpty;
            p.sentence = std::move(s);
            if (p.isTitle)
                title = int(passages.size());
            // The header row heads the lines after the table as a title did.
            if (p.isHeader)
                header = title = int(passages.size());
            passages.push_back(std::move(p));
        }
    }
    return passages;
}

// Whether a passage holds an asked term: its lemma, or (in the passage
// itself, not read through a title or a sentence before) a word of the same
// meaning or of the same act ("murdered" for "killed", "published" for "made
// public").
bool has(const Passage &p, const Asked &a, bool sameMeaning = true)
{
    if (a.code)
        return p.codes.contains(a.folded);
    // A line of the worked example asked about holds the words of its opening.
    if (!isWordTerm(a.folded))
        return containsWhole(p.compact, a.folded) || (p.ofAskedExample && a.folded == p.example);
    if (p.lemmas.contains(a.lemma) || (p.ofAskedExample && exampleWords().contains(a.folded)))
        return true;
    if (!sameMeaning)
        return false;
    return (!a.meaning.isEmpty() && p.meanings.contains(a.meaning))
           || std::any_of(a.acts.begin(), a.acts.end(), [&](const QString &act) { return p.acts.contains(act); })
           || std::any_of(a.family.begin(), a.family.end(), [&](const QString &w) { return p.words.contains(w); });
}

// A number or a code asked about ("at 50 °C", "UTF-16", "vitamin B"):
// never worded otherwise.
bool neverWordedOtherwise(const Asked &a)
{
    return a.code || std::any_of(a.lemma.begin(), a.lemma.end(), [](QChar ch) { return ch.isDigit(); });
}

// Each asked word's family among the pages' words: the noun derived from
// it, or the word a noun asked is derived from ("childhood" and "child",
// "density" and "dense", "elección" and "elegir"), of one family as
// study_meanings reads families; sharing their first three letters.
void setFamilies(std::vector<Asked> &asked, const std::vector<Passage> &passages)
{
    QSet<QString> words;
    for (const Passage &p : passages)
        words.unite(p.words);
    for (Asked &a : asked) {
        if (a.code || !isWordTerm(a.folded) || a.folded.size() < 4 || a.folded.front().isDigit())
            continue;
        const bool derived = isDerivedNoun(a.folded);
        const QString mine = study_meanings::verbLemma(a.folded);
        for (const QString &w : words) {
            if (w.size() < 4 || isDerivedNoun(w) == derived)
                continue;
            const QString theirs = study_meanings::verbLemma(w);
            if (theirs.left(3) == mine.left(3) && study_meanings::wordsOfOneFamily(mine, theirs))
                a.family.insert(w);
        }
    }
}

// How rare each asked lemma is over the passages (BM25's weight); a word
// the pages never use weighs kUnused of the rarest. unused: the asked
// terms no passage holds.
std::vector<double> weightsOf(const std::vector<Asked> &asked, const std::vector<Passage> &passages, QSet<size_t> &unused)
{
    const double n = double(passages.size());
    std::vector<double> weight(asked.size());
    for (size_t k = 0; k < asked.size(); ++k) {
        int df = 0;
        for (const Passage &p : passages)
            df += has(p, asked[k]);
        if (df == 0)
            unused.insert(k);
        const double idf = std::log(1.0 + (n - df + 0.5) / (df + 0.5));
        weight[k] = (df == 0 ? kUnused : 1.0) * idf * asked[k].factor;
    }
    return weight;
}

// A passage that may answer: how much of the question it holds, and its rank.
struct Candidate {
    int passage = 0;
    double held = 0;  // the question's weight it holds, its title's and the sentence before counting half
    double heldOwn = 0; // of that, the weight of the question's own words
    double score = 0;
};

// What is known of the question when the passages are weighed.
struct Weighed {
    std::vector<Asked> asked;
    size_t ownCount = 0;
    std::vector<double> weight;
    double total = 0;
    bool whatIs = false;
    // The question asks about the course itself (its exam, homework, dates),
    // as the study text reads logistics.
    bool ofCourse = false;
    Wanted wanted = Wanted::Anything;
    QSet<QString> questionWords;
    // The asked terms a passage must hold (itself, or with its title or the
    // sentence it leans on): the question's nouns and adjectives, and for a
    // question of who, when or how many also its verb.
    std::vector<size_t> required;
    // Of those, the common nouns and adjectives: words the asker may choose
    // otherwise than the pages ("different", "role").
    QSet<size_t> wording;
    // An ordinal of the question with the word it qualifies, as lemmas ("the
    // last place"): a passage that has the ordinal has it before that word.
    std::vector<std::pair<QString, QString>> ordinals;
    // The question points to a table ("in the table", "según la tabla").
    bool ofTable = false;
    // The required verbs a question of who, when or how many holds as its
    // relation.
    QSet<size_t> relations;
    // The noun "how many" / "cuántos" counts ("soldiers"), if any: a passage
    // that gives a number of it may word the relation otherwise ("served
    // for seventeen years" for "spent"), and one that lacks it is not
    // answered by a year.
    std::optional<size_t> counted;
    // The lemmas of X in a plain "what is X" / "who was X" question.
    QSet<QString> described;
    // How many separate groups of words the required terms that are no
    // relation make in the question ("cholera first" and "Britain" in "When
    // did cholera first come to Britain?"; "Francisco Pizarro" is one).
    int subjectGroups = 0;
    // The required terms a sentence that meets the subject may word
    // otherwise: the relations, and the common words the pages never use.
    QSet<size_t> loose;
    // A required word was left out as the asker's own wording.
    bool wordedOtherwise = false;
    // The worked example the question names ("the gas of example 1"), when
    // the pages number theirs: only its lines answer, its answer's line first.
    QString example;
    bool why = false; // the question asks why ("Why …?", "¿Por qué …?")
    // The nouns that name the kind of answer ("¿Qué voltaje …?").
    std::vector<size_t> kinds;
};

// Whether a sentence that gives another name has one of the asked terms
// beside the words that give it ("The Milky Way (also called …)"), not
// further on ("El magma (también llamado …) sube por la chimenea").
bool namesBesideAlias(const Passage &p, const Weighed &q)
{
    static const QSet<QString> cues = {QStringLiteral("also"), QStringLiteral("tambien"), QStringLiteral("alias"),
                                       QStringLiteral("otherwise")};
    const std::vector<text_analysis::Word> ws = text_analysis::words(p.sentence.plain);
    for (size_t i = 0; i < ws.size(); ++i) {
        if (!cues.contains(ws[i].folded))
            continue;
        for (size_t j = i >= 5 ? i - 5 : 0; j < std::min(ws.size(), i + 5); ++j)
            for (size_t k : q.required)
                if (j < p.sequence.size() && p.sequence[j] == q.asked[k].lemma)
                    return true;
    }
    return false;
}

const QSet<QString> &lightVerbs()
{
    static const QSet<QString> words = {
        QStringLiteral("ser"),  QStringLiteral("estar"), QStringLiteral("tener"), QStringLiteral("haber"),
        QStringLiteral("hacer"), QStringLiteral("dar"),  QStringLiteral("ir"),    QStringLiteral("be"),
        QStringLiteral("have"), QStringLiteral("do"),    QStringLiteral("get"),   QStringLiteral("happen"),
        QStringLiteral("pasar"), QStringLiteral("ocurrir"), QStringLiteral("suceder"), QStringLiteral("become")};
    return words;
}

// Words that join the words of one name or term ("Treaty of Kanagawa",
// "planeta enano", "the y-intercept").
const QSet<QString> &connectorWords()
{
    static const QSet<QString> words = {QStringLiteral("of"), QStringLiteral("de"), QStringLiteral("del"),
                                        QStringLiteral("the"), QStringLiteral("el"), QStringLiteral("la"),
                                        QStringLiteral("los"), QStringLiteral("las"), QStringLiteral("y"),
                                        QStringLiteral("and")};
    return words;
}

// The question's own words that frame it rather than name what to find: its
// asking words ("cuántos", "many"), verbs that only link ("tiene", "dio"),
// the noun an asking word opens ("Which enzyme …?") and nouns that name the
// relation asked ("the job of", "el valor de").
QSet<size_t> framingTerms(const QString &own, const Weighed &q, const QSet<size_t> &unused, Language language)
{
    using text_language::Pos;
    static const QSet<QString> asking = {QStringLiteral("cuanto"), QStringLiteral("cuanta"), QStringLiteral("cuantos"),
                                         QStringLiteral("cuantas"), QStringLiteral("many"),  QStringLiteral("much"),
                                         QStringLiteral("segun")};
    static const QSet<QString> opening = {QStringLiteral("que"),  QStringLiteral("cual"),  QStringLiteral("cuales"),
                                          QStringLiteral("what"), QStringLiteral("which")};
    static const QSet<QString> relations = {
        QStringLiteral("job"),     QStringLiteral("role"),      QStringLiteral("function"), QStringLiteral("purpose"),
        QStringLiteral("value"),   QStringLiteral("task"),      QStringLiteral("funcion"),  QStringLiteral("papel"),
        QStringLiteral("valor"),   QStringLiteral("tarea"),     QStringLiteral("finalidad"), QStringLiteral("objetivo")};
    // The table a question points to ("según la tabla", "in the table"); and
    // in a question of a kind ("what kind of …"), its verbs: the passage
    // says "caused by" or "se obtiene de" for "comes from".
    static const QSet<QString> sorts = {QStringLiteral("table"), QStringLiteral("tabla")};
    // Verbs of holding something to be so frame it: "when is X considered
    // Y" asks when X is Y ("Se habla de X cuando …").
    static const QSet<QString> considering = {QStringLiteral("consider"), QStringLiteral("considered"), QStringLiteral("regarded"),
                                              QStringLiteral("deemed"), QStringLiteral("considera"), QStringLiteral("consideran"),
                                              QStringLiteral("considerado"), QStringLiteral("considerada")};
    static const QRegularExpression kindOf(QStringLiteral("^(?:what|which) (?:kind|type|sort)s? of\\b|^(?:que|cual) (?:tipo|clase)s? de\\b"));
    const bool askingKind = kindOf.match(text_analysis::conceptKey(own)).hasMatch();
    const std::vector<study_language::Tagged> tags = study_language::tag(own, language);
    QSet<size_t> out;
    for (size_t k = 0; k < q.ownCount; ++k) {
        const QString &folded = q.asked[k].folded;
        if (asking.contains(folded) || relations.contains(folded) || sorts.contains(folded) || considering.contains(folded)
            || frameWords(q.wanted).contains(folded)) {
            out.insert(k);
            continue;
        }
        if (askingKind && std::any_of(tags.begin(), tags.end(), [&](const study_language::Tagged &t) {
                return t.pos == Pos::Verb && !lightVerbs().contains(t.lemma) && text_analysis::fold(t.word) == folded;
            })) {
            out.insert(k);
            continue;
        }
        for (size_t i = 0; i < tags.size(); ++i) {
            if (text_analysis::fold(tags[i].word) != folded)
                continue;
            // A linking verb the pages never use is the asker's wording. A
            // noun of the answer's kind the pages use says what the answer
            // is, not where; one they never use ("¿Qué color …?") says they
            // may lack it, and still weighs.
            const bool linking = tags[i].pos == Pos::Verb && lightVerbs().contains(tags[i].lemma) && unused.contains(k);
            const bool kind = tags[i].pos == Pos::Noun && i > 0 && opening.contains(text_analysis::fold(tags[i - 1].word))
                              && !unused.contains(k);
            if (linking || kind)
                out.insert(k);
            break;
        }
    }
    // A question of nothing else asks about those words ("¿y su función?").
    if (size_t(out.size()) == q.ownCount)
        out.clear();
    return out;
}

// The words of an asking imperative that only say what to give back: the
// verb, "an example of", and how many answers ("Name the two …", "Give an
// example of …", "Nombra las tres …", "Di dos …", "Cita un ejemplo de …").
// kind: the noun after a count ("the two domains"), the kind of answer as
// an asking word opens it.
QSet<size_t> imperativeTerms(const QString &own, const Weighed &q, Language language, std::optional<size_t> &kind,
                             bool &qualified)
{
    static const QSet<QString> counts = {QStringLiteral("two"),  QStringLiteral("three"), QStringLiteral("four"),
                                         QStringLiteral("five"), QStringLiteral("dos"),   QStringLiteral("tres"),
                                         QStringLiteral("cuatro"), QStringLiteral("cinco")};
    static const QRegularExpression imperative(QStringLiteral(
        "^(?:name|list|give|state|mention|nombra|nombrad|di|decid|cita|citad|menciona|mencionad|enumera|enumerad|"
        "indica|indicad)( (?:the|a|an|one|two|three|four|five|some|el|la|los|las|un|una|uno|dos|tres|cuatro|cinco|"
        "algun|alguna|algunos|algunas))*(?: (?:examples?|ejemplos?)(?: (?:of|de|del))?)?\\b"));
    const QRegularExpressionMatch m = imperative.match(text_analysis::conceptKey(own));
    QSet<size_t> out;
    if (!m.hasMatch())
        return out;
    const QStringList words = m.captured(0).split(u' ', Qt::SkipEmptyParts);
    for (size_t k = 0; k < q.ownCount; ++k)
        if (words.contains(q.asked[k].folded))
            out.insert(k);
    // The kind is the noun the count opens, after its adjectives ("the three
    // ionising groups"), or the word after the count.
    const QStringList after = text_analysis::conceptKey(own).mid(m.capturedEnd()).split(u' ', Qt::SkipEmptyParts);
    QString next = after.value(0);
    for (const study_language::Tagged &t : study_language::tag(own, language))
        if (t.pos == text_language::Pos::Noun && after.mid(0, 3).contains(text_analysis::fold(t.word))) {
            next = text_analysis::fold(t.word);
            qualified = next != after.value(0);
            break;
        }
    if (counts.contains(words.back()))
        for (size_t k = 0; k < q.ownCount; ++k)
            if (q.asked[k].folded == next)
                kind = k;
    return out;
}

// The ordinals as passages hold them (lemmas).
const QSet<QString> &ordinalLemmas(Language language)
{
    static const auto make = [](Language l) {
        QSet<QString> out;
        for (const QString &w : ordinalWords())
            out.insert(lemmaOf(w, l));
        return out;
    };
    static const QSet<QString> spanish = make(Language::Spanish);
    static const QSet<QString> english = make(Language::English);
    return language == Language::English ? english : spanish;
}

// Whether a passage that has one of the question's ordinals has it before
// the word the question qualifies with it.
bool ordinalsAgree(const Passage &p, const Weighed &q, Language language)
{
    for (const auto &[ordinal, word] : q.ordinals) {
        bool present = false;
        bool before = false;
        for (size_t i = 0; i < p.sequence.size(); ++i)
            if (p.sequence[i] == ordinal) {
                present = true;
                before = before || (i + 1 < p.sequence.size() && p.sequence[i + 1] == word)
                         || (i + 2 < p.sequence.size() && p.sequence[i + 2] == word);
            }
        if (present && !before)
            return false;
        // Another ordinal before that word: "el primer poeta" answers no
        // question about "el último poeta".
        for (size_t i = 0; i + 1 < p.sequence.size(); ++i)
            if (p.sequence[i + 1] == word && p.sequence[i] != ordinal && ordinalLemmas(language).contains(p.sequence[i]))
                return false;
    }
    return true;
}

// The question's own terms a passage must hold: its nouns, adjectives,
// names and numbers; for a question of who, when or how many, also its verb
// unless it is one that only links ("ser", "tener", "be", "have").
std::vector<size_t> requiredTerms(const QString &own, const Weighed &q, Language language, QSet<size_t> &wording,
                                  std::vector<size_t> &kinds, QSet<size_t> &relations)
{
    using text_language::Pos;
    static const QSet<QString> asking = {QStringLiteral("que"), QStringLiteral("cual"), QStringLiteral("cuales"),
                                         QStringLiteral("cuanto"), QStringLiteral("cuanta"), QStringLiteral("cuantos"),
                                         QStringLiteral("cuantas"), QStringLiteral("what"), QStringLiteral("which"),
                                         QStringLiteral("many"), QStringLiteral("much")};
    const std::vector<study_language::Tagged> tags = study_language::tag(own, language);
    std::vector<size_t> out;
    for (size_t k = 0; k < q.ownCount; ++k) {
        // A code the question names is what it asks about.
        if (q.asked[k].code) {
            out.push_back(k);
            continue;
        }
        for (size_t i = 0; i < tags.size(); ++i) {
            const study_language::Tagged &t = tags[i];
            if (text_analysis::fold(t.word) != q.asked[k].folded)
                continue;
            // The noun an asking word opens names the kind of answer
            // ("¿Qué gas …?", "What instrument …?"), not a term to find.
            if (asking.contains(q.asked[k].folded))
                break;
            // After "cuántos" / "how many" a noun, whatever else the word may
            // be ("¿Cuántos poblados …?").
            static const QSet<QString> counting = {QStringLiteral("cuantos"), QStringLiteral("cuantas"),
                                                   QStringLiteral("many")};
            const QString before = i > 0 ? text_analysis::fold(tags[i - 1].word) : QString();
            if (i > 0 && asking.contains(before) && (t.pos != Pos::Verb || counting.contains(before))) {
                kinds.push_back(k);
                break;
            }
            // An ordinal is a determiner that says which one ("la tercera ley").
            if (lightVerbs().contains(t.lemma))
                break;
            const bool term = t.pos == Pos::Noun || t.pos == Pos::ProperNoun || t.pos == Pos::Adjective
                              || t.pos == Pos::Number || t.pos == Pos::Unknown
                              || (t.pos == Pos::Determiner && ordinalWords().contains(q.asked[k].folded));
            const bool relation = (q.wanted == Wanted::Person || q.wanted == Wanted::Number || q.wanted == Wanted::Time
                                   || q.wanted == Wanted::Place)
                                  && t.pos == Pos::Verb && !lightVerbs().contains(t.lemma);
            if (term || relation)
                out.push_back(k);
            if (relation && !term)
                relations.insert(k);
            if (t.pos == Pos::Noun || t.pos == Pos::Adjective)
                wording.insert(k);
            break;
        }
    }
    return out;
}

// The noun "how many" / "cuántos" opens, when the question counts one.
std::optional<size_t> countedNoun(const QString &own, const Weighed &q, const std::vector<size_t> &kinds)
{
    // Not "¿Con cuántos newtons …?": a unit is written as its symbol ("200 N").
    static const QRegularExpression counting(QStringLiteral("^(?:how many|cuantos|cuantas)\\b"));
    if (q.wanted != Wanted::Number || kinds.empty() || !counting.match(text_analysis::conceptKey(own)).hasMatch())
        return std::nullopt;
    return kinds.front();
}

// The attribute a question asks of its subject, which the passage must name
// whatever other words it has of the question: "what is the rhyme scheme of
// …", "¿cuál era el lema de …?", and the verb that closes "how much does …
// cost?".
QSet<size_t> attributeNouns(const QString &own, const Weighed &q, Language language)
{
    static const QRegularExpression attribute(QStringLiteral(
        "^(?:what|which) (?:is|was|are|were) the ((?:\\w+ ){0,2}\\w+) of\\b|"
        "^(?:cual|cuales) (?:es|era|son|eran|fue|fueron) (?:el|la|los|las) ((?:\\w+ ){0,2}\\w+) (?:de|del)\\b|"
        "^how (?:much|many) (?:\\w+ )?(?:does|did|do) (?:\\w+ )+(\\w+)$"));
    const QRegularExpressionMatch m = attribute.match(text_analysis::conceptKey(own));
    QSet<size_t> out;
    if (!m.hasMatch())
        return out;
    QStringList words;
    for (int group = 1; group <= 2; ++group)
        words << m.captured(group).split(u' ', Qt::SkipEmptyParts);
    // Of the phrase, its nouns ("rhyme scheme", not "main"); the closing verb
    // of "how much does … cost" whatever the analyser reads it as.
    QSet<QString> nouns;
    for (const study_language::Tagged &t : study_language::tag(own, language))
        if (t.pos == text_language::Pos::Noun && words.contains(text_analysis::fold(t.word)))
            nouns.insert(text_analysis::fold(t.word));
    if (!m.captured(3).isEmpty())
        nouns.insert(m.captured(3));
    for (size_t k = 0; k < q.ownCount; ++k)
        if (nouns.contains(q.asked[k].folded))
            out.insert(k);
    return out;
}

// The noun after the attribute a question asks of it ("hierro" in "¿Cuál es
// el calor específico del hierro?", "iron" in "What is the specific heat of
// iron?").
QSet<size_t> attributeOwners(const QString &own, const Weighed &q)
{
    static const QRegularExpression attribute(QStringLiteral(
        "^(?:what|which) (?:is|was|are|were) the (?:\\w+ ){1,3}of (?:the |an |a )?(\\w+)|"
        "^(?:cual|cuales) (?:es|era|son|eran|fue|fueron) (?:el|la|los|las) (?:\\w+ ){1,3}(?:de|del) (?:(?:el|la|los|las) )?(\\w+)"));
    const QRegularExpressionMatch m = attribute.match(text_analysis::conceptKey(own));
    QSet<size_t> out;
    if (!m.hasMatch())
        return out;
    const QString owner = m.captured(1).isEmpty() ? m.captured(2) : m.captured(1);
    for (size_t k = 0; k < q.ownCount; ++k)
        if (q.asked[k].folded == owner)
            out.insert(k);
    return out;
}

// Whether a passage gives a number of the counted noun ("seventeen years",
// "300 soldados"): a number right before it.
bool countsNoun(const Passage &p, const Weighed &q, Language language)
{
    if (!q.counted)
        return false;
    const QString &noun = q.asked[*q.counted].lemma;
    const std::vector<text_analysis::Word> ws = text_analysis::words(p.sentence.plain);
    for (size_t i = 0; i + 1 < ws.size() && i + 1 < p.sequence.size(); ++i)
        if (p.sequence[i + 1] == noun && (ws[i].folded.front().isDigit() || isCountWord(ws[i].folded, language)))
            return true;
    return false;
}

// Whether every number of a passage counts a noun right after it
// ("unos 6000 habitantes"), and there is one: asked how many of another noun
// ("¿Cuántos poblados …?"), its numbers give something else.
bool countsOnlyOthers(const Passage &p, Language language)
{
    const std::vector<study_language::Tagged> tags = study_language::tag(p.sentence.plain, language);
    bool any = false;
    for (size_t i = 0; i < tags.size(); ++i) {
        const QString folded = text_analysis::fold(tags[i].word);
        if (folded.isEmpty() || !(folded.front().isDigit() || isCountWord(folded, language)))
            continue;
        if (i + 1 >= tags.size() || tags[i + 1].pos != text_language::Pos::Noun)
            return false;
        any = true;
    }
    return any;
}

// What a plain "what is X" / "who was X" question asks to have described:
// the lemmas of X ("Treaty", "Kanagawa"), or nothing when the question asks
// something else of it: an attribute of a common noun ("the pH of lemon
// juice"), a verb ("made of", "called"), a number or a closing preposition
// ("What are villi for?").
QSet<QString> describedSubject(const QString &own, Language language)
{
    static const QRegularExpression asking(QStringLiteral(
        "^(?:what|who) (?:is|are|was|were) (?:(?:a|an|the) )?(.+)$|"
        "^(?:que|quien|quienes) (?:es|son|era|eran|fue|fueron) (?:exactamente )?(?:(?:un|una|el|la|los|las) )?(.+)$"));
    static const QSet<QString> closing = {QStringLiteral("of"),  QStringLiteral("for"), QStringLiteral("to"),
                                          QStringLiteral("from"), QStringLiteral("with"), QStringLiteral("like"),
                                          QStringLiteral("de"),  QStringLiteral("para"), QStringLiteral("con")};
    const QRegularExpressionMatch m = asking.match(text_analysis::conceptKey(own));
    if (!m.hasMatch())
        return {};
    const QString rest = m.captured(1).isEmpty() ? m.captured(2) : m.captured(1);
    const QStringList words = rest.split(u' ', Qt::SkipEmptyParts);
    if (words.isEmpty() || words.size() > 5 || closing.contains(words.back())
        || std::any_of(rest.begin(), rest.end(), [](QChar c) { return c.isDigit(); }))
        return {};
    const std::vector<study_language::Tagged> tags = study_language::tag(own, language);
    QSet<QString> out;
    for (size_t i = 0; i < tags.size(); ++i) {
        const QString folded = text_analysis::fold(tags[i].word);
        if (!words.contains(folded))
            continue;
        if (tags[i].pos == text_language::Pos::Verb && !lightVerbs().contains(tags[i].lemma))
            return {};
        // "the pH of …", "el precio de …": an attribute of the noun after it.
        if ((folded == QLatin1String("of") || folded == QLatin1String("de") || folded == QLatin1String("del")) && i > 0
            && tags[i - 1].word.front().isLower() && words.indexOf(folded) > 0)
            return {};
    }
    // The question's words as the pages' words are read ("y-intercept" is one).
    const QString key = QLatin1Char(' ') + rest + QLatin1Char(' ');
    for (const text_analysis::Word &w : text_analysis::words(own)) {
        const QString spaced = QString(w.folded).replace(u'-', u' ');
        if (key.contains(QLatin1Char(' ') + spaced + QLatin1Char(' ')) && isWordTerm(w.folded)
            && !connectorWords().contains(w.folded))
            out.insert(lemmaOf(w.folded, language));
    }
    return out;
}

// Whether the verb that opens a clause is followed by one word alone ("era
// escaso, …", "is important."): a quality of the subject, not what it is.
bool onlyAQuality(const QString &clause)
{
    static const QSet<QString> joining = {QStringLiteral("and"), QStringLiteral("but"), QStringLiteral("y"),
                                          QStringLiteral("pero"), QStringLiteral("e")};
    const qsizetype stop = clause.indexOf(QRegularExpression(QStringLiteral("[,.;:!?]")));
    const std::vector<text_analysis::Word> ws = text_analysis::words(stop < 0 ? clause : clause.left(stop));
    size_t count = 1;
    while (count < ws.size() && !joining.contains(ws[count].folded))
        ++count;
    return count <= 2;
}

// Whether the text after a name opens an apposition that a comma closes
// before its verb ("Rubén Darío, el poeta nicaragüense, publicó …"), not a
// list ("los códices, los templos y las ofrendas").
bool closedApposition(const QString &after)
{
    static const QRegularExpression apposition(QStringLiteral(
        "^, (?:the|el|la|los|las) (?:[^\\s,;:.]+ ){0,3}[^\\s,;:.]+, "), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression joined(QStringLiteral("\\s(?:and|or|y|e|o|u)\\s"));
    const QRegularExpressionMatch m = apposition.match(after);
    static const QRegularExpression another(QStringLiteral("^(?:the|a|an|el|la|los|las|un|una) "),
                                            QRegularExpression::CaseInsensitiveOption);
    return m.hasMatch() && !m.captured(0).contains(joined) && !another.match(after.mid(m.capturedEnd())).hasMatch();
}

// Whether a sentence says what its described subject is, not only names it:
// the subject before a defining verb, a colon, a dash or an apposition ("X is
// …", "X: …", "X, a prison …"), after a verb of naming or of being ("called
// X", "se llama X", "Augustus was the first emperor"), or set off by commas
// after a name ("Cuauhtémoc, el último tlatoani, …").
bool describesSubject(const QString &plain, const std::vector<QString> &sequence, const QSet<QString> &subject)
{
    static const QSet<QString> defining = {
        QStringLiteral("is"),   QStringLiteral("are"),  QStringLiteral("was"),  QStringLiteral("were"),
        QStringLiteral("means"), QStringLiteral("meant"), QStringLiteral("refers"), QStringLiteral("es"),
        QStringLiteral("son"),  QStringLiteral("era"),  QStringLiteral("eran"), QStringLiteral("fue"),
        QStringLiteral("fueron"), QStringLiteral("significa"), QStringLiteral("consiste"), QStringLiteral("se")};
    static const QSet<QString> naming = {
        QStringLiteral("called"), QStringLiteral("named"), QStringLiteral("call"),   QStringLiteral("llama"),
        QStringLiteral("llaman"), QStringLiteral("llamado"), QStringLiteral("llamada"), QStringLiteral("llamados"),
        QStringLiteral("llamadas"), QStringLiteral("denomina"), QStringLiteral("denominan"), QStringLiteral("is"), QStringLiteral("are"), QStringLiteral("was"),
        QStringLiteral("were"), QStringLiteral("es"), QStringLiteral("son"), QStringLiteral("era"),
        QStringLiteral("eran"), QStringLiteral("fue"), QStringLiteral("fueron")};
    // "known as X", "conocido como X"
    static const QSet<QString> known = {QStringLiteral("known"), QStringLiteral("conocido"), QStringLiteral("conocida"),
                                        QStringLiteral("conocidos"), QStringLiteral("conocidas")};
    static const QSet<QString> indefinite = {QStringLiteral("a"), QStringLiteral("an"), QStringLiteral("un"),
                                             QStringLiteral("una")};
    static const QSet<QString> articles = {QStringLiteral("a"),  QStringLiteral("an"), QStringLiteral("the"),
                                           QStringLiteral("un"), QStringLiteral("una"), QStringLiteral("el"),
                                           QStringLiteral("la"), QStringLiteral("los"), QStringLiteral("las")};
    if (const auto d = study_text::definition(plain)) {
        const QString term = text_analysis::conceptKey(d->term);
        const std::vector<text_analysis::Word> ws = text_analysis::words(plain);
        for (size_t i = 0; i < ws.size() && i < sequence.size(); ++i)
            if (subject.contains(sequence[i]) && term.split(u' ').contains(ws[i].folded))
                return true;
    }
    const std::vector<text_analysis::Word> ws = text_analysis::words(plain);
    const size_t n = std::min(ws.size(), sequence.size());
    for (size_t a = 0; a < n; ++a) {
        if (!subject.contains(sequence[a]))
            continue;
        size_t b = a;
        while (b + 1 < n && (subject.contains(sequence[b + 1]) || connectorWords().contains(ws[b + 1].folded)))
            ++b;
        while (b > a && !subject.contains(sequence[b]))
            --b;
        QString after = plain.mid(ws[b].end).trimmed();
        if (after.startsWith(u'(') && after.contains(u')'))
            after = after.mid(after.indexOf(u')') + 1).trimmed();
        // A symbol named beside it: "The y-intercept c is …".
        if (after.size() > 2 && after.at(0).isLetter() && after.at(1) == u' ')
            after = after.mid(2);
        const QString next = after.section(u' ', 0, 0).toLower();
        size_t before = a;
        while (before > 0 && articles.contains(ws[before - 1].folded))
            --before;
        const QString ahead = before > 0 ? plain.mid(ws[before - 1].end, ws[before].start - ws[before - 1].end).trimmed()
                                         : QString();
        if (after.startsWith(u':') || after.startsWith(u'|') || after.startsWith(QStringLiteral("—"))
            || after.startsWith(QStringLiteral("–")) || after.startsWith(QStringLiteral("- ")) || after.startsWith(u'=')
            || (defining.contains(text_analysis::fold(next)) && !onlyAQuality(after))
            || (after.startsWith(u',') && indefinite.contains(text_analysis::fold(after.mid(1).trimmed().section(u' ', 0, 0))))
            || closedApposition(after)
            || (before > 0 && ahead.isEmpty() && naming.contains(ws[before - 1].folded))
            || (before > 1 && ahead.isEmpty() && (ws[before - 1].folded == QLatin1String("as") || ws[before - 1].folded == QLatin1String("como"))
                && known.contains(ws[before - 2].folded))
            || (ahead == QLatin1String(",") && before < a && (after.startsWith(u',') || after.isEmpty())))
            return true;
        a = b;
    }
    return false;
}

// The groups of words the question's subject terms (its required terms
// that are no relation) make in it: words side by side, or joined by a
// connector ("Concilio de Trento") or a possessive, are one group.
int subjectGroupsOf(const QString &own, const Weighed &q)
{
    QSet<QString> subject;
    for (size_t k : q.required)
        if (!q.loose.contains(k))
            subject.insert(q.asked[k].folded);
    int groups = 0;
    bool inGroup = false;
    for (const text_analysis::Word &w : text_analysis::words(own)) {
        if (subject.contains(w.folded)) {
            groups += inGroup ? 0 : 1;
            inGroup = true;
        } else if (!inGroup || !(connectorWords().contains(w.folded) || w.folded == QLatin1String("s"))) {
            inGroup = false;
        }
    }
    return groups;
}

// Whether a sentence holds a word of the kind a question of who, how many,
// when or where asks for: a name, a number of the counted noun, a date (not
// a condition), a place.
bool givesAskedKind(const Passage &p, const Weighed &q, Language language)
{
    const QString plain = p.sentence.plain;
    switch (q.wanted) {
    case Wanted::Person: return namesSomeone(plain, q.questionWords, language);
    case Wanted::Number:
        return holds(Wanted::Number, plain, q.questionWords, language, !q.counted || has(p, q.asked[*q.counted]));
    case Wanted::Time: return holds(Wanted::Time, plain, q.questionWords, language, true, false);
    case Wanted::Place: return namesAPlace(plain);
    default: return false;
    }
}

// Whether one line of a passage holds every required term of the question
// that is no relation, and a word of the kind asked.
bool subjectMeetsInOneLine(const Passage &p, const Weighed &q, Language language)
{
    for (const QString &line : p.written.split(u'\n', Qt::SkipEmptyParts)) {
        Passage one;
        readTerms(one, line, language);
        one.sentence.plain = line.simplified();
        if (std::all_of(q.required.begin(), q.required.end(),
                        [&](size_t k) { return q.loose.contains(k) || has(one, q.asked[k]); })
            && givesAskedKind(one, q, language))
            return true;
    }
    return false;
}

// Whether a passage is a definition of one of the question's own terms.
bool definesAnAskedTerm(const Passage &p, const Weighed &q, Language language)
{
    const auto d = study_text::definition(p.sentence.plain);
    if (!d)
        return false;
    QSet<QString> defined;
    for (const QString &t : text_analysis::queryTerms(d->term))
        defined.insert(lemmaOf(t, language));
    return std::any_of(q.asked.begin(), q.asked.end(),
                       [&](const Asked &a) { return a.factor == 1.0 && defined.contains(a.lemma); });
}

// The passages that hold some of the question's own words and the kind of
// answer it wants, best first.
std::vector<Candidate> candidatesOf(const std::vector<Passage> &passages, const Weighed &q, Language language)
{
    const std::vector<Asked> &asked = q.asked;
    const std::vector<double> &weight = q.weight;
    const size_t ownCount = q.ownCount;
    const double total = q.total;
    std::vector<Candidate> candidates;
    for (size_t i = 0; i < passages.size() && total > 0; ++i) {
        const Passage &p = passages[i];
        // A title, a table's header row, a data or task label's line, a bare
        // step number, the teacher's instruction, or a question the notes ask
        // themselves answers nothing.
        if (p.isTitle || p.isHeader || p.isTask || p.isEmpty || p.sentence.plain.endsWith(u'?') || p.sentence.plain.endsWith(u'\u00bf'))
            continue;
        // Course logistics that names the course's exam, homework or teacher
        // ("Examen el viernes: traed las fichas.") answers only a question
        // about the course itself.
        if (p.namesTheCourse && !q.ofCourse)
            continue;
        if (!q.example.isEmpty() && p.example != q.example)
            continue;
        const auto heldAt = [&](int at, size_t k) { return at >= 0 && has(passages[size_t(at)], asked[k], false); };
        // A table row reads its header and the caption over the table
        // ("Coeficiente de dilatación (1/°C)" over "Material | α").
        // A worked example's answer line reads every line of its example
        // before it: the statement, the data and what is asked.
        const auto around = [&](size_t k) {
            if (heldAt(p.title, k) || heldAt(p.previous, k)
                || (p.isRow && p.title >= 0 && heldAt(passages[size_t(p.title)].title, k)))
                return true;
            for (int at = p.isResult ? p.exampleFrom : int(i); at >= 0 && at < int(i); ++at)
                if (heldAt(at, k))
                    return true;
            return false;
        };
        const auto holdsTerm = [&](size_t k) { return has(p, asked[k]) || around(k); };
        size_t lacking = 0;
        size_t lackingWording = 0;
        bool numberLacking = false;
        const bool counts = countsNoun(p, q, language);
        // A name asked about is named by the sentence that gives its other
        // name or its origin, not by its title.
        const bool named = q.wanted == Wanted::OtherName || q.wanted == Wanted::NameOrigin;
        // The question's subject met in the sentence itself, two or more
        // groups of its words, beside a word of the kind asked: the sentence
        // answers whatever verb it words the happening with ("When did
        // cholera first come to Britain?": "Cholera reached Britain … in 1831").
        const bool subjectMet = q.subjectGroups >= 2 && subjectMeetsInOneLine(p, q, language);
        for (size_t k : q.required) {
            if ((counts && q.relations.contains(k)) || (subjectMet && q.loose.contains(k)))
                continue;
            // Asked where something happened, the passage states that
            // happening (its verb, or one of the same meaning) or names a
            // place: "¿Dónde murió X?" is not answered by a sentence that
            // only names X, "Where is bile produced?" is by "… made in the liver".
            if (q.wanted == Wanted::Place && q.relations.contains(k) && !holdsTerm(k)) {
                lacking += namesAPlace(p.sentence.plain) ? 0 : q.required.size();
                continue;
            }
            lacking += named ? !has(p, asked[k]) : !holdsTerm(k);
            lackingWording += !holdsTerm(k) && q.wording.contains(k);
            // Asked who did something, only a common noun or adjective may be
            // worded otherwise: the relation's verb, a name or an ordinal the
            // passage lacks declines ("Who closed …" against "… opened by").
            if (q.wanted == Wanted::Person && !holdsTerm(k) && !q.wording.contains(k))
                lacking += q.required.size();

            numberLacking = numberLacking || (!holdsTerm(k) && neverWordedOtherwise(asked[k]));
        }
        // Asked where, a passage that may word part of the question
        // otherwise names a place ("Where was Koch born?" is not answered by
        // "Koch grew the bacterium in pure culture in 1884").
        if (q.wanted == Wanted::Place && q.wordedOtherwise && !namesAPlace(p.sentence.plain))
            continue;
        // How many of a noun: the passage names that noun ("How many villi …"
        // is not answered by "The small intestine is about 6 m long").
        if (numberLacking || !ordinalsAgree(p, q, language) || (q.counted && !holdsTerm(*q.counted))
            || (q.counted && !counts && countsOnlyOthers(p, language)))
            continue;
        // Asked what or who X is, the sentence says it, not only names X.
        if (!q.described.isEmpty() && !describesSubject(p.sentence.plain, p.sequence, q.described))
            continue;
        // Asked of a table, a row answers; asked another name, the sentence
        // gives it beside a term asked about.
        const bool row = p.isRow;
        if ((q.ofTable && !row) || (q.wanted == Wanted::OtherName && !namesBesideAlias(p, q)))
            continue;
        // A long question may word one term otherwise; asked why, so may a
        // line that gives a cause, one common noun or adjective ("Why was X
        // so wealthy?": "X was the richest … because …").
        const bool cause = q.why && lacking == lackingWording && q.required.size() >= 2 && givesACause(p.sentence.plain);
        if (lacking > (q.required.size() >= 4 ? 1u : 0u) + (cause ? 1u : 0u))
            continue;
        Candidate c{int(i), 0, 0};
        bool own = false;
        for (size_t k = 0; k < asked.size(); ++k) {
            if (has(p, asked[k])) {
                c.held += weight[k];
                c.heldOwn += k < ownCount ? weight[k] : 0;
                c.score += weight[k];
                own = own || k < ownCount || ownCount == 0;
            } else if (around(k)) {
                // Read with its titles or the sentence it leans on: it answers
                // with their words, but ranks below a sentence that says them.
                c.held += weight[k];
                c.heldOwn += k < ownCount ? weight[k] : 0;
                c.score += (p.isResult ? 1.0 : 0.5) * weight[k];
                own = own || k < ownCount || ownCount == 0;
            } else if (subjectMet && q.loose.contains(k)) {
                // The word of the kind asked stands for the verb worded otherwise.
                c.held += weight[k];
                c.heldOwn += k < ownCount ? weight[k] : 0;
            }
        }
        // Below a title its words may be all the passage has of the
        // question; a sentence read with the one before, or a table row
        // with its header, holds one itself.
        // The words naming the example asked about are not the passage's own;
        // that example's answer line gives the number asked of it.
        const auto ownWord = [&](size_t k) {
            return has(p, asked[k])
                   && !(p.ofAskedExample && (exampleWords().contains(asked[k].folded) || asked[k].folded == q.example));
        };
        const bool itself = (p.title >= 0 && !row && !p.isResult) || q.required.empty()
                            || std::any_of(q.required.begin(), q.required.end(), ownWord)
                            || (p.ofAskedExample && p.isResult && q.wanted == Wanted::Number)
                            // An example's answer line gives the value its statement asks;
                            // of an example named, the value of a kind its lines work with
                            // ("¿Qué voltaje …?" where "los voltajes se suman").
                            || (p.isResult && q.described.isEmpty()
                                && std::any_of(p.sentence.plain.begin(), p.sentence.plain.end(), [](QChar ch) { return ch.isDigit(); })
                                && (q.example.isEmpty() || std::any_of(q.kinds.begin(), q.kinds.end(), holdsTerm)));
        if (!own || !itself || c.score <= 0 || !holds(q.wanted, p.sentence.plain, q.questionWords, language,
                                                       !q.counted || has(p, asked[*q.counted])))
            continue;
        if (!q.example.isEmpty() && p.isResult)
            c.score += 0.5 * total;
        if (q.whatIs && definesAnAskedTerm(p, q, language))
            c.score += 0.25 * total;
        candidates.push_back(c);
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate &a, const Candidate &b) { return a.score > b.score; });
    return candidates;
}

} // namespace

json::Object answer(const QString &sent, const std::vector<Source> &sources, Language language)
{
    const Question question = splitQuestion(sent);
    Weighed q;
    q.asked = askedTerms(question, language, q.ownCount);
    q.whatIs = asksWhatItIs(question.own);
    q.ofCourse = study_text::isLogistics(question.own) || study_text::namesCourseLogistics(question.own);
    q.wanted = wantedOf(question.own);
    static const QRegularExpression why(QStringLiteral("^(?:why|por que)\\b"));
    q.why = q.wanted == Wanted::Anything && why.match(text_analysis::conceptKey(question.own)).hasMatch();
    static const QRegularExpression table(QStringLiteral(
        "\\b(?:in|from|on|by|using|according to|segun|en|de|por) (?:the|this|la|esta) (?:table|tabla)\\b"));
    q.ofTable = table.match(text_analysis::conceptKey(question.own)).hasMatch();
    std::vector<size_t> kinds;
    q.required = requiredTerms(question.own, q, language, q.wording, kinds, q.relations);
    q.counted = countedNoun(question.own, q, kinds);
    if (q.wanted != Wanted::OtherName && q.wanted != Wanted::NameOrigin)
        q.described = describedSubject(question.own, language);
    for (size_t k : attributeNouns(question.own, q, language))
        q.wording.remove(k);
    // Nor is the thing whose attribute is asked ("el calor específico del
    // hierro", "the boiling point of mercury"): pages that never name it do
    // not give its value.
    for (size_t k : attributeOwners(question.own, q))
        q.wording.remove(k);
    for (const text_analysis::Word &w : text_analysis::words(question.own))
        q.questionWords.insert(w.folded);
    std::vector<Passage> passages = passagesOf(sources, language);
    if (const QString named = exampleNumberOf(question.own, false);
        !named.isEmpty() && std::any_of(passages.begin(), passages.end(), [](const Passage &p) { return !p.example.isEmpty(); })) {
        q.example = named;
        for (Passage &p : passages)
            p.ofAskedExample = p.example == named;
    }
    setFamilies(q.asked, passages);
    QSet<size_t> unused;
    q.weight = weightsOf(q.asked, passages, unused);
    QSet<size_t> framing = framingTerms(question.own, q, unused, language);
    std::optional<size_t> imperativeKind;
    bool qualifiedKind = false;
    framing.unite(imperativeTerms(question.own, q, language, imperativeKind, qualifiedKind));
    if (imperativeKind) {
        q.required.erase(std::remove(q.required.begin(), q.required.end(), *imperativeKind), q.required.end());
        kinds.push_back(*imperativeKind);
    }
    for (size_t k : framing)
        q.weight[k] = 0;
    q.required.erase(std::remove_if(q.required.begin(), q.required.end(), [&](size_t k) { return framing.contains(k); }),
                     q.required.end());
    // An ordinal qualifies the word after it ("the last place"), not a verb
    // it modifies as an adverb ("When did cholera first come …?").
    const std::vector<text_analysis::Word> ownWords = text_analysis::words(question.own);
    const std::vector<study_language::Tagged> ownTags = study_language::tag(question.own, language);
    const auto isVerb = [&](const QString &folded) {
        return std::any_of(ownTags.begin(), ownTags.end(), [&](const study_language::Tagged &t) {
            return t.pos == text_language::Pos::Verb && text_analysis::fold(t.word) == folded;
        });
    };
    for (size_t i = 0; i + 1 < ownWords.size(); ++i)
        if (ordinalWords().contains(ownWords[i].folded) && !isVerb(ownWords[i + 1].folded))
            q.ordinals.emplace_back(lemmaOf(ownWords[i].folded, language), lemmaOf(ownWords[i + 1].folded, language));
    // A common noun or adjective the pages never use, beside two or more
    // terms they do, is the question's own wording: no passage must hold it,
    // though its weight still counts against the ones that hold the rest. A
    // verb, a name, a number or an ordinal the pages lack still declines.
    std::vector<size_t> used;
    std::copy_if(q.required.begin(), q.required.end(), std::back_inserter(used),
                 [&](size_t k) { return !unused.contains(k) || !q.wording.contains(k); });
    if (used.size() >= 2) {
        q.wordedOtherwise = used.size() < q.required.size();
        q.required = std::move(used);
    }
    // So does the kind of answer asked for when the rest of the question is
    // one term and a linking verb ("¿Qué color tiene la clorofila?"): the
    // pages that never name that kind do not say it.
    size_t others = 0;
    for (size_t k = 0; k < q.ownCount; ++k)
        others += q.weight[k] > 0 && std::find(kinds.begin(), kinds.end(), k) == kinds.end();
    // Not the kind a list's items are counted as after the question's own
    // adjective ("Name the three ionising groups"): the heading that holds
    // the adjective names the kind its own way.
    if (others <= 1)
        std::copy_if(kinds.begin(), kinds.end(), std::back_inserter(q.required),
                     [&](size_t k) { return unused.contains(k) && !(qualifiedKind && k == imperativeKind); });
    q.kinds = kinds;
    double ownTotal = 0; // the question's own words, without the earlier question's
    for (size_t k = 0; k < q.weight.size(); ++k) {
        q.total += q.weight[k];
        if (k < q.ownCount)
            ownTotal += q.weight[k];
    }
    // A word of the question the pages never use is the asker's wording,
    // unless it is a name or a number ("Who spotted the microbe …?").
    q.loose = q.relations;
    for (const text_analysis::Word &w : ownWords)
        for (size_t k : q.required)
            if (unused.contains(k) && q.asked[k].folded == w.folded && question.own[w.start].isLower())
                q.loose.insert(k);
    q.subjectGroups = q.loose.isEmpty() ? 0 : subjectGroupsOf(question.own, q);
    const std::vector<Candidate> candidates = candidatesOf(passages, q, language);
    const double total = q.total;
    // A question asked with an earlier one as context is answered by a passage
    // that holds enough of either: the context helps a short follow-up, and an
    // unrelated earlier question does not decline a question that stands alone.
    const auto enough = [&](const Candidate &c) {
        return c.held >= kEnough * total || (ownTotal > 0 && c.heldOwn >= kEnough * ownTotal);
    };

    json::Object out;
    if (candidates.empty() || !enough(candidates.front())) {
        out["found"] = false;
        out["answer"] = json::val(notFound(language));
        out["citations"] = json::Array{};
        return out;
    }
    QStringList quoted;
    json::Array citations;
    QList<int> pages;
    for (const Candidate &c : candidates) {
        if (quoted.size() == 3)
            break;
        if (!enough(c) || c.score < 0.5 * candidates.front().score)
            continue;
        const Passage &p = passages[size_t(c.passage)];
        if (!pages.contains(p.source) && pages.size() == 2)
            continue;
        // Other class talk or logistics is never quoted beside the best
        // passage ("ask about the lab on Thursday!!"), unless asked of the course.
        if (p.isLogistics && !q.ofCourse && &c != &candidates.front())
            continue;
        const QString text = sources[size_t(p.source)].text.mid(p.sentence.start, p.sentence.end - p.sentence.start);
        if (quoted.contains(text))
            continue;
        if (!pages.contains(p.source))
            pages << p.source;
        quoted << text;
        json::Object citation;
        citation["sourceId"] = json::val(sources[size_t(p.source)].id);
        citation["text"] = json::val(text);
        citations.push_back(std::move(citation));
    }
    out["found"] = true;
    out["answer"] = json::val(quoted.join(u' '));
    out["citations"] = std::move(citations);
    return out;
}
} // namespace study_ask
