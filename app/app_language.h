#pragma once

#include <QDate>
#include <QObject>
#include <QSet>
#include <QString>

#include <utility>
#include <vector>

// The UI language. Every visible text is written in Spanish and goes through
// app_language::tr on its way to the screen; with the language "en" it comes
// out in English.
namespace app_language {

// Change-notifying holder of the UI language code ("es" or "en"; "es" at
// start). Every new value is also copied into models::titleLanguage, the
// language of default page titles. Lives on the UI thread.
class AppLanguage : public QObject {
    Q_OBJECT
public:
    const QString &value() const { return _value; }
    // Stores the code and notifies the listeners when it differs from the
    // current one.
    void setValue(const QString &code);

    // Marks a view as showing translated text: it receives a
    // QEvent::LanguageChange whenever the language changes, for as long as it
    // lives.
    void addDependent(QObject *view);

signals:
    void changed(const QString &code);

private:
    friend AppLanguage &appLanguage();
    AppLanguage();
    QString _value;
    QSet<QObject *> _dependents; // removed again when destroyed
};

// The one holder of the process.
AppLanguage &appLanguage();

// One row of the English table: Spanish key, English text. Keys may hold
// numbered placeholders "{0}", "{1}", ...; the English text uses the same ones.
using TextPair = std::pair<QString, QString>;

// The Spanish-to-English table, in table order (compiled into the library).
const std::vector<TextPair> &englishTexts();

// The translation alone, for code without a view: the text itself unless the
// language is "en"; then its English row, else the English of the first
// template that matches the whole text, else the text unchanged.
QString translate(const QString &text);

// Translates and makes the view depend on the language (see addDependent).
QString tr(QObject *context, const QString &text);
// Translates for a caller that follows AppLanguage::changed itself.
inline QString tr(const QString &text) { return translate(text); }

// A date in the UI language: the full form with the weekday ("lunes, 3 de
// marzo de 2025", "Monday, March 3, 2025") and the short form with the
// abbreviated month ("3 mar 2025", "Mar 3, 2025").
QString fullDate(const QDate &date);
QString shortDate(const QDate &date);

} // namespace app_language
