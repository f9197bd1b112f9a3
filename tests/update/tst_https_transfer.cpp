/*
 * Checks `httpGet` and `downloadToFile` against a local HTTPS server that sends good, broken,
 * stalled and endless replies. The server lives on the test's thread, so the transfers run
 * elsewhere, through `offThread` or QtConcurrent, while this thread processes events; a transfer
 * called directly here would wait for a server that cannot answer. `initTestCase` makes the
 * certificates, starts the server and hands the client its CA; a case then adds routes, runs
 * transfers and compares results, error texts, target files and recorded requests. `cleanup` puts
 * the shared server and the client's test settings back for the next case.
 */
#include "https_test_server.h"
#include "test_pki.h"
#include "test_support.h"
#include "update_test_support.h"

#include "update/https_transfer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QTcpServer>
#include <QTemporaryDir>

#include <atomic>

using updatetest::offThread;

class TestHttpsTransfer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void httpGetResponses_data();
    void httpGetResponses();
    void requestShape();
    void urlChecks_data();
    void urlChecks();
    void peerChecks_data();
    void peerChecks();
    void redirectToAFailingHost_data();
    void redirectToAFailingHost();

    void download_data();
    void download();
    void downloadTargetNotWritable();
    void cancelBeforeFirstChunk();
    void cancelWhileStalled();
    void stalledTransfersGiveUp();
    void abortFlagEndsAQuery();

    void endlessReplyIsCut();
    void tricklingQueryEndsAtItsLimit();
    void targetIsCreatedAfresh_data();
    void targetIsCreatedAfresh();

private:
    QString target(const char *name) const { return files.filePath(QString::fromLatin1(name)); }

    TestPki pki;
    HttpsTestServer server;
    QTemporaryDir files;
};

void TestHttpsTransfer::initTestCase()
{
    updatetest::bypassProxies();
    QString error;
    // The certificate files must exist before the server loads its pair and the client is given
    // the CA.
    QVERIFY2(pki.create(&error), qPrintable(error));
    QVERIFY(server.start(pki.serverCert(), pki.serverKey()));
    httpstest::setCaFile(pki.caCert());
}

// Runs after each case and each data row, also a failed one, so a case may change the certificate,
// the CA, the limits or the hook without undoing it. Stalled replies leave connections open, and
// these are closed here first.
void TestHttpsTransfer::cleanup()
{
    server.dropConnections();
    server.clearRoutes();
    server.clearRequests();
    QVERIFY(server.useCertificate(pki.serverCert(), pki.serverKey()));
    httpstest::setCaFile(pki.caCert());
    httpstest::setStallSeconds(30);
    httpstest::setQueryLimitSeconds(60);
    httpstest::setBeforeTargetOpen(nullptr);
}

// The routes every case may use; set per test because cleanup() clears them.
static void addRoutes(HttpsTestServer &server)
{
    server.route("/ok", TestResponse::ok("hello"));
    server.route("/empty", TestResponse::ok(QByteArray()));
    TestResponse chunked = TestResponse::ok(QByteArray(2500, 'c'));
    chunked.chunked = true;
    server.route("/chunked", chunked);
    server.route("/file", TestResponse::ok(QByteArray(3000, 'f')));
    // Exactly what a query keeps, and more than that, which only a download may take.
    server.route("/cap", TestResponse::ok(QByteArray(4 * 1024 * 1024, 'b')));
    server.route("/large", TestResponse::ok(QByteArray(5 * 1024 * 1024, 'l')));
    TestResponse created = TestResponse::ok(QByteArray(300, 'n'));
    // A success code other than 200, with a body that must not end up in a download's target.
    created.status = 201;
    server.route("/created", created);
    TestResponse shortBody = TestResponse::ok(QByteArray(500, 's'));
    // Half of the announced bytes arrive before the server closes the connection.
    shortBody.announcedLength = 1000;
    server.route("/short", shortBody);
    server.route("/to-https", TestResponse::redirect(server.url(QStringLiteral("/ok")).toUtf8()));
    // The same host and port with only the scheme changed, so the scheme alone decides that the
    // redirect is not followed.
    server.route("/to-http", TestResponse::redirect(
                                 server.url(QStringLiteral("/ok")).replace("https:", "http:").toUtf8()));
    // hop0 -> hop1 -> ... -> hop10 -> ok: eleven redirects from hop0, ten from hop1.
    for (int i = 0; i <= 10; ++i) {
        const QString next = i == 10 ? QStringLiteral("/ok") : QStringLiteral("/hop%1").arg(i + 1);
        server.route("/hop" + QByteArray::number(i), TestResponse::redirect(server.url(next).toUtf8()));
    }
    TestResponse stall = TestResponse::ok(QByteArray(100000, 'x'));
    // One byte, then nothing: libcurl measures speed over its last few seconds, so a larger first
    // burst would only postpone the moment it starts counting the stall.
    stall.stallAfterBytes = 1;
    server.route("/stall", stall);
    TestResponse hang;
    // The request is still recorded before the server falls silent, and `abortFlagEndsAQuery`
    // waits for that record.
    hang.stallBeforeHeaders = true;
    server.route("/hang", hang);
}

