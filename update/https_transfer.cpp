#include "https_transfer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QUrl>

#include <curl/curl.h>

#include <fcntl.h>
#include <memory>
#include <unistd.h>

#ifndef SD_RELEASE_HOST
#define SD_RELEASE_HOST "gitee.com"
#endif

namespace {

const char kUserAgent[] = "Mozilla/5.0 (Windows NT 10.0; Win64; x64) SINTERDESK";
// A release document is a few KiB; a body kept in memory past this is not one, whatever it claims.
constexpr int kMaxBodyBytes = 4 * 1024 * 1024;

struct Seams
{
    QMutex mutex;
    QString host;
    int port = 0;
    QString caFile;
    int stallSeconds = 30;
    int queryLimitSeconds = 60;
    std::function<void(const QString &)> beforeTargetOpen;
};

Seams &seams()
{
    static Seams s;
    return s;
}

struct EasyDeleter
{
    void operator()(CURL *c) const { curl_easy_cleanup(c); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;

// What the callbacks of one transfer share with the function that started it.
struct Transfer
{
    CURL *curl = nullptr;
    const std::atomic_bool *cancelFlag = nullptr;
    const std::atomic_bool *abortFlag = nullptr;
    bool stoppedByFlag = false;

    QByteArray *body = nullptr; // httpGet
    bool bodyTooLarge = false;
    // A reply that trickles in just above the speed floor would keep a query busy for good.
    QDeadlineTimer deadline = QDeadlineTimer::Forever;
    bool deadlinePassed = false;

    QFile *file = nullptr; // downloadToFile
    const DownloadProgressCallback *progress = nullptr;
    bool statusRefused = false;
    bool shortWrite = false;
    qint64 received = 0;

    // Final (non-1xx) responses whose status line arrived, redirects included.
    long responses = 0;

    bool flagRaised()
    {
        if ((cancelFlag && cancelFlag->load()) || (abortFlag && abortFlag->load()))
            stoppedByFlag = true;
        return stoppedByFlag;
    }

    // True when the transfer must end now: a flag, or the overall limit of a query.
    bool mustStop()
    {
        if (flagRaised())
            return true;
        if (deadline.hasExpired())
            deadlinePassed = true;
        return deadlinePassed;
    }
};

int onTransferInfo(void *user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    // Called at every turn of the transfer loop below, stalled or not: this is where a cancel or a
    // shutdown ends the transfer.
    return static_cast<Transfer *>(user)->mustStop() ? 1 : 0;
}

// curl_easy_perform waits up to a second at a time while nothing arrives, and only then calls the
// transfer-info callback; driving the handle through a multi handle with a short wait lets a cancel
// act within a tenth of a second.
CURLcode performTransfer(CURL *easy)
{
    constexpr int kTurnMs = 100;
    CURLM *multi = curl_multi_init();
    if (!multi)
        return curl_easy_perform(easy);
    CURLcode result = CURLE_FAILED_INIT;
    if (curl_multi_add_handle(multi, easy) == CURLM_OK) {
        int running = 1;
        while (running) {
            if (curl_multi_perform(multi, &running) != CURLM_OK) {
                result = CURLE_OUT_OF_MEMORY;
                break;
            }
            if (running && curl_multi_poll(multi, nullptr, 0, kTurnMs, nullptr) != CURLM_OK) {
                result = CURLE_OUT_OF_MEMORY;
                break;
            }
        }
        int queued = 0;
        while (CURLMsg *msg = curl_multi_info_read(multi, &queued)) {
            if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy)
                result = msg->data.result;
        }
        curl_multi_remove_handle(multi, easy);
    }
    curl_multi_cleanup(multi);
    return result;
}

size_t onBodyData(char *data, size_t size, size_t count, void *user)
{
    auto *t = static_cast<Transfer *>(user);
    const size_t n = size * count;
    if (t->mustStop())
        return 0;
    if (n > static_cast<size_t>(kMaxBodyBytes - t->body->size())) {
        t->bodyTooLarge = true;
        return 0;
    }
    t->body->append(data, static_cast<int>(n));
    return n;
}

size_t onFileData(char *data, size_t size, size_t count, void *user)
{
    auto *t = static_cast<Transfer *>(user);
    const size_t n = size * count;
    if (t->flagRaised())
        return 0;
    if (t->received == 0) {
        // Only a 200 body may reach the file; anything else is reported by its status.
        long code = 0;
        curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &code);
        if (code != 200) {
            t->statusRefused = true;
            return 0;
        }
    }
    if (n == 0)
        return 0;
    const qint64 written = t->file->write(data, static_cast<qint64>(n));
    if (written != static_cast<qint64>(n)) {
        t->shortWrite = true;
        return 0;
    }
    t->received += static_cast<qint64>(n);
    if (t->progress && *t->progress) {
        curl_off_t total = -1;
        if (curl_easy_getinfo(t->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &total) != CURLE_OK || total < 0)
            total = -1;
        (*t->progress)(t->received, static_cast<qint64>(total));
    }
    return n;
}

size_t onHeaderLine(char *data, size_t size, size_t count, void *user)
{
    const size_t n = size * count;
    // Status lines only; a proxy's answer to CONNECT is not passed here.
    const QByteArray line = QByteArray::fromRawData(data, static_cast<int>(n));
    if (line.startsWith("HTTP/")) {
        const QList<QByteArray> parts = line.simplified().split(' ');
        bool ok = false;
        const int code = parts.size() > 1 ? parts.at(1).toInt(&ok) : 0;
        if (ok && code >= 200)
            ++static_cast<Transfer *>(user)->responses;
    }
    return n;
}

// The status of the last response, or 0 when the last request libcurl made got none: a redirect
// that was followed to a host that cannot be reached (or fails its certificate check) ends the
// request without an answer, as when the platform client's receive call fails. A redirect that was
// refused (to plain http, or past the tenth) is itself the answer.
long answeredStatus(CURL *curl, const Transfer &t, CURLcode rc)
{
    long code = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
    if (code <= 0)
        return 0;
    long followed = 0;
    curl_easy_getinfo(curl, CURLINFO_REDIRECT_COUNT, &followed);
    if (t.responses > followed || rc == CURLE_UNSUPPORTED_PROTOCOL)
        return code;
    return 0;
}

// Checks the URL the way the transfers accept it and returns the form handed to libcurl: https
// only, a host, no user info, no fragment, "/" for an empty path.
bool requestUrl(const QString &url, QByteArray *encoded, QString *error)
{
    const QUrl parsed(url, QUrl::TolerantMode);
    if (!parsed.isValid() || parsed.scheme() != QLatin1String("https")) {
        *error = QStringLiteral("invalid url");
        return false;
    }
    if (parsed.host(QUrl::FullyDecoded).isEmpty()) {
        *error = QStringLiteral("empty host");
        return false;
    }
    QUrl target = parsed.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveFragment);
    if (target.path().isEmpty())
        target.setPath(QStringLiteral("/"));
    *encoded = target.toEncoded(QUrl::FullyEncoded);
    return true;
}

