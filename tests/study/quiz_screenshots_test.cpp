// Renders the quiz game (intro, countdown, a question timed and timed out,
// the feedback, the result with a new record and with a save error) in both
// themes and both languages, 1200 and 359 wide, to PNG files under
// <build>/screenshots/quiz/ for review.
#include "screens/study/quiz_game.h"

#include "core/timers.h"
#include "study/review_screen_fixture.h"
#include "screens/study/study_session.h"
#include "app_language.h"
#include "ui/theme.h"

#include <QDir>

namespace {

// Three questions on one page with four options each, the first being the right one. The last
// option is long on purpose of layout: it has to wrap or fit at the narrow width as well.
json::Object quizSet()
{
    QString text;
    json::Array items;
    const char *facts[] = {"la mitosis produce dos células hijas idénticas", "la meiosis produce cuatro células",
                           "el ADN se replica en la fase S del ciclo"};
    for (int i = 0; i < 3; ++i) {
        const QString fact = QString::fromUtf8(facts[i]);
        text += QStringLiteral("Sabemos que ") + fact + QStringLiteral(". ");
        json::Object item = review_fixture::quizItem(
            QStringLiteral("¿Qué afirma la página sobre el punto %1?").arg(i + 1),
            {QStringLiteral("Que %1").arg(fact), QStringLiteral("Nada parecido"), QStringLiteral("Lo contrario"),
             QStringLiteral("Que depende del tejido y de la fase del organismo")},
            fact, QStringLiteral("p1"), QStringLiteral("Lo dice la página con esas palabras."));
        // Only the second question is marked as a link, and it is the one photographed as
        // "question-link".
        if (i == 1)
            item["link"] = true;
        items.push_back(std::move(item));
    }
    return review_fixture::studySet("Quiz", "nb-bio", "Biología", {{"p1", "Célula", text}}, items);
}

class QuizScreenshots : public ReviewScreenTest {
protected:
    // Saves the window as it stands under the step's name plus the current suffix. The short real
    // wait lets pending events run before the picture is taken, since the manual timers do not
    // move by themselves.
    void shoot(const QString &name)
    {
        settle();
        QTest::qWait(40);
        const QImage image = window->grab().toImage();
        ASSERT_FALSE(image.isNull());
        const QString dir = qEnvironmentVariable("VELORA_TEST_BIN") + QStringLiteral("/screenshots/quiz");
        // Saving an image does not create missing folders, so the path is made first.
        QDir().mkpath(dir);
        ASSERT_TRUE(image.save(dir + QLatin1Char('/') + name + suffix + QStringLiteral(".png")));
    }
    QString suffix;
};

// Walks the same run for two widths, two themes and two languages. Eight passes with eight
// pictures each give 64 files.
TEST_F(QuizScreenshots, EveryPhase)
{
    Library library;
    library.studySets = {quizSet()};
    open(std::move(library));
    core::timers::ManualTimers timers;
    for (const int width : {1200, 359}) {
        for (const bool dark : {false, true}) {
            for (const char *language : {"es", "en"}) {
                // The suffix keeps the passes from overwriting each other, as in
                // "intro-359-dark-en.png".
                suffix = QStringLiteral("-%1-%2-%3").arg(width).arg(dark ? "dark" : "light", language);
                theme::install(dark ? theme::buildDarkTheme() : theme::buildLightTheme(), false);
                app_language::appLanguage().setValue(QLatin1String(language));
                window->resize(width, 860);
                // Each pass earns the same points, and equalling the best score is no record.
                // Without this reset only the first pass would show the record on its result.
                lib().studySets[0].as_object().erase("bestScore");
                lib().studyAttempts = {};
                QuizGame::Fields f;
                f.questions = study_session::reviewQuestions(lib().studySets);
                f.controller = _controller.get();
                f.title = QStringLiteral("Biología");
                f.studySet = lib().studySets[0].as_object();
                f.recordAttempt = true;
                f.onExam = [] {};
                QuizGame *g = push(new QuizGame(std::move(f)));
                shoot(QStringLiteral("intro"));
                tap(QStringLiteral("quiz-start"));
                shoot(QStringLiteral("countdown"));
                timers.advance(3 * QuizGame::countdownMs);
                settle();
                // After 16 s of 20 the clock stands at 4 s, inside the last five seconds.
                timers.advance(16'000);
                shoot(QStringLiteral("question-warning"));
                // The options are content of the set and stay Spanish in the English passes too,
                // so the same text finds them in both languages.
                choose(QStringLiteral("Que la mitosis produce dos células hijas idénticas"));
                shoot(QStringLiteral("answered-right"));
                tap(QStringLiteral("quiz-next"));
                shoot(QStringLiteral("question-link"));
                // Uses up the whole 20 s, so this question counts as missed and becomes the only
                // one in the replay further down.
                timers.advance(20'000);
                tap(QStringLiteral("quiz-explain"));
                shoot(QStringLiteral("timed-out"));
                tap(QStringLiteral("quiz-next"));
                choose(QStringLiteral("Que el ADN se replica en la fase S del ciclo"));
                tap(QStringLiteral("quiz-next"));
                test_env::waitUntil([&] { return !g->saving(); });
                shoot(QStringLiteral("result-record"));
                // A save that fails.
                tap(QStringLiteral("quiz-missed"));
                timers.advance(3 * QuizGame::countdownMs);
                settle();
                choose(QStringLiteral("Nada parecido"));
                // Broken only after the answer, so that the save started by the next tap is the
                // one that fails.
                breakStore();
                tap(QStringLiteral("quiz-next"));
                test_env::waitUntil([&] { return !g->saving(); });
                shoot(QStringLiteral("result-save-error"));
                // The store is mended and the screens are popped so that the next pass opens its
                // game from home with saving at work again.
                mendStore();
                popToHome();
            }
        }
    }
}

} // namespace
