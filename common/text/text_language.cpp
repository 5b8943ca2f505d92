/*
 * Looks up how a word form can be read in Spanish or English, and cuts words to their stems. A
 * look-up passes to one analyser per language, which answers from its cache or runs the word
 * through the transducer by way of in-memory streams and parses the text that comes back. Each
 * analyser keeps its transducer and cache under one lock, so look-ups in the same language take
 * turns. Stemming is separate: it needs none of the analysers' data and uses stemmers held per
 * thread.
 */
#include "text/text_language.h"

#include "text/text_analysis.h"

#include <QHash>

#include <libstemmer.h>
#include <lttoolbox/fst_processor.h>
#include <lttoolbox/input_file.h>
#include <unicode/ustdio.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace text_language {

using text_analysis::Language;

namespace {

QString dataFolder()
{
    // Read when the analysers are first built, so a later change of the variable has no effect;
    // unset and empty both give the default folder.
    const QByteArray set = qgetenv("VELORA_APERTIUM_DIR");
    return set.isEmpty() ? QStringLiteral("/usr/share/apertium/apertium-eng-spa") : QString::fromLocal8Bit(set);
}

Pos posOf(const QString &tag)
{
    static const QHash<QString, Pos> tags = {
        {QStringLiteral("n"), Pos::Noun},           {QStringLiteral("np"), Pos::ProperNoun},
        {QStringLiteral("adj"), Pos::Adjective},    {QStringLiteral("vblex"), Pos::Verb},
        {QStringLiteral("vbser"), Pos::Verb},       {QStringLiteral("vbhaver"), Pos::Verb},
        {QStringLiteral("vbmod"), Pos::Verb},       {QStringLiteral("vaux"), Pos::Verb},
        {QStringLiteral("vbdo"), Pos::Verb},        {QStringLiteral("det"), Pos::Determiner},
        {QStringLiteral("predet"), Pos::Determiner}, {QStringLiteral("prn"), Pos::Pronoun},
        {QStringLiteral("rel"), Pos::Pronoun},      {QStringLiteral("pr"), Pos::Preposition},
        {QStringLiteral("adv"), Pos::Adverb},       {QStringLiteral("preadv"), Pos::Adverb},
        {QStringLiteral("cnjcoo"), Pos::Conjunction}, {QStringLiteral("cnjsub"), Pos::Conjunction},
        {QStringLiteral("cnjadv"), Pos::Conjunction}, {QStringLiteral("num"), Pos::Number},
    };
    // A tag outside the table gives Other, while Unknown is left for a reading without a complete
    // tag.
    return tags.value(tag, Pos::Other);
}

// "célula<n><f><pl>" → lemma "célula", noun, feminine, plural.
Reading readingOf(const QString &text)
{
    Reading r;
    const qsizetype open = text.indexOf(u'<');
    r.lemma = open < 0 ? text : text.left(open);
    r.lemma.remove(u'#');
    bool first = true;
    // Steps from one "<" to the next, ignoring text between tags. In "célula<n><f><pl>" the first
    // tag sets noun, then f sets gender 'f' and pl sets number 'p'. Without "<" the index is -1
    // and the loop is skipped; an unclosed tag ends it with what was read so far.
    for (qsizetype at = open; at >= 0 && at < text.size();) {
        const qsizetype close = text.indexOf(u'>', at);
        if (close < 0)
            break;
        const QString tag = text.mid(at + 1, close - at - 1);
        if (first) {
            r.pos = posOf(tag);
            first = false;
        } else if (tag == QLatin1String("m") || tag == QLatin1String("f") || tag == QLatin1String("nt")) {
            r.gender = tag[0];
        } else if (tag == QLatin1String("sg") || tag == QLatin1String("pl")) {
            r.number = tag[0];
        } else if (tag == QLatin1String("imp")) {
            r.imperative = true;
        } else if (tag == QLatin1String("p2")) {
            r.secondPerson = true;
        } else if (tag == QLatin1String("inf")) {
            r.infinitive = true;
        } else if (tag == QLatin1String("ord")) {
            r.ordinal = true;
        } else if (r.pos == Pos::ProperNoun && (tag == QLatin1String("ant") || tag == QLatin1String("cog"))) {
            // Relies on the part of speech set by the first tag, so ant, cog and loc count only on
            // a proper noun.
            r.personName = true;
        } else if (r.pos == Pos::ProperNoun && tag == QLatin1String("loc")) {
            r.placeName = true;
        }
        at = text.indexOf(u'<', close);
    }
    return r;
}

// One language's analyser: loaded once, then asked one word form at a time
// under its lock; what it says of each form is kept.
class Analyser {
public:
    explicit Analyser(const QString &file)
    {
        // A file that cannot be opened leaves _ok false, and readings() then answers every word
        // with an empty list.
        FILE *in = std::fopen(file.toLocal8Bit().constData(), "rb");
        if (!in)
            return;
        _fst.load(in);
        std::fclose(in);
        // Each look-up is one word followed by a null character, after which
        // the analyser writes what it has and starts afresh.
        _fst.setNullFlush(true);
        _fst.initAnalysis();
        _ok = _fst.valid();
    }

