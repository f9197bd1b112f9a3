#pragma once

#include <QFuture>
#include <QThread>
#include <QtConcurrent>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <vector>

// Runs fn(i) for every i in [0, count) on the global thread pool and on the calling thread, and
// returns when all are done.
//
// Made for work inside a layer, which itself runs on a pool thread. A blocking map there waits
// for pool threads to pick up its work, and when every pool thread is inside such a wait at
// once (a job of many layers with many contours each) none is left to do it: the slice or the
// export hangs. Here the calling thread works through the indices itself, and the helpers it
// waits for are either running (and never wait on anything) or still queued, in which case
// waiting takes them back from the queue and runs them on this thread, where they find nothing
// left to do.
//
// A failure of fn on any thread is passed on to the caller after every helper has stopped.
template <typename Fn> void poolLoop(std::size_t count, const Fn &fn)
{
    std::atomic<std::size_t> next{0};
    auto drain = [&next, count, &fn] {
        for (std::size_t i = next++; i < count; i = next++)
            fn(i);
    };
    const std::size_t threads = std::size_t(std::max(1, QThread::idealThreadCount()));
    const std::size_t helpers = std::min(count, threads) - (count > 0 ? 1 : 0);
    std::vector<QFuture<void>> jobs;
    jobs.reserve(helpers);
    // The helpers use this frame: on the way out they are stopped and waited for.
    struct WaitOnUnwind
    {
        std::vector<QFuture<void>> &jobs;
        std::atomic<std::size_t> &next;
        std::size_t count;
        ~WaitOnUnwind()
        {
            next = count;
            for (QFuture<void> &job : jobs) {
                try {
                    job.waitForFinished();
                } catch (...) {
                }
            }
        }
    } waitOnUnwind{jobs, next, count};
    for (std::size_t h = 0; h < helpers; ++h)
        jobs.push_back(QtConcurrent::run(drain));
    drain();
    for (QFuture<void> &job : jobs)
        job.waitForFinished();
}
