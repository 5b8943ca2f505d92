#pragma once

#include "core/json.h"
#include "study_ask.h"
#include "study_generator.h"
#include "study_glossary.h"
#include "study_grade.h"

#include <QHash>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace server {
class ModelBreaker;
}

// The optional model endpoint: an OpenAI-compatible chat-completions address
// asked for the same page bundle the offline generator makes. Nothing it
// answers is used as it comes: every item is rebuilt with the thirteen keys
// and their types, its quotation checked against what was sent, its quiz
// options checked, and course logistics dropped.
namespace study_model {

struct Options {
    QString url;     // the chat-completions address; empty: no endpoint
    QString model;   // the model name sent with each call
    QString keyFile; // the bearer key, in a file only its owner may read (0600)
    int timeLimitMs = 60'000;
    qsizetype maxReplyBytes = 2 * 1024 * 1024;
    QString caFile;  // certificates trusted instead of the system's, for a private endpoint
    bool images = false; // the model also reads images (page images are sent to it)
    // Calls in a row that time out or cannot reach the endpoint before it is
    // skipped, and for how long.
    int breakerFailures = 3;
    int coolingMs = 30'000;
};

class Endpoint {
public:
    // Throws std::runtime_error (a sentence for the operator, without the
    // key) when the address is not https (plain http only on loopback), the
    // key file is missing, empty or readable by others, or the certificates
    // cannot be read.
    explicit Endpoint(Options options);

    bool enabled() const { return !_options.url.isEmpty(); }
    bool readsImages() const { return enabled() && _options.images; }
    const QString &model() const { return _options.model; }

    // One call: the reply's message text, or none (why in failure, fit for
    // the log: no page text, no key). No redirect is followed; the reply's
    // size and the call's time are capped; cancelled() is asked meanwhile.
    // imageUrl, a data URL, goes with the user's text when the model reads
    // images.
    // While the endpoint is skipped after failing (see server::ModelBreaker),
    // none at once.
    std::optional<QString> complete(const QString &system, const QString &user,
                                    const std::function<bool()> &cancelled, QString &failure,
                                    const QByteArray &imageUrl = {}) const;

private:
    std::optional<QString> call(const QString &system, const QString &user, const std::function<bool()> &cancelled,
                                QString &failure, const QByteArray &imageUrl, bool &reached) const;

    Options _options;
    std::shared_ptr<server::ModelBreaker> _breaker; // shared by copies
    QByteArray _key;
    QString _host;
    quint16 _port = 0;
    QByteArray _target;
    bool _tls = true;
};

// The model's page bundle, item by item: each activity holds what survived
// the checks (at most five items), or none when the call failed or its reply
// was not usable at all. Activities left empty are for the caller to fill.
struct ModelBundle {
    std::optional<json::Object> activities; // "summary", "quiz", "cards", "mindMap": lists of items
    QString failure;                        // why there is none, for the log
};
ModelBundle ask(const Endpoint &endpoint, const study_generator::PageRequest &request,
                const std::function<bool()> &cancelled);

// The items of one activity rebuilt from whatever the model wrote (a list, or
// an object with "items"): wrong types made right or dropped, quotations not
// found in the text or the visual reading dropped, quiz items without two
// distinct options and a right answer dropped, logistics dropped, repeats
// dropped, at most five kept.
json::Array rebuildItems(const json::Value *written, const QString &activity,
                         const study_generator::PageRequest &request);

// One call asking for a JSON object: the object the model wrote, or none
// (why in failure). system says what to write; request is the JSON sent.
std::optional<json::Object> askObject(const Endpoint &endpoint, const QString &system, const json::Object &request,
                                      const std::function<bool()> &cancelled, QString &failure,
                                      const QByteArray &imageUrl = {});

// The parts of a "notes" reply whose quotes are whole transcript spans with
// their time mark: sections with such points, key terms with both texts that
// the transcript says and that are noun phrases, exam flags and tasks with
// such evidence. None when nothing is left.
std::optional<json::Object> rebuildNotes(const json::Object &written, const QString &transcript);
// The gaps whose evidence is such a span of the reference, with a point and a
// reason; none when none is left.
std::optional<json::Object> rebuildGaps(const json::Object &written, const QString &reference);

// The terms of a "glossary" reply that can be trusted: a term of 1 to 6
// words and a definition, both text, whose evidence is found (as the client
// normalises quotations) in the part its "sourceId" names, among the parts
// sent; not course logistics; each term once. None when none is left.
std::optional<json::Object> rebuildGlossary(const json::Object &written, const std::vector<study_glossary::Part> &parts);

// The grades of a "grade" reply that can be used, by answer id: an id that was
// sent and not met before, a verdict of "correct", "partial" or "incorrect",
// text feedback; "missing" keeps its texts (none when it is not a list).
QHash<QString, json::Object> rebuildGrades(const json::Object &written, const std::vector<study_grade::Answer> &answers);

// An "ask" reply made safe: citations only of sources that were sent, quoting
// (as the client normalises quotations) that source's text; "answer" as
// text, replaced by the quotes when most of its content words are not in
// them. None when the reply has no text answer, does not say it found one or
// has no citation left: an answer not grounded in the pages is never shown.
std::optional<json::Object> rebuildAnswer(const json::Object &written, const std::vector<study_ask::Source> &sources);

// The JSON object in a model's message text: as it is, inside a fenced code
// block, or between the first "{" and the last "}".
std::optional<json::Object> messageObject(const QString &text);

} // namespace study_model
