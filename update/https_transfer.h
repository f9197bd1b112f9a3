#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <functional>

// Blocking HTTPS GET requests over libcurl, one easy handle per call. They are called on thread-pool
// threads only; nothing here touches a widget. The program initialises libcurl once in main, before
// any transfer (a program that does not gets libcurl's own thread-safe initialisation).
//
// Every request keeps to a desktop HTTP client's defaults: https only (for redirects too), at most
// 10 redirects, peer and host checked against the system CA bundle, HTTP/1.1, no compression asked
// for, proxy from the environment, 60 s to connect, and a transfer that moves nothing for 30 s
// counts as broken. A query (httpGet) also ends after 60 s in all and keeps at most 4 MiB of body;
// a download has no overall limit, only the speed floor.
//
// No error text ever contains the URL: its query may carry the access token.

using DownloadProgressCallback = std::function<void(qint64 received, qint64 total)>;

// True when the request was sent and a response received (any status, including redirects that were
// refused). The status stays 0 without a response; the error then says why. A body past 4 MiB, or a
// reply not complete within the overall limit, is no response: false, status 0, empty body.
// `abortFlag` (may be null) ends the transfer within a fraction of a second when it becomes true.
bool httpGet(const QString &url, QByteArray *body, int *httpStatus, QString *error,
             const std::atomic_bool *abortFlag = nullptr);

// True when a non-empty 200 body was stored completely at `localPath`. Whatever lies at that path is
// removed and a new file created in its place (never opened through a link). `cancelFlag` and `abortFlag`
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
// Seconds a query may take in all (60 by default).
void setQueryLimitSeconds(int seconds);
// Called on the transfer's thread between the removal of the target and its creation; null clears it.
void setBeforeTargetOpen(std::function<void(const QString &path)> hook);
} // namespace httpstest
