#pragma once

#include "core/json.h"

#include <QString>
#include <QStringList>
#include <QCoroTask>

#include <optional>
#include <vector>

class AccountService;
struct TranscriptLine;

// The client of the study server's tools besides page preparation: the math
// tools, the comparison of class notes with the class ("gaps"), questions
// about the notes ("ask"), and the tools whose bodies their callers build
// ("glossary", "grade", "notes"). Each call posts its body to "/study/<kind>"
// and yields the reply's "result" object.
class StudyTools {
public:
    explicit StudyTools(AccountService &account) : _account(&account) {}

    // The process-wide client on AccountService::instance(), made on first use.
    static StudyTools &instance();

    QCoro::Task<json::Object> mathExplain(bool general, QString language, QString markdown, QString title);
    // strokes, when given, are the page's writing strokes (InkStroke::toJson), read on the server as here.
    QCoro::Task<json::Object> mathTranscribe(QString language, QString pageImage, QString title, QString typed,
                                             std::optional<json::Array> strokes = std::nullopt);
    // Whether a call would go without asking the user to sign in.
    bool signedIn() const;
    QCoro::Task<json::Object> mathPractice(bool harder, QString language, QString solution, QString statement);
    // Without a page image the body has no "pageImage" key at all.
    QCoro::Task<json::Object> mathCheck(QString language, std::optional<QString> pageImage, QString reference,
                                        QString statement, QString work);
    QCoro::Task<json::Object> gaps(QString language, json::Object notes, json::Object reference);
    QCoro::Task<json::Object> ask(QString question, json::Array sources, QString language);

    // Posts the body to "/study/" + kind. Signed out, it first asks the home
    // view to sign the user in (home_hooks::requestSignInHook) and fails with
    // "Inicia sesión desde Mi perfil para usar Estudio." when there is no home
    // view or the user did not sign in; a reply without an object "result"
    // fails with "El servidor devolvió una respuesta vacía.". The request
    // routine's failures pass through.
    QCoro::Task<json::Object> _call(QString kind, json::Object body);

private:
    AccountService *_account;
};

namespace study_tools {

// A recording's transcript as request texts: one "[m:ss] text" line per
// transcript line, gathered into parts of at most 18,000 UTF-16 code units;
// no line is split across parts, and a longer line is cut to its first
// 18,000 units.
QStringList transcriptParts(const std::vector<TranscriptLine> &lines);

// The time stamp at the head of a quoted transcript line ("12:05" for a text
// that begins "[12:05]", "1:02:03" for "[1:02:03]"), or none.
std::optional<QString> quotedMinute(const QString &text);

inline constexpr qsizetype partLimit = 18000;

} // namespace study_tools
