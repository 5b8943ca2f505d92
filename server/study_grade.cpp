#include "study_grade.h"

#include "study_grade_reading.h"
#include "study_grade_relations.h"
#include "study_generator.h"
#include "study_language.h"
#include "study_meanings.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cstdlib>

namespace study_grade {

namespace {

using text_analysis::Language;
using study_grade_reading::Clause;
using study_grade_reading::Token;
using study_grade_reading::clausesOf;
using study_grade_reading::isDigits;
using study_grade_reading::keepDerivedFormsApart;
using study_grade_reading::posOf;
using study_grade_reading::rootsOf;
using study_grade_reading::tokensOf;
using study_grade_reading::valuesOf;
using study_grade_relations::endsExchanged;
using study_grade_relations::joinsParts;
using study_grade_relations::multiplierAdded;
using study_grade_relations::operationChanged;
using study_grade_relations::partsCrossed;
using study_grade_relations::quotientTurned;
using study_grade_relations::relationTurned;

bool isPreposition(const Token &t)
{
    static const QSet<QString> words = {QStringLiteral("de"),   QStringLiteral("del"),  QStringLiteral("of"),
                                        QStringLiteral("en"),   QStringLiteral("in"),   QStringLiteral("con"),
                                        QStringLiteral("with"), QStringLiteral("para"), QStringLiteral("for"),
                                        QStringLiteral("to"),   QStringLiteral("a"),    QStringLiteral("al")};
    return words.contains(t.folded);
}

// A negation within four words before a term; or a "y", "o", "and", "or"
// there, with no verb between it and the term (nor the term a verb), after
// a negated term: the
// negation carries to each side ("carece de rima y de medida fija", "no
// rhyme or fixed metre").
bool negatedNear(const Clause &clause, qsizetype at, const std::vector<text_language::Pos> &pos, Language language)
{
    static const QSet<QString> joins = {QStringLiteral("y"),   QStringLiteral("e"), QStringLiteral("o"),
                                        QStringLiteral("u"),   QStringLiteral("and"), QStringLiteral("or")};
    // A verb that opens what follows "y", "and" takes no negation from
    // before it: one the tagger reads as a verb, or one that can be a verb
    // after a pronoun ("no tiene trabajo y lo busca").
    static const QSet<QString> ands = {QStringLiteral("y"), QStringLiteral("e"), QStringLiteral("and")};
    static const QSet<QString> pronouns = {QStringLiteral("lo"),  QStringLiteral("la"),  QStringLiteral("los"),
                                           QStringLiteral("las"), QStringLiteral("le"),  QStringLiteral("les"),
                                           QStringLiteral("se"),  QStringLiteral("nos"), QStringLiteral("it"),
                                           QStringLiteral("them")};
    const auto readsAsVerb = [&](const QString &folded) {
        const QList<text_language::Reading> readings = text_language::readings(folded, language);
        return std::any_of(readings.begin(), readings.end(),
                           [](const text_language::Reading &r) { return r.pos == text_language::Pos::Verb; });
    };
    const Token &term = clause.tokens[size_t(at)];
    const bool tagged = pos[size_t(at)] == text_language::Pos::Verb && at > 0 && !isPreposition(clause.tokens[size_t(at - 1)]);
    bool verbAfter = false;
    bool contentBetween = false;
    bool pronounBetween = false;
    for (qsizetype i = at - 1; i >= std::max<qsizetype>(0, at - 4); --i) {
        const Token &t = clause.tokens[size_t(i)];
        if (t.negation)
            return true;
        if (ands.contains(t.folded) && !contentBetween && (tagged || (pronounBetween && readsAsVerb(term.folded))))
            return false;
        if (joins.contains(t.folded) && !verbAfter) {
            qsizetype k = i - 1;
            while (k >= 0 && !clause.tokens[size_t(k)].content)
                --k;
            if (k >= 0 && negatedNear(clause, k, pos, language))
                return true;
        }
        verbAfter = verbAfter || pos[size_t(i)] == text_language::Pos::Verb;
        contentBetween = contentBetween || t.content;
        pronounBetween = pronounBetween || pronouns.contains(t.folded);
    }
    return false;
}

// A negation before a term both texts hold, which the other text does not
// put beside that term.
bool negationDiffers(const std::vector<Clause> &answer, const std::vector<Clause> &reference, const QSet<QString> &shared,
                     Language language)
{
    const auto negates = [&](const std::vector<Clause> &text, const QString &root) {
        for (const Clause &c : text) {
            const std::vector<text_language::Pos> pos = posOf(c, language);
            for (size_t i = 0; i < c.tokens.size(); ++i)
                if (c.tokens[i].content && c.tokens[i].root == root && negatedNear(c, qsizetype(i), pos, language))
                    return true;
        }
        return false;
    };
    for (const QString &root : shared)
        if (negates(answer, root) != negates(reference, root))
            return true;
    return false;
}

// A word that can stand where a subject or an object stands: a noun, a
// name, an adjective, a number or a word the analyser does not know; not a
// verb ("It helps the muscles …" says what the reference's verb says) or an
// adverb.
bool takesAnEntitysPlace(const Token &t, text_language::Pos p)
{
    using text_language::Pos;
    return !t.value.isEmpty() || p == Pos::Noun || p == Pos::ProperNoun || p == Pos::Adjective || p == Pos::Number
           || p == Pos::Unknown;
}

// The answer's own number, ordinal or date where the reference has another;
// or its own subject or object where the reference has another; or two terms of
// the reference's different clauses joined, while each of those clauses keeps something the answer leaves out.
bool factDiffers(const std::vector<Clause> &answer, const std::vector<Clause> &reference,
                 const QSet<QString> &answerRoots, const QSet<QString> &referenceRoots, const QSet<QString> &questionRoots,
                 Language language, bool *joinedOnly)
{
    *joinedOnly = false;
    QSet<QString> answerValues = valuesOf(answer);
    QSet<QString> referenceValues = valuesOf(reference);
    const QSet<QString> both = QSet<QString>(answerValues).intersect(referenceValues);
    answerValues.subtract(both);
    referenceValues.subtract(both);
    answerValues.subtract(questionRoots);
    referenceValues.subtract(questionRoots);
    if (!answerValues.isEmpty() && !referenceValues.isEmpty())
        return true;

    // The subject or the object of a clause: its first content word before a
    // shared one, or its last after a shared one, where the reference puts a
    // word the answer lacks beside that same shared word.
    const auto own = [&](const QString &root) {
        return !referenceRoots.contains(root) && !questionRoots.contains(root);
    };
    const auto lacked = [&](const Token &t) {
        return t.content && !answerRoots.contains(t.root) && !questionRoots.contains(t.root);
    };
    for (const Clause &a : answer) {
        std::vector<const Token *> words;
        std::vector<text_language::Pos> kinds;
        const std::vector<text_language::Pos> pos = posOf(a, language);
        for (size_t i = 0; i < a.tokens.size(); ++i)
            if (a.tokens[i].content) {
                words.push_back(&a.tokens[i]);
                kinds.push_back(pos[i]);
            }
        if (words.size() < 2)
            continue;
        const bool subject = own(words.front()->root) && takesAnEntitysPlace(*words.front(), kinds.front())
                             && referenceRoots.contains(words[1]->root);
        // The last word may be a participle read as a verb ("… y
        // yuxtapuestas").
        const bool object = own(words.back()->root) && referenceRoots.contains(words[words.size() - 2]->root);
        for (const Clause &r : reference) {
            std::vector<const Token *> theirs;
            for (const Token &t : r.tokens)
                if (t.content)
                    theirs.push_back(&t);
            for (size_t j = 0; j < theirs.size(); ++j) {
                if (!lacked(*theirs[j]))
                    continue;
                if (subject && j + 1 < theirs.size() && theirs[j + 1]->root == words[1]->root)
                    return true;
                if (object && j + 1 == theirs.size() && j > 0 && theirs[j - 1]->root == words[words.size() - 2]->root)
                    return true;
            }
        }
    }

    const auto incomplete = [&](const QString &root) {
        bool any = false;
        for (const Clause &r : reference) {
            if (!r.has(root))
                continue;
            any = true;
            const bool leftOut = std::any_of(r.tokens.begin(), r.tokens.end(), [&](const Token &t) {
                return t.content && !answerRoots.contains(t.root) && !questionRoots.contains(t.root);
            });
            if (!leftOut)
                return false;
        }
        return any;
    };
    for (const Clause &a : answer) {
        QString previous;
        for (const Token &t : a.tokens) {
            if (!t.content || !referenceRoots.contains(t.root) || t.root == previous)
                continue;
            if (!previous.isEmpty()) {
                const bool together = std::any_of(reference.begin(), reference.end(), [&](const Clause &r) {
                    return r.has(previous) && r.has(t.root);
                });
                // The weakest sign of the three: terms of two clauses put
                // together.
                if (!together && incomplete(previous) && incomplete(t.root)) {
                    *joinedOnly = true;
                    return true;
                }
            }
            previous = t.root;
        }
    }
    return false;
}

bool isEntity(text_language::Pos p)
{
    using text_language::Pos;
    return p == Pos::Noun || p == Pos::ProperNoun || p == Pos::Adjective || p == Pos::Number || p == Pos::Unknown;
}

// Another entity in the relation's place: the answer says of its own
// subject what the reference says of another ("El núcleo produce la energía
// de la célula" for "La mitocondria produce la energía de la célula"), the
// question naming the reference's subject or not; or, in a phrase without a
// verb, names its own term beside a term of the reference where the
// reference has another ("el cambio de distancia" for "el cambio de
// velocidad").
bool entitySwapped(const std::vector<Clause> &answer, const std::vector<Clause> &reference,
                   const QSet<QString> &answerRoots, const QSet<QString> &referenceRoots, Language language)
{
    using text_language::Pos;
    const auto firstVerb = [](const Clause &c, const std::vector<Pos> &pos) {
        for (size_t i = 0; i < c.tokens.size(); ++i)
            if (pos[i] == Pos::Verb && c.tokens[i].content)
                return qsizetype(i);
        return qsizetype(-1);
    };
    for (const Clause &a : answer) {
        const std::vector<Pos> ap = posOf(a, language);
        const qsizetype av = firstVerb(a, ap);
        for (const Clause &r : reference) {
            const std::vector<Pos> rp = posOf(r, language);
            const qsizetype rv = firstVerb(r, rp);
            if (av >= 0 && rv >= 0) {
                if (a.tokens[size_t(av)].root != r.tokens[size_t(rv)].root)
                    continue;
                bool own = false;
                for (qsizetype i = 0; i < av; ++i)
                    own = own || (a.tokens[size_t(i)].content && isEntity(ap[size_t(i)])
                                  && !referenceRoots.contains(a.tokens[size_t(i)].root));
                bool lacked = false;
                for (qsizetype i = 0; i < rv; ++i)
                    lacked = lacked || (r.tokens[size_t(i)].content && isEntity(rp[size_t(i)])
                                        && !answerRoots.contains(r.tokens[size_t(i)].root));
                int predicate = 0;
                int held = 0;
                QSet<QString> after;
                for (size_t i = size_t(av) + 1; i < a.tokens.size(); ++i)
                    after.insert(a.tokens[i].root);
                for (size_t i = size_t(rv) + 1; i < r.tokens.size(); ++i)
                    if (r.tokens[i].content) {
                        ++predicate;
                        held += after.contains(r.tokens[i].root);
                    }
                if (own && lacked && predicate > 0 && held * 10 >= predicate * 6)
                    return true;
                continue;
            }
            if (av >= 0 || rv >= 0)
                continue;
            // Two phrases: a term of the answer's own where the reference has
            // another, beside a term both share.
            std::vector<size_t> ac, rc;
            for (size_t i = 0; i < a.tokens.size(); ++i)
                if (a.tokens[i].content)
                    ac.push_back(i);
            for (size_t i = 0; i < r.tokens.size(); ++i)
                if (r.tokens[i].content)
                    rc.push_back(i);
            int shared = 0;
            for (size_t i : rc)
                shared += answerRoots.contains(r.tokens[i].root);
            if (rc.empty() || shared * 2 < int(rc.size()))
                continue;
            for (size_t k = 0; k < ac.size(); ++k) {
                const Token &mine = a.tokens[ac[k]];
                if (referenceRoots.contains(mine.root) || !isEntity(ap[ac[k]]))
                    continue;
                for (size_t j = 0; j < rc.size(); ++j) {
                    const Token &theirs = r.tokens[rc[j]];
                    if (answerRoots.contains(theirs.root) || !isEntity(rp[rc[j]]))
                        continue;
                    const bool before = k > 0 && j > 0 && a.tokens[ac[k - 1]].root == r.tokens[rc[j - 1]].root;
                    const bool afterToo = k + 1 < ac.size() && j + 1 < rc.size()
                                          && a.tokens[ac[k + 1]].root == r.tokens[rc[j + 1]].root;
                    if (before || afterToo)
                        return true;
                }
            }
        }
    }
    return false;
}

// The content words of a text's parts (its clauses cut at "y", "and" …),
// each with its part of speech.
struct TaggedPart {
    std::vector<const Token *> words;
    std::vector<text_language::Pos> pos;
};

std::vector<TaggedPart> taggedPartsOf(const std::vector<Clause> &text, Language language)
{
    std::vector<TaggedPart> out;
    for (const Clause &c : text) {
        const std::vector<text_language::Pos> pos = posOf(c, language);
        out.emplace_back();
        for (size_t i = 0; i < c.tokens.size(); ++i) {
            if (joinsParts(c.tokens[i])) {
                if (!out.back().words.empty())
                    out.emplace_back();
                continue;
            }
            if (c.tokens[i].content) {
                out.back().words.push_back(&c.tokens[i]);
                out.back().pos.push_back(pos[i]);
            }
        }
        if (out.back().words.empty())
            out.pop_back();
    }
    return out;
}

// The answer repeats a part of the reference but for one term, in whose
// place, beside the same neighbour, it names another thing of its own: "a
// coil of wire wrapped around a copper core" for "… an iron core", "It gave
// Denmark control of trade" for "gave the League control of trade", "The
// synapse speeds up the nerve impulse" for "Myelin speeds up …". A
// paraphrase rewords more than one term, or keeps the one it rewords within
// a group of one meaning.
bool oneTermReplaced(const std::vector<Clause> &answer, const std::vector<Clause> &reference, const QSet<QString> &answerRoots,
                     const QSet<QString> &referenceRoots, const QSet<QString> &questionRoots, Language language)
{
    const auto roots = [](const TaggedPart &p) {
        QSet<QString> out;
        for (const Token *t : p.words)
            out.insert(t->root);
        return out;
    };
    const std::vector<TaggedPart> theirs = taggedPartsOf(reference, language);
    for (const TaggedPart &a : taggedPartsOf(answer, language)) {
        const QSet<QString> mine = roots(a);
        const TaggedPart *best = nullptr;
        qsizetype most = 1;
        for (const TaggedPart &r : theirs) {
            const qsizetype shared = QSet<QString>(mine).intersect(roots(r)).size();
            if (shared > most) {
                most = shared;
                best = &r;
            }
        }
        if (!best)
            continue;
        QSet<QString> left;
        for (const Token *t : best->words)
            if (!answerRoots.contains(t->root) && !questionRoots.contains(t->root))
                left.insert(t->root);
        if (left.size() > 1)
            continue;
        const std::vector<const Token *> &w = a.words;
        const std::vector<const Token *> &v = best->words;
        const auto own = [&](size_t k) {
            return !referenceRoots.contains(w[k]->root) && !questionRoots.contains(w[k]->root) && w[k]->value.isEmpty()
                   && isEntity(a.pos[k]);
        };
        for (size_t k = 0; k < w.size(); ++k) {
            if (!own(k) || (k > 0 && own(k - 1)))
                continue;
            // A run of the answer's own words ("Julius Caesar") stands for
            // one term.
            size_t end = k + 1;
            while (end < w.size() && own(end))
                ++end;
            for (size_t j = 0; j < v.size(); ++j) {
                if (answerRoots.contains(v[j]->root) || !v[j]->value.isEmpty() || !isEntity(best->pos[j]))
                    continue;
                // Held in place on both sides, or on the one side where
                // both parts go on.
                const bool firstBoth = k == 0 && j == 0;
                const bool lastBoth = end == w.size() && j + 1 == v.size();
                const bool wordBefore = k > 0 && j > 0 && w[k - 1]->root == v[j - 1]->root;
                const bool wordAfter = end < w.size() && j + 1 < v.size() && w[end]->root == v[j + 1]->root;
                // A term the question names is replaced as the subject the
                // answer speaks of ("The synapse speeds up …" asked what
                // myelin does), or between two words the reference has beside
                // it ("the angle of refraction equals …" for "the angle of
                // reflection equals …", asked of the law of reflection).
                if (questionRoots.contains(v[j]->root) && !firstBoth && !(wordBefore && wordAfter))
                    continue;
                if ((firstBoth || wordBefore) && (lastBoth || wordAfter) && !(firstBoth && lastBoth))
                    return true;
            }
        }
    }
    return false;
}

// Each content word of a text that neither the reference nor the question
// holds takes the root of a reference word of its family ("transferring" for
// "transfer", "gravitational" for "gravity", "escrito" for "escribió"), so
// that every check reads them as one word.
void alignFamilies(std::vector<Clause> &text, const std::vector<Clause> &reference, const QSet<QString> &known)
{
    const auto familyOf = [&](const Token &t) -> const Token * {
        for (const Clause &r : reference)
            for (const Token &w : r.tokens)
                if (w.content && w.value.isEmpty() && w.folded.size() >= 4
                    && study_meanings::wordsOfOneFamily(t.folded, w.folded))
                    return &w;
        return nullptr;
    };
    for (Clause &c : text)
        for (Token &t : c.tokens) {
            if (!t.content || !t.value.isEmpty() || t.folded.size() < 4 || known.contains(t.root))
                continue;
            if (const Token *w = familyOf(t))
                t.root = w->root;
        }
}

// What a question asks of the reference. `part`: the roots the question lacks
// of the part of the reference (a clause, or one side of "y", "and" with a
// verb of its own) that holds most of the question's terms. `slot`: within
// that part, the place the question leaves open around its own verb: the
// words before the verb when the question names what follows it ("What
// carries the pollen?" against "Wind carries the pollen"), else those after
// it up to the next word the question names ("What do bees collect from
// flowers?" against "Bees collect nectar from flowers").
struct Focus {
    QStringList part;
    QStringList slot;
    bool slotIsName = false; // a name: its last word (the surname) is enough
    bool slotAfter = false;  // the open place follows the verb
    QString verb;            // the question's verb, as the reference has it
    QSet<QString> before;    // the part's roots before that verb
    QSet<QString> after;     // and after it
};

// A question's terms: all its content roots; those of its main clause,
// outside a condition opened by "if", "when", "si", "cuando" past its first
// word (all of them when nothing is left); and its folded words of any kind.
struct Question {
    QSet<QString> roots;
    QSet<QString> asked;
    QSet<QString> words;
};

Question questionOf(const std::vector<Clause> &clauses)
{
    static const QSet<QString> conditions = {QStringLiteral("if"), QStringLiteral("when"), QStringLiteral("whenever"),
                                             QStringLiteral("si"), QStringLiteral("cuando")};
    Question q;
    for (const Clause &c : clauses) {
        bool condition = false;
        for (size_t i = 0; i < c.tokens.size(); ++i) {
            const Token &t = c.tokens[i];
            q.words.insert(t.folded);
            condition = condition || (i > 0 && conditions.contains(t.folded));
            if (!t.content)
                continue;
            q.roots.insert(t.root);
            if (!condition)
                q.asked.insert(t.root);
        }
    }
    if (q.asked.isEmpty())
        q.asked = q.roots;
    return q;
}

// "when", "because", "cuando", "porque" …: a word that opens a clause of
// time, cause or concession.
bool opensSubordinate(const Token &t)
{
    static const QSet<QString> openers = {
        QStringLiteral("when"),   QStringLiteral("whenever"), QStringLiteral("while"),    QStringLiteral("because"),
        QStringLiteral("although"), QStringLiteral("though"), QStringLiteral("cuando"),   QStringLiteral("mientras"),
        QStringLiteral("porque"), QStringLiteral("aunque"),   QStringLiteral("pues")};
    return openers.contains(t.folded);
}

// A side of a reference's clause with its parts of speech.
struct Piece {
    std::vector<Token> tokens;
    std::vector<text_language::Pos> pos;
    // The subject of the piece before, when this one opens with its verb
    // ("El vapor se enfría … y se condensa en las nubes").
    std::vector<Token> subject;
    bool verb() const
    {
        for (size_t i = 0; i < tokens.size(); ++i)
            if (pos[i] == text_language::Pos::Verb && tokens[i].content)
                return true;
        return false;
    }
};

// The piece the question asks about: the one that holds most of the terms
// of its main clause (a condition, "if …", "cuando …", repeats what the
// card takes as given); between pieces that hold as many, the one that holds
// more of the question's words of any kind ("like poles" against "unlike
// poles"); none when that ties too.
const Piece *askedPiece(const std::vector<Piece> &pieces, const QSet<QString> &terms, const QSet<QString> &words, bool *named);

const Piece *askedPiece(const std::vector<Piece> &pieces, const Question &question)
{
    bool named = false;
    const Piece *best = askedPiece(pieces, question.asked, question.words, &named);
    // No piece holds a term of the main clause ("What happens when …?"):
    // the condition's terms say which piece the card answers with.
    return named ? best : askedPiece(pieces, question.roots, question.words, &named);
}

const Piece *askedPiece(const std::vector<Piece> &pieces, const QSet<QString> &terms, const QSet<QString> &words, bool *named)
{
    const Piece *best = nullptr;
    std::pair<int, int> most{0, 0};
    bool tie = false;
    for (const Piece &p : pieces) {
        QSet<QString> held;
        QSet<QString> said;
        for (const std::vector<Token> *tokens : {&p.subject, &p.tokens})
            for (const Token &t : *tokens) {
                if (t.content && terms.contains(t.root))
                    held.insert(t.root);
                if (words.contains(t.folded))
                    said.insert(t.folded);
            }
        const std::pair<int, int> score{int(held.size()), int(said.size())};
        if (score.first == 0)
            continue;
        *named = true;
        if (!best || score > most) {
            most = score;
            best = &p;
            tie = false;
        } else if (score == most) {
            tie = true;
        }
    }
    return tie ? nullptr : best;
}

// A piece whose first content word is its verb has no subject of its own:
// it shares the words before its neighbour's first verb, or the subject its
// neighbour shares in turn.
std::vector<Token> sharedSubject(const Piece &before, const Piece &piece)
{
    const auto firstContent = std::find_if(piece.tokens.begin(), piece.tokens.end(), [](const Token &t) { return t.content; });
    if (firstContent == piece.tokens.end() || piece.pos[size_t(firstContent - piece.tokens.begin())] != text_language::Pos::Verb)
        return {};
    for (size_t i = 0; i < before.tokens.size(); ++i)
        if (before.pos[i] == text_language::Pos::Verb && before.tokens[i].content) {
            // "X sube, se enfría y se condensa": the neighbour shares it too.
            if (std::none_of(before.tokens.begin(), before.tokens.begin() + qsizetype(i), [](const Token &t) { return t.content; }))
                return before.subject;
            return std::vector<Token>(before.tokens.begin(), before.tokens.begin() + qsizetype(i));
        }
    return {};
}

Focus focusOf(const std::vector<Clause> &reference, const Question &question, Language language)
{
    using text_language::Pos;
    const QSet<QString> &questionRoots = question.roots;
    std::vector<Piece> pieces;
    QSet<QString> capitalised; // words written with a capital past a clause's first
    static const QRegularExpression word(QStringLiteral("\\w+"), QRegularExpression::UseUnicodePropertiesOption);
    for (const Clause &c : reference) {
        bool first = true;
        for (auto it = word.globalMatch(c.text); it.hasNext(); first = false) {
            const QString w = it.next().captured();
            if (!first && w.front().isUpper())
                capitalised.insert(text_analysis::conceptKey(w));
        }
    }
    for (const Clause &c : reference) {
        const std::vector<Pos> pos = posOf(c, language);
        Piece piece;
        const auto close = [&] {
            // A side without a verb of its own ("A y B producen …") belongs
            // to its neighbour.
            if (!pieces.empty() && (!piece.verb() || !pieces.back().verb())) {
                pieces.back().tokens.insert(pieces.back().tokens.end(), piece.tokens.begin(), piece.tokens.end());
                pieces.back().pos.insert(pieces.back().pos.end(), piece.pos.begin(), piece.pos.end());
            } else if (!piece.tokens.empty()) {
                if (!pieces.empty())
                    piece.subject = sharedSubject(pieces.back(), piece);
                pieces.push_back(piece);
            }
            piece = Piece();
        };
        for (size_t i = 0; i < c.tokens.size(); ++i) {
            if (joinsParts(c.tokens[i])) {
                close();
                continue;
            }
            piece.tokens.push_back(c.tokens[i]);
            piece.pos.push_back(pos[i]);
        }
        close();
    }
    Focus out;
    const Piece *best = askedPiece(pieces, question);
    if (!best)
        return out;
    const auto add = [](QStringList &list, const Token &t) {
        if (!list.contains(t.root))
            list << t.root;
    };
    qsizetype verb = -1;
    for (size_t i = 0; i < best->tokens.size(); ++i) {
        const Token &t = best->tokens[i];
        if (!t.content || questionRoots.contains(t.root))
            continue;
        add(out.part, t);
    }
    for (size_t i = 0; i < best->tokens.size() && verb < 0; ++i)
        if (best->pos[i] == Pos::Verb && best->tokens[i].content && questionRoots.contains(best->tokens[i].root))
            verb = qsizetype(i);
    if (verb < 0)
        return out;
    out.verb = best->tokens[size_t(verb)].root;
    for (size_t i = 0; i < best->tokens.size(); ++i)
        if (best->tokens[i].content && qsizetype(i) != verb)
            (qsizetype(i) < verb ? out.before : out.after).insert(best->tokens[i].root);
    // A subject shared with the piece before stands before the verb.
    bool namedBefore = std::any_of(best->subject.begin(), best->subject.end(),
                                   [&](const Token &t) { return t.content && questionRoots.contains(t.root); });
    bool namedAfter = false;
    for (size_t i = 0; i < best->tokens.size(); ++i)
        if (best->tokens[i].content && questionRoots.contains(best->tokens[i].root) && qsizetype(i) != verb)
            (qsizetype(i) < verb ? namedBefore : namedAfter) = true;
    std::vector<size_t> slot;
    if (!namedBefore && namedAfter) {
        for (qsizetype i = 0; i < verb; ++i)
            if (best->tokens[size_t(i)].content)
                slot.push_back(size_t(i));
    } else if (namedBefore) {
        out.slotAfter = true;
        for (size_t i = size_t(verb) + 1; i < best->tokens.size(); ++i) {
            const Token &t = best->tokens[i];
            // A clause of time, cause or concession after the open place
            // says when or why, which the question did not ask.
            if (!slot.empty() && opensSubordinate(t))
                break;
            if (!t.content)
                continue;
            if (questionRoots.contains(t.root)) {
                if (!slot.empty())
                    break;
                continue;
            }
            slot.push_back(i);
        }
    }
    for (size_t i : slot)
        add(out.slot, best->tokens[i]);
    out.slotIsName = !slot.empty()
                     && (best->pos[slot.back()] == Pos::ProperNoun || capitalised.contains(best->tokens[slot.back()].folded));
    return out;
}

// Where the answer's clause has the focus's verb, and whether a passive
// ("by", "por", "se" before it) puts its roles the other way.
qsizetype verbAt(const Clause &a, const Focus &focus, bool *passive)
{
    for (size_t i = 0; i < a.tokens.size(); ++i)
        if (a.tokens[i].content && a.tokens[i].root == focus.verb) {
            *passive = (i > 0 && a.tokens[i - 1].folded == QLatin1String("se"))
                       || std::any_of(a.tokens.begin() + qsizetype(i), a.tokens.end(), [](const Token &t) { return t.passive; });
            return qsizetype(i);
        }
    return -1;
}

// A noun other than what the reference puts in the place the question
// leaves open: beside the answer's verb on that side ("Buscaba la anécdota"
// for "buscaba la belleza"), or, in an answer without the verb, a noun of its
// own beside a word of that place ("The gravity of the Sun" for "the gravity
// of the Moon") or anywhere when it holds none of it.
bool entityInSlot(const std::vector<Clause> &answer, const Focus &focus, const QSet<QString> &known,
                  const QSet<QString> &questionRoots, Language language)
{
    using text_language::Pos;
    if (focus.slot.isEmpty())
        return false;
    const auto noun = [](Pos p) { return p == Pos::Noun || p == Pos::ProperNoun; };
    const bool anyHeld = std::any_of(answer.begin(), answer.end(), [&](const Clause &a) {
        return std::any_of(a.tokens.begin(), a.tokens.end(), [&](const Token &t) { return t.content && focus.slot.contains(t.root); });
    });
    for (const Clause &a : answer) {
        const std::vector<Pos> pos = posOf(a, language);
        std::vector<size_t> words;
        for (size_t i = 0; i < a.tokens.size(); ++i)
            if (a.tokens[i].content && a.tokens[i].value.isEmpty())
                words.push_back(i);
        bool passive = false;
        const qsizetype v = verbAt(a, focus, &passive);
        if (v >= 0) {
            if (passive)
                continue;
            const auto at = std::find(words.begin(), words.end(), size_t(v));
            const qsizetype k = (at - words.begin()) + (focus.slotAfter ? 1 : -1);
            if (k < 0 || k >= qsizetype(words.size()))
                continue;
            const Token &t = a.tokens[words[size_t(k)]];
            if (noun(pos[words[size_t(k)]]) && !focus.slot.contains(t.root) && !questionRoots.contains(t.root))
                return true;
            continue;
        }
        for (size_t k = 0; k < words.size(); ++k) {
            const Token &t = a.tokens[words[k]];
            if (!noun(pos[words[k]]) || known.contains(t.root))
                continue;
            const bool beside = (k > 0 && focus.slot.contains(a.tokens[words[k - 1]].root))
                                || (k + 1 < words.size() && focus.slot.contains(a.tokens[words[k + 1]].root));
            if (beside || !anyHeld)
                return true;
        }
    }
    return false;
}

// The answer puts on one side of the focus's verb what the reference puts on
// the other, both ways ("La luz capta la energía de la clorofila" for "La
// clorofila … capta la energía de la luz").
bool turnedAroundVerb(const std::vector<Clause> &answer, const Focus &focus)
{
    if (focus.verb.isEmpty())
        return false;
    for (const Clause &a : answer) {
        bool passive = false;
        const qsizetype v = verbAt(a, focus, &passive);
        if (v < 0 || passive)
            continue;
        bool early = false;
        bool late = false;
        for (size_t i = 0; i < a.tokens.size(); ++i) {
            const Token &t = a.tokens[i];
            if (!t.content)
                continue;
            if (qsizetype(i) < v && focus.after.contains(t.root) && !focus.before.contains(t.root))
                early = true;
            if (qsizetype(i) > v && focus.before.contains(t.root) && !focus.after.contains(t.root))
                late = true;
        }
        if (early && late)
            return true;
    }
    return false;
}

// The answer opens with a noun of its own where the reference's predicate
// opens with a noun the answer lacks, and keeps the rest of it: another kind
// of thing given what the reference says ("Una estrofa sin rima …" for "Un
// verso sin rima …").
bool headReplaced(const std::vector<Clause> &answer, const std::vector<Clause> &reference, const QSet<QString> &answerRoots,
                  const QSet<QString> &known, Language language)
{
    using text_language::Pos;
    if (answer.empty() || reference.empty())
        return false;
    const Clause &a = answer.front();
    const std::vector<Pos> ap = posOf(a, language);
    size_t first = 0;
    while (first < a.tokens.size() && (!a.tokens[first].content || ap[first] == Pos::Determiner))
        ++first;
    if (first >= a.tokens.size() || ap[first] != Pos::Noun || known.contains(a.tokens[first].root))
        return false;
    const Clause &r = reference.front();
    const std::vector<Pos> rp = posOf(r, language);
    size_t i = 0;
    while (i < r.tokens.size() && rp[i] != Pos::Verb)
        ++i;
    while (i < r.tokens.size() && !(r.tokens[i].content && rp[i] == Pos::Noun))
        ++i;
    if (i >= r.tokens.size() || answerRoots.contains(r.tokens[i].root))
        return false;
    for (size_t k = i + 1; k < r.tokens.size(); ++k)
        if (r.tokens[k].content && answerRoots.contains(r.tokens[k].root))
            return true;
    return false;
}

// A word of the answer that says the opposite of one of the reference's
// ("accepts" for "releases", "a favor" for "contra"), where neither text
// holds the other's word.
bool saysTheOpposite(const std::vector<Clause> &answer, const std::vector<Clause> &reference)
{
    const auto rootsIn = [](const std::vector<Clause> &text) {
        QSet<QString> out;
        for (const Clause &c : text)
            for (const Token &t : c.tokens)
                out.insert(t.root);
        return out;
    };
    const QSet<QString> mine = rootsIn(answer);
    const QSet<QString> theirs = rootsIn(reference);
    for (const QString &a : mine)
        if (!theirs.contains(a))
            for (const QString &r : theirs)
                if (!mine.contains(r) && study_meanings::opposite(a, r))
                    return true;
    return false;
}

// In place of a term of what the question asks, the answer gives its
// opposite, though the reference says that opposite of something else ("They
// attract each other" asked of like poles, against "Like poles repel each
// other and unlike poles attract each other").
bool oppositeOfAsked(const std::vector<Clause> &answer, const Focus &focus, const QSet<QString> &answerRoots)
{
    for (const QString &asked : focus.part)
        if (!answerRoots.contains(asked))
            for (const Clause &c : answer)
                for (const Token &t : c.tokens)
                    if (study_meanings::opposite(t.root, asked))
                        return true;
    return false;
}

// The numbers of a text with their sign: "−2" and "2" are two numbers.
QSet<QString> signedNumbers(const QString &text)
{
    // A hyphen is a minus only where a number starts ("−2", "= -3"), not
    // inside a word ("2n-2" may be a range); "+" and "−" are signs anywhere.
    static const QRegularExpression number(
        QStringLiteral("(?:(?:^|[\\s(=])(-)|([+\\x{2212}])|(?:^|[^\\w.,]))(\\d+(?:[.,]\\d+)?)"));
    QSet<QString> out;
    for (auto it = number.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const bool minus = m.capturedLength(1) > 0 || m.captured(2) == QStringLiteral("\u2212");
        out.insert((minus ? QStringLiteral("-") : QString()) + m.captured(3));
    }
    return out;
}

// A number of the answer that the reference gives with the other sign only.
bool signDiffers(const QString &answer, const QString &reference)
{
    const QSet<QString> mine = signedNumbers(answer);
    const QSet<QString> theirs = signedNumbers(reference);
    for (const QString &n : mine) {
        const QString flipped = n.startsWith(u'-') ? n.mid(1) : u'-' + n;
        if (!theirs.contains(n) && theirs.contains(flipped))
            return true;
    }
    return false;
}

// A phrase without a verb that names none of the question's terms and is
// not the last item of a list ("…, el más largo", "Robespierre, líder de los
// jacobinos"): an apposition after a comma.
bool isApposition(const QString &text, const QSet<QString> &questionRoots, Language language)
{
    bool content = false;
    for (const Clause &c : clausesOf(text)) {
        const std::vector<text_language::Pos> pos = posOf(c, language);
        for (size_t i = 0; i < c.tokens.size(); ++i) {
            const Token &t = c.tokens[i];
            if (pos[i] == text_language::Pos::Verb || joinsParts(t) || (t.content && questionRoots.contains(t.root)))
                return false;
            content = content || t.content;
        }
    }
    return content;
}

// The reference without what only illustrates or adds to it: asides in
// brackets, what follows ", such as", ", for example", ", so", ", como",
// ", por ejemplo", and an apposition after its only comma.
QString coreOf(const QString &reference, const QSet<QString> &questionRoots, Language language)
{
    static const QRegularExpression aside(QStringLiteral("\\([^()]*\\)"));
    static const QRegularExpression addition(
        QStringLiteral(",\\s+(such as|like|e\\.g\\.|for example|for instance|so|as|como|por ejemplo|p\\. ej\\.|as[ií] que)\\s.*$"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression comma(QStringLiteral(",\\s"));
    QString core = reference;
    core.replace(aside, QString());
    core.replace(addition, QString());
    const qsizetype at = core.indexOf(comma);
    if (at > 0 && core.indexOf(comma, at + 1) < 0 && !rootsOf(clausesOf(core.left(at))).isEmpty()
        && isApposition(core.mid(at + 1), questionRoots, language))
        core.truncate(at);
    return core;
}

enum Verdict { Incorrect = 0, Partial = 1, Correct = 2 };

QString feedback(Verdict verdict, bool negated, bool changed, bool turned, Language language)
{
    const bool es = language == Language::Spanish;
    if (negated)
        return es ? QStringLiteral("Tu respuesta niega algo que la ficha afirma, o al revés.")
                  : QStringLiteral("Your answer denies something the card states, or the other way round.");
    if (changed)
        return es ? QStringLiteral("Tu respuesta cambia un dato de la ficha.")
                  : QStringLiteral("Your answer changes a fact of the card.");
    if (turned)
        return es ? QStringLiteral("Tu respuesta relaciona los conceptos al revés.")
                  : QStringLiteral("Your answer relates the concepts the other way round.");
    switch (verdict) {
    case Correct:
        return es ? QStringLiteral("Tu respuesta recoge la idea de la ficha.")
                  : QStringLiteral("Your answer has the idea of the card.");
    case Partial:
        return es ? QStringLiteral("Tu respuesta recoge parte de la idea; revisa lo que falta.")
                  : QStringLiteral("Your answer has part of the idea; see what is missing.");
    case Incorrect:
        break;
    }
    return es ? QStringLiteral("Tu respuesta no recoge la idea de la ficha.")
              : QStringLiteral("Your answer does not have the idea of the card.");
}

// The three texts of one answer, read into clauses, and their content roots
// (the answer's words of a reference word's family take its root).
struct AnswerTexts {
    std::vector<Clause> question;
    std::vector<Clause> reference;
    std::vector<Clause> given;
    QStringList referenceList;
    QSet<QString> referenceRoots;
    QSet<QString> questionRoots;
    QSet<QString> known;
    QSet<QString> answerRoots;
};

AnswerTexts readingOf(const Answer &answer)
{
    AnswerTexts r;
    r.question = clausesOf(answer.question);
    r.reference = clausesOf(answer.reference);
    r.given = clausesOf(answer.studentAnswer);
    const QStringList questionList = rootsOf(r.question);
    r.questionRoots = QSet<QString>(questionList.begin(), questionList.end());
    // A reference's word that is a form of a question's word is that word
    // ("shipped" for "ship", "left" for "leave").
    for (Clause &c : r.reference)
        for (Token &t : c.tokens) {
            if (!t.content || !t.value.isEmpty() || r.questionRoots.contains(t.root))
                continue;
            for (const QString &root : study_meanings::familyRoots(t.folded))
                if (r.questionRoots.contains(root)) {
                    t.root = root;
                    break;
                }
        }
    r.referenceList = rootsOf(r.reference);
    r.referenceRoots = QSet<QString>(r.referenceList.begin(), r.referenceList.end());
    r.known = QSet<QString>(r.referenceRoots).unite(r.questionRoots);
    alignFamilies(r.given, r.reference, r.known);
    study_grade_reading::alignQuantities(r.given, r.reference);
    const QStringList answerList = rootsOf(r.given);
    r.answerRoots = QSet<QString>(answerList.begin(), answerList.end());
    return r;
}

// How much of what is asked the answer holds: the share of the reference's
// terms the question does not give, its core without asides, the number a
// how-many or when question asks, the part or the place the question names.
Verdict coverage(const Answer &answer, const AnswerTexts &r, const QStringList &wanted, const Focus &focus, Language language,
                 bool *slotHeld)
{
    const auto held = std::count_if(wanted.begin(), wanted.end(), [&](const QString &root) { return r.answerRoots.contains(root); });
    const double share = double(held) / double(wanted.size());
    Verdict verdict = share >= 0.6 ? Correct : share >= 0.3 ? Partial : Incorrect;
    // Every term of the reference's core, without its asides and
    // examples, is the whole idea.
    bool coreWanted = false;
    bool coreHeld = true;
    for (const QString &root : rootsOf(clausesOf(coreOf(answer.reference, r.questionRoots, language))))
        if (!r.questionRoots.contains(root)) {
            coreWanted = true;
            coreHeld = coreHeld && r.answerRoots.contains(root);
        }
    if (coreWanted && coreHeld)
        verdict = Correct;
    // A question of how many, how much or when is answered by its
    // number: every number of the reference that the question lacks.
    static const QRegularExpression numberAsked(QStringLiteral(
        "^(?:how many|how much|how long|how old|how often|when|what year|in what year|in which year|cuantos|cuantas|"
        "cuanto|cuanta|cuando|en que ano|con que frecuencia|cada cuanto)\\b"));
    if (numberAsked.match(text_analysis::conceptKey(answer.question)).hasMatch()) {
        const QSet<QString> asked = valuesOf(r.question);
        QSet<QString> told = valuesOf(r.reference);
        told.subtract(asked);
        if (!told.isEmpty() && valuesOf(r.given).contains(told))
            verdict = Correct;
    }
    // The answer holds what the question asks: the whole of the part of the
    // reference it asks about, or the place it leaves open.
    const auto holdsAll = [&](const QStringList &roots) {
        return !roots.isEmpty()
               && std::all_of(roots.begin(), roots.end(), [&](const QString &root) { return r.answerRoots.contains(root); });
    };
    *slotHeld = holdsAll(focus.slot) || (focus.slotIsName && r.answerRoots.contains(focus.slot.back()));
    if (holdsAll(focus.part) || *slotHeld)
        verdict = Correct;
    return verdict;
}

// A text read as a cause and its effect: around "because", "porque", "so",
// "por eso", "caused", "provocó", "is caused by", "se debe a" …; a text
// without such a word is read round its first verb (its subject acts) when
// asked to.
struct CauseAndEffect {
    QSet<QString> cause;
    QSet<QString> effect;
    bool marked = false;
};

CauseAndEffect causeAndEffectOf(const QString &text, bool roundItsVerb, Language language)
{
    // Each marker with the side its cause stands on.
    static const QRegularExpression causeAfter(QStringLiteral(
        "\\b(?:because(?: of)?|since|due to|as a result of|(?:is|are|was|were) caused by|caused by|results? from|"
        "porque|ya que|puesto que|debido a|a causa de|(?:es|son|fue|fueron) causad[oa]s? por|se debe a|se deben a)\\b"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression causeBefore(QStringLiteral(
        "\\b(?:so|therefore|thus|hence|causes?|caused|leads? to|led to|results? in|resulted in|"
        "por eso|por lo tanto|así que|de modo que|causa|causan|causó|provoca|provocan|provocó|produce|producen|produjo)\\b"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    const auto rootsIn = [](const QString &part) {
        QSet<QString> out;
        for (const Token &t : tokensOf(part))
            if (t.content)
                out.insert(t.root);
        return out;
    };
    CauseAndEffect out;
    const QRegularExpressionMatch after = causeAfter.match(text);
    const QRegularExpressionMatch before = causeBefore.match(text);
    if (after.hasMatch() && (!before.hasMatch() || after.capturedStart() <= before.capturedStart())) {
        out.effect = rootsIn(text.left(after.capturedStart()));
        out.cause = rootsIn(text.mid(after.capturedEnd()));
        // "Because X, Y": the effect follows the cause's clause.
        if (out.effect.isEmpty()) {
            const QString rest = text.mid(after.capturedEnd());
            const qsizetype comma = rest.indexOf(u',');
            if (comma > 0) {
                out.cause = rootsIn(rest.left(comma));
                out.effect = rootsIn(rest.mid(comma + 1));
            }
        }
        out.marked = true;
    } else if (before.hasMatch()) {
        out.cause = rootsIn(text.left(before.capturedStart()));
        out.effect = rootsIn(text.mid(before.capturedEnd()));
        out.marked = true;
    } else if (roundItsVerb) {
        const std::vector<Clause> clauses = clausesOf(text);
        if (clauses.size() != 1)
            return out;
        const std::vector<text_language::Pos> pos = posOf(clauses.front(), language);
        const std::vector<Token> &tokens = clauses.front().tokens;
        for (size_t i = 1; i < tokens.size(); ++i)
            if (pos[i] == text_language::Pos::Verb && tokens[i].content) {
                for (size_t k = 0; k < tokens.size(); ++k)
                    if (tokens[k].content && k != i)
                        (k < i ? out.cause : out.effect).insert(tokens[k].root);
                break;
            }
    }
    return out;
}

// The answer gives as the cause what the reference gives as the effect, and
// the other way round ("The decline of the League caused the rise of Dutch
// shipping" for "The rise of Dutch shipping reduced the power of the
// League").
bool causeTurned(const Answer &answer, Language language)
{
    const CauseAndEffect given = causeAndEffectOf(answer.studentAnswer, false, language);
    if (!given.marked || given.cause.isEmpty() || given.effect.isEmpty())
        return false;
    const CauseAndEffect reference = causeAndEffectOf(answer.reference, true, language);
    if (reference.cause.isEmpty() || reference.effect.isEmpty())
        return false;
    const auto common = [](const QSet<QString> &a, const QSet<QString> &b) { return int(QSet<QString>(a).intersect(b).size()); };
    return common(given.cause, reference.effect) > common(given.cause, reference.cause)
           && common(given.effect, reference.cause) > common(given.effect, reference.effect);
}

// What the answer says otherwise than the reference: a denial, a changed
// fact, a turned relation; a weak sign (terms of two clauses put together,
// a turn round a linking word alone) is marked as such.
struct Differences {
    bool negated = false;
    bool changed = false;
    bool joinedOnly = false;
    bool turned = false;
    bool byLinkOnly = false;
};

Differences differencesOf(const Answer &answer, const AnswerTexts &r, const Focus &focus, bool slotHeld, Language textLanguage)
{
    Differences d;
    const QSet<QString> shared = QSet<QString>(r.answerRoots).intersect(r.referenceRoots);
    d.negated = negationDiffers(r.given, r.reference, shared, textLanguage);
    d.changed = factDiffers(r.given, r.reference, r.answerRoots, r.referenceRoots, r.questionRoots, textLanguage, &d.joinedOnly);
    {
        // Who acts on whom, read with the reference's roles kept apart.
        std::vector<Clause> given = r.given;
        std::vector<Clause> reference = r.reference;
        keepDerivedFormsApart(reference, given);
        const QStringList givenList = rootsOf(given);
        const QStringList referenceList = rootsOf(reference);
        d.turned = relationTurned(given, reference, QSet<QString>(givenList.begin(), givenList.end()),
                                  QSet<QString>(referenceList.begin(), referenceList.end()), &d.byLinkOnly);
        if (quotientTurned(given, reference)) {
            d.turned = true;
            d.byLinkOnly = false;
        }
    }
    const auto changedFact = [&] {
        d.changed = true;
        d.joinedOnly = false;
    };
    // Another entity in the place the question leaves open, or at the head
    // of what the reference says.
    if ((!slotHeld && entityInSlot(r.given, focus, r.known, r.questionRoots, textLanguage))
        || headReplaced(r.given, r.reference, r.answerRoots, r.known, textLanguage))
        changedFact();
    if (entitySwapped(r.given, r.reference, r.answerRoots, r.referenceRoots, textLanguage)
        || oneTermReplaced(r.given, r.reference, r.answerRoots, r.referenceRoots, r.questionRoots, textLanguage))
        changedFact();
    if (saysTheOpposite(r.given, r.reference) || signDiffers(answer.studentAnswer, answer.reference)
        || oppositeOfAsked(r.given, focus, r.answerRoots) || operationChanged(r.given, r.reference)
        || multiplierAdded(r.given, r.reference))
        changedFact();
    if (partsCrossed(r.given, r.reference, textLanguage) || turnedAroundVerb(r.given, focus) || causeTurned(answer, textLanguage)
        || endsExchanged(r.given, r.reference)) {
        d.turned = true;
        d.byLinkOnly = false;
    }
    return d;
}

// The reference's clauses the answer holds less than half of, at most three.
json::Array missingClauses(const Answer &answer, const AnswerTexts &r)
{
    json::Array missing;
    for (const Clause &c : r.reference) {
        int terms = 0;
        int held = 0;
        QSet<QString> seen;
        for (const Token &t : c.tokens) {
            if (!t.content || r.questionRoots.contains(t.root) || seen.contains(t.root))
                continue;
            seen.insert(t.root);
            ++terms;
            held += r.answerRoots.contains(t.root);
        }
        if (terms > 0 && 2 * held < terms && missing.size() < 3)
            missing.push_back(json::val(answer.reference.mid(c.start, c.end - c.start)));
    }
    return missing;
}

} // namespace

json::Object grade(const Answer &answer, Language language)
{
    const AnswerTexts r = readingOf(answer);
    // The ideas to find: the reference's terms that the question does not give.
    QStringList wanted;
    for (const QString &root : r.referenceList)
        if (!r.questionRoots.contains(root))
            wanted << root;
    if (wanted.isEmpty())
        wanted = r.referenceList;

    Verdict verdict = Incorrect;
    Differences d;
    if (wanted.isEmpty()) {
        verdict = text_analysis::conceptKey(answer.studentAnswer) == text_analysis::conceptKey(answer.reference) ? Correct : Incorrect;
    } else {
        // Tagged in the texts' own language; the feedback speaks the one asked.
        const Language textLanguage =
            text_analysis::languageOf(answer.reference + u'\n' + answer.studentAnswer, language);
        const Focus focus = focusOf(r.reference, questionOf(r.question), textLanguage);
        bool slotHeld = false;
        verdict = coverage(answer, r, wanted, focus, textLanguage, &slotHeld);
        d = differencesOf(answer, r, focus, slotHeld, textLanguage);
        // An answer that denies the card, changes one of its facts or turns
        // its relation round is wrong, however many of its words it shares;
        // the weaker signs (a turn round a linking word alone, terms of two
        // clauses put together) cost one step each.
        if (d.negated || (d.changed && !d.joinedOnly) || (d.turned && !d.byLinkOnly))
            verdict = Incorrect;
        else
            verdict = Verdict(std::max(0, int(verdict) - int(d.changed) - int(d.turned)));
    }

    json::Object result;
    result["id"] = json::val(answer.id);
    result["verdict"] = verdict == Correct ? "correct" : verdict == Partial ? "partial" : "incorrect";
    result["feedback"] = json::val(feedback(verdict, d.negated, d.changed, d.turned, language));
    result["missing"] = missingClauses(answer, r);
    return result;
}

json::Object grade(const std::vector<Answer> &answers, const QString &language)
{
    json::Array results;
    for (const Answer &a : answers)
        results.push_back(grade(a, study_generator::materialLanguage(language, a.reference + u'\n' + a.studentAnswer)));
    json::Object out;
    out["results"] = std::move(results);
    return out;
}

} // namespace study_grade
