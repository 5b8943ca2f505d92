#pragma once

#include "hash_pool.h"
#include "router.h"
#include "server_log.h"
#include "study_model.h"

#include <functional>
#include <memory>

namespace server {

struct StudyOptions {
    int threads = 2;              // generation threads
    int queue = 64;               // jobs waiting for a thread, over all users
    int preparationsPerUser = 2;  // "/study/page" and "/study/connect" calls waiting or running per user
    int toolCallsPerUser = 4;     // the other study calls, per user
    int mathCallsPerUser = 2;     // math calls (checks, explanations, practice) waiting or running per user
    int maxWaitMs = 60'000;       // longest wait for a thread
    // A call's deadline, its wait included: past it the caller is told the
    // work took too long, and the work is told to stop.
    int deadlineMs = 120'000;
    int ocrTimeLimitMs = 20'000;  // reading one page image
    study_model::Options model;   // the optional model endpoint
    // Calls to the model wait on a lane of their own, never on a generation
    // thread: so many at once over all users, so many per user; a call that
    // finds no place goes without the model.
    int modelCalls = 16;
    int modelCallsPerUser = 2;
    // Page images are read on threads of their own, so that a text page never
    // waits behind them: so many at once, one per user.
    int imageThreads = 2;
};

// The study routes: "/study/page" and "/study/connect" (preparations),
// "/study/notes", "/study/gaps", "/study/glossary", "/study/grade" and
// "/study/ask" (tool calls). Their work runs on a
// bounded pool of its own, never on the router's thread, at a lower priority
// than password hashing; each user has a share of it for preparations and
// another for tool calls.
class StudyRoutes {
public:
    // Throws std::runtime_error when the model endpoint's settings are not usable.
    StudyRoutes(StudyOptions options, server_log::Sink log);
    ~StudyRoutes();
    void install(Router &router);

    enum class Share { Preparation, Tool, Math };

    // The optional model endpoint, for other routes that ask it.
    const study_model::Endpoint &model() const { return _model; }

    // What the model wrote when asked on the model lane (see askModel).
    struct ModelReply {
        std::optional<json::Object> written; // none: no model, no place on its lane, or it failed
        QString failure;                     // why none was written
        QString imageError;                  // the image sent is no readable picture
        bool unworthy = false;               // worth said no: the model was not asked
    };
    // Asks the model for a JSON object on the model lane for the caller, so
    // that no generation thread waits for it; a call that finds no place on
    // the lane goes without the model. imageUrl, a data URL, is checked to be
    // a readable picture there before it is sent; worth, when set, decides
    // there whether the model is asked at all.
    // A math call holds its place in the user's math share while it waits
    // (so that the user's further math calls are refused before their body);
    // other calls have only their share of the lane.
    QCoro::Task<ModelReply> askModel(const Context &context, Share share, QString prompt, json::Object sent,
                                     QByteArray imageUrl = {}, std::function<bool()> worth = {});

    // Refuses, before the body is read, a caller whose share is full.
    RouteAdmission admission(Share share);

    // Runs work for the caller on the generation pool and yields its answer;
    // 503 with a Spanish sentence when the caller's share or the queue is
    // full, the work waited too long or its deadline passed. work gets a test
    // of whether it should stop: the caller closed its connection or the
    // deadline passed.
    QCoro::Task<http::Response> generate(const Context &context, Share share,
                                         std::function<http::Response(const std::function<bool()> &gone)> work);

    // Request bodies: a page part with its image (4 MiB as base64 and the
    // text), and a connection request.
    static constexpr qsizetype kPageBodyLimit = 6 * 1024 * 1024;
    static constexpr qsizetype kConnectBodyLimit = 512 * 1024;
    // Class notes and gaps: a transcript part, or a page's text and a reference.
    static constexpr qsizetype kNotesBodyLimit = 256 * 1024;
    // A glossary block: up to 12 page parts of 18,000 units together.
    static constexpr qsizetype kGlossaryBodyLimit = 256 * 1024;
    // Up to 10 written answers with their cards.
    static constexpr qsizetype kGradeBodyLimit = 2 * 1024 * 1024;
    // A question with up to 12 pages' passages of 20,000 units together.
    static constexpr qsizetype kAskBodyLimit = 256 * 1024;

private:
    QCoro::Task<http::Response> page(Context context);
    QCoro::Task<http::Response> connect(Context context);
    QCoro::Task<http::Response> notes(Context context);
    QCoro::Task<http::Response> gaps(Context context);
    QCoro::Task<http::Response> glossary(Context context);
    QCoro::Task<http::Response> grade(Context context);
    QCoro::Task<http::Response> ask(Context context);

    // A tool call's work in the tool share: the model's answer, rebuilt,
    // when a model is set up and something of it is left; else the offline
    // answer.
    struct ToolCall;
    QCoro::Task<http::Response> toolCall(const Context &context, ToolCall &&call);

    // Runs work for the caller on a lane of its own (the model's, the page
    // images'); none when the lane has no place for it (why in refusal), it
    // waited too long, or the caller left.
    template <typename T>
    // client names the caller's place on the lane (the user's id by default).
    QCoro::Task<std::optional<T>> onLane(HashPool &lane, const Context &context,
                                         std::function<T(const std::function<bool()> &gone)> call,
                                         HashPool::Refusal *refusal = nullptr, QString client = {});

    static QString clientOf(Share share, const QString &user);
    int perUserOf(Share share) const;
    static http::Response shareFull(Share share);

    StudyOptions _options;
    server_log::Sink _log;
    study_model::Endpoint _model;
    std::unique_ptr<HashPool> _pool;
    std::unique_ptr<HashPool> _modelLane;
    std::unique_ptr<HashPool> _imageLane;
};

} // namespace server
