#include "shell/app_window.h"

#include "export/clp_writer.h"
#include "export/clsp_writer.h"
#include "export/gcode_writer.h"
#include "export/slc_writer.h"
#include "pages/device_page.h"
#include "pages/material_page.h"
#include "pages/slice_page_widget.h"
#include "shell/file_dialog.h"
#include "shell/slice_workflow.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QSaveFile>

#include <memory>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Where a save goes. A regular file is replaced only when the whole job has been written, so a
// failed save (full disk, device error) leaves the previous job intact and no partial file
// behind. A device cannot be replaced; it is written in place. A pipe or a socket is no place
// for a job: opening a pipe for writing waits for a reader, which would hold the window for
// good, and a socket cannot be opened at all.
class SaveTarget
{
public:
    // False with the reason when the target is refused; the reason is empty when it could not be
    // opened.
    bool open(const QString &path, QString *reason)
    {
        const QByteArray native = QFile::encodeName(path);
        struct stat status;
        if (::stat(native.constData(), &status) == 0 && !S_ISREG(status.st_mode) &&
            !S_ISDIR(status.st_mode)) {
            if (isPipeOrSocket(status.st_mode)) {
                *reason = pipeOrSocketReason();
                return false;
            }
            // Without waiting: the target may have become a pipe since it was looked at.
            const int fd = ::open(native.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0)
                return false;
            if (::fstat(fd, &status) != 0 || isPipeOrSocket(status.st_mode)) {
                ::close(fd);
                *reason = pipeOrSocketReason();
                return false;
            }
            // The writers expect every write to be taken whole.
            const int flags = ::fcntl(fd, F_GETFL);
            if (flags == -1 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == -1) {
                ::close(fd);
                return false;
            }
            direct = std::make_unique<QFile>(path);
            if (direct->open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle))
                return true;
            ::close(fd);
            return false;
        }
        replacing = std::make_unique<QSaveFile>(path);
        // No writing in place where no file can be made beside the target (a folder the user may
        // not write in): a save that failed there would leave the previous job cut short.
        return replacing->open(QIODevice::WriteOnly);
    }

    QFileDevice *device() const { return direct ? static_cast<QFileDevice *>(direct.get()) : replacing.get(); }

    // After the writer succeeded: puts the file in place; false with the reason otherwise.
    bool commit(QString *error)
    {
        if (direct) {
            direct->close();
            if (direct->error() == QFileDevice::NoError)
                return true;
            *error = direct->errorString();
            return false;
        }
        if (replacing->commit())
            return true;
        *error = replacing->errorString();
        return false;
    }

    // After the writer failed: the new bytes are thrown away, the target stays as it was.
    void discard()
    {
        if (replacing)
            replacing->cancelWriting();
    }

private:
    static bool isPipeOrSocket(mode_t mode) { return S_ISFIFO(mode) || S_ISSOCK(mode); }
    static QString pipeOrSocketReason()
    {
        return QCoreApplication::translate("AppWindow", "目标是管道或套接字，不是文件");
    }

    std::unique_ptr<QFile> direct;

    std::unique_ptr<QSaveFile> replacing;
};

// Runs when the save is left, however it is left.
template <typename F>
class ScopeExit
{
public:
    explicit ScopeExit(F f) : f(std::move(f)) {}
    ~ScopeExit() { f(); }
    ScopeExit(const ScopeExit &) = delete;
    ScopeExit &operator=(const ScopeExit &) = delete;

private:
    F f;
};

// The texts of each format, by OutputFormat code; translated in the window's context.
struct FormatTexts
{
    const char *filter;
    const char *suffix;
    const char *saved;
    const char *failed;
};

FormatTexts formatTexts(int code)
{
    switch (code) {
    case OutputFormatSlc:
        return {QT_TRANSLATE_NOOP("AppWindow", "SLC 文件 (*.slc);;所有文件 (*.*)"), "slc",
                QT_TRANSLATE_NOOP("AppWindow", "SLC 已保存"), QT_TRANSLATE_NOOP("AppWindow", "SLC 保存失败：%1")};
    case OutputFormatClsp:
        return {QT_TRANSLATE_NOOP("AppWindow", "CLSP 文件 (*.clsp);;所有文件 (*.*)"), "clsp",
                QT_TRANSLATE_NOOP("AppWindow", "CLSP 已保存"), QT_TRANSLATE_NOOP("AppWindow", "CLSP 保存失败：%1")};
    case OutputFormatClp:
        return {QT_TRANSLATE_NOOP("AppWindow", "CLP 文件 (*.clp);;所有文件 (*.*)"), "clp",
                QT_TRANSLATE_NOOP("AppWindow", "CLP 已保存"), QT_TRANSLATE_NOOP("AppWindow", "CLP 保存失败：%1")};
    default:
        return {QT_TRANSLATE_NOOP("AppWindow", "GCODE 文件 (*.gcode);;所有文件 (*.*)"), "gcode",
                QT_TRANSLATE_NOOP("AppWindow", "GCODE 已保存"), QT_TRANSLATE_NOOP("AppWindow", "GCODE 保存失败：%1")};
    }
}

