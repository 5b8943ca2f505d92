// A stand-in application library for the road through the real program: the
// program loads it through VELORA_APP_LIBRARY, it starts the real application
// library (data/app.so, which it links), and then does what a person does on
// the screen, by the widgets' identifiers, taking screenshots on the way.
//
//   VELORA_ROAD_SCRIPT    "first" (setup with an account, then the profile),
//                         "second" (home, still signed in), "preparation"
//                         (a study preparation followed from home), "reading"
//                         (a prepared page read with its study panel),
//                         "received" (a quiz received in a package, then the
//                         notebook read at night), "math-practice" (practice
//                         and the check of one's own work from the study tab's
//                         math screen), "class-notes" (class notes and gaps
//                         from the transcript sheet), "desktop" (the
//                         library, a notebook with "Trazo a texto", a PDF,
//                         desktop keys and a wrong password, with the window
//                         resized on the way), "in-use" (what a program
//                         shows on a library another one holds), "laptop"
//                         (laptop_road.cpp) or "quit"
//   VELORA_ROAD_USER      "name:password" of the account the preparation uses
//   VELORA_ROAD_REPORT    file that receives "key=value" lines as it goes
//   VELORA_ROAD_CONTINUE  file whose appearance lets the first road end
//   VELORA_ROAD_SHOTS     folder for the screenshots
//   VELORA_ROAD_RESIZE    "<width>x<height>" the desktop road makes the
//                         window before it gives it its first size again
//   VELORA_ROAD_PDF       where the desktop road saves its PDF, and the PDF
//                         the laptop road imports
//   VELORA_ROAD_LOOK      the laptop road's size and look, in its screenshots' names
#include "road_steps.h"

#include "account_service.h"
#include "screens/study/class_notes.h"
#include "channel/app_entry.h"
#include "controller.h"
#include "core/json_read.h"
#include "file_dialogs.h"
#include "screens/home/home_screen.h"
#include "package_files.h"
#include "screens/share/share_flow.h"
#include "share_package.h"
#include "screens/editor/editor_screen.h"
#include "study/preparation_jobs.h"
#include "screens/study/preparation_progress.h"
#include "study_repository.h"
#include "ui/components/app_card.h"
#include "ui/components/inline_message.h"
#include "ui/components/snack_bar.h"
#include "ui/components/app_text.h"
#include "onboarding/setup_screen.h"
#include "screens/account/profile_screen.h"
#include "screens/account/sign_in_dialog.h"
#include "ui/components/app_text_field.h"
#include "ui/components/segmented_pills.h"
#include "ui/components/status_pill.h"
#include "ui/components/text_button.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QProcess>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QCoroTask>
#include <QCoroTimer>

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>

namespace {

using namespace road_steps;

QCoro::Task<> type(const char *key, const char *utf8)
{
    auto *field = co_await shownAs<AppTextField>(key);
    // Key by key, as a keyboard sends them (the test library's own typing
    // knows ASCII only).
    for (const QChar c : QString::fromUtf8(utf8)) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(field->editor(), &press);
        QApplication::sendEvent(field->editor(), &release);
    }
}

SetupScreen *setup() { return mainWindow->findChild<SetupScreen *>(); }

QCoro::Task<> step(int index)
{
    const auto reached = [index] { return setup() && setup()->step() == index; };
    if (!co_await until(reached, 20000))
        throw Failure("setup did not reach step " + std::to_string(index));
}

QCoro::Task<> next(int to)
{
    co_await tap("setup-next");
    co_await step(to);
}

// From the account step back to the language, and forward again with these choices.
QCoro::Task<> accountStepIn(const char *language, const char *look)
{
    const QByteArray languageKey = QByteArray("setup-language-") + language;
    const QByteArray lookKey = QByteArray("setup-appearance-") + look;
    while (setup()->step() > 0) {
        const int from = setup()->step();
        co_await tap("setup-back");
        co_await step(from - 1);
    }
    co_await tap(languageKey.constData());
    co_await next(1);
    co_await next(2);
    co_await tap(lookKey.constData());
    co_await next(3);
}

const std::pair<const char *, const char *> kLooks[] = {{"es", "light"}, {"es", "dark"}, {"en", "dark"}, {"en", "light"}};

QString shotName(const char *what, const char *language, const char *look)
{
    return QStringLiteral("%1-%2-%3").arg(QLatin1String(what), QLatin1String(look), QLatin1String(language));
}

QCoro::Task<> profileIn(const char *language, const char *look)
{
    auto *languages = co_await shownAs<SegmentedPillsBase>("profile-language");
    co_await click(languages->segment(qstrcmp(language, "es") == 0 ? 0 : 1));
    auto *looks = co_await shownAs<SegmentedPillsBase>("profile-appearance");
    co_await click(looks->segment(qstrcmp(look, "light") == 0 ? 1 : 2));
}

QScrollArea *scrollAreaOf(QWidget *w)
{
    for (QWidget *p = w; p; p = p->parentWidget())
        if (auto *area = qobject_cast<QScrollArea *>(p))
            return area;
    throw Failure("not in a scrolling page");
}

QCoro::Task<QString> statusShown()
{
    auto *pill = co_await shownAs<StatusPill>("profile-status");
    co_return pill->shownLabel();
}

