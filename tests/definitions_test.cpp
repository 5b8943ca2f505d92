// Word definitions: terms made from selections, the encyclopedia lookup
// against a loopback HTTPS peer, the definition sheet and "Definir" on
// selected text.
#include "definitions.h"

#include "controller.h"
#include "storage.h"
#include "support/test_env.h"
#include "support/tls_peer.h"
#include "support/wait_task.h"
#include "ui/components/app_button.h"
#include "ui/components/inline_message.h"
#include "ui/overlay_host.h"
#include "ui/theme.h"
#include "ui/widget_fixture.h"
#include "url_launcher.h"

#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QTcpServer>
#include <QTcpSocket>

using namespace Qt::Literals::StringLiterals;
using tls_peer::Reply;
using tls_peer::Request;
using tls_peer::ScriptedPeer;

namespace {

// Marks are stripped from both ends, together with the spaces between them, and a text made of
// nothing else gives an empty term. Callers must expect that empty result.
TEST(CleanTermTest, KeepsTheFirstLineWithoutMarksAndAtMost80Units)
{
    const QString longTerm = QString(120, u'a');
    // The emoji takes code units 79 and 80, counting from 0. A plain cut at 80 units would keep
    // the first half of its surrogate pair, so the expected term stops at 79.
    const QString emojiAt80 = QString(79, u'b') + u"😀"_s + u"c"_s;
    const struct {
        QString text, term;
    } cases[] = {
        {u"  célula madre  \n  segunda línea"_s, u"célula madre"_s},
        {u"¿Qué es la fotosíntesis?"_s, u"Qué es la fotosíntesis"_s},
        {u"«mitocondria»."_s, u"mitocondria"_s},
        {u"“(ADN)”, "_s, u"ADN"_s},
        {u"¡Eureka!"_s, u"Eureka"_s},
        {u"'átomo';:"_s, u"átomo"_s},
        {u"  \" ¿? ... \"  "_s, QString()},
        {QString(), QString()},
        {longTerm, QString(80, u'a')},
        // A letter of two code units at the cut is left out whole.
        {emojiAt80, QString(79, u'b')},
    };
    for (const auto &c : cases)
        EXPECT_EQ(definitions::cleanTerm(c.text), c.term) << c.text.toStdString();
}

// The arguments are pasted in without escaping, so they must hold no quotes or backslashes. A null
// page leaves "content_urls" out altogether, which differs from sending an empty address.
QByteArray summaryJson(const char *title, const char *extract, const char *page = "https://es.wikipedia.org/wiki/X")
{
    QByteArray body = QByteArray("{\"type\":\"standard\",\"title\":\"") + title + "\",\"extract\":\"" + extract + "\"";
    if (page)
        body += QByteArray(",\"content_urls\":{\"desktop\":{\"page\":\"") + page + "\"}}";
    return body + "}";
}

Reply json(const QByteArray &body, int status = 200)
{
    return Reply{status, body, {{"Content-Type", "application/json"}}, 0};
}

// The lookup service pointed at a scripted peer: the Spanish site under
// "/es", the English one under "/en".
class LookupTest : public ::testing::Test {
protected:
    // The service is one shared instance, so sites, certificates and limits set by one test would
    // still apply in the next unless they are put back here.
    void TearDown() override
    {
        service().setSitesForTests({});
        service().setCaCertificatesForTests({});
        service().setTimeLimitsForTests(DefinitionService::connectLimitMs, DefinitionService::responseLimitMs,
                                        DefinitionService::bodyLimitMs);
    }

    static DefinitionService &service() { return DefinitionService::instance(); }

    // The base is captured by value because the service keeps the function after this call
    // returns. Any language other than "en" goes to "/es". The peer speaks HTTPS with the test
    // certificate, which the service has to accept before a lookup can get through.
    void pointAt(const QString &base)
    {
        service().setSitesForTests([base](const QString &language) {
            return base + (language == QLatin1String("en") ? u"/en"_s : u"/es"_s);
        });
        service().setCaCertificatesForTests({tls_peer::testCertificate().certificate});
    }

