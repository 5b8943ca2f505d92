// velora-server: the account and study server.
//
//   velora-server --cert cert.pem --key key.pem --data DIR [--notices FILE] [--site-port N] [options]
//
// Every limit has a flag (see --help). Writes "listening on <address>:<port>"
// to its log once it accepts connections.
#include "account_routes.h"
#include "account_store.h"
#include "https_server.h"
#include "math_routes.h"
#include "notice_routes.h"
#include "private_folder.h"
#include "router.h"
#include "server_log.h"
#include "site_pages.h"
#include "practice_routes.h"
#include "store_workers.h"
#include "study_language.h"
#include "study_routes.h"

#include "core/clock.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QHostAddress>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <malloc.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

// Ends a failed start. main returns what this yields, so a refused setting and a caught exception
// both leave one line on the standard error stream and exit status 2. It does not exit by itself:
// a caller that drops the result would go on with the bad setting.
int failWith(const QString &message)
{
    // The message is an argument and not the format, so a percent sign in a path or value the user
    // typed is printed as it stands.
    std::fprintf(stderr, "velora-server: %s\n", message.toUtf8().constData());
    return 2;
}

// One row of kNumbers. The name, written without dashes, is both the option on the command line
// and the key in the map that readNumbers fills. Both min and max belong to the range. The
// fallback passes the same check as a typed value, so one outside its own range would stop a start
// that does not even use the flag.
struct NumberFlag {
    const char *name;
    const char *help;
    long long fallback;
    long long min;
    long long max;
};

// The processors this process may run on (a container's or taskset's
// share of the machine), which the thread pools are sized by.
unsigned processors()
{
    // A cpu_set_t has a fixed size. On a kernel whose processor mask is larger the call fails, and
    // the count at the end of the function serves instead.
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof(allowed), &allowed) == 0 && CPU_COUNT(&allowed) > 0)
        return unsigned(CPU_COUNT(&allowed));
    // hardware_concurrency() may yield 0 when the count is unknown; the result here is at least 1.
    return std::max(1u, std::thread::hardware_concurrency());
}

// The flags that take a whole number, with their defaults and ranges.
const int kThreadsDefault = int(std::clamp(processors() / 2, 1u, 4u));
// The math helpers: half the processors, at least two, so that one user's
// share of them (--math-calls-per-user) leaves others some.
const int kMathDefault = int(std::clamp(processors() / 2, 2u, 16u));