void TestHttpsTransfer::httpGetResponses_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");

    QTest::newRow("200") << "/ok" << 200 << QByteArray("hello");
    QTest::newRow("404 keeps its body") << "/missing" << 404 << QByteArray("not found");
    QTest::newRow("200 empty") << "/empty" << 200 << QByteArray();
    QTest::newRow("chunked") << "/chunked" << 200 << QByteArray(2500, 'c');
    QTest::newRow("a body of 4 MiB is kept whole") << "/cap" << 200 << QByteArray(4 * 1024 * 1024, 'b');
    QTest::newRow("302 to https is followed") << "/to-https" << 200 << QByteArray("hello");
    QTest::newRow("ten redirects are followed") << "/hop1" << 200 << QByteArray("hello");
    QTest::newRow("an eleventh redirect leaves 302") << "/hop0" << 302 << QByteArray();
    QTest::newRow("302 to http leaves 302") << "/to-http" << 302 << QByteArray();
}

void TestHttpsTransfer::httpGetResponses()
{
    QFETCH(QString, path);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    addRoutes(server);

    const QString url = server.url(path);
    // Wrong start values show that the call sets its outputs itself: an empty reply must clear the
    // body, and a success must clear the error.
    QByteArray gotBody = "stale";
    int gotStatus = -1;
    QString error = QStringLiteral("stale");
    const bool ok = offThread([&] { return httpGet(url, &gotBody, &gotStatus, &error); });
    // True means that a reply came in, whatever its status; the 404 and 302 rows succeed too.
    QVERIFY(ok);
    QCOMPARE(gotStatus, status);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    if (status != 302) // a redirect's own body is not part of the contract
        QCOMPARE(gotBody, body);
}

void TestHttpsTransfer::requestShape()
{
    addRoutes(server);
    QByteArray body;
    int status = 0;
    QString error;
    // No path at all, not even a slash: the client has to ask for / by itself.
    const QString bare = QStringLiteral("https://127.0.0.1:%1").arg(server.serverPort());
    const QString withQuery = server.url(QStringLiteral("/ok?access_token=a b&x=1"));
    // No route exists for /, so this one ends in 404 and still returns true; the status is
    // compared after the second call only.
    QVERIFY(offThread([&] { return httpGet(bare, &body, &status, &error); }));
    QVERIFY(offThread([&] { return httpGet(withQuery, &body, &status, &error); }));
    QCOMPARE(status, 200);

    const QList<SeenRequest> seen = server.requests();
    QCOMPARE(seen.size(), 2);
    QCOMPARE(seen.at(0).requestLine, QByteArray("GET / HTTP/1.1"));
    // The space must be encoded, since a raw one would split the request line, while &, = and ?
    // keep their meaning and stay.
    QCOMPARE(seen.at(1).target, QByteArray("/ok?access_token=a%20b&x=1"));
    for (const SeenRequest &r : seen) {
        QCOMPARE(r.header("User-Agent"), QByteArray("Mozilla/5.0 (Windows NT 10.0; Win64; x64) SINTERDESK"));
        QVERIFY(!r.hasHeader("Accept-Encoding"));
    }
}

