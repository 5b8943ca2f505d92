/*
 * Runs a program and turns its output into lines and an exit code that coroutines can await. start
 * launches it, writes the input and closes the channel; after that the process's signals call
 * wake, which resumes whoever is suspended in readLine or exitCode, and these look at the process
 * again before they suspend once more. Bytes go from the process into _buffer, where takeLine cuts
 * them into lines. When the last owner lets go, release silences and kills the process.
 */
#include "windows/child_process.h"

#include "core/files.h"

#include <QCoreApplication>
#include <QProcess>

// Waiting is done here rather than with a signal awaiter: output and the end
// can be reported several times in a row, and each report must reach the
// waiting coroutine exactly once, at once.
struct ChildProcess::Activity {
    ChildProcess *child;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiting) { child->_waiting.push_back(waiting); }
    void await_resume() const noexcept {}
};

ChildProcess::Activity ChildProcess::activity() { return Activity{this}; }

void ChildProcess::wake()
{
    // The list is emptied before anyone resumes: a resumed coroutine may suspend again at once,
    // and its new entry belongs to the next wake, not to this loop.
    const std::vector<std::coroutine_handle<>> waiting = std::exchange(_waiting, {});
    for (std::coroutine_handle<> coroutine : waiting)
        coroutine.resume();
}

ChildProcess::ChildProcess(QObject *parent) : QObject(parent), _process(new QProcess(this))
{
    connect(_process, &QProcess::readyReadStandardOutput, this, &ChildProcess::wake);
    connect(_process, &QProcess::finished, this, [this] {
        // Readers run first, so they can take the last output before listeners hear of the end.
        wake();
        emit finished();
    });
}

ChildProcess::~ChildProcess()
{
    // Waiting for the end below can emit finished, which must not reach an object that is being
    // destroyed.
    _process->disconnect(this);
    if (_process->state() != QProcess::NotRunning) {
        _process->kill();
        _process->waitForFinished(2000);
    }
}

namespace {
// The last owner let go: nobody hears from the process any more and it is
// stopped. It is deleted from the event loop, since the last owner may let go
// while the process is emitting one of its signals.
void release(ChildProcess *child)
{
    child->disconnect();
    child->kill();
    if (QCoreApplication::instance())
        child->deleteLater();
    else
        delete child;
}
} // namespace

std::shared_ptr<ChildProcess> ChildProcess::start(const QString &program, const QStringList &arguments,
                                                  const std::optional<QByteArray> &input)
{
    std::shared_ptr<ChildProcess> child(new ChildProcess, release);
    QProcess *process = child->_process;
    process->setProgram(program);
    process->setArguments(arguments);
    // Goes to the null device because an unread pipe could fill up and block the child.
    process->setStandardErrorFile(QProcess::nullDevice());
    process->start();
    // Blocks the calling thread until the program runs or fails. On the throw, release cleans up
    // the child.
    if (!process->waitForStarted())
        throw ProcessError(QStringLiteral("%1: %2").arg(program, process->errorString()));
    if (input)
        process->write(*input);
    // Takes effect after the pending input is written; the child then sees the end of its input.
    process->closeWriteChannel();
    return child;
}

std::optional<QByteArray> ChildProcess::takeLine(bool atEnd)
{
    // With the pieces "a\r" and "\nb\n", the first gives "a" and sets the flag; the line feed is
    // then dropped here, so "b" follows without an empty line between.
    if (_skipLineFeed && !_buffer.isEmpty()) {
        if (_buffer.startsWith('\n'))
            _buffer.remove(0, 1);
        _skipLineFeed = false;
    }
    for (qsizetype i = 0; i < _buffer.size(); ++i) {
        const char c = _buffer.at(i);
        if (c != '\n' && c != '\r')
            continue;
        QByteArray line = _buffer.left(i);
        qsizetype used = i + 1;
        if (c == '\r') {
            if (used < _buffer.size()) {
                if (_buffer.at(used) == '\n')
                    ++used;
            } else {
                _skipLineFeed = true; // a line feed may follow in the next piece
            }
        }
        _buffer.remove(0, used);
        return line;
    }
    // The last line may lack a line end; after the end of output it counts as complete.
    if (atEnd && !_buffer.isEmpty()) {
        QByteArray rest = _buffer;
        _buffer.clear();
        return rest;
    }
    return std::nullopt;
}

QCoro::Task<std::optional<QString>> ChildProcess::readLine()
{
    for (;;) {
        _buffer += _process->readAllStandardOutput();
        const bool ended = _process->state() == QProcess::NotRunning;
        if (std::optional<QByteArray> bytes = takeLine(ended)) {
            QString line;
            if (!core::utf8::decode(*bytes, line))
                throw FormatError(QStringLiteral("La salida del servicio de voz no es texto UTF-8 válido."));
            co_return line;
        }
        if (ended)
            co_return std::nullopt;
        co_await activity();
    }
}

QCoro::Task<int> ChildProcess::exitCode()
{
    while (_process->state() != QProcess::NotRunning)
        co_await activity();
    co_return _process->exitStatus() == QProcess::NormalExit ? _process->exitCode() : -1;
}

QCoro::Task<ChildProcess::Result> ChildProcess::collect()
{
    Result result;
    for (;;) {
        auto next = readLine();
        std::optional<QString> line = co_await std::move(next);
        if (!line)
            break;
        result.lines << *line;
    }
    auto code = exitCode();
    result.exitCode = co_await std::move(code);
    co_return result;
}

bool ChildProcess::running() const { return _process->state() != QProcess::NotRunning; }

qint64 ChildProcess::processId() const { return _process->processId(); }

void ChildProcess::kill()
{
    if (_process->state() != QProcess::NotRunning)
        _process->kill();
}