QCoro::Task<> firstRoad()
{
    co_await shown("setup");
    co_await step(0);
    co_await next(1);
    co_await next(2);
    co_await next(3);
    for (const auto &[language, look] : kLooks) {
        co_await accountStepIn(language, look);
        co_await shown("signed-out");
        const QString name = shotName("account-step-signed-out", language, look);
        co_await shot(name);
    }
    co_await accountStepIn("es", "light");

    // Create the account from the account step, opening the privacy policy on the way.
    co_await tap("setup-register");
    co_await shown("sign-in-dialog");
    co_await type("sign-in-name", "Lucía Ferrer");
    co_await type("sign-in-username", "lucia");
    co_await type("sign-in-password", "lucia-password-1");
    auto *terms = co_await shownAs<TermsCheckbox>("terms-checkbox");
    co_await click(terms, terms->linkRect().center().toPoint());
    co_await click(terms, terms->boxRect().center().toPoint());
    if (!terms->value())
        throw Failure("the terms box is not ticked");
    const QString dialogShot = shotName("account-step-dialog", "es", "light");
    co_await shot(dialogShot);
    co_await tap("sign-in-submit");
    co_await shown("signed-in", 60000);
    const auto dialogGone = [] { return mainWindow->findChild<SignInDialog *>() == nullptr; };
    if (!co_await until(dialogGone, 60000))
        throw Failure("the sign-in dialog stayed open");
    report(QStringLiteral("registered=1"));
    for (const auto &[language, look] : kLooks) {
        co_await accountStepIn(language, look);
        co_await shown("signed-in");
        const QString name = shotName("account-step-signed-in", language, look);
        co_await shot(name);
    }
    co_await accountStepIn("es", "light");

    // On to home, and the profile.
    co_await next(4);
    co_await tap("setup-explore");
    co_await shown("main-pages", 30000);
    co_await tap("tour-profile-tab");
    const AccountService &account = AccountService::instance();
    const QString status = co_await statusShown();
    report(QStringLiteral("status=") + status);
    report(QStringLiteral("owner=%1").arg(account.isOwner()));
    report(QStringLiteral("approved=%1").arg(account.approved()));
    QWidget *administration = co_await shown("profile-admin");
    report(QStringLiteral("administration=%1").arg(administration != nullptr));
    for (const auto &[language, look] : kLooks) {
        co_await profileIn(language, look);
        // The head of the profile, then its owner's section.
        QScrollArea *page = scrollAreaOf(co_await shown("profile-status"));
        page->verticalScrollBar()->setValue(0);
        const QString name = shotName("profile-owner", language, look);
        co_await shot(name);
        page->ensureWidgetVisible(co_await shown("profile-admin"), 0, 0);
        const QString end = shotName("profile-owner-administration", language, look);
        co_await shot(end);
    }
    co_await profileIn("es", "light");

    // Another window takes the focus, as when the person went on elsewhere;
    // the window comes forward again when another program is started on the
    // same library.
    if (auto *home = mainWindow->findChild<HomeScreen *>())
        co_await home->controller().flush();
    static QPointer<QWidget> elsewhere = new QWidget;
    elsewhere->setWindowTitle(QStringLiteral("elsewhere"));
    elsewhere->resize(300, 200);
    elsewhere->show();
    elsewhere->activateWindow();
    const auto away = [] { return elsewhere->isActiveWindow() && !mainWindow->isActiveWindow(); };
    report(QStringLiteral("away=%1").arg(co_await until(away, 10000)));
    auto *watch = new QTimer(elsewhere);
    QObject::connect(watch, &QTimer::timeout, watch, [watch] {
        if (mainWindow && mainWindow->isActiveWindow()) {
            report(QStringLiteral("forward=1"));
            watch->stop();
        }
    });
    watch->start(50);

    // The test looks at the server while the program still runs.
    report(QStringLiteral("waiting"));
    const auto goOn = [] { return QFileInfo::exists(qEnvironmentVariable("VELORA_ROAD_CONTINUE")); };
    const bool goingOn = co_await until(goOn, 300000);
    delete elsewhere; // (the program ends with its last window)
    if (!goingOn)
        throw Failure("no word to go on");
}

QCoro::Task<> secondRoad()
{
    co_await shown("main-pages", 30000);
    report(QStringLiteral("home=%1").arg(mainWindow->findChild<SetupScreen *>() == nullptr));
    co_await tap("tour-profile-tab");
    const AccountService &account = AccountService::instance();
    // The stored session is taken at once; the refresh that follows asks the server.
    co_await shown("profile-status");
    const auto approved = [&account] { return account.approved(); };
    if (!co_await until(approved, 30000))
        throw Failure("not signed in and approved");
    const QString status = co_await statusShown();
    report(QStringLiteral("status=") + status);
    report(QStringLiteral("owner=%1").arg(account.isOwner()));
    const QString name = shotName("second-run-profile", "es", "light");
    co_await shot(name);
}