void TestHttpsTransfer::urlChecks_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("error");

    QTest::newRow("plain http") << "http://x/ok"
                                << "invalid url";
    QTest::newRow("other scheme") << "ftp://127.0.0.1/ok"
                                  << "invalid url";
    QTest::newRow("no scheme") << "127.0.0.1/ok"
                               << "invalid url";
    // The scheme is accepted here, so the missing host gives its own error text.
    QTest::newRow("no host") << "https:///x"
                             << "empty host";
    QTest::newRow("upper-case scheme") << "HTTPS://127.0.0.1:%1/ok"
                                       << "";
}

void TestHttpsTransfer::urlChecks()
{
    QFETCH(QString, url);
    QFETCH(QString, error);
    addRoutes(server);
    if (url.contains(QLatin1String("%1")))
        url = url.arg(server.serverPort());

    QByteArray body;
    int status = -1;
    QString gotError;
    const bool ok = offThread([&] { return httpGet(url, &body, &status, &gotError); });
    // An empty expected error stands for success, so one column decides the result, the text and
    // the status.
    QCOMPARE(ok, error.isEmpty());
    QCOMPARE(gotError, error);
    // A refused URL must turn the -1 into 0: no HTTP reply was received.
    QCOMPARE(status, error.isEmpty() ? 200 : 0);

    // The download refuses the same URLs after emptying its target, which stays.
    const QString file = target("url-check.bin");
    {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("old content");
    }
    QString downloadError;
    const bool downloaded =
        offThread([&] { return downloadToFile(url, file, nullptr, nullptr, &downloadError); });
    QCOMPARE(downloaded, error.isEmpty());
    QCOMPARE(downloadError, error);
    QVERIFY(QFile::exists(file));
    if (!error.isEmpty())
        QCOMPARE(QFileInfo(file).size(), qint64(0));
}

void TestHttpsTransfer::peerChecks_data()
{
    QTest::addColumn<bool>("unknownCa");

    QTest::newRow("certificate from an unknown CA") << true;
    QTest::newRow("certificate for another name") << false;
}

void TestHttpsTransfer::peerChecks()
{
    QFETCH(bool, unknownCa);
    addRoutes(server);
    // Either side can break the check: the client gets a CA that did not sign the server's
    // certificate, or the server shows a certificate for another name. The pair is swapped before
    // the request because a connection takes its certificate when it is accepted.
    if (unknownCa)
        httpstest::setCaFile(pki.otherCaCert());
    else
        QVERIFY(server.useCertificate(pki.wrongNameCert(), pki.wrongNameKey()));

    // The marker in the query lets the checks below prove that the error texts do not quote it.
    const QString url = server.url(QStringLiteral("/ok?access_token=secret-token"));
    QByteArray body;
    int status = -1;
    QString error;
    QVERIFY(!offThread([&] { return httpGet(url, &body, &status, &error); }));
    QCOMPARE(status, 0);
    QVERIFY(body.isEmpty());
    QVERIFY2(error.startsWith(QLatin1String("curl_easy_perform failed (curl error ")), qPrintable(error));
    QVERIFY2(!error.contains(QLatin1String("secret-token")) && !error.contains(QLatin1String("/ok")),
             qPrintable(error));

    const QString file = target("peer.bin");
    QString downloadError;
    QVERIFY(!offThread([&] { return downloadToFile(url, file, nullptr, nullptr, &downloadError); }));
    QVERIFY2(!downloadError.contains(QLatin1String("secret-token")), qPrintable(downloadError));
}

void TestHttpsTransfer::redirectToAFailingHost_data()
{
    QTest::addColumn<bool>("listening");

    QTest::newRow("nothing listens there") << false;
    QTest::newRow("its certificate names another host") << true;
}

