#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <functional>

// Blocking HTTPS GET requests over libcurl, one easy handle per call. They are called on thread-pool
// threads only; nothing here touches a widget.
//
// Every request keeps the defaults of the platform client the rest of the update code was designed
// around: https only (for redirects too), at most 10 redirects, peer and host checked against the
// system CA bundle, HTTP/1.1, no compression asked for, proxy from the environment, 60 s to connect
// and a transfer that moves nothing for 30 s counts as broken.
//
// No error text ever contains the URL: its query may carry the access token.

using DownloadProgressCallback = std::function<void(qint64 received, qint64 total)>;

// True when the request was sent and a response received (any status, including redirects that were
// refused). The status stays 0 without a response; the error then says why.
// `abortFlag` (may be null) ends the transfer within a fraction of a second when it becomes true.
bool httpGet(const QString &url, QByteArray *body, int *httpStatus, QString *error,
             const std::atomic_bool *abortFlag = nullptr);

// True when a non-empty 200 body was stored completely at `localPath`. `cancelFlag` and `abortFlag`
// (either may be null) both end the transfer with "已取消下载" and remove the file; the progress callback
// (may be null or empty) gets one call per received chunk, total -1 when the server gave no length.
bool downloadToFile(const QString &url, const QString &localPath, const std::atomic_bool *cancelFlag,
                    const DownloadProgressCallback *progress, QString *error,
                    const std::atomic_bool *abortFlag = nullptr);

// The host (optionally "host:port") the release request goes to: the build's release host unless a
// test replaced it.
QString releaseServiceHost();

// Test seams. Each applies to transfers started after the call.
namespace httpstest {
// Host and port the release request goes to; an empty host restores the build's release host.
void setReleaseServer(const QString &host, int port);
// CA bundle that peers are checked against; empty restores the system bundle.
void setCaFile(const QString &path);
// Seconds without a single byte after which a transfer counts as broken (30 by default).
void setStallSeconds(int seconds);
} // namespace httpstest