// A preparation of the first notebook's pages followed through home: the
// banner on every tab (and in each look on the profile), the "Preparación"
// screen, a stop and "Continuar", back home until it is done and announced,
// and the banner closed. The job is started here as the study screen will
// start it.
QCoro::Task<> preparationRoad()
{
    co_await shown("main-pages", 30000);
    const QStringList user = qEnvironmentVariable("VELORA_ROAD_USER").split(u':');
    co_await AccountService::instance().login(user.value(0), user.value(1));
    auto *home = mainWindow->findChild<HomeScreen *>();
    if (!home)
        throw Failure("no home view");
    NotesController &controller = home->controller();
    const NotebookPtr book = controller.library().notebooks.at(0);
    const StudySource source(book->id, book->title, book->pages);
    StudyRepository &repository = StudyRepository::of(controller);
    json::Array pages;
    int expected = 0;
    for (const NotePagePtr &page : book->pages) {
        json::Object pageSource = StudyRepository::source(*page, page->allText());
        expected += repository.pendingRequests(pageSource);
        pages.push_back(std::move(pageSource));
    }
    expected += repository.pendingConnections(source, pages);
    report(QStringLiteral("expected=%1").arg(expected));
    PreparationJobs &jobs = PreparationJobs::of(controller);
    static std::optional<QCoro::Task<PreparationJobPtr>> run;
    run.emplace(jobs.start(QStringLiteral("Quiz"), repository, expected, source, pages));
    const auto status = [&jobs](JobStatus s) { return [&jobs, s] { return jobs.job() && jobs.job()->status == s; }; };

    // The banner over every tab.
    for (const char *tab : {"home-tab-notes", "tour-study-tab", "tour-profile-tab"}) {
        co_await tap(tab);
        co_await shown("preparation-indicator");
        const QString name = QStringLiteral("road-banner-running-%1").arg(QLatin1String(tab));
        co_await shot(name);
    }
    for (const auto &[language, look] : kLooks) {
        co_await profileIn(language, look);
        co_await shown("preparation-indicator");
        const QString name = shotName("road-banner-running-profile", language, look);
        co_await shot(name);
    }
    co_await profileIn("es", "light");
    auto *indicator = mainWindow->findChild<PreparationIndicator *>();
    const auto spanish = [indicator] { return indicator->shownText().startsWith(QStringLiteral("Preparando")); };
    co_await until(spanish, 5000); // the language change reaches the banner with its next refresh
    report(QStringLiteral("banner=") + indicator->shownText());

    // A tap opens the screen; stop, then go on.
    co_await tap("preparation-indicator");
    co_await shown("preparation-view");
    const QString runningShot = QStringLiteral("road-screen-running");
    co_await shot(runningShot);
    co_await tap("preparation-stop");
    const auto stopped = status(JobStatus::stopped);
    if (!co_await until(stopped, 60000))
        throw Failure("the job did not stop");
    auto *message = co_await shownAs<InlineMessage>("preparation-message");
    report(QStringLiteral("stopped-after=%1").arg(jobs.job()->doneRequests));
    const QString stoppedShot = QStringLiteral("road-screen-stopped");
    co_await shot(stoppedShot);
    if (!message->actionButton())
        throw Failure("no Continuar on the stopped job");
    co_await click(message->actionButton());
    const auto running = status(JobStatus::running);
    if (!co_await until(running, 20000))
        throw Failure("Continuar did not start the job again");
    report(QStringLiteral("retry-expects=%1").arg(jobs.job()->requestCount));
    const QString againShot = QStringLiteral("road-screen-continued");
    co_await shot(againShot);

    // Back to work while it runs; it ends with the home message.
    co_await tap("preparation-keep-using");
    co_await shown("main-pages");
    const auto done = status(JobStatus::done);
    if (!co_await until(done, 240000))
        throw Failure("the job did not finish");
    const auto snackShown = [] { return mainWindow->findChild<SnackBar *>() != nullptr; };
    if (!co_await until(snackShown, 5000))
        throw Failure("no home message");
    report(QStringLiteral("message=") + mainWindow->findChild<SnackBar *>()->messageText()->text());
    report(QStringLiteral("banner-done=") + indicator->shownText());
    const QString doneShot = QStringLiteral("road-home-done-message");
    co_await shot(doneShot);
    const QString bannerDoneShot = QStringLiteral("road-banner-done");
    co_await shot(bannerDoneShot);

    // "Abrir" on the message opens the set (a quiz as the game, any other in
    // the material viewer); the banner goes.
    const QByteArray page = jobs.job()->activity == QLatin1String("Quiz") ? "quiz-game" : "study-material";
    co_await click(mainWindow->findChild<SnackBar *>()->actionButton());
    co_await shown(page.constData());
    const QString viewerShot = QStringLiteral("road-material-opened");
    co_await shot(viewerShot);
    const auto hidden = [indicator] { return !indicator->isVisible(); };
    if (!co_await until(hidden, 5000))
        throw Failure("the banner stayed");
    report(QStringLiteral("dismissed=%1").arg(jobs.job()->dismissed));
    co_await tap((page + "-back").constData());
    co_await shown("main-pages");
    const QString closedShot = QStringLiteral("road-banner-closed");
    co_await shot(closedShot);
    co_await controller.flush();
}

// Prepares the first page, then reads the notebook from the library with the
// page study panel: the first page's material, the second page's offer to
// prepare it, the night tint, and back to the editor on the page read last.
QCoro::Task<> readingRoad()
{
    co_await shown("main-pages", 30000);
    const QStringList user = qEnvironmentVariable("VELORA_ROAD_USER").split(u':');
    co_await AccountService::instance().login(user.value(0), user.value(1));
    auto *home = mainWindow->findChild<HomeScreen *>();
    if (!home)
        throw Failure("no home view");
    NotesController &controller = home->controller();
    const NotebookPtr book = controller.library().notebooks.at(0);
    const StudySource source(book->id, book->title, book->pages);
    StudyRepository &repository = StudyRepository::of(controller);
    json::Array pages;
    pages.push_back(StudyRepository::source(*book->pages[0], book->pages[0]->allText()));
    PreparationJobs &jobs = PreparationJobs::of(controller);
    static std::optional<QCoro::Task<PreparationJobPtr>> run;
    run.emplace(jobs.start(QStringLiteral("Resumen"), repository, 1, source, pages));
    const auto done = [&jobs] { return jobs.job() && jobs.job()->status == JobStatus::done; };
    if (!co_await until(done, 120000))
        throw Failure("the page was not prepared");

    co_await tap("notebook-open");
    co_await tap("tour-read");
    co_await shown("reading-pages");
    co_await shot(QStringLiteral("road-reading"));
    co_await tap("reading-study");
    co_await shown("reading-summary");
    report(QStringLiteral("summary=1"));
    co_await shot(QStringLiteral("road-reading-panel"));
    QWidget *screen = co_await shown("reading-screen");
    QTest::keyClick(screen, Qt::Key_Right);
    co_await shown("reading-prepare");
    report(QStringLiteral("empty=1"));
    co_await shot(QStringLiteral("road-reading-empty"));
    co_await tap("reading-tint");
    co_await tap("reading-tint-night");
    const auto night = [&controller] { return controller.library().readingTint == QLatin1String("night"); };
    co_await until(night, 5000);
    report(QStringLiteral("tint=") + controller.library().readingTint);
    co_await shot(QStringLiteral("road-reading-night"));
    QTest::keyClick(screen, Qt::Key_Escape);
    co_await shown("editor-app-bar");
    auto *editor = mainWindow->findChild<EditorScreen *>();
    const auto onSecond = [editor, book] { return editor && editor->_page == book->pages[1]; };
    if (!co_await until(onSecond, 10000))
        throw Failure("the editor is not on the page read last");
    report(QStringLiteral("back-on=2"));
    co_await shot(QStringLiteral("road-reading-back"));
    co_await controller.flush();
}

