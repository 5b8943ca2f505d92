#include "https_server.h"

#include "router.h"

#include <QPointer>
#include <QSslSocket>
#include <QTimer>

#include <memory>

namespace server {

namespace {

QCoro::Task<> answer(Router &router, QPointer<QSslSocket> socket, http::Request request, HttpsServer::Log log)
{
    const QByteArray method = request.method;
    const QString path = request.path();
    http::Response response;
    try {
        response = co_await router.dispatch(std::move(request));
    } catch (const std::exception &e) {
        log(QStringLiteral("error in %1 %2: %3").arg(QString::fromLatin1(method), path, QString::fromUtf8(e.what())));
        response = http::errorResponse(500, QStringLiteral("Error interno del servidor."));
    }
    log(QStringLiteral("%1 %2 %3").arg(QString::fromLatin1(method), path).arg(response.status));
    if (socket) {
        socket->write(http::formatResponse(response));
        socket->disconnectFromHost();
    }
}

} // namespace

HttpsServer::HttpsServer(Router &router, const QSslConfiguration &tls, Log log, QObject *parent)
    : QObject(parent), _router(router), _log(std::move(log))
{
    _server.setSslConfiguration(tls);
    connect(&_server, &QTcpServer::pendingConnectionAvailable, this, &HttpsServer::accept);
}

bool HttpsServer::listen(const QHostAddress &address, quint16 port) { return _server.listen(address, port); }

void HttpsServer::accept()
{
    while (QTcpSocket *next = _server.nextPendingConnection()) {
        auto *socket = qobject_cast<QSslSocket *>(next);
        if (!socket || _open >= kMaxConnections) {
            next->abort();
            next->deleteLater();
            continue;
        }
        serve(socket);
    }
}

void HttpsServer::serve(QSslSocket *socket)
{
    ++_open;
    auto parser = std::make_shared<http::RequestParser>(_limits);
    auto *deadline = new QTimer(socket);
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, socket, [socket] { socket->abort(); });
    deadline->start(_requestLimitMs);

    connect(socket, &QSslSocket::disconnected, this, [this, socket] {
        --_open;
        socket->deleteLater();
    });
    connect(socket, &QSslSocket::sslErrors, socket, [socket] { socket->abort(); });
    connect(socket, &QSslSocket::errorOccurred, socket, [socket](QAbstractSocket::SocketError) {
        if (socket->state() != QAbstractSocket::UnconnectedState)
            socket->abort();
    });
    connect(socket, &QSslSocket::readyRead, socket, [this, socket, parser, deadline] {
        if (parser->state() != http::RequestParser::State::NeedMore) {
            socket->readAll(); // one request per connection
            return;
        }
        switch (parser->feed(socket->readAll())) {
        case http::RequestParser::State::NeedMore:
            return;
        case http::RequestParser::State::Failed:
            deadline->stop();
            _log(QStringLiteral("refused request: %1").arg(parser->failureStatus()));
            socket->write(http::formatResponse(http::errorResponse(parser->failureStatus(), parser->failureMessage())));
            socket->disconnectFromHost();
            return;
        case http::RequestParser::State::Done:
            deadline->stop();
            answer(_router, QPointer<QSslSocket>(socket), parser->request(), _log);
            return;
        }
    });
}

} // namespace server
