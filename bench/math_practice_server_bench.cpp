// Practice exercises from velora-server over TLS: one request of three
// exercises, warm (the math engine's helpers started, the user signed in),
// for an equation, a system, a derivative and a physics formula, at the same
// level and harder. Each request is a new round, so each makes new exercises.
#include "account_service.h"

#include "support/study_server.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

struct Base {
    const char *statement;
    const char *solution;
};

const Base kBases[] = {
    {"Resuelve $2x + 3 = 11$.", "2x = 8\nx = 4"},
    {"Resuelve $\\begin{cases} x + y = 5 \\\\ x - y = 1 \\end{cases}$.", "2x = 6\nx = 3\ny = 2"},
    {"Deriva $f(x) = (x + 1)(x^2 - 3)$.", "\\frac{d}{dx}\\left((x + 1)(x^2 - 3)\\right) = 3x^2 + 2x - 3"},
    {"Un coche recorre $d = 120\\,\\mathrm{m}$ en $t = 10\\,\\mathrm{s}$. Calcula su velocidad.",
     "v = \\frac{d}{t}\nv = 12\\,\\mathrm{m/s}"},
};

struct Served {
    StudyServer server;
    std::unique_ptr<AccountService> account = accountServiceFor(server);
    Served()
    {
        awaitTask(account->registerAccount(QStringLiteral("owner"), QStringLiteral("Owner"), QStringLiteral("long-password-1"), true));
        awaitTask(account->login(QStringLiteral("owner"), QStringLiteral("long-password-1")));
    }
};

Served &served()
{
    static Served s;
    return s;
}

json::Object body(const Base &b, bool harder)
{
    json::Object o;
    o["statement"] = json::val(QString::fromUtf8(b.statement));
    o["solution"] = json::val(QString::fromUtf8(b.solution));
    o["count"] = 3;
    o["harder"] = harder;
    o["language"] = "es";
    return o;
}

// Arguments: the base exercise, and 1 for harder.
void BM_PracticeWarm(benchmark::State &state)
{
    Served &s = served();
    const json::Object sent = body(kBases[state.range(0)], state.range(1) == 1);
    awaitTask(s.account->request(QStringLiteral("/study/math/practice"), sent)); // warm
    size_t made = 0;
    for (auto _ : state) {
        const json::Object reply = awaitTask(s.account->request(QStringLiteral("/study/math/practice"), sent));
        made = reply.at("result").at("exercises").get_array().size();
    }
    state.counters["exercises"] = double(made);
}
BENCHMARK(BM_PracticeWarm)->ArgsProduct({{0, 1, 2, 3}, {0, 1}})->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
