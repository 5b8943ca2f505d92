// Study material: how much of what a teacher marks as key terms the offline
// generator's summary and cards cover, how long an 18,000-unit part takes,
// reading a 1600-pixel page image, the class-notes and gaps routes, and 50
// approved users on ten loopback addresses asking for material at once while
// account calls go on.
#include "account_service.h"
#include "server/study_fixtures.h"
#include "study_generator.h"
#include "study_ask.h"
#include "study_glossary.h"
#include "study_grade.h"
#include "math/math_reading.h"
#include "study_image.h"
#include "study_notes.h"

#include "support/load_client.h"
#include "support/study_server.h"
#include "support/tls_peer.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QThread>

#include <benchmark/benchmark.h>

#include <algorithm>

namespace {

// Takes the values by copy, because sorting must not disturb the caller's list. The index is p
// times the count, cut to a whole number: 50 values at 0.5 give index 25, and at 0.99 index 49,
// the largest. With 200 values, 0.99 gives index 198, the second largest.
double percentile(std::vector<double> values, double p)
{
    // An empty list must leave here, since size() - 1 would wrap round on an unsigned type. A
    // reported 0 therefore means that no value was collected, not that calls were fast.
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    // The min keeps p = 1 on the last element; without it the index would be one past the end.
    return values[std::min(values.size() - 1, std::size_t(p * double(values.size())))];
}

// Wraps a text as a page request in which the text alone varies, so differences between results
// come from the text and not from the title, language or batch.
study_generator::PageRequest part(const QString &text)
{
    study_generator::PageRequest r;
    r.id = QStringLiteral("page-1");
    r.title = QStringLiteral("Apuntes");
    r.text = text;
    r.language = QStringLiteral("source");
    r.batch = QStringLiteral("prep-1");
    return r;
}

// Key terms of each course text found in its summary and cards, in percent.
void BM_KeyTermCoverage(benchmark::State &state)
{
    const auto courses = study_fixtures::courses();
    // Kept outside the timed loop so the counters can read it afterwards. Each iteration
    // overwrites the same slots, so the shares describe one pass however many are run.
    std::vector<double> shares(courses.size());
    for (auto _ : state) {
        for (size_t i = 0; i < courses.size(); ++i) {
            const json::Object bundle = study_generator::pageBundle(part(courses[i].text));
            // The generated text and each term go through the same fold before they are compared,
            // so a term is not missed for a difference that fold removes.
            const QString covered = text_analysis::fold(study_fixtures::itemTexts(bundle, {"summary", "cards"}));
            // Counts terms, not occurrences: contains yields 0 or 1, so a term used five times
            // adds 1. It is a substring test, so a term inside a longer word counts too.
            int found = 0;
            for (const QString &term : courses[i].keyTerms)
                found += covered.contains(text_analysis::fold(term));
            // With 3 of 4 terms found the share is 75. A course needs at least one key term, or
            // this divides zero by zero and the counter is not a number.
            shares[i] = 100.0 * found / double(courses[i].keyTerms.size());
        }
    }
    // The counter name is the course name up to its first dot, so "a.b.txt" would give "a_%". Two
    // courses that agree up to that dot would share one counter.
    for (size_t i = 0; i < courses.size(); ++i)
        state.counters[courses[i].name.section(u'.', 0, 0).toStdString() + "_%"] = shares[i];
    // min_element is dereferenced directly, so there must be at least one course.
    state.counters["lowest_%"] = *std::min_element(shares.begin(), shares.end());
}
BENCHMARK(BM_KeyTermCoverage)->Unit(benchmark::kMillisecond);

void BM_Generate18000UnitPart(benchmark::State &state)
{
    // The request is built before the loop, which leaves the cost of making the long text out of
    // the timing.
    const auto request = part(study_fixtures::longPart(18'000));
    for (auto _ : state)
        benchmark::DoNotOptimize(study_generator::pageBundle(request));
}
BENCHMARK(BM_Generate18000UnitPart)->Unit(benchmark::kMillisecond);

// A transcript of about 18,000 units: one of the team's classes read again
// and again, its times running on.
QString longTranscript(const QString &name = QStringLiteral("clase_fotosintesis"))
{
    const auto c = study_fixtures::classRecording(name);
    QString out;
    int minutes = 0;
    // Whole passes are added until the text holds at least 17,500 units. The loop ends because
    // each pass adds text, so the recording must have at least one line.
    while (out.size() < 17'500) {
        for (const study_notes::Line &line : study_notes::lines(c.transcript)) {
            // Each pass starts 30 minutes after the previous one: a line at 65 seconds becomes
            // 1,865 seconds in the second pass and is written [31:05]. Times keep rising across
            // passes as long as the recording is shorter than 30 minutes.
            const int seconds = minutes * 60 + line.seconds;
            // Minutes are not turned into hours, so 3,700 seconds gives [61:40]; seconds are
            // padded to two digits. The line's text is appended with + and not passed through arg,
            // so a percent sign in it cannot be taken for a placeholder.
            out += QStringLiteral("[%1:%2] ").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0')) + line.text
                   + u'\n';
        }
        minutes += 30;
    }
    // The last pass may overshoot, so the text is cut at 18,000 units, possibly in the middle of a
    // line. The length ends up between 17,500 and 18,000.
    return out.left(18'000);
}

void BM_ClassNotes18000(benchmark::State &state)
{
    // Calls the notes code directly, with no server between. Compared with the Spanish run of
    // BM_NotesRoute18000, which sends the same transcript, it shows what the route adds.
    const study_notes::Source part{QStringLiteral("rec-0"), QStringLiteral("Clase"), longTranscript()};
    for (auto _ : state)
        benchmark::DoNotOptimize(study_notes::notes(part, text_analysis::Language::Spanish));
}
BENCHMARK(BM_ClassNotes18000)->Unit(benchmark::kMillisecond);

void BM_Gaps18000(benchmark::State &state)
{
    const QString transcript = longTranscript();
    // The two sources are not interchangeable: gaps takes the user's notes first and the class
    // they are held against second.
    const study_notes::Source notes{QStringLiteral("notes-p"), QStringLiteral("P"), study_fixtures::longPart(18'000)};
    const study_notes::Source reference{QStringLiteral("class-r"), QStringLiteral("Clase"), transcript};
    for (auto _ : state)
        benchmark::DoNotOptimize(study_notes::gaps(notes, reference, text_analysis::Language::Spanish));
}
BENCHMARK(BM_Gaps18000)->Unit(benchmark::kMillisecond);

// The class-notes and gaps routes over TLS on loopback, the user signed in:
// a warm request with an 18,000-unit transcript (and, for the gaps, 18,000
// units of notes), in Spanish (0) and English (1).
struct NotesServer {
    // Declared before the account because members are built in this order and destroyed in
    // reverse: the client is made from a server that exists and is gone before the server is.
    StudyServer server;
    std::unique_ptr<AccountService> account = accountServiceFor(server);
    NotesServer()
    {
        // Registration has to come before the login, and both finish inside the constructor, so
        // whoever gets this object can send signed-in requests at once.
        awaitTask(account->registerAccount(QStringLiteral("owner"), QStringLiteral("Owner"), QStringLiteral("long-password-1"), true));
        awaitTask(account->login(QStringLiteral("owner"), QStringLiteral("long-password-1")));
    }
};

// Built on the first call and kept until the program ends, so the route benchmarks and the
// baseline share one server and one session. A run that selects none of them starts no server
// here. If the constructor throws, the next call tries again.
NotesServer &notesServer()
{
    static NotesServer s;
    return s;
}

// JSON form of one source, with the same three parts as study_notes::Source. The title is the same
// for notes and transcripts, so callers tell sources apart by id.
json::Object sourceBody(const QString &id, const QString &text)
{
    json::Object s;
    s["id"] = json::val(id);
    s["title"] = "Clase";
    s["text"] = json::val(text);
    return s;
}

// Common body of the two route benchmarks. One request goes out before the timed loop, so
// first-use costs stay out of the figure. The list argument serves twice: it names the array
// counted in the reply's result and the counter that reports its size.
void routeRounds(benchmark::State &state, const QString &path, const json::Object &body, const char *list)
{
    NotesServer &s = notesServer();
    awaitTask(s.account->request(path, body)); // warm
    size_t items = 0;
    for (auto _ : state) {
        const json::Object reply = awaitTask(s.account->request(path, body));
        // Overwritten each round, so the counter shows the size of the last reply and not a sum.
        items = reply.at("result").at(list).get_array().size();
    }
    state.counters[list] = double(items);
}

void BM_NotesRoute18000(benchmark::State &state)
{
    // The argument picks the recording and the language code together; they must agree, or the
    // transcript would be handled under the wrong language.
    const bool english = state.range(0) == 1;
    const QString transcript = longTranscript(english ? QStringLiteral("class_supply_demand") : QStringLiteral("clase_fotosintesis"));
    json::Object body;
    // This route takes an array of sources, here with a single element, whereas the gaps route
    // takes two named objects.
    body["sources"] = json::Array{sourceBody(QStringLiteral("rec-0"), transcript)};
    body["language"] = english ? "en" : "es";
    // Reports the real length, because longTranscript may return fewer than 18,000 units.
    state.counters["units"] = double(transcript.size());
    routeRounds(state, QStringLiteral("/study/notes"), body, "sections");
}
// Real time is needed because this thread mostly waits for the reply; the default CPU time of the
// thread would leave that wait out.
BENCHMARK(BM_NotesRoute18000)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GapsRoute18000(benchmark::State &state)
{
    const bool english = state.range(0) == 1;
    const QString transcript = longTranscript(english ? QStringLiteral("class_supply_demand") : QStringLiteral("clase_fotosintesis"));
    json::Object body;
    // The notes come from the same call for both arguments; what changes between the Spanish and
    // English runs is the reference and the language code.
    body["notes"] = sourceBody(QStringLiteral("notes-p"), study_fixtures::longPart(18'000));
    body["reference"] = sourceBody(QStringLiteral("class-r"), transcript);
    body["language"] = english ? "en" : "es";
    state.counters["units"] = double(transcript.size());
    routeRounds(state, QStringLiteral("/study/gaps"), body, "gaps");
}
BENCHMARK(BM_GapsRoute18000)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// A call that asks for no work ("GET /me"): what every route's figure above
// includes for the call itself (the app opens a new TLS connection per call).
void BM_CallBaseline(benchmark::State &state)
{
    // Fetched before the loop, so starting the server and signing in are not part of the baseline.
    NotesServer &s = notesServer();
    for (auto _ : state)
        awaitTask(s.account->request(QStringLiteral("/me")));
}
BENCHMARK(BM_CallBaseline)->Unit(benchmark::kMillisecond)->UseRealTime();

// The glossary's terms against the terms the team marked in its course
// notes (es, en): precision and recall in percent, terms taken from
// logistics lines, and evidence that is not a span of the text.
void BM_GlossaryQuality(benchmark::State &state)
{
    // Scores are matched to texts by index. Each text is given to the glossary as a single part on
    // its own, so terms from one course cannot count for or against another.
    const auto all = study_fixtures::glossaryNotes();
    std::vector<study_fixtures::GlossaryScore> scores(all.size());
    for (auto _ : state)
        for (size_t i = 0; i < all.size(); ++i)
            scores[i] = study_fixtures::scoreGlossary(
                all[i], study_glossary::terms({{QStringLiteral("p1"), QStringLiteral("Apuntes"), all[i].text}})
                            .at("terms")
                            .get_array());
    for (size_t i = 0; i < all.size(); ++i) {
        const std::string name = all[i].name.section(u'.', 0, 0).toStdString();
        state.counters[name + "_precision_%"] = scores[i].precision();
        state.counters[name + "_recall_%"] = scores[i].recall();
        state.counters[name + "_logistics"] = scores[i].logistics;
        state.counters[name + "_not_verbatim"] = scores[i].notVerbatim;
    }
}
BENCHMARK(BM_GlossaryQuality)->Unit(benchmark::kMillisecond);

// A glossary block of 18,000 units: one part, or twelve of 1,500.
void BM_GlossaryBlock18000(benchmark::State &state)
{
    // The same text is used for either argument, so the two figures differ by the splitting alone.
    // The count must divide 18,000 for nothing to be lost: 12 gives parts of 1,500 starting at 0,
    // 1,500 and so on up to 16,500.
    const int count = int(state.range(0));
    const QString text = study_fixtures::longPart(18'000);
    std::vector<study_glossary::Part> parts;
    for (int i = 0; i < count; ++i)
        parts.push_back({QStringLiteral("page-%1").arg(i), QStringLiteral("Apuntes"),
                         text.mid(i * (18'000 / count), 18'000 / count)});
    size_t terms = 0;
    for (auto _ : state)
        terms = study_glossary::terms(parts).at("terms").get_array().size();
    state.counters["terms"] = double(terms);
}
BENCHMARK(BM_GlossaryBlock18000)->Arg(1)->Arg(12)->Unit(benchmark::kMillisecond);

// Written answers graded against the team's marks: the confusion table
// (marks right, partial, wrong by verdicts correct, partial, incorrect).
void BM_GradeQuality(benchmark::State &state)
{
    const auto cards = study_fixtures::gradeCards();
    study_fixtures::GradeConfusion confusion;
    for (auto _ : state) {
        // Cleared at the start of each iteration; otherwise the counts would grow with the number
        // of iterations the library chooses.
        confusion = {};
        for (const auto &c : cards) {
            const json::Object r = study_grade::grade(
                study_grade::Answer{QStringLiteral("q0"), c.question, c.reference, c.answer}, text_analysis::Language::Spanish);
            // Rows are the team's marks and columns the verdicts, so correct gradings lie on the
            // diagonal.
            ++confusion.counts[confusion.markIndex(c.mark)][confusion.verdictIndex(json::qstr(r.at("verdict").get_string()))];
        }
    }
    // The order of both name lists has to match what markIndex and verdictIndex return. For
    // instance counts[1][2] is published as "partial_as_incorrect".
    const char *marks[] = {"right", "partial", "wrong"};
    const char *verdicts[] = {"correct", "partial", "incorrect"};
    for (int m = 0; m < 3; ++m)
        for (int v = 0; v < 3; ++v)
            state.counters[std::string(marks[m]) + "_as_" + verdicts[v]] = confusion.counts[m][v];
    state.counters["right_correct_%"] = confusion.rightCorrect();
}
BENCHMARK(BM_GradeQuality)->Unit(benchmark::kMillisecond);

// The grading of one request of 10 answers with references of 1,500 units.
void BM_Grade10Answers(benchmark::State &state)
{
    std::vector<study_grade::Answer> answers;
    const QString reference = study_fixtures::longPart(1500);
    // Answers are overlapping slices of the reference: the first covers units 0 to 600 and the
    // last 900 to 1,500, which just reaches the end, so all ten have the full 600 units.
    for (int i = 0; i < 10; ++i)
        answers.push_back({QStringLiteral("q%1").arg(i), QStringLiteral("¿Qué dicen los apuntes?"), reference,
                           reference.mid(i * 100, 600)});
    for (auto _ : state)
        benchmark::DoNotOptimize(study_grade::grade(answers, QStringLiteral("es")));
}
BENCHMARK(BM_Grade10Answers)->Unit(benchmark::kMillisecond);

// Questions over the four course texts: answered ones whose marked sentence
// is cited, unanswerable ones declined, and citations that are spans of
// their source, in percent.
void BM_AskQuality(benchmark::State &state)
{
    // The course name serves as both id and title, and the id is what a citation is traced back by
    // below.
    std::vector<study_ask::Source> sources;
    for (const study_fixtures::Course &c : study_fixtures::courses())
        sources.push_back({c.name, c.name, c.text});
    const auto cases = study_fixtures::askCases();
    int answerable = 0, cited = 0, unanswerable = 0, declined = 0, citations = 0, verbatim = 0;
    for (auto _ : state) {
        // Reset for each iteration, so the percentages describe one pass over the cases.
        answerable = cited = unanswerable = declined = citations = verbatim = 0;
        for (const auto &c : cases) {
            QString sent = c.question;
            // A follow-up question is not sent bare. The earlier question is answered first, and
            // withContext joins that answer and the earlier question to the new one, so a poor
            // first answer can affect the second.
            if (!c.earlier.isEmpty())
                sent = study_fixtures::withContext(
                    c.question, c.earlier,
                    json::qstr(study_ask::answer(c.earlier, sources, text_analysis::Language::Spanish).at("answer").get_string()));
            const json::Object a = study_ask::answer(sent, sources, text_analysis::Language::Spanish);
            bool hit = false;
            for (const json::Value &citation : a.at("citations").get_array()) {
                const QString text = json::qstr(citation.at("text").get_string());
                ++citations;
                // A citation counts as verbatim when the source it names contains its text
                // exactly; text found in a different source does not count. With distinct ids each
                // citation adds at most 1.
                for (const auto &s : sources)
                    verbatim += s.id == json::qstr(citation.at("sourceId").get_string()) && s.text.contains(text);
                // The marked sentence must lie whole inside one citation. The isEmpty test is
                // needed because contains is true for an empty string, which would make any
                // citation a hit.
                hit = hit || (!c.sentence.isEmpty() && text.contains(c.sentence));
            }
            // An empty sentence marks a question the sources do not answer, where the right
            // outcome is found being false. For the others, found alone is not enough: the marked
            // sentence must be cited too.
            if (c.sentence.isEmpty()) {
                ++unanswerable;
                declined += !a.at("found").as_bool();
            } else {
                ++answerable;
                cited += a.at("found").as_bool() && hit;
            }
        }
    }
    // The max keeps an empty group from dividing by zero and reports 0 instead. Otherwise 7 of 8
    // gives 87.5.
    state.counters["answered_cited_%"] = 100.0 * cited / std::max(1, answerable);
    state.counters["unanswerable_declined_%"] = 100.0 * declined / std::max(1, unanswerable);
    state.counters["citations_verbatim_%"] = 100.0 * verbatim / std::max(1, citations);
}
BENCHMARK(BM_AskQuality)->Unit(benchmark::kMillisecond);

// A question over 20,000 units of passages from 12 pages.
void BM_Ask20000Units(benchmark::State &state)
{
    const QString text = study_fixtures::longPart(20'000);
    std::vector<study_ask::Source> sources;
    // Twelve slices of 1,666 units come to 19,992, so the last 8 units of the text are left out.
    for (int i = 0; i < 12; ++i)
        sources.push_back({QStringLiteral("page-%1").arg(i), QStringLiteral("Apuntes"), text.mid(i * 1666, 1666)});
    for (auto _ : state)
        benchmark::DoNotOptimize(
            study_ask::answer(QStringLiteral("¿Qué es la membrana plasmática?"), sources, text_analysis::Language::Spanish));
}
BENCHMARK(BM_Ask20000Units)->Unit(benchmark::kMillisecond);

// Recognition of a printed page 1600 pixels wide on one thread, as the
// server reads it.
void BM_ReadPageImage1600(benchmark::State &state)
{
    const QImage page = study_fixtures::printedPage(study_fixtures::printedSpanish(), 1600);
    int words = 0;
    for (auto _ : state) {
        const study_image::Reading reading = study_image::read(page, false, {});
        // Splits at spaces alone, so two words parted by just a line break count as one; the
        // figure is a rough sign that the page was read, not an exact count.
        words = int(reading.text.split(u' ', Qt::SkipEmptyParts).size());
        // A blank reading would give a fast but meaningless time, so the run is reported as an
        // error. After SkipWithError the loop must be left at once, hence the return.
        if (reading.blank) {
            state.SkipWithError("nothing recognised");
            return;
        }
    }
    state.counters["words"] = words;
}
BENCHMARK(BM_ReadPageImage1600)->Unit(benchmark::kMillisecond)->Iterations(3);

// A math page of 1520 × 2151 without typed text, read as "/study/math/transcribe"
// reads it offline: the PNG of the request decoded, recognised on one thread
// with the route's line confidence, and made math text.
void BM_TranscribeMathPageByRecognition(benchmark::State &state)
{
    // Four exercises of four lines make 16 printed lines, the number to hold the "lines" counter
    // against.
    QStringList lines;
    for (int i = 1; i <= 4; ++i)
        lines << QStringLiteral("Ejercicio %1. Resuelve la ecuación y comprueba el resultado.").arg(i)
              << QStringLiteral("Primero se restan tres en ambos lados de la igualdad.")
              << QStringLiteral("Después se divide entre dos y se obtiene el valor buscado.")
              << QStringLiteral("El resultado cumple la ecuación del enunciado.");
    const QImage page = study_fixtures::printedPage(lines, 1520, 2151);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    page.save(&buffer, "PNG");
    // Built once the PNG has been saved, since the buffer writes straight into png. The encoding
    // is not timed.
    const QByteArray dataUri = "data:image/png;base64," + png.toBase64();
    int lineCount = 0;
    for (auto _ : state) {
        QString error;
        // Decoding sits inside the loop on purpose: the figure covers the path from the data URI
        // to the math text.
        const std::optional<QImage> decoded = study_image::decode(dataUri, error);
        if (!decoded) {
            state.SkipWithError("page not decoded");
            return;
        }
        const study_image::Reading reading = study_image::read(*decoded, false, {20'000, {}, 70});
        if (reading.blank) {
            state.SkipWithError("nothing recognised");
            return;
        }
        lineCount = int(math_reading::fromRecognised(reading.text).split(u'\n').size());
    }
    state.counters["lines"] = lineCount;
}
BENCHMARK(BM_TranscribeMathPageByRecognition)->Unit(benchmark::kMillisecond)->Iterations(3);

// 50 approved users, five on each of ten addresses, each sends one
// 18,000-unit part at once; meanwhile another user's GET /me calls.
void BM_FiftyUsersPreparingAtOnce(benchmark::State &state)
{
    // The users are made from this one address.
    StudyServer server({{}, true, {QStringLiteral("--registrations-per-address"), QStringLiteral("100")}});
    auto owner = accountServiceFor(server);
    try {
        awaitTask(owner->registerAccount(QStringLiteral("owner"), QStringLiteral("Owner"), QStringLiteral("long-password-1"), true));
        awaitTask(owner->login(QStringLiteral("owner"), QStringLiteral("long-password-1")));
    } catch (const std::exception &) {
        state.SkipWithError("cannot sign in");
        return;
    }
    // All 50 jobs carry this same body; they differ in the user's token and the address they come
    // from.
    const QByteArray page = json::writeBytes(study_fixtures::pageBody(study_fixtures::longPart(18'000)));

    std::vector<load_client::Job> study;
    const QList<QString> from = load_client::loopback(2, 10);
    // Taking i modulo ten spreads the users evenly: 0, 10, 20, 30 and 40 share the first address.
    // The order inside matters: the login supplies the id the owner approves and the token the job
    // carries. The token is copied into the request, so the client object may go at the end of the
    // round.
    for (int i = 0; i < 50; ++i) {
        auto user = accountServiceFor(server);
        const QString name = QStringLiteral("user%1").arg(i);
        try {
            awaitTask(user->registerAccount(name, name, QStringLiteral("long-password-1"), true));
            awaitTask(user->login(name, QStringLiteral("long-password-1")));
            awaitTask(owner->authorize(json::qstr(user->user()->at("id").get_string()), true));
        } catch (const std::exception &) {
            state.SkipWithError("cannot make the users");
            return;
        }
        study.push_back({from[i % from.size()], true, load_client::request("POST", "/study/page", page, user->token()->toUtf8())});
    }
    std::vector<load_client::Job> account;
    for (int i = 0; i < 200; ++i)
        account.push_back({QStringLiteral("127.0.0.60"), true, load_client::request("GET", "/me", {}, owner->token()->toUtf8())});

    for (auto _ : state) {
        load_client::Swarm students(server.port(), tls_peer::testCertificate().certPath, 4);
        load_client::Swarm others(server.port(), tls_peer::testCertificate().certPath, 2);
        // Both swarms are started before either is waited for, so the account calls overlap with
        // the study requests.
        students.run(study, 50);
        others.run(account, 4);
        if (!students.settle(300'000) || !others.settle(300'000)) {
            state.SkipWithError("the clients did not finish");
            return;
        }
        std::vector<double> studyMs;
        std::vector<double> accountMs;
        int refused = 0;
        // Any status but 200 counts as refused and its time is dropped, so the percentiles cover
        // answered requests alone. The void cast is there because both branches of the conditional
        // must have the same type.
        for (const auto &o : students.outcomes())
            o.status == 200 ? studyMs.push_back(o.ms) : void(++refused);
        for (const auto &o : others.outcomes())
            if (o.status == 200)
                accountMs.push_back(o.ms);
        state.counters["refused"] = refused;
        state.counters["study_p50_ms"] = percentile(studyMs, 0.5);
        state.counters["study_p99_ms"] = percentile(studyMs, 0.99);
        state.counters["account_p99_ms"] = percentile(accountMs, 0.99);
        // Calls with no 200 answer have no entry in accountMs, so the difference in sizes is the
        // number that failed.
        state.counters["account_failed"] = double(account.size() - accountMs.size());
    }
}
BENCHMARK(BM_FiftyUsersPreparingAtOnce)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

// 20 users keep sending page images and one user keeps sending slow math
// checks (long expansions, each stopped by the engine's limits); another
// user's text pages and two-line checks are timed meanwhile.
void BM_TextPageAndCheckAmongImagesAndSlowChecks(benchmark::State &state)
{
    // The raised limit is needed because 23 accounts are registered here: the owner, 20 image
    // senders, the flooder and the probe.
    StudyServer server({{}, true, {QStringLiteral("--registrations-per-address"), QStringLiteral("100")}});
    const QString password = QStringLiteral("long-password-1");
    auto owner = accountServiceFor(server);
    std::vector<std::unique_ptr<AccountService>> people;
    // Registers, signs in and approves one user. The owner must already be signed in when this is
    // called. Failures are not handled here; the calls are made inside the try block below, which
    // ends the benchmark.
    const auto approved = [&](const QString &name) -> AccountService * {
        auto user = accountServiceFor(server);
        awaitTask(user->registerAccount(name, name, password, true));
        awaitTask(user->login(name, password));
        awaitTask(owner->authorize(json::qstr(user->user()->at("id").get_string()), true));
        // The list owns the clients. Its growth moves the unique_ptrs and not the objects they
        // point to, so pointers returned earlier stay valid.
        people.push_back(std::move(user));
        return people.back().get();
    };
    AccountService *probe = nullptr;
    std::vector<load_client::Job> pressure;
    try {
        awaitTask(owner->registerAccount(QStringLiteral("owner"), QStringLiteral("Owner"), password, true));
        awaitTask(owner->login(QStringLiteral("owner"), password));
        QBuffer buffer;
        QByteArray png;
        buffer.setBuffer(&png);
        buffer.open(QIODevice::WriteOnly);
        study_fixtures::printedPage(study_fixtures::printedSpanish(), 1600).save(&buffer, "PNG");
        json::Object imagePage = study_fixtures::pageBody(QStringLiteral("Apuntes de la clase."));
        imagePage["pageImage"] = json::val(QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64()));
        const QByteArray imageBody = json::writeBytes(imagePage);
        const QList<QString> from = load_client::loopback(2, 10);
        for (int i = 0; i < 20; ++i) {
            AccountService *user = approved(QStringLiteral("images%1").arg(i));
            pressure.push_back({from[i % from.size()], true,
                                load_client::request("POST", "/study/page", imageBody, user->token()->toUtf8()),
                                load_client::Job::Then::ReadAnswer, true, 50});
        }
        // Each of the first two lines is a true identity, as (x+1)(x-1) = x^2-1, raised to the
        // 90th power. Written out, both sides are polynomials of degree 180, which makes expanding
        // them costly.
        const QStringList slowWork = {QStringLiteral("(x+1)^{90}(x-1)^{90} = (x^2-1)^{90}"),
                                      QStringLiteral("(x+2)^{90}(x-2)^{90} = (x^2-4)^{90}"), QStringLiteral("x = 2")};
        json::Object slow;
        slow["statement"] = "Resuelve $x^2 = 4$.";
        slow["reference"] = "x = 2";
        slow["work"] = json::val(slowWork.join(u'\n'));
        slow["language"] = "es";
        // The eight jobs below use this one account and one address, so they press as a single
        // user, unlike the image senders.
        AccountService *flooder = approved(QStringLiteral("flooder"));
        for (int i = 0; i < 8; ++i)
            pressure.push_back({QStringLiteral("127.0.0.30"), true,
                                load_client::request("POST", "/study/math/check", json::writeBytes(slow),
                                                     flooder->token()->toUtf8()),
                                load_client::Job::Then::ReadAnswer, true, 50});
        probe = approved(QStringLiteral("probe"));
    } catch (const std::exception &) {
        state.SkipWithError("cannot make the users");
        return;
    }
    json::Object textPage = study_fixtures::pageBody(study_fixtures::longPart(6000));
    json::Object check;
    check["statement"] = "Resuelve $3x - 5 = 10$.";
    check["reference"] = "3x = 15\nx = 5";
    check["work"] = "3x = 15\nx = 5";
    check["language"] = "es";

    for (auto _ : state) {
        load_client::Swarm swarm(server.port(), tls_peer::testCertificate().certPath, 4);
        // The limit equals the number of jobs, 20 with images and 8 slow checks, so all 28 can be
        // in flight together.
        swarm.run(pressure, int(pressure.size()));
        // The lanes fill.
        QElapsedTimer filling;
        filling.start();
        // Processes events instead of sleeping, so whatever depends on this thread's event loop
        // keeps moving during the three seconds.
        while (filling.elapsed() < 3000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        std::vector<double> pageMs;
        std::vector<double> checkMs;
        int failed = 0;
        for (int i = 0; i < 20; ++i) {
            // The probe sends a page, waits for it, then sends a check, so its own requests never
            // compete with each other. Twenty rounds give at most 20 times of each kind, which
            // makes the p99 below the slowest one.
            for (auto [path, body, into] : {std::tuple{"/study/page", &textPage, &pageMs},
                                            std::tuple{"/study/math/check", &check, &checkMs}}) {
                QElapsedTimer clock;
                clock.start();
                try {
                    awaitTask(probe->request(QString::fromLatin1(path), *body));
                    into->push_back(double(clock.elapsed()));
                } catch (const std::exception &) {
                    // A failed request adds no time, so the percentiles must be read together with
                    // "probe_failed".
                    ++failed;
                }
            }
        }
        // The pressure jobs repeat, so they are released before waiting for them to settle. This
        // comes after the last probe request, which keeps the load on throughout the timed calls.
        swarm.release();
        swarm.settle(120'000);
        int imagesServed = 0;
        int refusedOrFailed = 0;
        // A repeating job has many answers, so seen is read as a tally of answers by status: 12
        // with status 200 and 3 with another add 12 to the first sum and 3 to the second.
        for (const auto &o : swarm.outcomes())
            for (auto it = o.seen.cbegin(); it != o.seen.cend(); ++it)
                (it.key() == 200 ? imagesServed : refusedOrFailed) += it.value();
        state.counters["page_p99_ms"] = percentile(pageMs, 0.99);
        state.counters["check_p99_ms"] = percentile(checkMs, 0.99);
        state.counters["probe_failed"] = failed;
        state.counters["pressure_answered_200"] = imagesServed;
        state.counters["pressure_other"] = refusedOrFailed;
    }
}
BENCHMARK(BM_TextPageAndCheckAmongImagesAndSlowChecks)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
