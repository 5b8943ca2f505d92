/*
 * Tells whether an answer that uses a reference's words has put them in another relation: two
 * terms trading roles, the ends of a movement or the sides of a division exchanged, another
 * arithmetic operation, a factor added, or the pieces of two statements recombined. Each test
 * takes both texts as clauses already read into tokens, and compares roots, so that inflected
 * forms of one word match. Most of the work is done on parts, the stretches of a clause between
 * joining words; a part of the answer is set against the reference part that shares the most roots
 * with it, or traced back to the parts its roots come from. The tests keep no state between calls,
 * apart from constant word tables, and depend on no order among themselves.
 */
#include "study_grade_relations.h"

#include "study_grade_reading.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cstdlib>

namespace study_grade_relations {

using text_analysis::Language;
using study_grade_reading::Clause;
using study_grade_reading::Token;
using study_grade_reading::clausesOf;
using study_grade_reading::posOf;
using study_grade_reading::rootsOf;

// Compares the folded form, so "Y" or "And" in the text must already have been folded to match.
// "pero" and "but" cut parts here, while the narrower list in coordinated leaves them out, since
// they do not make one phrase of two terms.
bool joinsParts(const Token &t)
{
    static const QSet<QString> joins = {QStringLiteral("y"),  QStringLiteral("e"),   QStringLiteral("o"),
                                        QStringLiteral("u"),  QStringLiteral("and"), QStringLiteral("or"),
                                        QStringLiteral("pero"), QStringLiteral("but")};
    return joins.contains(t.folded);
}

namespace {

// Cuts the clauses into parts at each joining word, which itself goes into no part; a clause's end
// cuts too, so no part spans two clauses. No part returned is empty. listItems repeats this
// cutting to give one flag per part, so a change to either must be made in both.
std::vector<std::vector<Token>> partsOf(const std::vector<Clause> &clauses)
{
    std::vector<std::vector<Token>> out;
    for (const Clause &c : clauses) {
        out.emplace_back();
        for (const Token &t : c.tokens) {
            if (joinsParts(t)) {
                // A joining word that opens a clause or follows another one finds the current part
                // still empty, and goes on using it instead of starting a second.
                if (!out.back().empty())
                    out.emplace_back();
                continue;
            }
            out.back().push_back(t);
        }
        // A clause without tokens, or one that ends in a joining word, leaves an empty part at the
        // back.
        if (out.back().empty())
            out.pop_back();
    }
    return out;
}

// For each part of partsOf, whether it is an item of a list: it has no
// verb, and its clause has commas and no word of order ("first", "then",
// "luego"), so that the items may come in any order.
std::vector<bool> listItems(const std::vector<Clause> &clauses, Language language)
{
    static const QSet<QString> order = {QStringLiteral("first"),   QStringLiteral("then"),     QStringLiteral("finally"),
                                        QStringLiteral("next"),    QStringLiteral("last"),     QStringLiteral("before"),
                                        QStringLiteral("after"),   QStringLiteral("primero"),  QStringLiteral("luego"),
                                        QStringLiteral("despues"), QStringLiteral("finalmente"), QStringLiteral("antes"),
                                        QStringLiteral("ultimo")};
    // One flag per part in the order of partsOf: partsCrossed looks up both results with the same
    // index.
    std::vector<bool> out;
    for (const Clause &c : clauses) {
        // Read for the whole clause before it is cut, and indexed below in step with its tokens.
        const std::vector<text_language::Pos> pos = posOf(c, language);
        // The comma is looked for in the clause's text, and one word of order anywhere in the
        // clause keeps all its parts from being list items.
        const bool listed = c.text.contains(u',')
                            && std::none_of(c.tokens.begin(), c.tokens.end(), [](const Token &t) { return order.contains(t.folded); });
        // The back flag belongs to the part now being read, and "empty" stands for the test
        // partsOf makes on its last part.
        std::vector<bool> verb{false};
        bool empty = true;
        for (size_t i = 0; i < c.tokens.size(); ++i) {
            if (joinsParts(c.tokens[i])) {
                if (!empty) {
                    verb.push_back(false);
                    empty = true;
                }
                continue;
            }
            empty = false;
            if (pos[i] == text_language::Pos::Verb)
                verb.back() = true;
        }
        // Drops the flag of a last part that got no token, as partsOf drops the part; otherwise
        // every later flag would shift by one.
        if (empty)
            verb.pop_back();
        for (bool v : verb)
            out.push_back(listed && !v);
    }
    return out;
}

// Keeps neither order nor repetition, so it serves to measure overlap; word order is read from the
// tokens themselves.
QSet<QString> rootSet(const std::vector<Token> &tokens)
{
    QSet<QString> out;
    for (const Token &t : tokens)
        if (t.content)
            out.insert(t.root);
    return out;
}

// Words that put the term after them in a direction ("transforma A en B").

bool isLink(const Token &t)
{
    static const QSet<QString> links = {QStringLiteral("en"), QStringLiteral("a"),  QStringLiteral("al"),
                                        QStringLiteral("hacia"), QStringLiteral("into"), QStringLiteral("to"),
                                        QStringLiteral("toward"), QStringLiteral("towards")};
    return links.contains(t.folded);
}

// A participle turns the roles round by itself ("elements stored in a block").

bool isParticiple(const Token &t)
{
    // Goes by the ending of the folded word alone. relationTurned and inOrder both refuse such a
    // word as the middle of a relation, because "A stored B" and "B stored in A" may say the same.
    static const QStringList endings = {QStringLiteral("ed"),  QStringLiteral("ado"),  QStringLiteral("ido"),
                                        QStringLiteral("ada"), QStringLiteral("ida"),  QStringLiteral("ados"),
                                        QStringLiteral("idos"), QStringLiteral("adas"), QStringLiteral("idas")};
    return t.content && std::any_of(endings.begin(), endings.end(), [&](const QString &e) { return t.folded.endsWith(e); });
}

// Positions of tokens with that key: a content root, or a link word.
std::vector<qsizetype> positions(const std::vector<Token> &tokens, const Token &like)
{
    // The token given is a pattern that may come from the other text: a term is found by its root,
    // a word without content by its exact folded form. The positions come out in ascending order,
    // and the list is empty when nothing matches.
    std::vector<qsizetype> out;
    for (size_t i = 0; i < tokens.size(); ++i) {
        const Token &t = tokens[i];
        if (like.content ? (t.content && t.root == like.root) : (!t.content && t.folded == like.folded))
            out.push_back(qsizetype(i));
    }
    return out;
}

// The two positions may come in either order and are themselves left out, so neighbouring
// positions give false.
bool passiveBetween(const std::vector<Token> &tokens, qsizetype from, qsizetype to)
{
    for (qsizetype i = std::min(from, to) + 1; i < std::max(from, to); ++i)
        if (tokens[size_t(i)].passive)
            return true;
    return false;
}

// Whether only words without content stand between two positions.

bool nothingBetween(const std::vector<Token> &tokens, qsizetype from, qsizetype to)
{
    for (qsizetype i = std::min(from, to) + 1; i < std::max(from, to); ++i)
        if (tokens[size_t(i)].content)
            return false;
    return true;
}

// Whether some x, v, y lie in that order within ten words, without a passive

// between them; or, joined, standing together with nothing of content

// between them ("maltose into starch", v a linking word).

bool inOrder(const std::vector<Token> &tokens, const Token &x, const Token &v, const Token &y, bool joined = false)
{
    // Tries every combination of occurrences, as each of the three may stand in the part more than
    // once; one that fits is enough.
    for (qsizetype px : positions(tokens, x))
        for (qsizetype pv : positions(tokens, v))
            for (qsizetype py : positions(tokens, y)) {
                if (!(px < pv && pv < py))
                    continue;
                // The two modes apply different conditions: joined asks only that no content word
                // stands in either gap, whatever the distance, while the looser mode limits the
                // span to ten positions and refuses a passive between the ends or a participle in
                // the middle.
                if (joined ? nothingBetween(tokens, px, pv) && nothingBetween(tokens, pv, py)
                           : py - px <= 10 && !passiveBetween(tokens, px, py) && !isParticiple(tokens[size_t(pv)]))
                    return true;
            }
    return false;
}

// "que", "which": x is then the object of the verb after it as often as its

// subject ("las órbitas que describen los planetas").

bool relativeBetween(const std::vector<Token> &tokens, qsizetype from, qsizetype to)
{
    // Both ends are left out of the search and may be given in either order, as in passiveBetween.
    static const QSet<QString> relatives = {QStringLiteral("que"),   QStringLiteral("cual"), QStringLiteral("cuales"),
                                            QStringLiteral("which"), QStringLiteral("that"), QStringLiteral("whom")};
    for (qsizetype i = std::min(from, to) + 1; i < std::max(from, to); ++i)
        if (relatives.contains(tokens[size_t(i)].folded))
            return true;
    return false;
}

// Two terms joined by "y", "and", "o", "or" with nothing of content between:

// one phrase ("el día y la noche"), whose order says nothing of roles.

bool coordinated(const std::vector<Clause> &text, const QString &a, const QString &b)
{
    // Works on whole clauses and not on parts, because partsOf has already removed the very words
    // looked for here. The two roots may come in either order.
    static const QSet<QString> joins = {QStringLiteral("y"), QStringLiteral("e"),   QStringLiteral("o"),
                                        QStringLiteral("u"), QStringLiteral("and"), QStringLiteral("or")};
    for (const Clause &c : text)
        for (size_t i = 0; i < c.tokens.size(); ++i) {
            if (!c.tokens[i].content || (c.tokens[i].root != a && c.tokens[i].root != b))
                continue;
            // Whichever of the two roots stands here, the search ahead is for the other one.
            const QString &other = c.tokens[i].root == a ? b : a;
            bool joined = false;
            // Looks at most four tokens ahead, enough for a joining word and an article or two: in
            // "día y la noche" the second term is three tokens on.
            for (size_t k = i + 1; k < c.tokens.size() && k <= i + 4; ++k) {
                const Token &t = c.tokens[k];
                if (t.content) {
                    if (t.root == other && joined)
                        return true;
                    // The first content word met settles this occurrence: if it is another term,
                    // or no joining word came before it, the two are not one phrase here.
                    break;
                }
                joined = joined || joins.contains(t.folded);
            }
        }
    return false;
}

// Whether two roots are items of one list of the text: words alone between

// commas and a last "y", "and", "o", "or" ("duro, transparente y

// brillante"), the first item ending the words before the list ("nubes

// altas, finas y blancas").

bool listedTogether(const std::vector<Clause> &text, const QString &a, const QString &b)
{
    // Splits the clause's text, where the commas stand. The joining words need a space on each
    // side, so the letters "y" or "o" inside a word do not cut it.
    static const QRegularExpression cut(QStringLiteral(",|\\s(?:y|e|o|u|and|or)\\s"),
                                        QRegularExpression::CaseInsensitiveOption);
    for (const Clause &c : text) {
        const QStringList segments = c.text.split(cut);
        std::vector<QStringList> roots;
        // Each segment is read afresh into its content roots, so that articles and other words
        // without content do not count towards its size.
        for (const QString &segment : segments)
            roots.push_back(rootsOf(clausesOf(segment)));
        // Looks for runs of segments with a single root each. "nubes altas, finas y blancas"
        // splits into segments of 2, 1 and 1 roots: the run starts at "finas", and "altas", the
        // last root before it, joins as the first item, which makes three.
        for (size_t from = 1; from < roots.size(); ++from) {
            if (roots[from].size() != 1 || roots[from - 1].isEmpty())
                continue;
            QSet<QString> items = {roots[from - 1].back()};
            size_t to = from;
            while (to < roots.size() && roots[to].size() == 1)
                items.insert(roots[to++].front());
            // At least three different roots are asked for, so a mere pair such as "día y noche"
            // is no list; that case is left to coordinated.
            if (items.size() >= 3 && items.contains(a) && items.contains(b))
                return true;
            // The segment at "to" does not have exactly one root, so it can't continue a list, and
            // the loop's own step passes over it; its last root can still head the next run.
            from = to;
        }
    }
    return false;
}

} // namespace

// Two tests are made for each part of the answer: whether two terms stand in reversed order round
// the same middle word, and whether a term has taken the place of one from elsewhere in the
// reference. The pointer must not be null, as it is written on every path: false when a term gave
// the sign or there is none, true when only a linking word did. The two root sets serve the second
// test, to find terms outside the matched pair of parts.
bool relationTurned(const std::vector<Clause> &answer, const std::vector<Clause> &reference,
                    const QSet<QString> &answerRoots, const QSet<QString> &referenceRoots, bool *byLinkOnly)
{
    // A turn round a word such as "en", "into" alone is a weaker sign (an
    // aside moved: "…, en el cloroplasto, …") than one round a term.
    bool linkTurn = false;
    const std::vector<std::vector<Token>> theirs = partsOf(reference);
    for (const std::vector<Token> &a : partsOf(answer)) {
        const QSet<QString> mine = rootSet(a);
        const std::vector<Token> *best = nullptr;
        // Starting at one means that a reference part must share at least two roots to be chosen,
        // for one shared term shows no relation. On a tie the earlier part stays.
        qsizetype most = 1;
        for (const std::vector<Token> &r : theirs) {
            // The intersection changes the set it is called on, so it works on a copy and "mine"
            // stays whole for the tests below.
            const qsizetype shared = QSet<QString>(mine).intersect(rootSet(r)).size();
            if (shared > most) {
                most = shared;
                best = &r;
            }
        }
        if (!best)
            continue;
        const std::vector<Token> &r = *best;
        const QSet<QString> inPart = rootSet(r);

        for (size_t i = 0; i < a.size(); ++i) {
            if (!a[i].content || !inPart.contains(a[i].root))
                continue;
            // Begins two tokens on, to leave room for a middle word, and stops at ten, the same
            // span inOrder allows in the reference.
            for (size_t k = i + 2; k < a.size() && k - i <= 10; ++k) {
                if (!a[k].content || !inPart.contains(a[k].root) || a[k].root == a[i].root)
                    continue;
                for (size_t j = i + 1; j < k; ++j) {
                    const Token &v = a[j];
                    // A middle term must be known to the reference part and differ from both ends,
                    // or the order of the three would mean nothing.
                    const bool term = v.content && inPart.contains(v.root) && v.root != a[i].root && v.root != a[k].root;
                    if (!(term || (!v.content && isLink(v))) || isParticiple(v))
                        continue;
                    // A term the reference says twice marks no one place.
                    if (term && positions(r, v).size() > 1)
                        continue;
                    // "memory block" for "block of memory": one phrase turned
                    // round, not the relation.
                    const auto ofPhrase = [&](const Token &end) {
                        // In "block of memory" the terms stand at 0 and 2 with "of" at 1, so a
                        // distance of exactly two with such a word between marks the phrase.
                        for (qsizetype pv : positions(r, v))
                            for (qsizetype pe : positions(r, end))
                                if (std::abs(pv - pe) == 2) {
                                    const QString &mid = r[size_t(std::min(pv, pe) + 1)].folded;
                                    if (mid == QLatin1String("of") || mid == QLatin1String("de")
                                        || mid == QLatin1String("del"))
                                        return true;
                                }
                        return false;
                    };
                    // Applies only to an end that stands right beside the middle term in the
                    // answer, as in "memory block"; farther apart, the words are not read as one
                    // phrase.
                    if (term && ((j == i + 1 && ofPhrase(a[i])) || (k == j + 1 && ofPhrase(a[k]))))
                        continue;
                    // A passive anywhere between the ends, or a relative before the middle word,
                    // can reverse the roles without changing the meaning, so word order proves
                    // nothing here.
                    if (passiveBetween(a, qsizetype(i), qsizetype(k)) || relativeBetween(a, qsizetype(i), qsizetype(j)))
                        continue;
                    // With the reference "cats chase dogs" and the answer "dogs chase cats", the
                    // reference has cats, chase, dogs in order and nowhere dogs, chase, cats, so
                    // the roles are turned. A reference that holds both orders supports the
                    // answer's too and gives no sign.
                    if (inOrder(r, a[k], v, a[i]) && !inOrder(r, a[i], v, a[k])
                        && !listedTogether(reference, a[i].root, a[k].root)) {
                        // Round a linking word, only "A into B" against "B
                        // into A" with nothing between says the roles turned.
                        if (!term && !(inOrder(a, a[i], v, a[k], true) && inOrder(r, a[k], v, a[i], true))) {
                            // Only noted, and the search goes on: a turn round a term found later,
                            // in this part or another, outranks it.
                            linkTurn = true;
                            continue;
                        }
                        *byLinkOnly = false;
                        return true;
                    }
                }
            }
        }

        // Gives the roots of the nearest content word on each side, skipping words without
        // content; at the edge of a part there may be one or none.
        const auto neighbours = [](const std::vector<Token> &tokens, size_t at) {
            QStringList out;
            // Tests before it decrements, so that the unsigned index stops at zero and does not
            // wrap round.
            for (size_t i = at; i-- > 0;)
                if (tokens[i].content) {
                    out << tokens[i].root;
                    break;
                }
            for (size_t i = at + 1; i < tokens.size(); ++i)
                if (tokens[i].content) {
                    out << tokens[i].root;
                    break;
                }
            return out;
        };
        // Looks for a trade of places between parts. Reference "arteries leave the heart and veins
        // enter the heart", answer "veins leave the heart and arteries enter the heart": the first
        // part of each shares "leave" and "heart", "veins" stands where "arteries" did, and both
        // have "leave" as neighbour.
        for (size_t i = 0; i < a.size(); ++i) {
            const Token &u = a[i];
            // The term must be foreign to the matched part yet present in the reference; a word
            // new to the reference is no exchange. Number values are left out.
            if (!u.content || inPart.contains(u.root) || !referenceRoots.contains(u.root) || !u.value.isEmpty())
                continue;
            const QStringList around = neighbours(a, i);
            for (size_t j = 0; j < r.size(); ++j) {
                const Token &w = r[j];
                // The mirror condition: this reference term is missing from the answer's part but
                // the answer uses it somewhere else.
                if (!w.content || mine.contains(w.root) || !answerRoots.contains(w.root))
                    continue;
                // Terms that either text joins as one phrase, or the reference lists together, may
                // change places without changing what is said.
                if (coordinated(answer, u.root, w.root) || coordinated(reference, u.root, w.root)
                    || listedTogether(reference, u.root, w.root))
                    continue;
                for (const QString &n : neighbours(r, j))
                    if (around.contains(n) && mine.contains(n)) {
                        *byLinkOnly = false;
                        return true;
                    }
            }
        }
    }
    *byLinkOnly = linkTurn;
    // Reached when no turn round a term and no trade of places was found, so a true result here
    // rests on linking words alone.
    return linkTurn;
}

// Finds "from A to B" against "from B to A", in English or Spanish, by collecting the roots on
// either side of each pair of direction words.
bool endsExchanged(const std::vector<Clause> &answer, const std::vector<Clause> &reference)
{
    struct Ends {
        QSet<QString> from;
        QSet<QString> to;
    };
    const auto endsOf = [](const std::vector<Clause> &text) {
        static const QSet<QString> starts = {QStringLiteral("from"), QStringLiteral("desde"), QStringLiteral("de"),
                                             QStringLiteral("del")};
        static const QSet<QString> ends = {QStringLiteral("to"),   QStringLiteral("into"),   QStringLiteral("toward"),
                                           QStringLiteral("towards"), QStringLiteral("hasta"), QStringLiteral("hacia"),
                                           QStringLiteral("a"),    QStringLiteral("al")};
        // A start and an end must be of the same language. This keeps the English article in "from
        // a cell to a tissue" from being taken for the Spanish "a" and ending the first side too
        // soon.
        const auto pairs = [](const QString &start, const QString &end) {
            const bool english = start == QLatin1String("from");
            const bool englishEnd = end == QLatin1String("to") || end == QLatin1String("into") || end.startsWith(QLatin1String("toward"));
            return english == englishEnd;
        };
        std::vector<Ends> out;
        for (const Clause &c : text)
            for (size_t i = 0; i < c.tokens.size(); ++i) {
                if (!starts.contains(c.tokens[i].folded))
                    continue;
                size_t k = i + 1;
                // Runs to the first end word of the same language, but stops at another start
                // word, which then gets its own turn in the loop over i.
                while (k < c.tokens.size() && !(ends.contains(c.tokens[k].folded) && pairs(c.tokens[i].folded, c.tokens[k].folded))
                       && !starts.contains(c.tokens[k].folded))
                    ++k;
                if (k >= c.tokens.size() || starts.contains(c.tokens[k].folded))
                    continue;
                Ends e;
                for (size_t j = i + 1; j < k; ++j)
                    if (c.tokens[j].content)
                        e.from.insert(c.tokens[j].root);
                // The second side reaches to the next start word or the end of the clause.
                for (size_t j = k + 1; j < c.tokens.size() && !starts.contains(c.tokens[j].folded); ++j)
                    if (c.tokens[j].content)
                        e.to.insert(c.tokens[j].root);
                // A root on both sides tells no direction: "from warm water to cold water" keeps
                // only "warm" against "cold". The common roots are taken before either side is cut
                // down, or the second subtraction would miss them.
                const QSet<QString> both = QSet<QString>(e.from).intersect(e.to);
                e.from.subtract(both);
                e.to.subtract(both);
                // A side left without roots could match nothing, so such a pair is not kept.
                if (!e.from.isEmpty() && !e.to.isEmpty())
                    out.push_back(std::move(e));
            }
        return out;
    };
    const std::vector<Ends> theirs = endsOf(reference);
    for (const Ends &a : endsOf(answer))
        for (const Ends &r : theirs)
            if (a.from.intersects(r.to) && a.to.intersects(r.from) && !a.from.intersects(r.from) && !a.to.intersects(r.to))
                return true;
    return false;
}

// Finds "time over distance" against "distance over time": the roots before the dividing word are
// set against those after it, with the same crosswise test as endsExchanged.
bool quotientTurned(const std::vector<Clause> &answer, const std::vector<Clause> &reference)
{
    struct Sides {
        QSet<QString> dividend;
        QSet<QString> divisor;
    };
    const auto sidesOf = [](const std::vector<Clause> &text) {
        // "entre" is in this table and the next, as it divides by itself ("distancia entre
        // tiempo") and also after a verb ("dividido entre").
        static const QSet<QString> dividers = {QStringLiteral("over"), QStringLiteral("per"), QStringLiteral("entre")};
        static const QSet<QString> agents = {QStringLiteral("by"), QStringLiteral("por"), QStringLiteral("entre")};
        static const QSet<QString> copulas = {QStringLiteral("is"),     QStringLiteral("are"),   QStringLiteral("es"),
                                              QStringLiteral("son"),    QStringLiteral("equals"), QStringLiteral("equal"),
                                              QStringLiteral("igual"), QStringLiteral("iguales")};
        const auto dividing = [](const Token &t) { return t.folded.startsWith(QLatin1String("divid")); };
        std::vector<Sides> out;
        for (const Clause &c : text)
            for (size_t i = 0; i < c.tokens.size(); ++i) {
                // Index of the first token of the divisor: one past a dividing word, or two past a
                // form of "divided" that is followed by "by", "por" or "entre".
                size_t after = 0;
                if (dividers.contains(c.tokens[i].folded))
                    after = i + 1;
                else if (dividing(c.tokens[i]) && i + 1 < c.tokens.size() && agents.contains(c.tokens[i + 1].folded))
                    after = i + 2;
                else
                    continue;
                // The dividend starts after the last copula before the dividing word, so that what
                // is being defined stays out: "speed is distance divided by time" gives "distance"
                // and "time", without "speed".
                size_t from = 0;
                for (size_t j = 0; j < i; ++j)
                    if (copulas.contains(c.tokens[j].folded))
                        from = j + 1;
                Sides s;
                for (size_t j = from; j < i; ++j)
                    if (c.tokens[j].content && !dividing(c.tokens[j]))
                        s.dividend.insert(c.tokens[j].root);
                for (size_t j = after; j < c.tokens.size(); ++j)
                    if (c.tokens[j].content && !dividing(c.tokens[j]))
                        s.divisor.insert(c.tokens[j].root);
                // As with the ends of a movement, a root on both sides cannot tell which way round
                // the division goes.
                const QSet<QString> both = QSet<QString>(s.dividend).intersect(s.divisor);
                s.dividend.subtract(both);
                s.divisor.subtract(both);
                if (!s.dividend.isEmpty() && !s.divisor.isEmpty())
                    out.push_back(std::move(s));
                // Only the first division of a clause is read, even if one of its sides came out
                // empty; its divisor already runs to the clause's end.
                break;
            }
        return out;
    };
    const std::vector<Sides> theirs = sidesOf(reference);
    for (const Sides &a : sidesOf(answer))
        for (const Sides &r : theirs)
            if (a.dividend.intersects(r.divisor) && a.divisor.intersects(r.dividend) && !a.dividend.intersects(r.dividend)
                && !a.divisor.intersects(r.divisor))
                return true;
    return false;
}

namespace {

// The arithmetic operations a text names, one bit each.
enum Operation { Division = 1, Multiplication = 2, Addition = 4, Subtraction = 8 };

// Adds up one bit for each operation named anywhere in the text, so "the sum divided by two" gives
// 4 | 1 = 5. Some words are matched by their beginning and others whole: a bare "sum" as a
// beginning would take in "summer" as well.
int operationsOf(const std::vector<Clause> &text)
{
    static const QSet<QString> division = {QStringLiteral("quotient"), QStringLiteral("quotients"), QStringLiteral("cociente"),
                                           QStringLiteral("cocientes")};
    static const QSet<QString> multiplication = {QStringLiteral("product"), QStringLiteral("products"), QStringLiteral("producto"),
                                                 QStringLiteral("productos")};
    static const QSet<QString> addition = {QStringLiteral("plus"),    QStringLiteral("sum"),     QStringLiteral("sums"),
                                           QStringLiteral("summed"),  QStringLiteral("suma"),    QStringLiteral("sumas"),
                                           QStringLiteral("sumar"),   QStringLiteral("sumada"),  QStringLiteral("sumado"),
                                           QStringLiteral("sumadas"), QStringLiteral("sumados"), QStringLiteral("suman"),
                                           QStringLiteral("sumando"), QStringLiteral("sumandos")};
    static const QSet<QString> subtraction = {QStringLiteral("minus"),   QStringLiteral("resta"),   QStringLiteral("restar"),
                                              QStringLiteral("restada"), QStringLiteral("restado"), QStringLiteral("restan"),
                                              QStringLiteral("restando")};
    int out = 0;
    for (const Clause &c : text)
        for (const Token &t : c.tokens) {
            const QString &w = t.folded;
            if (w.startsWith(QLatin1String("divid")) || w.startsWith(QLatin1String("divis")) || division.contains(w))
                out |= Division;
            else if (w.startsWith(QLatin1String("multipli")) || w.startsWith(QLatin1String("multiply")) || multiplication.contains(w))
                out |= Multiplication;
            else if (addition.contains(w))
                out |= Addition;
            else if (w.startsWith(QLatin1String("subtract")) || subtraction.contains(w))
                out |= Subtraction;
        }
    return out;
}

} // namespace

// Both texts must name an operation, and they must have none in common. A reference with a product
// (2) against an answer that divides (1) gives true; an answer with 5 against a reference with 1
// shares the division and gives false.
bool operationChanged(const std::vector<Clause> &answer, const std::vector<Clause> &reference)
{
    const int theirs = operationsOf(reference);
    const int mine = operationsOf(answer);
    return theirs != 0 && mine != 0 && (theirs & mine) == 0;
}

// True when the answer has a scaling word and the reference has neither such a word nor any
// number: "twice the mass" against "the mass". The check goes one way only, so a factor the answer
// leaves out gives no sign here.
bool multiplierAdded(const std::vector<Clause> &answer, const std::vector<Clause> &reference)
{
    static const QSet<QString> multipliers = {
        QStringLiteral("twice"),   QStringLiteral("double"),   QStringLiteral("doubled"),  QStringLiteral("doubles"),
        QStringLiteral("doble"),   QStringLiteral("triple"),   QStringLiteral("tripled"),  QStringLiteral("triples"),
        QStringLiteral("thrice"),  QStringLiteral("half"),     QStringLiteral("halves"),   QStringLiteral("halved"),
        QStringLiteral("mitad"),   QStringLiteral("quadruple"), QStringLiteral("cuadruple"), QStringLiteral("duplica"),
        QStringLiteral("duplican"), QStringLiteral("triplica"), QStringLiteral("triplican")};
    // The flag makes the reference easier to satisfy: a figure there may be the factor that the
    // answer puts in words. In the answer, a number alone does not count as scaling.
    const auto scales = [&](const std::vector<Clause> &text, bool anyNumber) {
        for (const Clause &c : text)
            for (const Token &t : c.tokens)
                if (multipliers.contains(t.folded) || (anyNumber && !t.value.isEmpty()))
                    return true;
        return false;
    };
    return scales(answer, false) && !scales(reference, true);
}

// Finds answers that recombine two statements. Reference "arteries leave and veins enter", answer
// "arteries enter and veins leave": both answer parts draw on reference parts 0 and 1, but with
// different roots from each.
bool partsCrossed(const std::vector<Clause> &answer, const std::vector<Clause> &reference, Language language)
{
    const std::vector<std::vector<Token>> theirs = partsOf(reference);
    // With fewer than two parts there is nothing to cross.
    if (theirs.size() < 2)
        return false;
    QHash<QString, int> partOf; // a root of exactly one part of the reference
    QSet<QString> shared;
    for (size_t p = 0; p < theirs.size(); ++p)
        for (const QString &root : rootSet(theirs[p])) {
            // A root already seen in another part cannot tell which one a term of the answer comes
            // from.
            if (partOf.contains(root) && partOf.value(root) != int(p))
                shared.insert(root);
            partOf.insert(root, int(p));
        }
    // Removed only after all parts are read: taken out at once, a root present in three parts
    // would be entered again by the third and pass for its own.
    for (const QString &root : shared)
        partOf.remove(root);
    // For each part of the answer but the items of a list (given in another
    // order they cross nothing: "blancas, finas y altas"): the reference
    // parts its terms come from.
    std::vector<QHash<int, QSet<QString>>> spread;
    const std::vector<std::vector<Token>> given = partsOf(answer);
    const std::vector<bool> items = listItems(answer, language);
    for (size_t k = 0; k < given.size(); ++k) {
        const std::vector<Token> &a = given[k];
        if (items[k])
            continue;
        QHash<int, QSet<QString>> from;
        for (const QString &root : rootSet(a))
            if (partOf.contains(root))
                from[partOf.value(root)].insert(root);
        // A part that draws on a single reference part keeps that statement's terms together, so
        // only those drawing on two or more are candidates.
        if (from.size() >= 2)
            spread.push_back(std::move(from));
    }
    for (size_t x = 0; x < spread.size(); ++x)
        for (size_t y = x + 1; y < spread.size(); ++y)
            for (auto p = spread[x].cbegin(); p != spread[x].cend(); ++p)
                for (auto q = spread[x].cbegin(); q != spread[x].cend(); ++q) {
                    if (p.key() == q.key() || !spread[y].contains(p.key()) || !spread[y].contains(q.key()))
                        continue;
                    // Both sets have to differ. If the two answer parts take the same roots from
                    // one reference part, such as a repeated subject, they only share a term and
                    // have exchanged nothing.
                    if (spread[y].value(p.key()) != p.value() && spread[y].value(q.key()) != q.value())
                        return true;
                }
    return false;
}

} // namespace study_grade_relations
