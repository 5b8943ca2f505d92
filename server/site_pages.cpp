/*
 * Serves a few fixed HTML pages over HTTP on the loopback address. The HTML of each page is built
 * once, on first use, and respond() chooses page and status from the request alone, without
 * touching a socket. accept() gives each admitted connection a parser and a deadline; once the
 * parser has a whole request or gives up, the answer is written and the connection is closed. The
 * number of open connections goes up in accept() and down when a socket object is destroyed, so
 * sockets must not outlive the counter.
 */
#include "site_pages.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include <memory>
#include <stdexcept>

namespace server {

namespace {

// One language's half of a page. The strings go into the HTML as they are, with no escaping, so a
// "&" or "<" meant as text must already be written as an entity, and request data must not be put
// here.
struct Section {
    const char *lang;
    const char *title;
    const char *body; // HTML
};

const char kStyle[] =
    "body{font-family:sans-serif;max-width:46rem;margin:2rem auto;padding:0 1rem;line-height:1.5;color:#1f2328}"
    "section+section{border-top:1px solid #d0d7de;margin-top:2rem;padding-top:1rem}"
    "h1{font-size:1.6rem}h2{font-size:1.15rem;margin-top:1.5rem}";

// Joins both languages into one page. Spanish comes first, in line with the lang of the html
// element, and each section names its own language, so the English half is not taken for Spanish.
// The bytes are declared as UTF-8, so the literals must be UTF-8 too.
QByteArray document(const char *title, const Section &spanish, const Section &english)
{
    QByteArray html;
    html += "<!DOCTYPE html>\n<html lang=\"es\"><head><meta charset=\"utf-8\">"
            "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"><title>";
    html += title;
    html += "</title><style>";
    html += kStyle;
    html += "</style></head><body>\n";
    for (const Section *s : {&spanish, &english}) {
        html += "<section lang=\"";
        html += s->lang;
        html += "\"><h1>";
        html += s->title;
        html += "</h1>\n";
        html += s->body;
        html += "</section>\n";
    }
    html += "</body></html>\n";
    return html;
}

// Built on the first call and kept until the program ends, so the reference stays valid. The text
// makes statements about what the server stores, logs and sends on; a change in that behaviour
// needs a change here, in both languages.
const QByteArray &privacyPage()
{
    static const QByteArray page = document(
        "Política de privacidad · Privacy policy",
        {"es", "Política de privacidad",
         "<p>Esta página la sirve velora-server, el servidor de cuentas y de estudio de Velora. Cuando lo inicia "
         "<code>scripts/run.sh</code>, funciona en este ordenador y solo escucha en 127.0.0.1: nada de lo que se "
         "describe aquí sale de él.</p>\n"
         "<h2>Qué guarda este servidor</h2>\n<ul>"
         "<li>Por cada cuenta: el nombre de usuario, el nombre que se muestra, un resumen de la contraseña "
         "(PBKDF2 con sal; la contraseña no se guarda), el papel (propietario o usuario), el estado (aprobada, "
         "pendiente o revocada), la fecha de alta y, solo si añades una, la dirección de correo para recuperar "
         "la cuenta (mientras se verifica, junto al resumen de su código).</li>"
         "<li>Por cada sesión: un resumen del token (no el token) y cuándo se usó por última vez. Una sesión que "
         "no se usa durante un tiempo termina sola.</li>"
         "<li>Los códigos de recuperación y de verificación de correo, como resúmenes y con su caducidad, hasta "
         "que se usan o caducan.</li>"
         "<li>Un registro con una línea por solicitud: la hora, la dirección desde la que se llama, el método, la "
         "ruta, el resultado y lo que tardó; y una línea por alta, cambio de acceso o restablecimiento de "
         "contraseña, con el identificador de la cuenta. Nunca contraseñas, tokens, códigos ni el texto de tus "
         "páginas.</li></ul>\n"
         "<p>Los códigos de recuperación por correo solo salen si quien administra el servidor configura el envío "
         "de correo; <code>scripts/run.sh</code> no lo configura, y entonces la recuperación por correo no está "
         "disponible.</p>\n"
         "<h2>Qué envían las llamadas de estudio</h2>\n"
         "<p>Para preparar material, la app envía el texto de la página por partes; en las páginas PDF con "
         "lectura visual, también la imagen de la página; además, el idioma, un identificador de la preparación y "
         "los conceptos que ya tienes. Las conexiones entre páginas envían citas y conceptos de esas páginas. El "
         "servidor prepara el material con ello y lo devuelve; no guarda ni el texto ni la imagen. Solo si quien "
         "administra el servidor configura un servicio de modelo externo, el texto de las páginas y lo que se "
         "lee de sus imágenes se envían también a ese servicio; <code>scripts/run.sh</code> no configura "
         "ninguno.</p>\n"
         "<h2>Qué guarda la app en tu ordenador</h2>\n"
         "<p>Tus cuadernos y el material preparado, y el token de tu sesión en «session.json», legible solo por "
         "tu usuario. Cerrar sesión lo borra.</p>\n"
         "<h2>Cómo borrarlo</h2>\n"
         "<p>Todo lo que guarda este servidor está en la carpeta de datos con la que se inició; borrarla lo borra "
         "todo.</p>\n"},
        {"en", "Privacy policy",
         "<p>This page is served by velora-server, Velora's account and study server. When "
         "<code>scripts/run.sh</code> starts it, it runs on this computer and listens on 127.0.0.1 only: nothing "
         "described here leaves it.</p>\n"
         "<h2>What this server keeps</h2>\n<ul>"
         "<li>For each account: the user name, the display name, a digest of the password (salted PBKDF2; the "
         "password itself is not kept), the role (owner or user), the status (approved, pending or revoked), when "
         "it was made and, only if you add one, the recovery e-mail address (while it is being verified, "
         "together with the digest of its code).</li>"
         "<li>For each session: a digest of the token (not the token) and when it was last used. A session left "
         "unused for a while ends by itself.</li>"
         "<li>Recovery and e-mail verification codes, as digests with their expiry, until they are used or "
         "expire.</li>"
         "<li>A log with one line per request: the time, the address that called, the method, the path, the "
         "outcome and how long it took; and one line per registration, change of access or password reset, with "
         "the account's identifier. Never passwords, tokens, codes or the text of your pages.</li></ul>\n"
         "<p>Recovery codes go out by e-mail only if whoever runs the server sets up mail delivery; "
         "<code>scripts/run.sh</code> does not, and recovery by e-mail is then unavailable.</p>\n"
         "<h2>What study calls send</h2>\n"
         "<p>To prepare material the app sends the text of a page in parts; for PDF pages with visual reading, "
         "the page image too; and the language, an identifier of the preparation and the concepts you already "
         "have. Connections between pages send quotes and concepts of those pages. The server prepares the "
         "material from them and sends it back; it keeps neither the text nor the image. Only if whoever runs "
         "the server sets up an outside model service are the text of the pages and what is read from their "
         "images sent to that service as well; "
         "<code>scripts/run.sh</code> sets up none.</p>\n"
         "<h2>What the app keeps on your computer</h2>\n"
         "<p>Your notebooks and prepared material, and your session's token in \"session.json\", readable by your "
         "user only. Signing out deletes it.</p>\n"
         "<h2>How to delete it</h2>\n"
         "<p>Everything this server keeps is in the data folder it was started with; deleting that folder "
         "deletes it all.</p>\n"});
    return page;
}

// The links use the path that page() matches, so renaming "/privacidad" there means renaming it
// here and in notFoundPage() too.
const QByteArray &termsPage()
{
    static const QByteArray page = document(
        "Condiciones de uso · Terms of use",
        {"es", "Condiciones de uso",
         "<p>Este servidor lo ejecuta quien lo inició; con <code>scripts/run.sh</code>, eres tú, en tu propio "
         "ordenador. La primera cuenta que se crea es la del propietario, que decide quién más puede usarlo: "
         "aprueba o revoca cuentas y entrega códigos para recuperar contraseñas.</p>\n"
         "<p>El material de estudio se prepara de forma automática a partir de tu propio texto. Puede contener "
         "errores: revísalo antes de estudiar con él.</p>\n"
         "<p>El programa se ofrece tal cual, sin garantía. Qué datos guarda el servidor se explica en la "
         "<a href=\"/privacidad\">política de privacidad</a>.</p>\n"},
        {"en", "Terms of use",
         "<p>This server is run by whoever started it; with <code>scripts/run.sh</code>, that is you, on your own "
         "computer. The first account made is the owner's, who decides who else may use it: the owner approves "
         "or revokes accounts and hands out codes to recover passwords.</p>\n"
         "<p>Study material is prepared automatically from your own text. It may contain mistakes: check it "
         "before you study with it.</p>\n"
         "<p>The software is provided as is, without warranty. What the server keeps is explained in the "
         "<a href=\"/privacidad\">privacy policy</a>.</p>\n"});
    return page;
}

// Plain text without a form. A form added here would not submit while htmlResponse() sends
// form-action 'none'.
const QByteArray &feedbackPage()
{
    static const QByteArray page = document(
        "Cuéntanos qué te interesa · Tell us what interests you",
        {"es", "Cuéntanos qué te interesa",
         "<p>Este es un servidor local: no recoge opiniones ni envía nada a nadie, y esta página no tiene "
         "formulario. Las funciones anunciadas como «Próximamente» todavía no existen en esta versión.</p>\n"
         "<p>Si usas el servidor de tu centro, comparte lo que te interesa con quien lo administra.</p>\n"},
        {"en", "Tell us what interests you",
         "<p>This is a local server: it collects no opinions and sends nothing to anyone, and this page has no "
         "form. The features announced as \"Coming soon\" do not exist in this version yet.</p>\n"
         "<p>If you use your school's server, share what interests you with whoever runs it.</p>\n"});
    return page;
}

// Also the body of a 405 answer. The list of pages is written by hand, so a path added to page()
// needs a link here in both languages.
const QByteArray &notFoundPage()
{
    static const QByteArray page = document(
        "No encontrada · Not found",
        {"es", "Página no encontrada",
         "<p>Aquí solo están la <a href=\"/privacidad\">política de privacidad</a>, las "
         "<a href=\"/legal\">condiciones de uso</a> y <a href=\"/feedback\">cuéntanos qué te interesa</a>.</p>\n"},
        {"en", "Page not found",
         "<p>Only the <a href=\"/privacidad\">privacy policy</a>, the <a href=\"/legal\">terms of use</a> and "
         "<a href=\"/feedback\">tell us what interests you</a> are here.</p>\n"});
    return page;
}

// Builds the whole response, header and body, as one block of bytes. Any status besides 200 and
// 404 gets the reason "Method Not Allowed", so a new status needs its own reason here first.
SitePages::Answer htmlResponse(int status, const QByteArray &page, bool withBody)
{
    const char *reason = status == 200 ? "OK" : status == 404 ? "Not Found" : "Method Not Allowed";
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\n";
    out += "Content-Type: text/html; charset=utf-8\r\n";
    // Counted in bytes, not letters: "Página" is 6 letters but 7 bytes in UTF-8. Without the body,
    // as for HEAD, this is still the length a GET would have received.
    out += "Content-Length: " + QByteArray::number(page.size()) + "\r\n";
    // HTTP requires a 405 answer to name the methods that are allowed; the list must agree with
    // the check in respond().
    if (status == 405)
        out += "Allow: GET, HEAD\r\n";
    out += "Cache-Control: no-cache\r\n";
    // Everything is forbidden except inline styles, which the style element written by document()
    // needs; without that exception the pages would show unstyled. A script, image or outside
    // style sheet added to a page would be blocked until this policy names it.
    out += "Content-Security-Policy: default-src 'none'; style-src 'unsafe-inline'; base-uri 'none'; "
           "form-action 'none'; frame-ancestors 'none'\r\n";
    out += "X-Content-Type-Options: nosniff\r\n";
    out += "Referrer-Policy: no-referrer\r\n";
    // The empty line ends the header. Announcing the close tells the client not to send another
    // request here, as accept() disconnects after the answer.
    out += "Connection: close\r\n\r\n";
    if (withBody)
        out += page;
    return {status, out};
}

} // namespace

// The log must hold a callable: the connection handlers call it without checking. Connecting the
// signal here, before listen() can be called, means no connection arrives unnoticed.
SitePages::SitePages(server_log::Sink log, SiteLimits limits) : _log(std::move(log)), _limits(limits)
{
    connect(&_listener, &QTcpServer::newConnection, this, &SitePages::accept);
}

SitePages::~SitePages()
{
    // The connections still open go first, while their count is still here.
    _listener.close();
    // Accepted sockets are children of the listener. Deleting them at once, not with
    // deleteLater(), runs their destroyed handlers now; left to the listener's own destructor,
    // they would change _open after its lifetime had ended, since members are destroyed in reverse
    // order.
    qDeleteAll(_listener.findChildren<QTcpSocket *>(Qt::FindDirectChildrenOnly));
}

// Port 0 lets the system pick a free port, which is why the port is read back from the listener.
// The address is IPv4 only, so a client that connects to ::1 does not get here.
quint16 SitePages::listen(quint16 port)
{
    if (!_listener.listen(QHostAddress::LocalHost, port))
        throw std::runtime_error("cannot listen for the site pages on 127.0.0.1:" + std::to_string(port) + ": "
                                 + _listener.errorString().toStdString());
    return _listener.serverPort();
}

// Paths must match exactly, including case: "/legal/" or "/Legal" gives none. The result shares
// the bytes of the stored page, so returning it by value does not copy the HTML.
std::optional<QByteArray> SitePages::page(const QString &path)
{
    if (path == QLatin1String("/privacidad"))
        return privacyPage();
    if (path == QLatin1String("/legal"))
        return termsPage();
    if (path == QLatin1String("/feedback"))
        return feedbackPage();
    return std::nullopt;
}

SitePages::Answer SitePages::respond(const http::Request &request)
{
    const bool head = request.method == "HEAD";
    // The method is checked before the path, so a POST to an unknown path gets 405, not 404. HEAD
    // goes on as GET does and only loses the body at the end.
    if (request.method != "GET" && !head)
        return htmlResponse(405, notFoundPage(), true);
    if (const auto found = page(request.path()))
        return htmlResponse(200, *found, !head);
    return htmlResponse(404, notFoundPage(), !head);
}

void SitePages::accept()
{
    // One signal may stand for several waiting connections, so the queue is emptied until it
    // yields null.
    while (QTcpSocket *socket = _listener.nextPendingConnection()) {
        // With the default limit of 32, a connection that arrives while 32 are open is dropped
        // without an answer. It is turned away before it is counted and before the destroyed
        // handler is attached, so the count stays balanced.
        if (_open >= _limits.maxConnections) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        ++_open;
        // Tied to destruction, which happens once per socket however the connection ends, so each
        // increment is undone exactly once. A slot therefore stays taken until the object is gone,
        // not just until the client disconnects.
        connect(socket, &QObject::destroyed, this, [this] { --_open; });
        // Deferred deletion lets a handler that is still running on the socket finish first.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // However the client behaves, the connection ends in time.
        QTimer::singleShot(_limits.requestMs, socket, [socket] {
            // The timer starts once and is never restarted, so sending a byte now and then gains
            // no time. abort() also discards what is still unsent, which cuts off a client that
            // reads too slowly. With the socket as context, the timer does nothing if the socket
            // is already gone.
            socket->abort();
            socket->deleteLater();
        });

        // No page takes a body.
        auto parser = std::make_shared<http::RequestParser>(
            http::Limits{}, [](const QByteArray &, const QStringList &) { return qsizetype(0); });
        // Read while the socket is connected, since Qt clears the peer address on closing; the
        // handler keeps this copy for its log lines.
        const QString client = socket->peerAddress().toString();
        // Runs for each batch of bytes, so a request may arrive in pieces. The handler's shared
        // pointer keeps the parser alive, and it is freed together with the socket's connections.
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket, parser, client] {
            // Read before the state is checked, so that bytes sent after the request was settled
            // are taken out of the socket's buffer and dropped instead of piling up.
            const QByteArray bytes = socket->readAll();
            if (parser->state() != http::RequestParser::State::NeedMore)
                return;
            switch (parser->feed(bytes)) {
            case http::RequestParser::State::NeedMore:
                return;
            case http::RequestParser::State::Failed:
                // Only the status is logged, as there is no complete request whose method and path
                // could be named.
                _log(client, QStringLiteral("site: refused request: %1").arg(parser->failureStatus()));
                socket->write(http::formatResponse(http::errorResponse(parser->failureStatus(), parser->failureMessage())));
                break;
            case http::RequestParser::State::Done: {
                const http::Request request = parser->takeRequest();
                const Answer answer = respond(request);
                _log(client, QStringLiteral("site: %1 %2 %3")
                                 .arg(QString::fromLatin1(request.method), request.path())
                                 .arg(answer.status));
                socket->write(answer.bytes);
                break;
            }
            }
            // Reached after a refusal and after an answer, but not while more bytes are needed. It
            // waits until the written bytes are sent before closing, where abort() would lose
            // them; the disconnected signal then frees the socket.
            socket->disconnectFromHost();
        });
    }
}

} // namespace server
