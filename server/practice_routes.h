#pragma once

#include "router.h"
#include "server_log.h"

namespace math_engine {
class Engine;
}

namespace server {

class StudyRoutes;

// "/study/math/practice": exercises like a worked one, made by the math
// engine (and the model endpoint when one is set up) and confirmed by it.
// The store counts each user's requests for the same exercise, so that a
// request for more gives new exercises, also after a restart.
class PracticeRoutes {
public:
    PracticeRoutes(StoreWorkers &store, StudyRoutes &study, math_engine::Engine &engine, server_log::Sink log);
    void install(Router &router);

    static constexpr qsizetype kPracticeBodyLimit = 256 * 1024;

private:
    QCoro::Task<http::Response> practice(Context context);

    StoreWorkers &_store;
    StudyRoutes &_study;
    math_engine::Engine &_engine;
    server_log::Sink _log;
};

} // namespace server
