/*
 * Presents one preparation job in several places: a dial, a diagram around it, a full view, a
 * screen and a banner. The screen and the banner both listen to PreparationJobs::changed and read
 * the current job afresh, so the job itself is the shared state and they hold no progress of their
 * own. While the same job runs, the screen hands it to the existing view, and the numbers go from
 * setJob through _refresh to the dial, which animates towards them. Other changes replace the
 * view, because its buttons and messages are chosen once, at construction. A finished set is
 * opened through openPreparedMaterial, both from the banner's tap and from the screen's own
 * opening.
 */
#include "screens/study/preparation_progress.h"

#include "core/json_read.h"
#include "screens/study/study_hooks.h"

#include "app_language.h"
#include "controller.h"
#include "screens/home/shell_parts.h"
#include "ui/app_motion.h"
#include "ui/app_type.h"
#include "ui/components/app_button.h"
#include "ui/components/app_card.h"
#include "ui/components/app_text.h"
#include "ui/components/elided_label.h"
#include "ui/components/icon_button.h"
#include "ui/components/inline_message.h"
#include "ui/navigator.h"
#include "ui/panel.h"
#include "ui/tabular_digits.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVariantAnimation>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Stands in when a failed job carries no error text of its own.
const QString kFailed = QStringLiteral("No se pudo generar. Revisa la conexión y reintenta.");

QString quoted(const QString &title) { return QStringLiteral("«") + title + QStringLiteral("»"); }

// Rounds down, so 100 is kept for a value of 1: 0.426 gives 42 and 0.999 gives 99.
int wholePercent(double progress) { return int(std::floor(std::clamp(progress, 0.0, 1.0) * 100)); }

// The small ring of the banner: progress over the line colour, 3 units wide.
class MiniRing : public KitWidget {
public:
    // The value is fixed for the ring's life; the banner makes a new ring at each rebuild.
    explicit MiniRing(double value, QWidget *parent = nullptr) : KitWidget(parent), _value(value) { setFixedSize(24, 24); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const AppColors c = colors();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Inset by half the pen's width, so the 3-unit stroke stays inside the 24 by 24 widget.
        const QRectF ring = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
        p.setPen(QPen(c.line, 3));
        p.drawEllipse(ring);
        p.setPen(QPen(c.accent, 3, Qt::SolidLine, Qt::RoundCap));
        // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock.
        // Starting at 90 * 16 puts the start at the top and the minus sign makes it run clockwise:
        // 0.25 gives -1440, a quarter turn.
        p.drawArc(ring, 90 * 16, -int(std::lround(std::clamp(_value, 0.0, 1.0) * 360 * 16)));
    }

private:
    double _value;
};

} // namespace

