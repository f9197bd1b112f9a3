/*
 * Shows a card over its parent that first offers an update and then, if the user accepts, follows
 * the installer download. exec builds the widgets on first use and runs up to two nested event
 * loops, one per phase; the loop pointer that is set tells requestClose which phase a click or
 * Escape belongs to. While the second loop runs, progress and the final report come in through
 * applyDownloadProgress and finishInstallerDownloadUi. Success and cancel end that loop, while an
 * error stays on the card until the user closes it.
 */
#include "update_available_overlay.h"

#include "about_overlay_widget.h"
#include "app_update_checker.h"
#include "overlay_card.h"

#include "pages/ui_font.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Puts the shared overlay rules first and then adds rules keyed by object name, so the names set
// in ensurePanel must match the selectors here.
QString updateSheet()
{
    const QString fonts = QLatin1String(kWrittenFontList);
    QString sheet = overlaycard::sharedRules();
    sheet += QStringLiteral("QLabel#updateHeadline { font-family: %1; color: #2c323c; font-size: 12pt;"
                            " font-weight: 600; margin: 0; padding: 0; }\n")
                 .arg(fonts);
    sheet += QStringLiteral("QLabel#updateVersionHint { font-family: %1; color: #718096; font-size: 9pt;"
                            " font-weight: 500; margin: 0; padding: 0; }\n")
                 .arg(fonts);
    for (const char *name : {"updateBodyText", "updateDownloadStatus"})
        sheet +=
            QStringLiteral("QLabel#%1 { font-family: %2; color: #4a5568; font-size: 10pt; font-weight: 500;"
                           " margin: 0; padding: 0; }\n")
                .arg(QLatin1String(name), fonts);
    // This literal has no place marker, so it is added without arg, which would warn about a
    // missing one.
    sheet += QStringLiteral(
        "QProgressBar#updateDownloadProgress { border: 1px solid rgba(200, 204, 214, 200); border-radius: "
        "6px;"
        " text-align: center; min-height: 22px; max-height: 22px; margin-top: 2px; margin-bottom: 4px;"
        " background: rgb(245, 247, 250); font-size: 9pt; }\n"
        "QProgressBar#updateDownloadProgress::chunk { background-color: #4f93f0; border-radius: 5px; }\n");
    // The download and the cancel button carry the same object name, so the updateDownloadBtn
    // rules style both. One arg call fills both %1 markers.
    sheet +=
        QStringLiteral(
            "QPushButton#updateDismissBtn { border: 1px solid rgba(200, 204, 214, 200); border-radius: 8px;"
            " padding: 7px 14px; min-height: 34px; max-height: 38px; min-width: 148px;"
            " background: rgba(255, 255, 255, 250); color: #5a6578; font-size: 10pt; font-weight: 600;"
            " font-family: %1; }\n"
            "QPushButton#updateDismissBtn:hover { background: rgba(248, 249, 252, 255);"
            " border-color: rgba(79, 147, 240, 140); color: #3d4a5c; }\n"
            "QPushButton#updateDownloadBtn { border: none; border-radius: 8px; padding: 7px 14px; "
            "min-height: 34px;"
            " max-height: 38px; min-width: 148px; background: qlineargradient(x1:0, y1:0, x2:0, y2:1,"
            " stop:0 #4f93f0, stop:1 #3d7fd8); color: #ffffff; font-size: 10pt; font-weight: 600;"
            " font-family: %1; }\n"
            "QPushButton#updateDownloadBtn:hover { background: qlineargradient(x1:0, y1:0, x2:0, y2:1,"
            " stop:0 #5c9ef8, stop:1 #4a8be8); }\n"
            "QPushButton#updateDownloadBtn:pressed { background: qlineargradient(x1:0, y1:0, x2:0, y2:1,"
            " stop:0 #3d7fd8, stop:1 #2f6ab8); }\n")
            .arg(fonts);
    return sheet;
}

// Makes a wrapping label for the prompt page; the caller still has to put it in a layout.
QLabel *pageLabel(const char *objectName, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QLatin1String(objectName));
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setContentsMargins(0, 0, 0, 0);
    return label;
}

} // namespace

// Just the veil is set up here; the card waits for ensurePanel, which exec calls.
UpdateAvailableOverlayWidget::UpdateAvailableOverlayWidget(QWidget *parent) : QWidget(parent)
{
    overlaycard::setUpVeil(this);
}

UpdateAvailableOverlayWidget::~UpdateAvailableOverlayWidget() = default;

