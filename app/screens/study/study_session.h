#pragma once

#include "screens/account/account_parts.h"
#include "core/date_time.h"
#include "core/json.h"
#include "study/session_questions.h"

#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <vector>

class AnswerGrid;
class NotesController;
class QTimer;
class QVBoxLayout;

namespace study_session {

// A quiz run over the questions as a page to push: the exam run, or in
// review mode the quiz game titled "Repaso rápido" that records each run.
QWidget *sessionScreen(NotesController &controller, json::Array questions, bool exam);

} // namespace study_session

namespace study_session {

// A row that shows more below it when tapped: a leading view, a title and a
// subtitle; the part below is built the first time it opens.
class ExpandableRow : public KitWidget {
    Q_OBJECT
public:
    ExpandableRow(QWidget *leading, const QString &title, const QString &subtitle,
                  std::function<QWidget *()> buildBody, QWidget *parent = nullptr);

    bool isExpanded() const { return _expanded; }
    void setExpanded(bool expanded);
    QWidget *header() const { return _header; }

private:
    QWidget *_header;
    QWidget *_chevron;
    std::function<QWidget *()> _buildBody;
    QWidget *_body = nullptr;
    QVBoxLayout *_layout;
    bool _expanded = false;
};
} // namespace study_session

// The exam's clock in the top bar, its digits of equal width.
class SessionClock : public KitWidget {
    Q_OBJECT
public:
    SessionClock();
    void setText(const QString &text);
    QString text() const { return _text; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QString _text;
};

// One answered question: right or wrong, and, opened, the chosen and the
// right answer, the explanation and the source of its quote.
class AttemptQuestion : public KitWidget {
    Q_OBJECT
public:
    AttemptQuestion(const json::Object &question, const std::optional<QString> &answer, QWidget *parent = nullptr);

    bool isRight() const { return _right; }
    study_session::ExpandableRow *row() const { return _row; }

private:
    bool _right;
    study_session::ExpandableRow *_row;
};

// An untimed exam over a list of questions: free navigation between them,
// an elapsed-time clock, a submission once every question has an answer,
// and the result, stored as a study attempt.
class StudySessionScreen : public account_parts::ScreenPage {
    Q_OBJECT
public:
    static constexpr int maxWidth = 760;
    static constexpr double masteryFrom = 0.8;

    StudySessionScreen(NotesController &controller, json::Array questions, QWidget *parent = nullptr);
    ~StudySessionScreen() override;

    const json::Array &questions() const { return _questions; }
    // Question index (decimal text) to the chosen option id.
    const json::Object &answers() const { return _answers; }
    int index() const { return _index; }
    bool finished() const { return _finished; }
    bool saving() const { return _saving; }
    const std::optional<QString> &saveError() const { return _saveError; }
    const QString &attemptId() const { return _attemptId; }
    const core::DateTime &startedAt() const { return _startedAt; }
    std::optional<qint64> seconds() const { return _seconds; }
    int correctCount() const;

    // Shows the question at i.
    void _show(int i);
    // Stores the option as the answer of the question shown.
    void _answer(const QString &optionId);
    // Finishes when every question has an answer; else asks to review the first missing one.
    QCoro::Task<void> _submit();
    // Ends the run: stores the attempt once and saves; again after a failed save.
    QCoro::Task<void> _finish();

protected:
    QString barTitle() const override { return QStringLiteral("Examen"); }
    QList<QWidget *> barActions() override;
    void backPressed() override;

private:
    void _rebuild();
    QWidget *_running();
    QWidget *_result();
    void _tick();
    qint64 _elapsed() const;
    QCoro::Task<void> _jumpSheet();

    NotesController &_controller;
    json::Array _questions;
    json::Object _answers;
    core::DateTime _startedAt;
    QString _attemptId;
    bool _finished = false;
    bool _saving = false;
    std::optional<QString> _saveError;
    int _index = 0;
    std::optional<qint64> _seconds;
    QTimer *_timer = nullptr;

    QWidget *_body = nullptr;
    QPointer<AnswerGrid> _grid;
    QPointer<SessionClock> _clock;
};

// "Historial de intentos": every stored attempt, newest first, with a chart
// of the newest ten; follows the library.
class StudyHistoryScreen : public account_parts::ScreenPage {
    Q_OBJECT
public:
    explicit StudyHistoryScreen(NotesController &controller, QWidget *parent = nullptr);

    // "Examen · 8/10" or "Repaso rápido · 7/10", translated.
    static QString _title(const json::Object &attempt);
    // The finish date, " · " and the time, and the points when there are.
    static QString _subtitle(const json::Object &attempt);
    // correct / max(total, 1) of the newest ten attempts, oldest first.
    static std::vector<double> _chartValues(const json::Array &attempts);

protected:
    QString barTitle() const override { return QStringLiteral("Historial de intentos"); }

private:
    void _scheduleRebuild();
    void _rebuild();

    NotesController &_controller;
    QWidget *_body = nullptr;
    bool _queued = false;
};

// The line of the newest results: a dashed guide at 80 %, a point per
// attempt (the newest gold from 80 % up) and the line through them.
class _HistoryLine : public KitWidget {
    Q_OBJECT
public:
    explicit _HistoryLine(std::vector<double> values, QWidget *parent = nullptr);
    const std::vector<double> &values() const { return _values; }
    // The point of value i on a canvas of that size.
    static QPointF point(size_t i, size_t n, double value, QSizeF size);

protected:
    void paintEvent(QPaintEvent *) override;

private:
    std::vector<double> _values;
};
