#pragma once

#include <QWidget>

class AppUpdateChecker;
class QEventLoop;
class QLabel;
class QProgressBar;
class QPushButton;
class QStackedWidget;

// Offers a newer release inside the main window and, when the user accepts, turns into a download
// page with progress, cancel and error display. Made on the stack by the checker; `exec` runs its own
// event loops and returns when the overlay closes.
class UpdateAvailableOverlayWidget : public QWidget
{
    Q_OBJECT
public:
    explicit UpdateAvailableOverlayWidget(QWidget *parent = nullptr);
    ~UpdateAvailableOverlayWidget() override;

    void exec(const QString &tag, const QString &currentVersion, bool hasInstaller, AppUpdateChecker *checker,
              const QString &url, const QString &assetName);

    // Places the card of either update overlay over its parent; the card is never shorter than the
    // about card at that width.
    static void positionPanel(QWidget *overlay, QWidget *card);

public slots:
    void applyDownloadProgress(qlonglong received, qlonglong total);
    void finishInstallerDownloadUi(QString localPath, QString errorMessage);

private slots:
    void onCancelDownloadClicked();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void ensurePanel();
    void retranslateUi();
    void enterDownloadPage();
    void requestClose(bool accept);

    QWidget *panel = nullptr;
    QLabel *titleLabel = nullptr;
    QPushButton *closeButton = nullptr;
    QStackedWidget *pages = nullptr;
    QLabel *headline = nullptr;
    QLabel *versionHint = nullptr;
    QLabel *bodyText = nullptr;
    QLabel *downloadStatus = nullptr;
    QProgressBar *progressBar = nullptr;
    QWidget *buttonRow = nullptr;
    QPushButton *downloadButton = nullptr;
    QPushButton *dismissButton = nullptr;
    QPushButton *cancelButton = nullptr;

    QEventLoop *promptLoop = nullptr;
    QEventLoop *downloadLoop = nullptr;
    AppUpdateChecker *checker = nullptr;
    bool accepted = false;
    bool downloadEnded = false;
    // The job reported back (success, cancel or error); until then it may still be running.
    bool downloadReported = false;
};
