/*
 * Runs batches of algebra operations in a small pool of helper processes, exchanging one line of
 * JSON each way per job. A job first takes a place in the pool, reusing an idle process or
 * starting one, then sends its line and waits for the answer under a single deadline. The process
 * returns to the pool only after a well-formed reply; otherwise it is discarded and its place
 * freed for a later job to fill. The mutex guards the idle list and the two counters, and is not
 * held while a job is being worked on.
 */
#include "math_engine.h"

#include <QFile>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace math_engine {

namespace {

constexpr std::size_t kMaxReply = 4 * 1024 * 1024;

using Clock = std::chrono::steady_clock;

} // namespace

// One helper process: its standard input and output are the two ends of a
// local stream socket pair each (writes never raise SIGPIPE here).
struct Engine::Process {
    pid_t pid = -1;
    int input = -1;  // our end of the helper's standard input
    int output = -1; // our end of its standard output
    std::string pending;

    // Killing is not enough: without waitpid the dead helper would stay behind as a zombie. A pid
    // of -1 means that nothing was started or that run has already collected it, so there is
    // nothing to kill.
    ~Process()
    {
        if (input >= 0)
            ::close(input);
        if (output >= 0)
            ::close(output);
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }
    }

    // Writes the whole line before the deadline.
    bool send(const std::string &line, Clock::time_point deadline)
    {
        std::size_t sent = 0;
        while (sent < line.size()) {
            // MSG_DONTWAIT keeps a helper that has stopped reading from blocking the thread past
            // the deadline; a full socket buffer leads to the poll below instead.
            const ssize_t n = ::send(input, line.data() + sent, line.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                sent += std::size_t(n);
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                return false;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0)
                return false;
            pollfd p{input, POLLOUT, 0};
            ::poll(&p, 1, int(std::min<long long>(left, 100)));
        }
        return true;
    }

    enum class Read { Line, Timeout, Closed, Cancelled };

    // One line of the reply, in slices so that a gone caller is noticed.
    Read receive(std::string &line, Clock::time_point deadline, const std::function<bool()> &cancelled)
    {
        for (;;) {
            // Buffered text is looked at before cancellation and the deadline, so a reply that has
            // already arrived still counts. With "abc\nde" pending, the line is "abc" and "de"
            // stays for the next call.
            if (const std::size_t end = pending.find('\n'); end != std::string::npos) {
                line = pending.substr(0, end);
                pending.erase(0, end + 1);
                return Read::Line;
            }
            // Reached only while no newline has come, so this bounds the memory an endless line
            // can take. The size may pass the limit by up to one buffer before it is noticed.
            if (pending.size() > kMaxReply)
                return Read::Closed;
            if (cancelled && cancelled())
                return Read::Cancelled;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0)
                return Read::Timeout;
            pollfd p{output, POLLIN, 0};
            // Waits at most 100 ms at a time: with 250 ms left and no data, the waits are about
            // 100, 100 and 50 ms, and cancelled is asked before each.
            const int ready = ::poll(&p, 1, int(std::min<long long>(left, 100)));
            if (ready <= 0)
                continue;
            char buffer[65536];
            const ssize_t n = ::recv(output, buffer, sizeof buffer, MSG_DONTWAIT);
            // Zero means the helper's end is closed; an unfinished line in pending is dropped.
            if (n == 0)
                return Read::Closed;
            if (n < 0) {
                if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
                    continue;
                return Read::Closed;
            }
            pending.append(buffer, std::size_t(n));
        }
    }
};

Engine::Engine(Options options) : _options(std::move(options)) {}

// Defined here because destroying the idle list needs the full Process type, which the header only
// declares.
Engine::~Engine() = default;

int Engine::started() const
{
    std::lock_guard lock(_mutex);
    return _started;
}