// A quiz of the first page, prepared and then sent back as Ana's package:
// received as the program receives a file, found under "Recibidos" and opened
// as the quiz game with its header on the accent; then the notebook is read
// with the study chip on, at night, and left with Escape.
QCoro::Task<> receivedRoad()
{
    co_await shown("main-pages", 30000);
    const QStringList user = qEnvironmentVariable("VELORA_ROAD_USER").split(u':');
    co_await AccountService::instance().login(user.value(0), user.value(1));
    auto *home = mainWindow->findChild<HomeScreen *>();
    if (!home)
        throw Failure("no home view");
    NotesController &controller = home->controller();
    const NotebookPtr book = controller.library().notebooks.at(0);
    const StudySource source(book->id, book->title, book->pages);
    StudyRepository &repository = StudyRepository::of(controller);
    json::Array pages;
    pages.push_back(StudyRepository::source(*book->pages[0], book->pages[0]->allText()));
    PreparationJobs &jobs = PreparationJobs::of(controller);
    static std::optional<QCoro::Task<PreparationJobPtr>> run;
    run.emplace(jobs.start(QStringLiteral("Quiz"), repository, 1, source, pages));
    const auto done = [&jobs] { return jobs.job() && jobs.job()->status == JobStatus::done; };
    if (!co_await until(done, 120000) || !jobs.job()->result)
        throw Failure("the quiz was not prepared");
    const json::Object prepared = *jobs.job()->result;
    jobs.job()->dismissed = true;
    jobs.dismiss();

    const QString file = QFileInfo(qEnvironmentVariable("VELORA_ROAD_REPORT")).absolutePath()
                         + QStringLiteral("/de-ana.velora");
    const QString sender = QStringLiteral("Ana");
    co_await share_package::writeMaterialPackage(prepared, file, sender);
    PackageFiles::instance().incomingPath = file;
    const std::optional<QString> incoming = co_await PackageFiles::instance().takeIncoming();
    if (!incoming)
        throw Failure("the package was not taken in");
    static std::optional<QCoro::Task<void>> receiving;
    receiving.emplace(share_flow::receivePackage(home, controller, *incoming));
    co_await shown("package-preview");
    co_await shot(QStringLiteral("road-received-preview"));
    co_await tap("package-add");
    QString receivedId;
    const auto arrived = [&controller, &receivedId] {
        for (const json::Value &v : controller.library().studySets)
            if (const json::Object *set = v.if_object())
                if (const json::Value *r = set->if_contains("received"); r && r->is_object())
                    receivedId = json::qstr(set->at("id").as_string());
        return !receivedId.isEmpty();
    };
    if (!co_await until(arrived, 20000))
        throw Failure("the package added nothing");

    // The message of what was added goes by itself (it covers the foot of
    // the window, where the group can lie).
    report(QStringLiteral("added=") + (mainWindow->findChild<SnackBar *>()
                                           ? mainWindow->findChild<SnackBar *>()->messageText()->text()
                                           : QString()));
    const auto noMessage = [] {
        const auto bars = mainWindow->findChildren<SnackBar *>();
        return std::none_of(bars.begin(), bars.end(), [](SnackBar *b) { return b->isVisible(); });
    };
    if (!co_await until(noMessage, 30000))
        throw Failure("the message stayed");
    co_await tap("tour-study-tab");
    co_await shot(QStringLiteral("road-received-hub"));
    QWidget *bucket = co_await shown("bucket-received");
    reveal(bucket);
    co_await shot(QStringLiteral("road-received-bucket"));
    auto *bucketCard = qobject_cast<AppCard *>(bucket);
    co_await click(bucketCard ? bucketCard->pressable() : bucket);
    co_await shown("study-material-list");
    co_await shot(QStringLiteral("road-received-list"));
    const QByteArray tileKey = ("material-" + receivedId).toUtf8();
    QWidget *tile = co_await shown(tileKey.constData());
    reveal(tile);
    auto *tileCard = tile->findChild<AppCard *>();
    co_await click(tileCard ? tileCard->pressable() : tile);
    co_await shown("quiz-game");
    auto *note = co_await shownAs<InlineMessage>("material-received");
    report(QStringLiteral("received-note=") + note->messageText()->shownText());
    co_await shot(QStringLiteral("road-received-quiz"));
    co_await tap("quiz-game-back");
    co_await tap("study-material-list-back");
    co_await tap("home-tab-notes");

    co_await tap("notebook-open");
    co_await tap("tour-read");
    co_await shown("reading-pages");
    co_await tap("reading-study");
    co_await shown("reading-summary");
    co_await shot(QStringLiteral("road-reading-study"));
    co_await tap("reading-tint");
    co_await tap("reading-tint-night");
    const auto night = [&controller] { return controller.library().readingTint == QLatin1String("night"); };
    co_await until(night, 5000);
    co_await shot(QStringLiteral("road-reading-night"));
    QWidget *screen = co_await shown("reading-screen");
    QTest::keyClick(screen, Qt::Key_Escape);
    co_await shown("editor-app-bar");
    report(QStringLiteral("back=1"));
    co_await controller.flush();
}

// Keys as a keyboard sends them to a text field's editor.
void pressKey(QWidget *editor, Qt::Key key)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(editor, &press);
    QApplication::sendEvent(editor, &release);
}

// The one visible widget with the identifier inside the one named outer.
QCoro::Task<QWidget *> within(const char *outer, const char *key)
{
    QWidget *parent = co_await shown(outer);
    for (QWidget *w : parent->findChildren<QWidget *>(QString::fromLatin1(key)))
        if (w->isVisible())
            co_return w;
    throw Failure(std::string("not shown in ") + outer + ": " + key);
}