// The G-code and CLP job from the pages as they are now; the CLP context only for CLP.
SliceExportJob exportJobFor(const AppWindow &window, bool withClpContext)
{
    SliceExportJob job;
    job.useOriginalContours = !window.previewCompensated;
    if (const SlicePageWidget *page = window.slicePage) {
        job.contourLayers = page->contourLayers();
        job.contourOffsetMm = page->contourOffsetMm();
        job.spotCompensationMm = page->spotCompensationMm();
        job.infillSpacingMm = page->infillSpacingMm();
        job.infillAngleDeg = page->infillAngleDeg();
        job.infillAlternateDeg = page->infillAlternateDeg();
        job.infillGapMm = page->infillGapMm();
        job.contourScanPowerPercent = page->contourScanPowerPercent();
        job.infillScanPowerPercent = page->infillScanPowerPercent();
    }
    if (!withClpContext)
        return job;
    if (const DevicePageWidget *page = window.devicePage) {
        const QStringList names = page->deviceDisplayNames();
        const int index = page->checkedDeviceIndex();
        if (index >= 0 && index < names.size())
            job.deviceName = names.at(index);
        double x = 0.0;
        double y = 0.0;
        double z = 0.0;
        if (page->editorFormingSize(&x, &y, &z)) {
            job.formingX = x;
            job.formingY = y;
            job.formingZ = z;
        }
        job.platformOriginName = page->editorOriginName();
    }
    if (const SlicePageWidget *page = window.slicePage) {
        const QStringList names = page->profileDisplayNames();
        const int index = page->activeProfileIndex();
        if (index >= 0 && index < names.size())
            job.sliceProfileName = names.at(index);
    }
    if (const MaterialPageWidget *page = window.materialPage) {
        const QStringList names = page->materialDisplayNames();
        const int index = page->processMaterialIndex();
        if (index >= 0 && index < names.size())
            job.materialName = names.at(index);
        MaterialProcessValues values;
        if (page->editorProcessValues(&values))
            job.processValues = values;
    }
    return job;
}

} // namespace

void AppWindow::onSaveSliceClicked()
{
    // A second save from a nested event loop would write beside the first one's open file.
    if (sliceOrSaveBusy || !hasStoredSliceResult())
        return;
    sliceOrSaveBusy = true;
    const ScopeExit restore([this] {
        sliceOrSaveBusy = false;
        if (progressLabel)
            progressLabel->setText(tr("正在切片…"));
    });

    // Every model change drops the stored result, so the scene is still the one it was sliced from.
    if (const int beyond = modelsBeyondBuildVolume()) {
        showToast(tr("%n 个模型超出成型范围，无法保存：请移动或删除范围外模型后重新切片", nullptr, beyond));
        return;
    }

    const QString format = currentOutputFormat();
    const int code = outputFormatCode(format);
    const FormatTexts texts = formatTexts(code);
    FileDialogRequest request;
    request.mode = FileDialogRequest::Save;
    request.parent = this;
    request.title = saveButtonText(format);
    request.filter = tr(texts.filter);
    request.defaultSuffix = QString::fromLatin1(texts.suffix);
    const QString path = askForFileName(request);
    if (path.isEmpty())
        return;

    SaveTarget target;
    QString refusal;
    if (!target.open(path, &refusal)) {
        showToast(refusal.isEmpty() ? tr("无法写入文件：%1").arg(path)
                                    : tr("无法写入文件：%1（%2）").arg(path, refusal));
        return;
    }

    if (progressPanel && progressBar) {
        progressBar->setRange(0, 100);
        progressBar->setValue(0);
        if (progressLabel)
            progressLabel->setText(tr("正在保存… %1%").arg(0));
        progressPanel->show();
        layoutSliceProgressPanel();
        progressPanel->raise();
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }

    // The writer reads the result across its progress passes, in which timers may drop the
    // window's own; it gets the result as it stands now, shared rather than copied.
    const SliceResult result = sliceResult;
    const ProgressCallback progress = [this](int done, int total) { onSaveProgressStep(done, total); };
    QString error;
    bool written = false;
    switch (code) {
    case OutputFormatSlc: {
        double thickness = result.layerHeightMm;
        if (!(thickness > 0.0))
            thickness = slicePage ? slicePage->layerHeightMm() : 0.1;
        const double spot = slicePage ? slicePage->spotCompensationMm() : 0.0;
        written = writeSliceSlc(target.device(), result, thickness, spot, progress, &error);
        break;
    }
    case OutputFormatClsp:
        written = writeSliceClsp(target.device(), result, progress, &error);
        break;
    case OutputFormatClp:
        written = writeSliceClp(target.device(), result, exportJobFor(*this, true), progress, &error);
        break;
    default:
        written = writeSliceGcode(target.device(), result, exportJobFor(*this, false), progress, &error);
        break;
    }
    if (written)
        written = target.commit(&error);
    else
        target.discard();
    if (progressPanel)
        progressPanel->hide();
    showToast(written ? tr(texts.saved) : tr(texts.failed).arg(error));
}

void AppWindow::onSaveProgressStep(int done, int total)
{
    showProgressStep(done, total, tr("正在保存… %1%"));
}
