/*
 * Drives the update checker through its whole path, from release query to verified installer,
 * against a local HTTPS server and certificates made for the run. A typical row routes the
 * server's replies, arms watchers that press the buttons of the cards once they appear, starts a
 * check and waits until the checker is no longer busy. The watchers have to be armed first,
 * because an open card runs its own event loop and nothing after that call would get a turn to
 * answer it. Server, window, temporary folders and the test overrides are shared by the rows, so
 * cleanup() puts them back after each one.
 */
#include "https_test_server.h"
#include "overlay_probe.h"
#include "test_pki.h"
#include "test_support.h"
#include "update_test_support.h"

#include "update/app_update_checker.h"
#include "update/check_update_message_overlay.h"
#include "update/https_transfer.h"
#include "update/installer_signature.h"
#include "update/update_available_overlay.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProgressBar>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>

using overlayprobe::visibleChild;
using overlayprobe::whenReady;
using updatetest::waitUntil;

namespace {

// Serves both as the server route and as the expected request path. The checker may append an
// access token as a query, so code that looks at recorded requests compares with the query added
// or by prefix.
const QByteArray kReleasePath = "/api/v5/repos/TOLVEN/sinterdesk/releases/latest";

// Without assets the array is present but empty, so a newer tag alone makes an offer that has
// nothing to download.
QByteArray release(const QString &tag, const QJsonArray &assets = QJsonArray())
{
    QJsonObject o;
    o.insert(QStringLiteral("tag_name"), tag);
    o.insert(QStringLiteral("assets"), assets);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// The values go in unchanged, blanks and empty strings included, so a row can hand the picker an
// untrimmed name or an asset without a URL.
QJsonObject asset(const QString &name, const QString &url)
{
    QJsonObject o;
    o.insert(QStringLiteral("name"), name);
    o.insert(QStringLiteral("browser_download_url"), url);
    return o;
}

TestResponse response(int status, const QByteArray &body)
{
    TestResponse r;
    r.status = status;
    r.body = body;
    return r;
}

// What the user saw of one message overlay.
struct SeenMessage
{
    // Stays false if no message came up, which is how the silent rows tell "nothing shown" from a
    // message with empty text.
    bool shown = false;
    QString title;
    QString text;
    bool warning = false;
};

// Reads and closes the next message overlay on `window`.
void captureMessage(QObject *context, QWidget *window, SeenMessage *seen)
{
    // Returns at once; the reading happens later from the event loop, so `seen` has to live as
    // long as `context` may still fire. Destroying `context` disarms the watcher.
    whenReady(
        context, [window] { return visibleChild<CheckUpdateMessageOverlayWidget>(window) != nullptr; },
        [window, seen] {
            auto *overlay = visibleChild<CheckUpdateMessageOverlayWidget>(window);
            seen->shown = true;
            seen->title = overlayprobe::labelText(overlay, "aboutDialogTitle");
            // The kind of message is told by which label exists, not by its wording: a warning
            // card has the warning label, and the text is then read from that one instead of the
            // body label.
            seen->warning =
                overlay->findChild<QLabel *>(QStringLiteral("checkUpdateMessageWarning")) != nullptr;
            seen->text = overlayprobe::labelText(overlay, seen->warning ? "checkUpdateMessageWarning"
                                                                        : "checkUpdateMessageBody");
            // Comes last because the click closes the card whose labels were just read.
            overlayprobe::button(overlay, "aboutCheckUpdateBtn", QStringLiteral("关闭"))->click();
        });
}

} // namespace

namespace {

// How one offered download ended, as the user saw it.
struct DownloadOutcome
{
    // Both box fields and `status` empty means the download was cancelled or never reached an end;
    // a filled box means the installer was kept, a filled status that it failed.
    QString boxTitle;
    QString boxText;
    QString status;
    // The card was still open when the row gave up on it and closed it by force.
    bool stuck = false;
};

// Closes every update card, message card and message box still open on `window`: a card left on
// its download page is told its download was cancelled, as the job would.
void forceClose(QWidget *window)
{
    if (QMessageBox *box = overlayprobe::messageBox())
        box->reject();
    // findChildren also returns cards that are hidden, so visibility is checked before a button is
    // looked up and pressed.
    for (auto *message : window->findChildren<CheckUpdateMessageOverlayWidget *>())
        if (message->isVisible())
            overlayprobe::button(message, "aboutCheckUpdateBtn", QStringLiteral("关闭"))->click();
    for (auto *offer : window->findChildren<UpdateAvailableOverlayWidget *>()) {
        if (!offer->isVisible())
            continue;
        // A card without this button is ended by the call the download job would make: an empty
        // path with the cancel text, which closes it without reporting an error.
        if (QPushButton *dismiss = overlayprobe::button(offer, "updateDismissBtn", QStringLiteral("关闭")))
            dismiss->click();
        else
            offer->finishInstallerDownloadUi(QString(), QStringLiteral("已取消下载"));
    }
}

// Gives up on the row after `ms`: whatever is still open is closed and `stuck` set, so a card that
// would never close fails the row instead of holding the suite until the watchdog.
void giveUpAfter(QObject *row, QWidget *window, int ms, bool *stuck)
{
    // Bound to `row`: when the row ends in time, its object goes and the timer with it, so
    // `stuck`, a local of the test function, is not written after it is gone.
    QTimer::singleShot(ms, row, [window, stuck] {
        *stuck = true;
        forceClose(window);
        // A nested card may open once the one above it is gone.
        auto *again = new QTimer(window);
        // Owned by the window, not the row, so the closing goes on even if the row has returned
        // meanwhile. At 50 ms a tick for 3 s it tries about 60 times and then deletes itself.
        QObject::connect(again, &QTimer::timeout, window, [window] { forceClose(window); });
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, again, &QObject::deleteLater);
        again->start(50);
        QTimer::singleShot(3000, again, &QObject::deleteLater);
    });
}

// Once the update card shows, starts its download and reads how it ends: the message box of a kept
// installer, or the status of a failure (then closed). A cancel leaves both empty. `beforeDownload`,
// when given, runs on the open card just before its download is asked for; `whileRunning` runs once
// the first chunk has moved the bar.
void readDownloadOutcome(QObject *row, QWidget *window, DownloadOutcome *out,
                         std::function<void(UpdateAvailableOverlayWidget *)> whileRunning = {},
                         std::function<void()> beforeDownload = {})
{
    // Works in stages, each armed by the one before: card visible, download clicked, optionally
    // the bar moving, then the end. This function returns before the first stage runs, which is
    // why the callbacks are captured by copy; `out` is a bare pointer and must outlive `row`'s
    // watchers.
    whenReady(
        row, [window] { return visibleChild<UpdateAvailableOverlayWidget>(window) != nullptr; },
        [row, window, out, whileRunning, beforeDownload] {
            auto *overlay = visibleChild<UpdateAvailableOverlayWidget>(window);
            if (beforeDownload)
                beforeDownload();
            overlayprobe::button(overlay, "updateDownloadBtn", QStringLiteral("下载并安装"))->click();
            if (whileRunning) {
                auto *bar = overlay->findChild<QProgressBar *>(QStringLiteral("updateDownloadProgress"));
                // The bar's maximum is 0 while it shows the busy state and becomes 100 with the
                // first chunk of known total, so this value marks a transfer that is really
                // running.
                whenReady(
                    row, [bar] { return bar->maximum() == 100; },
                    [overlay, whileRunning] { whileRunning(overlay); });
            }
            // The download button is reused on the card: it starts as the download button, offers
            // the cancel while the job runs and reads 关闭 after a failure. That last label, or a
            // message box, is the end of the job. A cancelled card just closes, so this watcher
            // does not fire and the outcome stays empty.
            whenReady(
                row,
                [overlay] {
                    return overlayprobe::messageBox() ||
                           overlayprobe::button(overlay, "updateDownloadBtn", QStringLiteral("关闭"));
                },
                [overlay, out] {
                    if (QMessageBox *box = overlayprobe::messageBox()) {
                        out->boxTitle = box->windowTitle();
                        out->boxText = box->text();
                        // Accepting the box lets the checker go on and finish; until then it is
                        // still busy. `status` is deliberately left untouched on this way out.
                        box->accept();
                        return;
                    }
                    out->status = overlayprobe::labelText(overlay, "updateDownloadStatus");
                    overlayprobe::button(overlay, "updateDownloadBtn", QStringLiteral("关闭"))->click();
                });
        });
}

// The entries the checker left in its cache folder.
QStringList cachedUpdateFiles()
{
    // Matches the prefix that installerTargetPath() puts before each name. Hidden and special
    // entries are listed too, so that a leftover of an unusual kind is not overlooked.
    return QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation))
        .entryList(QStringList{QStringLiteral("sinterdesk_update_*")},
                   QDir::Files | QDir::System | QDir::Hidden);
}

} // namespace