// A card's own pressable area, as a finger meets it; a screen that rebuilds
// meanwhile (a library save) is met again.
QCoro::Task<> tapCard(const char *key)
{
    for (int attempt = 0;; ++attempt) {
        auto *card = co_await shownAs<AppCard>(key);
        if (!card->pressable())
            throw Failure(std::string("not a card to tap: ") + key);
        bool gone = false;
        try {
            co_await click(card->pressable());
        } catch (const Failure &) {
            if (attempt == 4)
                throw;
            gone = true;
        }
        if (!gone)
            co_return;
    }
}

// A segment of a segmented control, met again as tapCard does.
QCoro::Task<> tapSegment(const char *key, int index)
{
    for (int attempt = 0;; ++attempt) {
        auto *pills = co_await shownAs<SegmentedPillsBase>(key);
        bool gone = false;
        try {
            co_await click(pills->segment(index));
        } catch (const Failure &) {
            if (attempt == 4)
                throw;
            gone = true;
        }
        if (!gone)
            co_return;
    }
}

// The window at 1200 and at 480 logical pixels wide, one screenshot each.
QCoro::Task<> shotsAtBothWidths(const QString &name)
{
    const QSize before = mainWindow->size();
    for (const int width : {1200, 480}) {
        mainWindow->resize(width, 1000);
        const QString file = name + (width > 600 ? QStringLiteral("-wide") : QStringLiteral("-narrow"));
        co_await shot(file);
    }
    mainWindow->resize(before);
}

// From the study tab to the math screen: practice on its first exercise
// (create, a solution shown, one's own resolution checked with the LaTeX
// keyboard), then "Mi error" on a typed statement.
QCoro::Task<> mathPracticeRoad()
{
    co_await shown("main-pages", 30000);
    const QStringList user = qEnvironmentVariable("VELORA_ROAD_USER").split(u':');
    co_await AccountService::instance().login(user.value(0), user.value(1));
    auto *home = mainWindow->findChild<HomeScreen *>();
    if (!home)
        throw Failure("no home view");
    NotesController &controller = home->controller();

    co_await tap("tour-study-tab");
    co_await tapCard("tool-functions");
    co_await shown("math-study-screen");
    report(QStringLiteral("step=study"));
    co_await tapSegment("math-study-tabs", 2);
    co_await tapCard("math-item-0");
    co_await shown("math-practice-screen");
    report(QStringLiteral("step=practice"));
    co_await shotsAtBothWidths(QStringLiteral("road-practice-empty"));
    co_await tap("math-practice-create");
    co_await shown("math-practice-2", 60000);
    report(QStringLiteral("cards=3"));
    co_await click(co_await within("math-practice-0", "math-practice-reveal"));
    co_await within("math-practice-0", "math-exercise");
    report(QStringLiteral("revealed=1"));
    co_await shotsAtBothWidths(QStringLiteral("road-practice-solution"));

    // The second exercise's resolution, typed with the keyboard's fraction key.
    co_await click(co_await within("math-practice-1", "math-practice-check"));
    co_await shown("math-mistake-screen");
    report(QStringLiteral("step=mistake"));
    auto *work = co_await shownAs<AppTextField>("math-check-work");
    co_await click(work->editor());
    co_await type("math-check-work", "3x = 8 + 2"); // a slip in the sign
    pressKey(work->editor(), Qt::Key_Return);
    co_await type("math-check-work", "x = ");
    co_await click(co_await within("math-check-keyboard", "latex-key-0"));
    co_await type("math-check-work", "6");
    pressKey(work->editor(), Qt::Key_Right);
    pressKey(work->editor(), Qt::Key_Right);
    co_await type("math-check-work", "3");
    pressKey(work->editor(), Qt::Key_Right); // out of the denominator
    pressKey(work->editor(), Qt::Key_Return);
    co_await type("math-check-work", "x = 2");
    report(QStringLiteral("work=") + work->text().replace(u'\n', QStringLiteral("\\n")));
    co_await tap("math-check-send");
    auto *verdict = co_await shownAs<StatusPill>("math-check-verdict");
    report(QStringLiteral("verdict=") + verdict->shownLabel());
    co_await shotsAtBothWidths(QStringLiteral("road-mistake-result"));

    // Back to the math screen's "Mi error" tab, on a statement typed by hand.
    co_await tap("math-mistake-back");
    co_await tap("math-practice-back");
    co_await tapSegment("math-study-tabs", 3);
    report(QStringLiteral("step=check-tab"));
    co_await type("math-check-statement", "Resuelve 5x - 2 = 13.");
    co_await type("math-check-work", "5x = 15");
    auto *field = co_await shownAs<AppTextField>("math-check-work");
    pressKey(field->editor(), Qt::Key_Return);
    co_await type("math-check-work", "x = 3");
    co_await tap("math-check-send");
    const auto typedVerdict = [] {
        auto *pill = mainWindow->findChild<StatusPill *>(QStringLiteral("math-check-verdict"));
        return pill && pill->isVisible();
    };
    if (!co_await until(typedVerdict, 60000))
        throw Failure("no verdict on the typed statement");
    report(QStringLiteral("typed-verdict=") + mainWindow->findChild<StatusPill *>(QStringLiteral("math-check-verdict"))->shownLabel());
    co_await shotsAtBothWidths(QStringLiteral("road-check-tab-result"));
    co_await controller.flush();
}

