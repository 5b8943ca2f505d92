// velora-math: the math engine's algebra, one job at a time.
//
//   velora-math [--memory-mb N] [--cpu-ms N]
//
// Reads one JSON object per line on standard input, {"ops": [op, …]}, and
// answers each with one line {"results": [result, …]} on standard output, in
// order (math_algebra.h gives the operations). An operation past a bound of
// size answers {"error": "tooLarge"}, one the algebra does not handle
// {"error": "unsupported"}. Its address space is capped at --memory-mb; an
// operation that uses more than --cpu-ms of processor time ends the process
// (exit status 70), and so does a line that is not a job: the server starts
// another.
#include "math_algebra.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <new>
#include <string>

#include <sys/resource.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

constexpr std::size_t kMaxLine = 1 << 20;
constexpr int kExitLimit = 70;

void onCpuLimit(int) { ::_exit(kExitLimit); }

void armCpu(long ms)
{
    itimerval timer{};
    timer.it_value.tv_sec = ms / 1000;
    timer.it_value.tv_usec = (ms % 1000) * 1000;
    ::setitimer(ITIMER_VIRTUAL, &timer, nullptr);
}

long numberAfter(int argc, char **argv, const char *flag, long fallback)
{
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], flag) == 0)
            return std::strtol(argv[i + 1], nullptr, 10);
    return fallback;
}

json::Object error(const char *kind)
{
    json::Object out;
    out["error"] = kind;
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    const long memoryMb = numberAfter(argc, argv, "--memory-mb", 512);
    const long cpuMs = numberAfter(argc, argv, "--cpu-ms", 2000);
    if (memoryMb < 64 || cpuMs < 1)
        return 2;
    rlimit memory{rlim_t(memoryMb) * 1024 * 1024, rlim_t(memoryMb) * 1024 * 1024};
    ::setrlimit(RLIMIT_AS, &memory);
    rlimit core{0, 0};
    ::setrlimit(RLIMIT_CORE, &core);
    std::signal(SIGVTALRM, onCpuLimit);
    std::signal(SIGPIPE, SIG_DFL);

    std::ios::sync_with_stdio(false);
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line.size() > kMaxLine)
            return kExitLimit;
        json::Array results;
        try {
            const json::Value job = json::parse(line, 64);
            const json::Value *ops = job.is_object() ? job.get_object().if_contains("ops") : nullptr;
            if (!ops || !ops->is_array() || ops->get_array().size() > 200)
                return kExitLimit;
            for (const json::Value &op : ops->get_array()) {
                armCpu(cpuMs);
                try {
                    results.push_back(op.is_object() ? math_algebra::run(op.get_object()) : error("unsupported"));
                } catch (const math_algebra::TooLarge &) {
                    results.push_back(error("tooLarge"));
                } catch (const std::bad_alloc &) {
                    return kExitLimit;
                } catch (const std::exception &) {
                    results.push_back(error("unsupported"));
                }
                armCpu(0);
            }
        } catch (const std::bad_alloc &) {
            return kExitLimit;
        } catch (const std::exception &) {
            return kExitLimit;
        }
        json::Object reply;
        reply["results"] = std::move(results);
        const std::string text = json::write(reply) + '\n';
        if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0)
            return 1;
    }
    return 0;
}