void TestHttpsTransfer::redirectToAFailingHost()
{
    // The 302 was followed; the request that should answer got no response at all, so this is a
    // failed request with libcurl's reason, not an HTTP 302.
    QFETCH(bool, listening);
    HttpsTestServer hop;
    QString hopUrl;
    if (listening) {
        QVERIFY(hop.start(pki.wrongNameCert(), pki.wrongNameKey()));
        hop.route("/ok", TestResponse::ok("hello"));
        hopUrl = hop.url(QStringLiteral("/ok"));
    } else {
        // The system picks a free port and the end of this block closes the listener, which leaves
        // an address with nobody behind it.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        hopUrl = QStringLiteral("https://127.0.0.1:%1/ok").arg(closed.serverPort());
    }
    server.route("/to-hop", TestResponse::redirect(hopUrl.toUtf8()));
    const QString url = server.url(QStringLiteral("/to-hop"));

    QByteArray body;
    int status = -1;
    QString error;
    QVERIFY(!offThread([&] { return httpGet(url, &body, &status, &error); }));
    QCOMPARE(status, 0);
    QVERIFY2(error.startsWith(QLatin1String("curl_easy_perform failed (curl error ")), qPrintable(error));

    const QString file = target("hop.bin");
    QString downloadError;
    QVERIFY(!offThread([&] { return downloadToFile(url, file, nullptr, nullptr, &downloadError); }));
    QVERIFY2(downloadError.startsWith(QLatin1String("curl_easy_perform failed (curl error ")),
             qPrintable(downloadError));
    // An empty target remains, unlike after a broken body, where `download` expects the file to be
    // gone.
    QVERIFY(QFile::exists(file));
    QCOMPARE(QFileInfo(file).size(), qint64(0));
    // The handshake fails on the wrong name, so the second server sees no request; without a
    // listener the list is empty anyway.
    QVERIFY(hop.requests().isEmpty());
}

// `fileKept` tells whether the target exists afterwards, and `content` is compared only then;
// `total` matters only for successful rows, the ones whose progress calls are checked. The
// failures fall into two groups: a status other than 200 leaves an empty file, a missing or broken
// body leaves none.
void TestHttpsTransfer::download_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("error");
    QTest::addColumn<bool>("fileKept");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<qint64>("total");

    QTest::newRow("200 with length") << "/file" << true << "" << true << QByteArray(3000, 'f')
                                     << qint64(3000);
    QTest::newRow("chunked: total unknown")
        << "/chunked" << true << "" << true << QByteArray(2500, 'c') << qint64(-1);
    QTest::newRow("redirect to https")
        << "/to-https" << true << "" << true << QByteArray("hello") << qint64(5);
    QTest::newRow("past the query's 4 MiB: stored whole")
        << "/large" << true << "" << true << QByteArray(5 * 1024 * 1024, 'l') << qint64(5 * 1024 * 1024);
    QTest::newRow("empty 200") << "/empty" << false << "未收到文件数据" << false << QByteArray() << qint64(0);
    QTest::newRow("short of its length") << "/short" << false << "" << false << QByteArray() << qint64(1000);
    QTest::newRow("404") << "/missing" << false << "下载失败：HTTP 404" << true << QByteArray() << qint64(0);
    QTest::newRow("201: a success, not the file's body")
        << "/created" << false << "下载失败：HTTP 201" << true << QByteArray() << qint64(0);
    QTest::newRow("redirect to http")
        << "/to-http" << false << "下载失败：HTTP 302" << true << QByteArray() << qint64(0);
}