// Class notes and the gaps of the first page, from the transcript sheet of
// the notebook's recording: each new page follows the first and is shown. A
// recording without a transcript is transcribed first, by the real service,
// as the player bar's transcribe button does.
QCoro::Task<> classNotesRoad()
{
    co_await shown("main-pages", 30000);
    const QStringList user = qEnvironmentVariable("VELORA_ROAD_USER").split(u':');
    co_await AccountService::instance().login(user.value(0), user.value(1));
    auto *home = mainWindow->findChild<HomeScreen *>();
    if (!home)
        throw Failure("no home view");
    NotesController &controller = home->controller();
    const NotebookPtr book = controller.library().notebooks.at(0);
    const NotePagePtr first = book->pages.at(0);
    const QString suffix = QStringLiteral("_%1_%2").arg(controller.library().appLanguage, controller.library().appAppearance);
    co_await tap("notebook-open");
    co_await shown("editor-app-bar");
    QPointer<EditorScreen> editor = mainWindow->findChild<EditorScreen *>();
    if (!editor || editor->_page != first)
        throw Failure("the editor is not on the first page");
    const auto position = [book](const NotePagePtr &page) {
        return int(std::find(book->pages.begin(), book->pages.end(), page) - book->pages.begin());
    };
    const auto madeFrom = [&editor, first] { return editor && editor->_page != first; };

    // The notebook's recording as it is now (its transcript set when ready).
    const QString recordingId = book->recordings.at(0).id;
    const auto recording = [book, recordingId]() -> const AudioRecording & {
        for (const AudioRecording &r : book->recordings)
            if (r.id == recordingId)
                return r;
        throw Failure("the recording is gone");
    };
    if (recording().transcript.empty()) {
        (void)editor->_transcribe(recording());
        const auto transcribed = [&recording] { return !recording().transcript.empty(); };
        if (!co_await until(transcribed, 300000))
            throw Failure("the recording was not transcribed");
        report(QStringLiteral("transcribed=%1").arg(recording().transcript.size()));
    }

    // The transcript sheet, as the player bar's transcript button opens it.
    (void)editor->_showTranscript(recording());
    co_await shown("transcript-sheet");
    co_await shot(QStringLiteral("road-transcript-sheet") + suffix);
    co_await tap("transcript-class-notes");
    if (!co_await until(madeFrom, 60000))
        throw Failure("no class notes page shown");
    report(QStringLiteral("notes-at=%1").arg(position(editor->_page)));
    report(QStringLiteral("notes-title=") + editor->_page->title);
    co_await shot(QStringLiteral("road-class-notes-page") + suffix);

    editor->_select(first);
    (void)editor->_showTranscript(recording());
    co_await tap("transcript-complete-notes");
    auto *sheet = co_await shownAs<GapsSheet>("gaps-sheet");
    report(QStringLiteral("gaps=%1").arg(sheet->gaps.size()));
    if (!sheet->gaps.empty() && sheet->gaps[0].is_object())
        report(QStringLiteral("gap-left=") + json_read::stringIfText(sheet->gaps[0].get_object(), "point"));
    co_await tap("gap-row-0");
    co_await shot(QStringLiteral("road-gaps-sheet") + suffix);
    co_await tap("gaps-add");
    if (!co_await until(madeFrom, 60000))
        throw Failure("no gaps page shown");
    report(QStringLiteral("gaps-at=%1").arg(position(editor->_page)));
    report(QStringLiteral("gaps-lines=%1").arg(editor->_page->recognizedText.count(QStringLiteral("\n• "))));
    co_await shot(QStringLiteral("road-gaps-page") + suffix);
    co_await controller.flush();
}

// ---- the desktop road ----

// A person's hand on the X server: the pointer and the keyboard go through
// the display as real input does.
void pointAt(QWidget *w)
{
    const QPoint at = w->mapToGlobal(w->rect().center());
    xdo({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())});
}

// A click of the pointer's button on the widget once it has stopped moving.
QCoro::Task<> press(QWidget *w, int button = 1)
{
    QPointer<QWidget> target(w);
    const std::string name = w->objectName().toStdString();
    QPoint where = w->mapToGlobal(QPoint());
    for (int i = 0; i < 60 && target; ++i) {
        co_await QCoro::sleepFor(80ms);
        if (!target)
            break;
        const QPoint now = target->mapToGlobal(QPoint());
        if (now == where && target->isVisible())
            break;
        where = now;
    }
    if (!target || !target->isVisible())
        throw Failure("gone before the click: " + name);
    pointAt(target);
    xdo({QStringLiteral("click"), QString::number(button)});
}

QCoro::Task<> pressNamed(const char *key) { co_await press(co_await shown(key)); }

void keys(const QString &combination) { xdo({QStringLiteral("key"), combination}); }

// Clicks into the field and types on the keyboard.
QCoro::Task<> typeInto(const char *key, const QByteArray &text)
{
    auto *field = co_await shownAs<AppTextField>(key);
    reveal(field);
    co_await press(field->editor());
    const auto focused = [field] { return field->editor()->hasFocus(); };
    if (!co_await until(focused, 10000))
        throw Failure(std::string("no focus in ") + key);
    xdo({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("10"), QString::fromUtf8(text)});
    const auto typed = [field, text] { return field->text() == QString::fromUtf8(text); };
    if (!co_await until(typed, 10000))
        throw Failure(std::string("not typed into ") + key);
}

// The card, its caption and its "⋯" seen whole once scrolled to (the layout
// may still be settling after a resize or a new folder).
QCoro::Task<> reportCard(const QString &name, QPointer<QWidget> card)
{
    const auto seen = [card] {
        if (!card)
            return false;
        reveal(card);
        QWidget *options = card->findChild<QWidget *>(QStringLiteral("notebook-options"));
        if (!options)
            options = card->findChild<QWidget *>(QStringLiteral("folder-options"));
        return whole(card) && whole(options);
    };
    report(QStringLiteral("%1=%2").arg(name).arg(co_await until(seen, 10000)));
}

