/*
 * Answers HTTPS requests on the loopback address from a table of prepared replies, which can be
 * made to stall, trickle or never end. An accepted socket gets the current certificate, its bytes
 * collect in `pending` until the header block is complete, and the request is then recorded and
 * answered by `respond`. Endless and trickled replies keep going from signals and timers, so the
 * owning thread must run its event loop. The mutex covers `seen` alone; the other state has no
 * lock.
 */
#include "https_test_server.h"

#include <QFile>
#include <QHostAddress>
#include <QMutexLocker>
#include <QPointer>
#include <QTimer>

QByteArray SeenRequest::header(const QByteArray &name) const
{
    for (const auto &h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return QByteArray();
}

// Tells a missing header from one with an empty value, which compare equal in the result of
// `header`.
bool SeenRequest::hasHeader(const QByteArray &name) const
{
    for (const auto &h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

bool HttpsTestServer::useCertificate(const QString &certFile, const QString &keyFile)
{
    QFile c(certFile);
    QFile k(keyFile);
    if (!c.open(QIODevice::ReadOnly) || !k.open(QIODevice::ReadOnly))
        return false;
    certificate = QSslCertificate(c.readAll(), QSsl::Pem);
    // Reads only EC keys: a PEM file with another key type leaves `key` null and the result false.
    // The new pair serves connections accepted from now on.
    key = QSslKey(k.readAll(), QSsl::Ec, QSsl::Pem);
    return !certificate.isNull() && !key.isNull();
}

bool HttpsTestServer::start(const QString &certFile, const QString &keyFile)
{
    return QSslSocket::supportsSsl() && useCertificate(certFile, keyFile) &&
           listen(QHostAddress::LocalHost, 0);
}

QString HttpsTestServer::url(const QString &pathAndQuery) const
{
    // The path goes in last, so a percent sequence in it, such as %20, is not taken for a place
    // marker.
    return QStringLiteral("https://127.0.0.1:%1%2").arg(serverPort()).arg(pathAndQuery);
}

QList<SeenRequest> HttpsTestServer::requests() const
{
    QMutexLocker lock(&seenMutex);
    return seen;
}

void HttpsTestServer::clearRequests()
{
    QMutexLocker lock(&seenMutex);
    seen.clear();
}

int HttpsTestServer::openConnections() const
{
    int n = 0;
    for (const auto &s : sockets)
        if (s && s->state() == QAbstractSocket::ConnectedState)
            ++n;
    return n;
}

void HttpsTestServer::dropConnections()
{
    // abort() emits disconnected, whose handler edits `pending` and schedules deletion; the
    // sockets themselves live on until the event loop runs, so both loops see valid pointers.
    for (const auto &s : sockets)
        if (s)
            s->abort();
    for (const auto &s : sockets)
        if (s)
            s->deleteLater();
    sockets.clear();
    pending.clear();
}

void HttpsTestServer::incomingConnection(qintptr descriptor)
{
    auto *socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    sockets.append(socket);
    socket->setLocalCertificate(certificate);
    socket->setPrivateKey(key);
    socket->setPeerVerifyMode(QSslSocket::VerifyNone);
    connect(socket, &QSslSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
    connect(socket, &QSslSocket::disconnected, this, [this, socket] {
        // `pending` is keyed by address, so a leftover entry could pass its bytes to a later
        // socket at the same address.
        pending.remove(socket);
        socket->deleteLater();
    });
    // A client that refuses the certificate closes mid-handshake; that is an expected outcome here.
    connect(socket, QOverload<const QList<QSslError> &>::of(&QSslSocket::sslErrors), socket,
            [socket](const QList<QSslError> &) { socket->ignoreSslErrors(); });
    socket->startServerEncryption();
}

void HttpsTestServer::onReadyRead(QSslSocket *socket)
{
    QByteArray &buffer = pending[socket];
    buffer += socket->readAll();
    // The header block may come in pieces; nothing is answered before its closing blank line.
    const int end = buffer.indexOf("\r\n\r\n");
    if (end < 0)
        return;
    const QList<QByteArray> lines = buffer.left(end).split('\n');
    // This ends the life of `buffer`, so the lines are copied out before it.
    pending.remove(socket);
    disconnect(socket, &QSslSocket::readyRead, this, nullptr);

    SeenRequest request;
    request.requestLine = lines.value(0).trimmed();
    request.target = request.requestLine.split(' ').value(1);
    for (int i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const int colon = line.indexOf(':');
        if (colon > 0)
            request.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    {
        // Recorded before the reply goes out, so a client that has its answer finds its request in
        // the list.
        QMutexLocker lock(&seenMutex);
        seen.append(request);
    }
    QByteArray path = request.target;
    const int q = path.indexOf('?');
    if (q >= 0)
        path.truncate(q);
    TestResponse response;
    if (routes.contains(path)) {
        response = routes.value(path);
    } else {
        response.status = 404;
        response.body = "not found";
    }
    respond(socket, response);
}

void HttpsTestServer::respond(QSslSocket *socket, const TestResponse &r)
{
    // The first matching case wins: stall, endless, trickle, then a plain or chunked body.
    if (r.stallBeforeHeaders)
        return;
    QByteArray head =
        "HTTP/1.1 " + QByteArray::number(r.status) + (r.status == 200 ? " OK" : " Status") + "\r\n";
    for (const auto &h : r.headers)
        head += h.first + ": " + h.second + "\r\n";
    head += "Connection: close\r\n";
    if (r.endless) {
        socket->write(head + "\r\n");
        connect(socket, &QSslSocket::encryptedBytesWritten, this, [this, socket] { feedEndless(socket); });
        feedEndless(socket);
        return;
    }
    if (r.trickleMs > 0) {
        socket->write(head + "Content-Length: " + QByteArray::number(r.body.size()) + "\r\n\r\n");
        trickle(socket, r.body, 0, r.trickleMs, qMax(1, r.trickleBytes));
        return;
    }
    QByteArray body = r.body;
    if (r.stallAfterBytes >= 0)
        body = body.left(int(r.stallAfterBytes));
    if (r.chunked) {
        head += "Transfer-Encoding: chunked\r\n\r\n";
        QByteArray encoded;
        // 2500 bytes become pieces of 700, 700, 700 and 400, with the sizes 2bc, 2bc, 2bc and 190
        // in hex.
        for (int at = 0; at < body.size(); at += 700) {
            const QByteArray chunk = body.mid(at, 700);
            encoded += QByteArray::number(chunk.size(), 16) + "\r\n" + chunk + "\r\n";
        }
        // Without the closing zero chunk the client goes on waiting for more.
        if (r.stallAfterBytes < 0)
            encoded += "0\r\n\r\n";
        body = encoded;
    } else {
        // Unless `announcedLength` sets another value, the whole body's length is announced even
        // when a stall cuts it.
        head += "Content-Length: " +
                QByteArray::number(r.announcedLength >= 0 ? r.announcedLength : r.body.size()) + "\r\n\r\n";
    }
    socket->write(head + body);
    if (r.stallAfterBytes < 0)
        socket->disconnectFromHost();
}

void HttpsTestServer::feedEndless(QSslSocket *socket)
{
    // Keeps a little queued so the client never waits, without buffering the endless body here.
    static const QByteArray block(64 * 1024, '{');
    while (socket->state() == QAbstractSocket::ConnectedState &&
           socket->encryptedBytesToWrite() < 256 * 1024 && socket->bytesToWrite() < 256 * 1024) {
        socket->write(block);
        endlessSent += block.size();
    }
}

void HttpsTestServer::trickle(QSslSocket *socket, const QByteArray &body, int at, int ms, int bytes)
{
    // The socket may be deleted between two ticks; the guard is then null and the chain ends.
    QPointer<QSslSocket> guarded(socket);
    QTimer::singleShot(ms, this, [this, guarded, body, at, ms, bytes] {
        if (!guarded || guarded->state() != QAbstractSocket::ConnectedState)
            return;
        guarded->write(body.mid(at, bytes));
        if (at + bytes < body.size())
            trickle(guarded.data(), body, at + bytes, ms, bytes);
        else
            guarded->disconnectFromHost();
    });
}
