#pragma once

#include "math/math_data.h"
#include "models.h"
#include "ui/kit_widget.h"

#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class AppTopBar;
class NotesController;
class QScrollArea;
class QVBoxLayout;

// One explained exercise: title, statement, givens and unknown, the first
// `shown` steps (all when none), and once every step shows, the result and
// the units check.
class ExerciseView : public KitWidget {
    Q_OBJECT
public:
    explicit ExerciseView(MathExercise exercise, std::optional<int> shown = std::nullopt, QWidget *parent = nullptr);

    const MathExercise &exercise() const { return _exercise; }
    // How many steps show (the shown count clamped to the steps).
    int shownSteps() const { return _k; }

    // The box of step i: danger colours with its problem below when the
    // exercise has an issue at i.
    QWidget *_step(int i);

private:
    MathExercise _exercise;
    int _k = 0;
};

// The screen of one math page: its LaTeX reading (read by the study server,
// corrected or typed by hand), the general-knowledge switch, and the page's
// explanation into formulas and exercises. Everything shown is read afresh
// from the page's math data at each rebuild.
class MathPageScreen : public KitWidget {
    Q_OBJECT
public:
    MathPageScreen(NotesController &controller, NotebookPtr notebook, NotePagePtr page, QWidget *parent = nullptr);
    ~MathPageScreen() override;

    NotesController &controller() const { return _controller; }
    const NotebookPtr &notebook() const { return _notebook; }
    const NotePagePtr &page() const { return _page; }

    // ---- state ----
    std::optional<QString> _running; // "read" or "explain"
    std::optional<QString> _error;

    const Library &_library() const;

    QCoro::Task<void> _read();
    QCoro::Task<void> _explain();
    QCoro::Task<void> _edit();
    // Runs one action: busy while it runs, its failure as the error text.
    QCoro::Task<void> _run(QString action, std::function<QCoro::Task<void>()> operation);

    // Builds the column again from the page's data (coalesced).
    void scheduleRebuild();
    void rebuild();

protected:
    void retranslate() override;

private:
    QWidget *buildBody();
    // The page's parts: the LaTeX reading, the explanation's switch and
    // button, and what the explanation holds (its notice, formulas and
    // exercises).
    QWidget *_readingCard();
    QWidget *_explainCard();
    void _addExplained(QVBoxLayout *column, const json::Object &explanation);
    // Scrolls to where the explanation begins.
    void _revealExplanation();
    // The action, or none while another one runs.
    std::function<void()> _unlessBusy(std::function<void(MathPageScreen &)> action);
    AppTopBar *buildBar();

    NotesController &_controller;
    NotebookPtr _notebook;
    NotePagePtr _page;
    QVBoxLayout *_root;
    AppTopBar *_bar = nullptr;
    QScrollArea *_scroll;
    bool _rebuildQueued = false;
};

namespace math_page_screen {

// Pushes the math page screen on context's navigator; completes when it has
// closed (at once without a navigator).
QCoro::Task<void> openMathPage(QWidget *context, NotesController &controller, NotebookPtr notebook, NotePagePtr page);

} // namespace math_page_screen
