/*
 * Asks a language model served over HTTP for JSON and keeps from its reply only what can be
 * checked against the text it was given. Endpoint checks its settings once at construction;
 * complete then asks the breaker for a pass, lets call do one request under a single deadline, and
 * reports the outcome back. The text that comes back goes through messageObject, and the rebuild
 * functions make fresh JSON out of it, dropping entries that fail their checks instead of
 * repairing them. Quotations are the common test: pages, glossaries and answers compare them after
 * normalisation, while notes and gaps want an exact span with a time mark. Failures travel as an
 * empty optional plus a short reason in the failure argument.
 */
#include "study_model.h"

#include "model_breaker.h"
#include "study_language.h"

#include "core/json_read.h"
#include "study/study_quality.h"
#include "study/study_validation.h"
#include "study_text.h"

#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QHostAddress>
#include <QSet>
#include <QUrl>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/serializer.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>

#include <chrono>
#include <memory>
#include <stdexcept>

#include <sys/stat.h>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;

namespace study_model {

namespace {

bool loopbackHost(const QString &host)
{
    // The name is compared as text and not resolved, so another name that happens to point at this
    // machine is not accepted for plain http.
    if (host == QLatin1String("localhost"))
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

// Runs the io_context until done() or the deadline, asking cancelled() in between.
bool runUntil(asio::io_context &io, const std::function<bool()> &done, std::chrono::steady_clock::time_point deadline,
              const std::function<bool()> &cancelled)
{
    // done() is asked before the clock, so an operation that completed in the last slice counts as
    // done even if the deadline has passed meanwhile. After a false return the caller must not run
    // this io_context again: the handlers still pending refer to the caller's local variables.
    while (!done()) {
        const auto now = std::chrono::steady_clock::now();
        // cancelled may be an empty function, and calling an empty std::function throws, hence the
        // test before the call.
        if (now >= deadline || (cancelled && cancelled()))
            return false;
        // Slices of at most 200 ms bound how long a cancellation waits to be noticed; near the end
        // the slice shrinks, so with 50 ms left it runs for 50 ms.
        io.run_for(std::min<std::chrono::steady_clock::duration>(deadline - now, std::chrono::milliseconds(200)));
        // An io_context that ran out of work stays stopped and would return at once from the next
        // run_for; restart lets the next operation on it run.
        if (io.stopped())
            io.restart();
    }
    return true;
}

// The request's bytes as they go on the wire. Made once here and sent as one
// buffer: the HTTP library's own asynchronous write, instantiated over each
// stream type, took longer to compile than the rest of this file.
std::string wireBytes(const bhttp::request<bhttp::string_body> &request)
{
    bhttp::request_serializer<bhttp::string_body> serializer(request);
    std::string bytes;
    beast::error_code error;
    // next hands over the buffers that are due and does not advance by itself. Without the consume
    // call the same bytes would be offered again and the loop would not end.
    while (!error && !serializer.is_done())
        serializer.next(error, [&](beast::error_code &, const auto &buffers) {
            bytes += beast::buffers_to_string(buffers);
            serializer.consume(beast::buffer_bytes(buffers));
        });
    // Raised as an exception because there is no failure argument here; call makes the request
    // inside its try block and turns this into "call failed".
    if (error)
        throw beast::system_error(error);
    return bytes;
}

// Sends the bytes and reads one reply over a stream that is already connected, plain or TLS, and
// returns the body of a 2xx reply. Every empty return sets failure first. reached is what complete
// later uses to tell an endpoint that is down from one that answered badly, so it must be set
// before the status is judged.
template <typename Stream>
std::optional<std::string> exchange(Stream &stream, asio::io_context &io, const std::string &sent, qsizetype maxReply,
                                    std::chrono::steady_clock::time_point deadline,
                                    const std::function<bool()> &cancelled, QString &failure, bool &reached)
{
    bool done = false;
    beast::error_code error;
    // asio::buffer only points at the string, so sent has to outlive the write; it belongs to
    // call, which waits for this function.
    asio::async_write(stream, asio::buffer(sent), [&](beast::error_code ec, std::size_t) {
        error = ec;
        done = true;
    });
    if (!runUntil(io, [&] { return done; }, deadline, cancelled)) {
        failure = QStringLiteral("time limit or cancelled while sending");
        return std::nullopt;
    }
    // error is only meaningful once runUntil has returned true, since the handler that sets it
    // also sets done.
    if (error) {
        failure = QStringLiteral("sending failed: ") + QString::fromStdString(error.message());
        return std::nullopt;
    }
    beast::flat_buffer buffer;
    bhttp::response_parser<bhttp::string_body> parser;
    // The two limits bound the memory one reply can take: 16 KiB of headers, and maxReply bytes of
    // body, past which the read ends with body_limit.
    parser.header_limit(16 * 1024);
    parser.body_limit(std::uint64_t(maxReply));
    // done is still true from the write. Left so, runUntil would return immediately and the parser
    // would be read before anything arrived.
    done = false;
    bhttp::async_read(stream, buffer, parser, [&](beast::error_code ec, std::size_t) {
        error = ec;
        done = true;
    });
    if (!runUntil(io, [&] { return done; }, deadline, cancelled)) {
        failure = QStringLiteral("time limit or cancelled while reading");
        return std::nullopt;
    }
    // A reply that is too large still proves that the endpoint is up, so it counts as reached
    // although the body is thrown away. A connection closed or reset before a full reply does not.
    reached = !error || error == bhttp::error::body_limit; // it answered, whatever it said
    if (error) {
        failure = error == bhttp::error::body_limit ? QStringLiteral("reply larger than %1 bytes").arg(maxReply)
                                                    : QStringLiteral("reading failed: ") + QString::fromStdString(error.message());
        return std::nullopt;
    }
    const unsigned status = parser.get().result_int();
    // Redirects are not followed, so the key and the student's text go only to the configured
    // address.
    if (status >= 300 && status < 400) {
        failure = QStringLiteral("redirect (%1) refused").arg(status);
        return std::nullopt;
    }
    if (status < 200 || status >= 300) {
        failure = QStringLiteral("status %1").arg(status);
        return std::nullopt;
    }
    return parser.release().body();
}

// The keys named here are the ones rebuild reads, so a key renamed in one place must be renamed in
// the other. The rules on quotations and logistics are requests to the model; rebuild checks them
// again on what comes back.
const char *const kSystemPrompt = R"(You prepare study material from one page of a student's notes.
Answer with one JSON object and nothing else: {"summary": [...], "quiz": [...], "cards": [...], "mindMap": [...]}.
Each list holds at most 5 items, best first. Every item is an object with these keys, all present:
"heading", "body", "question", "answer", "explanation", "author", "work", "year", "evidence", "correctOptionId" (strings; "" when they do not apply),
"keyPoints" (list of strings), "options" (list of {"id": string, "text": string}; only quiz items have options).
- summary: "heading" a key term, "body" what the page says about it.
- quiz: "question", 2 to 4 "options" with distinct ids, "correctOptionId" the id of the right one, "explanation".
- cards: "question" and "answer".
- mindMap: "heading" a concept, "body" its explanation, "keyPoints" related concepts.
"evidence" must be an exact quotation copied from the page text or its visual reading: one or more whole sentences, unchanged.
Never ask about course logistics: course codes, teachers, rooms, schedules, deadlines, grading or the syllabus.
Write in the language given by "language" ("source" or an unknown one: the language of the text).)";

// A text as written; a whole number only where one is natural (a year, an
// option id).
QString asText(const json::Value *v, bool number = false)
{
    // A null pointer is what a lookup of an absent key hands over here, so absent keys and values
    // of the wrong type both end as empty text.
    if (!v)
        return {};
    if (v->is_string())
        return json::qstr(v->get_string()).trimmed();
    // Only integers pass: with number set, 1789 becomes "1789", while 17.5 gives empty text.
    if (number && v->is_int64())
        return QString::number(v->get_int64());
    return {};
}

// The quotation is found, after the client's normalisation, in the sent text
// or in the visual reading (each on its own: never across the line between).
class Quotes {
public:
    // Normalises the texts once, so that looking up many quotations costs one normalisation per
    // quotation and not one per page text as well.
    explicit Quotes(const study_generator::PageRequest &request)
    {
        _texts << study_validation::normalizeEvidence(request.text);
        if (request.visualText && !request.blankVisual)
            _texts << study_validation::normalizeEvidence(*request.visualText);
    }
    bool found(const QString &evidence) const
    {
        const QString e = study_validation::normalizeEvidence(evidence);
        // Needed because an empty string is contained in any string: without it, an item with no
        // evidence would count as quoted.
        if (e.isEmpty())
            return false;
        for (const QString &t : _texts)
            if (t.contains(e))
                return true;
        return false;
    }

private:
    QStringList _texts;
};

// Turns one activity's list as the model wrote it into items of the known shape, in the model's
// order. An item that fails a check is dropped and the next one is looked at, so one bad item does
// not cost the rest. The result may be empty.
json::Array rebuild(const json::Value *written, const QString &activity, const study_generator::PageRequest &request,
                    const Quotes &quotes)
{
    // Two shapes are accepted, a bare list or an object holding it under "items"; anything else
    // leaves list null and gives an empty result.
    const json::Array *list = nullptr;
    if (written && written->is_array())
        list = &written->get_array();
    else if (written && written->is_object())
        if (const json::Value *items = json_read::find(written->get_object(), "items"); items && items->is_array())
            list = &items->get_array();
    json::Array out;
    if (!list)
        return out;
    // The activity is told by its label, not by the key the model writes. A label that is neither
    // of these two is handled as heading and body material.
    const bool isQuiz = activity == QLatin1String("Quiz");
    const bool isCards = activity == QLatin1String("Tarjetas");
    QSet<QString> seen;
    for (const json::Value &entry : *list) {
        // Counts the items kept, not those read, so rejected items do not use up the quota.
        if (out.size() >= size_t(study_generator::kMaxItems))
            break;
        const json::Object *given = entry.if_object();
        if (!given)
            continue;
        // Starting from the empty item and copying only named keys means that every key is present
        // and that extra keys the model adds do not get through.
        json::Object item = study_generator::emptyItem();
        for (const char *key : {"heading", "body", "question", "answer", "explanation", "author", "work", "year",
                                "evidence", "correctOptionId"})
            item[key] = json::val(asText(json_read::find(*given, key), !qstrcmp(key, "year")));
        // Reads item at the time of the call, so it sees the trimmed values stored just above and
        // not the model's raw ones.
        const auto text = [&](const char *key) { return json::qstr(item[key].get_string()); };

        if (!quotes.found(text("evidence")))
            continue;
        // Checked as the offline items are: no logistics, no boilerplate the
        // notebook repeats on its pages.
        if (study_text::isLogistics(text("evidence")))
            continue;
        {
            // Counts the notebook pages that hold the quotation, with runs of white space made
            // single spaces on both sides. Quotations shorter than 12 characters add 0 for each
            // page, since short phrases repeat by chance. Found on one page the item stays, on two
            // it goes.
            const QString evidence = text("evidence").simplified();
            int pages = 0;
            for (const QString &other : request.notebook)
                pages += evidence.size() >= 12 && other.simplified().contains(evidence);
            if (pages >= 2)
                continue;
        }
        // The evidence can be ordinary content while the question built on it asks about the
        // course, so the written texts are tested as well as the quotation.
        if (study_quality::isLogisticsQuestion(text("question")) || study_text::isLogistics(text("question"))
            || study_text::isLogistics(text("heading") + u' ' + text("body")) || study_text::isLogistics(text("answer")))
            continue;
        // What an item cannot do without: a quiz needs its question, a card both sides, and the
        // other activities a heading or a body, one of the two being enough.
        if (isQuiz ? text("question").isEmpty()
                   : isCards ? text("question").isEmpty() || text("answer").isEmpty()
                             : text("heading").isEmpty() && text("body").isEmpty())
            continue;

        // At most 8 points; blank ones and ones that are not text are passed over without counting
        // towards the 8.
        json::Array points;
        if (const json::Value *kp = json_read::find(*given, "keyPoints"); kp && kp->is_array())
            for (const json::Value &p : kp->get_array())
                if (const QString s = asText(&p); !s.isEmpty() && points.size() < 8)
                    points.push_back(json::val(s));
        item["keyPoints"] = std::move(points);

        if (isQuiz) {
            // Options as objects (or bare texts, given ids by place), distinct
            // ids, and the right answer named by id (or by its text).
            json::Array options;
            QSet<QString> ids;
            bool distinct = true;
            // Taken before the options are read, because what the model wrote here may be an
            // option's id or the option's text, and only the options can tell which.
            QString correct = text("correctOptionId");
            QString correctByText;
            if (const json::Value *os = json_read::find(*given, "options"); os && os->is_array()) {
                for (const json::Value &o : os->get_array()) {
                    QString id;
                    QString label;
                    if (o.is_object()) {
                        id = asText(json_read::find(o.get_object(), "id"), true);
                        label = asText(json_read::find(o.get_object(), "text"));
                    } else {
                        label = asText(&o);
                    }
                    // The letter comes from the number of options kept so far: the third kept
                    // option without an id gets "c". An option dropped for its empty label uses up
                    // no letter, so the next one takes it.
                    if (id.isEmpty())
                        id = QString(QChar(char16_t(u'a' + options.size())));
                    if (label.isEmpty() || options.size() >= 6)
                        continue;
                    // Tested after the skip above, so an id on a dropped option does not count as
                    // a duplicate.
                    distinct = distinct && !ids.contains(id);
                    ids.insert(id);
                    if (label == correct)
                        correctByText = id;
                    json::Object option;
                    option["id"] = json::val(id);
                    option["text"] = json::val(label);
                    options.push_back(std::move(option));
                }
            }
            // An id match wins over a text match. If the model wrote "Madrid" and option "c" is
            // labelled "Madrid", no id equals "Madrid" and the answer becomes "c". With neither
            // match, correct ends up empty and the question is dropped just below.
            if (!ids.contains(correct))
                correct = correctByText;
            if (options.size() < 2 || !distinct || correct.isEmpty())
                continue;
            // Three distractors, none a form of the answer, or no question.
            QString answer;
            // The ids are known to be distinct by now, so exactly one option supplies the answer's
            // text.
            for (const json::Value &o : options)
                if (json::qstr(o.at("id").get_string()) == correct)
                    answer = json::qstr(o.at("text").get_string());
            const text_analysis::Language language = text_analysis::languageOf(request.text, text_analysis::Language::Spanish);
            bool forms = false;
            // Each wrong option is compared with the right one, not the wrong ones with each
            // other: an option that is the answer in another form would make two options right.
            for (const json::Value &o : options)
                if (json::qstr(o.at("id").get_string()) != correct)
                    forms = forms || study_generator::formsOfOneTerm(json::qstr(o.at("text").get_string()), answer, language);
            // Stricter than the 2 to 4 options the prompt asks for: a question with two or three
            // usable options is dropped here, as is one with five or six.
            if (options.size() != 4 || forms)
                continue;
            // The id stored is the resolved one, which replaces whatever the model wrote,
            // including an answer given by its text.
            item["options"] = std::move(options);
            item["correctOptionId"] = json::val(correct);
        } else {
            // Only quiz items have a right option, so an id the model put on another kind of item
            // is cleared.
            item["correctOptionId"] = "";
        }

        // Two items are the same when question, heading and body agree after folding. The answer
        // is not part of it: two cards with one question and different answers count as one, and
        // the first stays. The line breaks keep the three fields from running into each other.
        const QString identity = text_analysis::fold(text("question") + u'\n' + text("heading") + u'\n' + text("body"));
        if (seen.contains(identity))
            continue;
        // Recorded only for items that passed every check, so a rejected item does not block a
        // later good one with the same wording.
        seen.insert(identity);
        // The source is the page that was asked about; it is set here and not read from the model.
        json::Array ids;
        ids.push_back(json::val(request.id));
        item["sourceIds"] = std::move(ids);
        out.push_back(std::move(item));
    }
    return out;
}

} // namespace

// Reads and checks the whole configuration up front, throwing std::runtime_error with a readable
// reason, so that a wrong setting shows at construction and not in the middle of a call. The texts
// name the kind of setting and not its value.
Endpoint::Endpoint(Options options)
    : _options(std::move(options))
    , _breaker(std::make_shared<server::ModelBreaker>(
          server::ModelBreaker::Options{_options.breakerFailures, std::chrono::milliseconds(_options.coolingMs)}))
{
    // An empty address is a valid choice, an endpoint that is not in use; the model name, key file
    // and certificate file are then not looked at.
    if (_options.url.isEmpty())
        return;
    const QUrl url(_options.url, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        throw std::runtime_error("the model address is not a valid URL");
    _host = url.host();
    // Chooses between TLS and plain http. "http" with host "localhost" or a loopback address
    // passes, "http" with any other host throws, and so does any other scheme.
    if (url.scheme() == QLatin1String("https")) {
        _tls = true;
    } else if (url.scheme() == QLatin1String("http") && loopbackHost(_host)) {
        _tls = false;
    } else {
        throw std::runtime_error("the model address must use https (plain http only on this machine's loopback)");
    }
    _port = quint16(url.port(_tls ? 443 : 80));
    // Path and query stay percent-encoded because they go as they are into the request line, which
    // cannot hold spaces. An empty path becomes "/", as the request line needs a target.
    _target = url.path(QUrl::FullyEncoded).toUtf8();
    if (_target.isEmpty())
        _target = "/";
    if (url.hasQuery())
        _target += '?' + url.query(QUrl::FullyEncoded).toUtf8();
    if (_options.model.isEmpty())
        throw std::runtime_error("a model address needs a model name");

    if (!_options.keyFile.isEmpty()) {
        struct stat info {};
        const QByteArray path = QFile::encodeName(_options.keyFile);
        if (::stat(path.constData(), &info) != 0)
            throw std::runtime_error("the model key file cannot be read");
        // 077 covers all the permission bits of group and others. 0600 & 077 is 0 and passes; 0640
        // & 077 is 040 and is refused.
        if ((info.st_mode & 077) != 0)
            throw std::runtime_error("the model key file must be readable by its owner only (mode 0600)");
        QFile file(_options.keyFile);
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error("the model key file cannot be read");
        // Trimming takes off the line break that editors leave at the end. One still inside would
        // split the Authorization header line, so such a key is refused.
        _key = file.read(4096).trimmed();
        if (_key.isEmpty() || _key.contains('\n') || _key.contains('\r'))
            throw std::runtime_error("the model key file must hold one key on one line");
    }
    // Only existence is tested here; the file is loaded again for every TLS call, and a failure to
    // load it then makes that call fail.
    if (!_options.caFile.isEmpty() && !QFile::exists(_options.caFile))
        throw std::runtime_error("the model certificate file cannot be read");
}

// The guarded way to the model: asks the breaker first, calls, then reports. Each admitted pass
// must be reported with the same value admit gave. That holds because call turns standard
// exceptions into a failure text instead of letting them out.
std::optional<QString> Endpoint::complete(const QString &system, const QString &user,
                                          const std::function<bool()> &cancelled, QString &failure,
                                          const QByteArray &imageUrl) const
{
    if (!enabled()) {
        failure = QStringLiteral("no model endpoint");
        return std::nullopt;
    }
    using server::ModelBreaker;
    const ModelBreaker::Pass pass = _breaker->admit(ModelBreaker::Clock::now());
    // A skipped call makes no connection and reports nothing, so it changes neither the result nor
    // the count of earlier calls.
    if (pass == ModelBreaker::Pass::Skip) {
        failure = QStringLiteral("skipped: the endpoint did not answer lately");
        return std::nullopt;
    }
    bool reached = false;
    // A status 500 comes back with no message but with reached true, so it is reported as
    // Answered; a refused connection leaves reached false and is reported as Failed unless the
    // caller had cancelled.
    std::optional<QString> message = call(system, user, cancelled, failure, imageUrl, reached);
    // Only an endpoint that never answered counts against it: one that says
    // no, or writes something unusable, answered.
    const ModelBreaker::Outcome outcome = reached                  ? ModelBreaker::Outcome::Answered
                                          : cancelled && cancelled() ? ModelBreaker::Outcome::Cancelled
                                                                     : ModelBreaker::Outcome::Failed;
    _breaker->report(pass, outcome, ModelBreaker::Clock::now());
    // Added to the reason call has already written. The division by 1000.0 keeps fractions: 1500
    // ms reads as 1.5 s.
    if (pass == ModelBreaker::Pass::Probe && outcome == ModelBreaker::Outcome::Failed)
        failure += QStringLiteral("; skipped for %1 s").arg(_options.coolingMs / 1000.0);
    return message;
}

// Builds one chat request and performs it from name lookup to the text of the first choice, on an
// io_context of its own that only this thread runs. Every way out without a text leaves a reason
// in failure.
std::optional<QString> Endpoint::call(const QString &system, const QString &user,
                                      const std::function<bool()> &cancelled, QString &failure,
                                      const QByteArray &imageUrl, bool &reached) const
{
    // One deadline for all the steps together: time spent on resolving or connecting is taken from
    // what is left for the reply.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(_options.timeLimitMs);

    json::Object body;
    body["model"] = json::val(_options.model);
    json::Array messages;
    // The order of the pair is the order of the messages: the system text first, then the user's.
    for (const auto &[role, content] : {std::pair{"system", system}, std::pair{"user", user}}) {
        json::Object message;
        message["role"] = role;
        // With an image the user's content becomes a list of two parts, text and picture, instead
        // of a plain string. If images are switched off in the options the picture is left out and
        // the text still goes.
        if (!imageUrl.isEmpty() && _options.images && !qstrcmp(role, "user")) {
            json::Object text;
            text["type"] = "text";
            text["text"] = json::val(content);
            json::Object url;
            url["url"] = boost::json::string(std::string_view(imageUrl.constData(), size_t(imageUrl.size())));
            json::Object image;
            image["type"] = "image_url";
            image["image_url"] = std::move(url);
            message["content"] = json::Array{std::move(text), std::move(image)};
        } else {
            message["content"] = json::val(content);
        }
        messages.push_back(std::move(message));
    }
    body["messages"] = std::move(messages);
    body["temperature"] = 0;
    // Asks the endpoint for JSON output. It is not relied upon: messageObject still copes with
    // fences and with text around the object.
    json::Object format;
    format["type"] = "json_object";
    body["response_format"] = std::move(format);

    bhttp::request<bhttp::string_body> request{bhttp::verb::post, std::string(_target.constData(), size_t(_target.size())), 11};
    // An IPv6 host needs brackets so that its colons are not taken for the port's: "::1" with port
    // 8080 gives "[::1]:8080".
    const QByteArray hostHeader = (_host.contains(u':') ? u'[' + _host + u']' : _host).toUtf8() + ':' + QByteArray::number(_port);
    request.set(bhttp::field::host, hostHeader.toStdString());
    request.set(bhttp::field::user_agent, "velora-server");
    request.set(bhttp::field::content_type, "application/json");
    request.set(bhttp::field::accept, "application/json");
    // Each call opens its own connection and reads a single reply, so there is nothing to keep it
    // open for.
    request.set(bhttp::field::connection, "close");
    if (!_key.isEmpty())
        request.set(bhttp::field::authorization, "Bearer " + _key.toStdString());
    request.body() = json::write(json::Value(std::move(body)));
    // Sets Content-Length from the body, so it has to come after the body is assigned.
    request.prepare_payload();

    try {
        const std::string sent = wireBytes(request);
        // Declared before the resolver and the streams, which use it and so must be destroyed
        // first. Handlers left pending after a timeout are destroyed with it without being run.
        asio::io_context io;
        tcp::resolver resolver(io);
        // done and error are shared by all the steps of the call, so done has to be put back to
        // false before each new operation starts.
        bool done = false;
        beast::error_code error;
        tcp::resolver::results_type endpoints;
        resolver.async_resolve(_host.toStdString(), std::to_string(_port),
                               [&](beast::error_code ec, tcp::resolver::results_type results) {
                                   error = ec;
                                   endpoints = std::move(results);
                                   done = true;
                               });
        if (!runUntil(io, [&] { return done; }, deadline, cancelled)) {
            failure = QStringLiteral("time limit or cancelled while resolving");
            return std::nullopt;
        }
        if (error) {
            failure = QStringLiteral("address not found");
            return std::nullopt;
        }

        std::optional<std::string> reply;
        if (_tls) {
            asio::ssl::context tls(asio::ssl::context::tls_client);
            // With the older protocols switched off, TLS 1.2 is the lowest version that can be
            // agreed.
            tls.set_options(asio::ssl::context::no_sslv2 | asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1
                            | asio::ssl::context::no_tlsv1_1);
            tls.set_verify_mode(asio::ssl::verify_peer);
            // A configured certificate file takes the place of the system's certificates; the two
            // are not combined.
            if (_options.caFile.isEmpty())
                tls.set_default_verify_paths();
            else
                tls.load_verify_file(_options.caFile.toStdString());
            beast::ssl_stream<beast::tcp_stream> stream(io, tls);
            const std::string host = _host.toStdString();
            // verify_peer alone checks the certificate chain, not whom the certificate was issued
            // to, so the expected host is set too. A name is also sent as the server name in the
            // handshake; that extension does not take address literals, so for those only the
            // certificate's address is checked.
            if (QHostAddress(_host).isNull()) {
                SSL_set_tlsext_host_name(stream.native_handle(), host.c_str());
                SSL_set1_host(stream.native_handle(), host.c_str());
            } else {
                X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(stream.native_handle()), host.c_str());
            }
            done = false;
            // Tries the resolved addresses one after another until one accepts, so a host with
            // several addresses survives one that is down.
            beast::get_lowest_layer(stream).async_connect(endpoints, [&](beast::error_code ec, const tcp::endpoint &) {
                error = ec;
                done = true;
            });
            // Timeout, cancellation and refusal share one text here; complete asks cancelled again
            // to tell a cancellation apart.
            if (!runUntil(io, [&] { return done; }, deadline, cancelled) || error) {
                failure = QStringLiteral("could not connect");
                return std::nullopt;
            }
            done = false;
            stream.async_handshake(asio::ssl::stream_base::client, [&](beast::error_code ec) {
                error = ec;
                done = true;
            });
            if (!runUntil(io, [&] { return done; }, deadline, cancelled) || error) {
                failure = QStringLiteral("TLS handshake failed");
                return std::nullopt;
            }
            reply = exchange(stream, io, sent, _options.maxReplyBytes, deadline, cancelled, failure, reached);
        } else {
            beast::tcp_stream stream(io);
            done = false;
            stream.async_connect(endpoints, [&](beast::error_code ec, const tcp::endpoint &) {
                error = ec;
                done = true;
            });
            if (!runUntil(io, [&] { return done; }, deadline, cancelled) || error) {
                failure = QStringLiteral("could not connect");
                return std::nullopt;
            }
            reply = exchange(stream, io, sent, _options.maxReplyBytes, deadline, cancelled, failure, reached);
        }
        // failure was already set by exchange and must not be overwritten.
        if (!reply)
            return std::nullopt;

        // The second argument limits nesting to 64 levels, so a deeply nested reply is refused
        // instead of being followed down.
        const json::Value value = json::parse(*reply, 64);
        const json::Object *object = value.if_object();
        const json::Value *choices = object ? json_read::find(*object, "choices") : nullptr;
        // Only the first choice is read. Each level is checked for presence and type, and a reply
        // that lacks any of them falls through to "reply without a message".
        if (choices && choices->is_array() && !choices->get_array().empty() && choices->get_array()[0].is_object()) {
            const json::Value *message = json_read::find(choices->get_array()[0].get_object(), "message");
            if (message && message->is_object())
                if (const json::Value *content = json_read::find(message->get_object(), "content");
                    content && content->is_string())
                    return json::qstr(content->get_string());
        }
        failure = QStringLiteral("reply without a message");
    } catch (const json::SyntaxError &) {
        failure = QStringLiteral("reply is not JSON");
    } catch (const std::exception &) {
        // reached keeps the value it had when the exception was thrown: after a reply that could
        // not be used it is true, and the breaker does not count it as a failure.
        failure = QStringLiteral("call failed");
    }
    return std::nullopt;
}

// Finds the JSON object in what the model wrote, which may be bare, inside a code fence or
// surrounded by prose. Gives nothing when no candidate parses to an object.
std::optional<json::Object> messageObject(const QString &text)
{
    QString body = text.trimmed();
    if (body.startsWith(QLatin1String("```"))) {
        // The first line is dropped whole because it may carry a language tag, as in "```json".
        // The closing fence must come after it; a fenced text on one line stays as it is and is
        // left to the second candidate.
        const qsizetype firstLine = body.indexOf(u'\n');
        const qsizetype fence = body.lastIndexOf(QLatin1String("```"));
        if (firstLine > 0 && fence > firstLine)
            body = body.mid(firstLine + 1, fence - firstLine - 1);
    }
    // The second candidate runs from the first opening brace to the last closing one. In 'Sure:
    // {"a":1}.' they stand at 6 and 12, so 7 characters are taken, which is the object itself. An
    // object inside a list of one is found the same way.
    for (const QString &candidate : {body, body.mid(body.indexOf(u'{'), body.lastIndexOf(u'}') - body.indexOf(u'{') + 1)}) {
        try {
            json::Value value = json::parse(candidate.toUtf8(), 64);
            if (value.is_object())
                return std::move(value.as_object());
        } catch (const json::SyntaxError &) {
            // Not JSON: the next candidate is tried, and none is the answer below.
        }
    }
    return std::nullopt;
}

// For callers with a single list at hand; ask goes to rebuild directly, so that its lists share
// one set of normalised texts.
json::Array rebuildItems(const json::Value *written, const QString &activity,
                         const study_generator::PageRequest &request)
{
    return rebuild(written, activity, request, Quotes(request));
}

// Sends a JSON object as the user's message and expects an object back. failure comes from
// complete when there was no message, and is set here when there was one that holds no object.
std::optional<json::Object> askObject(const Endpoint &endpoint, const QString &system, const json::Object &request,
                                      const std::function<bool()> &cancelled, QString &failure,
                                      const QByteArray &imageUrl)
{
    const std::optional<QString> message =
        endpoint.complete(system, QString::fromUtf8(json::writeBytes(request)), cancelled, failure, imageUrl);
    if (!message)
        return std::nullopt;
    std::optional<json::Object> object = messageObject(*message);
    if (!object)
        failure = QStringLiteral("message is not a JSON object");
    return object;
}

namespace {

// A quote that is a span of the transcript and opens with its time mark.
bool markedSpan(const QString &evidence, const QString &transcript)
{
    // Hours are optional and the last groups need two digits: "[3:07]" and "[1:02:45]" are marks,
    // "[3:7]" is not. Being static, the pattern is compiled once.
    static const QRegularExpression mark(QStringLiteral("^\\[\\d+:\\d{2}(?::\\d{2})?\\]"));
    // The span is compared character by character, without the normalisation page quotations get,
    // so a changed space or quotation mark is enough to reject it.
    return !evidence.isEmpty() && mark.match(evidence).hasMatch() && transcript.contains(evidence);
}

// The maps of a list whose keys are all texts, with those keys.
json::Array textEntries(const json::Object &written, std::string_view list, std::initializer_list<const char *> keys,
                        const std::function<bool(const json::Object &)> &keep)
{
    // Shared by notes and gaps. Copies only the named keys, so anything else the model added to an
    // entry is lost, and an absent list gives the same empty result as one whose entries all fail.
    json::Array out;
    const json::Value *v = json_read::find(written, list);
    if (!v || !v->is_array())
        return out;
    for (const json::Value &e : v->get_array()) {
        if (!e.is_object())
            continue;
        json::Object entry;
        bool texts = true;
        for (const char *key : keys) {
            const json::Value *field = json_read::find(e.get_object(), key);
            // Once one key is missing, empty or not a text, texts stays false for the rest of the
            // entry and the entry is dropped.
            texts = texts && field && field->is_string() && !field->get_string().empty();
            if (texts)
                entry[key] = *field;
        }
        // keep is called only when every key is there as a text, which is why the callers' checks
        // can use at() without testing first. At most 40 entries are kept per list.
        if (texts && keep(entry) && out.size() < 40)
            out.push_back(std::move(entry));
    }
    return out;
}

} // namespace

// Keeps of the model's class notes what the transcript bears out: points, exam flags and tasks by
// an exact quotation with its time mark, key terms by having been said.
std::optional<json::Object> rebuildNotes(const json::Object &written, const QString &transcript)
{
    const auto quoted = [&](const json::Object &e) {
        return markedSpan(json::qstr(e.at("evidence").get_string()), transcript);
    };
    json::Array sections;
    if (const json::Value *v = json_read::find(written, "sections"); v && v->is_array()) {
        for (const json::Value &s : v->get_array()) {
            const json::Object *section = s.if_object();
            const json::Value *heading = section ? json_read::find(*section, "heading") : nullptr;
            if (!heading || !heading->is_string())
                continue;
            json::Array points = textEntries(*section, "points", {"text", "evidence"}, quoted);
            // A heading has no quotation of its own, so it is kept only for the points under it.
            if (points.empty())
                continue;
            json::Object kept;
            kept["heading"] = *heading;
            kept["points"] = std::move(points);
            sections.push_back(std::move(kept));
        }
    }
    json::Object out;
    out["sections"] = std::move(sections);
    // A key term is one the class says, a noun phrase, not one the model
    // brings in.
    const QString said = u' ' + QStringList([&] {
                             QStringList folded;
                             for (const text_analysis::Word &w : text_analysis::words(transcript))
                                 folded << w.folded;
                             return folded;
                         }()).join(u' ') + u' ';
    // The transcript's folded words are joined by single spaces with one at each end, and the term
    // is looked for in the same form. That makes it match whole words: " cell " is not found in "
    // cellular ".
    out["keyTerms"] = textEntries(written, "keyTerms", {"term", "definition"}, [&](const json::Object &e) {
        const QString term = json::qstr(e.at("term").get_string());
        QStringList folded;
        for (const text_analysis::Word &w : text_analysis::words(term))
            folded << w.folded;
        // A term without words would be looked for as two spaces, so it is refused outright. The
        // language is taken from the transcript, since a term of a word or two says little about
        // it.
        return !folded.isEmpty() && said.contains(u' ' + folded.join(u' ') + u' ')
               && study_language::isNounPhrase(term, text_analysis::languageOf(transcript, text_analysis::Language::Spanish));
    });
    out["examFlags"] = textEntries(written, "examFlags", {"text", "evidence"}, quoted);
    out["tasks"] = textEntries(written, "tasks", {"text", "evidence"}, quoted);
    // One list with entries is enough to return the notes, and the empty lists stay in as empty
    // arrays. Only when all are empty is there no result.
    for (const auto &member : out)
        if (!member.value().get_array().empty())
            return out;
    return std::nullopt;
}

// Keeps the gaps whose evidence is an exact, time-marked span of the reference text; with none
// left there is no result, not an empty list.
std::optional<json::Object> rebuildGaps(const json::Object &written, const QString &reference)
{
    json::Array gaps = textEntries(written, "gaps", {"point", "why", "evidence"}, [&](const json::Object &e) {
        return markedSpan(json::qstr(e.at("evidence").get_string()), reference);
    });
    if (gaps.empty())
        return std::nullopt;
    // The first 8 in the model's order stay.
    if (gaps.size() > 8)
        gaps.resize(8);
    json::Object out;
    out["gaps"] = std::move(gaps);
    out["notice"] = "";
    return out;
}

// Keeps the entries whose quotation is found in the very part they name; the same words in another
// part do not count. The result is empty when no entry passes.
std::optional<json::Object> rebuildGlossary(const json::Object &written, const std::vector<study_glossary::Part> &parts)
{
    QHash<QString, QString> normalized; // part id → its text as quotations are looked for
    for (const study_glossary::Part &p : parts)
        normalized.insert(p.id, study_validation::normalizeEvidence(p.text));
    json::Array terms;
    QSet<QString> seen;
    const json::Value *list = json_read::find(written, "terms");
    // A missing list, or one that is not an array, is walked as an empty one and so ends in the
    // empty result below.
    for (const json::Value &e : list && list->is_array() ? list->get_array() : json::Array{}) {
        const json::Object *given = e.if_object();
        if (!given)
            continue;
        const QString term = asText(json_read::find(*given, "term"));
        const QString definition = asText(json_read::find(*given, "definition"));
        const QString sourceId = asText(json_read::find(*given, "sourceId"));
        const QString evidence = asText(json_read::find(*given, "evidence"));
        const qsizetype termWords = qsizetype(text_analysis::words(term).size());
        const QString quote = study_validation::normalizeEvidence(evidence);
        // A term has 1 to 6 words. An unknown sourceId looks up as an empty text, which cannot
        // contain a quotation; that works only because empty quotations are refused just before.
        if (termWords < 1 || termWords > 6 || definition.isEmpty() || quote.isEmpty()
            || !normalized.value(sourceId).contains(quote))
            continue;
        if (study_text::isLogistics(evidence) || study_text::isLogistics(term + u' ' + definition))
            continue;
        // Terms that share a key are one entry and the first accepted one wins. At 200 terms the
        // remaining ones are passed over.
        const QString key = study_glossary::termKey(term);
        if (seen.contains(key) || terms.size() >= 200)
            continue;
        seen.insert(key);
        json::Object entry;
        entry["term"] = json::val(term);
        entry["definition"] = json::val(definition);
        entry["sourceId"] = json::val(sourceId);
        entry["evidence"] = json::val(evidence);
        terms.push_back(std::move(entry));
    }
    if (terms.empty())
        return std::nullopt;
    json::Object out;
    out["notice"] = "";
    out["terms"] = std::move(terms);
    return out;
}

// Asks for all the activities of one page in a single call. On failure activities is left as
// constructed and failure tells why.
ModelBundle ask(const Endpoint &endpoint, const study_generator::PageRequest &request,
                const std::function<bool()> &cancelled)
{
    ModelBundle out;
    json::Object page;
    page["language"] = json::val(request.language);
    page["title"] = json::val(request.title);
    page["text"] = json::val(request.text);
    // Sent under the same condition under which Quotes looks it up. The two must stay alike, or
    // the model could quote a text that is not searched.
    if (request.visualText && !request.blankVisual)
        page["visualText"] = json::val(*request.visualText);
    json::Array known;
    for (const QString &c : request.knownConcepts)
        known.push_back(json::val(c));
    page["knownConcepts"] = std::move(known);

    const std::optional<QString> message = endpoint.complete(
        QString::fromUtf8(kSystemPrompt), QString::fromUtf8(json::writeBytes(page)), cancelled, out.failure);
    if (!message)
        return out;
    const std::optional<json::Object> object = messageObject(*message);
    if (!object) {
        out.failure = QStringLiteral("message is not a JSON object");
        return out;
    }
    const Quotes quotes(request);
    json::Object activities;
    // Every activity gets its key, with an empty list when the model left it out or nothing in it
    // passed.
    for (const study_validation::Activity &a : study_validation::activities)
        activities[a.key] = rebuild(json_read::find(*object, a.key), QString::fromUtf8(a.label), request, quotes);
    out.activities = std::move(activities);
    return out;
}

// Matches the model's verdicts to the answers that were sent, by id. An answer without a usable
// verdict is absent from the result, so callers must expect fewer entries than answers.
QHash<QString, json::Object> rebuildGrades(const json::Object &written, const std::vector<study_grade::Answer> &answers)
{
    QSet<QString> sent;
    for (const study_grade::Answer &a : answers)
        sent.insert(a.id);
    QHash<QString, json::Object> out;
    QSet<QString> met;
    const json::Value *list = json_read::find(written, "results");
    for (const json::Value &e : list && list->is_array() ? list->get_array() : json::Array{}) {
        const json::Object *given = e.if_object();
        if (!given)
            continue;
        const json::Value *id = json_read::find(*given, "id");
        const json::Value *verdict = json_read::find(*given, "verdict");
        const json::Value *feedback = json_read::find(*given, "feedback");
        if (!id || !id->is_string() || !verdict || !verdict->is_string() || !feedback || !feedback->is_string())
            continue;
        const QString key = json::qstr(id->get_string());
        const QString v = json::qstr(verdict->get_string());
        const bool known = v == QLatin1String("correct") || v == QLatin1String("partial") || v == QLatin1String("incorrect");
        // Noted before the verdict is looked at, so an id counts as met even when its first
        // verdict was not one of the three known words.
        const bool repeated = met.contains(key);
        met.insert(key);
        if (!sent.contains(key) || !known) {
            continue;
        }
        // Two usable verdicts for one answer leave no way to choose, so neither is kept. After
        // "correct", "incorrect" and "correct" again for one id, out holds nothing for it, since
        // met still remembers it.
        if (repeated) {
            out.remove(key);
            continue;
        }
        // Up to 3 missing points; the list is optional, and the result carries an empty one when
        // the model gave none.
        json::Array missing;
        if (const json::Value *m = json_read::find(*given, "missing"); m && m->is_array())
            for (const json::Value &point : m->get_array())
                if (const QString text = asText(&point); !text.isEmpty() && missing.size() < 3)
                    missing.push_back(json::val(text));
        json::Object result;
        result["id"] = json::val(key);
        result["verdict"] = json::val(v);
        result["feedback"] = json::val(json::qstr(feedback->get_string()).trimmed());
        result["missing"] = std::move(missing);
        out.insert(key, std::move(result));
    }
    return out;
}

// Lets an answer through only with quotations found in the sources it names, and swaps its wording
// for those quotations when it strays too far from them.
std::optional<json::Object> rebuildAnswer(const json::Object &written, const std::vector<study_ask::Source> &sources)
{
    const json::Value *answer = json_read::find(written, "answer");
    if (!answer || !answer->is_string())
        return std::nullopt;
    QHash<QString, QString> normalized; // source id → its text as quotations are looked for
    for (const study_ask::Source &s : sources)
        normalized.insert(s.id, study_validation::normalizeEvidence(s.text));
    json::Array citations;
    const json::Value *list = json_read::find(written, "citations");
    for (const json::Value &e : list && list->is_array() ? list->get_array() : json::Array{}) {
        const json::Object *given = e.if_object();
        if (!given)
            continue;
        const QString sourceId = asText(json_read::find(*given, "sourceId"));
        const QString text = asText(json_read::find(*given, "text"));
        const QString quote = study_validation::normalizeEvidence(text);
        // A citation must be found in the source it names. One that fails is dropped alone, and
        // the others still count.
        if (quote.isEmpty() || !normalized.contains(sourceId) || !normalized.value(sourceId).contains(quote))
            continue;
        json::Object citation;
        citation["sourceId"] = json::val(sourceId);
        citation["text"] = json::val(text);
        citations.push_back(std::move(citation));
    }
    // An answer without a quote found in the pages is not shown: the offline
    // answer, which quotes them or declines, goes instead.
    const json::Value *found = json_read::find(written, "found");
    // Both are needed: a quotation that checks out and the model's own statement that it found the
    // answer. A "found" that is missing or not a boolean counts as false.
    if (citations.empty() || !(found && found->is_bool() && found->get_bool()))
        return std::nullopt;
    // Nor are words of its own: most of its content words must be in what it
    // quotes, else the quotes are the answer.
    QString answerText = json::qstr(answer->get_string()).trimmed();
    QStringList quotes;
    for (const json::Value &c : citations)
        quotes << json::qstr(c.at("text").get_string());
    const QStringList quoted = study_text::contentTerms(quotes.join(u' '));
    const QStringList own = study_text::contentTerms(answerText);
    const auto grounded = std::count_if(own.begin(), own.end(), [&](const QString &t) { return quoted.contains(t); });
    // The bar is 60 percent, in whole numbers. With 5 content words, 3 found in the quotations
    // give 30 against 30 and the wording stays; 2 give 20 against 30 and the quotations take its
    // place. An answer without content words is replaced too.
    if (own.isEmpty() || grounded * 10 < own.size() * 6)
        answerText = quotes.join(u' ');
    json::Object out;
    out["found"] = true;
    out["answer"] = json::val(answerText);
    out["citations"] = std::move(citations);
    return out;
}

} // namespace study_model