QString performError(CURLcode rc)
{
    // curl_easy_strerror gives the generic text of the code, never the URL.
    return QStringLiteral("curl_easy_perform failed (curl error %1: %2)")
        .arg(static_cast<int>(rc))
        .arg(QString::fromUtf8(curl_easy_strerror(rc)));
}

EasyHandle openRequest(const QByteArray &url, Transfer *t, QString *error)
{
    EasyHandle curl(curl_easy_init());
    if (!curl) {
        *error = QStringLiteral("curl_easy_init failed");
        return curl;
    }
    QString caFile;
    int stallSeconds = 30;
    {
        QMutexLocker lock(&seams().mutex);
        caFile = seams().caFile;
        stallSeconds = seams().stallSeconds;
    }
    CURL *c = curl.get();
    t->curl = c;
    curl_easy_setopt(c, CURLOPT_URL, url.constData());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!caFile.isEmpty()) {
        const QByteArray path = QFile::encodeName(caFile);
        curl_easy_setopt(c, CURLOPT_CAINFO, path.constData()); // libcurl copies the string
        curl_easy_setopt(c, CURLOPT_CAPATH, static_cast<const char *>(nullptr));
    }
    curl_easy_setopt(c, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(c, CURLOPT_USERAGENT, kUserAgent);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 60L);
    // The platform client gave up after 30 s without data; libcurl's nearest form is a speed floor
    // of one byte per second held over that time.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(stallSeconds));
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &onTransferInfo);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, t);
    curl_easy_setopt(c, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &onHeaderLine);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, t);
    return curl;
}

// Replaces whatever is at `path` by a new, empty file of our own. The open creates the file and
// refuses anything present, a link included, so an entry planted after the remove is never written
// through. A name the system would cut short (a NUL) is refused: the file written must be the file
// named.
bool openNewTarget(const QString &path, QFile *file)
{
    const QByteArray native = QFile::encodeName(path);
    if (native.isEmpty() || native.contains('\0'))
        return false;
    ::unlink(native.constData());
    std::function<void(const QString &)> hook;
    {
        QMutexLocker lock(&seams().mutex);
        hook = seams().beforeTargetOpen;
    }
    if (hook)
        hook(path);
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    // A QFile opened on a descriptor has no name: the caller removes the file by its path.
    if (!file->open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    return true;
}

} // namespace