// Qt Test runs the private slots as tests, feeding each from the `_data` slot of the same name
// where there is one, and calls init() and cleanup() around every data row. The helpers under
// plain `private` are not slots and so are not run as tests.
class TestUpdateChecker : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void compareVersions_data();
    void compareVersions();
    void pickInstallerAsset_data();
    void pickInstallerAsset();
    void releaseUrl_data();
    void releaseUrl();

    void reportedOutcomes_data();
    void reportedOutcomes();
    void silentOutcomes_data();
    void silentOutcomes();
    void secondCheckWhileBusyIsDropped();

    void installerTargetStaysInTheCache_data();
    void installerTargetStaysInTheCache();
    void downloadFlow_data();
    void downloadFlow();
    void outsideClickCancelsDownload();
    void downloadAfterACancelRuns();
    void finishWithoutOverlay_data();
    void finishWithoutOverlay();

    void destroyedCheckerEndsItsJobs_data();
    void destroyedCheckerEndsItsJobs();
    void resultWaitsWhileHeld();
    void quitDuringDownloadStopsIt();

    void brokenReleaseReplies_data();
    void brokenReleaseReplies();
    void controlCharacterInAssetName_data();
    void controlCharacterInAssetName();
    void secondCheckDuringDownload_data();
    void secondCheckDuringDownload();
    void cancelDuringSignatureCheck();

private:
    // An empty `installerFile` still offers the installer in the release but routes no file for
    // it, so the download is answered with 404 unless another route is added.
    void routeInstaller(const QString &installerFile);
    QString stallInstallerDownload();
    // `step` runs once, from the event loop, with the card and its progress bar.
    void whenDownloadRuns(QObject *row,
                          std::function<void(UpdateAvailableOverlayWidget *, QProgressBar *)> step);
    // Builds the path only; the file need not exist, which the row with a missing verifier relies
    // on.
    QString file(const char *name) const { return files.filePath(QString::fromLatin1(name)); }

    TestPki pki;
    HttpsTestServer server;
    // Holds the installers made in initTestCase() and what single rows add: the link's victim, the
    // verifier script and its marks.
    QTemporaryDir files;
    // Stands in for the user's cache folder, so that the installer files written and removed by
    // the tests stay out of the real one.
    QTemporaryDir cacheHome;
    // Parent of the cards in every row. A card left open by one row would be found by the watchers
    // of the next.
    QWidget *window = nullptr;
};

void TestUpdateChecker::initTestCase()
{
    updatetest::bypassProxies();
    // On Linux QStandardPaths derives the cache location from this variable, so it is set before
    // the first path is asked for.
    qputenv("XDG_CACHE_HOME", QFile::encodeName(cacheHome.path()));
    // The local version all release tags are measured against: v1.0.0 is up to date, 0.9.9 is
    // older and v1.0.1 is offered.
    QCoreApplication::setApplicationVersion(QStringLiteral("v1.0.0"));
    QString error;
    QVERIFY2(pki.create(&error), qPrintable(error));
    QVERIFY(server.start(pki.serverCert(), pki.serverKey()));
    // The server's certificate is issued by the run's own CA, which the transfer has to be told to
    // trust. Signature checks get the same CA separately below; a row may change one without the
    // other.
    httpstest::setCaFile(pki.caCert());
    httpstest::setReleaseServer(QStringLiteral("127.0.0.1"), server.serverPort());
    signaturetest::setCaFile(pki.caCert());

    QFile pe(file("unsigned.exe"));
    QVERIFY(pe.open(QIODevice::WriteOnly));
    pe.write(minimalPeImage());
    // Closed before signing, because signPeFile() opens the file by its path and would miss bytes
    // still in this object's buffer.
    pe.close();
    QVERIFY2(
        signPeFile(file("unsigned.exe"), file("signed.exe"), pki.codeSigningCert(), pki.signingKey(), &error),
        qPrintable(error));

    // Created last: if a step above fails, the pointer is still null and deleting it in
    // cleanupTestCase() does nothing. The window has to be shown, since a child widget does not
    // count as visible while its parent is hidden.
    window = new QWidget;
    window->resize(900, 700);
    window->show();
}

void TestUpdateChecker::init()
{
    overlayprobe::watchOverlays();
    // A token stored by an earlier row would otherwise be appended to the next row's query.
    sdtest::clearSettings();
    // The environment outlives the row that set it, and this variable takes precedence over the
    // stored setting.
    qunsetenv("SINTERDESK_GITEE_TOKEN");
}

void TestUpdateChecker::cleanup()
{
    // Replies that stall or never end are cut off first, so that a job still reading one can
    // finish before the pool is waited for below.
    server.dropConnections();
    server.clearRoutes();
    server.clearRequests();
    // Undoes what single rows change: the untrusted CA, the release host, the verifier program and
    // the query limit.
    httpstest::setCaFile(pki.caCert());
    httpstest::setReleaseServer(QStringLiteral("127.0.0.1"), server.serverPort());
    signaturetest::setProgram(QString());
    httpstest::setQueryLimitSeconds(60);
    // A job still running could write its file again after the removal below or touch the next
    // row's routes, so the pool has to be idle first.
    QVERIFY(QThreadPool::globalInstance()->waitForDone(5000));
    // A row that failed half-way leaves its installer behind, and the next row would start on it.
    QFile::remove(installerTargetPath(QStringLiteral("app-setup.exe")));
}

void TestUpdateChecker::cleanupTestCase()
{
    delete window;
}

void TestUpdateChecker::compareVersions_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<int>("result");

    // `result` is the sign of a compared with b: 1 when a is newer, 0 when equal, -1 when older.
    QTest::newRow("newer patch") << "v1.0.1"
                                 << "v1.0.0" << 1;
    QTest::newRow("leading v ignored") << "1.0.0"
                                       << "v1.0.0" << 0;
    QTest::newRow("missing part counts 0") << "v1.2"
                                           << "1.2.0" << 0;
    // As text "10" sorts before "9"; as numbers 10 > 9, so 1.10.0 is the newer one.
    QTest::newRow("parts compare as numbers") << "1.10.0"
                                              << "1.9.9" << 1;
    // The whole part "3-beta" counts as 0, not as 3, so the version equals 1.2.0 and ranks below
    // 1.2.3.
    QTest::newRow("part with letters counts 0") << "1.2.3-beta"
                                                << "1.2.0" << 0;
    QTest::newRow("older") << "V0.9"
                           << "v1.0.0" << -1;
    // Dropping the empty part moves the 2 up: "1..2" gives the parts 1 and 2, not 1, 0 and 2.
    QTest::newRow("empty parts dropped") << "1..2"
                                         << "1.2" << 0;
    // With nothing after it the "v" stays as a part of its own; a part with letters counts 0,
    // which equals "0".
    QTest::newRow("lone v is not a prefix") << "v"
                                            << "0" << 0;
    // The number does not fit a 64-bit integer. A conversion that fails and yields 0 would make
    // this release look older than v1.0.0.
    QTest::newRow("part past 64 bits is newer") << "v999999999999999999999"
                                                << "v1.0.0" << 1;
    // Both second parts are past 64 bits. Compared as plain text the one starting with 9 would
    // win; by value the one with more digits is larger, hence -1.
    QTest::newRow("long parts compare by value") << "1.99999999999999999999"
                                                 << "1.100000000000000000000" << -1;
    QTest::newRow("leading zeros do not count") << "1.002"
                                                << "1.2" << 0;
    // Qt's own number conversion accepts a leading sign or blank and would read 2 here. The part
    // must count 0 instead, which makes the version equal to 1.0.
    QTest::newRow("a sign is no digit") << "1.+2"
                                        << "1.0" << 0;
    QTest::newRow("a blank is no digit") << "1. 2"
                                         << "1.0" << 0;
    QTest::newRow("only ASCII digits") << QString::fromUtf8("1.\xef\xbc\x92") << "1.0" << 0;
}

