#include "app_update_checker.h"

#include "check_update_message_overlay.h"
#include "https_transfer.h"
#include "update_available_overlay.h"
#include "update_jobs.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMessageBox>
#include <QMutexLocker>
#include <QSettings>
#include <QStandardPaths>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>
#include <QWidget>

#include <algorithm>

namespace {

const char kReleasePath[] = "/api/v5/repos/TOLVEN/sinterdesk/releases/latest";
constexpr int kHoldPollMs = 100;

// The environment variable wins over the stored setting. Both are trimmed, so a value of blanks
// counts as not configured and the next source is tried.
QString configuredToken()
{
    const QString fromEnv = QString::fromLocal8Bit(qgetenv("SINTERDESK_GITEE_TOKEN")).trimmed();
    if (!fromEnv.isEmpty())
        return fromEnv;
    return QSettings().value(QStringLiteral("updates/gitee_access_token")).toString().trimmed();
}

// The digits of part i without leading zeros: a part counts only when it is ASCII digits as a whole
// (no sign, no blank); a missing part and anything else count as 0, the empty text. Kept as text so
// that a part of any length compares right.
QString versionPart(const QStringList &parts, int i)
{
    if (i >= parts.size())
        return QString();
    const QString &part = parts.at(i);
    for (const QChar c : part)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return QString();
    int first = 0;
    while (first < part.size() && part.at(first) == QLatin1Char('0'))
        ++first;
    return part.mid(first);
}

int compareDigitStrings(const QString &a, const QString &b)
{
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    const int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

} // namespace

AppUpdateChecker::AppUpdateChecker(QObject *parent)
    : QObject(parent), jobState(std::make_shared<UpdateJobState>())
{
    jobState->checker = this;
}

AppUpdateChecker::~AppUpdateChecker()
{
    // From here on no job posts to this object, and every transfer and signature check still running
    // ends within a fraction of a second, so the pool drains quickly when the application exits.
    UpdateJobState *state = jobState.get();
    if (!state)
        return;
    // The pointer is cleared under the mutex, so it cannot change while a job holding the same
    // lock is using it. The state is shared through a shared_ptr and can outlive this object.
    QMutexLocker lock(&state->mutex);
    state->checker = nullptr;
    state->shutdown.store(true);
}

void AppUpdateChecker::checkForUpdates(QWidget *parentWindow, bool silentCheck)
{
    if (busy)
        return;
    if (downloading) {
        // A second offer would take over the running job's overlay and its file.
        raiseRunningDownload();
        return;
    }
    busy = true;
    window = parentWindow;
    silent = silentCheck;
    QThreadPool::globalInstance()->start(new SinterdeskWinHttpJob(jobState, releaseUrlWithToken()), 0);
}

void AppUpdateChecker::setResultHoldCondition(std::function<bool()> holdWhile)
{
    holdCondition = std::move(holdWhile);
}

void AppUpdateChecker::deliverFetchResult(QByteArray body, int httpStatus, QString networkError)
{
    if (holdCondition && holdCondition()) {
        // Stays busy while held, so a second check cannot queue a second result behind this one.
        resultHeld = true;
        heldBody = body;
        heldStatus = httpStatus;
        heldError = networkError;
        // The timer is created on the first held result and reused for later ones.
        if (!holdTimer) {
            holdTimer = new QTimer(this);
            holdTimer->setInterval(kHoldPollMs);
            connect(holdTimer, &QTimer::timeout, this, &AppUpdateChecker::runHeldResult);
        }
        holdTimer->start();
        return;
    }
    busy = false;
    handleFetchResult(body, httpStatus, networkError);
}

void AppUpdateChecker::runHeldResult()
{
    // The condition is asked again at each tick. If it has meanwhile been replaced by an empty
    // function, the result is released at the next tick.
    if (!resultHeld || (holdCondition && holdCondition()))
        return;
    // Handling the result may open an overlay with its own event loop. The timer is stopped, the
    // held values are moved into locals and busy is cleared first, so that ticks or a new check
    // inside that loop find a consistent state.
    holdTimer->stop();
    resultHeld = false;
    const QByteArray body = std::exchange(heldBody, QByteArray());
    const QString error = std::exchange(heldError, QString());
    busy = false;
    handleFetchResult(body, heldStatus, error);
}

void AppUpdateChecker::handleFetchResult(const QByteArray &body, int httpStatus, const QString &networkError)
{
    QWidget *target = window.data();
    auto report = [this, target](const QString &text, bool warning) {
        if (!silent && target)
            showCheckMessage(target, text, warning);
    };

    if (httpStatus == 200 && !body.isEmpty()) {
        const QJsonDocument doc = QJsonDocument::fromJson(body);
        if (!doc.isObject()) {
            report(tr("服务器返回的数据无法解析，请稍后重试。"), true);
            return;
        }
        const QJsonObject release = doc.object();
        const QString tag = release.value(QStringLiteral("tag_name")).toString().trimmed();
        if (tag.isEmpty()) {
            report(tr("未找到有效的版本标签，请稍后重试。"), false);
            return;
        }
        const QString appVersion = QCoreApplication::applicationVersion();
        const QString current = appVersion.trimmed();
        if (compareVersions(tag, current) > 0) {
            QString url;
            QString name;
            pickInstallerAsset(release, &url, &name);
            if (downloading) {
                // A query that was already running when the download started: the download's
                // overlay stays the one on top.
                raiseRunningDownload();
                return;
            }
            if (target) {
                UpdateAvailableOverlayWidget offer(target);
                offer.exec(tag, appVersion, !url.isEmpty(), this, url, name);
            }
            return;
        }
        report(tr("当前已是最新版本。\n\n本地版本：%1").arg(current), false);
        return;
    }

    QString reason;
    if (httpStatus == 404)
        reason = tr("404：请联系软件开发商。\n请稍后重试。");
    else if (!networkError.isEmpty())
        reason = tr("网络错误：%1\n\n请检查网络连接、系统代理、防火墙/安全软件，以及本机时间是否正确。")
                     .arg(networkError);
    else if (httpStatus <= 0)
        reason = tr("未收到有效 HTTP 响应（状态 %1），请检查网络连接。").arg(httpStatus);
    else
        reason = tr("HTTP 状态 %1，响应无效或为空。").arg(httpStatus);
    report(tr("无法获取版本信息。\n\n%1").arg(reason), true);
}

void AppUpdateChecker::showCheckMessage(QWidget *parent, const QString &text, bool warning)
{
    if (!parent)
        return;
    CheckUpdateMessageOverlayWidget message(parent);
    message.exec(tr("检查更新"), text, warning);
}

void AppUpdateChecker::raiseRunningDownload()
{
    if (overlay)
        overlay->raise();
}

bool AppUpdateChecker::startInstallerDownload(QWidget *overlayWidget, const QString &url,
                                              const QString &assetName)
{
    auto *offer = qobject_cast<UpdateAvailableOverlayWidget *>(overlayWidget);
    if (!offer || downloading)
        return false;
    downloading = true;
    overlay = offer;
    overlayParent = offer->parentWidget();
    jobState->cancelRequested.store(false);

    const QString target = installerTargetPath(assetName);
    QFile::remove(target);
    QThreadPool::globalInstance()->start(new InstallerDownloadRunnable(jobState, url, target), 0);
    return true;
}

void AppUpdateChecker::requestDownloadCancel()
{
    // Only raises the flag and returns without waiting for the transfer to end.
    jobState->cancelRequested.exchange(true);
}

void AppUpdateChecker::setInstallerDownloadProgress(qlonglong received, qlonglong total)
{
    // The slot is found by name at run time, so its name and argument types must match these
    // exactly; a mismatch still compiles.
    if (overlay)
        QMetaObject::invokeMethod(overlay.data(), "applyDownloadProgress", Qt::QueuedConnection,
                                  Q_ARG(qlonglong, received), Q_ARG(qlonglong, total));
}

void AppUpdateChecker::installerDownloadFinished(QString localPath, QString errorMessage)
{
    downloading = false;
    const QPointer<UpdateAvailableOverlayWidget> shown = std::exchange(overlay, nullptr);
    if (shown) {
        QMetaObject::invokeMethod(shown.data(), "finishInstallerDownloadUi", Qt::QueuedConnection,
                                  Q_ARG(QString, localPath), Q_ARG(QString, errorMessage));
        return;
    }
    QWidget *parent = overlayParent.data();
    if (!localPath.isEmpty() && QFile::exists(localPath)) {
        // A Windows installer cannot run here, and nothing downloaded is ever executed: the user is
        // told where the verified file lies.
        QMessageBox::warning(
            parent, tr("无法启动安装程序"),
            tr("安装包已下载至：\n%1\n请手动双击运行。").arg(QDir::toNativeSeparators(localPath)),
            QMessageBox::Ok);
        return;
    }
    if (!errorMessage.isEmpty() && errorMessage != QCoreApplication::translate("QObject", "已取消下载"))
        QMessageBox::warning(parent, tr("下载失败"), errorMessage, QMessageBox::Ok);
}

QString releaseUrlWithToken()
{
    // The host may include a port. The result can carry the access token, so it should not be put
    // into messages or logs.
    QUrl url(QStringLiteral("https://") + releaseServiceHost() + QLatin1String(kReleasePath));
    const QString token = configuredToken();
    if (!token.isEmpty()) {
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("access_token"), token);
        url.setQuery(query);
    }
    return QString::fromUtf8(url.toEncoded(QUrl::FullyEncoded));
}

