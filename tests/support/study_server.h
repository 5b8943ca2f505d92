#pragma once

#include <QProcess>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QCoroTask>

#include <exception>
#include <ostream>
#include <optional>
#include <stdexcept>
#include <type_traits>

// Runs velora-server on 127.0.0.1 with a free port, the test certificate and
// a fresh data folder for the life of the object.
//
//   StudyServer server;
//   service.setBaseUrlForTests(server.baseUrl());
//   service.setCaCertificatesForTests({server.certificate()});
class StudyServer {
public:
    struct Options {
        QString owner;      // --owner
        bool mail = true;   // false: --no-mail
        QStringList extraArguments;
    };

    StudyServer() : StudyServer(Options{}) {}
    // Throws std::runtime_error when the server does not start.
    explicit StudyServer(const Options &options);
    ~StudyServer();
    StudyServer(const StudyServer &) = delete;
    StudyServer &operator=(const StudyServer &) = delete;

    quint16 port() const { return _port; }
    QString baseUrl() const;
    const QSslCertificate &certificate() const;
    QString dataDir() const { return _data.path(); }

    // The lines the server has written so far.
    QStringList log();
    // Waits until a log line from index fromLine on matches; yields the first
    // capture group (or the whole line), or a null text when time runs out.
    QString waitForLog(const QRegularExpression &pattern, int fromLine = 0, int timeoutMs = 5000);

private:
    void readOutput();

    QTemporaryDir _data;
    QProcess _process;
    QByteArray _pending;
    QStringList _lines;
    quint16 _port = 0;
};

// Lets test failures show texts.
inline void PrintTo(const QString &text, std::ostream *os) { *os << '"' << text.toStdString() << '"'; }

namespace study_server_detail {
template <typename T, typename Slot>
QCoro::Task<> settle(QCoro::Task<T> task, std::optional<Slot> &value, std::exception_ptr &error, bool &done)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            value = true;
        } else {
            value = co_await std::move(task);
        }
    } catch (...) {
        error = std::current_exception();
    }
    done = true;
}
bool runEventsUntil(const bool &done, int timeoutMs);
} // namespace study_server_detail

// Runs the event loop until the task completes, then yields its value or
// rethrows its failure (QCoro::waitFor loses failures).
template <typename T>
T awaitTask(QCoro::Task<T> task, int timeoutMs = 300'000)
{
    using Slot = std::conditional_t<std::is_void_v<T>, bool, T>;
    std::optional<Slot> value;
    std::exception_ptr error;
    bool done = false;
    study_server_detail::settle(std::move(task), value, error, done);
    if (!study_server_detail::runEventsUntil(done, timeoutMs))
        throw std::runtime_error("the task did not complete in time");
    if (error)
        std::rethrow_exception(error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*value);
}
