// The check of one's own work: a resolution of 15 steps checked by the math
// engine in process (warm helpers), and through velora-server over TLS.
#include "account_service.h"
#include "math_check.h"
#include "math_engine.h"

#include "support/study_server.h"
#include "build_paths.h"

#include <benchmark/benchmark.h>

namespace {

// Multiplied by 12 this is 6(x + 1) - 4(x - 2) = 9x + 12, so 2x + 14 = 9x + 12 and x = 2/7, the
// last line of kWork.
const QString kStatement = QStringLiteral("Resuelve $\\frac{x + 1}{2} - \\frac{x - 2}{3} = \\frac{3x}{4} + 1$.");

// Fifteen steps, each following from the one before.
const QString kWork = QStringLiteral(
    "(x + 1)/2 - (x - 2)/3 - 3x/4 = 1\n"
    "\\frac{6(x + 1) - 4(x - 2) - 9x}{12} = 1\n"
    "12·(x + 1)/2 - 12·(x - 2)/3 = 12·3x/4 + 12\n"
    "6(x + 1) - 4(x - 2) = 9x + 12\n"
    "6x + 6 - 4(x - 2) = 9x + 12\n"
    "6x + 6 - 4x + 8 = 9x + 12\n"
    "6x - 4x + 6 + 8 = 9x + 12\n"
    "2x + 6 + 8 = 9x + 12\n"
    "2x + 14 = 9x + 12\n"
    "2x + 14 - 9x = 12\n"
    "2x - 9x = 12 - 14\n"
    "-7x = 12 - 14\n"
    "-7x = -2\n"
    "7x = 2\n"
    "x = 2/7");

// The benchmark over TLS sends the same statement, work and language as JSON; change both
// together, or their times can no longer be compared.
math_check::Request request()
{
    return {kStatement, QString(), kWork, QStringLiteral("es")};
}

void BM_CheckFifteenStepsInProcess(benchmark::State &state)
{
    math_engine::Options options;
    options.program = QString::fromUtf8(VELORA_MATH_EXE);
    math_engine::Engine engine(options);
    // This check runs outside the loop, so the start of the helper is not timed, and its result is
    // used to validate the input.
    const json::Object first = math_check::check(request(), engine); // the helper started
    // Each of the 15 lines of kWork must come back as a step. If the grading differs, the
    // benchmark stops here instead of timing some other amount of work.
    if (first.at("verdict") != json::Value("correct") || first.at("steps").get_array().size() != 15) {
        state.SkipWithError("the resolution is not graded correct in 15 steps");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(math_check::check(request(), engine));
}
BENCHMARK(BM_CheckFifteenStepsInProcess)->Unit(benchmark::kMillisecond);

void BM_CheckFifteenStepsOverTls(benchmark::State &state)
{
    StudyServer server;
    auto owner = accountServiceFor(server);
    json::Object body;
    body["statement"] = json::val(kStatement);
    body["reference"] = "";
    body["work"] = json::val(kWork);
    body["language"] = "es";
    // The order matters: the account must exist before the login, and the login comes before the
    // request. An exception in any of the three ends the benchmark before anything is timed.
    try {
        awaitTask(owner->registerAccount(QStringLiteral("owner"), QStringLiteral("Owner"), QStringLiteral("long-password-1"), true));
        awaitTask(owner->login(QStringLiteral("owner"), QStringLiteral("long-password-1")));
        awaitTask(owner->request(QStringLiteral("/study/math/check"), body)); // the helper started
    } catch (const std::exception &) {
        state.SkipWithError("cannot reach the server");
        return;
    }
    // The account and its session are reused, so a round holds one request and its reply, without
    // registration or login.
    for (auto _ : state)
        benchmark::DoNotOptimize(awaitTask(owner->request(QStringLiteral("/study/math/check"), body)));
}
BENCHMARK(BM_CheckFifteenStepsOverTls)->Unit(benchmark::kMillisecond);

} // namespace