void TestUpdateChecker::compareVersions()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, result);
    // The leading `::` is needed: inside this class the plain name means the test slot, not the
    // function under test.
    QCOMPARE(::compareVersions(a, b), result);
    // Swapping the arguments must flip the sign, so each row covers both directions and equal
    // versions give 0 both ways.
    QCOMPARE(::compareVersions(b, a), -result);
}

void TestUpdateChecker::pickInstallerAsset_data()
{
    QTest::addColumn<QJsonArray>("assets");
    QTest::addColumn<QString>("name");

    const QJsonArray three{asset("app.exe", "https://h/1"), asset("app-setup.exe", "https://h/2"),
                           asset("app-installer.exe", "https://h/3")};
    // The added asset matches both "setup" and "install", and carries blanks and an upper-case
    // extension. It must win over "app-setup.exe", come out trimmed, and be accepted as an .exe
    // whatever the case.
    QJsonArray four = three;
    four.append(asset(" a-setup-install.EXE ", " https://h/4 "));
    QTest::newRow("setup wins over install and plain") << three << "app-setup.exe";
    QTest::newRow("setup and install together win") << four << "a-setup-install.EXE";
    // Neither name says setup or install, so the scores tie and the order in the release decides:
    // "b.exe" stays although "a.exe" sorts first.
    QTest::newRow("first of equal scores")
        << QJsonArray{asset("b.exe", "https://h/b"), asset("a.exe", "https://h/a")} << "b.exe";
    // Two ways to be no candidate at all: the wrong extension, and an .exe whose URL is empty even
    // though its name would score well.
    QTest::newRow("no exe, or no URL")
        << QJsonArray{asset("setup.msi", "https://h/m"), asset("setup.exe", "")} << "";
    QTest::newRow("no assets") << QJsonArray() << "";
}

void TestUpdateChecker::pickInstallerAsset()
{
    QFETCH(QJsonArray, assets);
    QFETCH(QString, name);
    QJsonObject r;
    r.insert(QStringLiteral("assets"), assets);
    // The outputs start with a leftover value, so a function that returns early without clearing
    // them fails the rows that expect nothing.
    QString url = QStringLiteral("stale");
    QString picked = QStringLiteral("stale");
    ::pickInstallerAsset(r, &url, &picked);
    QCOMPARE(picked, name);
    // Name and URL are found or missing together; one without the other would be an offer that
    // cannot be downloaded.
    QCOMPARE(url.isEmpty(), name.isEmpty());
    if (name == QLatin1String("a-setup-install.EXE"))
        QCOMPARE(url, QStringLiteral("https://h/4"));
}

void TestUpdateChecker::releaseUrl_data()
{
    QTest::addColumn<QString>("env");
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("query");

    QTest::newRow("environment, trimmed") << " abc "
                                          << ""
                                          << "?access_token=abc";
    QTest::newRow("setting, trimmed") << ""
                                      << " def "
                                      << "?access_token=def";
    QTest::newRow("environment first") << "abc"
                                       << "def"
                                       << "?access_token=abc";
    // Trimming comes before the choice: an environment value of blanks only is as good as none and
    // does not hide the setting.
    QTest::newRow("blank environment falls to the setting") << "  "
                                                            << "def"
                                                            << "?access_token=def";
    // "&" would start another query parameter and a blank is not allowed in a URL, so they become
    // %26 and %20.
    QTest::newRow("encoded") << "a&b c"
                             << ""
                             << "?access_token=a%26b%20c";
    QTest::newRow("none: no query") << ""
                                    << ""
                                    << "";
}

void TestUpdateChecker::releaseUrl()
{
    QFETCH(QString, env);
    QFETCH(QString, setting);
    QFETCH(QString, query);
    // An empty column leaves the variable unset, as init() made it, rather than set to an empty
    // value.
    if (!env.isEmpty())
        qputenv("SINTERDESK_GITEE_TOKEN", env.toLocal8Bit());
    if (!setting.isEmpty())
        QSettings().setValue(QStringLiteral("updates/gitee_access_token"), setting);

    // Without an override the URL names the host fixed at build time. Only the string is built
    // here; the request further down goes to the local server again.
    httpstest::setReleaseServer(QString(), 0);
    QCOMPARE(releaseUrlWithToken(),
             QStringLiteral("https://" SD_RELEASE_HOST "/api/v5/repos/TOLVEN/sinterdesk/releases/latest") +
                 query);

    // The query reaches the server as built.
    httpstest::setReleaseServer(QStringLiteral("127.0.0.1"), server.serverPort());
    // The offered tag equals the local version, so the silent check ends without a card and no
    // watcher is needed.
    server.route(kReleasePath, TestResponse::ok(release("v1.0.0")));
    AppUpdateChecker checker;
    checker.checkForUpdates(window, true);
    QVERIFY(waitUntil([&] { return !checker.isBusy(); }, 10000));
    QCOMPARE(server.requests().size(), 1);
    // Compares the raw target as the server saw it, so an escape undone or applied twice on the
    // way would show, for example %26 turned into %2526.
    QCOMPARE(QString::fromUtf8(server.requests().at(0).target), QString::fromUtf8(kReleasePath) + query);
}

void TestUpdateChecker::reportedOutcomes_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("untrustedServer");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("warning");

    const QString fail = QStringLiteral("无法获取版本信息。\n\n");
    QTest::newRow("200 not an object")
        << 200 << QByteArray("[]") << false << "服务器返回的数据无法解析，请稍后重试。" << true;
    QTest::newRow("200 not JSON") << 200 << QByteArray("{tag") << false
                                  << "服务器返回的数据无法解析，请稍后重试。" << true;
    // A blank tag and an up-to-date version are ordinary answers shown as plain text; the rows
    // with an unusable reply expect a warning.
    QTest::newRow("blank tag") << 200 << release("  ") << false << "未找到有效的版本标签，请稍后重试。"
                               << false;
    QTest::newRow("same version") << 200 << release("v1.0.0") << false
                                  << "当前已是最新版本。\n\n本地版本：v1.0.0" << false;
    QTest::newRow("older version") << 200 << release("0.9.9") << false
                                   << "当前已是最新版本。\n\n本地版本：v1.0.0" << false;
    QTest::newRow("404") << 404 << QByteArray("{}") << false << fail + "404：请联系软件开发商。\n请稍后重试。"
                         << true;
    // An empty body is reported with its status even for 200; the parse error is for a body that
    // is there but is not a JSON object.
    QTest::newRow("200 empty") << 200 << QByteArray() << false << fail + "HTTP 状态 200，响应无效或为空。"
                               << true;
    QTest::newRow("500") << 500 << QByteArray("oops") << false << fail + "HTTP 状态 500，响应无效或为空。"
                         << true;
    // The status column plays no part here, as the TLS handshake fails before any reply. The
    // expected text stops before curl's error number, and the test compares only the start and the
    // end of the message.
    QTest::newRow("no response: network error")
        << 200 << QByteArray() << true << fail + "网络错误：curl_easy_perform failed (curl error " << true;
}