void TestHttpsTransfer::download()
{
    QFETCH(QString, path);
    QFETCH(bool, ok);
    QFETCH(QString, error);
    QFETCH(bool, fileKept);
    QFETCH(QByteArray, content);
    QFETCH(qint64, total);
    addRoutes(server);

    const QString file = target("download.bin");
    {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("older file");
    }
    QMutex mutex;
    QList<QPair<qint64, qint64>> calls;
    const DownloadProgressCallback progress = [&](qint64 received, qint64 all) {
        QMutexLocker lock(&mutex);
        calls.append({received, all});
    };
    const QString url = server.url(path);
    QString gotError = QStringLiteral("stale");
    const bool got = offThread([&] { return downloadToFile(url, file, nullptr, &progress, &gotError); });
    QCOMPARE(got, ok);
    QCOMPARE(gotError, error);
    QCOMPARE(QFile::exists(file), fileKept);
    if (fileKept)
        QCOMPARE(TestPki::readFile(file), content);
    if (ok) {
        QVERIFY(!calls.isEmpty());
        qint64 last = 0;
        // The counts must grow strictly from above 0, so a call without new bytes or a repeated
        // one fails the test. For /file the last count is 3000 and the total in each call is 3000
        // as well.
        for (const auto &call : calls) {
            QVERIFY(call.first > last);
            QCOMPARE(call.second, total);
            last = call.first;
        }
        QCOMPARE(last, qint64(content.size()));
    }
}

void TestHttpsTransfer::downloadTargetNotWritable()
{
    addRoutes(server);
    const QString file = target("no-such-folder/setup.exe");
    const QString url = server.url(QStringLiteral("/file"));
    QString error;
    QVERIFY(!offThread([&] { return downloadToFile(url, file, nullptr, nullptr, &error); }));
    QCOMPARE(error, QStringLiteral("无法写入文件：%1").arg(file));
    // The target is opened before the server is contacted, so a bad path costs no request.
    QVERIFY(server.requests().isEmpty());
}

void TestHttpsTransfer::cancelBeforeFirstChunk()
{
    addRoutes(server);
    const QString file = target("cancelled.bin");
    const QString url = server.url(QStringLiteral("/file"));
    // The flag is up before the call starts, so the transfer has to end as cancelled although the
    // reply would be complete, and leave no file.
    std::atomic_bool cancel{true};
    QString error;
    QVERIFY(!offThread([&] { return downloadToFile(url, file, &cancel, nullptr, &error); }));
    QCOMPARE(error, QStringLiteral("已取消下载"));
    QVERIFY(!QFile::exists(file));
}

void TestHttpsTransfer::cancelWhileStalled()
{
    addRoutes(server);
    const QString file = target("stalled.bin");
    const QString url = server.url(QStringLiteral("/stall"));
    std::atomic_bool cancel{false};
    std::atomic<qint64> received{0};
    const DownloadProgressCallback progress = [&](qint64 r, qint64) { received = r; };
    QString error;
    // Started without `offThread`, because this thread must go on to raise the flag while the
    // transfer runs.
    QFuture<bool> running =
        QtConcurrent::run([&] { return downloadToFile(url, file, &cancel, &progress, &error); });
    // /stall sends a single byte, so a count of 1 means the transfer has reached the silent part.
    QVERIFY(updatetest::waitUntil([&] { return received.load() == 1; }, 10000));
    QTest::qWait(300); // let the transfer settle into the stall
    QElapsedTimer sinceCancel;
    sinceCancel.start();
    cancel = true;
    QVERIFY(updatetest::waitUntil([&] { return running.isFinished(); }, 5000));
    // No data arrives to wake the transfer, so a quick end shows that the flag is looked at during
    // silence too.
    QVERIFY2(sinceCancel.elapsed() < 1000, qPrintable(QString::number(sinceCancel.elapsed())));
    QVERIFY(!running.result());
    QCOMPARE(error, QStringLiteral("已取消下载"));
    QVERIFY(!QFile::exists(file));
}