QCoro::Task<> desktopRoad()
{
    co_await shown("main-pages", 30000);
    auto *home = mainWindow->findChild<HomeScreen *>();
    if (!home)
        throw Failure("no home view");
    NotesController &controller = home->controller();
    report(QStringLiteral("window=%1x%2").arg(mainWindow->width()).arg(mainWindow->height()));

    // The library as it opens, scrolled to its first card, then after a resize.
    co_await firstNamed("folder-card");
    co_await shot(QStringLiteral("1-library"));
    co_await reportCard(QStringLiteral("first-card-whole"), co_await firstNamed("folder-card"));
    co_await shot(QStringLiteral("2-library-first-card"));
    // Smaller, then back to the size it opened at, where the rest goes on.
    const QSize opened = mainWindow->window()->size();
    const QStringList size = qEnvironmentVariable("VELORA_ROAD_RESIZE").split(u'x');
    co_await resizeWindow(QSize(size.value(0).toInt(), size.value(1).toInt()));
    co_await reportCard(QStringLiteral("resized-first-card-whole"), co_await firstNamed("folder-card"));
    co_await shot(QStringLiteral("3-library-resized"));
    co_await resizeWindow(opened);
    co_await reportCard(QStringLiteral("restored-first-card-whole"), co_await firstNamed("folder-card"));
    QWidget *folderCard = co_await firstNamed("folder-card");
    co_await press(folderCard->findChild<QWidget *>(QStringLiteral("folder-open")));
    co_await firstNamed("notebook-card");
    const auto settled = [] { return visibleNamed("folder-card").isEmpty(); };
    co_await until(settled, 10000);
    co_await reportCard(QStringLiteral("last-card-whole"), visibleNamed("notebook-card").last());
    co_await shot(QStringLiteral("4-folder-end"));

    // A notebook of the folder, "Trazo a texto" on, and the next page.
    QWidget *card = visibleNamed("notebook-card").first();
    reveal(card);
    co_await press(card->findChild<QWidget *>(QStringLiteral("notebook-open")));
    co_await shown("editor-app-bar");
    QPointer<EditorScreen> editor = mainWindow->findChild<EditorScreen *>();
    if (!editor)
        throw Failure("no editor");
    const NotebookPtr book = editor->notebook();
    if (editor->_page != book->pages.front())
        throw Failure("the notebook did not open on its first page");
    co_await shot(QStringLiteral("5-editor"));
    co_await pressNamed("editor-writing-settings");
    co_await pressNamed("ink-to-text-switch");
    const auto inkToText = [&editor] { return editor && editor->_inkToText; };
    if (!co_await until(inkToText, 10000))
        throw Failure("Trazo a texto did not come on");
    co_await shot(QStringLiteral("6-ink-to-text"));
    keys(QStringLiteral("Escape"));
    const auto settingsGone = [] { return visibleNamed("writing-settings").isEmpty(); };
    if (!co_await until(settingsGone, 10000))
        throw Failure("Esc left the writing settings open");
    co_await pressNamed("page-next");
    const NotePagePtr second = book->pages.at(1);
    const auto onSecond = [&editor, second] { return editor && editor->_page == second && !second->textBoxes.empty(); };
    if (!co_await until(onSecond, 10000))
        throw Failure("no text box made on the next page");
    QRectF ink;
    for (const InkStrokePtr &stroke : second->strokes)
        for (const QPointF &point : stroke->points)
            ink |= QRectF(point, QSizeF(1, 1));
    const InkTextBoxPtr box = second->textBoxes.back();
    report(QStringLiteral("box-over-ink=%1").arg(QRectF(box->x, box->y, box->width, box->height).intersects(ink)));
    report(QStringLiteral("box-empty=%1").arg(box->text.isEmpty() && box->pending.empty()));
    co_await shot(QStringLiteral("7-next-page"));

    // The page as a PDF, from the page menu.
    const QString pdf = qEnvironmentVariable("VELORA_ROAD_PDF");
    file_dialogs::setForTests([pdf](const file_dialogs::Request &) { return QStringList{pdf}; });
    co_await pressNamed("tour-menu");
    co_await pressNamed("page-menu-export");
    co_await shown("note-export-screen");
    co_await shot(QStringLiteral("8-export"));
    co_await pressNamed("export-save");
    const auto exported = [pdf] { return QFileInfo(pdf).size() > 0 && visibleNamed("export-progress").isEmpty(); };
    if (!co_await until(exported, 60000))
        throw Failure("no PDF written");
    report(QStringLiteral("pdf-page=") + second->id);
    co_await shot(QStringLiteral("9-exported"));
    keys(QStringLiteral("Escape"));
    co_await shown("editor-app-bar");

    // Ctrl+Z takes back a stroke drawn with the pointer; Esc leaves the editor.
    if (editor->_inkToText) {
        co_await pressNamed("editor-writing-settings");
        co_await pressNamed("ink-to-text-switch");
        keys(QStringLiteral("Escape"));
        co_await until(settingsGone, 10000);
    }
    QWidget *surface = co_await firstNamed("drawing-surface");
    const std::size_t strokes = second->strokes.size();
    const QPoint from = surface->mapToGlobal(QPoint(surface->width() / 3, surface->height() - 60));
    xdo({QStringLiteral("mousemove"), QString::number(from.x()), QString::number(from.y()), QStringLiteral("mousedown"),
         QStringLiteral("1")});
    for (int i = 1; i <= 8; ++i)
        xdo({QStringLiteral("mousemove"), QString::number(from.x() + i * 12), QString::number(from.y() - i * 3)});
    xdo({QStringLiteral("mouseup"), QStringLiteral("1")});
    const auto drawn = [second, strokes] { return second->strokes.size() == strokes + 1; };
    report(QStringLiteral("drawn=%1").arg(co_await until(drawn, 10000)));
    co_await shot(QStringLiteral("10-drawn"));
    keys(QStringLiteral("ctrl+z"));
    const auto undone = [second, strokes] { return second->strokes.size() == strokes; };
    report(QStringLiteral("undone=%1").arg(co_await until(undone, 10000)));
    co_await shot(QStringLiteral("11-undone"));
    keys(QStringLiteral("Escape"));
    const auto closed = [&editor] { return !editor || !editor->isVisible(); };
    report(QStringLiteral("esc-closed=%1").arg(co_await until(closed, 10000)));

    // A right click on a card opens its menu; Esc closes it.
    QWidget *target = co_await firstNamed("notebook-card");
    reveal(target);
    co_await press(target, 3);
    const auto menuShown = [] { return !visibleNamed("book-menu").isEmpty(); };
    report(QStringLiteral("menu=%1").arg(co_await until(menuShown, 10000)));
    co_await shot(QStringLiteral("12-card-menu"));
    keys(QStringLiteral("Escape"));
    const auto menuGone = [] { return visibleNamed("book-menu").isEmpty(); };
    report(QStringLiteral("menu-esc=%1").arg(co_await until(menuGone, 10000)));

    // A wrong password, in the profile's form and in the sign-in dialog: the
    // whole failure shows, and "Olvidé mi contraseña" with it, where the
    // person pressed the button.
    const QByteArray userName = qEnvironmentVariable("VELORA_ROAD_USER").split(u':').value(0).toUtf8();
    co_await pressNamed("tour-profile-tab");
    co_await typeInto("profile-username", userName);
    co_await typeInto("profile-password", "not-the-password-1");
    QWidget *submit = co_await shown("profile-submit");
    reveal(submit);
    co_await press(submit);
    co_await shown("profile-message", 30000);
    const auto profileError = [] {
        return whole(visibleNamed("profile-message").value(0)) && whole(visibleNamed("profile-forgot").value(0));
    };
    report(QStringLiteral("profile-error-whole=%1").arg(co_await until(profileError, 10000)));
    co_await shot(QStringLiteral("13-profile-wrong-password"));
    // The dialog, from "Iniciar sesión" on the study tab.
    co_await pressNamed("tour-study-tab");
    const auto signInAction = []() -> QWidget * {
        for (InlineMessage *m : mainWindow->findChildren<InlineMessage *>())
            if (m->isVisible() && m->actionButton() && m->actionButton()->isVisible())
                return m->actionButton();
        return nullptr;
    };
    if (!co_await until([&signInAction] { return signInAction() != nullptr; }, 20000))
        throw Failure("no sign-in on the study tab");
    reveal(signInAction());
    co_await press(signInAction());
    co_await shown("sign-in-dialog");
    co_await typeInto("sign-in-username", userName);
    co_await typeInto("sign-in-password", "not-the-password-1");
    co_await pressNamed("sign-in-submit");
    co_await shown("sign-in-error", 30000);
    const auto dialogError = [] {
        return whole(visibleNamed("sign-in-error").value(0)) && whole(visibleNamed("sign-in-forgot").value(0));
    };
    report(QStringLiteral("dialog-error-whole=%1").arg(co_await until(dialogError, 10000)));
    co_await shot(QStringLiteral("14-dialog-wrong-password"));
    keys(QStringLiteral("Escape"));
    const auto dialogGone = [] { return mainWindow->findChild<SignInDialog *>() == nullptr; };
    report(QStringLiteral("dialog-esc=%1").arg(co_await until(dialogGone, 10000)));
    co_await controller.flush();
}

