#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class QTimer;
class QWidget;
class UpdateAvailableOverlayWidget;
struct UpdateJobState;

// Asks the release service for the latest release, offers a newer one in an in-window overlay and
// downloads its installer. Everything here runs on the GUI thread; the network work runs as jobs on
// the global thread pool that report back through queued calls by slot name.
class AppUpdateChecker : public QObject
{
    Q_OBJECT
public:
    explicit AppUpdateChecker(QObject *parent = nullptr);
    ~AppUpdateChecker() override;

    // Starts a release query unless one runs (then the call is dropped). A silent check shows only an
    // available update. While an installer download runs no query starts: its overlay is raised.
    void checkForUpdates(QWidget *parentWindow, bool silent);

    void handleFetchResult(const QByteArray &body, int httpStatus, const QString &networkError);
    void showCheckMessage(QWidget *parent, const QString &text, bool warning);
    // Called by the update overlay when the user chose to download. False, and nothing touched, while
    // another download runs: every progress and finish call goes to the overlay whose job sent it.
    bool startInstallerDownload(QWidget *overlay, const QString &url, const QString &assetName);
    // Asks the running download to stop at its next chunk (or at once while it stalls).
    void requestDownloadCancel();

    // While `holdWhile` answers true (the window slices or saves), release results wait and are
    // evaluated once it answers false: an overlay's own event loop must not run inside a progress pass.
    void setResultHoldCondition(std::function<bool()> holdWhile);

    bool isBusy() const { return busy; }
    bool isDownloading() const { return downloading; }

private slots:
    void deliverFetchResult(QByteArray body, int httpStatus, QString networkError);
    void setInstallerDownloadProgress(qlonglong received, qlonglong total);
    void installerDownloadFinished(QString localPath, QString errorMessage);

private:
    void runHeldResult();
    void raiseRunningDownload();

    QPointer<QWidget> window;
    bool silent = true;
    bool busy = false;
    // From the start of a download job until its finish call arrives (its last call).
    bool downloading = false;
    QPointer<UpdateAvailableOverlayWidget> overlay;
    QPointer<QWidget> overlayParent;
    std::shared_ptr<UpdateJobState> jobState;

    std::function<bool()> holdCondition;
    QTimer *holdTimer = nullptr;
    bool resultHeld = false;
    QByteArray heldBody;
    int heldStatus = 0;
    QString heldError;
};

// The release request URL, fully encoded, with the access token as query when one is configured.
QString releaseUrlWithToken();
QString normalizeVersion(const QString &version);
// -1, 0 or 1 as a is older than, equal to or newer than b.
int compareVersions(const QString &a, const QString &b);
// The best ".exe" asset of a release; both outputs stay empty when there is none.
void pickInstallerAsset(const QJsonObject &release, QString *url, QString *name);

// Where the installer of `assetName` is stored: a per-user folder, so no other account can plant a
// link at that name beforehand.
QString installerTargetPath(const QString &assetName);