void TestHttpsTransfer::stalledTransfersGiveUp()
{
    addRoutes(server);
    // `cleanup` puts 30 s back; the 10 s allowed below for each transfer leave room for measuring
    // the speed and for a slow machine.
    httpstest::setStallSeconds(2);

    QElapsedTimer timer;
    timer.start();
    const QString file = target("given-up.bin");
    const QString stallUrl = server.url(QStringLiteral("/stall"));
    QString error = QStringLiteral("stale");
    QVERIFY(!offThread([&] { return downloadToFile(stallUrl, file, nullptr, nullptr, &error); }));
    QVERIFY2(error.isEmpty(), qPrintable(error)); // a broken body: the caller's generic text
    QVERIFY(!QFile::exists(file));
    QVERIFY(timer.elapsed() < 10000);

    timer.restart();
    // Not even a status line arrives, so this fails as a request, with curl's code 28 for a
    // timeout, and not as a broken body.
    const QString hangUrl = server.url(QStringLiteral("/hang"));
    QByteArray body;
    int status = -1;
    QVERIFY(!offThread([&] { return httpGet(hangUrl, &body, &status, &error); }));
    QCOMPARE(status, 0);
    QVERIFY2(error.startsWith(QLatin1String("curl_easy_perform failed (curl error 28: ")), qPrintable(error));
    QVERIFY(timer.elapsed() < 10000);
}

void TestHttpsTransfer::abortFlagEndsAQuery()
{
    addRoutes(server);
    const QString url = server.url(QStringLiteral("/hang"));
    std::atomic_bool abort{false};
    QByteArray body;
    int status = -1;
    QString error;
    QFuture<bool> running = QtConcurrent::run([&] { return httpGet(url, &body, &status, &error, &abort); });
    // Once the request is recorded the query is waiting for its reply, which is the state the flag
    // has to interrupt.
    QVERIFY(updatetest::waitUntil([&] { return !server.requests().isEmpty(); }, 10000));
    QElapsedTimer sinceAbort;
    sinceAbort.start();
    abort = true;
    QVERIFY(updatetest::waitUntil([&] { return running.isFinished(); }, 5000));
    QVERIFY(sinceAbort.elapsed() < 1000);
    QVERIFY(!running.result());
    QCOMPARE(status, 0);
}

// Runs the query on a pool thread until it ends, `giveUp` answers true or `timeoutMs` passed; in
// the last two cases it is aborted and false comes back, so a query that would never end fails the
// test instead of hanging it.
static bool queryEnds(const QString &url, QByteArray *body, int *status, QString *error,
                      const std::function<bool()> &giveUp, int timeoutMs)
{
    std::atomic_bool abort{false};
    QFuture<bool> running = QtConcurrent::run([&] { return httpGet(url, body, status, error, &abort); });
    // `waitUntil` also answers true when `giveUp` does, so the second look separates a query that
    // ended by itself from one given up.
    const bool ended = updatetest::waitUntil([&] { return running.isFinished() || giveUp(); }, timeoutMs) &&
                       running.isFinished();
    abort = true;
    // The query writes through pointers and reads the local flag, so it must be over before this
    // function returns.
    running.waitForFinished();
    // True says only that the query ended, not that it succeeded; callers look at the error and
    // the status.
    return ended;
}

void TestHttpsTransfer::endlessReplyIsCut()
{
    TestResponse endless;
    endless.endless = true;
    server.route("/endless", endless);
    const QString url = server.url(QStringLiteral("/endless"));
    QByteArray body;
    int status = -1;
    QString error;
    // Far past the cap, yet small enough that a client that keeps everything does no harm here.
    constexpr qint64 kGiveUpBytes = 64 * 1024 * 1024;
    // The counter covers the bytes handed to the socket and is not reset by `cleanup`; this is the
    // only case that uses an endless reply.
    QVERIFY2(
        queryEnds(
            url, &body, &status, &error, [&] { return server.endlessBytesSent() > kGiveUpBytes; }, 20000),
        qPrintable(QStringLiteral("still reading after %1 bytes").arg(server.endlessBytesSent())));
    QCOMPARE(error, QStringLiteral("reply body larger than 4 MiB"));
    // A 200 status line was sent, but a cut reply counts as no reply: status 0 and none of the
    // bytes kept.
    QCOMPARE(status, 0);
    QVERIFY(body.isEmpty());
}