void TestUpdateChecker::reportedOutcomes()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, untrustedServer);
    QFETCH(QString, text);
    QFETCH(bool, warning);
    // Set in every row, so that the request carries a token which the error text can then be
    // searched for.
    QSettings().setValue(QStringLiteral("updates/gitee_access_token"), QStringLiteral("secret-token"));
    server.route(kReleasePath, response(status, body));
    // The server's certificate does not come from this CA, so the client refuses the connection.
    if (untrustedServer)
        httpstest::setCaFile(pki.otherCaCert());

    // Owner of this row's watchers; when it goes at the end of the function they go too, even
    // after a failed check has returned early.
    QObject row;
    SeenMessage seen;
    captureMessage(&row, window, &seen);
    AppUpdateChecker checker;
    checker.checkForUpdates(window, false);
    // Both are needed: the message may be read while its card is still closing, and the checker is
    // free only after that.
    QVERIFY(waitUntil([&] { return seen.shown && !checker.isBusy(); }, 10000));
    QCOMPARE(seen.title, QStringLiteral("检查更新"));
    QCOMPARE(seen.warning, warning);
    if (untrustedServer) {
        QVERIFY2(seen.text.startsWith(text), qPrintable(seen.text));
        QVERIFY2(seen.text.endsWith(
                     QStringLiteral("\n\n请检查网络连接、系统代理、防火墙/安全软件，以及本机时间是否正确。")),
                 qPrintable(seen.text));
        // Neither the token nor the request path may reach the user's screen, although a transfer
        // error could easily quote the full URL.
        QVERIFY(!seen.text.contains(QLatin1String("secret-token")));
        QVERIFY(!seen.text.contains(QLatin1String("/api/")));
    } else {
        QCOMPARE(seen.text, text);
    }
}

void TestUpdateChecker::silentOutcomes_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("error");
    QTest::addColumn<bool>("offer");

    // Status 0 stands for no HTTP reply at all, with and without an error text.
    QTest::newRow("no response") << 0 << QByteArray() << "" << false;
    QTest::newRow("network error") << 0 << QByteArray() << "X" << false;
    QTest::newRow("404") << 404 << QByteArray() << "" << false;
    QTest::newRow("unparsable") << 200 << QByteArray("[]") << "" << false;
    QTest::newRow("up to date") << 200 << release("v1.0.0") << "" << false;
    QTest::newRow("newer: offered") << 200 << release("v1.0.1") << "" << true;
}

void TestUpdateChecker::silentOutcomes()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, error);
    QFETCH(bool, offer);

    QObject row;
    bool messageShown = false;
    QString headline;
    // Armed in every row, including the offered one: a silent check may show an update card but
    // not a message.
    whenReady(
        &row, [this] { return visibleChild<CheckUpdateMessageOverlayWidget>(window) != nullptr; },
        [&] { messageShown = true; });
    whenReady(
        &row, [this] { return visibleChild<UpdateAvailableOverlayWidget>(window) != nullptr; },
        [&] {
            auto *overlay = visibleChild<UpdateAvailableOverlayWidget>(window);
            headline = overlayprobe::labelText(overlay, "updateHeadline");
            // No ".exe" asset: the no-installer text and no download button.
            QVERIFY(!overlayprobe::button(overlay, "updateDownloadBtn", QStringLiteral("下载并安装")));
            QVERIFY(overlayprobe::labelText(overlay, "updateBodyText")
                        .startsWith(QStringLiteral("当前发行版未提供")));
            overlayprobe::button(overlay, "updateDismissBtn", QStringLiteral("关闭"))->click();
        });
    // The evaluation itself is under test; a first silent check, finished, names the window.
    AppUpdateChecker checker;
    server.route(kReleasePath, TestResponse::ok(release("v1.0.0")));
    checker.checkForUpdates(window, true);
    QVERIFY(waitUntil([&] { return !checker.isBusy(); }, 10000));
    checker.handleFetchResult(body, status, error);
    // Gives a card or message that is posted rather than shown directly the time to appear before
    // its absence is checked.
    QTest::qWait(50);
    QVERIFY(!messageShown);
    // The headline is filled only by the card's watcher, so an empty one also proves that no offer
    // was made.
    QCOMPARE(headline, offer ? QStringLiteral("可用更新：v1.0.1") : QString());
}

void TestUpdateChecker::secondCheckWhileBusyIsDropped()
{
    server.route(kReleasePath, TestResponse::ok(release("v1.0.0")));
    AppUpdateChecker checker;
    checker.checkForUpdates(window, true);
    // Busy must be set by the time the call returns; otherwise the second call would find the
    // checker free and start its own query.
    QVERIFY(checker.isBusy());
    checker.checkForUpdates(window, true);
    QVERIFY(waitUntil([&] { return !checker.isBusy(); }, 10000));
    // A second query sent late would reach the server in this time and raise the count to 2.
    QTest::qWait(100);
    QCOMPARE(server.requests().size(), 1);
}

void TestUpdateChecker::routeInstaller(const QString &installerFile)
{
    const QString installerUrl = server.url(QStringLiteral("/files/app-setup.exe"));
    // The plain "app.exe" points to an address with an extra "x" that is not routed, so a wrong
    // pick among the two assets ends in a failed download instead of passing unnoticed.
    server.route(kReleasePath,
                 TestResponse::ok(release("v1.0.1", QJsonArray{asset("app.exe", installerUrl + "x"),
                                                               asset("app-setup.exe", installerUrl)})));
    if (!installerFile.isEmpty())
        server.route("/files/app-setup.exe", TestResponse::ok(TestPki::readFile(installerFile)));
}

// The installer's transfer stops after its first byte; returns where the installer would be kept.
QString TestUpdateChecker::stallInstallerDownload()
{
    // One byte of 4096 is enough to take the bar out of its busy state, and then nothing follows.
    // The transfer cannot complete, so it ends by a cancel, by the checker going away or by the
    // connection being dropped. Call it after routeInstaller(QString()), which supplies the
    // release that offers this file.
    TestResponse stall = TestResponse::ok(QByteArray(4096, 'x'));
    stall.stallAfterBytes = 1;
    server.route("/files/app-setup.exe", stall);
    return installerTargetPath(QStringLiteral("app-setup.exe"));
}

// Once the update card shows, starts the download from it; `step` runs when the first real chunk
// has moved the bar off its busy state, so the transfer is running.
void TestUpdateChecker::whenDownloadRuns(
    QObject *row, std::function<void(UpdateAvailableOverlayWidget *, QProgressBar *)> step)
{
    // Unlike readDownloadOutcome() this does not watch for the end, so `step` has to bring it
    // about. What `step` captures by reference must live as long as `row`.
    whenReady(
        row, [this] { return visibleChild<UpdateAvailableOverlayWidget>(window) != nullptr; },
        [this, row, step] {
            auto *overlay = visibleChild<UpdateAvailableOverlayWidget>(window);
            overlayprobe::button(overlay, "updateDownloadBtn", QStringLiteral("下载并安装"))->click();
            auto *bar = overlay->findChild<QProgressBar *>(QStringLiteral("updateDownloadProgress"));
            whenReady(
                row, [bar] { return bar->maximum() == 100; }, [step, overlay, bar] { step(overlay, bar); });
        });
}

void TestUpdateChecker::downloadFlow_data()
{
    QTest::addColumn<QString>("installer");
    QTest::addColumn<bool>("verifierPresent");
    // Either the marker "box" for a kept installer or the exact status text expected on the card.
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("fileKept");
    QTest::addColumn<bool>("linkPlanted");

    QTest::newRow("trusted signature: path shown, never started")
        << "signed.exe" << true << "box" << true << false;
    QTest::newRow("unsigned") << "unsigned.exe" << true << "下载失败" << false << false;
    // A file that cannot be checked is treated like one that failed the check: it is not kept,
    // although this installer is properly signed.
    QTest::newRow("verifier missing") << "signed.exe" << false << "下载失败" << false << false;
    QTest::newRow("404") << "" << true << "下载失败：HTTP 404" << true << false;
    QTest::newRow("a link at the target is replaced, not written through")
        << "signed.exe" << true << "box" << true << true;
}

