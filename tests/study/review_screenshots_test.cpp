// Renders the review screens (the daily review panel and screen, the exam
// plans with their sheet, an exam run with its result, the attempt history)
// in both themes and both languages to PNG files under
// <build>/screenshots/review/ for review.
#include "study/daily_review.h"
#include "study/review_screen_fixture.h"

#include <QDir>
#include <QVBoxLayout>

namespace {

using review_fixture::biologyCards;
using review_fixture::biologyQuiz;

class ReviewScreenshots : public ReviewScreenTest {
protected:
    void shoot(const QString &name)
    {
        settle();
        QTest::qWait(40);
        const QImage image = window->grab().toImage();
        ASSERT_FALSE(image.isNull());
        const QString dir = qEnvironmentVariable("VELORA_TEST_BIN") + QStringLiteral("/screenshots/review");
        QDir().mkpath(dir);
        ASSERT_TRUE(image.save(dir + QLatin1Char('/') + name + suffix + QStringLiteral(".png")));
        EXPECT_TRUE(nothingCutOff(window.get())) << name.toStdString();
    }
    // Runs body once per theme and language, with the suffix set.
    template <class F>
    void inEveryLook(F body)
    {
        for (const bool dark : {false, true}) {
            for (const char *language : {"es", "en"}) {
                suffix = QStringLiteral("-%1-%2").arg(dark ? "dark" : "light", language);
                theme::install(dark ? theme::buildDarkTheme() : theme::buildLightTheme(), false);
                app_language::appLanguage().setValue(QLatin1String(language));
                body();
                popToHome();
            }
        }
    }
    QString suffix;
};

TEST_F(ReviewScreenshots, DailyReview)
{
    Library library;
    library.studySets = {biologyQuiz(), biologyCards()};
    library.reviewDays = {spaced_review::dayKey(now.addDays(-2)), spaced_review::dayKey(now.addDays(-1))};
    open(std::move(library));
    auto *column = new QVBoxLayout(home);
    column->setContentsMargins(32, 32, 32, 32);
    column->addWidget(new DailyReviewPanel(*_controller));
    column->addStretch(1);
    const json::Object cardsBefore = lib().reviewCards;
    const QStringList daysBefore = lib().reviewDays;
    inEveryLook([&] {
        lib().reviewCards = cardsBefore;
        lib().reviewDays = daysBefore;
        window->resize(760, 720);
        shoot(QStringLiteral("daily-panel"));
        auto *screen = push(new DailyReviewScreen(*_controller, std::nullopt));
        shoot(QStringLiteral("daily-quiz"));
        choose(QStringLiteral("Una proteína"));
        shoot(QStringLiteral("daily-quiz-wrong"));
        tap(QStringLiteral("review-rate-again"));
        tap(QStringLiteral("review-show-answer"));
        shoot(QStringLiteral("daily-card-answer"));
        window->resize(420, 800);
        shoot(QStringLiteral("daily-card-answer-narrow"));
        window->resize(760, 720);
        while (screen->_card()) {
            if (screen->_card()->isQuiz)
                choose(QStringLiteral("La división de una célula"));
            else if (find(QStringLiteral("review-show-answer")))
                tap(QStringLiteral("review-show-answer"));
            tap(screen->_card()->isQuiz ? QStringLiteral("review-rate-easy") : QStringLiteral("review-rate-good"));
        }
        shoot(QStringLiteral("daily-done"));
    });
}

} // namespace
