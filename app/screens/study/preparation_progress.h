#pragma once

#include "screens/account/account_parts.h"
#include "study/preparation_jobs.h"
#include "ui/kit_widget.h"

#include <QPointer>

#include <functional>

class NotesController;
class QTimer;
class QVariantAnimation;
class QVBoxLayout;
class ElidedLabel;
class AppText;

// The views of a preparation job: the dial with its counts and time left,
// the body the study screen shows while its job runs or after it ended, a
// screen of its own, and the banner the home view keeps over its tabs.
namespace preparation_progress {

// "menos de 1 min" below a minute, else "≈ {m + 1} min restantes" (translated).
QString _remainingText(const QWidget *context, qint64 remainingMicros);

// Marks the finished job seen (the banner hides) and opens its study set in
// the material viewer; nothing for a job without a set.
void openPreparedMaterial(QWidget *context, NotesController &controller, const PreparationJobPtr &job);

// The translated template with "{0}", "{1}", ... each filled once with the values.
QString _filled(const QString &spanish, const QStringList &values);

// How many of the dial's 60 ticks a value lights.
int _litTicks(double value);

} // namespace preparation_progress

// The dial: 60 ticks lit as far as the value, a track ring and the progress
// arc (in the success colour once full), the percentage and the page count
// inside.
class PreparationDial : public KitWidget {
    Q_OBJECT
public:
    explicit PreparationDial(QWidget *parent = nullptr);

    // Moves the shown value to the job's progress over 340 ms (at once when
    // motion is reduced); the first value animates from 0.
    void setProgress(double value, int donePages, int pageCount);
    double value() const { return _value; }
    QString percentText() const;
    QString pagesText() const;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    double _value = 0;  // shown
    double _target = 0; // the job's progress
    int _donePages = 0;
    int _pageCount = 0;
    QVariantAnimation *_animation = nullptr;
};

// The dial with a rotating caption and the request count, for one job.
class PreparationDiagram : public KitWidget {
    Q_OBJECT
public:
    explicit PreparationDiagram(PreparationJobPtr job, QWidget *parent = nullptr);

    // A new state of the job (or another job): the texts follow and the
    // caption timer starts again.
    void setJob(PreparationJobPtr job);
    int phase() const { return _phase; }
    PreparationDial *dial() const { return _dial; }
    QString caption() const;
    QString requestsLine() const;

protected:
    void retranslate() override;

private:
    void _refresh();

    PreparationJobPtr _job;
    int _phase = 0;
    QTimer *_timer = nullptr;
    PreparationDial *_dial;
    AppText *_caption;
    AppText *_requests;
};

// What the study screen shows for its job: the heading, the diagram, and by
// state the way back to the app and the stop action (running), a message
// with retry (stopped, failed) and "Volver" (ended).
class PreparationView : public KitWidget {
    Q_OBJECT
public:
    PreparationView(NotesController &controller, PreparationJobPtr job, std::function<void()> retry,
                    std::function<void()> onBack, QWidget *parent = nullptr);

    PreparationDiagram *diagram() const { return _diagram; }

private:
    NotesController &_controller;
    PreparationDiagram *_diagram;
};

// "Preparación": the current job's view as a screen of its own; a finished
// job shows its end here, with "Volver".
class PreparationScreen : public account_parts::ScreenPage {
    Q_OBJECT
public:
    explicit PreparationScreen(NotesController &controller, QWidget *parent = nullptr);

protected:
    QString barTitle() const override;

private:
    void _rebuild();

    NotesController &_controller;
    QPointer<QWidget> _body;
    PreparationJobPtr _shownJob;
};

// The banner the home view keeps at the bottom of its tabs while a job runs
// or has ended unseen: progress, ready or not finished, with a close button
// once ended; a tap opens the job's screen.
class PreparationIndicator : public KitWidget {
    Q_OBJECT
public:
    explicit PreparationIndicator(NotesController &controller, QWidget *parent = nullptr);

    // The banner's line as shown.
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent *) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void retranslate() override;

private:
    void _rebuild();
    void _tap();

    NotesController &_controller;
    QWidget *_row = nullptr;
    ElidedLabel *_label = nullptr;
};
