#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QPair>
#include <QPointer>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>

// What the server answers on one path.
struct TestResponse
{
    int status = 200;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
    bool chunked = false;
    // Content-Length sent when >= 0 and the body is not chunked; -1 sends the body's own length.
    qint64 announcedLength = -1;
    // How many body bytes go out before the connection stalls (kept open, nothing more sent);
    // -1 sends everything and closes.
    qint64 stallAfterBytes = -1;
    // Sends nothing at all, not even the status line, and keeps the connection open.
    bool stallBeforeHeaders = false;
    // After the headers (no length, no chunks), filler without end, as fast as the client reads it.
    bool endless = false;
    // When > 0, the body goes out `trickleBytes` at a time, one piece every `trickleMs`.
    int trickleMs = 0;
    int trickleBytes = 1;

    static TestResponse ok(const QByteArray &body)
    {
        TestResponse r;
        r.body = body;
        return r;
    }
    static TestResponse redirect(const QByteArray &location)
    {
        TestResponse r;
        r.status = 302;
        r.headers.append({"Location", location});
        r.body = "moved";
        return r;
    }
};

// One request as the server saw it.
struct SeenRequest
{
    QByteArray requestLine;
    QByteArray target;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray header(const QByteArray &name) const;
    bool hasHeader(const QByteArray &name) const;
};

// A small HTTPS server on 127.0.0.1 for the transfer tests: one request per connection, answers
// from a table of paths (404 for the rest). Runs on the thread that made it; the transfers under test
// run on pool threads while that thread processes events.
class HttpsTestServer : public QTcpServer
{
    Q_OBJECT
public:
    bool start(const QString &certFile, const QString &keyFile);
    bool useCertificate(const QString &certFile, const QString &keyFile);

    void route(const QByteArray &path, const TestResponse &response) { routes.insert(path, response); }
    void clearRoutes() { routes.clear(); }
    QString url(const QString &pathAndQuery) const;

    QList<SeenRequest> requests() const;
    void clearRequests();
    int openConnections() const;
    // Closes every stalled connection.
    void dropConnections();
    // Body bytes of endless replies handed to the sockets so far.
    qint64 endlessBytesSent() const { return endlessSent; }

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    void onReadyRead(QSslSocket *socket);
    void respond(QSslSocket *socket, const TestResponse &r);
    void feedEndless(QSslSocket *socket);
    void trickle(QSslSocket *socket, const QByteArray &body, int at, int ms, int bytes);

    QSslCertificate certificate;
    QSslKey key;
    QHash<QByteArray, TestResponse> routes;
    QHash<QSslSocket *, QByteArray> pending;
    QList<QPointer<QSslSocket>> sockets;
    mutable QMutex seenMutex;
    QList<SeenRequest> seen;
    qint64 endlessSent = 0;
};