QString normalizeVersion(const QString &version)
{
    QString v = version.trimmed();
    // The prefix goes only when a digit follows: "v1.2" becomes "1.2", while "version" stays as it
    // is.
    if (v.size() > 1 && (v.at(0) == QLatin1Char('v') || v.at(0) == QLatin1Char('V')) && v.at(1).isDigit())
        v.remove(0, 1);
    return v;
}

int compareVersions(const QString &a, const QString &b)
{
    const QStringList pa = normalizeVersion(a).split(QLatin1Char('.'), Qt::SkipEmptyParts);
    const QStringList pb = normalizeVersion(b).split(QLatin1Char('.'), Qt::SkipEmptyParts);
    const int n = qMax(pa.size(), pb.size());
    for (int i = 0; i < n; ++i) {
        const int c = compareDigitStrings(versionPart(pa, i), versionPart(pb, i));
        if (c != 0)
            return c;
    }
    return 0;
}

void pickInstallerAsset(const QJsonObject &release, QString *url, QString *name)
{
    url->clear();
    name->clear();
    int bestScore = -1;
    const QJsonArray assets = release.value(QStringLiteral("assets")).toArray();
    for (const QJsonValue &value : assets) {
        const QJsonObject asset = value.toObject();
        const QString assetUrl = asset.value(QStringLiteral("browser_download_url")).toString().trimmed();
        const QString assetName = asset.value(QStringLiteral("name")).toString().trimmed();
        if (assetUrl.isEmpty() || !assetName.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive))
            continue;
        // The score favours installers by name: "app.exe" gets 1, "app_install.exe" 6,
        // "app_setup.exe" 11 and a name with both words 16.
        int score = 1;
        if (assetName.contains(QLatin1String("setup"), Qt::CaseInsensitive))
            score += 10;
        if (assetName.contains(QLatin1String("install"), Qt::CaseInsensitive))
            score += 5;
        // Strictly greater, so the first of several equal assets is kept.
        if (score > bestScore) {
            bestScore = score;
            *url = assetUrl;
            *name = assetName;
        }
    }
}

QString installerTargetPath(const QString &assetName)
{
    // A control character (a NUL above all, at which the system cuts the name) makes the name
    // unusable: the file written would not be the file checked and removed.
    const bool usable = std::none_of(assetName.cbegin(), assetName.cend(),
                                     [](QChar c) { return c.category() == QChar::Other_Control; });
    QString fileName = usable ? QFileInfo(assetName).fileName() : QString();
    if (fileName.isEmpty())
        fileName = QStringLiteral("SINTERDESK_setup.exe");
    // The shared temporary folder would let another account's link at this name survive the remove
    // and take the write; the cache folder belongs to the user alone.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    QDir().mkpath(folder);
    return QDir(folder).filePath(QStringLiteral("sinterdesk_update_%1").arg(fileName));
}
