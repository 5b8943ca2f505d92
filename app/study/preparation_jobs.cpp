/*
 * Runs one preparation at a time and records its course in a shared job. start() makes the job
 * current, stores a closure that can repeat the call, and gives StudyRepository::prepare callbacks
 * that update the job and emit changed(). A result, a stop or an exception becomes the job's final
 * status, after which changed() and then onFinished are called. retry() goes through the stored
 * closure and so ends up in start() again.
 */
#include "study/preparation_jobs.h"

#include "account_service.h"
#include "controller.h"
#include "core/clock.h"
#include "core/errors.h"

#include <QDebug>
#include <QPointer>

#include <algorithm>

double PreparationJob::progress() const
{
    if (status == JobStatus::done)
        return 1;
    double share = 0;
    if (requestCount > 0)
        share = double(doneRequests) / double(requestCount);
    else if (pageCount > 0)
        share = double(donePages) / double(pageCount);
    // Nothing caps doneRequests at requestCount, so 6 done of 5 expected still gives 1.
    return std::clamp(share, 0.0, 1.0);
}

std::optional<qint64> PreparationJob::remaining() const
{
    if (status != JobStatus::running || !firstPartAt || doneRequests < 2 || doneRequests >= requestCount)
        return std::nullopt;
    const qint64 elapsed = core::clock::nowMicros() - *firstPartAt;
    // The clock starts when the first request ends, so n finished requests span n - 1 intervals.
    // With 3 of 10 done and 40 seconds elapsed, that is 20 seconds each and 140 seconds left. The
    // check for 2 requests above also prevents a division by zero.
    return elapsed / (doneRequests - 1) * (requestCount - doneRequests);
}

const QString PreparationJobs::connectionSentence =
    QStringLiteral("No se pudo generar. Revisa la conexión y reintenta.");
const QString PreparationJobs::faultSentence =
    QStringLiteral("No se pudo generar por un fallo de la app. Quedó anotado en el registro; puedes reintentar.");

PreparationJobs::PreparationJobs(NotesController &controller) : QObject(&controller) {}

PreparationJobs &PreparationJobs::of(NotesController &controller)
{
    if (auto *existing = controller.findChild<PreparationJobs *>(QString(), Qt::FindDirectChildrenOnly))
        return *existing;
    // The controller becomes the parent, which lets the next call find this object and deletes it
    // along with the controller.
    return *new PreparationJobs(controller);
}

QCoro::Task<PreparationJobPtr> PreparationJobs::start(QString activity, StudyRepository &repository,
                                                      int expectedRequests, StudySource source, json::Array pages)
{
    if (_job && _job->status == JobStatus::running)
        throw FormatError(QStringLiteral("Ya se está preparando otro material. Espera a que termine o detenlo."));
    auto job = std::make_shared<PreparationJob>(source, activity);
    job->pageCount = int(pages.size());
    job->requestCount = expectedRequests;
    _job = job;
    // A retry can come long after this call, when the repository may be gone; the closure then
    // returns the old job unchanged.
    QPointer<StudyRepository> repo(&repository);
    _restart = [this, activity, repo, expectedRequests, source, pages, job]() -> QCoro::Task<PreparationJobPtr> {
        // Read at retry time from the job that ended: 10 expected with 4 done leaves 6. If 0 are
        // left, progress() goes by pages instead.
        const int expected = std::clamp(expectedRequests - job->doneRequests, 0, expectedRequests);
        if (!repo)
            co_return job;
        QCoro::Task<PreparationJobPtr> again = start(activity, *repo, expected, source, pages);
        co_return co_await std::move(again);
    };
    emit changed();

    // This object can be destroyed while the run is awaited, so from here on its members are
    // reached only through this pointer. The job itself is kept alive by the shared pointers.
    QPointer<PreparationJobs> self(this);
    auto notify = [self] {
        if (self)
            emit self->changed();
    };
    try {
        QCoro::Task<json::Object> run = repository.prepare(
            activity, source, pages,
            [job, notify] {
                job->connecting = true;
                notify();
            },
            [job, notify](int done, int) {
                job->donePages = done;
                notify();
            },
            [job, notify] {
                if (!job->firstPartAt)
                    job->firstPartAt = core::clock::nowMicros();
                ++job->doneRequests;
                notify();
            },
            [job] { return job->stopRequested; });
        job->result = co_await std::move(run);
        job->status = JobStatus::done;
    } catch (const PreparationStopped &) {
        // Only this exception ends a stopped job. After stop() the job still counts as running,
        // and blocks another start(), until prepare throws it.
        job->status = JobStatus::stopped;
    } catch (const FormatError &e) {
        job->status = JobStatus::failed;
        job->error = e.message();
    } catch (const NetworkError &e) {
        job->status = JobStatus::failed;
        job->error = connectionSentence;
        qWarning("preparation: transport failure: %s", e.what());
    } catch (const std::exception &e) {
        job->status = JobStatus::failed;
        job->error = faultSentence;
        qCritical("preparation: program fault: %s", e.what());
    } catch (...) {
        job->status = JobStatus::failed;
        job->error = faultSentence;
        qCritical("preparation: program fault of an unknown kind");
    }
    if (self) {
        emit self->changed();
        if (self->onFinished) {
            // Called through a copy, so the hook may replace onFinished or delete this object
            // while it runs.
            const std::function<void(PreparationJobPtr)> hook = self->onFinished;
            hook(job);
        }
    }
    // Returns the job of this call, not _job, which the hook may already have replaced by starting
    // another.
    co_return job;
}

void PreparationJobs::stop()
{
    if (!_job || _job->status != JobStatus::running || _job->stopRequested)
        return;
    _job->stopRequested = true;
    emit changed();
}

bool PreparationJobs::canRetry() const
{
    return _restart && _job && (_job->status == JobStatus::stopped || _job->status == JobStatus::failed);
}

QCoro::Task<void> PreparationJobs::retry()
{
    if (!canRetry())
        co_return;
    // start() overwrites _restart while the closure is still running. This copy lives in the
    // coroutine's frame and keeps the captured values alive until the await ends.
    const std::function<QCoro::Task<PreparationJobPtr>()> restart = _restart;
    QCoro::Task<PreparationJobPtr> again = restart();
    co_await std::move(again);
}

void PreparationJobs::dismiss()
{
    if (!_job || _job->status == JobStatus::running)
        return;
    _job->dismissed = true;
    emit changed();
}

bool PreparationJobs::isFor(const StudySource &source, const QString &activity) const
{
    // The status plays no part: an ended or dismissed job matches until another one starts.
    return _job && _job->source == source && _job->activity == activity;
}
