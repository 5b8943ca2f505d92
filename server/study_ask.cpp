#include "study_ask.h"

#include "search.h"
#include "study/knowledge.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace study_ask {

namespace {

using study_text::Language;

const QString kEarlier = QStringLiteral("\n(Pregunta anterior: ");
const QString kEarlierAnswer = QStringLiteral(" — Respuesta anterior: ");

struct Term {
    QString root;
    QString folded; // for a formula: matched in the sentence's folded text without blanks
    double weight = 1;
    bool own = true;
};

bool isWordTerm(const QString &term)
{
    return std::all_of(term.begin(), term.end(), [](QChar c) { return c.isLetterOrNumber() || c.isMark(); });
}

std::vector<Term> termsOf(const QString &text, double weight, bool own, const QSet<QString> &skip)
{
    std::vector<Term> out;
    for (const QString &t : knowledge::queryTerms(text)) {
        const QString root = isWordTerm(t) ? study_text::root(t) : QString();
        if (skip.contains(root.isEmpty() ? t : root))
            continue;
        if (std::any_of(out.begin(), out.end(), [&](const Term &o) { return o.root == root && o.folded == t; }))
            continue;
        out.push_back({root, t, weight, own});
    }
    return out;
}

struct Candidate {
    int source = 0;
    qsizetype start = 0;
    qsizetype end = 0;
    double score = 0;
    int ownHeld = 0;
};

// The sentences of a source's text, never across a "[…]" mark.
std::vector<study_text::Sentence> sentencesOf(const QString &text)
{
    static const QString mark = QStringLiteral("[…]");
    std::vector<study_text::Sentence> out;
    qsizetype from = 0;
    while (from <= text.size()) {
        qsizetype to = text.indexOf(mark, from);
        if (to < 0)
            to = text.size();
        const QString segment = text.mid(from, to - from);
        for (study_text::Sentence s : study_text::sentences(segment)) {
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
    return what.match(knowledge::conceptKey(own)).hasMatch();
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

json::Object answer(const QString &sent, const std::vector<Source> &sources, Language language)
{
    const Question question = splitQuestion(sent);
    std::vector<Term> terms = termsOf(question.own, 1.0, true, {});
    QSet<QString> ownRoots;
    for (const Term &t : terms)
        ownRoots.insert(t.root.isEmpty() ? t.folded : t.root);
    for (Term &t : termsOf(question.earlier, 0.5, false, ownRoots))
        terms.push_back(std::move(t));
    // A follow-up of no terms of its own asks about the earlier question.
    if (ownRoots.isEmpty())
        for (Term &t : terms)
            t.own = true;
    const int ownCount = int(std::count_if(terms.begin(), terms.end(), [](const Term &t) { return t.own; }));
    const bool whatIs = asksWhatItIs(question.own);

    std::vector<Candidate> candidates;
    for (size_t i = 0; i < sources.size() && ownCount > 0; ++i) {
        const QString &text = sources[i].text;
        for (const study_text::Sentence &s : sentencesOf(text)) {
            QSet<QString> roots;
            for (const QString &t : knowledge::queryTerms(s.plain))
                roots.insert(isWordTerm(t) ? study_text::root(t) : t);
            QString compact;
            Candidate c{int(i), s.start, s.end, 0, 0};
            for (const Term &t : terms) {
                bool held = false;
                if (!t.root.isEmpty()) {
                    held = roots.contains(t.root);
                } else {
                    if (compact.isEmpty())
                        compact = search::foldForSearch(s.plain).remove(QRegularExpression(QStringLiteral("\\s+")));
                    held = compact.contains(t.folded);
                }
                if (!held)
                    continue;
                c.score += t.weight;
                c.ownHeld += t.own;
            }
            if (c.ownHeld == 0)
                continue;
            if (whatIs) {
                if (const auto d = study_text::definition(s.plain)) {
                    QSet<QString> defined;
                    for (const QString &t : knowledge::queryTerms(d->term))
                        defined.insert(study_text::root(t));
                    const bool aboutIt = std::any_of(terms.begin(), terms.end(),
                                                     [&](const Term &t) { return t.own && defined.contains(t.root); });
                    if (aboutIt)
                        c.score += 0.75;
                }
            }
            candidates.push_back(c);
        }
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate &a, const Candidate &b) { return a.score > b.score; });

    // Enough of the question's own terms: 60 %, or all of one or two.
    const auto enough = [&](const Candidate &c) {
        return ownCount <= 2 ? c.ownHeld == ownCount : c.ownHeld >= 0.6 * ownCount;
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
        if (!enough(c))
            continue;
        if (!pages.contains(c.source) && pages.size() == 2)
            continue;
        const QString text = sources[size_t(c.source)].text.mid(c.start, c.end - c.start);
        if (quoted.contains(text))
            continue;
        if (!pages.contains(c.source))
            pages << c.source;
        quoted << text;
        json::Object citation;
        citation["sourceId"] = json::val(sources[size_t(c.source)].id);
        citation["text"] = json::val(text);
        citations.push_back(std::move(citation));
    }
    out["found"] = true;
    out["answer"] = json::val(quoted.join(u' '));
    out["citations"] = std::move(citations);
    return out;
}

} // namespace study_ask
