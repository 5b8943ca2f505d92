#include "study_page_material.h"

namespace page_material {

namespace {

bool joinsARun(const QString &folded)
{
    static const QSet<QString> words{QStringLiteral("y"),  QStringLiteral("e"),   QStringLiteral("o"),
                                     QStringLiteral("u"),  QStringLiteral("ni"),  QStringLiteral("and"),
                                     QStringLiteral("or"), QStringLiteral("nor")};
    return words.contains(folded);
}

// A table's cell as a term's key: an aside in brackets aside ("Fontibre
// (Cantabria)").
QString cellKey(const QString &cell)
{
    const qsizetype bracket = cell.indexOf(u'(');
    return termKey(bracket > 0 ? cell.left(bracket) : cell);
}

// A line of a list without its bullet or number, or nothing when it has none.
QString withoutBullet(const QString &line)
{
    const QString t = line.trimmed();
    if (t.startsWith(u'\u2022') || t.startsWith(QLatin1String("- ")) || t.startsWith(QLatin1String("* "))
        || t.startsWith(u'\u2013'))
        return t.mid(1).trimmed();
    qsizetype k = 0;
    while (k < t.size() && k < 3 && t[k].isDigit())
        ++k;
    if (k > 0 && k < t.size() - 1 && (t[k] == u'.' || t[k] == u')') && t[k + 1] == u' ')
        return t.mid(k + 2).trimmed();
    return {};
}

// The runs of one sentence: the phrases it names (by their first word)
// side by side, joined by commas and "y", "and", "or" and articles.
void runsIn(const Analysed &a, const QHash<QString, std::vector<QStringList>> &byFirstWord,
            QHash<QString, QSet<int>> &runsOf, int &runs)
{
    // Every candidate where it stands, the longest first where two overlap.
    struct Span {
        size_t first, last;
        QString key;
    };
    std::vector<Span> spans;
    for (size_t k = 0; k < a.words.size(); ++k)
        for (const QStringList &ws : byFirstWord.value(a.words[k].folded)) {
            bool match = k + size_t(ws.size()) <= a.words.size();
            for (qsizetype w = 1; w < ws.size() && match; ++w)
                match = a.words[k + size_t(w)].folded == ws[w];
            if (match)
                spans.push_back({k, k + size_t(ws.size()) - 1, ws.join(u' ')});
        }
    std::sort(spans.begin(), spans.end(), [](const Span &x, const Span &y) {
        return x.first != y.first ? x.first < y.first : x.last > y.last;
    });
    std::vector<Span> kept;
    for (const Span &sp : spans)
        if (kept.empty() || sp.first > kept.back().last)
            kept.push_back(sp);
    int run = -1;
    for (size_t j = 1; j < kept.size(); ++j) {
        const Span &previous = kept[j - 1];
        const Span &current = kept[j];
        // Only commas, "y", "and", "or" and articles between them.
        const qsizetype gapStart = a.words[previous.last].end;
        QString gap = a.sentence.plain.mid(gapStart, a.words[current.first].start - gapStart);
        bool joins = true;
        bool joiner = false;
        for (size_t k = previous.last + 1; k < current.first; ++k) {
            const QString &w = a.words[k].folded;
            joiner = joiner || joinsARun(w);
            joins = joins
                    && (joinsARun(w) || isInnerArticle(w)
                        || (k < a.tags.size() && a.tags[k].pos == text_language::Pos::Determiner));
            for (qsizetype c = a.words[k].start; c < a.words[k].end; ++c)
                gap[c - gapStart] = u' ';
        }
        joins = joins && (joiner || gap.contains(u',')) && gap.remove(u',').trimmed().isEmpty();
        if (!joins) {
            run = -1;
            continue;
        }
        if (run < 0) {
            run = runs++;
            runsOf[previous.key].insert(run);
        }
        runsOf[current.key].insert(run);
    }
}

} // namespace

QString Material::verbAfter(const Analysed &a, size_t to)
{
    const QString verb = a.words[to + 1].folded;
    if (!isCopula(verb))
        return verb;
    size_t k = to + 2;
    while (k < a.words.size() && k < a.tags.size() && a.tags[k].pos == text_language::Pos::Determiner)
        ++k;
    return k < a.words.size() ? verb + u' ' + a.words[k].folded : verb;
}

void Material::readRuns()
{
    int runs = 0;
    QHash<QString, int> index;
    for (size_t t = 0; t < _candidates.size(); ++t)
        index.insert(_candidates[t].key, int(t));
    // By first word: every candidate where it stands in a sentence.
    QHash<QString, std::vector<QStringList>> byFirstWord;
    for (const Term &t : _candidates) {
        const QStringList ws = t.key.split(u' ');
        byFirstWord[ws.front()].push_back(ws);
    }
    for (const Analysed &a : _sentences)
        if (a.score >= 0 && !a.heading)
            runsIn(a, byFirstWord, _runsOf, runs);
    // The other pages of the page's document write runs of its terms too
    // (the writers a slide names before another speaks of each).
    for (size_t i = 0; i < _others.size() && i < _related.size(); ++i)
        if (_related[i])
            for (const Analysed &a : _others[i]->sentences)
                if (a.score >= 0 && !a.heading)
                    runsIn(a, byFirstWord, _runsOf, runs);
    // The lines of a list, each opening with a bullet or a number ("• Depresión
    // del Ebro, entre …", "2. Erosion carries …"): the phrases they open with.
    for (const QString *segment : _segments) {
        int run = -1;
        for (const QString &line : segment->split(u'\n')) {
            const QString body = withoutBullet(line);
            if (body.isEmpty()) {
                run = -1;
                continue;
            }
            QStringList words = termKey(body).split(u' ', Qt::SkipEmptyParts);
            while (!words.isEmpty() && isInnerArticle(words.front()))
                words.removeFirst();
            const QString opening = u' ' + words.join(u' ') + u' ';
            bool found = false;
            for (const Term &t : _candidates)
                if (opening.startsWith(u' ' + t.key + u' ')) {
                    if (run < 0)
                        run = runs++;
                    _runsOf[t.key].insert(run);
                    found = true;
                }
            if (!found)
                run = -1;
        }
    }
    // The columns of a table: rows of cells joined by " | ", the same number
    // in each; the first row is its header.
    for (const QString *segment : _segments) {
        const QStringList lines = segment->split(u'\n');
        for (qsizetype from = 0; from < lines.size();) {
            const qsizetype cells = lines[from].count(QLatin1String(" | ")) + 1;
            qsizetype to = from;
            while (cells > 1 && to < lines.size() && lines[to].count(QLatin1String(" | ")) + 1 == cells)
                ++to;
            if (to - from >= 3)
                for (qsizetype c = 0; c < cells; ++c) {
                    const int run = runs++;
                    for (qsizetype row = from + 1; row < to; ++row) {
                        const QString key = cellKey(lines[row].split(QLatin1String(" | "))[c]);
                        if (index.contains(key))
                            _runsOf[key].insert(run);
                    }
                }
            from = std::max(to, from + 1);
        }
    }
}

} // namespace page_material