void TestHttpsTransfer::tricklingQueryEndsAtItsLimit()
{
    // Ten bytes a second: well above the speed floor, so only an overall limit ends the query.
    TestResponse trickle = TestResponse::ok(QByteArray(30, 't'));
    // `trickleBytes` stays 1, so 30 bytes at 100 ms each take about 3 s, three times the limit set
    // below.
    trickle.trickleMs = 100;
    server.route("/trickle", trickle);
    httpstest::setQueryLimitSeconds(1);
    const QString url = server.url(QStringLiteral("/trickle"));
    QByteArray body;
    int status = -1;
    QString error;
    QVERIFY(queryEnds(
        url, &body, &status, &error, [] { return false; }, 20000));
    QCOMPARE(error, QStringLiteral("no complete reply within 1 s"));
    QCOMPARE(status, 0);
    QVERIFY(body.isEmpty());

    // A download has no overall limit: the same reply, three seconds long, is stored whole.
    const QString file = target("trickled.bin");
    // The query limit is still 1 s during this call, so the result shows that downloads ignore it.
    QVERIFY(offThread([&] { return downloadToFile(url, file, nullptr, nullptr, &error); }));
    QCOMPARE(TestPki::readFile(file), QByteArray(30, 't'));
}

void TestHttpsTransfer::targetIsCreatedAfresh_data()
{
    QTest::addColumn<QString>("plant");
    QTest::addColumn<bool>("ok");

    QTest::newRow("a file there is replaced") << "file" << true;
    QTest::newRow("a link there is replaced, not written through") << "link" << true;
    QTest::newRow("a link planted after the remove is refused") << "late link" << false;
    QTest::newRow("a name the system would cut at a NUL is refused") << "nul" << false;
    QTest::newRow("a folder there is refused, not entered") << "folder" << false;
}

void TestHttpsTransfer::targetIsCreatedAfresh()
{
    QFETCH(QString, plant);
    QFETCH(bool, ok);
    addRoutes(server);
    // The file a link points to. If the download wrote through the link, its content would no
    // longer be "keep".
    const QString victim = target("victim.txt");
    {
        QFile v(victim);
        QVERIFY(v.open(QIODevice::WriteOnly | QIODevice::Truncate));
        v.write("keep");
    }
    const QString cut = target("fresh.bin");
    // The name goes on after the NUL; a system call that stops there would see just fresh.bin, the
    // path kept in `cut`.
    const QString file = plant == QLatin1String("nul") ? cut + QChar(0) + QStringLiteral("-setup.exe") : cut;
    // All rows share this name, so a file or link from an earlier row has to go first.
    QFile::remove(cut);
    if (plant == QLatin1String("file")) {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("older file");
    } else if (plant == QLatin1String("link")) {
        QVERIFY(QFile::link(victim, file));
    } else if (plant == QLatin1String("folder")) {
        QVERIFY(QDir().mkpath(file));
    } else if (plant == QLatin1String("late link")) {
        // The hook plants the link after the old target was removed and before the new one is
        // opened, so only the open itself can refuse it. `victim` is captured by value because the
        // hook stays set until `cleanup`, after this function has returned.
        httpstest::setBeforeTargetOpen([victim](const QString &path) { QFile::link(victim, path); });
    }

    const QString url = server.url(QStringLiteral("/file"));
    QString error;
    QCOMPARE(offThread([&] { return downloadToFile(url, file, nullptr, nullptr, &error); }), ok);
    QCOMPARE(TestPki::readFile(victim), QByteArray("keep"));
    if (ok) {
        QVERIFY(error.isEmpty());
        QVERIFY(!QFileInfo(file).isSymLink());
        QCOMPARE(TestPki::readFile(file), QByteArray(3000, 'f'));
    } else {
        QCOMPARE(error, QStringLiteral("无法写入文件：%1").arg(file));
        QVERIFY(server.requests().isEmpty());
    }
    if (plant == QLatin1String("nul"))
        QVERIFY(!QFileInfo::exists(cut));
    if (plant == QLatin1String("folder")) {
        QVERIFY(QFileInfo(file).isDir());
        // Empty means that the download did not put its file inside the folder.
        QVERIFY(QDir(file).isEmpty());
        QVERIFY(QDir(file).removeRecursively());
    }
    QFile::remove(cut);
}

SD_TEST_MAIN(TestHttpsTransfer)
#include "tst_https_transfer.moc"
