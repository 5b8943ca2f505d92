#pragma once

#include "math_engine.h"
#include "router.h"
#include "server_log.h"

#include <memory>

namespace server {

class StudyRoutes;

// "/study/math/transcribe" and "/study/math/explain": a page read into math
// text and explained step by step. Their work runs on the study routes' pool
// and counts in each user's share of tool calls; the algebra runs in the
// math engine's helper processes.
class MathRoutes {
public:
    MathRoutes(StudyRoutes &study, math_engine::Options engine, int ocrTimeLimitMs, server_log::Sink log);
    ~MathRoutes();
    void install(Router &router);

    math_engine::Engine &engine() { return *_engine; }

    static constexpr qsizetype kTranscribeBodyLimit = 6 * 1024 * 1024;
    static constexpr qsizetype kExplainBodyLimit = 256 * 1024;

private:
    QCoro::Task<http::Response> transcribe(Context context);
    QCoro::Task<http::Response> explain(Context context);

    StudyRoutes &_study;
    int _ocrTimeLimitMs;
    server_log::Sink _log;
    std::unique_ptr<math_engine::Engine> _engine;
};

} // namespace server