namespace preparation_progress {

// Placeholders have a single digit, so a template can use {0} to {9}. One whose number has no
// value in the list stays in the text as written. For example "{0}/{1} páginas" with 3 and 12
// gives "3/12 páginas", and a note title that itself contains "{1}" comes through unchanged.
QString _filled(const QString &spanish, const QStringList &values)
{
    // One pass over the translated template: values are never scanned for placeholders.
    const QString text = app_language::translate(spanish);
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // The length test must come before the reads at i + 1 and i + 2. isDigit must come before
        // the comparison too: digitValue is -1 for other characters, which would pass as smaller
        // than the size and index the list out of range.
        if (text[i] == QLatin1Char('{') && i + 2 < text.size() && text[i + 2] == QLatin1Char('}') &&
            text[i + 1].isDigit() && text[i + 1].digitValue() < values.size()) {
            out += values[text[i + 1].digitValue()];
            // With the loop's own step this passes all three characters of the placeholder.
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

QString _remainingText(const QWidget *, qint64 remainingMicros)
{
    // Whole minutes, rounded down; the text then adds one, so the figure shown is above the time
    // left: 90 seconds is 1 whole minute and reads "≈ 2 min". A negative remainder falls under the
    // first case, "menos de 1 min".
    const qint64 minutes = remainingMicros / 60'000'000;
    if (minutes < 1)
        return app_language::translate(QStringLiteral("menos de 1 min"));
    return _filled(QStringLiteral("≈ {0} min restantes"), {QString::number(minutes + 1)});
}

// A tick lights when its whole sixtieth is reached: 0.5 lights 30, 0.999 gives 59.94 and lights
// 59, and the last one waits for 1.
int _litTicks(double value) { return int(std::floor(std::clamp(value, 0.0, 1.0) * 60)); }

void openPreparedMaterial(QWidget *context, NotesController &controller, const PreparationJobPtr &job)
{
    if (!job || !job->result)
        return;
    // Set on the very job passed in, since dismiss() takes no job. The delayed opening in
    // PreparationScreen tests this flag, so a job opened here is not opened again by it.
    job->dismissed = true;
    PreparationJobs::of(controller).dismiss();
    // The job holds a copy: the viewer shows the library's own set of that id.
    const QString setId = json_read::stringIfText(*job->result, "id");
    // The hook may be unset, so it is tested before the call. The returned task is not awaited:
    // this function goes back to its caller without waiting for the viewer.
    if (study_hooks::openMaterial && context)
        (void)study_hooks::openMaterial(context, controller, setId);
}

} // namespace preparation_progress

// ---- the dial ----

PreparationDial::PreparationDial(QWidget *parent) : KitWidget(parent) { setFixedSize(220, 220); }

void PreparationDial::setProgress(double value, int donePages, int pageCount)
{
    // The counts change at once, while the percentage and the arc move towards the target over the
    // animation.
    _donePages = donePages;
    _pageCount = pageCount;
    const double target = std::clamp(value, 0.0, 1.0);
    // Built from the target and not from the moving value, so assistive tools get the job's real
    // progress and not a step of the animation.
    setAccessibleName(preparation_progress::_filled(QStringLiteral("Preparado: {0} por ciento, {1} de {2} páginas"),
                             {QString::number(std::lround(target * 100)), QString::number(donePages),
                              QString::number(pageCount)}));
    // With the target unchanged and nothing moving, the counts alone can differ, so a repaint is
    // enough. If an animation is under way, the code goes on and starts it again from the value
    // now shown.
    if (target == _target && !_animation) {
        update();
        return;
    }
    _target = target;
    // A non-null _animation means one is in progress. stop() before the end does not emit
    // finished, so the cleanup done in that handler has to be repeated here.
    if (_animation) {
        _animation->stop();
        _animation->deleteLater();
        _animation = nullptr;
    }
    const int ms = AppMotion::duration(this, 340);
    // Jumps straight to the target when motion is off, or when the new target is the value already
    // on show and there is nothing to animate.
    if (ms == 0 || _value == target) {
        _value = target;
        update();
        return;
    }
    _animation = new QVariantAnimation(this);
    // Starts from what is on show, so a change midway does not jump: at 0.4 on the way to 0.5, a
    // new target of 0.6 runs from 0.4 to 0.6.
    _animation->setStartValue(_value);
    _animation->setEndValue(target);
    _animation->setDuration(ms);
    connect(_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        _value = v.toDouble();
        update();
    });
    // Lands on the exact target, which matters at the end because the success colour needs _value
    // to reach 1. The animation is the sender of this signal, so it is deleted later and not
    // inside its own handler.
    connect(_animation, &QVariantAnimation::finished, this, [this] {
        _value = _target;
        _animation->deleteLater();
        _animation = nullptr;
        update();
    });
    _animation->start();
}

// Uses the shown value, so the figure counts up together with the arc.
QString PreparationDial::percentText() const { return QString::number(wholePercent(_value)) + QLatin1Char('%'); }

QString PreparationDial::pagesText() const
{
    return preparation_progress::_filled(QStringLiteral("{0}/{1} páginas"), {QString::number(_donePages), QString::number(_pageCount)});
}

void PreparationDial::paintEvent(QPaintEvent *)
{
    const AppColors c = colors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = QRectF(rect()).center();
    // The fixed size of 220 gives a radius of 110. From the outside in, ticks run from 106 to 99
    // (or 94 for the major ones), and the ring lies at 80 with a 10-unit pen, covering 75 to 85,
    // so the two bands do not touch.
    const qreal radius = std::min(width(), height()) / 2.0;

    const int lit = preparation_progress::_litTicks(_value);
    for (int i = 0; i < 60; ++i) {
        // Taking off a quarter turn puts tick 0 at the top. As y grows downwards on screen,
        // growing angles go clockwise: tick 15 has angle 0 and sits at three o'clock.
        const qreal angle = 2 * M_PI * i / 60 - M_PI / 2;
        // Every fifth tick is longer and thicker, which makes 12 major ones, as on a clock face.
        const bool major = i % 5 == 0;
        const qreal inner = radius - (major ? 16 : 11);
        const QPointF dir(std::cos(angle), std::sin(angle));
        p.setPen(QPen(i < lit ? c.accent : c.line, major ? 3 : 2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(centre + dir * (radius - 4), centre + dir * inner);
    }
    const qreal track = radius - 30;
    const QRectF ring(centre.x() - track, centre.y() - track, 2 * track, 2 * track);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(c.line, 10));
    p.drawEllipse(ring);
    if (_value > 0) {
        // No clamp is needed here: setProgress clamps the target, and the shown value moves
        // between such targets.
        p.setPen(QPen(_value >= 1 ? c.success : c.accent, 10, Qt::SolidLine, Qt::RoundCap));
        p.drawArc(ring, 90 * 16, -int(std::lround(_value * 360 * 16)));
    }

    QFont big = AppType::display().font;
    big.setPixelSize(40);
    big.setWeight(QFont::DemiBold);
    QFont small = AppType::labelLarge().font;
    small.setPixelSize(14);
    small.setWeight(QFont::DemiBold);
    // With the centre at 110, the percentage takes 70 to 118 and the page count 120 to 140, so the
    // two lines do not overlap.
    const QRectF upper(0, centre.y() - 40, width(), 48);
    const QRectF lower(0, centre.y() + 10, width(), 20);
    p.setPen(c.ink);
    tabular_digits::paint(p, upper, percentText(), big);
    p.setPen(c.inkSoft);
    tabular_digits::paint(p, lower, pagesText(), small);
}

// ---- the diagram ----

PreparationDiagram::PreparationDiagram(PreparationJobPtr job, QWidget *parent) : KitWidget(parent)
{
    auto *l = panel::column(this, 16);
    _dial = new PreparationDial;
    _caption = new AppText(QString(), AppType::bodySmall(), Qt::AlignHCenter);
    _caption->setColorRole(ColorRole::inkSoft);
    _caption->setObjectName(QStringLiteral("preparation-caption"));
    TextStyle line = AppType::labelMedium();
    _requests = new AppText(QString(), line, Qt::AlignHCenter);
    _requests->setColorRole(ColorRole::inkSoft);
    _requests->setObjectName(QStringLiteral("preparation-requests"));
    l->addWidget(_dial, 0, Qt::AlignHCenter);
    l->addWidget(_caption);
    l->addWidget(_requests);
    // Has to come last: setJob ends in _refresh, which writes to the dial and both texts, so they
    // must exist by then. They must also sit in the layout already, as setVisible(true) on a
    // widget without a parent would open it as a window.
    setJob(std::move(job));
}

// Done wins over connecting, and connecting wins over the rotating phrases. The phrases are also
// what shows when there is no job.
QString PreparationDiagram::caption() const
{
    if (_job && _job->status == JobStatus::done)
        return QStringLiteral("Listo");
    if (_job && _job->connecting)
        return QStringLiteral("Conectando tus páginas…");
    static const QString phases[] = {QStringLiteral("Leyendo tus apuntes…"), QStringLiteral("Buscando las ideas clave…"),
                                     QStringLiteral("Redactando preguntas…")};
    // The timer keeps _phase between 0 and 2 with a modulo of 3, so adding or removing a phrase
    // means changing that number as well.
    return phases[_phase];
}

// The done count is held between 0 and the total, and the time is added just when the job has an
// estimate. With 2 of 5 requests done and 150 seconds left, the Spanish line is "2 de 5
// solicitudes de IA · ≈ 3 min restantes".
QString PreparationDiagram::requestsLine() const
{
    if (!_job || _job->requestCount <= 0)
        return QString();
    QString text = preparation_progress::_filled(QStringLiteral("{0} de {1} solicitudes de IA"),
                          {QString::number(std::clamp(_job->doneRequests, 0, _job->requestCount)),
                           QString::number(_job->requestCount)});
    if (const std::optional<qint64> left = _job->remaining())
        text += QStringLiteral(" · ") + preparation_progress::_remainingText(this, *left);
    return text;
}

void PreparationDiagram::setJob(PreparationJobPtr job)
{
    _job = std::move(job);
    // A fresh timer gives the current phrase a full 2.5 seconds after each new state. _phase is
    // kept, so the caption does not go back to the first phrase.
    delete _timer;
    _timer = nullptr;
    // With motion off there is no timer, and the caption stays on its present phrase until the
    // job's state changes it.
    if (AppMotion::duration(this) > 0) {
        _timer = new QTimer(this);
        _timer->setInterval(2500);
        // Calls _refresh and not setJob, which would delete this timer while it is still emitting.
        // Each turn also reads the job again, so the progress and the time left are updated along
        // with the phrase.
        connect(_timer, &QTimer::timeout, this, [this] {
            _phase = (_phase + 1) % 3;
            _refresh();
        });
        _timer->start();
    }
    _refresh();
}

void PreparationDiagram::_refresh()
{
    // Without a job the dial keeps the numbers it had last.
    if (_job)
        _dial->setProgress(_job->progress(), _job->donePages, _job->pageCount);
    _caption->setText(caption());
    // The line carries numbers filled in after translation: shown as it is.
    _requests->setText(requestsLine());
    // Hidden, and not just empty, so that the layout gives the line no space while the number of
    // requests is unknown or zero.
    _requests->setVisible(_job && _job->requestCount > 0);
}

// The request line and the dial's accessible name are filled in after translation, so a change of
// language has to compose them again.
void PreparationDiagram::retranslate() { _refresh(); }

// ---- the view ----

PreparationView::PreparationView(NotesController &controller, PreparationJobPtr job, std::function<void()> retry,
                                 std::function<void()> onBack, QWidget *parent)
    : KitWidget(parent), _controller(controller)
{
    // The job must not be null, as its title and status are read straight away. The status decides
    // here which buttons and messages exist, and the view does not change them later: the diagram
    // is the part that follows a running job, and anything else needs a new view.
    setObjectName(QStringLiteral("preparation-view"));
    auto *l = panel::column(this, 0, QMargins(24, 24, 24, 24));
    l->addWidget(new AppText(QStringLiteral("Preparando tus páginas"), AppType::headline()));
    auto *title = new ElidedLabel(job->source.title, AppType::bodyMedium(), ColorRole::inkSoft);
    title->setObjectName(QStringLiteral("preparation-title"));
    l->addWidget(title);
    l->addSpacing(24);
    _diagram = new PreparationDiagram(job);
    l->addWidget(_diagram);
    l->addSpacing(24);

    PreparationJobs &jobs = PreparationJobs::of(controller);
    if (job->status == JobStatus::running) {
        auto *card = new QWidget;
        auto *cl = panel::column(card, 12);
        auto *head = new QHBoxLayout;
        head->setSpacing(12);
        head->addWidget(new shell_parts::IconView(QStringLiteral("directions_walk"), 24, ColorRole::accent), 0, Qt::AlignTop);
        head->addWidget(new AppText(QStringLiteral("Puedes seguir usando la app"), AppType::titleMedium()), 1);
        cl->addLayout(head);
        cl->addWidget(new AppText(
            QStringLiteral("Escribe, repasa o abre otros cuadernos: la preparación sigue y te avisamos cuando esté lista. "
                           "Lo ya preparado queda guardado aunque cierres la app."),
            AppType::bodySmall()));
        // Guards the button's action in case the view is gone by the time it runs.
        QPointer<PreparationView> self(this);
        auto *keepGoing = new AppButton(AppButton::Fields{QStringLiteral("Seguir usando la app"),
                                                          [self] {
                                                              core::Navigator *nav = self ? core::Navigator::of(self) : nullptr;
                                                              // Pops down to the first page, which stays, and
                                                              // stops early if a page refuses to be popped. The
                                                              // navigator is held in a local, so the loop does not
                                                              // need this view once popping has begun.
                                                              while (nav && nav->depth() > 1 && nav->pop()) {
                                                              }
                                                          },
                                                          QStringLiteral("arrow_back"), false, AppButtonVariant::tonal});
        keepGoing->setObjectName(QStringLiteral("preparation-keep-using"));
        cl->addWidget(keepGoing, 0, Qt::AlignLeft);
        l->addWidget(new AppCard(card));
        // With a single request there is no later one to hold back, so the stop button is left
        // out.
        if (job->requestCount > 1) {
            const bool asked = job->stopRequested;
            std::function<void()> stop;
            // Once a stop has been asked for, the action stays empty and the label tells the
            // reader that the request under way will still finish.
            if (!asked)
                stop = [&jobs] { jobs.stop(); };
            auto *stopButton = new AppButton(AppButton::Fields{
                asked ? QStringLiteral("Se detendrá al terminar la solicitud en curso…")
                      : QStringLiteral("Detener al terminar esta solicitud"),
                stop, QStringLiteral("pause"), false, AppButtonVariant::ghost});
            stopButton->setObjectName(QStringLiteral("preparation-stop"));
            l->addSpacing(12);
            l->addWidget(stopButton, 0, Qt::AlignLeft);
        }
    } else {
        // Stopped and failed jobs get a message, with an action if the caller passed a retry; a
        // finished one gets just the "Volver" button below.
        if (job->status == JobStatus::stopped) {
            auto *message = new InlineMessage(
                QStringLiteral("La preparación se detuvo. Lo que ya estaba preparado queda guardado."), MessageTone::info,
                retry ? QStringLiteral("Continuar") : QString(), retry);
            message->setObjectName(QStringLiteral("preparation-message"));
            l->addWidget(message);
        } else if (job->status == JobStatus::failed) {
            // The error is a finished sentence of the app (or the server's own): shown translated when it has an entry.
            auto *message = new InlineMessage(job->error.value_or(kFailed), MessageTone::error,
                                              retry ? QStringLiteral("Reintentar") : QString(), retry);
            message->setObjectName(QStringLiteral("preparation-message"));
            l->addWidget(message);
        }
        l->addSpacing(12);
        auto *back = new AppButton(QStringLiteral("Volver"), onBack, AppButtonVariant::ghost);
        back->setObjectName(QStringLiteral("preparation-back"));
        l->addWidget(back, 0, Qt::AlignLeft);
    }
    l->addStretch(1);
}

// ---- the screen ----

PreparationScreen::PreparationScreen(NotesController &controller, QWidget *parent)
    : ScreenPage(QStringLiteral("preparation-screen"), 680, parent), _controller(controller)
{
    connect(&PreparationJobs::of(controller), &PreparationJobs::changed, this, &PreparationScreen::_rebuild);
    _rebuild();
}

QString PreparationScreen::barTitle() const { return QStringLiteral("Preparación"); }

void PreparationScreen::_rebuild()
{
    PreparationJobs &jobs = PreparationJobs::of(_controller);
    const PreparationJobPtr job = jobs.job();
    // The view can be kept if it shows this same job and the job still runs. Once the job has
    // ended, the running view's card and stop button no longer apply, so a new view is built.
    if (job && _shownJob == job && _body && job->status == JobStatus::running) {
        // The same running job: only the numbers move.
        if (auto *view = qobject_cast<PreparationView *>(_body.data())) {
            // The stop button gets its label and action when the view is built. A stop request
            // therefore calls for a new view, while plain progress just goes to the diagram.
            const bool stopShown = view->findChild<QWidget *>(QStringLiteral("preparation-stop")) != nullptr;
            if (!stopShown || !job->stopRequested) {
                view->diagram()->setJob(job);
                return;
            }
        }
    }
    delete _body.data();
    // Holding the pointer keeps that job alive, so a later job cannot get the same address and be
    // taken for it in the comparison above.
    _shownJob = job;
    if (!job)
        return;
    // Left empty when the job cannot be retried; the view tests this to decide whether its message
    // offers an action.
    std::function<void()> retry;
    if (jobs.canRetry())
        retry = [&jobs] { (void)jobs.retry(); };
    QPointer<PreparationScreen> self(this);
    auto *view = new PreparationView(_controller, job, retry, [self] {
        if (self)
            self->closePage();
    });
    _body = view;
    column()->insertWidget(0, view);
    // The opening waits for the event loop because it closes this page: _rebuild also runs inside
    // the constructor and inside the changed signal, where the page is still in use.
    if (job->status == JobStatus::done && !job->dismissed && study_hooks::openMaterial) {
        // A job that ends while its screen is shown opens its material by itself.
        QTimer::singleShot(0, this, [self, job] {
            // Looked at again because time has passed: the page may be gone or the job dismissed.
            // If several changes each queued an opening, the first one sets the flag and the
            // others end here.
            if (!self || job->dismissed)
                return;
            // The parent and the controller are fetched before closePage, after which the page
            // should not be relied on. The parent serves as context because the page itself is
            // leaving.
            QWidget *context = self->parentWidget();
            NotesController &controller = self->_controller;
            self->closePage();
            preparation_progress::openPreparedMaterial(context, controller, job);
        });
    }
}

// ---- the banner ----

PreparationIndicator::PreparationIndicator(NotesController &controller, QWidget *parent)
    : KitWidget(parent), _controller(controller)
{
    setObjectName(QStringLiteral("preparation-indicator"));
    setCursor(Qt::PointingHandCursor);
    connect(&PreparationJobs::of(controller), &PreparationJobs::changed, this, &PreparationIndicator::_rebuild);
    _rebuild();
}

QString PreparationIndicator::shownText() const { return _label ? _label->text() : QString(); }

// The label's text is composed after translation, so the row is made again in the new language.
void PreparationIndicator::retranslate() { _rebuild(); }

void PreparationIndicator::_rebuild()
{
    const PreparationJobPtr job = PreparationJobs::of(_controller).job();
    // Later: the close button that asked for this rebuild is inside the row.
    if (_row) {
        // Hidden at once because the deletion is delayed, and the old row would otherwise show
        // together with the new one until then.
        _row->hide();
        _row->deleteLater();
    }
    // Both are cleared together: the label is a child of the row and goes with it, and shownText
    // relies on a null label when no row is shown.
    _row = nullptr;
    _label = nullptr;
    if (!job || job->dismissed) {
        hide();
        return;
    }
    _row = new QWidget(this);
    auto *l = new QHBoxLayout(_row);
    l->setContentsMargins(16, 8, 16, 8);
    l->setSpacing(12);
    const QString title = quoted(job->source.title);
    QString text;
    if (job->status == JobStatus::running) {
        l->addWidget(new MiniRing(job->progress()));
        // The title goes in as a value, so braces in it are left alone. A progress of 0.426 on a
        // note called Historia gives "Preparando «Historia» · 42%" in Spanish.
        text = preparation_progress::_filled(QStringLiteral("Preparando {0} · {1}%"), {title, QString::number(wholePercent(job->progress()))});
    } else if (job->status == JobStatus::done) {
        l->addWidget(new shell_parts::IconView(QStringLiteral("check_circle"), 24, ColorRole::success));
        text = preparation_progress::_filled(QStringLiteral("{0} está listo"), {title});
    } else {
        l->addWidget(new shell_parts::IconView(QStringLiteral("error_outline"), 24, ColorRole::warning));
        text = preparation_progress::_filled(QStringLiteral("{0} no se terminó"), {title});
    }
    _label = new ElidedLabel(text, AppType::labelLarge());
    _label->setObjectName(QStringLiteral("preparation-indicator-text"));
    l->addWidget(_label, 1);
    // This word has no action of its own here; the banner's tap does the opening. _tap tests the
    // same three conditions, so the two must be changed together, or the word would promise
    // something the tap does not do.
    if (job->status == JobStatus::done && job->result && study_hooks::openMaterial) {
        auto *open = new AppText(QStringLiteral("Abrir"), AppType::labelLarge());
        open->setColorRole(ColorRole::accent);
        open->setObjectName(QStringLiteral("preparation-indicator-open"));
        l->addWidget(open);
    }
    if (job->status != JobStatus::running) {
        // A local reference lets the close action capture the controller alone, with no pointer to
        // this banner, which gets rebuilt around the button.
        NotesController &controller = _controller;
        auto *close = new IconButton(QStringLiteral("close"), QStringLiteral("Cerrar"),
                                     [&controller] { PreparationJobs::of(controller).dismiss(); });
        close->setObjectName(QStringLiteral("preparation-indicator-close"));
        close->setFixedSize(32, 32);
        l->addWidget(close);
    }
    // A child made while its parent is already visible stays hidden until it is shown explicitly.
    _row->show();
    show();
    // Keeps the banner above its sibling widgets.
    raise();
    updateGeometry();
    // Grows to fit the row but stops at 520 wide, and is at least 48 high. At a width of 300, a
    // row that wants 410 makes it 410, and one that wants 600 makes it 520. A shorter text does
    // not shrink it, since the present width counts as a minimum up to that limit.
    resize(std::min(520, std::max(width(), _row->sizeHint().width())), std::max(48, _row->sizeHint().height()));
    // The banner has no layout of its own, so the row is placed by hand, and after the resize
    // because rect() must have the new size.
    _row->setGeometry(rect());
}

void PreparationIndicator::paintEvent(QPaintEvent *)
{
    const AppColors c = colors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-unit inset lets the 1-unit outline fall on whole pixels. The extra 2 at the bottom
    // leave room for the shadow, which is the same shape moved down by 2.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -2.5);
    // Half the height as radius makes the ends fully round: a banner 48 high has a box of 45 and a
    // radius of 22.5.
    const qreal r = box.height() / 2;
    p.setPen(Qt::NoPen);
    QColor shadow = c.ink;
    shadow.setAlphaF(0.10);
    p.setBrush(shadow);
    p.drawRoundedRect(box.translated(0, 2), r, r);
    p.setBrush(c.surfaceRaised);
    p.setPen(QPen(c.line, 1));
    p.drawRoundedRect(box, r, r);
}

void PreparationIndicator::mouseReleaseEvent(QMouseEvent *e)
{
    // The release must happen inside the banner, so pressing and then dragging off it cancels the
    // tap.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()))
        _tap();
    KitWidget::mouseReleaseEvent(e);
}

void PreparationIndicator::_tap()
{
    // Read again and not remembered from the last rebuild, so the tap acts on the job as it is
    // now.
    const PreparationJobPtr job = PreparationJobs::of(_controller).job();
    if (!job)
        return;
    if (job->status == JobStatus::done && job->result && study_hooks::openMaterial) {
        preparation_progress::openPreparedMaterial(this, _controller, job);
        return;
    }
    // Reached while the job runs, when it ended without a set, or when no viewer is hooked in.
    // Without a navigator above the banner the tap does nothing.
    if (core::Navigator *nav = core::Navigator::of(this))
        (void)nav->push(new PreparationScreen(_controller));
}
