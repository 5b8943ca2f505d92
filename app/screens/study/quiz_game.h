#pragma once

#include "screens/account/account_parts.h"
#include "core/date_time.h"
#include "core/json.h"
#include "core/timers.h"
#include "ui/kit_widget.h"

#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <vector>

class AnswerTile;
class NotesController;
class QVBoxLayout;

// The answer options of a quiz question ({"id", "text"} maps) as answer
// tiles: two in a row when the window is at least 360 wide, else one; both
// tiles of a row share its width with a 12 gap and take the taller one's
// height, and a row holding one option gives it the whole width. Rows are 12
// apart. The grid keeps nothing of its own beyond what it is given: callers
// give it new fields when their state changes, and the tiles, kept while
// the options are the same, animate the reveal.
class AnswerGrid : public KitWidget {
    Q_OBJECT
public:
    static constexpr int gap = 12;
    static constexpr int twoColumnsFrom = 360;

    struct Fields {
        json::Array options;
        std::function<void(const QString &id)> onSelect; // none: read-only
        std::optional<QString> selectedId;
        std::optional<QString> correctOptionId;
        bool revealed = false;
        bool lightSurface = false;
    };

    explicit AnswerGrid(Fields fields, QWidget *parent = nullptr);

    void setFields(Fields fields);
    const Fields &fields() const { return _fields; }
    const std::vector<AnswerTile *> &tiles() const { return _tiles; }
    // 2 when the window is at least twoColumnsFrom wide, else 1.
    int columns() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *e) override;
    void showEvent(QShowEvent *e) override;
    bool eventFilter(QObject *obj, QEvent *e) override;

private:
    // The tile of option i with the grid's fields.
    AnswerTile *_tile(int i);
    void syncTiles();
    // Lays the tiles out at width w; returns the height they take.
    int place(int w, bool apply) const;

    Fields _fields;
    std::vector<AnswerTile *> _tiles;
    QPointer<QWidget> _watchedWindow;
};

namespace quiz_game {

// Asks "¿Salir sin terminar?" over the view: true when the user leaves.
QCoro::Task<bool> askToLeave(QWidget *context);

// Asks over a running page; when the user leaves, calls leaving and then
// closes the page after the dialog has gone.
QCoro::Task<void> leaveWhenAsked(account_parts::ScreenPage *page, std::function<void()> leaving);

// A copy of a question map that shares nothing with it (written to JSON
// text and read back).
json::Object _copy(const json::Value &question);

} // namespace quiz_game

class QuestionClock;
class PointsCounter;

// The timed multiple-choice game over a list of questions: an intro with the
// "Con tiempo" switch, a countdown of 3, 2, 1, each question with a 20 s
// clock, points with a streak bonus and immediate feedback, and a result
// with a verdict and replays. A timed run over every question may raise the
// study set's "bestScore"; with recordAttempt each finished run is stored as
// a study attempt.
class QuizGame : public account_parts::ScreenPage {
    Q_OBJECT
public:
    static constexpr int countdownMs = 700;
    static constexpr int questionSeconds = 20;
    static constexpr int warnFrom = 5;
    static constexpr int maxWidth = 760;

    struct Fields {
        json::Array questions;
        NotesController *controller = nullptr;
        QString title; // shown as given
        // The set whose "bestScore" a timed full run may raise; found again
        // in the library by its "id" when the score is written.
        std::optional<json::Object> studySet;
        bool recordAttempt = false;
        std::function<void()> onExam; // none: no exam buttons
        QWidget *header = nullptr;    // shown on the intro only
    };

    explicit QuizGame(Fields fields, QWidget *parent = nullptr);
    ~QuizGame() override;

    // The state, for the screen's own views and for tests.
    const json::Array &questions() const { return _questions; }
    const json::Object &chosen() const { return _chosen; }
    const json::Array &missed() const { return _missed; }
    const QString &phase() const { return _phase; }
    int index() const { return _index; }
    int countdown() const { return _countdown; }
    int secondsLeft() const { return _secondsLeft; }
    int points() const { return _points; }
    int streak() const { return _streak; }
    int bestStreak() const { return _bestStreak; }
    int correct() const { return _correct; }
    int lastPoints() const { return _lastPoints; }
    bool timed() const { return _timed; }
    bool answered() const { return _answered; }
    bool timedOut() const { return _timedOut; }
    bool saving() const { return _saving; }
    bool newRecord() const { return _newRecord; }
    bool missedRun() const { return _missedRun; }
    const std::optional<QString> &saveError() const { return _saveError; }
    const QString &attemptId() const { return _attemptId; }
    bool timerActive() const { return _timer.isActive(); }

    // "¡Dominio total!" from 0.8, "¡Buen avance!" from 0.5, else "A repasar y revancha".
    static QString verdictFor(int correct, int total);

    void _setTimed(bool timed);
    void _start(bool missed = false);
    void _answer(const std::optional<QString> &optionId);
    QCoro::Task<void> _next();
    QCoro::Task<void> _save();

protected:
    QString barTitle() const override { return _fields.title; }
    bool barTitleIsUserText() const override { return true; }
    QList<QWidget *> barActions() override;
    void barBuilt(AppTopBar *bar) override;
    void backPressed() override;
    void keyPressEvent(QKeyEvent *e) override;
    void paintEvent(QPaintEvent *e) override;
    void themeChanged() override;

private:
    bool _stage() const;
    QString _lookKey() const;
    void _countdownTick();
    void _beginQuestion();
    void _tick();
    void _rebuild();
    QWidget *_introView();
    QWidget *_countdownView();
    QWidget *_questionView();
    QWidget *_feedback(const json::Object &q);
    QWidget *_resultView();
    AnswerGrid::Fields _gridFields(const json::Object &q);

    Fields _fields;
    json::Array _questions;
    json::Object _chosen;
    json::Array _missed;
    core::timers::OneShot _timer;
    bool _timed = true;
    bool _answered = false;
    bool _showExplanation = false;
    bool _saving = false;
    bool _newRecord = false;
    bool _leaving = false;
    bool _timedOut = false;
    bool _missedRun = false;
    QString _phase = QStringLiteral("intro");
    int _index = 0;
    int _countdown = 3;
    int _secondsLeft = questionSeconds;
    int _points = 0;
    int _streak = 0;
    int _bestStreak = 0;
    int _correct = 0;
    int _lastPoints = 0;
    int _shownPoints = 0; // the counter's total before the last answer
    std::optional<QString> _saveError;
    core::DateTime _started;
    QString _attemptId;
    QString _look; // the look the bar was built for

    QPointer<QWidget> _header;
    QWidget *_body = nullptr;
    QPointer<QWidget> _view;
    QPointer<AnswerGrid> _grid;
    QPointer<QWidget> _clockSlot;
    QPointer<PointsCounter> _counter;
    QPointer<QVBoxLayout> _questionColumn;
};
