/*
 * Plays an HTTPS server whose answers a test scripts. Each accepted socket collects bytes in its
 * own buffer until a whole request is there; the request is recorded, passed to the handler, and
 * its reply written at once, after a delay, or once a release condition holds. Everything runs in
 * signal handlers and timers, so the event loop must run for anything to be answered. All peers
 * share one certificate.
 */
#include "support/tls_peer.h"

#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>
#include <stdexcept>

namespace tls_peer {

const TestCertificate &testCertificate()
{
    static QTemporaryDir dir;
    // Made on the first call and then shared. An exception leaves the static unset, so the next
    // call tries again. The folder is static too, which keeps both file paths valid after this
    // call.
    static const TestCertificate made = [] {
        TestCertificate c;
        c.certPath = dir.filePath(QStringLiteral("cert.pem"));
        c.keyPath = dir.filePath(QStringLiteral("key.pem"));
        QProcess openssl;
        openssl.start(QStringLiteral("openssl"),
                      {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                       QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"),
                       QStringLiteral("-nodes"), QStringLiteral("-days"), QStringLiteral("2"),
                       QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
                       QStringLiteral("subjectAltName=IP:127.0.0.1"), QStringLiteral("-keyout"), c.keyPath,
                       QStringLiteral("-out"), c.certPath});
        if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0)
            throw std::runtime_error("openssl could not make the test certificate");
        QFile cert(c.certPath);
        QFile key(c.keyPath);
        if (!cert.open(QIODevice::ReadOnly) || !key.open(QIODevice::ReadOnly))
            throw std::runtime_error("test certificate unreadable");
        c.certificate = QSslCertificate(cert.readAll(), QSsl::Pem);
        c.key = QSslKey(key.readAll(), QSsl::Ec, QSsl::Pem);
        if (c.certificate.isNull() || c.key.isNull())
            throw std::runtime_error("test certificate unreadable");
        return c;
    }();
    return made;
}

QByteArray Request::header(const QByteArray &lowerName) const
{
    // The first field of that name wins. A field present with a null value comes back as empty but
    // not null, because hasHeader() takes null to mean absent.
    for (const auto &[name, value] : headers)
        if (name == lowerName)
            return value.isNull() ? QByteArray("") : value;
    return QByteArray();
}

ScriptedPeer::ScriptedPeer(Handler handler) : _handler(std::move(handler))
{
    const TestCertificate &cert = testCertificate();
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificate(cert.certificate);
    tls.setPrivateKey(cert.key);
    // Clients are not asked for a certificate of their own.
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    _server.setSslConfiguration(tls);
    connect(&_server, &QTcpServer::pendingConnectionAvailable, this, &ScriptedPeer::accept);
    // Port 0 lets the system choose a free port, so port() and baseUrl() are meaningful only from
    // here on.
    if (!_server.listen(QHostAddress::LocalHost, 0))
        throw std::runtime_error("scripted peer cannot listen");
}

ScriptedPeer::~ScriptedPeer() { _server.close(); }

QString ScriptedPeer::baseUrl(const QString &prefix) const
{
    return QStringLiteral("https://127.0.0.1:%1").arg(port()) + prefix;
}

void ScriptedPeer::accept()
{
    while (QTcpSocket *next = _server.nextPendingConnection()) {
        auto *socket = qobject_cast<QSslSocket *>(next);
        const int number = ++_connections;
        // Shared with the readyRead handler, so a request split over several reads is kept between
        // calls, separately for each connection.
        auto buffer = std::make_shared<QByteArray>();
        socket->setParent(this);
        connect(socket, &QSslSocket::disconnected, this, [this, socket] {
            ++_closed;
            socket->deleteLater();
        });
        connect(socket, &QSslSocket::readyRead, this, [this, socket, buffer, number] {
            buffer->append(socket->readAll());
            // One read may hold several requests, or only part of one. The loop takes out whole
            // requests until the rest is incomplete.
            for (;;) {
                const qsizetype end = buffer->indexOf("\r\n\r\n");
                if (end < 0)
                    return;
                Request request;
                request.connection = number;
                const QList<QByteArray> lines = buffer->left(end).split('\n');
                const QList<QByteArray> first = lines.first().trimmed().split(' ');
                request.method = first.value(0);
                request.target = first.value(1);
                qsizetype length = 0;
                for (qsizetype i = 1; i < lines.size(); ++i) {
                    const qsizetype colon = lines[i].indexOf(':');
                    const QByteArray name = lines[i].left(colon).trimmed().toLower();
                    const QByteArray value = lines[i].mid(colon + 1).trimmed();
                    request.headers.append({name, value});
                    if (name == "content-length")
                        length = value.toLongLong();
                }
                // The 4 is the blank line's "\r\n\r\n". With end at 35 and a length of 5, the body
                // starts at 39 and 44 bytes are needed; at 42 the buffer stays untouched and the
                // headers are parsed again on the next read. Without Content-Length the body
                // counts as empty.
                if (buffer->size() < end + 4 + length)
                    return;
                request.body = buffer->mid(end + 4, length);
                buffer->remove(0, end + 4 + length);
                // Recorded before the handler runs, so requests() includes requests that are hung
                // up on or still waiting for their answer.
                _requests.append(request);

                const Reply reply = _handler(request);
                if (reply.hangUp) {
                    socket->abort();
                    return;
                }
                QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + " Scripted\r\n";
                for (const auto &[name, value] : reply.headers)
                    out += name + ": " + value + "\r\n";
                out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n\r\n" + reply.body;
                // The answer may be sent after the client has left and the socket was deleted; the
                // guarded pointer then turns null and the answer is dropped.
                QPointer<QSslSocket> target(socket);
                auto send = [target, out] {
                    if (target && target->state() == QAbstractSocket::ConnectedState)
                        target->write(out);
                };
                const auto released = [this, send, delayMs = reply.delayMs] {
                    if (delayMs > 0)
                        QTimer::singleShot(delayMs, this, send);
                    else
                        send();
                };
                // The condition is copied for this request, so a later holdAnswersUntil() affects
                // only later requests. It is polled every 10 ms, and the reply's own delay starts
                // only after it holds: released at 200 ms with a delay of 50, the answer leaves at
                // about 250 ms.
                if (_released && !_released()) {
                    auto *wait = new QTimer(this);
                    connect(wait, &QTimer::timeout, this, [wait, until = _released, released] {
                        if (!until())
                            return;
                        wait->stop();
                        wait->deleteLater();
                        released();
                    });
                    wait->start(10);
                } else {
                    released();
                }
            }
        });
    }
}

} // namespace tls_peer
