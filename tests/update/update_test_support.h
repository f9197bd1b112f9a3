#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFuture>
#include <QtConcurrent>

#include <functional>

namespace updatetest {

// Runs a blocking transfer on a pool thread while this thread keeps serving the test server.
template <typename F>
auto offThread(F f) -> decltype(f())
{
    QFuture<decltype(f())> future = QtConcurrent::run(f);
    while (!future.isFinished())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return future.result();
}

// Processes events until `done` answers true or `timeoutMs` passed; returns `done()`.
inline bool waitUntil(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

// Keeps the transfers under test away from any proxy the machine's environment names.
inline void bypassProxies()
{
    for (const char *name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        qunsetenv(name);
    qputenv("no_proxy", "127.0.0.1,localhost");
    qputenv("NO_PROXY", "127.0.0.1,localhost");
}

} // namespace updatetest