void TestUpdateChecker::downloadFlow()
{
    QFETCH(QString, installer);
    QFETCH(bool, verifierPresent);
    QFETCH(QString, shown);
    QFETCH(bool, fileKept);
    QFETCH(bool, linkPlanted);
    routeInstaller(installer.isEmpty() ? QString() : files.filePath(installer));
    if (!verifierPresent)
        signaturetest::setProgram(file("no-such-verifier"));
    const QString target = installerTargetPath(QStringLiteral("app-setup.exe"));
    // Checked before anything is written or removed, so that the row stops here if the path leads
    // outside the temporary cache.
    QVERIFY(target.startsWith(cacheHome.path() + QLatin1Char('/')));
    const QString victim = file("victim.txt");
    if (linkPlanted) {
        QFile v(victim);
        QVERIFY(v.open(QIODevice::WriteOnly | QIODevice::Truncate));
        v.write("keep");
        v.close();
        // The link waits at the very path the installer will get. Writing through it would
        // overwrite "keep" in the victim; replacing it leaves the victim as it was and a regular
        // file at the target.
        QVERIFY(QFile::link(victim, target));
    }

    QObject row;
    QString boxTitle;
    QString boxText;
    QString statusText;
    bool progressIgnoredAfterError = false;
    bool closed = false;
    whenReady(
        &row, [this] { return visibleChild<UpdateAvailableOverlayWidget>(window) != nullptr; },
        [&] {
            auto *overlay = visibleChild<UpdateAvailableOverlayWidget>(window);
            overlayprobe::button(overlay, "updateDownloadBtn", QStringLiteral("下载并安装"))->click();
            whenReady(
                &row,
                [overlay] {
                    return overlayprobe::messageBox() ||
                           overlayprobe::button(overlay, "updateDownloadBtn", QStringLiteral("关闭"));
                },
                [&, overlay] {
                    if (QMessageBox *box = overlayprobe::messageBox()) {
                        boxTitle = box->windowTitle();
                        boxText = box->text();
                        box->accept();
                        return;
                    }
                    statusText = overlayprobe::labelText(overlay, "updateDownloadStatus");
                    auto *bar = overlay->findChild<QProgressBar *>(QStringLiteral("updateDownloadProgress"));
                    const int before = bar->value();
                    // A progress report that arrives after the failure. 512 of 1024 would set the
                    // bar to 50, so an unchanged value and a bar that stays hidden show that it
                    // was ignored.
                    overlay->applyDownloadProgress(512, 1024);
                    progressIgnoredAfterError = bar->isHidden() && bar->value() == before;
                    overlayprobe::button(overlay, "updateDownloadBtn", QStringLiteral("关闭"))->click();
                });
        });
    AppUpdateChecker checker;
    checker.checkForUpdates(window, true);
    QVERIFY(waitUntil([&] { return !checker.isBusy(); }, 10000));
    closed = !visibleChild<UpdateAvailableOverlayWidget>(window);
    QVERIFY(closed);

    // The kept file must be byte for byte the one served, and the box must name its exact path,
    // since the user is asked to start it by hand.
    if (shown == QLatin1String("box")) {
        QCOMPARE(boxTitle, QStringLiteral("无法启动安装程序"));
        QCOMPARE(boxText, QStringLiteral("安装包已下载至：\n%1\n请手动双击运行。").arg(target));
        QCOMPARE(TestPki::readFile(target), TestPki::readFile(file("signed.exe")));
    } else {
        QVERIFY(boxTitle.isEmpty());
        QCOMPARE(statusText, shown);
        QVERIFY(progressIgnoredAfterError);
    }
    QCOMPARE(QFile::exists(target), fileKept);
    if (linkPlanted) {
        QVERIFY(!QFileInfo(target).isSymLink());
        QCOMPARE(TestPki::readFile(victim), QByteArray("keep"));
    }
    // No execute bit for anyone, as the program leaves starting the installer to the user. For a
    // file that was not kept the permissions are empty and this holds as well.
    QVERIFY(!(QFileInfo(target).permissions() &
              (QFile::ExeOwner | QFile::ExeUser | QFile::ExeGroup | QFile::ExeOther)));
    QFile::remove(target);
}

void TestUpdateChecker::installerTargetStaysInTheCache_data()
{
    QTest::addColumn<QString>("assetName");
    // An empty expected name means the exact result is left open; the row then checks only the
    // prefix and the folder.
    QTest::addColumn<QString>("fileName");

    QTest::newRow("plain") << "app-setup.exe"
                           << "sinterdesk_update_app-setup.exe";
    QTest::newRow("parent steps") << "../../evil-setup.exe"
                                  << "sinterdesk_update_evil-setup.exe";
    QTest::newRow("absolute path") << "/etc/evil-setup.exe"
                                   << "sinterdesk_update_evil-setup.exe";
    // Not a separator here: whatever the name becomes, it stays one entry of the folder.
    QTest::newRow("backslashes") << "..\\..\\evil-setup.exe"
                                 << "";
    // With the prefix in front, ".." is an ordinary entry name and no longer a step to the parent
    // folder.
    QTest::newRow("only a parent step") << ".."
                                        << "sinterdesk_update_..";
    // Nothing follows the last separator, so no name is left and the default is used.
    QTest::newRow("folder only: default name") << "dir/"
                                               << "sinterdesk_update_SINTERDESK_setup.exe";
    QTest::newRow("empty: default name") << ""
                                         << "sinterdesk_update_SINTERDESK_setup.exe";
    // System calls end a path at NUL, so the name would reach the disk as "run.sh" although it
    // seems to end in "-setup.exe". The whole name is given up rather than just the character.
    QTest::newRow("NUL: default name") << QStringLiteral("run.sh") + QChar(0) + QStringLiteral("-setup.exe")
                                       << "sinterdesk_update_SINTERDESK_setup.exe";
    QTest::newRow("line feed: default name") << "a\nb-setup.exe"
                                             << "sinterdesk_update_SINTERDESK_setup.exe";
    QTest::newRow("C1 control: default name")
        << QStringLiteral("a") + QChar(0x85) + QStringLiteral("-setup.exe")
        << "sinterdesk_update_SINTERDESK_setup.exe";
}

void TestUpdateChecker::installerTargetStaysInTheCache()
{
    QFETCH(QString, assetName);
    QFETCH(QString, fileName);
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    QVERIFY(cache.startsWith(cacheHome.path() + QLatin1Char('/')));
    const QString target = installerTargetPath(assetName);
    if (!fileName.isEmpty())
        QCOMPARE(target, cache + QLatin1Char('/') + fileName);
    QVERIFY(QFileInfo(target).fileName().startsWith(QLatin1String("sinterdesk_update_")));
    // The absolute parent must be the cache folder itself, so a name that led to a subfolder or
    // out of the folder would fail here whatever it looks like.
    QCOMPARE(QFileInfo(QFileInfo(target).absoluteFilePath()).absolutePath(), QDir(cache).absolutePath());
    QVERIFY(QFileInfo(cache).isDir());
}