    // Blocks until the lookup task ends, so the peer's recorded requests can be checked as soon as
    // it returns.
    std::optional<Definition> lookup(ScriptedPeer &peer, const QString &term, const QString &language = u"es"_s)
    {
        pointAt(peer.baseUrl());
        return wait_task::wait(service().lookup(term, language));
    }
};

TEST_F(LookupTest, SummaryFoundOnTheSiteOfTheLanguage)
{
    // The extract is sent with spaces at both ends; the expected definition has them trimmed.
    ScriptedPeer peer([](const Request &) { return json(summaryJson("Célula madre", "  Una célula que se divide.  ")); });
    const std::optional<Definition> found = lookup(peer, u"célula madre"_s);
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, (Definition{u"Célula madre"_s, u"Una célula que se divide."_s, u"https://es.wikipedia.org/wiki/X"_s}));
    // One request is enough when the summary is found: the title search is a fallback.
    ASSERT_EQ(peer.requests().size(), 1);
    const Request &r = peer.requests().first();
    EXPECT_EQ(r.method, "GET");
    // The accented letter is sent as its UTF-8 bytes C3 A9 and the space as %20, not as a plus
    // sign.
    EXPECT_EQ(r.target, "/es/api/rest_v1/page/summary/c%C3%A9lula%20madre");
    EXPECT_EQ(r.header("accept"), "application/json");
    EXPECT_TRUE(r.header("user-agent").startsWith("Velora/"));

    // English asks the English site; a slash stays inside the one component.
    (void)lookup(peer, u"AC/DC"_s, u"en"_s);
    EXPECT_EQ(peer.requests().last().target, "/en/api/rest_v1/page/summary/AC%2FDC");
}

TEST_F(LookupTest, NotFoundThenTitleSearchFindsThePage)
{
    // The 404 at the end answers the first summary request, made with the term as typed. The
    // search then supplies the key "Fotosíntesis", and the summary for that key succeeds.
    ScriptedPeer peer([](const Request &r) {
        if (r.target.startsWith("/es/w/rest.php/v1/search/title"))
            return json(R"({"pages":[{"key":"Fotosíntesis","title":"Fotosíntesis"}]})");
        if (r.target == "/es/api/rest_v1/page/summary/Fotos%C3%ADntesis")
            return json(summaryJson("Fotosíntesis", "Proceso de las plantas.", nullptr));
        return json(R"({"type":"not_found"})", 404);
    });
    const std::optional<Definition> found = lookup(peer, u"FOTOSÍNTESIS de plantas"_s);
    ASSERT_TRUE(found);
    // Without "content_urls" the page address is empty.
    EXPECT_EQ(*found, (Definition{u"Fotosíntesis"_s, u"Proceso de las plantas."_s, QString()}));
    // Summary of the term, title search, summary of the key found: three requests, in that order.
    ASSERT_EQ(peer.requests().size(), 3);
    // The search gets the whole term with its capitals kept, and asks for a single result.
    EXPECT_EQ(peer.requests()[1].target, "/es/w/rest.php/v1/search/title?q=FOTOS%C3%8DNTESIS%20de%20plantas&limit=1");
    // Every request had a client of its own.
    EXPECT_EQ(peer.connections(), 3);
}

TEST_F(LookupTest, NothingUsableGivesNone)
{
    const QByteArray disambiguation = R"({"type":"disambiguation","title":"Mercurio","extract":"Puede referirse a:"})";
    const struct {
        const char *what;
        std::function<Reply(const Request &)> reply;
        // The count tells how far the lookup went: 2 means it ended after the title search, 3 that
        // it also asked for the summary of the page found.
        int requests;
    } cases[] = {
        {"a disambiguation page found again by the title search",
         [&](const Request &r) {
             // The first disambiguation reply leads to the search, which gives the same page
             // again. The lookup must then give up instead of searching a second time, or it could
             // go round without end.
             if (r.target.contains("search/title"))
                 return json(R"({"pages":[{"key":"Mercurio"}]})");
             return json(disambiguation);
         },
         3},
        {"404 and no page found", [](const Request &r) {
             return r.target.contains("search/title") ? json(R"({"pages":[]})") : json("{}", 404);
         }, 2},
        {"a blank extract, and a first page without a key",
         [](const Request &r) {
             // A blank extract is treated like a missing page, so the search still runs. Its first
             // page has no key to ask for, and the lookup ends there.
             return r.target.contains("search/title") ? json(R"({"pages":[{"title":"X"}]})")
                                                       : json(summaryJson("X", "   "));
         },
         2},
        {"replies that are not objects", [](const Request &) { return json("[1,2]"); }, 2},
    };
    for (const auto &c : cases) {
        // A new peer for each case starts the request count from zero.
        ScriptedPeer peer(c.reply);
        EXPECT_EQ(lookup(peer, u"mercurio"_s), std::nullopt) << c.what;
        EXPECT_EQ(peer.requests().size(), c.requests) << c.what;
    }
}

