#include "study_definitions.h"

#include "study_language.h"
#include "study_layout.h"
#include "study_text.h"

#include <QRegularExpression>
#include <QSet>

namespace study_definitions {

namespace {

using text_analysis::Language;
using text_language::Pos;

QString folded(const QString &text) { return text_analysis::fold(text).toLower(); }

// A participle or a gerund by its ending ("carried", "rising", "formado",
// "cayendo"): it may stand in a phrase that is not a statement.
bool looksLikeAParticiple(const QString &foldedWord)
{
    static const QRegularExpression ending(QStringLiteral("(?:ed|ing|ad[oa]s?|id[oa]s?|ando|iendo)$"));
    return ending.match(foldedWord).hasMatch();
}

// A phrase of words more than of digits and symbols (twice as many letters
// as those when strict).
bool inWords(const QString &text, int minimumWords, bool strict = false)
{
    const study_layout::Characters c = study_layout::charactersOf(text);
    return c.letters > (strict ? 2 * c.others : c.others) && int(text_analysis::words(text).size()) >= minimumWords;
}

// "Duque de Rivas", "First Punic War": two or more words, each of its longer
// words opening with a capital (an acronym beside a word, "NOT gate", is not).
bool isTitleCased(const QString &term)
{
    const std::vector<text_analysis::Word> ws = text_analysis::words(term);
    if (ws.size() < 2)
        return false;
    return std::all_of(ws.begin(), ws.end(), [&](const text_analysis::Word &w) {
        return w.end - w.start < 4 || (term[w.start].isUpper() && !term[w.start + 1].isUpper());
    });
}

// A phrase whose first word the tagger read otherwise in this place but the
// analyser also knows as a noun ("tidal bore", "cuaderna vía", "estrato"),
// the rest adjectives, nouns or "de"/"of" and a noun phrase.
bool nounByReading(const QString &term, Language language)
{
    const std::vector<study_language::Tagged> tags = study_language::tag(term, language);
    if (tags.empty() || tags.size() > 4 || isTitleCased(term))
        return false;
    const auto noun = [&](const study_language::Tagged &t) {
        const QList<text_language::Reading> rs = text_language::readings(t.word.toLower(), language);
        return std::any_of(rs.begin(), rs.end(), [](const text_language::Reading &r) { return r.pos == Pos::Noun; });
    };
    static const QRegularExpression joint(QStringLiteral("^(?:de|del|of)$"));
    for (size_t i = 0; i < tags.size(); ++i) {
        const bool joins = i > 0 && i + 1 < tags.size()
                           && (joint.match(folded(tags[i].word)).hasMatch() || tags[i].pos == Pos::Determiner);
        if (!joins && tags[i].pos != Pos::Adjective && tags[i].pos != Pos::Noun && !noun(tags[i]))
            return false;
    }
    return noun(tags.back()) || tags.back().pos == Pos::Noun || noun(tags.front());
}

// The label of a transcript's speaker, named by their part in the class
// ("Profesora:", "Teacher:", "Student 2:", "Alumna B:"), after a time stamp
// if any: the words of a speaker, never a term.
const QRegularExpression &speakerLabel()
{
    static const QRegularExpression label(
        QStringLiteral("^\\s*(?:\\[\\d+:\\d{2}(?::\\d{2})?\\]\\s*)?(?:profesora?|profe|maestr[oa]|docente|tutora?|alumn[oa]|estudiante|"
                       "teacher|student|pupil|tutor|lecturer|instructor|professor)(?:\\s+(?:\\d{1,2}|\\p{Lu}))?\\s*:\\s*"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    return label;
}

// A term of the subject: a noun phrase of one to five words with a few
// letters, not a label of the page, never a person's or a place's name, nor
// a phrase that points to something said elsewhere ("its main weapon",
// "este proceso", "sus protagonistas").
bool isTerm(const QString &term, Language language, const QStringList &labels)
{
    static const QSet<QString> pointing = {
        QStringLiteral("its"),   QStringLiteral("his"),   QStringLiteral("her"),   QStringLiteral("their"),
        QStringLiteral("our"),   QStringLiteral("my"),    QStringLiteral("your"),  QStringLiteral("this"),
        QStringLiteral("these"), QStringLiteral("that"),  QStringLiteral("those"), QStringLiteral("su"),
        QStringLiteral("sus"),   QStringLiteral("mi"),    QStringLiteral("mis"),   QStringLiteral("tu"),
        QStringLiteral("tus"),   QStringLiteral("nuestro"), QStringLiteral("nuestra"), QStringLiteral("este"),
        QStringLiteral("esta"),  QStringLiteral("estos"), QStringLiteral("estas"), QStringLiteral("ese"),
        QStringLiteral("esa"),   QStringLiteral("esos"),  QStringLiteral("esas"),  QStringLiteral("esto"),
        QStringLiteral("eso")};
    const std::vector<text_analysis::Word> ws = text_analysis::words(term);
    if (ws.empty() || ws.size() > 5 || labels.contains(folded(term)) || isTitleCased(term) || pointing.contains(ws.front().folded))
        return false;
    if (const QRegularExpressionMatch m = speakerLabel().match(term + u':'); m.hasMatch() && m.capturedEnd() >= term.size())
        return false;
    if (study_layout::charactersOf(term).letters < 3 || term.front().isDigit())
        return false;
    const std::vector<study_language::Tagged> tags = study_language::tag(term, language);
    if (std::any_of(tags.begin(), tags.end(), [](const study_language::Tagged &t) { return t.pos == Pos::ProperNoun; }))
        return false;
    return study_language::isNounPhrase(term, language);
}

// "Apología, Fedón, Banquete, Timeo": three or more pieces between commas,
// of two words each at most on average (asides in brackets left out).
bool isShortList(const QString &text)
{
    static const QRegularExpression aside(QStringLiteral("\\([^)]*\\)"));
    const QString bare = QString(text).remove(aside);
    const QStringList pieces = bare.split(u',', Qt::SkipEmptyParts);
    return pieces.size() >= 3 && int(text_analysis::words(bare).size()) <= 2 * int(pieces.size());
}

QString withoutFinalStop(QString text)
{
    text = text.trimmed();
    while (!text.isEmpty() && QStringLiteral(".;…").contains(text.back()))
        text.chop(1);
    return text.trimmed();
}

// Whether a word can only be read as an infinitive ("domesticar", "to
// glaciate" aside): a verb named to be defined.
bool isInfinitive(const QString &word, Language language)
{
    const QList<text_language::Reading> rs = text_language::readings(word.toLower(), language);
    return !rs.isEmpty() && std::any_of(rs.begin(), rs.end(), [](const text_language::Reading &r) { return r.infinitive; });
}

// "deflation = general fall in prices", "método: DIALÉCTICA = ascenso de la
// razón …", "Calving → blocks of ice breaking off …": a noun phrase, an
// equals sign or an arrow (one only: more make an outline), and words that
// say what it is; a verb may be defined by a verb ("Domesticar = adaptar
// una especie …").
std::optional<Found> equated(const QString &plain, Language language, const QStringList &labels)
{
    static const QString opening = QStringLiteral(
        "^\\s*(?:[-–•*·]\\s+|\\d{1,2}[.)]\\s+)?(?:[\\p{L}][\\p{L}\\s]{0,30}:\\s+)?"
        "(?<term>[\\p{L}][\\p{L}\\p{M}'’\\-]*(?:\\s+[\\p{L}][\\p{L}\\p{M}'’\\-]*){0,3})"
        // "Eardrum (tympanic membrane) → …": another name or a short form in
        // brackets after the term.
        "(?:\\s*\\([^()=→]{1,40}\\))?");
    static const QRegularExpression equals(opening + QStringLiteral("\\s*=\\s*(?<definition>[^=]+)$"),
                                           QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression arrow(opening + QStringLiteral("\\s*(?:→|⇒|->)\\s*(?<definition>[^=→⇒<>]+)$"),
                                          QRegularExpression::UseUnicodePropertiesOption);
    QRegularExpressionMatch m = equals.match(plain);
    if (!m.hasMatch())
        m = arrow.match(plain);
    if (!m.hasMatch())
        return std::nullopt;
    const QString term = m.captured(u"term");
    const QString definition = withoutFinalStop(m.captured(u"definition"));
    if (!inWords(definition, 3))
        return std::nullopt;
    const std::vector<text_analysis::Word> said = text_analysis::words(definition);
    const bool verbForVerb = text_analysis::words(term).size() == 1 && !labels.contains(folded(term)) && said.size() >= 3
                             && isInfinitive(term, language) && isInfinitive(definition.left(said.front().end), language);
    if (!verbForVerb && !isTerm(term, language, labels))
        return std::nullopt;
    return Found{term, definition};
}

// "STP (standard temperature and pressure)": the capitals are the initials
// of the words in brackets (their function words aside).
std::vector<Found> acronyms(const QString &plain)
{
    static const QRegularExpression form(QStringLiteral("\\b(?<short>\\p{Lu}{2,6})\\s*\\((?<long>[\\p{L}][\\p{L}\\p{M}\\s'’\\-]+)\\)"),
                                         QRegularExpression::UseUnicodePropertiesOption);
    std::vector<Found> out;
    for (auto it = form.globalMatch(plain); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const QString whole = m.captured(u"long").trimmed();
        QString initials;
        for (const text_analysis::Word &w : text_analysis::words(whole))
            if (!study_text::isStopWord(w.folded))
                initials += whole[w.start].toUpper();
        if (initials == m.captured(u"short"))
            out.push_back({m.captured(u"short"), whole});
    }
    return out;
}

// A law, a rule or a principle named with its author or its number
// ("Newton's first law", "segunda ley de Kepler"): the name may hold a
// person's name or capitals, the head says what it is.
bool isLawName(const QString &term)
{
    static const QRegularExpression head(
        QStringLiteral("\\b(?:law|laws|rule|principle|theorem|ley|leyes|regla|principio|teorema)\\b"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    const qsizetype count = qsizetype(text_analysis::words(term).size());
    return count >= 2 && count <= 6 && head.match(term).hasMatch() && !term.front().isDigit();
}

const QString &termPattern()
{
    static const QString pattern = QStringLiteral(
        "^\\s*(?:[-–•*·]\\s+)?(?:(?:el|la|los|las|un|una|the|an|a)\\s+)?"
        "(?<term>[\\p{L}][\\p{L}\\p{M}'’\\-]*(?:\\s+[\\p{L}\\p{N}][\\p{L}\\p{N}\\p{M}'’\\-]*){0,5}?)");
    return pattern;
}

// What a law or rule says: "X says that …", "X dice que …", or "X: …" with a
// formula and its words.
std::optional<Found> lawStated(const QString &plain)
{
    static const QRegularExpression says(
        termPattern() + QStringLiteral("\\s+(?:says|states|dice|establece|afirma|enuncia)\\s+(?:that|que)\\s+(?<definition>.+)$"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression colon(termPattern() + QStringLiteral("\\s*:\\s+(?<definition>.+)$"),
                                          QRegularExpression::CaseInsensitiveOption
                                              | QRegularExpression::UseUnicodePropertiesOption);
    for (const QRegularExpression *form : {&says, &colon}) {
        const QRegularExpressionMatch m = form->match(plain);
        if (!m.hasMatch() || !isLawName(m.captured(u"term")))
            continue;
        const QString definition = withoutFinalStop(m.captured(u"definition"));
        if (text_analysis::words(definition).size() >= 3)
            return Found{m.captured(u"term").trimmed(), definition};
    }
    return std::nullopt;
}

// "Se llamaba indulgencias a …", "se denominan X a …": the naming verb in
// another tense or number than the common forms.
std::optional<Found> namedAfter(const QString &plain, Language language, const QStringList &labels)
{
    static const QRegularExpression form(
        QStringLiteral("^\\s*se\\s+(?:llamaba|llaman|llamaban|llamará|denominaba|denominan|denominaban|conocen como)\\s+"
                       "(?<term>[\\p{L}][\\p{L}\\p{M}'’\\-]*(?:\\s+[\\p{L}][\\p{L}\\p{M}'’\\-]*){0,4}?)"
                       "\\s+(?:a la|al|a los|a las|a)\\s+(?<definition>.+)$"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    const QRegularExpressionMatch m = form.match(plain);
    if (!m.hasMatch() || !isTerm(m.captured(u"term"), language, labels))
        return std::nullopt;
    const QString definition = withoutFinalStop(m.captured(u"definition"));
    if (!inWords(definition, 3))
        return std::nullopt;
    return Found{m.captured(u"term"), definition};
}

// "El calvinismo, es decir, la doctrina de Juan Calvino, defendía …", "X,
// i.e. …": the phrase after the marker, up to a comma that goes on with the
// sentence.
std::optional<Found> restated(const QString &plain, Language language, const QStringList &labels)
{
    static const QRegularExpression form(
        termPattern() + QStringLiteral("\\s*,\\s*(?:es decir|o sea|esto es|i\\.\\s?e\\.|that is)\\s*,?\\s+(?<definition>.+)$"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    const QRegularExpressionMatch m = form.match(plain);
    if (!m.hasMatch() || !isTerm(m.captured(u"term"), language, labels))
        return std::nullopt;
    QString definition = withoutFinalStop(m.captured(u"definition"));
    if (const qsizetype comma = definition.indexOf(u','); comma > 0)
        definition.truncate(comma);
    if (!inWords(definition, 2) || text_analysis::words(definition).size() < 2)
        return std::nullopt;
    return Found{m.captured(u"term"), definition.trimmed()};
}

// "Pollen grains stick to the stigma, that is, the sticky tip of the
// carpel, …", "… por la diagénesis, es decir, el conjunto de procesos …": the
// noun phrase just before the restating words, after its article, is the
// term; what follows them up to the next comma is what it is.
std::optional<Found> restatedMidSentence(const QString &plain, Language language, const QStringList &labels)
{
    static const QRegularExpression marker(QStringLiteral("\\s*,\\s*(?:es decir|o sea|esto es|i\\.\\s?e\\.|that is)\\s*,?\\s+"),
                                           QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression article(
        QStringLiteral("^(?:el|la|los|las|un|una|del|al|the|a|an)$"), QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = marker.match(plain);
    if (!m.hasMatch())
        return std::nullopt;
    const QString before = plain.left(m.capturedStart());
    const std::vector<text_analysis::Word> ws = text_analysis::words(before);
    // The last article within the five words before the marker.
    qsizetype from = -1;
    for (qsizetype i = qsizetype(ws.size()) - 1; i >= 0 && i >= qsizetype(ws.size()) - 5; --i)
        if (article.match(before.mid(ws[size_t(i)].start, ws[size_t(i)].end - ws[size_t(i)].start)).hasMatch()) {
            from = i + 1;
            break;
        }
    if (from <= 0 || from >= qsizetype(ws.size()))
        return std::nullopt;
    const QString term = before.mid(ws[size_t(from)].start).trimmed();
    if (term.contains(u',') || !isTerm(term, language, labels))
        return std::nullopt;
    QString definition = withoutFinalStop(plain.mid(m.capturedEnd()));
    if (const qsizetype comma = definition.indexOf(u','); comma > 0)
        definition.truncate(comma);
    if (!inWords(definition, 3) || study_layout::isCalculation(definition))
        return std::nullopt;
    return Found{term, definition.trimmed()};
}

// '"Fertilisation" means the joining of …', 'The "Intertidal Zone" is the
// strip of shore …', '«Escala de Mohs»: lista de diez minerales …': a term
// in quotes (its capitals are the writer's emphasis, not a name's) before
// "is", "means", "es", "significa" or a colon.
std::optional<Found> termInQuotes(const QString &plain, Language language, const QStringList &labels)
{
    static const QRegularExpression form(
        QStringLiteral("^\\s*(?:(?:el|la|los|las|un|una|the|an|a)\\s+)?[\"“«‘'](?<term>[^\"”»’']{3,60})[\"”»’']\\s*"
                       "(?::\\s*|\\s+(?:is|are|was|were|means|meant|es|son|era|eran|fue|fueron|significa|significaba)\\s+)(?<definition>.+)$"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    const QRegularExpressionMatch m = form.match(plain);
    if (!m.hasMatch())
        return std::nullopt;
    const QString term = m.captured(u"term").trimmed();
    if (!isTerm(term.toLower(), language, labels))
        return std::nullopt;
    const QString definition = withoutFinalStop(m.captured(u"definition"));
    const std::vector<study_language::Tagged> tags = study_language::tag(definition, language);
    if (tags.empty() || tags.front().pos == Pos::Verb || !inWords(definition, 3) || study_layout::isCalculation(definition)
        || isShortList(definition))
        return std::nullopt;
    return Found{term, definition};
}

// "Erosion, mixing of water, food for shore birds": three or more phrases of
// four words or fewer between commas (or a last "and", "y"): what a term
// has or does, listed, not what it is.
bool isListOfPhrases(const QString &text, Language language)
{
    static const QRegularExpression lastJoin(QStringLiteral("\\s+(?:and|or|y|e|o|u)\\s+"));
    static const QRegularExpression aside(QStringLiteral("\\([^)]*\\)"));
    QString bare = QString(text).remove(aside);
    const QStringList pieces = bare.replace(lastJoin, QStringLiteral(", ")).split(u',', Qt::SkipEmptyParts);
    if (pieces.size() < 3)
        return false;
    if (!std::all_of(pieces.begin(), pieces.end(), [](const QString &p) { return text_analysis::words(p).size() <= 4; }))
        return false;
    // Clauses with verbs of their own ("se unen dos moléculas y se pierde
    // una pequeña") say what happens; a participle or a gerund may stand in
    // a phrase.
    const std::vector<study_language::Tagged> tags = study_language::tag(text, language);
    return std::none_of(tags.begin(), tags.end(), [](const study_language::Tagged &t) {
        return t.pos == Pos::Verb && !looksLikeAParticiple(folded(t.word));
    });
}

// «Romancero gitano», «Poeta en Nueva York», …: titles in quotes, listed.
bool listsTitles(const QString &text)
{
    static const QRegularExpression quoted(QStringLiteral("[«\"“][^»\"”]+[»\"”]"));
    return text.trimmed().size() > 0 && QStringLiteral("«\"“").contains(text.trimmed().front())
           && text.count(quoted) >= 2;
}

// A word that only introduces what follows ("Ejemplo: …", "Example: …").
bool introducesAnExample(const QString &term)
{
    static const QRegularExpression example(QStringLiteral("^(?:ejemplos?|examples?|e\\.\\s?g\\.|p\\.\\s?ej\\.)$"),
                                            QRegularExpression::CaseInsensitiveOption);
    return example.match(folded(term).trimmed()).hasMatch();
}

// "Enzymes are biological catalysts, …", "Villi are tiny folds of …",
// "Los chasquis eran corredores que …": a bare noun phrase after the copula,
// present or past (a noun within its first three words, no verb or adverb
// first; a number may open it: "eran dos magistrados").
std::optional<Found> bareCopula(const QString &plain, Language language, const QStringList &labels)
{
    static const QRegularExpression form(termPattern() + QStringLiteral("\\s+(?:is|are|was|were|es|son|era|eran|fue|fueron)\\s+(?<definition>.+)$"),
                                         QRegularExpression::CaseInsensitiveOption
                                             | QRegularExpression::UseUnicodePropertiesOption);
    const QRegularExpressionMatch m = form.match(plain);
    if (!m.hasMatch() || !isTerm(m.captured(u"term"), language, labels))
        return std::nullopt;
    const QString definition = withoutFinalStop(m.captured(u"definition"));
    const std::vector<study_language::Tagged> tags = study_language::tag(definition, language);
    const size_t from = !tags.empty() && tags.front().pos == Pos::Number ? 1 : 0;
    if (tags.size() < from + 3 || (tags[from].pos != Pos::Adjective && tags[from].pos != Pos::Noun))
        return std::nullopt;
    bool noun = false;
    for (size_t i = from; i < from + 3; ++i) {
        if (tags[i].pos == Pos::Noun) {
            noun = true;
            break;
        }
        if (tags[i].pos != Pos::Adjective)
            return std::nullopt;
    }
    if (!noun || !inWords(definition, 3) || study_layout::isCalculation(definition) || isShortList(definition))
        return std::nullopt;
    return Found{m.captured(u"term"), definition};
}

// "El gracioso es el criado que acompaña al galán …", "The crusader states
// were small kingdoms set up …": after an article, one to four words are a
// noun phrase even when the analyser reads one of them otherwise (an
// adjective made a noun, a word it does not know), when the sentence says
// what they are with an article and a noun, or a bare noun, going on for
// four words or more.
bool opensWithAnArticledNoun(const QString &phrase, Language language);

std::optional<Found> articledCopula(const QString &plain, Language language, const QStringList &labels)
{
    static const QRegularExpression form(
        QStringLiteral("^\\s*(?:[-–•*·]\\s+)?(?:el|la|los|las|the|un|una|a|an)\\s+"
                       "(?<term>[\\p{L}][\\p{L}\\p{M}'’\\-]*(?:\\s+[\\p{L}][\\p{L}\\p{M}'’\\-]*){0,3}?)"
                       "\\s+(?:is|are|was|were|es|son|era|eran|fue|fueron)\\s+(?<definition>.+)$"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    const QRegularExpressionMatch m = form.match(plain);
    if (!m.hasMatch())
        return std::nullopt;
    const QString term = m.captured(u"term");
    const std::vector<study_language::Tagged> tags = study_language::tag(term, language);
    const std::vector<text_analysis::Word> ws = text_analysis::words(term);
    static const QRegularExpression joint(QStringLiteral("^(?:de|del|of)$"));
    static const QSet<QString> pointing = {QStringLiteral("this"), QStringLiteral("that"), QStringLiteral("these"),
                                           QStringLiteral("those"), QStringLiteral("same"), QStringLiteral("other"),
                                           QStringLiteral("mismo"), QStringLiteral("misma"), QStringLiteral("otro"),
                                           QStringLiteral("otra"), QStringLiteral("otros"), QStringLiteral("otras")};
    if (tags.empty() || tags.size() != ws.size() || labels.contains(folded(term)) || isTitleCased(term))
        return std::nullopt;
    // Words all known as nouns were weighed by the forms before ("The
    // result was a failure" says no more than how it went).
    bool readOtherwise = false;
    for (size_t i = 0; i < tags.size(); ++i) {
        const study_language::Tagged &t = tags[i];
        const bool joins = i > 0 && i + 1 < tags.size() && joint.match(folded(t.word)).hasMatch();
        const QList<text_language::Reading> rs = text_language::readings(t.word.toLower(), language);
        const bool noun = std::any_of(rs.begin(), rs.end(), [](const text_language::Reading &r) { return r.pos == Pos::Noun; });
        const bool nominal = t.pos == Pos::Noun || t.pos == Pos::Adjective || noun || (t.pos == Pos::Unknown && !t.word.front().isDigit());
        if (pointing.contains(folded(t.word)) || (i > 0 && t.word.front().isUpper()) || (!joins && !nominal))
            return std::nullopt;
        readOtherwise = readOtherwise || (!joins && t.pos != Pos::Noun);
    }
    if (!readOtherwise)
        return std::nullopt;
    const QString definition = withoutFinalStop(m.captured(u"definition"));
    const std::vector<study_language::Tagged> said = study_language::tag(definition, language);
    // A noun after an article or up to two adjectives: "small kingdoms set up …".
    size_t at = !said.empty() && said.front().pos == Pos::Determiner ? 1 : 0;
    while (at < said.size() && at < 3 && said[at].pos == Pos::Adjective)
        ++at;
    if (said.size() < 4 || at >= said.size() || said[at].pos != Pos::Noun || !inWords(definition, 4)
        || study_layout::isCalculation(definition) || isShortList(definition) || isListOfPhrases(definition, language))
        return std::nullopt;
    return Found{term, definition};
}

// "Terminal velocity: the constant speed reached when …", "Traslación:
// movimiento de un planeta …; la Tierra …": a term, a colon and a noun
// phrase, which may go on with a participle or a clause about that noun; what
// follows a semicolon is another statement.
std::optional<Found> colonPhrase(const QString &plain, Language language, const QStringList &labels)
{
    static const QRegularExpression form(QStringLiteral("^\\s*(?:[-–•*·]\\s+)?(?<term>[^:;()\\d→⇒]{3,60}?)\\s*:\\s+(?<rest>.+)$"),
                                         QRegularExpression::UseUnicodePropertiesOption);
    const QRegularExpressionMatch m = form.match(plain);
    if (!m.hasMatch() || !isTerm(m.captured(u"term").trimmed(), language, labels))
        return std::nullopt;
    const QString definition = withoutFinalStop(m.captured(u"rest").section(u';', 0, 0));
    if (!inWords(definition, 3) || definition.front().isDigit() || study_layout::isCalculation(definition)
        || isShortList(definition) || isListOfPhrases(definition, language) || introducesAnExample(m.captured(u"term")))
        return std::nullopt;
    const std::vector<study_language::Tagged> tags = study_language::tag(definition, language);
    size_t at = 0;
    while (at < tags.size() && (tags[at].pos == Pos::Determiner || tags[at].pos == Pos::Number))
        ++at;
    // A word the analyser does not know, in lower case, may open the phrase
    // ("a paper-like material").
    const auto unknownWord = [&](const study_language::Tagged &t) {
        return t.pos == Pos::Unknown && t.word.front().isLower()
               && std::none_of(t.word.begin(), t.word.end(), [](QChar c) { return c.isDigit(); });
    };
    // A participle before a noun describes it ("a coiled tube filled with …").
    const auto describing = [&](size_t i) {
        return i > 0 && tags[i].pos == Pos::Verb && looksLikeAParticiple(folded(tags[i].word)) && tags[i - 1].pos == Pos::Determiner
               && i + 1 < tags.size() && tags[i + 1].pos == Pos::Noun;
    };
    if (at + 1 >= tags.size()
        || (tags[at].pos != Pos::Noun && tags[at].pos != Pos::Adjective && !unknownWord(tags[at]) && !describing(at)))
        return std::nullopt;
    // The phrase goes on about its noun (a relative, a participle, "según la
    // cual") or says nothing more; a verb of its own makes it a statement
    // ("Solution: area goes up").
    static const QRegularExpression relative(QStringLiteral(
        "^(?:que|that|which|who|whom|whose|where|when|donde|cuando|cual|cuales|cuyo|cuya|cuyos|cuyas)$"));
    bool goesOn = false;
    for (size_t i = at; i < tags.size(); ++i) {
        const QString word = folded(tags[i].word);
        if (relative.match(word).hasMatch()) {
            goesOn = true;
            break;
        }
        if (tags[i].pos == Pos::Verb && !looksLikeAParticiple(word))
            return std::nullopt;
        goesOn = goesOn || tags[i].pos == Pos::Verb;
    }
    // Three phrases or more between commas, none going on: a list of things.
    static const QRegularExpression aside(QStringLiteral("\\([^)]*\\)"));
    if (!goesOn && QString(definition).remove(aside).count(u',') >= 2)
        return std::nullopt;
    return Found{m.captured(u"term").trimmed(), definition};
}

// "We call the basic cells … neurons.", "By effectors we mean …", "Por
// tipo de interés se entiende …", "Mummification is what we call …", "Se
// conoce como dinero fiduciario el que …": the writer names the term in a
// sentence of their own.
std::optional<Found> namedByTheWriter(const QString &plain, Language language, const QStringList &labels)
{
    static const QString term = QStringLiteral("[\"'«“]?(?<term>[\\p{L}][\\p{L}\\p{M}'’\\-]*(?:\\s+[\\p{L}][\\p{L}\\p{M}'’\\-]*){0,4}?)[\"'»”]?");
    const auto expression = [](const QString &pattern) {
        return QRegularExpression(pattern, QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    };
    static const std::vector<QRegularExpression> termFirst = {
        expression(QStringLiteral("^\\s*(?:by|with)\\s+(?:the\\s+)?") + term + QStringLiteral(",?\\s+we\\s+mean\\s+(?<definition>.+)$")),
        expression(QStringLiteral("^\\s*por\\s+(?:el\\s+|la\\s+|los\\s+|las\\s+)?") + term
                   + QStringLiteral(",?\\s+(?:se\\s+entiende|entendemos|se\\s+quiere\\s+decir)\\s+(?<definition>.+)$")),
        expression(QStringLiteral("^\\s*(?:the\\s+|a\\s+|an\\s+|el\\s+|la\\s+|los\\s+|las\\s+)?") + term
                   + QStringLiteral("\\s+(?:is|are|es|son)\\s+(?:what|lo\\s+que)\\s+(?:we\\s+call|llamamos|se\\s+llama|se\\s+conoce\\s+como)\\s+(?<definition>.+)$")),
        // "Staple rights meant that …", "El servicio y montazgo significaba …".
        expression(QStringLiteral("^\\s*(?:the\\s+|el\\s+|la\\s+|los\\s+|las\\s+)?") + term
                   + QStringLiteral("\\s+(?:meant|significaba|significaban|quer[ií]a\\s+decir|quer[ií]an\\s+decir)\\s+(?<definition>.+)$")),
        // "What we call crop rotation is …", "Lo que llamamos «penicilina» es …".
        expression(QStringLiteral("^\\s*(?:what\\s+we\\s+call|what\\s+is\\s+called|lo\\s+que\\s+(?:llamamos|se\\s+llama|conocemos\\s+como))\\s+"
                                  "(?:(?:a|an|the|el|la|los|las|un|una)\\s+)?")
                   + term + QStringLiteral("\\s+(?:is|are|es|son)\\s+(?<definition>.+)$")),
        expression(QStringLiteral("^\\s*se\\s+(?:conoce|conocen|denomina|denominan|llama|llaman)\\s+(?:como\\s+)?") + term
                   + QStringLiteral("\\s+(?<definition>(?:el|la|los|las|lo|aquel|aquella)\\s+que\\s+.+)$")),
        // "Se habla de pleno empleo cuando …", "We speak of a drought when
        // …": the case in which the writer uses the term.
        expression(QStringLiteral("^\\s*(?:se\\s+habla\\s+de|hablamos\\s+de|decimos\\s+que\\s+hay|(?:we|you)\\s+(?:speak|talk)\\s+(?:of|about))\\s+"
                                  "(?:(?:the|a|an|el|la|los|las|un|una)\\s+)?")
                   + term + QStringLiteral("\\s+(?<definition>(?:cuando|si|when|if)\\s+.+)$")),
    };
    const auto found = [&](const QString &t, const QString &d) -> std::optional<Found> {
        const QString definition = withoutFinalStop(d);
        // Named by the writer, a phrase of words the analyser also knows as
        // nouns is a term ("interés compuesto", "pleno empleo").
        const bool term = isTerm(t.trimmed(), language, labels)
                          || (!labels.contains(folded(t.trimmed())) && nounByReading(t.trimmed(), language));
        if (!term || !inWords(definition, 3) || isShortList(definition))
            return std::nullopt;
        return Found{t.trimmed(), definition};
    };
    for (const QRegularExpression &form : termFirst)
        if (const QRegularExpressionMatch m = form.match(plain); m.hasMatch())
            return found(m.captured(u"term"), m.captured(u"definition"));
    // "We call X Y": the term closes the sentence, after the last article
    // of its last four words, or is its last word.
    static const QRegularExpression call = expression(QStringLiteral("^\\s*(?:we|they|scientists|biologists)\\s+call\\s+(?<rest>.+?)[.!…]*$"));
    const QRegularExpressionMatch m = call.match(plain);
    if (!m.hasMatch())
        return std::nullopt;
    const QString rest = m.captured(u"rest");
    const std::vector<text_analysis::Word> ws = text_analysis::words(rest);
    if (ws.size() < 4)
        return std::nullopt;
    size_t split = ws.size() - 1;
    static const QSet<QString> articles = {QStringLiteral("the"), QStringLiteral("a"), QStringLiteral("an")};
    // "… of the nervous system neurons": an article after a preposition
    // belongs to the definition.
    const std::vector<study_language::Tagged> tags = study_language::tag(rest, language);
    const auto afterPreposition = [&](size_t i) {
        return i >= 2 && i - 2 < tags.size() && tags[i - 2].pos == Pos::Preposition;
    };
    for (size_t i = ws.size() - 1; i + 4 >= ws.size() && i > 1; --i)
        if (articles.contains(ws[i - 1].folded) && !afterPreposition(i)) {
            split = i;
            break;
        }
    qsizetype definitionEnd = ws[split].start;
    if (split != ws.size() - 1 || articles.contains(ws[split - 1].folded))
        definitionEnd = articles.contains(ws[split - 1].folded) ? ws[split - 1].start : definitionEnd;
    return found(rest.mid(ws[split].start), rest.left(definitionEnd));
}

// "The brain and the spinal cord together are known as the central nervous
// system (CNS).", "This strip was called Kemet, the "black land", by the
// Egyptians.": the name comes after the naming words, and what is named
// before them defines it, unless it only points back ("this strip"), when an
// aside after the name may.
std::optional<Found> knownAs(const QString &plain, Language language, const QStringList &labels)
{
    static const QRegularExpression form(
        QStringLiteral("^\\s*(?<subject>[^,;:]+?)\\s+(?:is|are|was|were)\\s+(?:\\p{L}+\\s+)?(?:known\\s+as|called|named)\\s+"
                       "(?:the\\s+|a\\s+|an\\s+)?[\"'«“]?(?<term>[\\p{L}][\\p{L}\\p{M}'’\\-]*(?:\\s+[\\p{L}][\\p{L}\\p{M}'’\\-]*){0,4}?)[\"'»”]?"
                       "\\s*(?:\\([^)]*\\))?\\s*(?:,\\s*(?<aside>[^,]+?)\\s*)?(?:,?\\s+by\\s+[^,]+)?[.!…]*$"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    const QRegularExpressionMatch m = form.match(plain);
    if (!m.hasMatch() || !isTerm(m.captured(u"term"), language, labels))
        return std::nullopt;
    static const QRegularExpression pointer(QStringLiteral("^\\s*(?:this|these|that|those|it|they)\\b"),
                                            QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression article(QStringLiteral("^\\s*(?:the|a|an)\\s+"), QRegularExpression::CaseInsensitiveOption);
    QString definition = m.captured(u"subject");
    if (pointer.match(definition).hasMatch())
        definition = m.captured(u"aside");
    definition = withoutFinalStop(QString(definition).remove(article));
    if (!inWords(definition, 2) || text_analysis::words(definition).size() > 14)
        return std::nullopt;
    return Found{m.captured(u"term"), definition};
}

// "When a glacier moves many times faster than usual, this is called a
// surge.", "Los muros reciben la fuerza …; a esto se le llama empuje
// lateral.": the clause before the pointing words says what the name that
// closes the sentence is.
std::optional<Found> namedAfterwards(const QString &plain, Language language, const QStringList &labels)
{
    static const QString term = QStringLiteral(
        "(?:(?:a|an|the|el|la|los|las|un|una)\\s+)?[\"'«“]?(?<term>[\\p{L}][\\p{L}\\p{M}'’\\-]*(?:\\s+[\\p{L}][\\p{L}\\p{M}'’\\-]*){0,3})"
        "[\"'»”]?\\s*(?:\\([^)]*\\))?[.!…]*$");
    static const QRegularExpression english(
        QStringLiteral("^(?<definition>.+?)\\s*[,;:]\\s*(?:and\\s+|so\\s+)?(?:this|that|these|it)\\s+(?:is|are|was|were)\\s+"
                       "(?:often\\s+|sometimes\\s+|usually\\s+|also\\s+)?(?:called|known\\s+as|named|referred\\s+to\\s+as)\\s+")
            + term,
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression spanish(
        QStringLiteral("^(?<definition>.+?)\\s*[,;:]\\s*(?:y\\s+)?(?:a\\s+)?(?:esto|eso|ello)\\s+(?:se\\s+(?:le|la|lo)\\s+llama|se\\s+llama|"
                       "se\\s+denomina|se\\s+conoce\\s+como|lo\\s+llamamos|es\\s+lo\\s+que\\s+(?:se\\s+llama|llamamos))\\s+")
            + term,
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    // The name stands where a noun phrase must: words in lower case there
    // are one, whatever else they may be ("empuje lateral").
    const QRegularExpressionMatch m = (language == Language::English ? english : spanish).match(plain);
    if (!m.hasMatch())
        return std::nullopt;
    const QString named = m.captured(u"term");
    const std::vector<study_language::Tagged> tags = study_language::tag(named, language);
    const bool lowerCase = !tags.empty() && std::all_of(tags.begin(), tags.end(), [](const study_language::Tagged &t) {
        return t.word.front().isLower() && t.pos != Pos::Determiner && t.pos != Pos::Pronoun && t.pos != Pos::Preposition;
    });
    if (!isTerm(named, language, labels) && (labels.contains(folded(named)) || !lowerCase))
        return std::nullopt;
    const QString definition = withoutFinalStop(m.captured(u"definition"));
    if (!inWords(definition, 4) || study_layout::isCalculation(definition))
        return std::nullopt;
    return Found{m.captured(u"term"), definition};
}

// Asides that name or define the term they follow: "The axon, also known as
// the nerve fibre, carries …", "La inflación, o subida general de los
// precios, reduce …", "La tirada —un grupo de versos …— es …", "A
// sarcophagus (a stone coffin) held …", "«Epíteto épico» (expresión que …)".
std::optional<Found> inAside(const QString &plain, Language language, const QStringList &labels)
{
    const auto expression = [](const QString &pattern) {
        return QRegularExpression(pattern, QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    };
    static const QString quotedTerm = QStringLiteral(
        "^\\s*(?:[-–•*·]\\s+)?(?:(?:el|la|los|las|un|una|the|an|a)\\s+)?(?<open>[\"'«“])?"
        "(?<term>[\\p{L}][\\p{L}\\p{M}'’\\-]*(?:\\s+[\\p{L}][\\p{L}\\p{M}'’\\-]*){0,4}?)[\"'»”]?");
    static const QRegularExpression alias = expression(
        quotedTerm + QStringLiteral("\\s*,\\s*(?<marker>also\\s+known\\s+as|also\\s+called|sometimes\\s+called|otherwise\\s+known\\s+as|"
                                    "también\\s+llamad[oa]s?|también\\s+conocid[oa]s?\\s+como|or|o)\\s+(?<alias>[^,]+),\\s*(?<rest>.+)$"));
    static const QRegularExpression dashes = expression(quotedTerm + QStringLiteral("\\s*[—–]\\s*(?<inner>[^—–]+?)\\s*[—–]\\s*(?<rest>.+)$"));
    static const QRegularExpression bracket = expression(quotedTerm + QStringLiteral("\\s*\\((?<inner>[^)]+)\\)\\s*(?<rest>.*)$"));
    const auto opensWithNoun = [&](const QString &phrase) {
        const std::vector<study_language::Tagged> tags = study_language::tag(phrase, language);
        size_t at = 0;
        while (at < tags.size() && (tags[at].pos == Pos::Determiner || tags[at].pos == Pos::Adjective || tags[at].pos == Pos::Number))
            ++at;
        return at < tags.size() && tags[at].pos == Pos::Noun;
    };
    if (const QRegularExpressionMatch m = alias.match(plain); m.hasMatch() && isTerm(m.captured(u"term"), language, labels)) {
        const QString term = m.captured(u"term");
        const QString marker = folded(m.captured(u"marker"));
        const QString bare = m.captured(u"alias").trimmed();
        // "X, o Y,": a phrase of its own words that says what X is, not a
        // second thing of a list ("el Sol, o la Luna,").
        // "Voltage, or potential difference, is the energy …": what the
        // sentence says the term is comes first.
        if (const std::optional<study_text::Definition> d = study_layout::definitionIn(term + u' ' + m.captured(u"rest"), language))
            return Found{term, withoutFinalStop(d->definition)};
        if (marker == u"o" || marker == u"or") {
            if (!inWords(bare, 2) || text_analysis::words(bare).size() < 2 || !opensWithNoun(bare)
                || study_language::tag(bare, language).front().pos == Pos::Determiner)
                return std::nullopt;
            return Found{term, withoutFinalStop(bare)};
        }
        const QString rest = withoutFinalStop(m.captured(u"rest"));
        if (!inWords(rest, 3))
            return std::nullopt;
        return Found{term, rest};
    }
    // "Permafrost, ground that stays frozen for two years or more, covers …":
    // between commas after the term, a noun and a clause about it, then the
    // sentence goes on with its verb.
    static const QRegularExpression described = expression(
        quotedTerm + QStringLiteral("\\s*,\\s*(?<inner>(?:(?:a|an|un|una)\\s+)?[^,]+?\\s(?:that|which|who|where|que|donde)\\s[^,]+),\\s*(?<rest>.+)$"));
    if (const QRegularExpressionMatch m = described.match(plain); m.hasMatch() && isTerm(m.captured(u"term"), language, labels)) {
        const QString inner = withoutFinalStop(m.captured(u"inner"));
        const std::vector<study_language::Tagged> rest = study_language::tag(m.captured(u"rest"), language);
        const std::vector<study_language::Tagged> said = study_language::tag(inner, language);
        const size_t at = !said.empty() && said.front().pos == Pos::Determiner ? 1 : 0;
        const auto canBe = [&](const study_language::Tagged &t, Pos pos) {
            const QList<text_language::Reading> rs = text_language::readings(t.word.toLower(), language);
            return t.pos == pos || std::any_of(rs.begin(), rs.end(), [&](const text_language::Reading &r) { return r.pos == pos; });
        };
        if (at < said.size() && canBe(said[at], Pos::Noun) && !rest.empty() && canBe(rest.front(), Pos::Verb) && inWords(inner, 4)
            && !study_layout::isCalculation(inner))
            return Found{m.captured(u"term"), inner};
    }
    // "A beam, which is a long rigid bar resting on supports, bends …", "La
    // portada, que es la primera página del periódico, reúne …": what the term
    // is, said in a relative clause between commas.
    static const QRegularExpression relative = expression(
        quotedTerm + QStringLiteral("\\s*,\\s*(?:which|que)\\s+(?:is|are|was|were|es|son|era|eran)\\s+(?<inner>[^,]+),\\s*(?<rest>.+)$"));
    // A capital after the article marks a name ("El Ebro, que es el río …").
    if (const QRegularExpressionMatch m = relative.match(plain);
        m.hasMatch() && isTerm(m.captured(u"term"), language, labels)
        && !(m.captured(u"term").front().isUpper() && !plain.left(m.capturedStart(u"term")).trimmed().isEmpty())) {
        const QString inner = withoutFinalStop(m.captured(u"inner"));
        const std::vector<study_language::Tagged> said = study_language::tag(inner, language);
        const std::vector<study_language::Tagged> rest = study_language::tag(m.captured(u"rest"), language);
        size_t at = 0;
        while (at < said.size() && (said[at].pos == Pos::Determiner || said[at].pos == Pos::Adjective || said[at].pos == Pos::Number))
            ++at;
        if (at > 0 && at < said.size() && said[0].pos == Pos::Determiner && said[at].pos == Pos::Noun && !rest.empty()
            && rest.front().pos == Pos::Verb && inWords(inner, 3) && !study_layout::isCalculation(inner))
            return Found{m.captured(u"term"), inner};
    }
    for (const QRegularExpression *form : {&dashes, &bracket}) {
        const QRegularExpressionMatch m = form->match(plain);
        if (!m.hasMatch() || !isTerm(m.captured(u"term"), language, labels))
            continue;
        // "Peristalsis (a wave …): pushes food …" is read as "X: …".
        if (m.captured(u"rest").startsWith(u':'))
            continue;
        const QString inner = withoutFinalStop(m.captured(u"inner"));
        // Brackets hold many things (a list, a date, a short form): only a
        // quoted term or "a …" phrase is read as saying what the term is.
        static const QRegularExpression indefinite(QStringLiteral("^(?:a|an)\\s"), QRegularExpression::CaseInsensitiveOption);
        static const QRegularExpression indefiniteEs(QStringLiteral("^(?:un|una)\\s"), QRegularExpression::CaseInsensitiveOption);
        const bool said = form == &dashes || m.hasCaptured(u"open")
                          || (language == Language::English ? indefinite : indefiniteEs).match(inner).hasMatch();
        if (said && inWords(inner, 3) && text_analysis::words(inner).size() >= 3 && opensWithNoun(inner) && !isShortList(inner)
            && !study_layout::isCalculation(inner))
            return Found{m.captured(u"term"), inner};
    }
    return std::nullopt;
}

// "Dendrites — short branches that carry …": a term, a dash and what it is,
// read as "X: …".
std::optional<Found> dashedLine(const QString &plain, Language language, const QStringList &labels)
{
    static const QRegularExpression form(QStringLiteral("^\\s*(?:[-•*·]\\s+)?(?<term>[^—–:;()\\d]{2,60}?)\\s+[—–]\\s+(?<rest>[^—–]+)$"),
                                         QRegularExpression::UseUnicodePropertiesOption);
    const QRegularExpressionMatch m = form.match(plain);
    if (!m.hasMatch())
        return std::nullopt;
    return colonPhrase(m.captured(u"term").trimmed() + QStringLiteral(": ") + m.captured(u"rest"), language, labels);
}

// "Kontors were trading posts …", "The Treaty of Stralsund (1370) was a
// peace treaty …": a term written with capitals is still a term of the
// subject when its head is a common noun and the sentence says what kind of
// thing it is ("a treaty", "una asociación"), not who or where.
bool namesAKind(const QString &term, const QString &definition, Language language)
{
    const std::vector<study_language::Tagged> tags = study_language::tag(term, language);
    if (tags.empty())
        return false;
    const size_t head = study_language::headOf(tags, 0, tags.size() - 1, language);
    if (head >= tags.size())
        return false;
    const QList<text_language::Reading> rs = text_language::readings(tags[head].word.toLower(), language);
    if (std::none_of(rs.begin(), rs.end(), [](const text_language::Reading &r) { return r.pos == Pos::Noun; }))
        return false;
    static const QRegularExpression kind(QStringLiteral("^\\s*(?:a|an|un|una|unos|unas)\\s+\\p{L}"),
                                         QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    const QRegularExpressionMatch m = kind.match(definition);
    if (!m.hasMatch())
        return false;
    const std::vector<study_language::Tagged> said = study_language::tag(definition, language);
    return said.size() >= 2 && (said[1].pos == Pos::Noun || said[1].pos == Pos::Adjective);
}

// "Curva de Phillips", "Principio de Arquímedes": a common noun opening a
// line, named after someone with "de"/"of"; capitals after the joining
// word make it no name of a place or a person.
bool isEponym(const QString &term, Language language)
{
    const std::vector<text_analysis::Word> ws = text_analysis::words(term);
    if (ws.size() < 3 || ws.size() > 5 || (ws[1].folded != QLatin1String("de") && ws[1].folded != QLatin1String("of")))
        return false;
    const QList<text_language::Reading> rs = text_language::readings(term.left(ws[0].end).toLower(), language);
    return std::any_of(rs.begin(), rs.end(), [](const text_language::Reading &r) { return r.pos == Pos::Noun; })
           && std::none_of(rs.begin(), rs.end(), [](const text_language::Reading &r) { return r.personName || r.placeName; });
}

// "Mistake: the League was a country with a king.", "Versión correcta: la
// Mesta era una asociación …", "Esquema: lana → Burgos → Flandes",
// "Ecuación global: más ovejas = más lana": what follows the colon is a
// statement of its own (it defines another subject), an outline or an
// equation; the words before it label the line and are defined by nothing.
bool labelsAStatement(const QString &plain, Language language)
{
    static const QRegularExpression colon(QStringLiteral("^\\s*(?:[-–•*·]\\s+)?(?<label>[^:;()]{2,60}?)\\s*:\\s+(?<rest>.+)$"),
                                          QRegularExpression::UseUnicodePropertiesOption);
    const QRegularExpressionMatch m = colon.match(withoutSpokenLeadIn(plain, language));
    // A label is a few words; "A half adder is a circuit that adds two
    // bits: …" is a sentence that goes on after a colon.
    if (!m.hasMatch() || text_analysis::words(m.captured(u"label")).size() > 4)
        return false;
    static const QRegularExpression aside(QStringLiteral("\\([^)]*\\)"));
    const QString rest = QString(m.captured(u"rest")).remove(aside);
    static const QRegularExpression outline(QStringLiteral("[→⇒⟶]|->|=>|(?:^|\\s)=(?:\\s|$)"));
    if (outline.match(rest).hasMatch())
        return true;
    // A sentence that says what its own subject is: "the League was a
    // country with a king", "soil is just ground-up rock".
    const std::vector<study_language::Tagged> tags = study_language::tag(rest, language);
    size_t at = 0;
    while (at < tags.size() && tags[at].pos == Pos::Determiner)
        ++at;
    if (at >= tags.size() || (tags[at].pos != Pos::Noun && tags[at].pos != Pos::ProperNoun))
        return false;
    static const QSet<QString> copulas = {QStringLiteral("is"), QStringLiteral("are"), QStringLiteral("was"),
                                          QStringLiteral("were"), QStringLiteral("es"), QStringLiteral("son"),
                                          QStringLiteral("era"), QStringLiteral("eran"), QStringLiteral("fue"),
                                          QStringLiteral("fueron")};
    static const QSet<QString> relatives = {QStringLiteral("que"), QStringLiteral("that"), QStringLiteral("which"),
                                            QStringLiteral("who"), QStringLiteral("donde"), QStringLiteral("where"),
                                            QStringLiteral("cuyo"), QStringLiteral("cuya"), QStringLiteral("whose")};
    for (size_t i = at + 1; i < tags.size() && i <= at + 4; ++i) {
        const QString word = folded(tags[i].word);
        if (relatives.contains(word) || tags[i].pos == Pos::Preposition)
            return false;
        if (!copulas.contains(word)) {
            if (tags[i].pos == Pos::Verb)
                return false;
            continue;
        }
        // "… is a mixture", "… era un impuesto", "… is just ground-up rock";
        // not a passive ("were elected") or an adjective ("es menor que").
        return i + 1 < tags.size() && (tags[i + 1].pos == Pos::Determiner || tags[i + 1].pos == Pos::Adverb)
               && !looksLikeAParticiple(folded(tags[i + 1].word));
    }
    return false;
}

// The noun phrase that closes words: the last nouns and adjectives (and
// words the analyser does not know, in lower case), when an article, a verb
// or a preposition comes before them ("So Macbeth is a tragic hero", "held
// imperium"); what is found is the phrase and where it starts.
std::optional<std::pair<QString, qsizetype>> closingNounPhrase(const QString &words, Language language, bool prepositionToo)
{
    const std::vector<study_language::Tagged> tags = study_language::tag(words, language);
    size_t first = tags.size();
    while (first > 0) {
        const study_language::Tagged &t = tags[first - 1];
        const bool lowerUnknown = t.pos == Pos::Unknown && t.word.front().isLower();
        if (t.pos != Pos::Noun && t.pos != Pos::Adjective && !lowerUnknown)
            break;
        --first;
    }
    // A capital in the middle of a sentence marks a name ("el Tajo", "the
    // First Triumvirate"), never a term of these forms.
    if (first == 0 || first == tags.size() || tags.size() - first > 4 || tags[first].word.front().isUpper()
        || tags[first - 1].word.front().isUpper())
        return std::nullopt;
    const Pos before = tags[first - 1].pos;
    if (before != Pos::Determiner && before != Pos::Verb && !(prepositionToo && before == Pos::Preposition))
        return std::nullopt;
    return std::pair{words.mid(tags[first].start, tags.back().end - tags[first].start), tags[first].start};
}

// An article and a noun within the next three words: "a great man who …",
// "la décima parte de …"; not "la más larga", "primarios, secundarios".
bool opensWithAnArticledNoun(const QString &phrase, Language language)
{
    const std::vector<study_language::Tagged> tags = study_language::tag(phrase, language);
    const auto noun = std::find_if(tags.begin(), tags.end(), [](const study_language::Tagged &t) { return t.pos == Pos::Noun; });
    return !tags.empty() && tags.front().pos == Pos::Determiner && noun != tags.end() && noun - tags.begin() <= 3;
}

// "That's dramatic irony: the audience knows something …", "El diamante es
// una red covalente: cada átomo …", "Its main weapon was secession: the
// plebeians left …": the noun phrase that closes a clause of a few words,
// after an article or a verb, is defined by what follows the colon.
std::optional<Found> beforeAColon(const QString &plain, Language language, const QStringList &labels)
{
    const qsizetype colon = plain.indexOf(QStringLiteral(": "));
    if (colon < 0)
        return std::nullopt;
    const QString before = plain.left(colon);
    const qsizetype words = qsizetype(text_analysis::words(before).size());
    if (words < 2 || words > 12)
        return std::nullopt;
    const std::optional<std::pair<QString, qsizetype>> term = closingNounPhrase(before, language, false);
    if (!term || !isTerm(term->first, language, labels))
        return std::nullopt;
    // What follows is read as "X: …" is: an article and a noun phrase that
    // goes on about its noun, not a statement of its own ("juega con el
    // doble sentido"), a list of qualities or a bare "la más larga".
    const QString after = plain.mid(colon + 2);
    if (!opensWithAnArticledNoun(after, language))
        return std::nullopt;
    return colonPhrase(term->first + QStringLiteral(": ") + after, language, labels);
}

// "… causes scurvy, a disease in which the gums bleed.", "… el diezmo, que
// era la décima parte de las cosechas.": a noun phrase after a verb, an
// article or a preposition, and after a comma the phrase that closes the
// sentence, opened by "a"/"un" (or "which is …", "que era …"), saying what it
// is; "…, the blood vessels and the blood" lists, and "un receptor, una
// neurona sensitiva, la médula …" goes on, so neither names.
std::optional<Found> inApposition(const QString &plain, Language language, const QStringList &labels)
{
    static const QRegularExpression comma(
        QStringLiteral(",\\s+(?:(?:which|who|que|quienes?)\\s+(?:is|are|was|were|es|son|era|eran|fue|fueron)\\s+"
                       "(?=(?:a|an|the|un|una|unos|unas|el|la|los|las)\\s)|(?=(?:a|an|un|una)\\s))"
                       "(?<definition>[^,;:()]+?)[.!…]*$"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression coordinated(QStringLiteral("\\s(?:and|or|y|e|o|u)\\s+(?:\\w+\\s+)?(?:a|an|the|un|una|el|la|los|las)\\s"),
                                                QRegularExpression::CaseInsensitiveOption);
    if (const QRegularExpressionMatch m = comma.match(plain); m.hasMatch() && !coordinated.match(m.captured(u"definition")).hasMatch()) {
        const QString before = plain.left(m.capturedStart());
        const std::optional<std::pair<QString, qsizetype>> term = closingNounPhrase(before, language, true);
        // "copper, aluminium, the metals …": an item of a list is not named.
        if (!term || before.left(term->second).trimmed().endsWith(u',') || !isTerm(term->first, language, labels))
            return std::nullopt;
        const QString definition = withoutFinalStop(m.captured(u"definition"));
        if (opensWithAnArticledNoun(definition, language) && inWords(definition, 3) && !study_layout::isCalculation(definition))
            return Found{term->first, definition};
    }
    return std::nullopt;
}

} // namespace

QString withoutSpokenLeadIn(const QString &plain, Language language, bool spoken)
{
    static const QRegularExpression stamp(QStringLiteral("^\\s*\\[\\d+:\\d{2}(?::\\d{2})?\\]\\s*"));
    static const QRegularExpression colon(QStringLiteral("^\\s*(?<lead>[^:;,.()\\d]{1,40}?)\\s*:\\s+(?=\\S)"),
                                          QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression comma(QStringLiteral("^\\s*(?<lead>[^:;,.()\\d]{1,12}?)\\s*,\\s+(?=\\S)"),
                                          QRegularExpression::UseUnicodePropertiesOption);
    static const QSet<QString> markers = {QStringLiteral("so"), QStringLiteral("right"), QStringLiteral("okay"),
                                          QStringLiteral("ok"), QStringLiteral("now"), QStringLiteral("well"),
                                          QStringLiteral("alright"), QStringLiteral("then"), QStringLiteral("vale"),
                                          QStringLiteral("bueno"), QStringLiteral("pues"), QStringLiteral("entonces"),
                                          QStringLiteral("venga"), QStringLiteral("bien"), QStringLiteral("ahora"),
                                          QStringLiteral("vamos")};
    static const QSet<QString> pointers = {QStringLiteral("this"), QStringLiteral("that"), QStringLiteral("these"),
                                           QStringLiteral("esto"), QStringLiteral("eso"), QStringLiteral("lo")};
    QString text = plain;
    const QString stamped = QString(text).remove(stamp);
    const QString unlabelled = QString(stamped).remove(speakerLabel());
    if (unlabelled.size() == text.size() && !spoken)
        return plain;
    text = unlabelled;
    // The speaker's words before the dictated sentence: a word that only
    // carries the talk ("So,", "Vale,"), or an instruction with no noun of
    // the subject ("Write this down:", "Apuntad esto:", "Next one:").
    for (int round = 0; round < 3; ++round) {
        if (const QRegularExpressionMatch m = comma.match(text);
            m.hasMatch() && markers.contains(folded(m.captured(u"lead")).trimmed())) {
            text = text.mid(m.capturedEnd());
            continue;
        }
        const QRegularExpressionMatch m = colon.match(text);
        if (!m.hasMatch())
            break;
        const QString lead = m.captured(u"lead");
        const std::vector<text_analysis::Word> ws = text_analysis::words(lead);
        if (ws.empty() || ws.size() > 4)
            break;
        const std::vector<study_language::Tagged> tags = study_language::tag(lead, language);
        const bool noNoun = std::none_of(tags.begin(), tags.end(), [](const study_language::Tagged &t) {
            return t.pos == Pos::Noun || t.pos == Pos::ProperNoun || t.pos == Pos::Unknown;
        });
        const bool pointsAhead = std::any_of(ws.begin(), ws.end(), [&](const text_analysis::Word &w) {
            return pointers.contains(w.folded);
        });
        if (!noNoun && !pointsAhead && !study_language::addressesTheClass(lead))
            break;
        text = text.mid(m.capturedEnd());
    }
    return text;
}

bool listsItems(const QString &term, const QString &definition, Language language)
{
    // A table's cells say what a row's first cell has, each in its column.
    if (definition.contains(QStringLiteral(" | ")))
        return false;
    static const QRegularExpression join(QStringLiteral("\\s*,\\s*|\\s+(?:and|or|y|e|o|u)\\s+"));
    static const QRegularExpression aside(QStringLiteral("\\([^)]*\\)"));
    const QStringList pieces = QString(definition).remove(aside).split(join, Qt::SkipEmptyParts);
    const std::vector<text_analysis::Word> termWords = text_analysis::words(term);
    const bool plural = !termWords.empty() && termWords.back().folded.endsWith(u's');
    if (pieces.size() < 2 || (pieces.size() == 2 && !plural))
        return false;
    static const QRegularExpression article(QStringLiteral("^(?:the|a|an|el|la|los|las|un|una|unos|unas)$"),
                                            QRegularExpression::CaseInsensitiveOption);
    // "Consejos de obreros, soldados y …", "Frase breve e ingeniosa que …":
    // a first phrase that goes on, or a clause, says what the term is.
    static const QSet<QString> relatives = {QStringLiteral("que"),   QStringLiteral("that"),  QStringLiteral("which"),
                                            QStringLiteral("who"),   QStringLiteral("donde"), QStringLiteral("where"),
                                            QStringLiteral("cuyo"),  QStringLiteral("cuya"),  QStringLiteral("whose"),
                                            QStringLiteral("como"),  QStringLiteral("such")};
    for (const QString &piece : pieces) {
        const std::vector<study_language::Tagged> tags = study_language::tag(piece, language);
        if (tags.empty() || tags.size() > 5 || (&piece == &pieces.front() && article.match(tags.front().word).hasMatch()))
            return false;
        if (std::any_of(tags.begin(), tags.end(), [&](const study_language::Tagged &t) {
                return relatives.contains(folded(t.word)) || (&piece == &pieces.front() && t.pos == Pos::Preposition);
            }))
            return false;
        const auto verb = [](const study_language::Tagged &t) { return t.pos == Pos::Verb && !looksLikeAParticiple(folded(t.word)); };
        const auto noun = [](const study_language::Tagged &t) { return t.pos == Pos::Noun || t.pos == Pos::ProperNoun || t.pos == Pos::Unknown; };
        if (std::any_of(tags.begin(), tags.end(), verb) || std::none_of(tags.begin(), tags.end(), noun))
            return false;
    }
    return true;
}

bool opensWithASpeaker(const QString &line) { return speakerLabel().match(line).hasMatch(); }

bool namesAList(const QString &phrase)
{
    static const QSet<QString> lists = {
        QStringLiteral("causa"),         QStringLiteral("causas"),        QStringLiteral("consecuencia"),
        QStringLiteral("consecuencias"), QStringLiteral("funciones"),     QStringLiteral("partes"),
        QStringLiteral("pasos"),         QStringLiteral("fases"),         QStringLiteral("etapas"),
        QStringLiteral("ejemplo"),       QStringLiteral("ejemplos"),      QStringLiteral("fecha"),
        QStringLiteral("fechas"),        QStringLiteral("ventajas"),
        QStringLiteral("inconvenientes"), QStringLiteral("desventajas"),
        QStringLiteral("cause"),         QStringLiteral("causes"),        QStringLiteral("consequence"),
        QStringLiteral("consequences"),  QStringLiteral("functions"),     QStringLiteral("parts"),
        QStringLiteral("steps"),         QStringLiteral("stages"),        QStringLiteral("phases"),
        QStringLiteral("example"),       QStringLiteral("examples"),      QStringLiteral("dates"),
        QStringLiteral("advantages"),    QStringLiteral("disadvantages")};
    static const QSet<QString> logistics = {
        QStringLiteral("examen"),   QStringLiteral("examenes"), QStringLiteral("deberes"),  QStringLiteral("tarea"),
        QStringLiteral("tareas"),   QStringLiteral("entrega"),  QStringLiteral("parcial"),  QStringLiteral("recuperacion"),
        QStringLiteral("homework"), QStringLiteral("exam"),     QStringLiteral("exams"),    QStringLiteral("quiz"),
        QStringLiteral("assignment"), QStringLiteral("deadline")};
    const std::vector<text_analysis::Word> ws = text_analysis::words(phrase);
    if (ws.empty())
        return false;
    const auto word = [&](size_t i) { return folded(ws[i].folded); };
    if (lists.contains(word(0)) || logistics.contains(word(0)))
        return true;
    // The head before "of"/"de" ("Main functions of the heart"), or last in
    // English ("Economic consequences").
    for (size_t i = 1; i < ws.size(); ++i)
        if ((word(i) == QLatin1String("of") || word(i) == QLatin1String("de")) && lists.contains(word(i - 1)))
            return true;
    return ws.size() <= 3 && lists.contains(word(ws.size() - 1)) && !phrase.contains(QStringLiteral(" de "));
}

std::vector<Found> inSentence(const QString &written, Language language, const QStringList &labels)
{
    std::vector<Found> out;
    // "No, el gótico es el estilo que vino después", "Yes, a pier is …": the
    // answer to a question comes before the sentence that defines.
    static const QRegularExpression answer(QStringLiteral("^\\s*(?:no|s[ií]|yes)\\s*,\\s+(?=\\S)"),
                                           QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    const QString plain = withoutSpokenLeadIn(written, language).remove(answer);
    if (labelsAStatement(plain, language))
        return out;
    const auto add = [&](const QString &term, const QString &definition) {
        if (!labels.contains(folded(term)) && (!isTitleCased(term) || namesAKind(term, definition, language) || isEponym(term, language)))
            out.push_back({term.trimmed(), withoutFinalStop(definition)});
    };
    if (const std::optional<Found> q = termInQuotes(plain, language, labels); q && !labels.contains(folded(q->term)))
        out.push_back({q->term, q->definition});
    // "The poem is an elegy: a sad poem …" defines the elegy, not the poem.
    else if (const std::optional<Found> p = beforeAColon(plain, language, labels))
        add(p->term, p->definition);
    else if (const std::optional<Found> w = namedByTheWriter(plain, language, labels))
        add(w->term, w->definition);
    else if (const std::optional<Found> k = knownAs(plain, language, labels))
        add(k->term, k->definition);
    else if (const std::optional<Found> l = namedAfterwards(plain, language, labels))
        add(l->term, l->definition);
    else if (const std::optional<Found> a = inAside(plain, language, labels))
        add(a->term, a->definition);
    else if (const std::optional<Found> n = dashedLine(plain, language, labels))
        add(n->term, n->definition);
    else if (const std::optional<study_text::Definition> d = study_layout::definitionIn(plain, language))
        add(d->term, d->definition);
    else if (const std::optional<Found> e = equated(plain, language, labels))
        add(e->term, e->definition);
    else if (const std::optional<Found> f = lawStated(plain); f && !labels.contains(folded(f->term)))
        out.push_back(*f);
    else if (const std::optional<Found> g = namedAfter(plain, language, labels))
        add(g->term, g->definition);
    else if (const std::optional<Found> h = restated(plain, language, labels))
        add(h->term, h->definition);
    else if (const std::optional<Found> r = restatedMidSentence(plain, language, labels))
        add(r->term, r->definition);
    else if (const std::optional<Found> b = bareCopula(plain, language, labels))
        add(b->term, b->definition);
    else if (const std::optional<Found> c = colonPhrase(plain, language, labels))
        add(c->term, c->definition);
    else if (const std::optional<study_text::Definition> r = study_text::definition(plain);
             r && !labels.contains(folded(r->term)) && nounByReading(r->term, language)
             && !study_layout::isCalculation(r->definition) && !isShortList(r->definition)
             && !isListOfPhrases(r->definition, language) && !listsTitles(r->definition) && inWords(r->definition, 3))
        add(r->term, r->definition);
    else if (const std::optional<Found> a = inApposition(plain, language, labels))
        add(a->term, a->definition);
    else if (const std::optional<Found> c = articledCopula(plain, language, labels))
        add(c->term, c->definition);
    // A clause after a semicolon that defines on its own: "…; community: all
    // the populations in an area".
    const QStringList clauses = plain.split(u';');
    for (qsizetype i = 1; i < clauses.size(); ++i) {
        const QString clause = clauses[i].trimmed();
        if (const std::optional<study_text::Definition> d = study_layout::definitionIn(clause, language))
            add(d->term, d->definition);
        else if (const std::optional<Found> e = equated(clause, language, labels))
            add(e->term, e->definition);
    }
    for (const Found &f : acronyms(plain))
        add(f.term, f.definition);
    return out;
}

std::optional<Found> namedBelow(const QString &previous, const QString &plain, Language language, const QStringList &labels)
{
    static const QRegularExpression form(
        QStringLiteral("^\\s*(?:this|these|such\\s+an?|este|esta|estos|estas|ese|esa|esos|esas|cada\\s+uno\\s+de\\s+(?:estos|esos|estas|esas|ellos))"
                       "\\s+(?:[\\p{L}]+\\s+){0,5}?(?:se\\s+llaman?|se\\s+denominan?|se\\s+conocen?\\s+como|(?:is|are)\\s+(?:called|known\\s+as|named))\\s+"
                       "(?:(?:a|an|the|el|la|los|las|un|una)\\s+)?[\"'«“]?(?<term>[\\p{L}][\\p{L}\\p{M}'’\\-]*(?:\\s+[\\p{L}][\\p{L}\\p{M}'’\\-]*){0,3})"
                       "[\"'»”]?\\s*(?:\\([^)]*\\))?[.!…]*$"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    const QRegularExpressionMatch m = form.match(plain);
    if (!m.hasMatch() || !isTerm(m.captured(u"term"), language, labels))
        return std::nullopt;
    const QString definition = withoutFinalStop(previous);
    if (definition.endsWith(u'?') || definition.endsWith(u':') || !inWords(definition, 5) || study_layout::isCalculation(definition))
        return std::nullopt;
    return Found{m.captured(u"term"), definition};
}

std::optional<Found> underHeading(const QString &heading, const QString &line, Language language, const QStringList &labels)
{
    // A heading over a sentence of its own, not an item of a list.
    static const QRegularExpression bullet(QStringLiteral("^\\s*[-–•*·]"));
    const QString title = heading.trimmed();
    if (title.isEmpty() || QStringLiteral(".!?:;…").contains(title.back()) || text_analysis::words(title).size() > 4
        || bullet.match(title).hasMatch() || bullet.match(line).hasMatch() || text_analysis::words(line).size() < 5)
        return std::nullopt;
    return colonPhrase(title + QStringLiteral(": ") + withoutFinalStop(line), language, labels);
}

std::optional<Found> onLabelLine(const QString &line, Language language, const QStringList &labels)
{
    if (const std::optional<Found> law = lawStated(line); law && !labels.contains(folded(law->term)))
        return law;
    if (labelsAStatement(line, language))
        return std::nullopt;
    if (const std::optional<study_text::Definition> d = study_layout::definitionIn(line, language))
        if (!labels.contains(folded(d->term)) && !isTitleCased(d->term) && isTerm(d->term, language, labels))
            return Found{d->term.trimmed(), withoutFinalStop(d->definition)};
    return colonPhrase(line, language, labels);
}

std::optional<Found> inListLine(const QString &line, Language language, const QStringList &labels)
{
    static const QRegularExpression form(
        QStringLiteral("^\\s*(?:\\[\\d+:\\d{2}(?::\\d{2})?\\]\\s*)?(?:[-–•*·]\\s+)?(?<term>[^:()\\d]{3,60}?)"
                       "\\s*(?:\\([^)]{1,60}\\))?\\s*:\\s+(?<rest>.+)$"),
        QRegularExpression::UseUnicodePropertiesOption);
    const QRegularExpressionMatch m = form.match(line);
    if (!m.hasMatch())
        return std::nullopt;
    const QString term = m.captured(u"term").trimmed();
    // "Dolmen → sepulcro colectivo: …": the term is what the arrow leads from.
    static const QRegularExpression arrow(QStringLiteral("→|⇒|->"));
    if (arrow.match(term).hasMatch())
        return equated(line, language, labels);
    // What it is: the first sentence after the colon, in words, no calculation.
    const std::vector<text_analysis::Sentence> sentences = text_analysis::sentences(m.captured(u"rest"));
    if (sentences.empty())
        return std::nullopt;
    const QString definition = withoutFinalStop(sentences.front().plain);
    if (labelsAStatement(term + QStringLiteral(": ") + definition, language))
        return std::nullopt;
    if (!inWords(definition, 3) || study_layout::isCalculation(definition) || isShortList(definition)
        || isListOfPhrases(definition, language) || introducesAnExample(term) || !isTerm(term, language, labels))
        return std::nullopt;
    // "Nota: repasar el capítulo 4": an infinitive after the colon asks for
    // something.
    const std::vector<study_language::Tagged> after = study_language::tag(definition, language);
    if (!after.empty() && after.front().pos == Pos::Verb) {
        const QList<text_language::Reading> rs = text_language::readings(after.front().word.toLower(), language);
        if (std::any_of(rs.begin(), rs.end(), [](const text_language::Reading &r) { return r.infinitive; }))
            return std::nullopt;
    }
    // A word that can only be a verb asks for something ("Remember: …").
    const QList<text_language::Reading> readings = text_language::readings(term.toLower(), language);
    if (text_analysis::words(term).size() == 1 && !readings.isEmpty()
        && std::all_of(readings.begin(), readings.end(), [](const text_language::Reading &r) { return r.pos == Pos::Verb; }))
        return std::nullopt;
    return Found{term, definition};
}

std::vector<bool> attributeRows(const QStringList &rows, Language language)
{
    std::vector<bool> out(size_t(rows.size()), false);
    if (rows.size() < 2 || rows.front().split(QStringLiteral(" | ")).size() < 3)
        return out;
    const QString column = folded(rows.front().section(QStringLiteral(" | "), 0, 0).trimmed());
    const auto readAs = [&](const QString &word, auto test) {
        const QList<text_language::Reading> rs = text_language::readings(word, language);
        return !rs.isEmpty() && std::all_of(rs.begin(), rs.end(), test);
    };
    // A name: title-cased words, or one word the analyser knows only as a
    // person's or a place's name.
    const auto isName = [&](const QString &cell) {
        const std::vector<text_analysis::Word> ws = text_analysis::words(cell);
        if (ws.size() == 1)
            return readAs(cell.mid(ws[0].start, ws[0].end - ws[0].start),
                          [](const text_language::Reading &r) { return r.personName || r.placeName; });
        return isTitleCased(cell);
    };
    // "Picos de Urbión", "océano Atlántico", "Switzerland", "1229–1241".
    const auto isAttribute = [&](const QString &cell) {
        if (std::any_of(cell.begin(), cell.end(), [](QChar c) { return c.isDigit(); }))
            return true;
        const std::vector<text_analysis::Word> ws = text_analysis::words(cell);
        if (ws.empty())
            return false;
        bool capital = false;
        for (size_t i = 0; i < ws.size(); ++i) {
            const QChar first = cell[ws[i].start];
            capital = capital || first.isUpper();
            if (i > 0 && ws[i].end - ws[i].start >= 4 && !first.isUpper())
                return false;
        }
        return capital;
    };
    // "Primera etapa", "Stage 2" under "Etapa", "Stage".
    const auto ordinal = [&](const QString &word) {
        const QList<text_language::Reading> rs = text_language::readings(word.toLower(), language);
        return word.front().isDigit() || std::any_of(rs.begin(), rs.end(), [](const text_language::Reading &r) { return r.ordinal; });
    };
    const auto numbersTheRow = [&](const QString &cell) {
        const std::vector<text_analysis::Word> ws = text_analysis::words(cell);
        const auto word = [&](size_t i) { return cell.mid(ws[i].start, ws[i].end - ws[i].start); };
        return ws.size() == 2 && ((ws[0].folded == column && ordinal(word(1))) || (ws[1].folded == column && ordinal(word(0))));
    };
    bool names = false;
    for (qsizetype i = 1; i < rows.size(); ++i)
        names = names || isName(rows[i].section(QStringLiteral(" | "), 0, 0).trimmed());
    for (qsizetype i = 1; i < rows.size(); ++i) {
        const QStringList cells = rows[i].split(QStringLiteral(" | "));
        out[size_t(i)] = names || numbersTheRow(cells.front().trimmed())
                         || (cells.size() > 1 && std::all_of(cells.begin() + 1, cells.end(), isAttribute));
    }
    return out;
}

std::vector<Found> inTableRow(const QString &row, Language language, const QStringList &labels, const QStringList &units)
{
    const QStringList cells = row.split(QStringLiteral(" | "));
    if (cells.size() < 2)
        return {};
    // "Kilobyte (KB)": the term without its short form.
    static const QRegularExpression aside(QStringLiteral("\\s*\\([^)]*\\)\\s*$"));
    QString term = cells.front().trimmed();
    term.remove(aside);
    // A first cell under a heading row names a term when its words are
    // nouns to the analyser, even when the tagger reads them otherwise here
    // ("Verso libre").
    if (!isTerm(term, language, labels) && (labels.contains(folded(term)) || !nounByReading(term, language)))
        return {};
    // "Kilobyte (KB) | 1,000 bytes": in a table of two columns, a number of
    // another of the table's units says what the term is.
    static const QRegularExpression value(QStringLiteral("^[\\d.,\\s]+(?<unit>\\p{L}+)$"), QRegularExpression::UseUnicodePropertiesOption);
    const QRegularExpressionMatch amount = cells.size() == 2 ? value.match(cells[1].trimmed()) : QRegularExpressionMatch();
    const QString unit = amount.hasMatch() ? folded(amount.captured(u"unit")) : QString();
    const bool described = std::any_of(cells.begin() + 1, cells.end(), [](const QString &c) { return inWords(c, 2, true); })
                           || (!unit.isEmpty() && (units.contains(unit) || (unit.endsWith(u's') && units.contains(unit.chopped(1)))));
    if (!described)
        return {};
    return {{term, withoutFinalStop(row.mid(cells.front().size() + 3))}};
}

} // namespace study_definitions
