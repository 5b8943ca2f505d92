/*
 * Checks how stored quiz sets become one list of review questions, and how a number of seconds is
 * printed as study time. Small builders put together the JSON sets, reviewQuestions turns them
 * into a list, and the readers reduce that list to texts and option orders that compare in one
 * line. The fixture pins the random source while its tests run, so shuffled orders can be written
 * down as fixed expectations; the time test needs no fixture.
 */
#include "screens/study/study_session.h"

#include "core/clock.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

namespace {

using json::Array;
using json::Object;

Object question(const char *text, const char *evidence, Array sourceIds = {"p1"})
{
    return Object{{"question", text},
                  {"options", Array{Object{{"id", "a"}, {"text", "Uno"}}, Object{{"id", "b"}, {"text", "Dos"}},
                                    Object{{"id", "c"}, {"text", "Tres"}}}},
                  {"correctOptionId", "b"},
                  {"explanation", "Porque sí."},
                  {"evidence", evidence},
                  {"sourceIds", std::move(sourceIds)}};
}

Object quizSet(Object scope, Array items, Array sources = {})
{
    Object o{{"id", "s"}, {"activity", "Quiz"}};
    for (const auto &kv : scope)
        o[kv.key()] = kv.value();
    // Left out when empty, so a set without sources has no such key at all rather than an empty
    // list.
    if (!sources.empty())
        o["sources"] = std::move(sources);
    o["result"] = Object{{"title", "Quiz"}, {"notice", ""}, {"items", std::move(items)}};
    return o;
}

QString text(const json::Value &v, const char *key) { return json::qstr(v.as_object().at(key).as_string()); }

QStringList questionTexts(const Array &questions)
{
    QStringList out;
    for (const json::Value &q : questions)
        out << text(q, "question");
    return out;
}

QString optionOrder(const json::Value &q)
{
    QString out;
    for (const json::Value &o : q.as_object().at("options").as_array())
        out += text(o, "id");
    return out;
}

// The random seam answers 0 every time: every shuffle is the same known permutation.
class ReviewQuestions : public ::testing::Test {
protected:
    void SetUp() override
    {
        core::random::setForTests([](std::uint32_t) { return 0u; });
    }
    // The seam outlives the fixture; an empty function takes the fixed answer out again before
    // other tests run.
    void TearDown() override { core::random::setForTests({}); }
};

TEST_F(ReviewQuestions, CollectsEachQuizQuestionOnceWithItsTitles)
{
    const Array sources{Object{{"id", "p1"}, {"title", "Página 1"}}, Object{{"id", "p2"}, {"title", "Página 2"}},
                        Object{{"id", "p3"}, {"title", "Página 3"}}};
    // Of the seven items in these sets three are expected back: the card, the question with
    // evidence BIO-101, the repeat in the group's set and the bare string drop out.
    const Array sets{
        quizSet(Object{{"bookId", "nb"}, {"bookTitle", "Biología"}},
                Array{question("¿Qué es la mitosis?", "la mitosis", Array{"p3", "p1"}),
                      question("¿Cuál es el código del curso?", "BIO-101")},
                sources),
        Object{{"activity", "Tarjetas"},
               {"result", Object{{"items", Array{Object{{"question", "¿Tarjeta?"}, {"answer", "Sí"}}}}}}},
        // The same question, sources and evidence again; then the same
        // question citing another page, which is another question.
        quizSet(Object{{"groupId", "g"}, {"groupTitle", "Parciales"}},
                Array{question("¿Qué es la mitosis?", "la mitosis", Array{"p3", "p1"}),
                      question("¿Qué es la mitosis?", "la mitosis", Array{"p2"}), json::Value("basura")},
                sources),
        quizSet(Object{}, Array{question("¿Sin título?", "x")}),
    };
    const Array questions = study_session::reviewQuestions(sets);
    ASSERT_EQ(questionTexts(questions),
              (QStringList{"¿Qué es la mitosis?", "¿Qué es la mitosis?", "¿Sin título?"}));
    const Object &first = questions[0].as_object();
    EXPECT_EQ(text(first, "bookTitle"), "Biología");
    EXPECT_EQ(text(first, "sourceTitles"), "Página 1, Página 3"); // in the order of the set's sources
    // The group's title fills bookTitle when the set names a group and no book.
    EXPECT_EQ(text(questions[1], "bookTitle"), "Parciales");
    EXPECT_EQ(text(questions[1], "sourceTitles"), "Página 2");
    // Without sources or titles: an empty source line and a null title that is still there.
    const Object &last = questions[2].as_object();
    EXPECT_EQ(text(last, "sourceTitles"), "");
    ASSERT_TRUE(last.contains("bookTitle"));
    EXPECT_TRUE(last.at("bookTitle").is_null());
    // Copies: the sets keep their own items untouched.
    EXPECT_FALSE(sets[0].as_object().at("result").as_object().at("items").as_array()[0].as_object().contains(
        "sourceTitles"));
    EXPECT_EQ(optionOrder(first), "abc");

    // A limit above the number of questions gives them all.
    study_session::ReviewOptions limited;
    limited.limit = 20;
    EXPECT_EQ(study_session::reviewQuestions(sets, limited).size(), 3u);
    limited.limit = 2;
    EXPECT_EQ(study_session::reviewQuestions(sets, limited).size(), 2u);
}

TEST_F(ReviewQuestions, RandomShufflesQuestionsAndOptionsShuffleOptionsOnlyTheOptions)
{
    Array items;
    for (const char *q : {"Q1", "Q2", "Q3", "Q4"})
        items.push_back(question(q, q));
    const Array sets{quizSet(Object{{"bookId", "nb"}}, items)};
    // The seam's permutation of four: 1, 2 ... is 2, 3, 4, 1 (three swaps with the first).
    study_session::ReviewOptions options;
    options.shuffleOptions = true;
    const Array optionsOnly = study_session::reviewQuestions(sets, options);
    EXPECT_EQ(questionTexts(optionsOnly), (QStringList{"Q1", "Q2", "Q3", "Q4"}));
    // Three options take two swaps with the first: abc becomes cba, then bca.
    for (const json::Value &q : optionsOnly)
        EXPECT_EQ(optionOrder(q), "bca");
    options = {};
    options.random = true;
    // Q1 to Q4 shuffle to Q2, Q3, Q4, Q1 and the cut then takes three. Cutting first would leave
    // Q1, Q2, Q3, which the same swaps turn into Q2, Q3, Q1, so the expected list also proves the
    // order of the two steps.
    options.limit = 3;
    const Array random = study_session::reviewQuestions(sets, options);
    EXPECT_EQ(questionTexts(random), (QStringList{"Q2", "Q3", "Q4"}));
    // shuffleOptions is back at its default here, yet the options move: random alone shuffles them
    // too.
    for (const json::Value &q : random)
        EXPECT_EQ(optionOrder(q), "bca");
}

TEST(StudyTime, MinutesAndSecondsWithoutHours)
{
    // Minutes do not carry into hours and may pass two digits: 6000 s is 100 minutes, hence
    // "100:00", while 65 s is 1 minute and 5 seconds, both padded to two digits.
    const struct {
        qint64 seconds;
        const char *text;
    } cases[] = {{0, "00:00"}, {59, "00:59"}, {61, "01:01"}, {65, "01:05"}, {3600, "60:00"}, {6000, "100:00"}};
    for (const auto &c : cases)
        EXPECT_EQ(study_session::formatStudyTime(c.seconds), c.text);
}

} // namespace
