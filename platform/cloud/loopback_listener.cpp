/*
 * Waits on the loopback address for the browser to come back from a sign-in, and tells the person
 * in the browser how it went. `listen` binds a QTcpServer and fills the shared State; each
 * connection then goes through `serve`, which gathers the request head, and `answer`, which
 * matches the path and puts the full URL to the `accept` callback. The first accepted URL ends the
 * listening. Sockets and timers run on the Qt event loop and reach State through weak pointers, so
 * a connection may outlive the listener.
 */
#include "platform/cloud/loopback_listener.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include "platform/cloud/dropbox_link.h"

namespace cloud {

namespace {

constexpr qsizetype kMaxRequestHead = 8192;
constexpr int kRequestTimeoutMs = 10000;

QByteArray page(int status, const char* reason, const char* title, const char* text) {
    const QByteArray body =
        QByteArray("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>") + title +
        "</title></head><body><h1>" + title + "</h1><p>" + text + "</p></body></html>";
    // Content-Length counts bytes, so it is taken from the finished body.
    return "HTTP/1.1 " + QByteArray::number(status) + " " + reason +
           "\r\nContent-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\n"
           "Connection: close\r\nContent-Length: " +
           QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

}  // namespace

struct LoopbackListener::State : std::enable_shared_from_this<State> {
    QPointer<QTcpServer> server;
    std::string origin;  // "http://127.0.0.1:<port>"
    std::string path;
    Accept accept;

    // Deletion is deferred because this can run inside the server's own timer slot. Dropping
    // `accept` also frees what it captured. A second call finds no server and changes nothing.
    void stop() {
        if (server) {
            server->close();
            server->deleteLater();
        }
        server.clear();
        accept = nullptr;
    }

    // Answers the request whose head is `head`; true when it was the awaited answer.
    bool answer(QTcpSocket* socket, const QByteArray& head) {
        const QList<QByteArray> words = head.left(head.indexOf("\r\n")).split(' ');
        if (words.size() != 3 || words[0] != "GET" || !words[1].startsWith('/')) {
            socket->write(page(400, "Bad Request", "Not understood",
                               "This address only takes the Dropbox sign-in's answer."));
            return false;
        }
        const std::string target = words[1].toStdString();
        // The query and fragment take no part in the match: "/cb?code=1" is compared as "/cb".
        // Without either, find_first_of gives npos and the whole target is compared.
        if (target.substr(0, target.find_first_of("?#")) != path) {
            socket->write(page(404, "Not Found", "Not found", "Nothing is served here."));
            return false;
        }
        // `stop` sets `accept` to null, which would destroy the function while it runs; the copy
        // keeps it alive until the call returns.
        const Accept check = accept;  // it may stop this listener
        if (!check || !check(origin + target)) {
            socket->write(page(400, "Bad Request", "Not the awaited answer",
                               "This is not the answer to the sign-in Quarvel is waiting for. "
                               "Start the link again from Quarvel."));
            return false;
        }
        socket->write(page(200, "OK", "Back to Quarvel",
                           "Quarvel has the answer of the Dropbox sign-in. You can close this "
                           "tab."));
        return true;
    }

    // Reads one request head from `socket`, answers it and closes the connection.
    void serve(QTcpSocket* socket) {
        struct Request {
            QByteArray head;
            bool answered = false;
        };
        // Shared because readyRead can fire several times for one head, each time adding to the
        // same buffer.
        auto request = std::make_shared<Request>();
        auto* timer = new QTimer(socket);
        timer->setSingleShot(true);
        // A client that never finishes its head is cut off; the resulting disconnected signal
        // deletes the socket and, with it, this timer.
        QObject::connect(timer, &QTimer::timeout, socket, &QTcpSocket::abort);
        timer->start(kRequestTimeoutMs);
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QTcpSocket::errorOccurred, socket, &QObject::deleteLater);
        const std::weak_ptr<State> weak = weak_from_this();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [weak, socket, request, timer] {
            // Bytes that arrive after the answer, while the connection closes, must not bring a
            // second one.
            if (request->answered) return;
            request->head.append(socket->readAll());
            const qsizetype end = request->head.indexOf("\r\n\r\n");
            // Waits for more until the blank line arrives or the buffer passes the limit: 8192
            // bytes without it still wait, 8193 get 431.
            if (end < 0 && request->head.size() <= kMaxRequestHead) return;
            timer->stop();
            request->answered = true;
            const auto state = weak.lock();
            bool accepted = false;
            if (end < 0 || end > kMaxRequestHead || !state)
                socket->write(page(end < 0 || end > kMaxRequestHead ? 431 : 404, "Not Served",
                                   "Not served", "Nothing is served here."));
            else
                accepted = state->answer(socket, request->head.left(end));
            // Closes only after the pending page has been sent, unlike abort, which would discard
            // it.
            socket->disconnectFromHost();
            if (accepted && state) state->stop();
        });
    }
};

LoopbackListener::LoopbackListener() : state_(std::make_shared<State>()) {}

// The server has no QObject parent, so without this call it would go on holding the port.
LoopbackListener::~LoopbackListener() { state_->stop(); }

bool LoopbackListener::listen(const std::string& redirectURI, Accept accept,
                              std::chrono::milliseconds limit) {
    // Frees the port first, so that the same URI can be listened on again. An earlier sign-in's
    // listening ends even if this call then fails.
    state_->stop();
    const LoopbackRedirect redirect = loopbackRedirect(redirectURI);
    if (redirect.port <= 0) return false;
    auto* server = new QTcpServer();
    if (!server->listen(QHostAddress(QString::fromStdString(redirect.host)),
                        static_cast<quint16>(redirect.port))) {
        delete server;
        return false;
    }
    state_->server = server;
    state_->origin = "http://" + (redirect.host == "::1" ? "[::1]" : redirect.host) + ":" +
                     std::to_string(redirect.port);
    state_->path = redirect.path;
    state_->accept = std::move(accept);
    const std::weak_ptr<State> weak = state_;
    QObject::connect(server, &QTcpServer::newConnection, server, [weak, server] {
        const auto state = weak.lock();
        while (QTcpSocket* socket = server->nextPendingConnection()) {
            // A connection is answered even when the awaited answer stops the server meanwhile.
            socket->setParent(nullptr);
            if (state) {
                state->serve(socket);
            } else {
                socket->abort();
                socket->deleteLater();
            }
        }
    });
    // As the server's child, the timer is deleted along with it and does not linger into a later
    // listening.
    auto* timer = new QTimer(server);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, server, [weak] {
        if (const auto state = weak.lock()) state->stop();
    });
    timer->start(limit);
    return true;
}

void LoopbackListener::stop() { state_->stop(); }

bool LoopbackListener::listening() const { return state_->server && state_->server->isListening(); }

}  // namespace cloud