// Builds the card once. Later calls return at the guard, so each connection below is made a single
// time and one click runs one handler.
void UpdateAvailableOverlayWidget::ensurePanel()
{
    if (panel)
        return;
    overlaycard::Card card = overlaycard::buildCard(this, overlaycard::CloseButtonPlace::CentredRow);
    panel = card.panel;
    titleLabel = card.title;
    closeButton = card.closeX;
    QFrame *content = card.content;
    auto *contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->setSpacing(0);
    // Page order matters: the prompt is added first and gets index 0, the download page gets index
    // 1, and exec and enterDownloadPage switch by these numbers.
    pages = new QStackedWidget(content);
    pages->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    contentLayout->addWidget(pages, 1);

    auto *prompt = new QWidget(pages);
    auto *promptLayout = new QVBoxLayout(prompt);
    promptLayout->setContentsMargins(16, 16, 16, 16);
    promptLayout->setSpacing(0);
    headline = pageLabel("updateHeadline", prompt);
    versionHint = pageLabel("updateVersionHint", prompt);
    bodyText = pageLabel("updateBodyText", prompt);
    bodyText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    promptLayout->addWidget(headline);
    promptLayout->addSpacing(5);
    promptLayout->addWidget(versionHint);
    promptLayout->addSpacing(10);
    promptLayout->addWidget(bodyText);
    promptLayout->addStretch();
    pages->addWidget(prompt);

    auto *download = new QWidget(pages);
    auto *downloadLayout = new QVBoxLayout(download);
    downloadLayout->setContentsMargins(16, 16, 16, 16);
    downloadLayout->setSpacing(10);
    downloadLayout->addStretch();
    auto *statusRow = new QHBoxLayout;
    downloadStatus = new QLabel(download);
    downloadStatus->setObjectName(QStringLiteral("updateDownloadStatus"));
    downloadStatus->setWordWrap(true);
    downloadStatus->setAlignment(Qt::AlignCenter);
    statusRow->addStretch();
    statusRow->addWidget(downloadStatus);
    statusRow->addStretch();
    downloadLayout->addLayout(statusRow);
    auto *progressRow = new QHBoxLayout;
    progressRow->setContentsMargins(0, 0, 0, 0);
    progressBar = new QProgressBar(download);
    progressBar->setObjectName(QStringLiteral("updateDownloadProgress"));
    progressBar->setTextVisible(true);
    // A range of 0 to 0 makes Qt draw a busy bar, which stays until a total size is known.
    progressBar->setRange(0, 0);
    progressBar->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    progressRow->addWidget(progressBar);
    downloadLayout->addLayout(progressRow);
    downloadLayout->addStretch();
    pages->addWidget(download);

    // The row belongs to the card rather than to a page, so both phases share it and switch by
    // showing and hiding its buttons.
    buttonRow = new QWidget(panel);
    auto *rowLayout = new QHBoxLayout(buttonRow);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(0);
    auto *inner = new QHBoxLayout;
    inner->setContentsMargins(0, 0, 0, 0);
    inner->setSpacing(12);
    downloadButton = new QPushButton(buttonRow);
    downloadButton->setObjectName(QStringLiteral("updateDownloadBtn"));
    downloadButton->setCursor(Qt::PointingHandCursor);
    downloadButton->setAutoDefault(true);
    dismissButton = new QPushButton(buttonRow);
    dismissButton->setObjectName(QStringLiteral("updateDismissBtn"));
    dismissButton->setCursor(Qt::PointingHandCursor);
    cancelButton = new QPushButton(buttonRow);
    cancelButton->setObjectName(QStringLiteral("updateDownloadBtn"));
    cancelButton->setCursor(Qt::PointingHandCursor);
    cancelButton->hide();
    inner->addWidget(downloadButton);
    inner->addWidget(dismissButton);
    inner->addWidget(cancelButton);
    rowLayout->addStretch();
    rowLayout->addLayout(inner);
    rowLayout->addStretch();
    card.layout->addWidget(buttonRow);

    // The cross, the dismiss button and Escape all answer no; requestClose decides by phase
    // whether that closes the card or asks the download to stop.
    connect(closeButton, &QPushButton::clicked, this, [this] { requestClose(false); });
    connect(dismissButton, &QPushButton::clicked, this, [this] { requestClose(false); });
    connect(downloadButton, &QPushButton::clicked, this, [this] { requestClose(true); });
    connect(cancelButton, &QPushButton::clicked, this,
            &UpdateAvailableOverlayWidget::onCancelDownloadClicked);

    connect(overlaycard::addEscape(this), &QShortcut::activated, this, [this] { requestClose(false); });

    applyStyleSheetWithUiFont(panel, updateSheet());
}

