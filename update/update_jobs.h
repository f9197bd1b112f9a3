#pragma once

#include <QMutex>
#include <QRunnable>
#include <QString>

#include <atomic>
#include <memory>

class AppUpdateChecker;

// What one checker shares with its jobs on the pool. The checker and every job hold it, so it lives
// until the last of them is gone, whichever order they end in. A job reaches the checker only while
// it holds the mutex and the pointer is set; the checker's destructor clears the pointer under the
// mutex, so no call is posted to a checker that is being destroyed, and calls posted earlier are
// dropped with the object.
struct UpdateJobState
{
    QMutex mutex;
    AppUpdateChecker *checker = nullptr;
    // Set by the update overlay when the user cancels a download; read before each chunk and while
    // the signature check runs.
    std::atomic_bool cancelRequested{false};
    // Set once by the checker's destructor: ends every running transfer and check at once.
    std::atomic_bool shutdown{false};
};

// Fetches the release document and hands (body, status, error) to the checker.
class SinterdeskWinHttpJob : public QRunnable
{
public:
    SinterdeskWinHttpJob(std::shared_ptr<UpdateJobState> state, const QString &url);
    void run() override;

private:
    std::shared_ptr<UpdateJobState> state;
    QString url;
};

// Downloads the installer into its target file, checks its code signature and hands the outcome to
// the checker: (target path, "") for a verified file, ("", error text) otherwise.
class InstallerDownloadRunnable : public QRunnable
{
public:
    InstallerDownloadRunnable(std::shared_ptr<UpdateJobState> state, const QString &url,
                              const QString &targetPath);
    void run() override;

private:
    std::shared_ptr<UpdateJobState> state;
    QString url;
    QString targetPath;
};
