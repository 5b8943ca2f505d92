#pragma once

#include "router.h"
#include "server_log.h"

namespace math_engine {
class Engine;
}

namespace server {

class StudyRoutes;

// "/study/math/check": a student's resolution checked step by step by the
// math engine, with the model endpoint's opinion where the engine cannot
// decide. Its work runs on the study routes' pool in the caller's share of
// tool calls.
namespace math_check_route {

// A typed resolution travels in a small body; a page image in a large one.
inline constexpr qsizetype kBodyLimit = 256 * 1024;
inline constexpr qsizetype kImageBodyLimit = 6 * 1024 * 1024;

QCoro::Task<http::Response> check(Context context, StudyRoutes &study, math_engine::Engine &engine,
                                  server_log::Sink log);

} // namespace math_check_route

} // namespace server