// A program started on a library another program holds: what it shows.
QCoro::Task<> inUseRoad()
{
    auto *text = qobject_cast<AppText *>(co_await shown("load-error-text", 60000));
    report(QStringLiteral("in-use=") + (text ? text->text() : QString()));
    report(QStringLiteral("home=%1").arg(mainWindow->findChild<HomeScreen *>() != nullptr));
    co_await shot(QStringLiteral("library-in-use"));
}

QCoro::Task<> drive()
{
    const QString script = qEnvironmentVariable("VELORA_ROAD_SCRIPT");
    bool failed = false;
    try {
        const auto visible = [] { return mainWindow && mainWindow->isVisible(); };
        if (!co_await until(visible, 30000))
            throw Failure("the window never showed");
        if (script == QLatin1String("first"))
            co_await firstRoad();
        else if (script == QLatin1String("second"))
            co_await secondRoad();
        else if (script == QLatin1String("preparation"))
            co_await preparationRoad();
        else if (script == QLatin1String("reading"))
            co_await readingRoad();
        else if (script == QLatin1String("received"))
            co_await receivedRoad();
        else if (script == QLatin1String("math-practice"))
            co_await mathPracticeRoad();
        else if (script == QLatin1String("class-notes"))
            co_await classNotesRoad();
        else if (script == QLatin1String("desktop"))
            co_await desktopRoad();
        else if (script == QLatin1String("in-use"))
            co_await inUseRoad();
        else if (script == QLatin1String("laptop"))
            co_await laptopRoad();
        report(QStringLiteral("done"));
    } catch (const std::exception &e) {
        report(QStringLiteral("failed=") + QString::fromUtf8(e.what()));
        qWarning("road failed: %s", e.what());
        failed = true;
    }
    if (failed && mainWindow && qEnvironmentVariableIsSet("VELORA_ROAD_SHOTS")) {
        try {
            co_await shot(QStringLiteral("failed"));
        } catch (const std::exception &) {
        }
    }
    if (mainWindow)
        mainWindow->close();
}

} // namespace

extern "C" __attribute__((visibility("default"))) int velora_app_main(const channel::AppEntry *entry)
{
    // The real entry point, in the application library this one links.
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void *>(&AccountService::instance), &info) || !info.dli_fname)
        return 90;
    void *app = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
    auto real = app ? reinterpret_cast<channel::AppEntryPoint>(dlsym(app, channel::kAppEntryPointName)) : nullptr;
    if (!real)
        return 91;
    const int status = real(entry);
    if (status != 0)
        return status;
    mainWindow = entry->hostView->window();
    static std::optional<QCoro::Task<>> road;
    QTimer::singleShot(0, qApp, [] { road.emplace(drive()); });
    return 0;
}
