// The practice screens as a person uses them: in a quiz game of 200
// questions, a choice and the next question up to their next frame; in the
// written answers of 100 cards, one keystroke (the practice entry is saved
// on each change).
#include "controller.h"
#include "storage.h"
#include "screens/study/quiz_game.h"
#include "screens/study/written_answers.h"
#include "ui/app_motion.h"
#include "ui/components/text_controller.h"

#include <QApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

using json::Array;
using json::Object;

// The questions differ only in their number. They share the option ids a to d with b as the
// correct one, so a caller can give the same right answer to each.
Array questions(int n)
{
    Array out;
    for (int i = 0; i < n; ++i) {
        Array options;
        for (const char *id : {"a", "b", "c", "d"})
            options.push_back(Object{{"id", id}, {"text", json::str(QStringLiteral("Opción %1 de la pregunta %2").arg(id).arg(i))}});
        out.push_back(Object{{"question", json::str(QStringLiteral("¿Qué dice la página sobre el punto %1?").arg(i))},
                             {"options", std::move(options)},
                             {"correctOptionId", "b"},
                             {"explanation", "Lo dice la página."},
                             {"evidence", "la cita"},
                             {"bookTitle", "Biología"},
                             {"sourceTitles", "Célula"}});
    }
    return out;
}

void BM_QuizChoiceAndNextQuestion(benchmark::State &state)
{
    AppMotion::setAnimationsDisabled(true);
    QTemporaryDir folder;
    // The game below keeps a pointer to this controller, which stores into the folder. Declared in
    // this order, the game is destroyed first and the folder last.
    NotesController controller(FileLibraryStore::at(folder.path()), Library());
    QuizGame::Fields f;
    f.questions = questions(200);
    f.controller = &controller;
    f.title = QStringLiteral("Biología");
    QuizGame game(std::move(f));
    game.resize(1200, 900);
    game.show();
    game._setTimed(false);
    game._start();
    // The countdown's three steps.
    while (game.phase() != QLatin1String("question"))
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    for (auto _ : state) {
        // The game starts again once the last question is reached: with 200 questions, index 199
        // gives 199 + 1 >= 200. That question is never answered, so the timed step to a next
        // question has one to go to.
        if (game.index() + 1 >= int(game.questions().size())) {
            // The countdown runs on the event loop and would swamp the cost of a choice, so the
            // restart is kept out of the timing.
            state.PauseTiming();
            game._start();
            while (game.phase() != QLatin1String("question"))
                QApplication::processEvents(QEventLoop::AllEvents, 50);
            state.ResumeTiming();
        }
        game._answer(QStringLiteral("b"));
        // repaint() paints before it returns, which puts the frame inside the iteration; update()
        // would only queue it, and the timed steps do not run the event loop. An iteration covers
        // two frames, this one with the choice made and one after the move to the next question.
        game.repaint();
        (void)game._next();
        game.repaint();
    }
}
BENCHMARK(BM_QuizChoiceAndNextQuestion)->Unit(benchmark::kMillisecond);

void BM_WrittenAnswersKeystroke(benchmark::State &state)
{
    AppMotion::setAnimationsDisabled(true);
    QTemporaryDir folder;
    NotesController controller(FileLibraryStore::at(folder.path()), Library());
    Array cards;
    for (int i = 0; i < 100; ++i)
        cards.push_back(Object{{"question", json::str(QStringLiteral("¿Qué es el concepto %1?").arg(i))},
                               {"answer", json::str(QStringLiteral("La definición del concepto %1").arg(i))}});
    WrittenAnswers::Fields f;
    f.items = std::move(cards);
    f.language = QStringLiteral("es");
    f.controller = &controller;
    f.setId = QStringLiteral("set-1");
    WrittenAnswers answers(std::move(f));
    answers.resize(900, 1200);
    answers.show();
    // Each card is answered before the timing starts, so a keystroke is measured on a filled-in
    // set.
    for (int i = 0; i < 100; ++i)
        answers.answer(i)->setText(QStringLiteral("Una respuesta escrita para la tarjeta %1").arg(i));
    QString typed = QStringLiteral("Una respuesta");
    for (auto _ : state) {
        // The text grows by one character per iteration, so each setText brings a real change.
        // From 13 characters at the start it reaches 1,013 after 1,000 iterations.
        typed += QLatin1Char('x');
        answers.answer(50)->setText(typed);
        answers.repaint();
    }
}
BENCHMARK(BM_WrittenAnswersKeystroke)->Unit(benchmark::kMillisecond);

} // namespace
