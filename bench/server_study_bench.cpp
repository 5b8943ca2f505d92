// Study material: how much of what a teacher marks as key terms the offline
// generator's summary and cards cover, how long an 18,000-unit part takes,
// reading a 1600-pixel page image, and 50 approved users on ten loopback
// addresses asking for material at once while account calls go on.
#include "account_service.h"
#include "search.h"
#include "server/study_fixtures.h"
#include "study_generator.h"
#include "study_glossary.h"
#include "study_image.h"
#include "study_notes.h"

#include "support/load_client.h"
#include "support/study_server.h"
#include "support/tls_peer.h"

#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <algorithm>

namespace {

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(p * double(values.size())))];
}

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
    std::vector<double> shares(courses.size());
    for (auto _ : state) {
        for (size_t i = 0; i < courses.size(); ++i) {
            const json::Object bundle = study_generator::pageBundle(part(courses[i].text));
            const QString covered = search::foldForSearch(study_fixtures::itemTexts(bundle, {"summary", "cards"}));
            int found = 0;
            for (const QString &term : courses[i].keyTerms)
                found += covered.contains(search::foldForSearch(term));
            shares[i] = 100.0 * found / double(courses[i].keyTerms.size());
        }
    }
    for (size_t i = 0; i < courses.size(); ++i)
        state.counters[courses[i].name.section(u'.', 0, 0).toStdString() + "_%"] = shares[i];
    state.counters["lowest_%"] = *std::min_element(shares.begin(), shares.end());
}
BENCHMARK(BM_KeyTermCoverage)->Unit(benchmark::kMillisecond);

void BM_Generate18000UnitPart(benchmark::State &state)
{
    const auto request = part(study_fixtures::longPart(18'000));
    for (auto _ : state)
        benchmark::DoNotOptimize(study_generator::pageBundle(request));
}
BENCHMARK(BM_Generate18000UnitPart)->Unit(benchmark::kMillisecond);

// A transcript of about 18,000 units: the team's class read again and again,
// its times running on.
QString longTranscript()
{
    const auto c = study_fixtures::classRecording(QStringLiteral("clase_fotosintesis"));
    QString out;
    int minutes = 0;
    while (out.size() < 17'500) {
        for (const study_notes::Line &line : study_notes::lines(c.transcript)) {
            const int seconds = minutes * 60 + line.seconds;
            out += QStringLiteral("[%1:%2] ").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0')) + line.text
                   + u'\n';
        }
        minutes += 30;
    }
    return out.left(18'000);
}

void BM_ClassNotes18000(benchmark::State &state)
{
    const study_notes::Source part{QStringLiteral("rec-0"), QStringLiteral("Clase"), longTranscript()};
    for (auto _ : state)
        benchmark::DoNotOptimize(study_notes::notes(part, study_text::Language::Spanish));
}
BENCHMARK(BM_ClassNotes18000)->Unit(benchmark::kMillisecond);

void BM_Gaps18000(benchmark::State &state)
{
    const QString transcript = longTranscript();
    const study_notes::Source notes{QStringLiteral("notes-p"), QStringLiteral("P"), study_fixtures::longPart(18'000)};
    const study_notes::Source reference{QStringLiteral("class-r"), QStringLiteral("Clase"), transcript};
    for (auto _ : state)
        benchmark::DoNotOptimize(study_notes::gaps(notes, reference, study_text::Language::Spanish));
}
BENCHMARK(BM_Gaps18000)->Unit(benchmark::kMillisecond);

// The glossary's terms against the terms the team marked in its course
// notes (es, en): precision and recall in percent, terms taken from
// logistics lines, and evidence that is not a span of the text.
void BM_GlossaryQuality(benchmark::State &state)
{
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

// Recognition of a printed page 1600 pixels wide on one thread, as the
// server reads it.
void BM_ReadPageImage1600(benchmark::State &state)
{
    const QImage page = study_fixtures::printedPage(study_fixtures::printedSpanish(), 1600);
    int words = 0;
    for (auto _ : state) {
        const study_image::Reading reading = study_image::read(page, false, {});
        words = int(reading.text.split(u' ', Qt::SkipEmptyParts).size());
        if (reading.blank) {
            state.SkipWithError("nothing recognised");
            return;
        }
    }
    state.counters["words"] = words;
}
BENCHMARK(BM_ReadPageImage1600)->Unit(benchmark::kMillisecond)->Iterations(3);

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
    const QByteArray page = json::writeBytes(study_fixtures::pageBody(study_fixtures::longPart(18'000)));

    std::vector<load_client::Job> study;
    const QList<QString> from = load_client::loopback(2, 10);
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
        students.run(study, 50);
        others.run(account, 4);
        if (!students.settle(300'000) || !others.settle(300'000)) {
            state.SkipWithError("the clients did not finish");
            return;
        }
        std::vector<double> studyMs;
        std::vector<double> accountMs;
        int refused = 0;
        for (const auto &o : students.outcomes())
            o.status == 200 ? studyMs.push_back(o.ms) : void(++refused);
        for (const auto &o : others.outcomes())
            if (o.status == 200)
                accountMs.push_back(o.ms);
        state.counters["refused"] = refused;
        state.counters["study_p50_ms"] = percentile(studyMs, 0.5);
        state.counters["study_p99_ms"] = percentile(studyMs, 0.99);
        state.counters["account_p99_ms"] = percentile(accountMs, 0.99);
        state.counters["account_failed"] = double(account.size() - accountMs.size());
    }
}
BENCHMARK(BM_FiftyUsersPreparingAtOnce)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
