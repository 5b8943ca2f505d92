/*
 * Packs the arguments of the study tools into JSON bodies and sends them to the study server. The
 * tool methods are plain functions that finish their body and return the task of _call, which
 * holds the shared work: the sign-in check, the request and the check of the reply. The helpers in
 * study_tools need no server: one cuts a transcript into parts of limited size, the other reads
 * the time stamp back from a quoted line.
 */
#include "study_tools.h"

#include "account_service.h"
#include "audio_service.h"
#include "core/errors.h"
#include "screens/home/home_hooks.h"
#include "models.h"
#include "study_service.h"

#include <QRegularExpression>

using json::Array;
using json::Object;
using json::Value;

StudyTools &StudyTools::instance()
{
    static StudyTools tools(AccountService::instance());
    return tools;
}

QCoro::Task<Object> StudyTools::_call(QString kind, Object body)
{
    if (!_account->token()) {
        bool signedIn = false;
        // A copy: the home view may drop its hook while the dialog is open.
        const std::function<QCoro::Task<bool>()> hook = home_hooks::requestSignInHook;
        // Without a hook signedIn stays false and the call fails below. A true answer is taken as
        // enough: the token is not looked at again before the request.
        if (hook)
            signedIn = co_await hook();
        if (!signedIn)
            throw FormatError(StudyService::signInSentence());
    }
    const QString path = QStringLiteral("/study/") + kind;
    // A named value is moved in, not a temporary, because g++ 12 destroys a temporary argument of
    // an awaited coroutine twice.
    std::optional<Object> request = std::move(body);
    const Object reply = co_await _account->request(path, std::move(request));
    const Value *result = reply.if_contains("result");
    if (!result || !result->is_object())
        throw FormatError(QStringLiteral("El servidor devolvió una respuesta vacía."));
    co_return result->get_object();
}

QCoro::Task<Object> StudyTools::mathExplain(bool general, QString language, QString markdown, QString title)
{
    Object body;
    body["markdown"] = json::val(markdown);
    body["title"] = json::val(title);
    body["general"] = general;
    body["language"] = json::val(language);
    return _call(QStringLiteral("math/explain"), std::move(body));
}

bool StudyTools::signedIn() const
{
    return _account->token().has_value();
}

QCoro::Task<Object> StudyTools::mathTranscribe(QString language, QString pageImage, QString title, QString typed,
                                               std::optional<json::Array> strokes)
{
    Object body;
    // An absent value leaves the key out, while an empty array is still sent as "strokes".
    if (strokes)
        body["strokes"] = std::move(*strokes);
    body["pageImage"] = json::val(pageImage);
    body["title"] = json::val(title);
    body["typed"] = json::val(typed);
    body["language"] = json::val(language);
    return _call(QStringLiteral("math/transcribe"), std::move(body));
}

QCoro::Task<Object> StudyTools::mathPractice(bool harder, QString language, QString solution, QString statement)
{
    Object body;
    body["statement"] = json::val(statement);
    body["solution"] = json::val(solution);
    // The count is fixed here; callers choose only whether the exercises are harder.
    body["count"] = 3;
    body["harder"] = harder;
    body["language"] = json::val(language);
    return _call(QStringLiteral("math/practice"), std::move(body));
}

QCoro::Task<Object> StudyTools::mathCheck(QString language, std::optional<QString> pageImage, QString reference,
                                          QString statement, QString work)
{
    Object body;
    body["statement"] = json::val(statement);
    body["reference"] = json::val(reference);
    body["work"] = json::val(work);
    if (pageImage)
        body["pageImage"] = json::val(*pageImage);
    body["language"] = json::val(language);
    return _call(QStringLiteral("math/check"), std::move(body));
}

QCoro::Task<Object> StudyTools::gaps(QString language, Object notes, Object reference)
{
    Object body;
    body["notes"] = std::move(notes);
    body["reference"] = std::move(reference);
    body["language"] = json::val(language);
    return _call(QStringLiteral("gaps"), std::move(body));
}

QCoro::Task<Object> StudyTools::ask(QString question, Array sources, QString language)
{
    Object body;
    body["question"] = json::val(question);
    body["sources"] = std::move(sources);
    body["language"] = json::val(language);
    return _call(QStringLiteral("ask"), std::move(body));
}

namespace study_tools {

// Fills parts greedily in line order. With 17,990 units gathered, a 20-unit line would make
// 18,010, so the part is closed and the line opens the next one; a sum of exactly 18,000 still
// fits. No lines give no parts.
QStringList transcriptParts(const std::vector<TranscriptLine> &lines)
{
    QStringList parts;
    QString current;
    for (const TranscriptLine &line : lines) {
        QString text = QLatin1Char('[') + audio_service::formatAudioTime(line.startMs) + QStringLiteral("] ") +
                       line.text + QLatin1Char('\n');
        // The check for an empty part keeps an overlong first line from adding an empty string to
        // the list.
        if (!current.isEmpty() && current.size() + text.size() > partLimit) {
            parts.append(current);
            current.clear();
        }
        // The limit covers the stamp and the line break as well, so a line cut here loses its
        // final line break.
        if (text.size() > partLimit)
            text.truncate(partLimit);
        current += text;
    }
    if (!current.isEmpty())
        parts.append(current);
    return parts;
}

std::optional<QString> quotedMinute(const QString &text)
{
    // The stamp must open the trimmed text, with two digits after each colon: "[12:05] hola" gives
    // "12:05", while "hola [12:05]" and "[1:5]" give none. The pattern is static so that it is
    // built once.
    static const QRegularExpression stamp(QStringLiteral(R"(^\[([0-9]+:[0-9]{2}(?::[0-9]{2})?)\])"));
    const QRegularExpressionMatch m = stamp.match(text.trimmed());
    if (!m.hasMatch())
        return std::nullopt;
    return m.captured(1);
}

} // namespace study_tools