bool httpGet(const QString &url, QByteArray *body, int *httpStatus, QString *error,
             const std::atomic_bool *abortFlag)
{
    body->clear();
    error->clear();
    *httpStatus = 0;

    QByteArray encoded;
    if (!requestUrl(url, &encoded, error))
        return false;

    Transfer t;
    t.abortFlag = abortFlag;
    t.body = body;
    int limitSeconds = 60;
    {
        QMutexLocker lock(&seams().mutex);
        limitSeconds = seams().queryLimitSeconds;
    }
    t.deadline = QDeadlineTimer(qint64(limitSeconds) * 1000);
    EasyHandle curl = openRequest(encoded, &t, error);
    if (!curl)
        return false;
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, &onBodyData);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &t);

    const CURLcode rc = performTransfer(curl.get());
    if (t.bodyTooLarge || t.deadlinePassed) {
        // Not a reply to evaluate: what came is dropped, and the query fails as one without an answer.
        body->clear();
        *error = t.bodyTooLarge ? QStringLiteral("reply body larger than %1 MiB").arg(kMaxBodyBytes >> 20)
                                : QStringLiteral("no complete reply within %1 s").arg(limitSeconds);
        return false;
    }
    const long code = answeredStatus(curl.get(), t, rc);
    if (code > 0) {
        // A response arrived: as with the platform client, a body that breaks off later keeps what
        // came, and a refused or eleventh redirect leaves its own status.
        *httpStatus = static_cast<int>(code);
        return true;
    }
    *error = performError(rc == CURLE_OK ? CURLE_RECV_ERROR : rc);
    return false;
}

bool downloadToFile(const QString &url, const QString &localPath, const std::atomic_bool *cancelFlag,
                    const DownloadProgressCallback *progress, QString *error,
                    const std::atomic_bool *abortFlag)
{
    error->clear();
    QFile file;
    if (!openNewTarget(localPath, &file)) {
        *error = QCoreApplication::translate("QObject", "无法写入文件：%1").arg(localPath);
        return false;
    }

    QByteArray encoded;
    if (!requestUrl(url, &encoded, error))
        return false;

    Transfer t;
    t.cancelFlag = cancelFlag;
    t.abortFlag = abortFlag;
    t.file = &file;
    t.progress = progress;
    EasyHandle curl = openRequest(encoded, &t, error);
    if (!curl)
        return false;
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, &onFileData);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &t);

    const CURLcode rc = performTransfer(curl.get());
    const long code = answeredStatus(curl.get(), t, rc);
    curl.reset();
    const bool flushed = file.flush();
    file.close();

    if (t.stoppedByFlag) {
        *error = QCoreApplication::translate("QObject", "已取消下载");
        QFile::remove(localPath);
        return false;
    }
    if (t.shortWrite || !flushed) {
        *error = QCoreApplication::translate("QObject", "写入磁盘失败");
        QFile::remove(localPath);
        return false;
    }
    if (code <= 0) {
        *error = performError(rc == CURLE_OK ? CURLE_RECV_ERROR : rc);
        return false;
    }
    if (code != 200) {
        *error = QCoreApplication::translate("QObject", "下载失败：HTTP %1").arg(code);
        return false;
    }
    if (rc != CURLE_OK) {
        // The body broke off (short of its length, a reset, a stall): the caller shows its generic text.
        QFile::remove(localPath);
        return false;
    }
    if (t.received == 0) {
        *error = QCoreApplication::translate("QObject", "未收到文件数据");
        QFile::remove(localPath);
        return false;
    }
    return true;
}

QString releaseServiceHost()
{
    QMutexLocker lock(&seams().mutex);
    if (seams().host.isEmpty())
        return QStringLiteral(SD_RELEASE_HOST);
    if (seams().port > 0)
        return seams().host + QLatin1Char(':') + QString::number(seams().port);
    return seams().host;
}

namespace httpstest {

void setReleaseServer(const QString &host, int port)
{
    QMutexLocker lock(&seams().mutex);
    seams().host = host;
    seams().port = port;
}

void setCaFile(const QString &path)
{
    QMutexLocker lock(&seams().mutex);
    seams().caFile = path;
}

void setStallSeconds(int seconds)
{
    QMutexLocker lock(&seams().mutex);
    seams().stallSeconds = seconds > 0 ? seconds : 30;
}

void setQueryLimitSeconds(int seconds)
{
    QMutexLocker lock(&seams().mutex);
    seams().queryLimitSeconds = seconds > 0 ? seconds : 60;
}

void setBeforeTargetOpen(std::function<void(const QString &path)> hook)
{
    QMutexLocker lock(&seams().mutex);
    seams().beforeTargetOpen = std::move(hook);
}

} // namespace httpstest
