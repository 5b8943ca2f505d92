#pragma once

#include "math/math_data.h"
#include "models.h"
#include "study/spaced_review.h"
#include "ui/kit_widget.h"

#include <QPointer>
#include <QSet>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class AppTopBar;
class NotesController;
class QScrollArea;
class QVBoxLayout;

// One explained exercise with the notebook and the page it was explained on.
struct MathItem {
    NotebookPtr book;
    MathExercise exercise;
    NotePagePtr page;
};

namespace math_study {

// One item per exercise of each page's current explanation, in notebook,
// page and exercise order.
std::vector<MathItem> mathItems(const std::vector<NotebookPtr> &notebooks);

// Pushes the math study screen on context's navigator; completes when it has
// closed (at once without a navigator).
QCoro::Task<void> openMathStudy(QWidget *context, NotesController &controller);

} // namespace math_study

// The list of exercises to choose from: a hint, then one card per item. The
// cards are made a batch at a time (at least `shown` at first), the next batch
// when the scroll area it follows nears the list's end.
class _ExerciseList : public KitWidget {
    Q_OBJECT
public:
    _ExerciseList(std::vector<MathItem> items, std::function<void(const MathItem &)> onTap, QString hint,
                  QWidget *parent = nullptr, int shown = 0);

    void follow(QScrollArea *scroll);
    int built() const { return _built; }
    void _more();

private:
    std::vector<MathItem> _items;
    std::function<void(const MathItem &)> _onTap;
    int _built = 0;
};

// One exercise worked through step by step: the next step shows when asked.
class StepByStepScreen : public KitWidget {
    Q_OBJECT
public:
    explicit StepByStepScreen(MathItem item, QWidget *parent = nullptr);

    int _shown = 0;
    void rebuild();

protected:
    void retranslate() override { rebuild(); }

private:
    MathItem _item;
    QVBoxLayout *_root;
    AppTopBar *_bar = nullptr;
    QScrollArea *_scroll;
};

// The explained formulas of the notebooks, one card per formula key (the
// first page that explains it keeps its memory state), offered when due.
class FormulaReview : public KitWidget {
    Q_OBJECT
public:
    // What lasts while the formulas tab stays open: whether the current
    // formula shows, the review-anyway mode, and in that mode the position
    // (in collection order) of the formula offered next.
    struct Session {
        bool revealed = false;
        bool anyway = false;
        size_t next = 0;
        // The controller's change count after the last rating stored here.
        int ratedAt = -1;
    };

    FormulaReview(NotesController &controller, std::vector<NotebookPtr> notebooks,
                  std::shared_ptr<Session> session = nullptr, QWidget *parent = nullptr);

    struct Pair {
        NotePagePtr page;
        MathFormula formula;
    };
    // The pairs in collection order, and those due now.
    std::vector<Pair> pairs() const;
    bool due(const Pair &pair, const core::DateTime &now) const;

    static QString _key(const MathFormula &formula);
    static std::optional<CardState> _state(const NotePage &page, const MathFormula &formula);

    // Stores the next memory state of a formula after a rating, in its page.
    void _rate(const Pair &pair, Rating rating);

    Session &session() const { return *_session; }
    void rebuild();

private:
    NotesController &_controller;
    std::vector<NotebookPtr> _notebooks;
    std::shared_ptr<Session> _session;
    QVBoxLayout *_column;
};

class TextController;

// "Practicar": exercises like one explained exercise, made by the study
// server three at a time, at the same level or a little harder; each can be
// solved (its full solution shown) or checked in "Mi error".
class PracticeScreen : public KitWidget {
    Q_OBJECT
public:
    PracticeScreen(NotesController &controller, MathItem item, QWidget *parent = nullptr);

    bool _harder = false;
    bool _busy = false;
    std::optional<QString> _error;
    QSet<int> _revealed;

    // The stored practice for the present difficulty, read afresh.
    std::vector<MathExercise> _saved() const;
    QCoro::Task<void> _create(bool more = false);