void TestUpdateChecker::outsideClickCancelsDownload()
{
    routeInstaller(QString());
    const QString target = stallInstallerDownload();

    QObject row;
    bool openAfterClick = false;
    QList<int> values;
    bool busyForZeroTotal = false;
    whenDownloadRuns(&row, [&](UpdateAvailableOverlayWidget *overlay, QProgressBar *bar) {
        // 512 of 1024 gives 50. The next report, 2000 of 1024, would be 195 and is capped at 100;
        // a total of 0 cannot be divided by and puts the bar back into its busy state.
        overlay->applyDownloadProgress(512, 1024);
        values << bar->value();
        overlay->applyDownloadProgress(2000, 1024);
        values << bar->value();
        overlay->applyDownloadProgress(7, 0);
        busyForZeroTotal = bar->maximum() == 0;
        // The overlay fills the window and the card sits inside it, so a point two pixels from the
        // corner lies outside the card.
        QTest::mouseClick(overlay, Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
        // The click only asks for the cancel: the card is still visible right after it and closes
        // once the job has reported back.
        openAfterClick = overlay->isVisible();
    });
    AppUpdateChecker checker;
    checker.checkForUpdates(window, true);
    QVERIFY(waitUntil([&] { return !checker.isBusy(); }, 10000));
    QVERIFY(openAfterClick);
    QCOMPARE(values, (QList<int>{50, 100}));
    QVERIFY(busyForZeroTotal);
    QVERIFY(!visibleChild<UpdateAvailableOverlayWidget>(window));
    // The byte already received must not be left behind under the installer's name.
    QVERIFY(!QFile::exists(target));
}

void TestUpdateChecker::downloadAfterACancelRuns()
{
    routeInstaller(QString());
    const QString target = stallInstallerDownload();
    AppUpdateChecker checker;
    {
        // Scoped so that its watchers are gone before the second check; the cancelling click must
        // not be armed for that one too.
        QObject first;
        whenDownloadRuns(&first, [](UpdateAvailableOverlayWidget *overlay, QProgressBar *) {
            QTest::mouseClick(overlay, Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
        });
        checker.checkForUpdates(window, true);
        QVERIFY(waitUntil([&] { return !checker.isBusy(); }, 10000));
        QVERIFY(!visibleChild<UpdateAvailableOverlayWidget>(window));
        QVERIFY(!QFile::exists(target));
    }

    // The same checker, the next release check and download: the cancel is not carried over.
    server.route("/files/app-setup.exe", TestResponse::ok(TestPki::readFile(file("signed.exe"))));
    QObject second;
    DownloadOutcome seen;
    readDownloadOutcome(&second, window, &seen);
    checker.checkForUpdates(window, true);
    QVERIFY(waitUntil([&] { return !checker.isBusy(); }, 10000));
    // A cancel flag kept from the first round would end this download as well, leaving status, box
    // and file empty.
    QVERIFY2(seen.status.isEmpty(), qPrintable(seen.status));
    QCOMPARE(seen.boxTitle, QStringLiteral("无法启动安装程序"));
    QCOMPARE(TestPki::readFile(target), TestPki::readFile(file("signed.exe")));
    QFile::remove(target);
}

void TestUpdateChecker::finishWithoutOverlay_data()
{
    QTest::addColumn<bool>("withFile");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("title");

    QTest::newRow("verified file") << true << ""
                                   << "无法启动安装程序";
    // Without a card the outcome goes to a message box: for a failure the title is the short form
    // and the text is the error itself.
    QTest::newRow("failure") << false << "下载失败"
                             << "下载失败";
    // The cancel is recognised by its text, so a user who has just cancelled is not shown an error
    // for it.
    QTest::newRow("cancel shows nothing") << false << "已取消下载"
                                          << "";
    QTest::newRow("nothing at all") << false << ""
                                    << "";
}

void TestUpdateChecker::finishWithoutOverlay()
{
    QFETCH(bool, withFile);
    QFETCH(QString, error);
    QFETCH(QString, title);
    const QString path = withFile ? file("signed.exe") : QString();

    QObject row;
    QString seenTitle;
    QString seenText;
    whenReady(
        &row, [] { return overlayprobe::messageBox() != nullptr; },
        [&] {
            seenTitle = overlayprobe::messageBox()->windowTitle();
            seenText = overlayprobe::messageBox()->text();
            overlayprobe::messageBox()->accept();
        });
    AppUpdateChecker checker;
    // Called by name, the way a queued report from the job would arrive. With a direct connection
    // the box opens inside this very call, so its watcher has to be armed already; a slot that was
    // renamed makes invokeMethod return false.
    QVERIFY(QMetaObject::invokeMethod(&checker, "installerDownloadFinished", Qt::DirectConnection,
                                      Q_ARG(QString, path), Q_ARG(QString, error)));
    QTest::qWait(50);
    QCOMPARE(seenTitle, title);
    if (withFile)
        QCOMPARE(seenText, QStringLiteral("安装包已下载至：\n%1\n请手动双击运行。").arg(path));
    else if (!title.isEmpty())
        QCOMPARE(seenText, error);
}

void TestUpdateChecker::destroyedCheckerEndsItsJobs_data()
{
    QTest::addColumn<bool>("download");

    QTest::newRow("release query") << false;
    QTest::newRow("installer download") << true;
}

void TestUpdateChecker::destroyedCheckerEndsItsJobs()
{
    QFETCH(bool, download);
    TestResponse hang;
    // The query gets no header at all, so it is still waiting when the checker is deleted. The
    // other row hangs in the middle of the body instead.
    hang.stallBeforeHeaders = true;
    server.route(kReleasePath, hang);
    const QString target = stallInstallerDownload();

    // On the heap so that it can be deleted halfway through; the window as parent would clear it
    // up if the row failed before that.
    auto *checker = new AppUpdateChecker(window);
    UpdateAvailableOverlayWidget overlay(window);
    if (download)
        checker->startInstallerDownload(&overlay, server.url(QStringLiteral("/files/app-setup.exe")),
                                        QStringLiteral("app-setup.exe"));
    else
        checker->checkForUpdates(window, false);
    // Deleting earlier could catch the job before it had connected, which would test less than a
    // transfer in progress.
    QVERIFY(waitUntil([&] { return !server.requests().isEmpty(); }, 10000));
    QTest::qWait(200); // progress or nothing is on its way while the checker goes

    QElapsedTimer sinceDelete;
    sinceDelete.start();
    delete checker; // as when the window closes with the job running
    // The server will send nothing more, so the pool becomes idle this quickly only if the
    // destructor makes the transfer stop.
    QVERIFY(QThreadPool::globalInstance()->waitForDone(2000));
    QVERIFY(sinceDelete.elapsed() < 2000);
    QCoreApplication::processEvents(); // calls posted before the delete are gone with the object
    // The query was not silent, so a result delivered after the delete would show up as a message
    // card.
    QVERIFY(!visibleChild<CheckUpdateMessageOverlayWidget>(window));
    QVERIFY(!QFile::exists(target));
}

void TestUpdateChecker::resultWaitsWhileHeld()
{
    server.route(kReleasePath, TestResponse::ok(release("v1.0.1")));
    bool slicing = true;
    QObject row;
    bool offeredWhileSlicing = false;
    bool offered = false;
    whenReady(
        &row, [this] { return visibleChild<UpdateAvailableOverlayWidget>(window) != nullptr; },
        [&] {
            // Notes the state at the moment the card appears, since `slicing` will have changed by
            // the time the checks below run.
            offeredWhileSlicing = slicing;
            offered = true;
            auto *overlay = visibleChild<UpdateAvailableOverlayWidget>(window);
            overlayprobe::button(overlay, "updateDismissBtn", QStringLiteral("关闭"))->click();
        });
    AppUpdateChecker checker;
    // The condition is asked again until it lets the result through, and it reads `slicing` by
    // reference. That variable is declared before the checker and therefore outlives it.
    checker.setResultHoldCondition([&] { return slicing; });
    checker.checkForUpdates(window, true);
    QVERIFY(waitUntil([&] { return !server.requests().isEmpty(); }, 10000));
    // Far longer than the local server needs to answer, so the reply is in and only the condition
    // holds it back.
    QTest::qWait(800);
    QVERIFY(!offered);
    // A held result still counts as busy, so another check asked for in the meantime would be
    // dropped.
    QVERIFY(checker.isBusy());
    slicing = false;
    QVERIFY(waitUntil([&] { return offered && !checker.isBusy(); }, 5000));
    QVERIFY(!offeredWhileSlicing);
}

void TestUpdateChecker::quitDuringDownloadStopsIt()
{
    routeInstaller(QString());
    const QString target = stallInstallerDownload();

    QObject row;
    bool quitSent = false;
    bool boxShown = false;
    whenDownloadRuns(&row, [&](UpdateAvailableOverlayWidget *, QProgressBar *) {
        // The user quits the application while the transfer stalls.
        quitSent = true;
        QCoreApplication::quit();
    });
    QTimer::singleShot(15000, &row, [] { QCoreApplication::quit(); }); // never hang the suite
    AppUpdateChecker checker;
    checker.checkForUpdates(window, true);
    QCoreApplication::exec(); // the overlay's loops run inside the application's, as in the program
    QVERIFY(quitSent);
    QVERIFY(!visibleChild<UpdateAvailableOverlayWidget>(window));

    // The application object waits for the pool when it goes: the download must not hold it up.
    QElapsedTimer sinceQuit;
    sinceQuit.start();
    QVERIFY(QThreadPool::globalInstance()->waitForDone(2000));
    QVERIFY(sinceQuit.elapsed() < 2000);
    // Armed after the event loop has ended: the cancel's report is still queued and is delivered
    // by the wait below.
    whenReady(
        &row, [] { return overlayprobe::messageBox() != nullptr; },
        [&] {
            boxShown = true;
            overlayprobe::messageBox()->accept();
        });
    QTest::qWait(100); // the cancel's report arrives and shows nothing
    QVERIFY(!boxShown);
    QVERIFY(!QFile::exists(target));
}

void TestUpdateChecker::brokenReleaseReplies_data()
{
    QTest::addColumn<QString>("reply");
    // A silent row expects an empty reason because nothing at all may be shown.
    QTest::addColumn<bool>("silent");
    QTest::addColumn<QString>("reason");

    QTest::newRow("endless body") << "endless" << false << "reply body larger than 4 MiB";
    QTest::newRow("endless body, start-up check: no trace") << "endless" << true << "";
    QTest::newRow("trickling body") << "trickle" << false << "no complete reply within 1 s";
    QTest::newRow("trickling body, start-up check: no trace") << "trickle" << true << "";
}

void TestUpdateChecker::brokenReleaseReplies()
{
    QFETCH(QString, reply);
    QFETCH(bool, silent);
    QFETCH(QString, reason);
    TestResponse broken;
    if (reply == QLatin1String("endless")) {
        broken.endless = true;
    } else {
        // Ten bytes a second for a minute and a half: above the speed floor all the way.
        broken = TestResponse::ok(QByteArray(900, ' '));
        broken.trickleMs = 100;
        // Cuts the limit to 1 s against a reply that takes 90 s, 900 bytes at one per 100 ms. Data
        // keeps coming, so a check for a stalled or slow transfer would not end it; only a limit
        // on the total time does.
        httpstest::setQueryLimitSeconds(1);
    }
    server.route(kReleasePath, broken);

    QObject row;
    // Watches for the first check's message only; gone before the next check, so that one's
    // message cannot be taken for it.
    auto firstCheck = std::make_unique<QObject>();
    SeenMessage seen;
    captureMessage(firstCheck.get(), window, &seen);
    AppUpdateChecker checker;
    checker.checkForUpdates(window, silent);
    // Well above the 4 MiB at which the checker should stop reading, because the server can hand a
    // good deal more to the network buffers than the client takes in. Passing it means the body is
    // being read without a limit.
    constexpr qint64 kGiveUpBytes = 64 * 1024 * 1024;
    // The server's counter runs on over the rows, so the difference is what this row sent.
    const qint64 sentBefore = server.endlessBytesSent();
    const auto gaveUp = [&] { return server.endlessBytesSent() - sentBefore > kGiveUpBytes; };
    // A silent check has no message to wait for. The byte count ends the wait early, so a missing
    // limit fails the row instead of filling memory until the timeout.
    QVERIFY(waitUntil([&] { return ((silent || seen.shown) && !checker.isBusy()) || gaveUp(); }, 15000));
    QVERIFY(!gaveUp());
    if (silent) {
        QTest::qWait(50);
        QVERIFY(!seen.shown);
    } else {
        QVERIFY(seen.shown);
        QVERIFY(seen.warning);
        QCOMPARE(seen.text,
                 QStringLiteral("无法获取版本信息。\n\n网络错误：%1\n\n请检查网络连接、系统代理、防火墙/"
                                "安全软件，以及本机时间是否正确。")
                     .arg(reason));
    }

    // Must come before the next check is armed; two live watchers would compete for the same
    // message.
    firstCheck.reset();

    // The checker is free again: the next check from the about card is answered.
    server.dropConnections();
    // In the trickling rows the 1 s limit is still in force here; an ordinary reply fits into it
    // easily.
    server.route(kReleasePath, TestResponse::ok(release("v1.0.0")));
    SeenMessage next;
    captureMessage(&row, window, &next);
    checker.checkForUpdates(window, false);
    QVERIFY(waitUntil([&] { return next.shown && !checker.isBusy(); }, 10000));
    QCOMPARE(next.text, QStringLiteral("当前已是最新版本。\n\n本地版本：v1.0.0"));
}

void TestUpdateChecker::controlCharacterInAssetName_data()
{
    QTest::addColumn<QString>("installer");
    QTest::addColumn<bool>("kept");

    QTest::newRow("unsigned: nothing left") << "unsigned.exe" << false;
    QTest::newRow("signed: kept under the default name") << "signed.exe" << true;
}

void TestUpdateChecker::controlCharacterInAssetName()
{
    QFETCH(QString, installer);
    QFETCH(bool, kept);
    // Ends in "-setup.exe", so the picker takes it like any installer, and the odd character has
    // to be dealt with when the file is named.
    const QString name = QStringLiteral("run.sh") + QChar(0) + QStringLiteral("-setup.exe");
    server.route(kReleasePath, TestResponse::ok(release(
                                   "v1.0.1", QJsonArray{asset(name, server.url(QStringLiteral("/f")))})));
    server.route("/f", TestResponse::ok(TestPki::readFile(files.filePath(installer))));
    // An empty name yields the default path, the same one the control character must lead to.
    const QString defaultTarget = installerTargetPath(QString());
    // Needed for the later counts: an entry from another row would look like a leftover of this
    // one.
    QVERIFY(cachedUpdateFiles().isEmpty());

    QObject row;
    DownloadOutcome seen;
    readDownloadOutcome(&row, window, &seen);
    // Shorter than the wait below, so a card that will not close is reported through `stuck`
    // rather than as a bare timeout.
    giveUpAfter(&row, window, 15000, &seen.stuck);
    AppUpdateChecker checker;
    checker.checkForUpdates(window, true);
    QVERIFY(waitUntil(
        [&] { return !checker.isBusy() && !visibleChild<UpdateAvailableOverlayWidget>(window); }, 20000));
    QVERIFY(!seen.stuck);
    if (kept) {
        QCOMPARE(seen.boxText, QStringLiteral("安装包已下载至：\n%1\n请手动双击运行。").arg(defaultTarget));
        // Exactly one entry: no partial download and no second file under a shortened name may be
        // left beside it.
        QCOMPARE(cachedUpdateFiles(), QStringList{QFileInfo(defaultTarget).fileName()});
        QCOMPARE(TestPki::readFile(defaultTarget), TestPki::readFile(file("signed.exe")));
    } else {
        QCOMPARE(seen.status, QStringLiteral("下载失败"));
        QVERIFY2(cachedUpdateFiles().isEmpty(), qPrintable(cachedUpdateFiles().join(QLatin1Char(' '))));
    }
    QFile::remove(defaultTarget);
}

void TestUpdateChecker::secondCheckDuringDownload_data()
{
    // Tells whether the second check is asked for just before the download starts or once it is
    // running; `silent` applies to that second check.
    QTest::addColumn<bool>("startedBefore");
    QTest::addColumn<bool>("silent");

    QTest::newRow("about card's check while it runs") << false << false;
    QTest::newRow("start-up check while it runs") << false << true;
    // Started from the open card before its download; its reply arrives while the download runs.
    QTest::newRow("late reply of an earlier check") << true << false;
}

void TestUpdateChecker::secondCheckDuringDownload()
{
    QFETCH(bool, startedBefore);
    QFETCH(bool, silent);
    routeInstaller(QString());
    // A few seconds of transfer, so that the second check comes while it runs.
    TestResponse slow = TestResponse::ok(TestPki::readFile(file("signed.exe")));
    slow.trickleMs = 50;
    // Forty pieces at 50 ms make about 2 s. The lower bound of 1 keeps the piece from becoming 0
    // for a body under 40 bytes, which would send nothing.
    slow.trickleBytes = qMax(1, slow.body.size() / 40);
    server.route("/files/app-setup.exe", slow);
    const QString target = installerTargetPath(QStringLiteral("app-setup.exe"));

    AppUpdateChecker checker;
    // The earlier check's reply is held until the download runs, however fast the server answers.
    bool holdSecondReply = false;
    // The first reply passes because the flag is still false. Once it is set, a result is held
    // while no download runs and let through as soon as one does, which places the second reply
    // inside the download every time.
    checker.setResultHoldCondition([&] { return holdSecondReply && !checker.isDownloading(); });
    QObject row;
    DownloadOutcome seen;
    // Null until the bar has moved. It is what secondCard() excludes, so it is set before the
    // watcher for a second card is armed.
    UpdateAvailableOverlayWidget *first = nullptr;
    int cardsOpen = 0;
    bool secondOffered = false;
    const auto secondCard = [&]() -> UpdateAvailableOverlayWidget * {
        for (auto *o : window->findChildren<UpdateAvailableOverlayWidget *>())
            if (o != first && o->isVisible())
                return o;
        return nullptr;
    };
    const auto beforeDownload = [&] {
        if (!startedBefore)
            return;
        // Set before the query goes out, so that a quick reply cannot slip through ahead of the
        // download.
        holdSecondReply = true;
        checker.checkForUpdates(window, silent);
    };
    readDownloadOutcome(
        &row, window, &seen,
        [&](UpdateAvailableOverlayWidget *overlay) {
            first = overlay;
            if (!startedBefore)
                checker.checkForUpdates(window, silent);
            // A second offer, should one come, is taken up as a user would.
            whenReady(
                &row, [&] { return secondCard() != nullptr; },
                [&] {
                    secondOffered = true;
                    if (QPushButton *b = overlayprobe::button(secondCard(), "updateDownloadBtn",
                                                              QStringLiteral("下载并安装")))
                        b->click();
                });
            // Counts the cards 300 ms into a transfer of about 2 s: time enough for a second card
            // to open, and too early for the first to have closed.
            QTimer::singleShot(300, &row, [&] {
                for (auto *o : window->findChildren<UpdateAvailableOverlayWidget *>())
                    cardsOpen += o->isVisible() ? 1 : 0;
            });
        },
        beforeDownload);
    giveUpAfter(&row, window, 20000, &seen.stuck);
    checker.checkForUpdates(window, true);
    QVERIFY(waitUntil(
        [&] { return !checker.isBusy() && !visibleChild<UpdateAvailableOverlayWidget>(window); }, 25000));
    QVERIFY(!seen.stuck);
    QVERIFY(first); // the second check came while the download ran
    QVERIFY(!secondOffered);
    QCOMPARE(cardsOpen, 1);
    // The first download finished as if alone: its installer, at its path, shown by its card.
    QCOMPARE(seen.boxTitle, QStringLiteral("无法启动安装程序"));
    QCOMPARE(seen.boxText, QStringLiteral("安装包已下载至：\n%1\n请手动双击运行。").arg(target));
    QCOMPARE(TestPki::readFile(target), TestPki::readFile(file("signed.exe")));
    int releaseQueries = 0;
    int downloads = 0;
    for (const SeenRequest &r : server.requests()) {
        // Compared by prefix because a query string may follow the path; the installer's path has
        // none and must match exactly.
        releaseQueries += r.target.startsWith(kReleasePath) ? 1 : 0;
        downloads += r.target == "/files/app-setup.exe" ? 1 : 0;
    }
    // A check asked for while the download runs sends no query at all.
    QCOMPARE(releaseQueries, startedBefore ? 2 : 1);
    // One transfer only, so a second download did not write to the same target while the first was
    // running.
    QCOMPARE(downloads, 1);
    QVERIFY(!checker.isDownloading());
    QFile::remove(target);
}

void TestUpdateChecker::cancelDuringSignatureCheck()
{
    routeInstaller(file("signed.exe"));
    const QString target = installerTargetPath(QStringLiteral("app-setup.exe"));
    // A verifier that takes its time and would then pass the file; it leaves a mark when it gets
    // that far, which a verifier killed on the cancel never does.
    const QString started = file("verifier-started");
    const QString finished = file("verifier-finished");
    // The folder is shared by the whole run, and an old mark would trigger the cancel too soon or
    // look like a verifier that ran to its end.
    QFile::remove(started);
    QFile::remove(finished);
    const QString verifier = file("slow-verifier.sh");
    {
        // The block closes the script before it is used: buffered text is then on disk, and a file
        // still open for writing may be refused when it is executed.
        QFile script(verifier);
        QVERIFY(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Creates the first mark, sleeps 8 s, then creates the second and exits with 0, which
        // would count as a valid signature. The click on cancel has to fall within the sleep.
        script.write("#!/bin/sh\n: > '" + QFile::encodeName(started) + "'\nsleep 8\n: > '" +
                     QFile::encodeName(finished) + "'\n");
    }
    // The script is run directly as a program, so the owner needs the execute bit.
    QVERIFY(QFile::setPermissions(verifier, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    signaturetest::setProgram(verifier);

    QObject row;
    DownloadOutcome seen;
    bool cancelLive = false;
    readDownloadOutcome(&row, window, &seen);
    // The first mark shows that the download is complete and the verifier is running.
    // readDownloadOutcome() above starts the download, and this second watcher on the same row
    // cancels it at that point.
    whenReady(
        &row, [&] { return QFile::exists(started); },
        [&] {
            auto *overlay = visibleChild<UpdateAvailableOverlayWidget>(window);
            QPushButton *cancel = overlayprobe::button(overlay, "updateDownloadBtn", QStringLiteral("取消"));
            // Records that the card still offers its cancel button during the check; without it
            // nothing is clicked and the row fails on this flag.
            cancelLive = cancel != nullptr;
            if (cancel)
                cancel->click();
        });
    giveUpAfter(&row, window, 20000, &seen.stuck);
    AppUpdateChecker checker;
    checker.checkForUpdates(window, true);
    QVERIFY(waitUntil(
        [&] { return !checker.isBusy() && !visibleChild<UpdateAvailableOverlayWidget>(window); }, 25000));
    QVERIFY(!seen.stuck);
    QVERIFY(cancelLive);
    // The card closed on the cancel, not once the verifier was done.
    QVERIFY(!QFile::exists(finished));
    // Reported as a cancel: no box, no error on the card, and the file is gone.
    QVERIFY2(seen.boxTitle.isEmpty(), qPrintable(seen.boxText));
    QVERIFY(seen.status.isEmpty());
    QVERIFY(!QFile::exists(target));
}

// The include of the .moc file below is required because the class with Q_OBJECT is defined in
// this source file and not in a header.
SD_TEST_MAIN_WIDGETS(TestUpdateChecker)
#include "tst_update_checker.moc"