// These replies must throw instead of giving an empty result, so that a broken answer can be told
// from a term that has no page. A 403 or 500 fails here, while a 404 in the tests above leads on
// to the title search.
TEST_F(LookupTest, WrongAnswersFail)
{
    const struct {
        const char *what;
        Reply reply;
    } cases[] = {
        {"a server error", json("{}", 500)},
        {"a forbidden reply", json("{}", 403)},
        {"content_urls that is not a map", json(R"({"title":"X","extract":"Y","content_urls":"https://x"})")},
        {"a body that is not JSON", json("<html>")},
        {"a body that is not UTF-8", json("{\"title\":\"\xff\"}")},
    };
    for (const auto &c : cases) {
        ScriptedPeer peer([&](const Request &) { return c.reply; });
        pointAt(peer.baseUrl());
        // Any exception will do here, as the cases fail at different stages: status, JSON parsing
        // or the type of a field.
        EXPECT_ANY_THROW(wait_task::wait(service().lookup(u"x"_s, u"es"_s))) << c.what;
    }
    ScriptedPeer failing([](const Request &) { return json("{}", 500); });
    pointAt(failing.baseUrl());
    // Caught by hand because the status and the message shown to the user are checked too.
    try {
        wait_task::wait(service().lookup(u"x"_s, u"es"_s));
        FAIL() << "a 500 reply passed";
    } catch (const HttpError &e) {
        EXPECT_EQ(e.status(), 500);
        EXPECT_EQ(e.message(), u"Wikipedia no respondió."_s);
    }
}

TEST_F(LookupTest, TimeLimits)
{
    // A reply that comes after the response limit.
    ScriptedPeer slow([](const Request &) {
        Reply r = json(summaryJson("X", "Y"));
        r.delayMs = 3000;
        return r;
    });
    // The limits are connect, response and body, in milliseconds. The reply is held back for 3000
    // ms, so the 300 ms response limit has to end the wait; finishing under 2500 ms shows that the
    // lookup did not sit through the delay.
    service().setTimeLimitsForTests(2000, 300, 300);
    pointAt(slow.baseUrl());
    QElapsedTimer clock;
    clock.start();
    EXPECT_THROW(wait_task::wait(service().lookup(u"x"_s, u"es"_s)), LookupError);
    EXPECT_LT(clock.elapsed(), 2500);

    // A peer that accepts the connection and never answers the handshake.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    // Now the connect limit is the short one. With the other two at 5000 ms, ending under 2500 ms
    // shows that the TLS handshake counts towards the connect limit.
    service().setTimeLimitsForTests(300, 5000, 5000);
    pointAt(u"https://127.0.0.1:%1"_s.arg(silent.serverPort()));
    clock.restart();
    try {
        wait_task::wait(service().lookup(u"x"_s, u"es"_s));
        ADD_FAILURE() << "a silent peer gave a definition";
    } catch (const LookupError &e) {
        EXPECT_TRUE(e.message().startsWith(u"time-out: "_s)) << e.message().toStdString();
    }
    EXPECT_LT(clock.elapsed(), 2500);
}

// ---- the sheet ----------------------------------------------------------------

class DefinitionSheetTest : public UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        auto store = FileLibraryStore::at(test_env::freshDir(u"library"_s));
        controller = std::make_unique<NotesController>(store, Library::empty());
        // Five notebooks hold the same sentence, one more than the four hits a sheet shows, so the
        // cap on hits is really put to the test.
        for (int i = 0; i < 5; ++i) {
            NotebookPtr n = controller->addNotebook(u"Biología %1"_s.arg(i), 0xFF1B6E64, std::nullopt);
            controller->updateText(*n->pages.front(), u"La mitocondria produce energía."_s);
        }
        // Addresses are recorded instead of being opened in a browser; returning true reports a
        // successful launch.
        url_launcher::setLauncherForTests([this](const QUrl &url) {
            launched.append(url);
            return true;
        });
    }
    // Sheets are given the controller by reference, so they are closed before it is disposed of
    // and destroyed. The base class comes last because the window is still needed to reach the
    // overlay host.
    void TearDown() override
    {
        core::OverlayHost *host = core::OverlayHost::of(window.get());
        while (host->topModal())
            host->topModal()->close();
        url_launcher::setLauncherForTests({});
        DefinitionService::instance().setSitesForTests({});
        DefinitionService::instance().setCaCertificatesForTests({});
        controller->dispose();
        controller.reset();
        UiTest::TearDown();
    }

    // Opens the sheet for the text and waits until its lookup has ended.
    DefinitionSheet *open(ScriptedPeer &peer, const QString &text)
    {
        // The peer is captured by reference and must outlive the lookup. Every language goes to
        // the same address, with no "/es" or "/en" in front.
        DefinitionService::instance().setSitesForTests([&peer](const QString &) { return peer.baseUrl(); });
        DefinitionService::instance().setCaCertificatesForTests({tls_peer::testCertificate().certificate});
        (void)definitions::showDefinition(window.get(), *controller, text);
        DefinitionSheet *sheet = nullptr;
        test_env::waitUntil([&] {
            sheet = window->findChild<DefinitionSheet *>();
            // If the wait runs out, the sheet may still be null or its lookup running; callers
            // check for null before using it.
            return sheet && sheet->lookupState() != DefinitionSheet::LookupState::running;
        });
        // What the lookup put in the sheet is shown on a later turn of the
        // loop: wait until no widget of it is still waiting to be shown.
        if (sheet)
            test_env::waitUntil([&] {
                // A widget hidden on purpose carries the explicit show/hide attribute and does not
                // hold up the wait. One under a hidden parent is skipped too, since it could not
                // appear yet.
                for (QWidget *w : sheet->findChildren<QWidget *>())
                    if (!w->isVisible() && !w->testAttribute(Qt::WA_WState_ExplicitShowHide)
                        && w->parentWidget()->isVisible())
                        return false;
                return true;
            });
        return sheet;
    }

    // Counts the visible widgets with this object name. Hidden ones are left out, so 0 can mean
    // either absent or hidden.
    int shown(DefinitionSheet *sheet, const QString &name)
    {
        int n = 0;
        for (QWidget *w : sheet->findChildren<QWidget *>(name))
            n += w->isVisible();
        return n;
    }

    std::unique_ptr<NotesController> controller;
    // Filled by the launcher set in SetUp, in the order the addresses were opened.
    QList<QUrl> launched;
};