    bool ok() const { return _ok; }

    QList<Reading> readings(const QString &word)
    {
        // _ok changes only in the constructor, so it is read before taking the lock. The limit is
        // in UTF-16 units: 60 are still looked up, 61 are not.
        if (!_ok || word.isEmpty() || word.size() > 60)
            return {};
        // Held through the analysis as well as the cache access, because the one transducer
        // carries state from call to call.
        std::lock_guard lock(_mutex);
        if (auto it = _cache.constFind(word); it != _cache.constEnd())
            return *it;
        QList<Reading> out = analyse(word);
        // Unknown forms are kept too, as empty lists. Once 400,000 forms are stored, new ones are
        // analysed again on each call.
        if (_cache.size() < 400'000)
            _cache.insert(word, out);
        return out;
    }

private:
    QList<Reading> analyse(const QString &word)
    {
        QByteArray input = word.toUtf8();
        // The analyser reads "\", "^", "$", "[", "]", "/", "<", ">", "@", "{",
        // "}" as its own marks: such forms are not words to look up.
        if (input.contains('\\') || input.contains('^') || input.contains('$') || input.contains('[')
            || input.contains(']') || input.contains('/') || input.contains('<') || input.contains('>')
            || input.contains('@') || input.contains('{') || input.contains('}'))
            return {};
        input.append('\n');
        // The null counts towards the array's size, so the stream below delivers it to the
        // analyser and triggers the flush.
        input.append('\0');
        FILE *in = fmemopen(input.data(), size_t(input.size()), "r");
        if (!in)
            return {};
        char *buffer = nullptr;
        size_t length = 0;
        FILE *out = open_memstream(&buffer, &length);
        if (!out) {
            std::fclose(in);
            return {};
        }
        {
            InputFile reader;
            reader.wrap(in);
            UFILE *writer = u_finit(out, nullptr, "UTF-8");
            if (writer) {
                _fst.analysis(reader, writer);
                u_fflush(writer);
                u_fclose(writer);
            }
            reader.close();
        }
        // A memory stream's buffer and length are settled only by a flush or close, so this
        // precedes the read. u_fclose leaves the stream open, since u_finit does not take it over;
        // the buffer is the caller's to free.
        std::fclose(out);
        const QString text = QString::fromUtf8(buffer, qsizetype(length));
        std::free(buffer);

        // "^células/célula<n><f><pl>$": one unit for the one word; "*" marks
        // an unknown form.
        QList<Reading> out2;
        const qsizetype from = text.indexOf(u'^');
        const qsizetype to = text.indexOf(u'$', from);
        if (from < 0 || to < 0)
            return out2;
        const QStringList parts = text.mid(from + 1, to - from - 1).split(u'/');
        // Part 0 is the form as written, so the readings start at 1.
        for (qsizetype i = 1; i < parts.size(); ++i) {
            if (parts[i].startsWith(u'*'))
                continue;
            out2 << readingOf(parts[i]);
        }
        return out2;
    }

    FSTProcessor _fst;
    bool _ok = false;
    std::mutex _mutex;
    QHash<QString, QList<Reading>> _cache;
};

Analyser &analyser(Language language)
{
    // Both analysers are built on the first call for either language, once even if threads race.
    static Analyser spanish(dataFolder() + QStringLiteral("/spa-eng.automorf.bin"));
    static Analyser english(dataFolder() + QStringLiteral("/eng-spa.automorf.bin"));
    return language == Language::Spanish ? spanish : english;
}

// Owns its handle, so an instance must not be copied: two destructors would delete the same
// stemmer. A null handle makes stem() fall back to folding alone.
struct Stemmer {
    explicit Stemmer(const char *algorithm) : stemmer(sb_stemmer_new(algorithm, "UTF_8")) {}
    ~Stemmer()
    {
        if (stemmer)
            sb_stemmer_delete(stemmer);
    }
    sb_stemmer *stemmer;
};

} // namespace

QList<Reading> readings(const QString &word, Language language) { return analyser(language).readings(word); }

bool available(Language language) { return analyser(language).ok(); }

QString stem(const QString &word, Language language)
{
    // A stemmer keeps state between calls: one per thread and language.
    thread_local Stemmer spanish("spanish");
    thread_local Stemmer english("english");
    sb_stemmer *s = language == Language::Spanish ? spanish.stemmer : english.stemmer;
    // Accents are still present here, as the Spanish rules distinguish them; folding waits until
    // the stem is cut.
    const QByteArray lower = word.toLower().toUtf8();
    if (!s || lower.isEmpty())
        return text_analysis::fold(word);
    const sb_symbol *stemmed =
        sb_stemmer_stem(s, reinterpret_cast<const sb_symbol *>(lower.constData()), int(lower.size()));
    if (!stemmed)
        return text_analysis::fold(word);
    // The symbols belong to the stemmer and last only until its next call, so they are copied out
    // at once.
    return text_analysis::fold(QString::fromUtf8(reinterpret_cast<const char *>(stemmed), sb_stemmer_length(s)));
}

} // namespace text_language