// Fills in the texts that do not depend on the offer. As exec calls it each time, it also gives
// the cancel button its own text back after an error had turned it into a close button.
void UpdateAvailableOverlayWidget::retranslateUi()
{
    if (!panel)
        return;
    titleLabel->setText(tr("发现新版本"));
    closeButton->setText(tr("×"));
    dismissButton->setText(tr("关闭"));
    downloadButton->setText(tr("下载并安装"));
    cancelButton->setText(tr("取消"));
}

// Stretches the overlay over its parent, then sizes and centres the card; without a parent or a
// card nothing changes. The size has to be settled before the offsets are worked out, since
// centring depends on it.
void UpdateAvailableOverlayWidget::positionPanel(QWidget *overlay, QWidget *card)
{
    QWidget *host = overlay ? overlay->parentWidget() : nullptr;
    if (!host || !card)
        return;
    overlay->setGeometry(host->rect());
    overlaycard::fitCardWidth(card, host->width());
    const int w = card->width();
    int h = card->height();
    // With an about overlay in the host the larger height wins: a card 300 high next to an about
    // card of 420 becomes 420 high.
    if (auto *about = host->findChild<AboutOverlayWidget *>()) {
        h = std::max(h, about->preferredPanelHeight());
        card->setFixedSize(w, h);
    }
    card->move(overlaycard::centredOffset(host->width(), card->width()),
               overlaycard::centredOffset(host->height(), card->height()));
    overlay->raise();
}

// Handles one offer from start to end. The caller is blocked, but the nested loops keep delivering
// events, so the window still paints and reacts. The flags are reset on entry, so the outcome of
// an earlier call cannot affect this one.
void UpdateAvailableOverlayWidget::exec(const QString &tag, const QString &currentVersion, bool hasInstaller,
                                        AppUpdateChecker *updateChecker, const QString &url,
                                        const QString &assetName)
{
    ensurePanel();
    retranslateUi();
    checker = updateChecker;
    downloadEnded = false;
    downloadReported = false;

    headline->setText(tr("可用更新：%1").arg(tag));
    versionHint->setText(tr("当前版本：%1").arg(currentVersion));
    bodyText->setText(
        hasInstaller
            ? tr("有可用的更新版本。\n是否更新？")
            : tr("当前发行版未提供可用的 .exe 安装包附件，无法在此自动下载。\n请稍后再试或联系发布方。"));
    headline->show();
    versionHint->show();
    bodyText->show();
    pages->setCurrentIndex(0);
    buttonRow->show();
    // Without an installer there is nothing to accept: the download button disappears and the
    // dismiss button takes the focus.
    downloadButton->setVisible(hasInstaller);
    downloadButton->setDefault(hasInstaller);
    dismissButton->show();
    cancelButton->hide();

    QWidget *host = parentWidget();
    // Lets eventFilter see the host's resizes while the card is up; the filter is taken off again
    // at the end.
    if (host)
        host->installEventFilter(this);
    accepted = false;
    positionPanel(this, panel);
    show();
    raise();
    (hasInstaller ? downloadButton : dismissButton)->setFocus(Qt::OtherFocusReason);

    {
        QEventLoop loop;
        // The pointer refers to a local loop, so it must be cleared as soon as exec returns;
        // otherwise a later requestClose would call into a loop that is gone.
        promptLoop = &loop;
        loop.exec();
        promptLoop = nullptr;
    }

    // A refusal, a missing installer, a null checker or an empty address skips the download and
    // goes straight to hiding the card. So does an application quit during the prompt, since
    // accepted is then still false.
    if (accepted && hasInstaller && checker && !url.isEmpty()) {
        enterDownloadPage();
        positionPanel(this, panel);
        cancelButton->setFocus(Qt::OtherFocusReason);
        QEventLoop loop;
        downloadLoop = &loop;
        // Refused while another overlay's download runs; that job and its cancel flag are not ours.
        const bool started = checker->startInstallerDownload(this, url, assetName);
        if (started)
            loop.exec();
        downloadLoop = nullptr;
        // The loop also ends when the application quits; a download still running then is told to
        // stop rather than finish unseen.
        if (started && !downloadReported && checker)
            checker->requestDownloadCancel();
    }

    hide();
    if (host)
        host->removeEventFilter(this);
    checker = nullptr;
}