TEST_F(DefinitionSheetTest, ShowsTheFirstFourHitsBesideTheSummary)
{
    ScriptedPeer peer([](const Request &) {
        return json(summaryJson("Mitocondria", "Orgánulo celular.", "https://es.wikipedia.org/wiki/Mitocondria"));
    });
    // The quotes and the second line are there to show that the sheet cleans the selection before
    // looking it up.
    DefinitionSheet *sheet = open(peer, u"«Mitocondria»\notra línea"_s);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->term(), u"Mitocondria"_s);
    EXPECT_EQ(sheet->lookupState(), DefinitionSheet::LookupState::found);
    EXPECT_EQ(shown(sheet, u"definition-hit"_s), DefinitionSheet::maxHits);
    EXPECT_EQ(shown(sheet, u"definition-extract"_s), 1);
    auto *button = sheet->findChild<AppButton *>(u"definition-open"_s);
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    EXPECT_EQ(launched, QList<QUrl>{QUrl(u"https://es.wikipedia.org/wiki/Mitocondria"_s)});
}

TEST_F(DefinitionSheetTest, FailureNoneAndUnsafeAddresses)
{
    ScriptedPeer failing([](const Request &) { return json("{}", 500); });
    DefinitionSheet *sheet = open(failing, u"mitocondria"_s);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(shown(sheet, u"definition-failed"_s), 1);
    // The notes part is unaffected.
    EXPECT_EQ(shown(sheet, u"definition-hit"_s), 4);
    core::OverlayHost::of(window.get())->topModal()->close();
    // The closed sheet must be gone before the next open(), which would otherwise find it, see
    // that its lookup had ended and return the old sheet.
    test_env::waitUntil([&] { return !window->findChild<DefinitionSheet *>(); });

    // One letter: looked up, though the notes search finds nothing.
    ScriptedPeer missing([](const Request &) { return json("{}", 404); });
    sheet = open(missing, u"m"_s);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(shown(sheet, u"definition-none"_s), 1);
    EXPECT_EQ(shown(sheet, u"definition-hit"_s), 0);
    // The summary and the title search both get a 404. Even the one for the search counts as
    // nothing found, not as a failure.
    EXPECT_EQ(missing.requests().size(), 2);
    core::OverlayHost::of(window.get())->topModal()->close();
    test_env::waitUntil([&] { return !window->findChild<DefinitionSheet *>(); });

    // A page address that is not https is not offered.
    ScriptedPeer plainHttp([](const Request &) { return json(summaryJson("X", "Y", "http://example.org/x")); });
    sheet = open(plainHttp, u"mitocondria"_s);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->lookupState(), DefinitionSheet::LookupState::found);
    // The button must not exist at all, which is stricter than being hidden. The definition itself
    // is still accepted.
    EXPECT_EQ(sheet->findChild<AppButton *>(u"definition-open"_s), nullptr);
}

