/*
 * Runs the update checker's slow work as pool jobs: one fetches a document, the other downloads an
 * installer and checks its signature. The transfers run without the shared mutex; it is taken
 * briefly to post queued calls, which the checker handles in its own thread. Those calls find
 * their method by name and argument types at run time, so a renamed or changed method in the
 * checker breaks them without a compile error.
 */
#include "update_jobs.h"

#include "app_update_checker.h"
#include "https_transfer.h"
#include "installer_signature.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QMetaObject>
#include <QMutexLocker>

#include <utility>

SinterdeskWinHttpJob::SinterdeskWinHttpJob(std::shared_ptr<UpdateJobState> state, const QString &url)
    : state(std::move(state)), url(url)
{
}

void SinterdeskWinHttpJob::run()
{
    QByteArray body;
    int status = 0;
    QString error;
    // Done before locking: a transfer can take long, and the checker's destructor has to get the
    // mutex meanwhile.
    httpGet(url, &body, &status, &error, &state->shutdown);

    QMutexLocker lock(&state->mutex);
    if (state->checker)
        QMetaObject::invokeMethod(state->checker, "deliverFetchResult", Qt::QueuedConnection,
                                  Q_ARG(QByteArray, body), Q_ARG(int, status), Q_ARG(QString, error));
}

InstallerDownloadRunnable::InstallerDownloadRunnable(std::shared_ptr<UpdateJobState> state,
                                                     const QString &url, const QString &targetPath)
    : state(std::move(state)), url(url), targetPath(targetPath)
{
}

void InstallerDownloadRunnable::run()
{
    // A plain pointer is enough for the callback, since this job holds the shared state until run
    // has returned.
    UpdateJobState *shared = state.get();
    const DownloadProgressCallback progress = [shared](qint64 received, qint64 total) {
        QMutexLocker lock(&shared->mutex);
        if (shared->checker)
            QMetaObject::invokeMethod(shared->checker, "setInstallerDownloadProgress", Qt::QueuedConnection,
                                      Q_ARG(qlonglong, received), Q_ARG(qlonglong, total));
    };

    QString error;
    bool ok = downloadToFile(url, targetPath, &state->cancelRequested, &progress, &error, &state->shutdown);
    if (ok) {
        // The card shows a live cancel while the check runs, so a cancel counts until it has ended.
        const bool trusted = verifyInstallerSignature(targetPath, &state->shutdown, &state->cancelRequested);
        if (state->cancelRequested.load()) {
            ok = false;
            error = QCoreApplication::translate("QObject", "已取消下载");
        } else if (!trusted) {
            // A failed check leaves the error empty, so the general failure text is sent at the
            // end.
            ok = false;
            error.clear();
        }
        // An installer nobody trusts, or one the user gave up on, is not kept, so it cannot be
        // started from the folder later. The path is the one written (it holds no NUL).
        if (!ok)
            QFile::remove(targetPath);
    }
    ok = ok && QFile::exists(targetPath);

    QMutexLocker lock(&state->mutex);
    if (!state->checker)
        return;
    if (ok)
        QMetaObject::invokeMethod(state->checker, "installerDownloadFinished", Qt::QueuedConnection,
                                  Q_ARG(QString, targetPath), Q_ARG(QString, QString()));
    else
        QMetaObject::invokeMethod(
            state->checker, "installerDownloadFinished", Qt::QueuedConnection, Q_ARG(QString, QString()),
            Q_ARG(QString, error.isEmpty() ? QCoreApplication::translate("QObject", "下载失败") : error));
}
