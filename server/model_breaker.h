#pragma once

#include <chrono>
#include <mutex>

namespace server {

// Remembers that the model endpoint does not answer. After `failures` calls
// in a row that got no HTTP answer from it (a time-out, no connection or
// TLS, a connection broken off or reset, bytes that are not HTTP), the
// endpoint is skipped for `cooling`; then one call at a time goes through as
// a probe, and its answer closes the breaker again (a failed probe starts
// another cooling period). An HTTP answer of any status is an answer. Calls
// that were cancelled by their own caller count neither way.
class ModelBreaker {
public:
    using Clock = std::chrono::steady_clock;
    struct Options {
        int failures = 3;
        std::chrono::milliseconds cooling{30'000};
    };

    enum class Pass {
        Call,  // the endpoint is answering: call it
        Probe, // the cooling is over: this call tells whether it answers again
        Skip,  // cooling, or another call is probing: go without the model
    };
    enum class Outcome { Answered, Failed, Cancelled };

    explicit ModelBreaker(Options options) : _options(options) {}

    Pass admit(Clock::time_point now);
    // What became of a call that admit() let through.
    void report(Pass pass, Outcome outcome, Clock::time_point now);

    bool open() const;

private:
    Options _options;
    mutable std::mutex _mutex;
    int _failures = 0;
    bool _open = false;
    bool _probing = false;
    Clock::time_point _coolUntil{};
};

} // namespace server
