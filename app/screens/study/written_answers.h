#pragma once

#include "core/json.h"
#include "ui/kit_widget.h"

#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

#include <map>
#include <memory>
#include <optional>
#include <vector>

class AppTextField;
class NotesController;
class QVBoxLayout;
class TextController;

// Written answers to the cards of a flashcard set: the user types an answer
// to each card and the study server grades them by meaning, after a local
// check that accepts an answer equal to the card's up to case, accents and
// punctuation. Answers and verdicts are kept per set in the library's
// practice drafts and come back when the set is opened again.
class WrittenAnswers : public KitWidget {
    Q_OBJECT
public:
    static constexpr int batchSize = 10;

    struct Fields {
        json::Array items; // card maps: "question", "answer", "explanation"
        QString language;  // the study language sent with each request
        NotesController *controller = nullptr;
        std::optional<QString> setId; // none: nothing is stored
    };

    explicit WrittenAnswers(Fields fields, QWidget *parent = nullptr);
    ~WrittenAnswers() override;

    // The state, for the view and for tests.
    const std::map<int, json::Object> &results() const { return _s->results; }
    const std::map<int, QString> &graded() const { return _s->graded; }
    bool grading() const { return _s->grading; }
    const std::optional<QString> &error() const { return _s->error; }
    TextController *answer(int i) const;
    AppTextField *field(int i) const;

    // The body of one "grade" request for these card indices.
    json::Object _body(const std::vector<int> &indices) const;
    QCoro::Task<void> _grade();
    void _saveDraft();

    // What a grading needs, shared with it: a grading under way when the
    // view goes keeps sending its batches and saving their results.
    struct State {
        Fields fields;
        std::vector<QString> texts; // the answers as typed, by card
        std::map<int, json::Object> results;
        std::map<int, QString> graded;
        bool grading = false;
        std::optional<QString> error;
        bool viewGone = false;

        QString trimmed(int i) const { return texts[size_t(i)].trimmed(); }
        json::Object body(const std::vector<int> &indices) const;
        void saveDraft();
    };

private:
    static QCoro::Task<void> _gradeIn(std::shared_ptr<State> s, QPointer<WrittenAnswers> view);
    void _restore();
    void _rebuild();
    QWidget *_verdict(const json::Object &result);

    std::shared_ptr<State> _s;
    std::vector<TextController *> _answers;

    QVBoxLayout *_layout;
    std::vector<QPointer<AppTextField>> _fieldViews;
    std::vector<QPointer<QWidget>> _verdictSlots;
    QPointer<QWidget> _footer;
};
