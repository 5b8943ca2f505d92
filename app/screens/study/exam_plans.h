#pragma once

#include "models.h"
#include "ui/kit_widget.h"
#include "ui/rebuilt_section.h"

#include <QDate>
#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

class NotesController;
class QVBoxLayout;
struct ReviewIndex;

// Exam plans: a dated exam and the notebooks and study groups it covers.
namespace exam_plans {

// Opens the plan sheet (a new plan without one); completes once the sheet
// has closed, the plan is stored when it was saved, and 300 ms more have
// passed.
QCoro::Task<void> editExam(QWidget *context, NotesController &controller, std::optional<ExamPlan> exam = std::nullopt);

// "Ya pasó", "Es hoy", "Es mañana", "Faltan 5 días", translated.
QString examCountdown(QObject *context, int daysLeft);
QString _countdownText(int daysLeft);

// The sheet's date picker: from today to the same day two years on (1 March
// for 29 February).
QDate _firstPickable(QDate today);
QDate _lastPickable(QDate today);

} // namespace exam_plans

// "Próximos exámenes" for the study tab: every plan as a card, earliest
// first, with "Nuevo examen". Follows the library.
class ExamPlansSection : public RebuiltSection {
    Q_OBJECT
public:
    explicit ExamPlansSection(NotesController &controller, QWidget *parent = nullptr);

protected:
    QWidget *build() override;

private:
    NotesController &_controller;
};

// One plan: its date and countdown, how much of its material has been seen
// and what is due today, "Repasar" (its review queue) and "Simulacro" (a
// mock exam), and a menu to edit or delete it.
class _ExamCard : public KitWidget {
    Q_OBJECT
public:
    // index: the review cards of the library's study sets and their states
    // (shared by the section's cards).
    _ExamCard(NotesController &controller, ExamPlan exam, const ReviewIndex &index, QWidget *parent = nullptr);

    const ExamPlan &exam() const { return _exam; }
    int seen() const { return _seen; }
    int examCardCount() const { return _examCards; }
    int due() const { return _due; }
    const json::Array &questions() const { return _questions; }

    // The menu's actions.
    QCoro::Task<void> _menu();
    QCoro::Task<void> _delete();

private:
    NotesController &_controller;
    ExamPlan _exam;
    int _seen = 0;
    int _examCards = 0;
    int _due = 0;
    json::Array _questions;
    QWidget *_menuButton = nullptr;
};