// Called between the two loops; exec positions the card again afterwards, because the visible
// contents have changed.
void UpdateAvailableOverlayWidget::enterDownloadPage()
{
    downloadEnded = false;
    // Hidden labels add nothing to the size their page asks for. exec shows them again for the
    // next offer.
    headline->hide();
    versionHint->hide();
    bodyText->hide();
    pages->setCurrentIndex(1);
    buttonRow->show();
    downloadButton->hide();
    dismissButton->hide();
    cancelButton->setText(tr("取消"));
    cancelButton->show();
    cancelButton->setDefault(true);
    cancelButton->setAutoDefault(true);
    progressBar->show();
    progressBar->setRange(0, 0);
    progressBar->setValue(0);
    downloadStatus->setText(tr("正在下载安装包…"));
}

// Single exit for both phases. During the prompt it stores the answer and ends the loop. During a
// running download it passes on a cancel and leaves the card open; once an error has been shown it
// ends the loop. In the download phase the accept argument has no effect, and with no loop running
// the call does nothing.
void UpdateAvailableOverlayWidget::requestClose(bool accept)
{
    if (promptLoop) {
        accepted = accept;
        promptLoop->quit();
        return;
    }
    if (!downloadLoop)
        return;
    if (!downloadEnded) {
        // The card stays until the job reports the cancel back.
        if (checker)
            checker->requestDownloadCancel();
        return;
    }
    downloadLoop->quit();
}

void UpdateAvailableOverlayWidget::onCancelDownloadClicked()
{
    requestClose(false);
}

// Reports that arrive after an error has ended the download are dropped, so they cannot change the
// bar any more.
void UpdateAvailableOverlayWidget::applyDownloadProgress(qlonglong received, qlonglong total)
{
    if (!progressBar || downloadEnded)
        return;
    if (total > 0) {
        progressBar->setRange(0, 100);
        // Whole percent, rounded down: 1500 of 4000 bytes gives 37. The cap keeps the bar at 100
        // if more arrives than was announced.
        progressBar->setValue(static_cast<int>(std::min<qlonglong>(received * 100 / total, 100)));
    } else {
        progressBar->setRange(0, 0);
    }
}

// Takes the final report of the download. An existing file leads to a message with its path and
// then closes the card, a cancel or an empty error closes it silently, and any other error text
// stays on the card.
void UpdateAvailableOverlayWidget::finishInstallerDownloadUi(QString localPath, QString errorMessage)
{
    // Set ahead of all branches, so exec does not send a cancel to a job that has already
    // reported.
    downloadReported = true;
    if (!localPath.isEmpty() && QFile::exists(localPath)) {
        // A Windows installer cannot run here, and nothing downloaded is ever executed: the user is
        // told where the verified file lies.
        QMessageBox::warning(
            parentWidget(), tr("无法启动安装程序"),
            tr("安装包已下载至：\n%1\n请手动双击运行。").arg(QDir::toNativeSeparators(localPath)));
        if (downloadLoop)
            downloadLoop->quit();
        return;
    }
    // A cancel is recognised by its text, so the context and source string here must stay the same
    // as those the download job uses.
    if (errorMessage.isEmpty() || errorMessage == QCoreApplication::translate("QObject", "已取消下载")) {
        if (downloadLoop)
            downloadLoop->quit();
        return;
    }
    // The loop keeps running so that the error can be read. From here on requestClose ends the
    // loop instead of asking for a cancel, which is why the button now says close.
    downloadEnded = true;
    progressBar->hide();
    downloadStatus->setText(errorMessage);
    cancelButton->setText(tr("关闭"));
}

// Tries to keep Tab and Shift+Tab inside the overlay first; Qt's normal focus order applies when
// moveFocusWithin returns false.
bool UpdateAvailableOverlayWidget::focusNextPrevChild(bool next)
{
    return overlaycard::moveFocusWithin(this, next) || QWidget::focusNextPrevChild(next);
}

// Follows the host's size and treats a click beside the card as a no. Events are watched but not
// swallowed, as the result comes from the base class.
bool UpdateAvailableOverlayWidget::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        // The card exists by now, because exec installs the host filter after ensurePanel.
        positionPanel(this, panel);
        overlaycard::raiseAfterHostResize(this);
    } else if (watched == this && overlaycard::outsideClick(panel, event)) {
        requestClose(false);
    }
    return QWidget::eventFilter(watched, event);
}
