/*
 * Keeps the current language code, "es" at the start, and turns Spanish source texts and dates
 * into what that language shows. tr() registers the view that asked and then calls translate();
 * when setValue() changes the code, those views receive a LanguageChange event and fetch their
 * texts again. translate() looks for the exact text first and then tries the patterns made from
 * rows with placeholders. The table and its patterns are built once, on first use.
 */
#include "app_language.h"

#include "core/json.h"
#include "models.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHash>
#include <QLocale>
#include <QPointer>
#include <QRegularExpression>

#include <algorithm>
#include <cstddef>

// The table's JSON text, generated into the build from data/english_texts.json.
extern const unsigned char velora_english_texts_json[];
extern const std::size_t velora_english_texts_json_size;

namespace app_language {

AppLanguage::AppLanguage() : _value(QStringLiteral("es"))
{
    // The holder belongs to the UI thread even when something else asks for it first.
    if (QCoreApplication *app = QCoreApplication::instance())
        moveToThread(app->thread());
    // Connected in the constructor and direct, so models has the new code before later listeners
    // run and before the views are told to rebuild.
    connect(
        this, &AppLanguage::changed, this, [](const QString &code) { models::setTitleLanguage(code); },
        Qt::DirectConnection);
}

void AppLanguage::setValue(const QString &code)
{
    // Setting the same code again does nothing, which spares every registered view a rebuild.
    // Codes other than "en" leave texts in Spanish.
    if (code == _value)
        return;
    _value = code;
    emit changed(_value);
    // Views that showed translated text rebuild on LanguageChange. A view's
    // handler may delete other views, so walk guarded copies.
    std::vector<QPointer<QObject>> views;
    views.reserve(size_t(_dependents.size()));
    for (QObject *view : std::as_const(_dependents))
        views.emplace_back(view);
    // A pointer turns null when an earlier handler deleted its view, and is skipped. Views
    // registered during the walk are not visited; they already read the new code.
    for (const QPointer<QObject> &view : views) {
        if (view) {
            QEvent event(QEvent::LanguageChange);
            QCoreApplication::sendEvent(view.data(), &event);
        }
    }
}

void AppLanguage::addDependent(QObject *view)
{
    // The membership test also prevents a second destroyed connection for a view that asks for
    // many texts.
    if (!view || _dependents.contains(view))
        return;
    _dependents.insert(view);
    // Without this the set would keep dangling pointers. The pointer serves only as a key here,
    // since the view is already being destroyed.
    connect(view, &QObject::destroyed, this, [this, view] { _dependents.remove(view); });
}

AppLanguage &appLanguage()
{
    static AppLanguage *holder = new AppLanguage; // lives for the whole process
    return *holder;
}

namespace {

struct Table {
    std::vector<TextPair> rows;
    QHash<QString, QString> byKey;
};

const Table &table()
{
    static const Table t = [] {
        Table out;
        // The size is passed explicitly, so the byte array needs no terminating zero.
        const std::string_view text(reinterpret_cast<const char *>(velora_english_texts_json),
                                    velora_english_texts_json_size);
        const json::Value doc = json::parse(text);
        const json::Array &rows = doc.as_array();
        out.rows.reserve(rows.size());
        out.byKey.reserve(qsizetype(rows.size()));
        for (const json::Value &row : rows) {
            const json::Array &pair = row.as_array();
            if (pair.size() != 2)
                qFatal("english_texts.json: every row must be [Spanish, English]");
            out.rows.emplace_back(json::qstr(pair[0].as_string()), json::qstr(pair[1].as_string()));
            // If a Spanish text occurs twice, the later row wins in exact lookups, while rows
            // keeps both.
            out.byKey.insert(out.rows.back().first, out.rows.back().second);
        }
        return out;
    }();
    return t;
}

// A key with numbered placeholders turned into an anchored pattern: the literal
// pieces escaped, each placeholder a lazy capture that also takes line breaks.
struct Template {
    QRegularExpression pattern;
    QString english;
    qsizetype literalLength = 0;
};

const QRegularExpression &placeholderRe()
{
    static const QRegularExpression re(QStringLiteral("\\{(\\d+)\\}"));
    return re;
}

const std::vector<Template> &templates()
{
    static const std::vector<Template> list = [] {
        std::vector<Template> out;
        for (const TextPair &row : table().rows) {
            // Only rows that contain "{0}" become patterns, so placeholder numbers must start at
            // zero.
            if (!row.first.contains(QLatin1String("{0}")))
                continue;
            QString pattern;
            qsizetype literal = 0;
            qsizetype from = 0;
            auto it = placeholderRe().globalMatch(row.first);
            while (it.hasNext()) {
                const QRegularExpressionMatch m = it.next();
                const QString piece = row.first.mid(from, m.capturedStart() - from);
                // A key "{0} de {1}" becomes two captures around the literal " de ", with a
                // literal length of 4. Captures count by position while fill() picks them by
                // number, so the placeholders of a key must stand in the order 0, 1, 2.
                pattern += QRegularExpression::escape(piece) + QStringLiteral("(.*?)");
                literal += piece.size();
                from = m.capturedEnd();
            }
            const QString tail = row.first.mid(from);
            pattern += QRegularExpression::escape(tail);
            literal += tail.size();
            Template t;
            // Anchoring makes the pattern cover the whole text; otherwise a short key could match
            // in the middle of a longer sentence.
            t.pattern = QRegularExpression(QRegularExpression::anchoredPattern(pattern),
                                           QRegularExpression::DotMatchesEverythingOption);
            t.pattern.optimize();
            t.english = row.second;
            t.literalLength = literal;
            out.push_back(std::move(t));
        }
        // Longest literal first, so "{0} diapositivas" is tried before "{0} diapositiva".
        std::stable_sort(out.begin(), out.end(),
                         [](const Template &a, const Template &b) { return a.literalLength > b.literalLength; });
        return out;
    }();
    return list;
}

// Replaces each "{n}" of the English text by capture n + 1, in one pass so that
// captured text is never scanned again.
QString fill(const QString &english, const QRegularExpressionMatch &match)
{
    QString out;
    qsizetype from = 0;
    auto it = placeholderRe().globalMatch(english);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        out += QStringView(english).mid(from, m.capturedStart() - from);
        bool ok = false;
        const int n = m.capturedView(1).toInt(&ok);
        // With two captures lastCapturedIndex() is 2, so 0 and 1 are filled in, while "{2}" or a
        // number too large for an int stays in the text as written.
        if (ok && n >= 0 && n < match.lastCapturedIndex())
            out += match.capturedView(n + 1);
        else
            out += m.capturedView(0);
        from = m.capturedEnd();
    }
    out += QStringView(english).mid(from);
    return out;
}

} // namespace

