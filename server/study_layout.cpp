#include "study_layout.h"

#include "study_language.h"
#include "text/text_analysis.h"
#include "study_text.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace study_layout {

using text_language::Pos;
using text_analysis::Language;

namespace {

QString fold(const QString &text) { return text_analysis::fold(text); }

// The line without a list bullet in front.
QString unbulleted(const QString &line)
{
    static const QRegularExpression bullet(QStringLiteral("^\\s*(?:[-–•*·]\\s+)"));
    QString out = line;
    out.remove(bullet);
    return out.trimmed();
}

// "Ana Ruiz", "Dr. Smith": a few words, each opening with a capital, no stop.
bool isName(const QString &text)
{
    const std::vector<text_analysis::Word> ws = text_analysis::words(text);
    if (ws.empty() || ws.size() > 4 || text.endsWith(u'.'))
        return false;
    return std::all_of(ws.begin(), ws.end(), [&](const text_analysis::Word &w) { return text[w.start].isUpper(); });
}

Language languageOf(const QString &text);

// A list of items rather than a statement: "a, b, c and d", or three or more
// phrases each opening with a bare noun ("fin del Antiguo Régimen, ascenso
// de la burguesía y difusión del liberalismo"), which name parts, not one
// thing.
bool isList(const QString &written)
{
    // An aside in brackets lists examples of one thing, not the parts.
    static const QRegularExpression aside(QStringLiteral("\\([^()]*\\)"));
    const QString text = QString(written).remove(aside);
    static const QRegularExpression joints(QStringLiteral(",|\\by\\b|\\band\\b|\\be\\b"));
    const QStringList pieces = text.split(joints, Qt::SkipEmptyParts);
    if (pieces.size() < 3)
        return false;
    qsizetype words = 0;
    for (const QString &p : pieces)
        words += qsizetype(text_analysis::words(p).size());
    if (text.count(u',') >= 2 && words <= 3 * pieces.size())
        return true;
    const Language language = languageOf(text);
    return std::all_of(pieces.begin(), pieces.end(), [&](const QString &p) {
        const std::vector<study_language::Tagged> tags = study_language::tag(p.trimmed(), language);
        return tags.size() >= 2 && tags.front().pos == Pos::Noun;
    });
}

Language languageOf(const QString &text) { return text_analysis::languageOf(text, Language::Spanish); }

// The line that opens a slide's speaker notes, alone or with the first note
// after it ("Notas del orador: preguntar a la clase …").
bool isNotesMarker(const QString &line)
{
    const QString folded = fold(line).trimmed().toLower();
    return folded == QLatin1String("notas del orador:") || folded == QLatin1String("notas del orador")
           || folded == QLatin1String("speaker notes:") || folded == QLatin1String("speaker notes")
           || folded.startsWith(QLatin1String("notas del orador: ")) || folded.startsWith(QLatin1String("speaker notes: "));
}

// "Mr. D. Okafor", "Prof.ª Marta Iglesias": a few words, each longer one
// opening with a capital, without a final stop.
bool isPersonLine(const QString &line)
{
    const std::vector<text_analysis::Word> ws = text_analysis::words(line);
    if (ws.size() < 2 || ws.size() > 5 || line.endsWith(u'.'))
        return false;
    int capitals = 0;
    for (const text_analysis::Word &w : ws) {
        const bool capital = line[w.start].isUpper();
        if (w.end - w.start >= 3 && !capital)
            return false;
        capitals += capital;
    }
    return capitals >= 2;
}

// A line under a title that only says where the document belongs: a
// separator of furniture, a figure (course, year, unit), "Label: Name" or a
// person's name.
bool isFurnitureLine(const QString &line, const QString &label)
{
    if (!label.isEmpty() || isPersonLine(line))
        return true;
    if (line.endsWith(u'.') || line.endsWith(u'?') || line.endsWith(u'!'))
        return false;
    return line.contains(QStringLiteral(" · ")) || line.contains(QStringLiteral(" — ")) || line.contains(QStringLiteral(" | "))
           || std::any_of(line.begin(), line.end(), [](QChar c) { return c.isDigit(); });
}

bool isStatement(const QString &line);

// A line of a document's furniture by its form alone, so that it is known
// where it stands once (the first page's footer): short parts joined by
// " · " with no sentence among them; a page word without its number after
// such a separator ("… · pág."); the name of a school or a department on a
// short line that states nothing.
bool isFurnitureByForm(const QString &line)
{
    const QString folded = fold(line).toLower();
    static const QRegularExpression pageWord(
        QStringLiteral("(?:^|[·|—–-])\\s*(?:(?:pag|pags|pagina|page)\\.?|pp?\\.)\\s*(?:\\d+\\s*)?$"));
    if (!line.contains(u'=') && pageWord.match(folded).hasMatch())
        return true;
    if (line.endsWith(u'.') || line.endsWith(u'!') || line.endsWith(u'?'))
        return false;
    const auto shortParts = [](const QStringList &parts) {
        return parts.size() >= 3 && std::all_of(parts.begin(), parts.end(), [](const QString &p) {
                   return !p.contains(u'=') && text_analysis::words(p).size() <= 5;
               });
    };
    if (shortParts(line.split(QStringLiteral(" · "))))
        return true;
    // Dashes join a header's parts too ("Biology 10 - Mr. Okafor - 14
    // March"), when one part names a teacher or a date: dashes also join an
    // outline's steps, which name neither.
    static const QRegularExpression dash(QStringLiteral("\\s+[-–—]\\s+"));
    static const QRegularExpression teacherOrDate(QStringLiteral(
        "^(?:(?:mr|mrs|ms|miss|dr|prof|profa|prof\\.a|profesora?|teacher|sr|sra|srta)\\.?\\s+\\p{L}"
        "|\\d{1,2}\\s*(?:de\\s+)?(?:jan|feb|mar|apr|may|jun|jul|aug|sep|oct|nov|dec|ene|abr|ago|dic)\\p{L}*\\b"
        "|(?:jan|feb|mar|apr|may|jun|jul|aug|sep|oct|nov|dec)\\p{L}*\\s+\\d{1,2}\\b"
        "|\\d{1,2}[/.]\\d{1,2}(?:[/.]\\d{2,4})?$)"),
        QRegularExpression::UseUnicodePropertiesOption);
    const QStringList dashed = line.split(dash);
    if (shortParts(dashed) && std::any_of(dashed.begin(), dashed.end(), [](const QString &p) {
            return teacherOrDate.match(fold(p).toLower().trimmed()).hasMatch();
        }))
        return true;
    static const QRegularExpression institution(
        QStringLiteral("\\b(?:colegio|instituto|ies|escuela|liceo|universidad|facultad|departamento|dpto|school|"
                       "academy|college|university|faculty|department|dept)\\b"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch named = institution.match(line);
    if (!named.hasMatch() || text_analysis::words(line).size() > 10)
        return false;
    // The institution's word as a name: written with its capital.
    return line[named.capturedStart()].isUpper() && !isStatement(line);
}

// A statement: it stops, or has a verb the analyser knows.
bool isStatement(const QString &line)
{
    if (line.endsWith(u'.') || line.endsWith(u'!') || line.endsWith(u'?'))
        return true;
    const std::vector<study_language::Tagged> tags = study_language::tag(line, languageOf(line));
    return std::any_of(tags.begin(), tags.end(), [](const study_language::Tagged &t) { return t.pos == Pos::Verb; });
}

} // namespace

std::vector<Line> lines(const QString &text)
{
    std::vector<Line> out;
    qsizetype start = 0;
    while (start <= text.size()) {
        qsizetype end = text.indexOf(u'\n', start);
        if (end < 0)
            end = text.size();
        qsizetype s = start;
        qsizetype e = end;
        while (s < e && text_analysis::isSpace(text[s]))
            ++s;
        while (e > s && text_analysis::isSpace(text[e - 1]))
            --e;
        if (e > s)
            out.push_back({s, e, Role::Content, {}});
        start = end + 1;
    }
    return out;
}

Characters charactersOf(const QString &text)
{
    Characters out;
    for (QChar c : text) {
        if (c.isLetter())
            ++out.letters;
        else if (!c.isSpace())
            ++out.others;
    }
    return out;
}

bool isCalculation(const QString &text)
{
    if (text.contains(u'='))
        return true;
    const Characters c = charactersOf(text);
    return c.others > c.letters;
}

bool definesAfterColon(const QString &term, const QString &definition, Language language)
{
    const QString d = definition.trimmed();
    // A word that can only be a verb labels what follows ("Remember:", "Find:").
    const std::vector<text_analysis::Word> termWords = text_analysis::words(term);
    if (termWords.size() == 1) {
        const QString written = term.trimmed();
        QList<text_language::Reading> rs = text_language::readings(written, language);
        if (rs.isEmpty())
            rs = text_language::readings(written.toLower(), language);
        if (!rs.isEmpty() && std::all_of(rs.begin(), rs.end(), [](const text_language::Reading &r) { return r.pos == Pos::Verb; }))
            return false;
    }
    if (d.isEmpty() || d.front().isDigit() || isCalculation(d) || isList(d) || isOutline(d) || text_analysis::words(d).size() < 3)
        return false;
    if (!study_language::isNounPhrase(term, language))
        return false;
    // A noun phrase, which may go on in a relative clause, never a statement.
    const std::vector<study_language::Tagged> tags = study_language::tag(d, language);
    size_t at = 0;
    while (at < tags.size() && tags[at].pos == Pos::Determiner)
        ++at;
    if (at >= tags.size() || !(tags[at].pos == Pos::Noun || tags[at].pos == Pos::Adjective || tags[at].pos == Pos::Unknown))
        return false;
    static const QSet<QString> relatives = {QStringLiteral("que"), QStringLiteral("that"), QStringLiteral("which"),
                                            QStringLiteral("who"), QStringLiteral("donde"), QStringLiteral("where"),
                                            QStringLiteral("cuyo"), QStringLiteral("cuya"), QStringLiteral("whose")};
    // Words between two tags: a comma, a conjunction or a preposition joins
    // phrases; nothing between a noun and an article means a word the
    // analyser took for a noun is a verb ("la Mesta era un impuesto").
    static const QSet<QString> joins = {QStringLiteral("y"), QStringLiteral("e"), QStringLiteral("o"),
                                        QStringLiteral("u"), QStringLiteral("ni"), QStringLiteral("and"),
                                        QStringLiteral("or"), QStringLiteral("nor"), QStringLiteral("but"),
                                        QStringLiteral("pero")};
    const auto joined = [&](size_t i) {
        return tags[i - 1].pos == Pos::Preposition || tags[i - 1].pos == Pos::Conjunction
               || joins.contains(fold(tags[i - 1].word).toLower())
               || QStringView(d).mid(tags[i - 1].end, tags[i].start - tags[i - 1].end).trimmed().size() > 0;
    };
    for (size_t i = at; i < tags.size(); ++i) {
        if (relatives.contains(fold(tags[i].word).toLower())) {
            // The relative clause has one verb, or verbs joined: a second
            // verb after a noun with nothing joining them is the main
            // clause's ("el magma que sale al exterior se llama lava").
            bool verb = false;
            bool phrase = false;
            for (size_t j = i + 1; j < tags.size(); ++j) {
                if (tags[j].pos == Pos::Conjunction || joins.contains(fold(tags[j].word).toLower())
                    || relatives.contains(fold(tags[j].word).toLower())
                    || QStringView(d).mid(tags[j - 1].end, tags[j].start - tags[j - 1].end).contains(u',')) {
                    verb = phrase = false;
                } else if (tags[j].pos == Pos::Verb) {
                    // Only a word that can be nothing but a verb, or one a
                    // clitic pronoun shows to be one ("se llama"), not "sound
                    // waves".
                    const QList<text_language::Reading> rs = text_language::readings(tags[j].word.toLower(), language);
                    const bool surely = tags[j - 1].pos == Pos::Pronoun
                                        || (!rs.isEmpty() && std::all_of(rs.begin(), rs.end(), [](const text_language::Reading &r) {
                                               return r.pos == Pos::Verb;
                                           }));
                    if (verb && phrase && surely)
                        return false;
                    verb = true;
                    phrase = false;
                } else if (tags[j].pos != Pos::Pronoun && tags[j].pos != Pos::Adverb) {
                    phrase = true;
                }
            }
            return true;
        }
        if (tags[i].pos == Pos::Verb)
            return false;
        if (i > at && tags[i].pos == Pos::Determiner && tags[i - 1].pos == Pos::Noun && !joined(i))
            return false;
    }
    return true;
}

namespace {

// Whether any of a label's words (up to three) is one of a class.
bool labelHasOneOf(const QString &label, const QSet<QString> &words)
{
    const QStringList parts = fold(label).toLower().split(u' ', Qt::SkipEmptyParts);
    return parts.size() <= 3 && std::any_of(parts.begin(), parts.end(), [&](const QString &w) { return words.contains(w); });
}

} // namespace

bool namesAnAnswer(const QString &label)
{
    static const QSet<QString> answers = {
        QStringLiteral("answer"),    QStringLiteral("answers"),    QStringLiteral("result"),
        QStringLiteral("results"),   QStringLiteral("solution"),   QStringLiteral("solutions"),
        QStringLiteral("respuesta"), QStringLiteral("respuestas"), QStringLiteral("resultado"),
        QStringLiteral("resultados"), QStringLiteral("solucion"),  QStringLiteral("soluciones")};
    return labelHasOneOf(label, answers);
}

bool namesATask(const QString &label)
{
    // The whole label, not one of its words: "Task" labels, "Task force" names.
    static const QSet<QString> tasks = {
        QStringLiteral("exit ticket"), QStringLiteral("entry ticket"), QStringLiteral("homework"),
        QStringLiteral("task"),        QStringLiteral("given"),        QStringLiteral("find"),
        QStringLiteral("datos"),       QStringLiteral("incognita"),    QStringLiteral("se pide"),
        QStringLiteral("ticket de salida"), QStringLiteral("ticket de entrada"), QStringLiteral("deberes"),
        QStringLiteral("tarea"),       QStringLiteral("actividad"),    QStringLiteral("ejercicio")};
    return tasks.contains(fold(label).toLower().simplified());
}

bool namesAPartOfTheWork(const QString &label)
{
    // The parts of a worked example or of a guide's advice: what comes out,
    // what is wrong and what is right, an outline, an equation.
    static const QSet<QString> parts = {
        QStringLiteral("working"),    QStringLiteral("workings"),    QStringLiteral("mistake"),
        QStringLiteral("mistakes"),   QStringLiteral("error"),       QStringLiteral("errors"),
        QStringLiteral("correction"), QStringLiteral("correct"),     QStringLiteral("incorrect"),
        QStringLiteral("wrong"),      QStringLiteral("outline"),     QStringLiteral("scheme"),
        QStringLiteral("equation"),   QStringLiteral("check"),       QStringLiteral("planteamiento"),
        QStringLiteral("comprobacion"), QStringLiteral("errores"),   QStringLiteral("equivocacion"),
        QStringLiteral("correccion"), QStringLiteral("correcta"),    QStringLiteral("correcto"),
        QStringLiteral("incorrecta"), QStringLiteral("incorrecto"),  QStringLiteral("esquema"),
        QStringLiteral("ecuacion")};
    return namesAnAnswer(label) || labelHasOneOf(label, parts);
}

bool labelsARemark(const QString &label)
{
    static const QSet<QString> remarks = {
        QStringLiteral("nota"),      QStringLiteral("notas"),      QStringLiteral("note"),
        QStringLiteral("notes"),     QStringLiteral("nb"),         QStringLiteral("ojo"),
        QStringLiteral("recuerda"),  QStringLiteral("recuerden"),  QStringLiteral("recordad"),
        QStringLiteral("remember"),  QStringLiteral("importante"), QStringLiteral("important"),
        QStringLiteral("tip"),       QStringLiteral("tips"),       QStringLiteral("consejo"),
        QStringLiteral("truco"),     QStringLiteral("hint"),       QStringLiteral("warning"),
        QStringLiteral("aviso"),     QStringLiteral("cuidado"),    QStringLiteral("atencion"),
        QStringLiteral("careful"),   QStringLiteral("observacion"), QStringLiteral("error"),
        QStringLiteral("errores"),   QStringLiteral("mistake"),    QStringLiteral("wrong"),
        QStringLiteral("correct"),   QStringLiteral("incorrect"),  QStringLiteral("correcto"),
        QStringLiteral("correcta"),  QStringLiteral("incorrecto"), QStringLiteral("incorrecta")};
    return remarks.contains(fold(label).toLower().remove(u'.').trimmed());
}

QString exampleOpening(const QString &line)
{
    // The words of worked examples and exercises, with a number or a mark
    // after them: "Example 1:", "Ejemplo resuelto 2.", "Problem:", "Ejercicio 3)".
    static const QRegularExpression opening(QStringLiteral(
        "^\\W*(?<word>(?:worked )?examples?|ejemplos?(?: resueltos?)?|problems?|problemas?|exercises?|ejercicios?|"
        "(?:caso|supuesto) practico)\\s*(?:\\d+[a-z]?|[ivx]+)?\\s*(?:[:.)\\-–—]|$)"));
    const QRegularExpressionMatch m = opening.match(fold(line).toLower());
    return m.hasMatch() ? m.captured(u"word") : QString();
}

bool isOutline(const QString &text)
{
    return text.contains(QChar(0x2192)) || text.contains(QChar(0x21D2)) || text.contains(QLatin1String("->"))
           || text.contains(QLatin1String("=>"));
}

QString labelOf(const QString &line, const QStringList &labelsElsewhere, Language language)
{
    const QString text = unbulleted(line);
    // "Paso 2: …", "Ejemplo 1", "Capítulo 3. …", "Step 1", "Unit 3".
    static const QRegularExpression numbered(QStringLiteral(
        "^(\\p{L}[\\p{L}\\p{M}]*)\\s+(?:\\d+[a-z]?|[IVX]+)(?:\\s*[:.)]\\s*(?<rest>.*)|\\s*)$"),
        QRegularExpression::UseUnicodePropertiesOption);
    // Words after a label that make a statement of their own are content
    // with a heading in front ("Tema 1. La célula es …"), unless they are a
    // calculation.
    const auto statesAfter = [&](const QString &rest) {
        return text_analysis::words(rest).size() >= 8 && !isCalculation(rest) && isStatement(rest);
    };
    if (const QRegularExpressionMatch m = numbered.match(text);
        m.hasMatch() && (!statesAfter(m.captured(u"rest")) || namesATask(m.captured(1)))) {
        const QString word = m.captured(1);
        const std::vector<study_language::Tagged> tags = study_language::tag(word, language);
        if (!tags.empty() && tags.front().pos != Pos::Determiner && tags.front().pos != Pos::Preposition)
            return fold(word).toLower();
    }
    // "Datos: d = 100 m", "Solución:", "Given: …", "Profesora: Ana Ruiz".
    static const QRegularExpression colon(QStringLiteral(
        "^(\\p{L}[\\p{L}\\p{M}'’\\-]*(?:\\s+[\\p{L}\\p{M}'’\\-]+){0,2})\\s*:\\s*(.*)$"),
        QRegularExpression::UseUnicodePropertiesOption);
    const QRegularExpressionMatch m = colon.match(text);
    if (!m.hasMatch()) {
        // A heading that ends in a colon and opens a list ("Tipos de
        // instrumentos de medida:", "Uses of the apostrophe:"): it names
        // what follows and says nothing of its own.
        if (text.endsWith(u':') && text_analysis::words(text).size() <= 8)
            return fold(text.chopped(1)).toLower().trimmed();
        return {};
    }
    const QString term = m.captured(1);
    const QString rest = m.captured(2).trimmed();
    const QString key = fold(term).toLower();
    // Values, a calculation, a name or a list of parts after it: a label.
    if (rest.isEmpty() || labelsElsewhere.contains(key) || rest.front().isDigit() || isCalculation(rest) || isName(rest)
        || isList(rest) || isOutline(rest) || namesATask(key))
        return key;
    // A worked example's answer or result, a mistake and its correction: a
    // label whatever follows, unless it is the one word that what follows
    // defines ("Equation: a statement that …"); "Correct version", "Common
    // mistake" name no term.
    if (namesAPartOfTheWork(key) && (key.contains(u' ') || !definesAfterColon(term, rest, language)))
        return key;
    // A word that can only be a verb labels whatever follows ("Remember: …").
    const QList<text_language::Reading> readings = text_language::readings(term.toLower(), language);
    const bool verbOnly = !readings.isEmpty() && std::all_of(readings.begin(), readings.end(), [](const text_language::Reading &r) {
        return r.pos == Pos::Verb;
    });
    if (!verbOnly && statesAfter(rest))
        return {};
    if (definesAfterColon(term, rest, language))
        return {};
    return key;
}

std::optional<study_text::Definition> definitionIn(const QString &plain, Language language)
{
    std::optional<study_text::Definition> d = study_text::definition(plain);
    if (!d)
        return std::nullopt;
    if (!study_language::isNounPhrase(d->term, language) || isCalculation(d->definition) || isList(d->definition)
        || isOutline(d->definition))
        return std::nullopt;
    // "X: …"
    const QString text = unbulleted(plain);
    const qsizetype at = text.indexOf(d->term);
    if (at >= 0 && at <= 3) {
        qsizetype after = at + d->term.size();
        while (after < text.size() && text[after].isSpace())
            ++after;
        if (after < text.size() && text[after] == u':')
            return definesAfterColon(d->term, text.mid(after + 1), language) && !labelsARemark(d->term) ? d : std::nullopt;
    }
    // "… called X …": the phrase the naming word follows is the definition.
    static const QRegularExpression naming(QStringLiteral(
        "\\b(?:called|known as|llamad[oa]s?|denominad[oa]s?|conocid[oa]s? como)\\s+"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = naming.match(plain);
    const qsizetype termAt = plain.indexOf(d->term, m.hasMatch() ? m.capturedEnd() : 0);
    if (!m.hasMatch() || termAt != m.capturedEnd())
        return d;
    static const QSet<QString> pointers = {QStringLiteral("this"), QStringLiteral("these"), QStringLiteral("that"),
                                           QStringLiteral("those"), QStringLiteral("it"), QStringLiteral("este"),
                                           QStringLiteral("esta"), QStringLiteral("estos"), QStringLiteral("estas"),
                                           QStringLiteral("ese"), QStringLiteral("esa"), QStringLiteral("esos"),
                                           QStringLiteral("esas"), QStringLiteral("dicho"), QStringLiteral("dicha"),
                                           QStringLiteral("esto"), QStringLiteral("eso")};
    const std::vector<study_language::Tagged> tags = study_language::tag(plain.left(m.capturedStart()), language);
    // "X is called Y": the subject defines; it points back when it opens
    // with "this", "esto" ….
    static const QSet<QString> copulas = {QStringLiteral("is"), QStringLiteral("are"), QStringLiteral("was"),
                                          QStringLiteral("were"), QStringLiteral("es"), QStringLiteral("son"),
                                          QStringLiteral("se")};
    if (!tags.empty() && copulas.contains(fold(tags.back().word).toLower()))
        return pointers.contains(fold(tags.front().word).toLower()) ? std::nullopt : d;
    qsizetype first = qsizetype(tags.size());
    for (qsizetype i = qsizetype(tags.size()) - 1; i >= 0; --i) {
        const Pos p = tags[size_t(i)].pos;
        if (p == Pos::Noun || p == Pos::Adjective || p == Pos::Unknown || p == Pos::Number
            || (p == Pos::Determiner && i + 1 < qsizetype(tags.size())))
            first = i;
        else
            break;
        if (p == Pos::Determiner)
            break;
    }
    if (first >= qsizetype(tags.size()))
        return std::nullopt;
    if (pointers.contains(fold(tags[size_t(first)].word).toLower()))
        return std::nullopt;
    size_t from = size_t(first);
    while (from < tags.size() && tags[from].pos == Pos::Determiner)
        ++from;
    if (from >= tags.size())
        return std::nullopt;
    QString definition = plain.mid(tags[from].start, tags.back().end - tags[from].start);
    // What follows the term when it goes on about it: "… that float on the mantle".
    static const QRegularExpression relative(QStringLiteral("^\\s+(?:that|which|who|que)\\s+(.*?)[.;!…]*$"),
                                             QRegularExpression::CaseInsensitiveOption);
    const QString tail = plain.mid(termAt + d->term.size());
    if (relative.match(tail).hasMatch())
        definition += u' ' + tail.trimmed();
    d->definition = definition.trimmed();
    while (!d->definition.isEmpty() && QStringLiteral(".;!…").contains(d->definition.back()))
        d->definition.chop(1);
    d->article.clear();
    // The term's number decides "What are …": "tectonic plates".
    const std::vector<study_language::Tagged> termTags = study_language::tag(d->term, language);
    if (!termTags.empty())
        d->plural = termTags[study_language::headOf(termTags, 0, termTags.size() - 1, language)].number == u'p';
    return d;
}

bool isCourseLogistics(const QString &plain)
{
    static const QRegularExpression cue(QStringLiteral(
        // a page or an exercise of the book
        "\\b(?:pagina|paginas|pag|pags|page|pages|pp?)\\.?\\s*\\d+"
        "|\\b(?:ejercicios?|actividad(?:es)?|problemas?|preguntas?|exercises?|problems?|questions?|activit(?:y|ies)|"
        "tasks?|worksheets?)\\s+\\d+"
        // homework, and what is due when
        "|\\b(?:tarea|tareas|deberes|homework|hw|due (?:on|by|next|this|friday|monday|tuesday|wednesday|thursday))\\b"
        // an exam of the course, a chapter of the book, a class that is not held
        "|\\b(?:midterms?|ch\\.\\s*\\d+|no class|no hay clase)\\b"
        // what today's class covers
        "|(?:^|\\s)(?:hoy|today):"
        "|\\bpara (?:manana|el (?:lunes|martes|miercoles|jueves|viernes|sabado|domingo))\\b|\\bfor tomorrow\\b"
        // a day of the week
        "|\\b(?:lunes|martes|miercoles|jueves|viernes|sabado|domingo|monday|tuesday|wednesday|thursday|friday|"
        "saturday|sunday)s?\\b|\\b(?:tue|tues|thu|thur|thurs|fri)\\b"
        // a day of a month without its year: a date of the course, not of history
        "|\\b\\d{1,2} de (?:enero|febrero|marzo|abril|mayo|junio|julio|agosto|septiembre|setiembre|octubre|noviembre|"
        "diciembre)\\b(?! de \\d)"
        "|\\b(?:january|february|march|april|june|july|august|september|october|november|december) \\d{1,2}\\b(?!,? \\d{4})"));
    return cue.match(fold(plain).toLower()).hasMatch();
}

Layout::Layout(const QString &text, std::optional<Language> given) : _lines(lines(text))
{
    const Language language = given ? *given : languageOf(text.left(6000));
    // Labels first, each line alone; then again knowing the others, so that
    // a word that labels two lines labels both.
    QStringList found;
    for (const Line &l : _lines) {
        const QString label = labelOf(text.mid(l.start, l.end - l.start), {}, language);
        if (!label.isEmpty() && !found.contains(label))
            found << label;
    }
    bool notes = false;
    bool firstRow = true;
    for (size_t i = 0; i < _lines.size(); ++i) {
        Line &l = _lines[i];
        const QString line = text.mid(l.start, l.end - l.start);
        if (notes) {
            l.role = Role::SpeakerNotes;
            continue;
        }
        if (isNotesMarker(line)) {
            l.role = Role::NotesMarker;
            // The import's own words ("Notas del orador") are never a term.
            const QString marker = fold(line).toLower().section(u':', 0, 0).trimmed();
            if (!_labels.contains(marker))
                _labels << marker;
            notes = true;
            continue;
        }
        if (line.contains(QStringLiteral(" | "))) {
            l.role = Role::TableRow;
            // A table's first row names its columns: labels, not terms.
            if (firstRow)
                for (const QString &cell : line.split(QStringLiteral(" | ")))
                    if (!cell.trimmed().isEmpty() && !_labels.contains(fold(cell).toLower().trimmed()))
                        _labels << fold(cell).toLower().trimmed();
            firstRow = false;
            continue;
        }
        firstRow = true;
        l.label = labelOf(line, found, language);
        if (!l.label.isEmpty()) {
            l.role = Role::Label;
            if (!_labels.contains(l.label))
                _labels << l.label;
        }
    }
    markWorkedExamples(text);
    // A title page: a title over a few lines none of which states anything,
    // and each of which is furniture. Under it a person's name tells a title
    // whose words the analyser may read as a verb ("Energy Flow …").
    const auto lineAt = [&](size_t i) { return text.mid(_lines[i].start, _lines[i].end - _lines[i].start); };
    const auto signedTitle = [&] {
        const QString first = lineAt(0);
        if (first.endsWith(u'.') || first.endsWith(u'!') || first.endsWith(u'?'))
            return false;
        for (size_t i = 1; i < _lines.size(); ++i)
            if (_lines[i].role == Role::Content && isPersonLine(lineAt(i)))
                return true;
        return false;
    };
    // The speaker notes under a title slide are not of the slide.
    size_t shown = 0;
    while (shown < _lines.size() && _lines[shown].role != Role::NotesMarker)
        ++shown;
    if (shown >= 2 && shown <= 5
        && ((_lines.front().role == Role::Content && !isStatement(lineAt(0)))
            || ((_lines.front().role == Role::Content || _lines.front().role == Role::Label) && signedTitle()))) {
        bool titlePage = true;
        for (size_t i = 1; i < shown && titlePage; ++i) {
            const QString line = text.mid(_lines[i].start, _lines[i].end - _lines[i].start);
            titlePage = _lines[i].role != Role::Content ? _lines[i].role == Role::Label
                                                       : !isStatement(line) && isFurnitureLine(line, {});
        }
        if (titlePage)
            for (size_t i = 1; i < shown; ++i)
                _lines[i].role = Role::TitleFurniture;
    }
    for (Line &l : _lines)
        if (l.role == Role::Content && isFurnitureByForm(text.mid(l.start, l.end - l.start)))
            l.role = Role::Furniture;
}

void Layout::markWorkedExamples(const QString &text)
{
    // A worked example runs from the line that opens it through its data,
    // steps and working (labelled lines, calculations, outlines, table
    // rows) to the line that gives its answer or result; a line that states
    // anything else ends it. Its sentences speak of that example's numbers,
    // never of the subject.
    bool inExample = false;
    for (Line &l : _lines) {
        const QString line = text.mid(l.start, l.end - l.start);
        const QString opens = l.role == Role::Content || l.role == Role::Label ? exampleOpening(line) : QString();
        if (!opens.isEmpty()) {
            if (l.role == Role::Content)
                l.role = Role::Example;
            if (!_labels.contains(opens))
                _labels << opens;
            inExample = true;
            continue;
        }
        if (!inExample)
            continue;
        if (l.role == Role::Label) {
            // The answer given ends it; "Solución:" alone opens the working.
            const qsizetype colon = line.indexOf(u':');
            if (namesAnAnswer(l.label) && colon >= 0 && !line.mid(colon + 1).trimmed().isEmpty())
                inExample = false;
            continue;
        }
        if (l.role != Role::Content)
            continue;
        if (isCalculation(line) || isOutline(line))
            l.role = Role::Example;
        else
            inExample = false;
    }
}

bool Layout::isContent(qsizetype start, qsizetype end) const
{
    for (const Line &l : _lines)
        if (l.end > start && l.start < end && l.role != Role::Content)
            return false;
    return true;
}

Role Layout::roleAt(qsizetype position) const
{
    for (const Line &l : _lines)
        if (position >= l.start && position <= l.end)
            return l.role;
    return Role::Content;
}

} // namespace study_layout
