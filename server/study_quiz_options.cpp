#include "study_quiz_options.h"

namespace quiz_options {

using text_analysis::Word;
using text_analysis::termKey;
using namespace study_generator_words;

bool opensWithStressedA(const QString &word)
{
    // A Spanish word is stressed on its first syllable when that syllable
    // carries the written accent ("área"), or when, with no accent written,
    // it has two syllables and ends in a vowel, n or s ("agua", "hambre").
    QString w = word.toLower();
    if (w.startsWith(u'h'))
        w = w.mid(1);
    if (w.isEmpty())
        return false;
    if (w[0] == u'á')
        return true;
    if (w[0] != u'a')
        return false;
    static const QString accented = QStringLiteral("áéíóú");
    static const QString vowels = QStringLiteral("aeiouü");
    static const QString strong = QStringLiteral("aeo");
    int syllables = 0;
    for (qsizetype i = 0; i < w.size(); ++i) {
        if (accented.contains(w[i]))
            return false;
        if (!vowels.contains(w[i]))
            continue;
        // Vowels side by side share a syllable unless both are strong
        // ("au-la", "a-gua", but "al-de-a").
        const bool joins = i > 0 && vowels.contains(w[i - 1]) && !(strong.contains(w[i]) && strong.contains(w[i - 1]));
        if (!joins)
            ++syllables;
    }
    const QChar last = w.back();
    return syllables == 2 && (vowels.contains(last) || last == u'n' || last == u's');
}

QString articleOf(const Term &t, Language language)
{
    if (!t.article.isEmpty())
        return t.article;
    if (language == Language::English)
        return QStringLiteral("the");
    if (t.gender == u'm')
        return t.number == u'p' ? QStringLiteral("los") : QStringLiteral("el");
    if (t.gender == u'f') {
        if (t.number == u'p')
            return QStringLiteral("las");
        // A feminine noun that opens with a stressed a takes "el" ("el agua"),
        // but not an adjective before the noun ("la alta montaña").
        const QString first = t.display.section(u' ', 0, 0);
        if (!opensWithStressedA(first))
            return QStringLiteral("la");
        const QList<text_language::Reading> readings = text_language::readings(first.toLower(), Language::Spanish);
        const bool adjective = std::any_of(readings.begin(), readings.end(), [](const text_language::Reading &r) {
            return r.pos == text_language::Pos::Adjective;
        });
        return adjective ? QStringLiteral("la") : QStringLiteral("el");
    }
    return {};
}

namespace {

bool nameWord(const Material &m, const QString &first)
{
    if (first.size() < 2 || !first[0].isUpper() || !first[1].isLower())
        return false;
    const QString lower = first.toLower();
    // A word the analyser knows in small letters is a name only when it
    // knows it, as written, as someone's or a place's ("Isabel", "Chile").
    const QList<text_language::Reading> known = text_language::readings(lower, m.textLanguage());
    if (!known.isEmpty()) {
        const QList<text_language::Reading> rs = text_language::readings(first, m.textLanguage());
        if (std::none_of(rs.begin(), rs.end(),
                         [](const text_language::Reading &r) { return r.personName || r.placeName; }))
            return false;
    }
    // Where the page and the notebook's other pages write it: in small
    // letters anywhere, and with its capital inside a sentence rather than
    // opening one, a line or a line's label.
    const auto writesIn = [](const QString &text, const QString &form, bool inside) {
        for (qsizetype at = text.indexOf(form); at >= 0; at = text.indexOf(form, at + 1)) {
            const qsizetype end = at + form.size();
            if ((at > 0 && text[at - 1].isLetter()) || (end < text.size() && text[end].isLetter()))
                continue;
            if (!inside)
                return true;
            qsizetype b = at - 1;
            while (b >= 0 && (text[b] == u' ' || text[b] == u'\t'))
                --b;
            if (b >= 0 && (text[b].isLetterOrNumber() || text[b] == u',' || text[b] == u'('))
                return true;
        }
        return false;
    };
    const auto writes = [&](const QString &form, bool inside) {
        return std::any_of(m.sentences().begin(), m.sentences().end(),
                           [&](const Analysed &a) { return writesIn(a.sentence.plain, form, inside); })
               || std::any_of(m.notebookTexts().begin(), m.notebookTexts().end(),
                              [&](const QString &text) { return writesIn(text, form, inside); });
    };
    return !writes(lower, false) && writes(first, true);
}

// A phrase of capitalised words up to any "de", "of", one of them a name
// ("Claude Monet" where the notes write "Monet" inside a sentence, "Simón
// Bolívar"); not a common noun named after someone ("Doppler effect",
// "efecto Doppler") nor a name that only qualifies the head after "de", "of"
// ("Ley de Ohm").
bool holdsName(const Material &m, const QStringList &words)
{
    qsizetype end = 1;
    while (end < words.size() && !isConnector(words[end].toLower()))
        ++end;
    bool name = false;
    for (qsizetype i = 0; i < end; ++i) {
        if (words[i].isEmpty() || !words[i][0].isUpper())
            return false;
        name = name || nameWord(m, words[i]);
    }
    return name;
}

} // namespace

bool writtenAsName(const Material &m, const QString &display)
{
    const QStringList words = display.split(u' ', Qt::SkipEmptyParts);
    return holdsName(m, words);
}

bool isName(const Material &m, const Term &t)
{
    return t.proper || holdsName(m, t.display.split(u' ', Qt::SkipEmptyParts));
}

bool writesWithArticle(const Material &m, const QString &display, const QString &article)
{
    const QString written = article + u' ' + display;
    return std::any_of(m.sentences().begin(), m.sentences().end(), [&](const Analysed &a) {
        return a.sentence.plain.contains(written, Qt::CaseInsensitive);
    });
}

QString indefiniteArticle(const QString &word)
{
    const QString w = word.toLower();
    if (w.isEmpty())
        return QStringLiteral("a");
    // By sound, not letter: "an hour", "a unit", "a European", "a one-way".
    static const QStringList silentH{QStringLiteral("hour"), QStringLiteral("honest"), QStringLiteral("honou"),
                                     QStringLiteral("honor"), QStringLiteral("heir")};
    static const QStringList saidWithY{QStringLiteral("uni"), QStringLiteral("use"), QStringLiteral("usu"),
                                       QStringLiteral("uti"), QStringLiteral("ura"), QStringLiteral("ure"),
                                       QStringLiteral("eu"),  QStringLiteral("one"), QStringLiteral("once")};
    const auto opens = [&](const QStringList &list) {
        return std::any_of(list.begin(), list.end(), [&](const QString &p) { return w.startsWith(p); });
    };
    if (opens(silentH))
        return QStringLiteral("an");
    if (opens(saidWithY))
        return QStringLiteral("a");
    return QStringLiteral("aeiou").contains(w[0]) ? QStringLiteral("an") : QStringLiteral("a");
}

QString optionText(const Term &t, const QString &article, bool opensSentence, bool name)
{
    QString text = t.display;
    if (t.displayOpensSentence && text.size() > 1 && text[0].isUpper() && text[1].isLower() && !name)
        text = text[0].toLower() + text.mid(1);
    if (!article.isEmpty())
        text = article + u' ' + text;
    return opensSentence ? study_text::capitalized(text) : text;
}

std::optional<Cloze> cloze(const Analysed &s, const Term &term)
{
    const QStringList termWords = term.key.split(u' ');
    const std::vector<Word> &ws = s.words;
    for (size_t i = 0; i + size_t(termWords.size()) <= ws.size(); ++i) {
        bool match = true;
        for (qsizetype k = 0; k < termWords.size() && match; ++k)
            match = ws[i + size_t(k)].folded == termWords[k];
        if (!match)
            continue;
        if (ws.size() - size_t(termWords.size()) < 4)
            return std::nullopt;
        qsizetype from = ws[i].start;
        const qsizetype to = ws[i + size_t(termWords.size()) - 1].end;
        Cloze c;
        c.written = s.sentence.plain.mid(from, to - from);
        c.first = i;
        c.last = i + size_t(termWords.size()) - 1;
        if (i > 0) {
            const QString before = ws[i - 1].folded;
            // "a" and "an" too: each only agrees with terms of one first sound
            // ("An _____ rate").
            if (before == QLatin1String("el") || before == QLatin1String("la") || before == QLatin1String("los")
                || before == QLatin1String("las") || before == QLatin1String("the") || before == QLatin1String("a")
                || before == QLatin1String("an")) {
                c.article = before;
                c.first = i - 1;
                from = ws[i - 1].start;
            }
        }
        c.text = s.sentence.plain.left(from) + QStringLiteral("_____") + s.sentence.plain.mid(to);
        return c;
    }
    return std::nullopt;
}

bool formsOfOne(const QString &a, const QString &b, Language language)
{
    const auto within = [](const QString &x, const QString &y) {
        return (u' ' + x + u' ').contains(u' ' + y + u' ') || (u' ' + y + u' ').contains(u' ' + x + u' ');
    };
    if (within(a, b))
        return true;
    const QStringList wa = a.split(u' ');
    const QStringList wb = b.split(u' ');
    // A short word counts only as a term of its own ("bit", "bits"; "gas",
    // "gases"), not inside a phrase ("don Álvaro", "don Juan Tenorio").
    const bool single = wa.size() == 1 && wb.size() == 1;
    const auto counts = [&](const QString &w) { return w.size() >= 4 || (single && w.size() >= 3); };
    for (const QString &x : wa) {
        if (!counts(x))
            continue;
        for (const QString &y : wb) {
            if (!counts(y))
                continue;
            if (text_language::stem(x, language) == text_language::stem(y, language)
                || (x.size() >= 5 && y.size() >= 5 && x.left(5) == y.left(5)))
                return true;
        }
    }
    return false;
}

namespace {

// A heading's capitals ("LOGIC GATES", "el PUNTO DE PARTIDA"): a term the
// page writes in capitals only in its headings, never in a sentence of its
// content, as it writes an acronym ("NAND", "ATP").
bool headingCapitals(const Material &m, const Term &t)
{
    if (std::any_of(t.display.begin(), t.display.end(), [](QChar c) { return c.isLower(); }))
        return false;
    return std::none_of(t.sentences.begin(), t.sentences.end(), [&](int i) {
        const Analysed &a = m.sentences()[size_t(i)];
        return !a.heading && a.sentence.plain.contains(t.display);
    });
}

// A piece of longer terms of the page: wherever the page names it, a longer
// term holds it ("arms" of "arms race", "fuga" of "punto de fuga"); a term
// of another page that a longer term of this one holds.
bool pieceOfLonger(const Material &m, const Term &d)
{
    const QString own = u' ' + d.key + u' ';
    QStringList longer;
    for (const Term &t : m.terms())
        if (t.key.size() > d.key.size() && (u' ' + t.key + u' ').contains(own))
            longer << u' ' + t.key + u' ';
    if (longer.isEmpty())
        return false;
    if (d.sentences.empty())
        return !d.key.contains(u' ');
    return std::all_of(d.sentences.begin(), d.sentences.end(), [&](int i) {
        const QString &key = m.sentences()[size_t(i)].key;
        qsizetype within = 0;
        for (const QString &l : longer)
            within = std::max(within, key.count(l));
        return key.count(own) <= within;
    });
}

// A term the page names only in its headings ("Teoría", "The war itself"):
// a heading, not a concept a sentence speaks of.
bool onlyInHeadings(const Material &m, const Term &t)
{
    return !t.sentences.empty()
           && std::all_of(t.sentences.begin(), t.sentences.end(), [&](int i) { return m.sentences()[size_t(i)].heading; });
}

bool readsAsVerb(const QString &word, Language language)
{
    const QList<text_language::Reading> rs = text_language::readings(word, language);
    return std::any_of(rs.begin(), rs.end(), [](const text_language::Reading &r) { return r.pos == text_language::Pos::Verb; });
}

} // namespace

bool labelsLines(const Material &m, const Term &t)
{
    const QStringList words = t.key.split(u' ');
    if (!std::all_of(words.begin(), words.end(), [](const QString &w) { return study_text::isTalkWord(w); }))
        return false;
    return !t.sentences.empty() && std::all_of(t.sentences.begin(), t.sentences.end(), [&](int i) {
        const Analysed &a = m.sentences()[size_t(i)];
        return afterLabel(a, t.key) && !(a.definition && a.definedKey == t.key);
    });
}

bool verbForm(const Material &m, const Term &d)
{
    const Language language = m.textLanguage();
    const QStringList words = d.key.split(u' ');
    const QString &last = words.back();
    static const QStringList participles{QStringLiteral("ado"), QStringLiteral("ada"), QStringLiteral("ados"),
                                         QStringLiteral("adas"), QStringLiteral("ido"), QStringLiteral("ida"),
                                         QStringLiteral("idos"), QStringLiteral("idas")};
    if (words.size() == 1)
        return (language == Language::English ? last.endsWith(QLatin1String("ed"))
                                              : std::any_of(participles.begin(), participles.end(),
                                                            [&](const QString &e) { return last.endsWith(e); }))
               && readsAsVerb(last, language);
    if (language != Language::English || d.sentences.empty())
        return false;
    // A process named by a noun opening a statement, then a verb in "-s"
    // ("Compaction squeezes", "Weathering breaks").
    if (words.size() == 2 && d.subject && last.endsWith(u's') && !last.endsWith(QLatin1String("ss"))
        && !words.front().endsWith(u's')
        && (abstractHead(words.front(), language) || words.front().endsWith(QLatin1String("ing"))))
        return true;
    if (!readsAsVerb(last, language))
        return false;
    return std::all_of(d.sentences.begin(), d.sentences.end(), [&](int i) {
        const Analysed &a = m.sentences()[size_t(i)];
        size_t from = 0;
        while (from < a.tags.size()
               && (a.tags[from].pos == text_language::Pos::Determiner || a.tags[from].pos == text_language::Pos::Number))
            ++from;
        const size_t end = from + size_t(words.size());
        if (a.tags.size() != a.words.size() || end > a.words.size() || a.words[end - 1].folded != last)
            return false;
        for (size_t k = end; k < a.tags.size(); ++k)
            if (a.tags[k].pos == text_language::Pos::Verb)
                return false;
        return true;
    });
}

namespace {

// Two terms of one run that are one term: one holds the other, or the words
// that tell them apart are forms of one word.
bool oneTermTwice(const QString &a, const QString &b, Language language)
{
    QStringList wa = a.split(u' ');
    QStringList wb = b.split(u' ');
    const QStringList shared = wa;
    for (const QString &w : shared)
        if (wb.contains(w)) {
            wa.removeAll(w);
            wb.removeAll(w);
        }
    return wa.isEmpty() || wb.isEmpty() || formsOfOne(wa.join(u' '), wb.join(u' '), language);
}



// A term a heading opens with: what the lines under it are about ("Las
// partes del volcán", "El volcán"), not one of them.
bool headsAHeading(const Material &m, const Term &t)
{
    return std::any_of(t.sentences.begin(), t.sentences.end(), [&](int i) {
        const Analysed &a = m.sentences()[size_t(i)];
        return a.heading && m.opensWith(a, t);
    });
}

// What a name names, as far as the analyser or the page tells: someone, a
// place, or neither known.
enum class NameKind { Unknown, Person, Place };

// The analyser knows a word of it as a place's name ("Germany", "Pirineos")
// or a person's ("Richard", "Cortés"); else the page writes it after a
// preposition of place ("in Acre", "en Veracruz"); else a name of words the
// analyser does not know at all ("Saladin", "Moctezuma II") that opens a
// statement with a verb of action, not a linking one ("Saladin retook …",
// but not "Venice became rich"), is someone who acts.
NameKind nameKind(const Material &m, const Term &t)
{
    const Language language = m.textLanguage();
    const std::vector<Word> ws = text_analysis::words(t.display);
    bool person = false;
    bool unknownWords = true;
    for (const Word &w : ws) {
        const QString written = t.display.mid(w.start, w.end - w.start);
        if (written.isEmpty() || w.folded.front().isDigit())
            continue;
        const QList<text_language::Reading> rs = text_language::readings(written, language);
        if (std::any_of(rs.begin(), rs.end(), [](const text_language::Reading &r) { return r.placeName; }))
            return NameKind::Place;
        // A person's name that is also a common word ("Montes", "Sierra")
        // tells nothing.
        person = person
                 || (std::any_of(rs.begin(), rs.end(), [](const text_language::Reading &r) { return r.personName; })
                     && std::none_of(rs.begin(), rs.end(), [](const text_language::Reading &r) {
                            return r.pos == text_language::Pos::Noun || r.pos == text_language::Pos::Adjective;
                        }));
        const QList<text_language::Reading> lower = text_language::readings(written.toLower(), language);
        unknownWords = unknownWords && written.front().isUpper()
                       && std::none_of(rs.begin(), rs.end(), [](const text_language::Reading &r) {
                              return r.pos != text_language::Pos::ProperNoun;
                          })
                       && (lower.isEmpty() || written.size() <= 3);
    }
    if (person)
        return NameKind::Person;
    static const QSet<QString> places{QStringLiteral("in"),   QStringLiteral("at"),    QStringLiteral("to"),
                                      QStringLiteral("from"), QStringLiteral("into"),  QStringLiteral("en"),
                                      QStringLiteral("desde"), QStringLiteral("hacia")};
    if (t.after.intersects(places))
        return NameKind::Place;
    if (!unknownWords)
        return NameKind::Unknown;
    const qsizetype length = t.key.count(u' ') + 1;
    const bool acts = std::any_of(t.sentences.begin(), t.sentences.end(), [&](int i) {
        const Analysed &a = m.sentences()[size_t(i)];
        if (a.heading || !m.opensWith(a, t))
            return false;
        size_t k = 0;
        while (k < a.tags.size() && a.tags[k].pos == text_language::Pos::Determiner)
            ++k;
        k += size_t(length);
        // A clitic before the verb ("se aliaron").
        if (k < a.tags.size() && a.tags[k].pos == text_language::Pos::Pronoun && language == Language::Spanish)
            ++k;
        if (k >= a.tags.size() || a.tags[k].pos != text_language::Pos::Verb)
            return false;
        const Linking link = linkingOf(a.words[k].folded);
        return link != Linking::Be && link != Linking::Being && link != Linking::State && link != Linking::Has;
    });
    return acts ? NameKind::Person : NameKind::Unknown;
}

// A piece of a longer name: wherever the page and the notebook's other pages
// write it, a capitalised word of the same name stands right before it or
// right after it, alone or after "de", "del", "of" ("Martín" of "San
// Martín", "los Montes" of "los Montes de Toledo", "la Cordillera" of "la
// Cordillera Cantábrica").
bool pieceOfAName(const Material &m, const QString &display)
{
    if (display.isEmpty() || !display[0].isUpper())
        return false;
    const Language language = m.textLanguage();
    // A capitalised word, not a function word opening the sentence ("En",
    // "The").
    const auto capital = [&](QStringView word) {
        if (word.size() < 2 || !word[0].isUpper())
            return false;
        const QList<text_language::Reading> rs = text_language::readings(word.toString().toLower(), language);
        return std::none_of(rs.begin(), rs.end(), [](const text_language::Reading &r) {
            using text_language::Pos;
            return r.pos == Pos::Determiner || r.pos == Pos::Preposition || r.pos == Pos::Conjunction
                   || r.pos == Pos::Pronoun || r.pos == Pos::Adverb;
        });
    };
    const auto wordAt = [](const QString &text, qsizetype from, int step) {
        // The word beside [from], a single blank or hyphen away.
        qsizetype at = from + step;
        if (at < 0 || at >= text.size() || (text[at] != u' ' && text[at] != u'-'))
            return QStringView();
        at += step;
        qsizetype a = at;
        while (a >= 0 && a < text.size() && text[a].isLetter())
            a += step;
        return step > 0 ? QStringView(text).mid(at, a - at) : QStringView(text).mid(a + 1, at - a);
    };
    int seen = 0;
    const auto inLonger = [&](const QString &text) {
        for (qsizetype at = text.indexOf(display); at >= 0; at = text.indexOf(display, at + 1)) {
            const qsizetype end = at + display.size();
            if ((at > 0 && text[at - 1].isLetter()) || (end < text.size() && text[end].isLetter()))
                continue;
            ++seen;
            if (capital(wordAt(text, at, -1)))
                continue;
            const QStringView next = wordAt(text, end - 1, 1);
            if (capital(next))
                continue;
            const QString connector = next.toString().toLower();
            if ((connector == QLatin1String("de") || connector == QLatin1String("del") || connector == QLatin1String("of"))
                && capital(wordAt(text, end + next.size(), 1)))
                continue;
            return false;
        }
        return true;
    };
    for (const Analysed &a : m.sentences())
        if (!inLonger(a.sentence.plain))
            return false;
    for (const QString &text : m.notebookTexts())
        if (!inLonger(text))
            return false;
    return seen > 0;
}

// What is never an option whatever the answer: a piece of a longer phrase
// ("la mano" of "la mano de obra"), a label, a word of most pages, a
// heading's capitals or a heading alone, a piece of a line of notes (a
// bracket left open, an equation's side: "POLICY (central bank",
// "Inflation = general"), a verb form, a span of time alone ("Los años").
bool neverAnOption(const Material &m, const Term &d)
{
    if (!d.nounPhrase || m.isLabel(d.key) || d.common || isTimeSpan(d.key)
        || (d.occurrences > 0 && (d.continued == d.occurrences || d.tail == d.occurrences)))
        return true;
    // A bracket left open, one side of an equation, an arrow, two items of a
    // list taken together ("Olives, grapes"), or a label with what follows
    // it or two cells of a table ("Infrared: skin").
    if (d.display.count(u'(') != d.display.count(u')') || d.display.contains(u'=') || d.display.contains(QChar(0x2192))
        || d.display.contains(u',') || d.display.contains(u':') || d.display.contains(u'|'))
        return true;
    return headingCapitals(m, d) || onlyInHeadings(m, d) || labelsLines(m, d) || pieceOfLonger(m, d) || verbForm(m, d)
           || pieceOfAName(m, d.display);
}

// The article an option takes before the blank, or none when it cannot
// stand there. After "a"/"an", one of a kind: a common noun in the
// singular, with the article its own first sound takes. After a definite
// article, its own; a name only with an article the page writes it with
// ("the Berlin", "El rubén" are no options).
std::optional<QString> optionArticle(const Material &m, const Term &d, const QString &blankArticle, bool name,
                                     Language language)
{
    if (blankArticle == QLatin1String("a") || blankArticle == QLatin1String("an")) {
        const bool plural = d.number == u'p'
                            || (language == Language::English && d.number.isNull() && d.display.endsWith(u's')
                                && !d.display.endsWith(QLatin1String("ss")) && !d.display.endsWith(QLatin1String("us")));
        if (name || plural || d.display.endsWith(QLatin1String("'s")))
            return std::nullopt;
        return indefiniteArticle(d.display);
    }
    if (blankArticle.isEmpty())
        return QString();
    const QString article = articleOf(d, language);
    if (article.isEmpty() || (d.article.isEmpty() && name && !writesWithArticle(m, d.display, article)))
        return std::nullopt;
    return article;
}

// The head noun of a term of two words or more ("paro" of "paro friccional",
// "colour" of "tertiary colour", "speed" of "speed of sound"), or nothing
// when it is one word or no noun phrase ("primera guerra").
QString headNoun(const QString &key, Language language)
{
    if (!key.contains(u' '))
        return {};
    const std::vector<study_language::Tagged> tags = study_language::tag(key, language);
    if (tags.empty() || !study_language::isNounPhrase(tags, 0, tags.size() - 1, language))
        return {};
    return termKey(tags[study_language::headOf(tags, 0, tags.size() - 1, language)].word);
}

// The class a sentence of the page puts a term in when it defines it: the
// head noun its definition opens with ("container" of "A beaker is a glass
// container with a lip", "animal" of "un animal que …"; "organ" of "a kind
// of organ …"), or nothing.
QString genusOf(const Material &m, const Term &t)
{
    const Language language = m.textLanguage();
    for (int i : t.sentences) {
        const Analysed &a = m.sentences()[size_t(i)];
        if (!a.definition || a.definedKey != t.key)
            continue;
        const std::vector<study_language::Tagged> tags = study_language::tag(a.definition->definition, language);
        using text_language::Pos;
        size_t k = 0;
        QString genus;
        for (; k < tags.size(); ++k) {
            const Pos pos = tags[k].pos;
            // Adjectives before it, joined or not ("the smallest and highest
            // string instrument").
            if (pos == Pos::Determiner || pos == Pos::Number
                || (genus.isEmpty() && (pos == Pos::Adjective || (pos == Pos::Conjunction && k > 0))))
                continue;
            if (pos != Pos::Noun && pos != Pos::Adjective)
                break;
            if (pos == Pos::Noun && (genus.isEmpty() || language == Language::English))
                genus = termKey(tags[k].word);
        }
        // "a kind of …", "un tipo de …": the class is what follows.
        static const QSet<QString> kinds{QStringLiteral("kind"), QStringLiteral("type"), QStringLiteral("sort"),
                                         QStringLiteral("tipo"), QStringLiteral("clase")};
        if (kinds.contains(genus) && k + 1 < tags.size() && tags[k + 1].pos == Pos::Noun)
            genus = termKey(tags[k + 1].word);
        if (!genus.isEmpty())
            return genus;
    }
    return {};
}

// How surely the page makes a term a sibling of the answer, a thing of its
// sort: 2 when it puts them side by side (one run in a sentence, the lines of
// one list, one column of a table) or names both with one head noun and other
// words ("paro friccional", "paro estructural"); 1 when each opens a
// statement with the same verb ("Los monotremas son mamíferos", "Los
// marsupiales son mamíferos"); 0 when nothing the page writes makes them of
// one sort, or the page defines both as things of one class ("A beaker is a
// glass container …", "A flask is a glass container …").
int siblingRank(const Material &m, const Term &answer, const QString &answerHead, const QString &answerGenus,
                const Term &d)
{
    if (m.sameRun(answer.key, d.key) || (answer.group >= 0 && d.group == answer.group))
        return 2;
    if (!answerHead.isEmpty() && d.key.contains(u' ') && (u' ' + d.key + u' ').contains(u' ' + answerHead + u' ')
        && headNoun(d.key, m.textLanguage()) == answerHead)
        return 2;
    // Two terms the page defines as things of one class ("La fotosíntesis es
    // el proceso …", "La respiración celular es el proceso …") are as sure
    // siblings as the items of one list.
    const bool defined = d.defined && answer.defined;
    if (defined && !answerGenus.isEmpty() && genusOf(m, d) == answerGenus)
        return 2;
    if (d.verbs.intersects(answer.verbs))
        return 1;
    if (!defined)
        return 0;
    return answerGenus.isEmpty() ? 1 : 0;
}

// A term the course knows but the page does not write, as an option: a noun
// phrase with its head's gender and number.
std::optional<Term> knownTerm(const QString &k, Language language)
{
    const std::vector<study_language::Tagged> tags = study_language::tag(k, language);
    if (tags.empty() || !study_language::isNounPhrase(tags, 0, tags.size() - 1, language))
        return std::nullopt;
    Term d;
    d.key = termKey(k);
    d.display = k.simplified();
    const study_language::Tagged &head = tags[study_language::headOf(tags, 0, tags.size() - 1, language)];
    d.gender = head.gender;
    d.number = head.number;
    return d;
}

} // namespace

QStringList distractors(const Material &m, const Analysed &s, const Term &answer, const Cloze &blanked, bool opens,
                        bool *siblings)
{
    const auto &terms = m.terms();
    const Language language = m.textLanguage();
    // What the words around the blank ask of an option: the number
    // when it is the subject (it opens the sentence or a verb follows)
    // or a determiner or number comes before it; the gender (Spanish)
    // when a determiner or an adjective stands beside it.
    using text_language::Pos;
    const auto posAt = [&](size_t k) { return k < s.tags.size() ? s.tags[k].pos : Pos::Unknown; };
    const Pos before = blanked.first > 0 ? posAt(blanked.first - 1) : Pos::Unknown;
    const Pos after = posAt(blanked.last + 1);
    // "del", "al": a masculine singular article fused with the word before.
    const bool fused = blanked.article.isEmpty() && blanked.first > 0
                       && (s.words[blanked.first - 1].folded == QLatin1String("del")
                           || s.words[blanked.first - 1].folded == QLatin1String("al"));
    const bool agreeing =
        before == Pos::Determiner || before == Pos::Number || before == Pos::Adjective || fused;
    const bool numberMatters = opens || after == Pos::Verb || agreeing;
    const bool genderMatters =
        language == Language::Spanish && blanked.article.isEmpty() && (agreeing || after == Pos::Adjective);
    QStringList others;
    QSet<QString> otherKeys{answer.key};
    const bool abstractKind = abstractHead(answer.key, language);
    // The answer's words beside its head ("procariotas" of "células procariotas").
    QStringList qualifiers = answer.key.split(u' ');
    if (!qualifiers.isEmpty())
        qualifiers.removeAt(language == Language::Spanish ? 0 : qualifiers.size() - 1);
    qualifiers.removeIf([](const QString &w) { return w.size() < 5; });
    const Term *own = m.candidate(answer.key);
    const Term &self = own ? *own : answer;
    const QString answerHead = headNoun(answer.key, language);
    const QString answerGenus = genusOf(m, self);
    const bool answerHeads = headsAHeading(m, self);
    const bool answerName = isName(m, answer);
    const NameKind answerKind = answerName ? nameKind(m, self) : NameKind::Unknown;
    const auto consider = [&](const Term &d) {
        if (others.size() >= 3 || otherKeys.contains(d.key) || m.contains(s, d) || neverAnOption(m, d))
            return;
        // A name for a name, a concept for a concept.
        const bool name = isName(m, d);
        if (name != answerName
            || (unitLike(d.display) && !unitLike(answer.display)) || (inCapitals(d.display) && !inCapitals(answer.display)))
            return;
        // Among names, someone for someone and a place for a place.
        if (answerKind != NameKind::Unknown) {
            const NameKind kind = nameKind(m, d);
            if (kind != NameKind::Unknown && kind != answerKind)
                return;
        }
        // Nor, for the subject of the sentence, a term the page gives the
        // answer's qualifier: a sentence about it names the word that
        // qualifies the answer ("Las bacterias son organismos procariotas"
        // for "Las células procariotas no tienen núcleo"), so the blank
        // would read true with it too.
        for (int i : opens ? d.sentences : std::vector<int>{}) {
            const Analysed &about = m.sentences()[size_t(i)];
            if (!m.opensWith(about, d))
                continue;
            for (const QString &w : qualifiers)
                if (about.key.contains(u' ' + w + u' '))
                    return;
        }
        // Unless the page puts them side by side or names both with one
        // head, not a term of another head (a process for a thing) nor a
        // heading's term for a term under it ("Las partes", "El volcán"
        // beside "La chimenea").
        const int rank = siblingRank(m, self, answerHead, answerGenus, d);
        if (rank < 2 && (abstractHead(d.key, language) != abstractKind || (headsAHeading(m, d) && !answerHeads)))
            return;
        if ((numberMatters && d.number != answer.number) || (genderMatters && d.gender != answer.gender))
            return;
        // A name, by how the page writes it or by what the analyser knows of
        // it ("Rubén", "Richard"), takes no article the page does not give it
        // ("the Berlin", "El rubén") and keeps its capital.
        const std::optional<QString> article = optionArticle(m, d, blanked.article, name, language);
        if (!article)
            return;
        // Stems last: the dearest test. Terms of one run may share their
        // head ("la depresión del Ebro", "la depresión del Guadalquivir").
        for (const QString &k : otherKeys)
            if (rank > 0 ? oneTermTwice(d.key, k, language) : formsOfOne(d.key, k, language))
                return;
        otherKeys.insert(d.key);
        // A name keeps the capital it is written with.
        others << optionText(d, *article, opens, name);
    };
    // The surest siblings first: the page's terms beside the answer or of
    // its head, then the notebook's of the same document and the course's
    // of its head, then the page's terms opening a statement with its verb
    // or defined as things of its class. Only then the page's terms that
    // matter (subjects first for a blank that opens the sentence), then the
    // notebook's of the same document, then the page's that recur, then its
    // others; never another document's.
    const auto known = [&](int rank) {
        for (const QString &k : m.absentKnown()) {
            if (others.size() >= 3)
                break;
            if (!m.onRelatedPage(termKey(k)))
                continue;
            if (const std::optional<Term> d = knownTerm(k, language))
                if (siblingRank(m, self, answerHead, answerGenus, *d) >= rank)
                    consider(*d);
        }
    };
    for (const int wanted : {2, 1}) {
        for (const Term &d : m.candidates())
            if (siblingRank(m, self, answerHead, answerGenus, d) == wanted)
                consider(d);
        for (const Term &d : terms)
            if (siblingRank(m, self, answerHead, answerGenus, d) == wanted)
                consider(d);
        if (wanted == 2) {
            for (const Term &d : m.notebookTerms())
                if (d.sameDocument && siblingRank(m, self, answerHead, answerGenus, d) == 2)
                    consider(d);
            known(2);
        }
    }
    // Two siblings make an item of their own; a term of another kind beside
    // them would be the one a student rules out first.
    if (siblings)
        *siblings = others.size() >= 2;
    if (others.size() >= 2)
        return others;
    QString frame;
    if (blanked.first > 0)
        frame = s.words[blanked.first - 1].folded;
    for (const Term &d : terms)
        if ((opens && d.subject) || (!frame.isEmpty() && d.after.contains(frame) && (d.strong || d.df >= 2)))
            consider(d);
    if (opens)
        for (const Term &d : m.notebookTerms())
            if (d.sameDocument)
                consider(d);
    for (const Term &d : terms)
        if (d.strong || d.known || d.subject)
            consider(d);
    for (const Term &d : m.notebookTerms())
        if (d.sameDocument)
            consider(d);
    for (const Term &d : terms)
        if (d.df >= 2)
            consider(d);
    // A short page says each thing once: its other terms last.
    for (const Term &d : terms)
        consider(d);
    known(0);
    return others;
}

} // namespace quiz_options