TEST_F(DefinitionSheetTest, NothingOpensForAnEmptyTerm)
{
    // The text cleans down to an empty term. Waiting for the task also shows that it ends by
    // itself, with no sheet for anyone to close.
    wait_task::wait(definitions::showDefinition(window.get(), *controller, u"  ¿?  "_s));
    EXPECT_EQ(core::OverlayHost::of(window.get())->modalCount(), 0);
}

TEST_F(DefinitionSheetTest, SelectedTextOffersDefinir)
{
    auto *label = new QLabel(u"La mitocondria produce energía. ¿?"_s);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto *area = place(new DefinableArea(*controller, label), QRect(0, 0, 400, 100));
    const auto actions = [&](int start, int length) {
        label->setSelection(start, length);
        // The caller owns the menu. The action texts are copied out before it is destroyed on
        // return.
        std::unique_ptr<QMenu> menu(area->_menuFor(label, QPoint()));
        QStringList names;
        for (QAction *a : menu->actions())
            names << a->text();
        return names;
    };
    // Characters 3 to 13 are "mitocondria".
    EXPECT_TRUE(actions(3, 11).contains(u"Definir"_s));
    EXPECT_EQ(area->selectedText(), u"mitocondria"_s);
    // Characters 32 and 33 are "¿?", which leave an empty term, so the entry is not offered.
    EXPECT_FALSE(actions(32, 2).contains(u"Definir"_s));

    // "Definir" opens the sheet for the selection.
    ScriptedPeer peer([](const Request &) { return json(summaryJson("Mitocondria", "Orgánulo.")); });
    DefinitionService::instance().setSitesForTests([&peer](const QString &) { return peer.baseUrl(); });
    DefinitionService::instance().setCaCertificatesForTests({tls_peer::testCertificate().certificate});
    // The last call to actions() left the marks selected, so the word has to be selected again
    // before the menu is built.
    label->setSelection(3, 11);
    std::unique_ptr<QMenu> menu(area->_menuFor(label, QPoint()));
    // Relies on "Definir" being the last entry; an action added after it would be triggered
    // instead.
    menu->actions().last()->trigger();
    DefinitionSheet *sheet = nullptr;
    ASSERT_TRUE(test_env::waitUntil([&] { return (sheet = window->findChild<DefinitionSheet *>()) != nullptr; }));
    EXPECT_EQ(sheet->term(), u"mitocondria"_s);
}

TEST_F(DefinitionSheetTest, ScreenshotsInBothThemesAndLanguages)
{
    // The images go under the directory named by VELORA_TEST_BIN, which has to be set for this
    // test.
    const QString dir = qEnvironmentVariable("VELORA_TEST_BIN") + u"/screenshots/library"_s;
    ASSERT_TRUE(QDir().mkpath(dir));
    ScriptedPeer peer([](const Request &) {
        return json(summaryJson("Mitocondria",
                                "La mitocondria es un orgánulo celular que proporciona la mayor parte de la energía "
                                "necesaria para la actividad celular mediante la respiración celular.",
                                "https://es.wikipedia.org/wiki/Mitocondria"));
    });
    ScriptedPeer failing([](const Request &) { return json("{}", 500); });
    // Two themes, two languages and two outcomes make eight images, with names such as
    // definition_found_dark_en.png.
    for (const bool dark : {false, true}) {
        for (const char *lang : {"es", "en"}) {
            // Theme and language are set before the sheet is opened, so it is built with them from
            // the start.
            theme::install(dark ? theme::buildDarkTheme() : theme::buildLightTheme(), false);
            app_language::appLanguage().setValue(QLatin1String(lang));
            for (ScriptedPeer *p : {&peer, &failing}) {
                window->resize(760, 900);
                DefinitionSheet *sheet = open(*p, u"mitocondria"_s);
                ASSERT_NE(sheet, nullptr);
                // The layout has to come to rest before the check for cut-off text and the grab,
                // or both could see a half-finished sheet.
                settle();
                const QString file = u"%1/definition_%2_%3_%4.png"_s.arg(
                    dir, p == &peer ? u"found"_s : u"failed"_s, dark ? u"dark"_s : u"light"_s, QLatin1String(lang));
                EXPECT_TRUE(nothingCutOff(window.get()));
                EXPECT_TRUE(window->grab().toImage().save(file)) << file.toStdString();
                EXPECT_EQ(shown(sheet, p == &peer ? u"definition-extract"_s : u"definition-failed"_s), 1);
                core::OverlayHost::of(window.get())->topModal()->close();
                ASSERT_TRUE(test_env::waitUntil([&] { return !window->findChild<DefinitionSheet *>(); }));
            }
        }
    }
}

} // namespace
