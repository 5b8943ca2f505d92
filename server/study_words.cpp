/*
 * Splits text into folded words with their positions, and builds on that split both a
 * space-delimited key for comparing terms and a guess between Spanish and English. Keys and
 * language counts see the same tokens, so a change to the token pattern shifts both.
 */
#include "study_words.h"

#include "search.h"

#include <QRegularExpression>
#include <QSet>

namespace study_text {

std::vector<Word> words(const QString &plain)
{
    // A hyphen or apostrophe joins only when a letter or digit follows at once: "well-known" is
    // one word, "rock--roll" two.
    static const QRegularExpression token(QStringLiteral("[\\p{L}\\p{N}][\\p{L}\\p{N}\\p{M}]*(?:['’\\-][\\p{L}\\p{N}][\\p{L}\\p{N}\\p{M}]*)*"));
    std::vector<Word> out;
    for (auto it = token.globalMatch(plain); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        // The offsets are UTF-16 positions in plain, end exclusive; they don't index the folded
        // form.
        out.push_back({m.capturedStart(), m.capturedEnd(), search::foldForSearch(m.captured())});
    }
    return out;
}

QString keyOf(const std::vector<Word> &ws)
{
    // Spaces on both sides of each word let a search for " la " match whole words only; no words
    // give a single space.
    QString key = QStringLiteral(" ");
    for (const Word &w : ws)
        key += w.folded + u' ';
    return key;
}

QString termKey(const QString &text) { return keyOf(words(text)).trimmed(); }

Language languageOf(const QString &text, Language fallback)
{
    // Entries are compared with folded words, so new ones must be in folded form.
    static const QSet<QString> spanish = {QStringLiteral("de"),  QStringLiteral("la"),   QStringLiteral("el"),
                                          QStringLiteral("que"), QStringLiteral("los"),  QStringLiteral("las"),
                                          QStringLiteral("en"),  QStringLiteral("es"),   QStringLiteral("por"),
                                          QStringLiteral("una"), QStringLiteral("con"),  QStringLiteral("del"),
                                          QStringLiteral("se"),  QStringLiteral("para"), QStringLiteral("como"),
                                          QStringLiteral("y"),   QStringLiteral("son")};
    static const QSet<QString> english = {QStringLiteral("the"),  QStringLiteral("of"),    QStringLiteral("and"),
                                          QStringLiteral("is"),   QStringLiteral("to"),    QStringLiteral("in"),
                                          QStringLiteral("that"), QStringLiteral("are"),   QStringLiteral("for"),
                                          QStringLiteral("with"), QStringLiteral("as"),    QStringLiteral("by"),
                                          QStringLiteral("which"), QStringLiteral("this"), QStringLiteral("it"),
                                          QStringLiteral("an"),   QStringLiteral("from")};
    int es = 0;
    int en = 0;
    for (const Word &w : words(text.left(6000))) {
        es += spanish.contains(w.folded);
        en += english.contains(w.folded);
    }
    // Equal counts, including zero each, decide nothing: "la casa is big" scores 1 to 1 and
    // returns fallback.
    if (es == en)
        return fallback;
    return es > en ? Language::Spanish : Language::English;
}

} // namespace study_text
