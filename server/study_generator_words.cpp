/*
 * Sorts words, phrases and sentences of a page by matching them against fixed word lists, letter
 * case, endings, punctuation and part-of-speech tags. The tests for word lists and endings take
 * folded, lower-case text and compare it exactly, while those that judge capitals need the text as
 * written, so the two forms must not be swapped. Word offsets link the forms: each word's start
 * and end index the plain text it was cut from. The last few functions read a whole analysed
 * sentence, whose words and tags run in parallel. The only state is constant word tables, built on
 * first use and not changed afterwards.
 */
#include <QHash>
#include "study_generator_words.h"

#include "study_reading.h"
#include "study_text.h"
#include "text/text_language.h"

#include <QSet>

#include <algorithm>
#include <optional>
#include <iterator>

namespace study_generator_words {

using text_analysis::Word;

namespace {

// Plain ASCII, because the tests below compare them through QLatin1String with folded words; a
// capital or an accent added here would not match.
const char *const kConnectors[] = {"de", "del", "of"};
const char *const kInnerArticles[] = {"la", "las", "los", "el", "the"};

} // namespace

bool isConnector(const QString &folded)
{
    return std::any_of(std::begin(kConnectors), std::end(kConnectors),
                       [&](const char *c) { return folded == QLatin1String(c); });
}

bool isInnerArticle(const QString &folded)
{
    return std::any_of(std::begin(kInnerArticles), std::end(kInnerArticles),
                       [&](const char *c) { return folded == QLatin1String(c); });
}

// Strips what introduces the name, then asks for an exact match of all that is left. "la guia de
// estudio" loses "la" and matches as a phrase, while "tabla periodica" does not match although
// "tabla" is listed. New entries must be folded and in lower case.
bool aboutTheNotes(const QString &key)
{
    static const QSet<QString> words = [] {
        const char *const list[] = {
            // Spanish (folded)
            "palabra", "palabras", "tabla", "tablas", "figura", "figuras", "pagina", "paginas", "diapositiva",
            "diapositivas", "paso", "pasos", "resto", "final", "fin", "lector", "lectores", "aviso", "nota",
            "notas", "esquema", "diagrama", "apartado", "seccion", "capitulo", "resumen", "pregunta", "preguntas",
            "respuesta", "respuestas", "ejercicio", "ejercicios", "lista", "numero", "proceso", "procesos",
            "cosa", "cosas",
            // a section's name for what it lists, not a concept of the subject
            "teoria", "repaso", "introduccion", "causas", "consecuencias", "etapas", "rasgos", "caracteristicas",
            "tipos", "ejemplo", "ejemplos",
            // English
            "word", "words", "table", "tables", "figure", "figures", "page", "pages", "slide", "slides", "step",
            "steps", "rest", "end", "reader", "readers", "warning", "note", "notes", "diagram", "section",
            "chapter", "summary", "question", "questions", "answer", "answers", "exercise", "exercises", "list",
            "number", "process", "processes", "thing", "things",
            "theory", "review", "introduction", "causes", "consequences", "stages", "features", "types", "example",
            "examples",
            // the document itself, by the name of its kind ("La guía de estudio", "This lesson")
            "apuntes", "guia", "guias", "guia de estudio", "leccion", "transcripcion", "lecture", "lectures",
            "lecture notes", "lesson", "lessons", "guide", "guides", "study guide", "revision guide", "handout",
            "transcript", "deck", "class notes",
        };
        QSet<QString> set;
        for (const char *w : list)
            set.insert(QString::fromLatin1(w));
        return set;
    }();
    // Leading articles go first, however many there are, then at most one demonstrative. The
    // emptiness tests keep front() off an empty list when the key holds nothing but such words;
    // that key gives false.
    QStringList ws = key.split(u' ', Qt::SkipEmptyParts);
    while (!ws.isEmpty() && isInnerArticle(ws.front()))
        ws.removeFirst();
    if (!ws.isEmpty() && (ws.front() == QLatin1String("this") || ws.front() == QLatin1String("esta")
                          || ws.front() == QLatin1String("estos") || ws.front() == QLatin1String("these")))
        ws.removeFirst();
    return (ws.size() == 1 && words.contains(ws.front())) || (ws.size() > 1 && words.contains(ws.join(u' ')));
}

// An empty string gives true, since no character fails the test. A sign, a decimal comma or a
// point makes it false.
bool allDigits(const QString &s)
{
    return std::all_of(s.begin(), s.end(), [](QChar c) { return c.isDigit(); });
}

// The plain text must be the one the word was cut from, as its offsets are used to get back the
// written form.
bool isContent(const Word &w, const QString &plain)
{
    if (study_text::isStopWord(w.folded) || allDigits(w.folded))
        return false;
    if (w.folded.size() >= 3)
        return true;
    // Folding has lost the capitals, so short words are judged as written: "pH" differs from its
    // lower-case form and passes, "ph" does not. A single letter never passes here.
    const QString written = plain.mid(w.start, w.end - w.start);
    return written.size() >= 2 && written != written.toLower();
}

// Looks at the gap after each word from the first up to the one before the last, so both indexes
// are inclusive and the last must be below ws.size(). A single word, with from equal to to, has no
// gap and gives true.
bool joined(const QString &plain, const std::vector<Word> &ws, size_t from, size_t to)
{
    for (size_t k = from; k < to; ++k)
        for (qsizetype i = ws[k].end; i < ws[k + 1].start; ++i)
            if (!plain[i].isSpace())
                return false;
    return true;
}

// A name of a person or a place: written with capitals, and no word of it a
// common noun the analyser knows ("Augusto", "José de Espronceda", as
// against "el Romanticismo", "the SENATE").
bool namesSomeone(const QString &term, text_analysis::Language language)
{
    // Written words under three letters are skipped, so "de" does not spoil "José de Espronceda".
    // Each longer one must start with a capital, not be all capitals and have no noun reading in
    // lower case. A term with only short words gives false, because nothing set the capital flag.
    const std::vector<text_analysis::Word> ws = text_analysis::words(term);
    bool capital = false;
    for (const text_analysis::Word &w : ws) {
        const QString written = term.mid(w.start, w.end - w.start);
        if (written.size() < 3)
            continue;
        if (!written.front().isUpper() || written == written.toUpper())
            return false;
        capital = true;
        const QList<text_language::Reading> rs = text_language::readings(written.toLower(), language);
        if (std::any_of(rs.begin(), rs.end(), [](const text_language::Reading &r) {
                return r.pos == text_language::Pos::Noun;
            }))
            return false;
    }
    return capital;
}

// Whether a noun phrase's head word names a process, a state or a quality by
// its ending ("starvation", "priority", "temperatura", "densidades"), as
// against a thing, a being or a substance ("program", "gas", "células"): two
// kinds an option of the other does not pass for.
bool abstractHead(const QString &key, text_analysis::Language language)
{
    // An English phrase's head is its last word, or the word before "of"
    // ("line of defence" is a line).
    const qsizetype of = key.indexOf(QLatin1String(" of "));
    // A Spanish phrase is headed by its first word. In English, "line of defence" has " of " at 4,
    // so the text before it is cut to "line" and its last word taken; without "of" the last word
    // of the key is the head.
    const QString head = language == text_analysis::Language::Spanish ? key.section(u' ', 0, 0)
                         : of > 0                                     ? key.left(of).section(u' ', -1)
                                                                      : key.section(u' ', -1);
    static const QStringList english = {
        QStringLiteral("tion"), QStringLiteral("sion"), QStringLiteral("ment"), QStringLiteral("ness"),
        QStringLiteral("ity"),  QStringLiteral("ance"), QStringLiteral("ence"), QStringLiteral("ism"),
        QStringLiteral("ure"),  QStringLiteral("ancy"), QStringLiteral("ency")};
    static const QStringList spanish = {
        QStringLiteral("cion"), QStringLiteral("sion"), QStringLiteral("miento"), QStringLiteral("dad"),
        QStringLiteral("tad"),  QStringLiteral("eza"),  QStringLiteral("ismo"),   QStringLiteral("ncia"),
        QStringLiteral("ura")};
    // The endings below are singular, so the plural is undone first: "densidades" loses "es" and
    // ends in "dad", "temperaturas" loses "s" and ends in "ura". The longer plurals must be tried
    // before the plain "s", or "densidade" would be left and match nothing. A final "ss" is no
    // plural and stays.
    QString word = head;
    if (language == text_analysis::Language::Spanish && word.endsWith(QLatin1String("es"))
        && (word.endsWith(QLatin1String("ciones")) || word.endsWith(QLatin1String("siones"))
            || word.endsWith(QLatin1String("dades")) || word.endsWith(QLatin1String("tades"))))
        word.chop(2);
    else if (word.endsWith(u's') && !word.endsWith(QLatin1String("ss")))
        word.chop(1);
    // At least three letters must stand before the ending, which keeps short words out: "city" has
    // 4 letters where "ity" needs 6, "nation" has 6 where "tion" needs 7, and "priority" passes
    // with 8.
    for (const QString &ending : language == text_analysis::Language::Spanish ? spanish : english)
        if (word.size() >= ending.size() + 3 && word.endsWith(ending))
            return true;
    return false;
}

// A unit or a symbol ("kPa", "mmHg", "pH"): one short word of capitals and
// small letters mixed other than as a capitalised word.
bool unitLike(const QString &display)
{
    if (display.contains(u' ') || display.size() > 5)
        return false;
    // Capitals are sought from the second character on, so an ordinary capitalised word such as
    // "Gas" fails while "kPa" passes. "DNA" fails for want of a small letter.
    const bool upper = std::any_of(display.begin() + 1, display.end(), [](QChar c) { return c.isUpper(); });
    const bool lower = std::any_of(display.begin(), display.end(), [](QChar c) { return c.isLower(); });
    return upper && lower;
}

// Decides by spelling alone, with None for a word not in the table. Since folding drops the
// accent, "esta" stands for the verb "está" and for the demonstrative alike, so a caller that
// needs the difference must look at the context.
Linking linkingOf(const QString &folded)
{
    static const QHash<QString, Linking> verbs = [] {
        QHash<QString, Linking> out;
        const auto add = [&](Linking kind, std::initializer_list<const char *> words) {
            for (const char *w : words)
                out.insert(QString::fromLatin1(w), kind);
        };
        add(Linking::Be, {"es", "son", "era", "eran", "fue", "fueron", "is", "are", "was", "were"});
        add(Linking::Being, {"esta", "estan", "estaba", "estaban", "be", "been"});
        add(Linking::Exists, {"hay"});
        add(Linking::Clitic, {"se"});
        add(Linking::State, {"get",     "gets",     "got",      "become",  "becomes", "became", "seem",
                             "seems",   "seemed",   "remain",   "remains", "remained", "stay",  "stays",
                             "parece",  "parecen",  "resulta",  "resultan", "queda",  "quedan", "vuelve",
                             "vuelven"});
        add(Linking::Has, {"has", "had", "have", "tiene", "tienen", "tenia", "tenian"});
        return out;
    }();
    return verbs.value(folded, Linking::None);
}

// State and Has are left out, so "becomes" and "tiene" give false. A kind added to Linking counts
// as no copula until it is named here.
bool isCopula(const QString &folded)
{
    const Linking kind = linkingOf(folded);
    return kind == Linking::Be || kind == Linking::Being || kind == Linking::Exists || kind == Linking::Clitic;
}

bool quantifiesAll(const QString &folded)
{
    static const QSet<QString> words{QStringLiteral("todos"), QStringLiteral("todas"), QStringLiteral("cada"),
                                     QStringLiteral("cualquier"), QStringLiteral("all"), QStringLiteral("every"),
                                     QStringLiteral("each"), QStringLiteral("any")};
    return words.contains(folded);
}

// The entries are folded, hence "ano" for "año". The whole string must match, so "siglo xix" is
// not a bare time span.
bool isTimeSpan(const QString &folded)
{
    static const QSet<QString> words{
        QStringLiteral("ano"),     QStringLiteral("anos"),     QStringLiteral("siglo"),   QStringLiteral("siglos"),
        QStringLiteral("dia"),     QStringLiteral("dias"),     QStringLiteral("mes"),     QStringLiteral("meses"),
        QStringLiteral("semana"),  QStringLiteral("semanas"),  QStringLiteral("hora"),    QStringLiteral("horas"),
        QStringLiteral("minuto"),  QStringLiteral("minutos"),  QStringLiteral("decada"),  QStringLiteral("decadas"),
        QStringLiteral("epoca"),   QStringLiteral("epocas"),   QStringLiteral("momento"), QStringLiteral("momentos"),
        QStringLiteral("year"),    QStringLiteral("years"),    QStringLiteral("century"), QStringLiteral("centuries"),
        QStringLiteral("day"),     QStringLiteral("days"),     QStringLiteral("month"),   QStringLiteral("months"),
        QStringLiteral("week"),    QStringLiteral("weeks"),    QStringLiteral("hour"),    QStringLiteral("hours"),
        QStringLiteral("minute"),  QStringLiteral("minutes"),  QStringLiteral("decade"),  QStringLiteral("decades"),
        QStringLiteral("time"),    QStringLiteral("times"),    QStringLiteral("moment"),  QStringLiteral("moments")};
    return words.contains(folded);
}

// The length is tested first, which keeps the index off an empty string. The stop-word test uses
// the lower-case form, so a one-letter function word capitalised at the start of a sentence is not
// taken for a symbol.
bool isSymbol(const QString &written)
{
    return written.size() == 1 && written[0].isLetter() && written[0].isUpper()
           && !study_text::isStopWord(written.toLower());
}

// Two separators outside brackets make three parts: "a, b, c" counts 2 and passes, "a (b, c), d"
// counts 1 and does not. A closing bracket without its opening one is ignored, so the depth never
// goes below zero.
bool listsThings(const QString &text)
{
    int depth = 0;
    int commas = 0;
    for (QChar c : text) {
        if (c == u'(' || c == u'[')
            ++depth;
        else if ((c == u')' || c == u']') && depth > 0)
            --depth;
        else if ((c == u',' || c == u';') && depth == 0)
            ++commas;
    }
    return commas >= 2 || text.contains(QLatin1String("..."));
}

// Needs six letters or more, so "lado" and "grado" do not pass for participles and "formados"
// does.
bool participle(const QString &folded)
{
    static const char *const endings[] = {"ado", "ada", "ados", "adas", "ido", "idos", "idas"};
    return folded.size() > 5 && std::any_of(std::begin(endings), std::end(endings), [&](const char *e) {
               return folded.endsWith(QLatin1String(e));
           });
}

bool inCapitals(const QString &text)
{
    qsizetype letters = 0;
    qsizetype capitals = 0;
    for (QChar c : text)
        if (c.isLetter()) {
            ++letters;
            capitals += c.isUpper() ? 1 : 0;
        }
    // At least 60 % of the letters, in whole numbers: "the REPUBLIC" has 8 capitals of 11, and 80
    // >= 66 passes; "the DNA" has 3 of 6, and 30 < 36 fails. Digits and punctuation do not count.
    return letters >= 4 && capitals * 10 >= letters * 6;
}

// The equals sign needs a blank on both sides, so a compact formula such as "W=m·g" does not count
// by itself.
bool shorthand(const QString &plain)
{
    return plain.contains(QChar(0x2192)) || plain.contains(QChar(0x2190)) || plain.contains(QLatin1String(" = "));
}

bool introducesList(const QString &plain)
{
    return plain.trimmed().endsWith(u':');
}

// The key must be folded words parted by single blanks, as its blanks give the word count. For
// "ley de boyle" and "La ley de Boyle: a menor volumen", the determiner is skipped, words 1 to 3
// match and the text after the colon is returned. A bracket before the colon gives nothing,
// whereas a label with no text after it gives an empty string, not nullopt.
std::optional<QString> afterLabel(const study_reading::Analysed &s, const QString &key)
{
    const qsizetype count = key.count(u' ') + 1;
    size_t from = 0;
    while (from < s.tags.size() && s.tags[from].pos == text_language::Pos::Determiner)
        ++from;
    const size_t last = from + size_t(count) - 1;
    if (last >= s.words.size())
        return std::nullopt;
    for (qsizetype k = 0; k < count; ++k)
        if (s.words[from + size_t(k)].folded != key.section(u' ', int(k), int(k)))
            return std::nullopt;
    const QString rest = s.sentence.plain.mid(s.words[last].end).trimmed();
    if (!rest.startsWith(u':'))
        return std::nullopt;
    return rest.mid(1).trimmed();
}

// The position is an offset into the plain sentence, and reading starts at the first word at or
// after it. Determiners are skipped, then one to four subject words must lead straight to a verb:
// "la Constitución de 1791 dejó" has three. A determiner inside the subject ends the run and gives
// false.
bool opensClause(const study_reading::Analysed &s, qsizetype at)
{
    using text_language::Pos;
    if (s.tags.size() != s.words.size())
        return false;
    size_t k = 0;
    while (k < s.words.size() && s.words[k].start < at)
        ++k;
    while (k < s.tags.size() && s.tags[k].pos == Pos::Determiner)
        ++k;
    const size_t subject = k;
    while (k < s.tags.size() && k < subject + 4
           && (s.tags[k].pos == Pos::Noun || s.tags[k].pos == Pos::ProperNoun || s.tags[k].pos == Pos::Unknown
               || s.tags[k].pos == Pos::Number || s.tags[k].pos == Pos::Preposition))
        ++k;
    // Requiring progress past the subject's start rejects a verb with no subject before it; the
    // bound covers a sentence that ends before any verb.
    return k > subject && k < s.tags.size() && s.tags[k].pos == Pos::Verb;
}

// The particle is matched folded, but the next word's capital is read from the plain sentence,
// where case survives. A particle that ends the sentence has no next word and gives false.
bool nameParticle(const study_reading::Analysed &s, size_t at)
{
    static const QSet<QString> particles{QStringLiteral("da"), QStringLiteral("de"), QStringLiteral("di"),
                                         QStringLiteral("del"), QStringLiteral("van"), QStringLiteral("von")};
    if (at + 1 >= s.words.size() || !particles.contains(s.words[at].folded))
        return false;
    const QChar next = s.sentence.plain.at(s.words[at + 1].start);
    return next.isUpper();
}

} // namespace study_generator_words