const std::vector<TextPair> &englishTexts()
{
    return table().rows;
}

QString translate(const QString &text)
{
    if (appLanguage().value() != QLatin1String("en"))
        return text;
    const Table &t = table();
    // The exact lookup comes first: it is one hash access, and it lets a fixed row take precedence
    // over a pattern that would also match.
    const auto found = t.byKey.constFind(text);
    if (found != t.byKey.constEnd())
        return found.value();
    // The first match wins, so the order of templates() decides. For "3 diapositivas" the pattern
    // of "{0} diapositivas" captures "3", which is put into the English text untranslated.
    for (const Template &tpl : templates()) {
        const QRegularExpressionMatch m = tpl.pattern.match(text);
        if (m.hasMatch())
            return fill(tpl.english, m);
    }
    // A text without a row is shown in Spanish instead of failing.
    return text;
}

QString tr(QObject *context, const QString &text)
{
    // Registers the view even while Spanish is shown, so that a later switch to English reaches
    // it.
    appLanguage().addDependent(context);
    return translate(text);
}

QString fullDate(const QDate &date)
{
    if (appLanguage().value() == QLatin1String("en"))
        return QLocale(QLocale::English, QLocale::UnitedStates).toString(date, QStringLiteral("dddd, MMMM d, yyyy"));
    // The quotes keep "de" literal; unquoted, its d would be replaced by the day number.
    return QLocale(QLocale::Spanish, QLocale::Spain).toString(date, QStringLiteral("dddd, d 'de' MMMM 'de' yyyy"));
}

QString shortDate(const QDate &date)
{
    if (appLanguage().value() == QLatin1String("en"))
        return QLocale(QLocale::English, QLocale::UnitedStates).toString(date, QStringLiteral("MMM d, yyyy"));
    // The locale is fixed to Spain instead of the system's, so month names follow the language
    // chosen in the app.
    QString s = QLocale(QLocale::Spanish, QLocale::Spain).toString(date, QStringLiteral("d MMM yyyy"));
    s.remove(QLatin1Char('.')); // "dic." -> "dic"
    return s;
}

} // namespace app_language
