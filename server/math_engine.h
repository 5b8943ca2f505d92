#pragma once

#include "core/json.h"

#include <QString>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

// The math engine's algebra runs in helper processes (velora-math): GiNaC is
// not thread-safe, and a runaway job must not take the server with it. Each
// process does one job at a time; a few of them serve the generation pool's
// threads. A job past its limits (processor time or memory in the helper,
// wall time here) kills its process, which is replaced on the next job.
namespace math_engine {

struct Options {
    QString program;        // the velora-math executable
    int processes = 2;      // at most this many at once
    int memoryMb = 512;     // each process's address space
    int cpuMs = 2000;       // processor time of one operation
    int jobTimeMs = 8000;   // wall time of one job
};

// A job that passed a limit: too large to work on here.
struct TooLarge : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// The helper could not be started or broke the protocol.
struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class Engine {
public:
    explicit Engine(Options options);
    ~Engine();
    Engine(const Engine &) = delete;
    Engine &operator=(const Engine &) = delete;

    // Runs the operations as one job on an idle process (waiting for one)
    // and yields their results in order. An operation the algebra found too
    // large answers {"error": "tooLarge"} and one it does not handle
    // {"error": "unsupported"}; a job whose process ran out of time or
    // memory throws TooLarge. cancelled() is asked while waiting: a job whose
    // caller has gone is stopped (its process replaced) and throws Failure.
    json::Array run(const json::Array &ops, const std::function<bool()> &cancelled = {});

    // Processes started so far (for tests and the log).
    int started() const;

private:
    struct Process;
    std::unique_ptr<Process> spawn();

    Options _options;
    mutable std::mutex _mutex;
    std::condition_variable _idle;
    std::vector<std::unique_ptr<Process>> _free;
    int _busy = 0;
    int _started = 0;
};

} // namespace math_engine
