#pragma once

#include "core/json.h"
#include "study_repository.h"

#include <QObject>
#include <QString>
#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class NotesController;

enum class JobStatus { running, done, stopped, failed };

// One preparation run and what it has done so far. A job ends exactly once,
// as done, stopped or failed; a retry makes a new job.
struct PreparationJob {
    StudySource source;
    QString activity;
    int pageCount = 0;
    int requestCount = 0; // expected page and connection requests
    int donePages = 0;
    int doneRequests = 0;
    bool connecting = false;
    bool stopRequested = false;
    JobStatus status = JobStatus::running;
    std::optional<json::Object> result; // the study set, once done
    std::optional<QString> error;       // the sentence of a failed job
    bool dismissed = false;             // its end has been seen
    std::optional<qint64> firstPartAt;  // microseconds since the epoch

    PreparationJob(StudySource source, QString activity) : source(std::move(source)), activity(std::move(activity)) {}

    // 0 to 1: 1 when done; else the share of requests done, or of pages when
    // no request is expected.
    double progress() const;
    // The time left in microseconds, while running once at least 2 requests
    // are done and some remain: the time since the first request ended over
    // the requests done since, times the requests left. None otherwise.
    std::optional<qint64> remaining() const;
};

using PreparationJobPtr = std::shared_ptr<PreparationJob>;

// The one preparation job of a controller: at most one runs at a time; it can
// be stopped, retried after a stop or failure, and dismissed once its end was
// seen. changed() is emitted after every change of the job.
class PreparationJobs : public QObject {
    Q_OBJECT

public:
    static PreparationJobs &of(NotesController &controller);

    // The current (last started) job, or none before the first start.
    const PreparationJobPtr &job() const { return _job; }
    // Called with every job that ends, after the listeners were notified.
    std::function<void(PreparationJobPtr)> onFinished;

    // A job's error for a transport failure, and for a fault of the program
    // (anything but a sentence of its own, a stop or a transport failure;
    // also written to the log).
    static const QString connectionSentence;
    static const QString faultSentence;

    // Runs StudyRepository::prepare as the current job and yields it ended.
    // Fails only while another job runs, with "Ya se está preparando otro
    // material. Espera a que termine o detenlo.", leaving that job alone.
    QCoro::Task<PreparationJobPtr> start(QString activity, StudyRepository &repository, int expectedRequests,
                                         StudySource source, json::Array pages);
    // Asks the running job to stop before its next request.
    void stop();
    // Runs a stopped or failed job again, asking only for what is missing.
    QCoro::Task<void> retry();
    // Marks an ended job as seen.
    void dismiss();
    // A current job for this source and activity.
    bool isFor(const StudySource &source, const QString &activity) const;
    // Whether retry() can run now.
    bool canRetry() const;

signals:
    void changed();

private:
    explicit PreparationJobs(NotesController &controller);

    PreparationJobPtr _job;
    std::function<QCoro::Task<PreparationJobPtr>()> _restart;
};