std::unique_ptr<Engine::Process> Engine::spawn()
{
    // Index 0 is our end and index 1 the helper's. Close-on-exec keeps our ends, and those of
    // other helpers, from leaking into a new process, where they would hold a connection open
    // after its owner had gone.
    int in[2], out[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in) != 0)
        throw Failure("math helper: no socket pair");
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, out) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        throw Failure("math helper: no socket pair");
    }
    // Owning our ends from here on means that a failed start closes them through the destructor.
    auto process = std::make_unique<Process>();
    process->input = in[0];
    process->output = out[0];

    // These strings must live until posix_spawn returns, as argv only points into them.
    const std::string program = QFile::encodeName(_options.program).toStdString();
    const std::string memory = std::to_string(_options.memoryMb);
    const std::string cpu = std::to_string(_options.cpuMs);
    char *argv[] = {const_cast<char *>(program.c_str()), const_cast<char *>("--memory-mb"),
                    const_cast<char *>(memory.c_str()), const_cast<char *>("--cpu-ms"),
                    const_cast<char *>(cpu.c_str()), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 clears close-on-exec on the helper's standard streams only.
    posix_spawn_file_actions_adddup2(&actions, in[1], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Ignored signals and the signal mask survive exec, so the helper would otherwise inherit the
    // server's settings. Both are reset, and the flags below are what make the two attributes take
    // effect.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGVTALRM);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    pid_t pid = -1;
    const int error = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv, environ);
    // From here the helper's ends are closed on our side whether or not it started; a copy kept
    // open would stop recv from ever reporting that the helper had ended.
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(in[1]);
    ::close(out[1]);
    if (error != 0)
        throw Failure("math helper: cannot start " + program);
    process->pid = pid;
    return process;
}

json::Array Engine::run(const json::Array &ops, const std::function<bool()> &cancelled)
{
    std::unique_ptr<Process> process;
    {
        std::unique_lock lock(_mutex);
        // Busy and idle processes together stay within the limit: with 2 allowed and both busy, a
        // third job waits until one is released. The limit must be at least 1, or this would wait
        // for ever.
        _idle.wait(lock, [this] { return !_free.empty() || _busy < _options.processes; });
        ++_busy;
        if (!_free.empty()) {
            process = std::move(_free.back());
            _free.pop_back();
        }
    }
    // Gives the place back, and the process with it when it is still sound.
    const auto release = [this](std::unique_ptr<Process> sound) {
        {
            std::lock_guard lock(_mutex);
            --_busy;
            if (sound)
                _free.push_back(std::move(sound));
        }
        _idle.notify_one();
    };
    try {
        // Starting happens outside the lock, so other jobs can still take and return places; the
        // raised _busy already holds this one.
        if (!process) {
            process = spawn();
            std::lock_guard lock(_mutex);
            ++_started;
        }
    } catch (...) {
        release(nullptr);
        throw;
    }

    json::Object job;
    job["ops"] = ops;
    const std::string line = json::write(job) + '\n';
    // One deadline covers sending and receiving, while waiting for a place is not counted. If
    // sending takes 3 of 8 seconds, 5 remain for the reply.
    const auto deadline = Clock::now() + std::chrono::milliseconds(_options.jobTimeMs);
    std::string reply;
    Process::Read read = Process::Read::Closed;
    if (process->send(line, deadline))
        read = process->receive(reply, deadline, cancelled);
    if (read != Process::Read::Line) {
        // Past a limit, gone, or broken: the process goes (killed in its destructor).
        int status = 0;
        // Only a closed connection is waited on here, to learn how the helper ended. After a
        // timeout or cancellation it may still be running, so that is left to the destructor,
        // which kills first.
        const bool exited = read == Process::Read::Closed && ::waitpid(process->pid, &status, 0) == process->pid;
        if (exited)
            process->pid = -1;
        release(nullptr);
        if (read == Process::Read::Cancelled)
            throw Failure("math job cancelled");
        // A wall-clock timeout, exit status 70 or death by a signal counts as a limit passed;
        // another exit status, such as 1, gives Failure.
        if (read == Process::Read::Timeout || (exited && ((WIFEXITED(status) && WEXITSTATUS(status) == 70)
                                                          || WIFSIGNALED(status))))
            throw TooLarge("math job past its limits");
        throw Failure("math helper ended");
    }
    json::Array results;
    try {
        const json::Value value = json::parse(reply, 128);
        const json::Value *list = value.is_object() ? value.get_object().if_contains("results") : nullptr;
        // Results are matched to operations by position, so a differing count makes the whole
        // reply unusable.
        if (!list || !list->is_array() || list->get_array().size() != ops.size())
            throw Failure("math helper: malformed reply");
        results = list->get_array();
    } catch (const Failure &) {
        release(nullptr);
        throw;
    } catch (const std::exception &) {
        release(nullptr);
        throw Failure("math helper: malformed reply");
    }
    release(std::move(process));
    return results;
}

} // namespace math_engine