// With 2 processors the two computed defaults are 1 thread and 2 math helpers, with 12 they are 4
// and 6, with 64 they are 4 and 16. A new row gets its parsing, help text and range check from the
// table alone, but has no effect until code below looks it up by name. Its maximum must fit the
// type it is cast to there: int for many rows, 16 bits for the port.
const NumberFlag kNumbers[] = {
    {"port", "Port to listen on (0: any free port).", 8443, 0, 65535},
    {"password-iterations", "PBKDF2 iterations for new password hashes.", 600'000, 1000, 100'000'000},
    {"network-threads", "Threads for TLS and the network.", kThreadsDefault, 1, 64},
    {"handshake-time-limit", "Milliseconds a connection has for its TLS handshake.", 3'000, 1, 600'000},
    {"header-time-limit", "Milliseconds a connection has to send its request line and header.", 10'000, 1, 600'000},
    {"request-time-limit", "Milliseconds a connection has to send its whole request.", 30'000, 1, 3'600'000},
    {"idle-time-limit", "Milliseconds a kept connection waits for its client's next request.", 10'000, 1, 600'000},
    {"max-connections", "Connections served at once.", 512, 1, 100'000},
    {"max-connections-per-address", "Connections served at once for one client address.", 32, 1, 100'000},
    {"max-connections-per-network", "Connections served at once for one /24 (IPv4) or /56 (IPv6) network.", 256, 1,
     100'000},
    {"max-refusals", "Connections past those limits that still get an answer.", 128, 0, 100'000},
    {"hash-threads", "Threads that hash passwords.", kThreadsDefault, 1, 64},
    {"hash-queue", "Password hashes waiting for a thread, over all clients.", 64, 1, 100'000},
    {"hash-queue-per-address", "Password hashes waiting or running for one client address.", 2, 1, 100'000},
    {"new-password-threads",
     "Threads of their own that hash new passwords (registrations and resets), below sign-ins in priority "
     "(0: half of --hash-threads, at least one).",
     0, 0, 64},
    {"login-failures-per-account", "Failed sign-ins of one user name from one address before each further one waits.",
     5, 1, 1'000'000},
    {"login-failures-per-address", "Failed sign-ins from one address before each further one waits.", 20, 1,
     1'000'000},
    {"login-delay-seconds", "First wait after those failures (doubles with each failure, up to 15 minutes).", 1, 1,
     900},
    {"address-table", "Client addresses whose limits are remembered (the least recent are forgotten).", 65'536, 16,
     10'000'000},
    {"store-readers", "Threads that read the accounts database.", 2, 1, 64},
    {"registrations-per-address", "Registrations from one address per hour.", 20, 1, 1'000'000},
    {"recoveries-per-address", "Recovery and e-mail verification calls from one address per hour.", 20, 1,
     1'000'000},
    {"session-idle-hours", "Hours a token may go unused before its session ends.", 720, 1, 100'000},
    {"db-busy-ms", "Milliseconds a database write waits (queue included) for a lock held elsewhere.", 250, 1, 60'000},
    {"body-mb-per-user",
     "MiB of request bodies one user's study calls may hold at once, counted at their announced length before they "
     "are read.",
     16, 6, 100'000},
    {"body-mb", "MiB of request bodies all study calls may hold at once.", 128, 6, 100'000},
    {"study-threads", "Threads that prepare study material (below password hashing in priority).", kThreadsDefault,
     1, 64},
    {"study-queue", "Study calls waiting for a thread, over all users.", 64, 1, 100'000},
    {"study-preparations-per-user", "Page and connection calls waiting or running for one user.", 2, 1, 1000},
    {"study-tool-calls-per-user", "Other study calls waiting or running for one user.", 4, 1, 1000},
    {"math-calls-per-user", "Math checks, explanations and practice calls waiting or running for one user.", 2, 1, 1000},
    {"study-wait-limit", "Milliseconds a study call may wait for a thread before it is refused.", 60'000, 1,
     180'000},
    {"study-deadline", "Milliseconds a study call may take, its wait included, before it is stopped.", 120'000, 1000,
     600'000},
    {"image-threads", "Threads that read page images (text pages never wait behind them); one image per user at once.",
     2, 1, 64},
    {"ocr-time-limit", "Milliseconds text recognition may take on one page image.", 20'000, 1, 120'000},
    {"model-time-limit", "Milliseconds one call to the model endpoint may take.", 60'000, 1, 120'000},
    {"model-cooling",
     "Milliseconds the model endpoint is skipped after three calls in a row get no HTTP answer from it (a time-out, no "
     "connection, a connection broken off, or bytes that are not HTTP).",
     30'000, 100, 3'600'000},
    {"model-calls", "Calls to the model endpoint waited for at once, over all users (on threads of their own).", 16, 1,
     1000},
    {"model-calls-per-user", "Calls to the model endpoint waited for at once for one user; more go without the model.", 2,
     1, 1000},
    {"math-processes", "Math engine helper processes running at once (half the processors by default).", kMathDefault, 1,
     64},
    {"math-memory-mb", "Address space of one math engine helper, in MiB.", 512, 64, 16'384},
    {"math-cpu-ms", "Processor milliseconds one math operation may take.", 2000, 10, 60'000},
    {"math-time-limit", "Milliseconds one math engine job may take.", 8000, 100, 120'000},
};

// The process's own settings, made before anything starts.
void raiseProcessLimits()
{
    // Whatever the server creates (database, outbox, mail) is its user's alone.
    ::umask(077);
    // Large request bodies are given back to the system once answered.
    ::mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    // Room for the connections the limits allow.
    rlimit files{};
    // A process may raise its soft limit up to the hard one without privileges. When either call
    // fails the start goes on with the limit it had.
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &files);
    }
}

// The options that take text (or nothing), then the numbers of kNumbers.
void addOptions(QCommandLineParser &args)
{
    // An option with a value name takes a value; model-images has none and is a plain switch, to
    // be read with isSet(). Of the options in this list only address and database carry a default.
    // The others yield an empty text when absent, which is why main asks isSet() where absence
    // matters.
    args.addOptions({
        {QStringLiteral("address"), QStringLiteral("Address to listen on."), QStringLiteral("address"),
         QStringLiteral("127.0.0.1")},
        {QStringLiteral("cert"), QStringLiteral("PEM certificate chain."), QStringLiteral("file")},
        {QStringLiteral("key"), QStringLiteral("PEM private key."), QStringLiteral("file")},
        {QStringLiteral("data"), QStringLiteral("Folder of the server's files (and of the SQLite accounts database)."),
         QStringLiteral("folder")},
        {QStringLiteral("database"),
         QStringLiteral("Where the accounts live: \"sqlite\" (a file in --data) or \"postgresql\" (connection text "
                        "from --database-file or the environment variable VELORA_DATABASE_URL, else libpq's own "
                        "PG* variables)."),
         QStringLiteral("kind"), QStringLiteral("sqlite")},
        {QStringLiteral("database-file"),
         QStringLiteral("File holding the PostgreSQL connection text (a postgresql:// URI or key=value text); it may "
                        "hold the password, so only the server's user may read it."),
         QStringLiteral("file")},
        {QStringLiteral("owner"), QStringLiteral("User name that becomes the owner when it registers."),
         QStringLiteral("name")},
        {QStringLiteral("mail-outbox"),
         QStringLiteral("Folder that receives every mail as a file (recovery by e-mail is off without a delivery)."),
         QStringLiteral("folder")},
        {QStringLiteral("mail-command"),
         QStringLiteral("Program that receives every mail on its standard input, e.g. \"sendmail -t -i\"."),
         QStringLiteral("command")},
        {QStringLiteral("notices"),
         QStringLiteral("JSON file of the notices and update offer served on /notices (read again when it changes)."),
         QStringLiteral("file")},
        {QStringLiteral("model-url"),
         QStringLiteral("OpenAI-compatible chat-completions address that prepares study material (page text is sent "
                        "there); without it material is made offline."),
         QStringLiteral("url")},
        {QStringLiteral("model-name"), QStringLiteral("Model name sent to the model address."), QStringLiteral("name")},
        {QStringLiteral("model-key-file"),
         QStringLiteral("File (mode 0600) holding the bearer key of the model address."), QStringLiteral("file")},
        {QStringLiteral("model-ca-file"),
         QStringLiteral("PEM certificates trusted for the model address instead of the system's."),
         QStringLiteral("file")},
        {QStringLiteral("model-images"),
         QStringLiteral("The model address also reads images: math page images are sent there.")},
        {QStringLiteral("site-port"),
         QStringLiteral("Port on 127.0.0.1 that serves the web-site pages over plain HTTP (none when absent)."),
         QStringLiteral("n")},
        {QStringLiteral("trusted-proxy"),
         QStringLiteral("Address of a reverse proxy whose X-Forwarded-For header names the client (repeat or separate "
                        "with commas)."),
         QStringLiteral("address")},
    });
    // The fallback becomes the option's default text, so it shows in --help and value() returns it
    // when the flag is absent. readNumbers therefore needs no separate case for flags that were
    // not given.
    for (const NumberFlag &flag : kNumbers)
        args.addOption({QString::fromLatin1(flag.name), QString::fromLatin1(flag.help), QStringLiteral("n"),
                        QString::number(flag.fallback)});
}

// Each number flag's value, in its range; or what is wrong.
std::optional<QString> readNumbers(const QCommandLineParser &args, std::map<std::string, long long> &number)
{
    // Stops at the first bad flag and leaves the map partly filled, so the map may be used only
    // when no error came back.
    for (const NumberFlag &flag : kNumbers) {
        bool ok = false;
        // ok turns false for an empty text, for text that is no whole number and for one too large
        // for 64 bits. The value is then 0, which some ranges allow, so the range test alone would
        // not catch it.
        const long long value = args.value(QString::fromLatin1(flag.name)).toLongLong(&ok);
        // "--port 8k" fails on ok; "--port 70000" parses but exceeds 65535. Both end in "--port
        // must be from 0 to 65535".
        if (!ok || value < flag.min || value > flag.max)
            return QStringLiteral("--%1 must be from %2 to %3")
                .arg(QString::fromLatin1(flag.name))
                .arg(flag.min)
                .arg(flag.max);
        // The functions below read this map with operator[], which needs it non-const and adds a 0
        // for a key it does not find. A name there must match its row in kNumbers letter for
        // letter, or the setting silently becomes 0.
        number[flag.name] = value;
    }
    // An empty optional means success: the value, where there is one, is the error text. The other
    // read functions follow the same rule.
    return std::nullopt;
}

// The addresses of --trusted-proxy (repeated or separated with commas); or
// what is wrong.
std::optional<QString> readTrustedProxies(const QCommandLineParser &args, QStringList &proxies)
{
    for (const QString &value : args.values(QStringLiteral("trusted-proxy")))
        for (const QString &proxy : value.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            if (QHostAddress(proxy.trimmed()).isNull())
                return QStringLiteral("--trusted-proxy: %1 is not an IP address").arg(proxy);
            // Kept as typed apart from the blanks around it, not rewritten to one standard
            // spelling.
            proxies << proxy.trimmed();
        }
    return std::nullopt;
}

// Where the accounts live; or what is wrong.
std::optional<QString> readDatabase(const QCommandLineParser &args, StoreSettings &settings)
{
    // With "sqlite", the default, the settings are left untouched here; main fills in the file's
    // path later. The comparisons are case-sensitive, so "PostgreSQL" is refused.
    const QString database = args.value(QStringLiteral("database"));
    if (database == QLatin1String("postgresql")) {
        settings.backend = StoreSettings::Backend::Postgres;
        // Never from the command line, which every user of the machine can
        // read; and gone from the environment before any program is started.
        if (args.isSet(QStringLiteral("database-file"))) {
            // The file wins over the environment variable when both are given.
            const QString file = args.value(QStringLiteral("database-file"));
            struct stat st{};
            if (::stat(QFile::encodeName(file).constData(), &st) != 0)
                return QStringLiteral("cannot read --database-file %1").arg(file);
            // One permission bit for the group or for others is enough to refuse the file: mode
            // 0640 leaves 040 after the mask. The owner must also be the user the server runs as,
            // so a file of mode 0600 that belongs to another user is refused too. stat() follows
            // symbolic links, so the mode and owner tested are those of the target.
            if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0 || st.st_uid != ::geteuid())
                return QStringLiteral("--database-file %1 may be read by other users (mode %2): make it the "
                                               "server user's alone (chmod 600)")
                                    .arg(file)
                                    .arg(st.st_mode & 0777, 3, 8, QLatin1Char('0'));
            QFile text(file);
            if (!text.open(QIODevice::ReadOnly))
                return QStringLiteral("cannot read --database-file %1").arg(file);
            // Trimming drops the line break that editors leave at the end of a file, which would
            // otherwise become part of the connection text.
            settings.postgres = QString::fromUtf8(text.readAll()).trimmed();
        } else {
            settings.postgres = qEnvironmentVariable("VELORA_DATABASE_URL");
        }
        // Removed even when the file was used. The mail command is started as a child process and
        // would inherit the variable. Changing the environment is not safe while other threads
        // read it, so this has to stay ahead of the worker threads that main starts.
        qunsetenv("VELORA_DATABASE_URL");
    } else if (database != QLatin1String("sqlite")) {
        return QStringLiteral("--database must be sqlite or postgresql");
    }
    return std::nullopt;
}

// Copies the checked numbers and texts into the form AccountRoutes takes. Nothing is checked again
// here, so readNumbers must have succeeded first.
server::AccountOptions accountOptions(const QCommandLineParser &args, std::map<std::string, long long> &number)
{
    server::AccountOptions options;
    options.passwordIterations = int(number["password-iterations"]);
    options.owner = args.value(QStringLiteral("owner"));
    options.hashing.threads = int(number["hash-threads"]);
    options.hashing.queue = int(number["hash-queue"]);
    options.hashing.perClient = int(number["hash-queue-per-address"]);
    // A 0 is handed on as it is; the "half of --hash-threads" of the help text is not worked out
    // here.
    options.newPasswordThreads = int(number["new-password-threads"]);
    options.loginFailuresPerAccount = int(number["login-failures-per-account"]);
    options.loginFailuresPerAddress = int(number["login-failures-per-address"]);
    options.loginDelaySeconds = int(number["login-delay-seconds"]);
    options.registrationsPerAddress = int(number["registrations-per-address"]);
    options.recoveriesPerAddress = int(number["recoveries-per-address"]);
    options.addressTable = int(number["address-table"]);
    // The outbox and the command are independent. With both set, Mailer::send delivers each mail
    // twice, once to each; with neither, Mailer::available() is false.
    options.mail.outbox = args.value(QStringLiteral("mail-outbox"));
    options.mail.command = args.value(QStringLiteral("mail-command"));
    return options;
}

// Gathers the settings of the study calls, among them those of the model endpoint. The limits
// whose names end in Ms are in milliseconds, as their flags are, so no unit is converted.
server::StudyOptions studyOptions(const QCommandLineParser &args, std::map<std::string, long long> &number)
{
    server::StudyOptions study;
    study.threads = int(number["study-threads"]);
    study.queue = int(number["study-queue"]);
    study.preparationsPerUser = int(number["study-preparations-per-user"]);
    study.toolCallsPerUser = int(number["study-tool-calls-per-user"]);
    study.mathCallsPerUser = int(number["math-calls-per-user"]);
    study.maxWaitMs = int(number["study-wait-limit"]);
    study.deadlineMs = int(number["study-deadline"]);
    // The same flag also goes to MathRoutes in main, so one limit covers text recognition in both
    // places.
    study.ocrTimeLimitMs = int(number["ocr-time-limit"]);
    study.imageThreads = int(number["image-threads"]);
    study.model.url = args.value(QStringLiteral("model-url"));
    study.model.model = args.value(QStringLiteral("model-name"));
    study.model.keyFile = args.value(QStringLiteral("model-key-file"));
    study.model.caFile = args.value(QStringLiteral("model-ca-file"));
    study.model.timeLimitMs = int(number["model-time-limit"]);
    study.model.coolingMs = int(number["model-cooling"]);
    study.modelCalls = int(number["model-calls"]);
    study.modelCallsPerUser = int(number["model-calls-per-user"]);
    // A switch without a value: only its presence counts.
    study.model.images = args.isSet(QStringLiteral("model-images"));
    return study;
}

// Describes the helper processes of the math engine. Needs the QCoreApplication to exist, because
// applicationDirPath() depends on it.
math_engine::Options engineOptions(std::map<std::string, long long> &number)
{
    math_engine::Options engine;
    // The helper is expected in the folder of the server's own executable. The full path keeps the
    // choice independent of PATH and of the folder the server was started from.
    engine.program = QCoreApplication::applicationDirPath() + QStringLiteral("/velora-math");
    engine.processes = int(number["math-processes"]);
    engine.memoryMb = int(number["math-memory-mb"]);
    // Processor time for one operation, while jobTimeMs below limits a whole job: 2 and 8 seconds
    // by default.
    engine.cpuMs = int(number["math-cpu-ms"]);
    engine.jobTimeMs = int(number["math-time-limit"]);
    return engine;
}

// writeMs and http have no flag and keep the defaults of ConnectionLimits. The connection limits
// nest: by default 8 addresses with 32 connections each fill a network's 256, and two such
// networks fill the total of 512.
server::ConnectionLimits connectionLimits(std::map<std::string, long long> &number, const QStringList &trustedProxies)
{
    server::ConnectionLimits limits;
    limits.networkThreads = int(number["network-threads"]);
    limits.handshakeMs = int(number["handshake-time-limit"]);
    limits.headerMs = int(number["header-time-limit"]);
    limits.requestMs = int(number["request-time-limit"]);
    limits.idleMs = int(number["idle-time-limit"]);
    limits.maxConnections = int(number["max-connections"]);
    limits.maxPerAddress = int(number["max-connections-per-address"]);
    limits.maxPerNetwork = int(number["max-connections-per-network"]);
    limits.maxRefusals = int(number["max-refusals"]);
    limits.trustedProxies = trustedProxies;
    return limits;
}

} // namespace

// Checks the whole command line first, then builds the server inside one try block and runs the
// event loop. The order of declarations there matters: the routes hold on to the store, the router
// and one another, and locals are destroyed in reverse. The store is therefore made first and goes
// last, while the HTTPS server is made after the routes and stops before they are gone.
int main(int argc, char **argv)
{
    // Must come before anything creates a file, since the umask applies only to files and folders
    // made after it.
    raiseProcessLimits();

    QCoreApplication app(argc, argv);
    QCommandLineParser args;
    args.addHelpOption();
    addOptions(args);
    // Does not return for --help, an unknown option or a missing value: Qt prints its text and
    // ends the process itself.
    args.process(app);

    std::map<std::string, long long> number;
    if (const std::optional<QString> error = readNumbers(args, number))
        return failWith(*error);

    bool sitePortOk = true;
    // When the option is absent the empty text does not parse and sitePortOk is false, which is no
    // error. The test below therefore asks isSet() first.
    const uint sitePort = args.value(QStringLiteral("site-port")).toUInt(&sitePortOk);
    if (args.isSet(QStringLiteral("site-port")) && (!sitePortOk || sitePort > 65535))
        return failWith(QStringLiteral("--site-port must be from 0 to 65535"));

    // --data is needed with PostgreSQL as well, because the folder is made and checked whichever
    // database is chosen.
    if (!args.isSet(QStringLiteral("cert")) || !args.isSet(QStringLiteral("key")) || !args.isSet(QStringLiteral("data")))
        return failWith(QStringLiteral("--cert, --key and --data are required"));
    QFile certFile(args.value(QStringLiteral("cert")));
    QFile keyFile(args.value(QStringLiteral("key")));
    if (!certFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly))
        return failWith(QStringLiteral("cannot read the certificate or the key"));
    // Only read here. Whether the texts are usable PEM shows when HttpsServer is built, which
    // throws if they are not.
    const QByteArray chain = certFile.readAll();
    const QByteArray key = keyFile.readAll();

    QStringList trustedProxies;
    if (const std::optional<QString> error = readTrustedProxies(args, trustedProxies))
        return failWith(*error);

    StoreSettings storeSettings;
    if (const std::optional<QString> error = readDatabase(args, storeSettings))
        return failWith(*error);

    // The parts built below report failure by throwing, so one handler covers the folder, the
    // certificate and a port that cannot be bound.
    try {
        const QString dataDir = args.value(QStringLiteral("data"));
        // Comes before the store, whose SQLite file lies in this folder.
        server::ensurePrivateFolder(dataDir);
        storeSettings.sqlitePath = dataDir + QStringLiteral("/accounts.sqlite");
        storeSettings.busyWaitMs = int(number["db-busy-ms"]);
        // Hours to microseconds: the default of 720 hours becomes 2,592,000,000,000, far beyond a
        // 32-bit int. The map's long long values keep the product in 64 bits; even the largest
        // value allowed, 100,000 hours, fits.
        storeSettings.sessionIdleMicros = number["session-idle-hours"] * 3600 * 1'000'000;
        server::StoreWorkers store(storeSettings, {int(number["store-readers"])});
        // For PostgreSQL only the kind is logged, as the connection text may hold a password.
        server_log::write({}, QStringLiteral("accounts in %1")
                                  .arg(storeSettings.backend == StoreSettings::Backend::Postgres
                                           ? QStringLiteral("PostgreSQL")
                                           : storeSettings.sqlitePath));
        server::Router router(store);
        router.setLog(&server_log::write);
        // MiB to bytes, one user's share first and then the total: 16,777,216 and 134,217,728 by
        // default. Multiplied as long long, since an int would overflow from 2048 MiB on.
        router.setBodyBudget({number["body-mb-per-user"] * 1024 * 1024, number["body-mb"] * 1024 * 1024});
        // Idle sessions, expired codes and old practice rounds go on a timer,
        // not when someone happens to sign in.
        const auto sweep = [&store] {
            // The time is taken when the sweep is called and travels with the job, so a wait in
            // the store's queue does not move the cut-off.
            store.writeLater([now = core::clock::nowMicros()](AccountStore &s) { s.removeExpired(now); });
        };
        // The timer first fires after a full interval; this call clears what expired while the
        // server was down.
        sweep();
        QTimer sweeper;
        // The connection keeps a copy of sweep, which refers to the store. The timer is declared
        // after the store and so is destroyed before it.
        QObject::connect(&sweeper, &QTimer::timeout, sweep);
        // Ten minutes, or 600,000 ms. It fires only while the event loop runs, so not before
        // app.exec().
        sweeper.start(10 * 60 * 1000);

        const server::AccountOptions options = accountOptions(args, number);
        server::AccountRoutes accounts(store, options, &server_log::write);
        accounts.install(router);
        // Logged so that the effect of --address-table on memory can be seen at the start. The
        // division drops a started KiB.
        server_log::write({}, QStringLiteral("per-address limits: %1 addresses, %2 KiB held from the start")
                                  .arg(accounts.addressTableCapacity())
                                  .arg(accounts.limitsMemoryBytes() / 1024));
        // Declared outside the condition so that it lives as long as the router may call it.
        // Without --notices it is built but not installed.
        server::NoticeRoutes notices(args.value(QStringLiteral("notices")), &server_log::write);
        if (args.isSet(QStringLiteral("notices")))
            notices.install(router);

        const server::StudyOptions study = studyOptions(args, number);
        server::StudyRoutes studyRoutes(study, &server_log::write);
        // The language analysers load once, before the first call rather
        // than inside it.
        text_language::available(text_analysis::Language::Spanish);
        text_language::available(text_analysis::Language::English);
        studyRoutes.install(router);
        const math_engine::Options engine = engineOptions(number);
        // Takes the study routes built above, and the practice routes below take the engine from
        // this object, so these three must stay in this order.
        server::MathRoutes mathRoutes(studyRoutes, engine, int(number["ocr-time-limit"]), &server_log::write);
        mathRoutes.install(router);
        server::PracticeRoutes practiceRoutes(store, studyRoutes, mathRoutes.engine(), &server_log::write);
        practiceRoutes.install(router);

        const server::ConnectionLimits limits = connectionLimits(number, trustedProxies);
        server::HttpsServer https(router, chain, key, limits, &server_log::write);
        const QString address = args.value(QStringLiteral("address"));
        // The routes are installed by now, so the first request finds them. The router runs on the
        // thread that calls listen(), which is this one, so requests are answered once app.exec()
        // runs. The cast loses nothing, as readNumbers held the port to 65535. The port yielded is
        // the one logged, which matters for --port 0, where it is not known beforehand.
        const quint16 port = https.listen(address, quint16(number["port"]));
        server_log::write({}, QStringLiteral("listening on %1:%2").arg(address).arg(port));
        // Declared outside the condition, so the pages stay up until the event loop ends.
        std::unique_ptr<server::SitePages> site;
        if (args.isSet(QStringLiteral("site-port"))) {
            site = std::make_unique<server::SitePages>(&server_log::write);
            // The HTTPS server already listens at this point. An exception here still ends the
            // whole process with status 2, even though the log has announced the address.
            const quint16 pagesPort = site->listen(quint16(sitePort));
            server_log::write({}, QStringLiteral("site pages on 127.0.0.1:%1").arg(pagesPort));
        }
        return app.exec();
    } catch (const std::exception &e) {
        // The objects built in the try block are already destroyed when this runs, so the message
        // is all that is left to report.
        return failWith(QString::fromUtf8(e.what()));
    }
}