    void rebuild();

protected:
    void retranslate() override { rebuild(); }

private:
    NotesController &_controller;
    MathItem _item;
    QVBoxLayout *_root;
    AppTopBar *_bar = nullptr;
    QScrollArea *_scroll;
};

// The check of one's own resolution: an explained exercise or a typed
// statement, the work typed one step per line or a handwritten page, and
// the study server's verdict. Nothing of a check is stored.
class CheckWork : public KitWidget {
    Q_OBJECT
public:
    // What the view holds while it lives; the study screen keeps it across
    // its rebuilds while the tab stays open.
    struct State {
        State();
        ~State();
        std::optional<int> chosen; // a position in items; none: a typed statement
        std::unique_ptr<TextController> statement;
        std::unique_ptr<TextController> work;
        QString mode = QStringLiteral("type");
        std::optional<std::pair<NotebookPtr, NotePagePtr>> page;
        bool busy = false;
        std::optional<QString> error;
        std::optional<json::Object> result;
        bool started = false;
        QPointer<class CheckWork> view; // the view showing the state now
    };

    CheckWork(NotesController &controller, std::vector<MathItem> items, std::vector<NotebookPtr> notebooks,
              std::shared_ptr<State> state = nullptr, QWidget *parent = nullptr);

    State &state() const { return *_state; }
    // Every (notebook, page) of the notebooks whose page holds work to check
    // (math_data::hasWork), in order.
    std::vector<std::pair<NotebookPtr, NotePagePtr>> pagesWithWork() const;
    QCoro::Task<void> _check();
    void rebuild();

protected:
    void retranslate() override { rebuild(); }

private:
    NotesController &_controller;
    std::vector<MathItem> _items;
    std::vector<NotebookPtr> _notebooks;
    std::shared_ptr<State> _state;
    QVBoxLayout *_column;
};

// The verdict card of a check: the pill, each step read with its mark and
// comment (the first wrong one on the danger fill), and how to go on.
class _CheckResult : public KitWidget {
    Q_OBJECT
public:
    explicit _CheckResult(const json::Object &result, QWidget *parent = nullptr);
};

// "Mi error": the check of one exercise's resolution, the exercise fixed.
class MistakeScreen : public KitWidget {
    Q_OBJECT
public:
    MistakeScreen(NotesController &controller, MathItem item, QWidget *parent = nullptr);

    CheckWork *checkWork() const { return _check; }

protected:
    void retranslate() override;

private:
    CheckWork *_check;
    AppTopBar *_bar = nullptr;
    QScrollArea *_scroll;
};

// "Matemáticas": the exercises explained on the math notebooks' pages, step
// by step, and the review of their formulas; the pages still to explain.
class MathStudyScreen : public KitWidget {
    Q_OBJECT
public:
    explicit MathStudyScreen(NotesController &controller, QWidget *parent = nullptr);

    std::optional<QString> _filter; // a notebook id; none: all
    QString _tab = QStringLiteral("steps");
    // The formula review's state while the formulas tab stays selected.
    std::shared_ptr<FormulaReview::Session> _review = std::make_shared<FormulaReview::Session>();
    // The check's state while the "check" tab stays selected.
    std::shared_ptr<CheckWork::State> _checkState;

    std::vector<NotebookPtr> _books() const;
    // Pages of the books with something to read and no current explanation.
    std::vector<std::pair<NotebookPtr, NotePagePtr>> pendingPages() const;
    QCoro::Task<void> _openPage(NotebookPtr notebook, NotePagePtr page);

    void scheduleRebuild();
    void rebuild();

protected:
    void retranslate() override { scheduleRebuild(); }

private:
    QWidget *buildBody();

    NotesController &_controller;
    QVBoxLayout *_root;
    AppTopBar *_bar = nullptr;
    QScrollArea *_scroll;
    bool _rebuildQueued = false;
    int _seenChanges = -1; // the controller's change count the page was last built or kept for
};

