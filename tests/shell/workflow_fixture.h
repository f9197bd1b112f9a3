#pragma once

#include "pages/device_page.h"
#include "pages/material_page.h"
#include "pages/slice_page_widget.h"
#include "scene/app_controller.h"
#include "scene/device_settings.h"
#include "scene/model_table.h"
#include "shell/app_window.h"
#include "shell/file_dialog.h"
#include "shell/slice_path_canvas.h"
#include "test_support.h"
#include "window_fixture.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QLabel>
#include <QMetaObject>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSlider>
#include <QStringList>
#include <QVector>

#include <functional>
#include <memory>

// Each test executable's main: caches in a folder of the test, then the Qt Test object.
#define WF_TEST_MAIN(TestClass)                                                                    \
    int main(int argc, char **argv)                                                                \
    {                                                                                              \
        winfix::isolateCaches();                                                                   \
        return sdtest::runTests(argc, argv, sdtest::AppKind::Widgets, [] { return new TestClass; }); \
    }

// Shared steps of the window workflow tests: a fresh window over an empty scene, the committed
// test part, a stand-in for the file dialogs and a look at what the window shows.
namespace wf {

// A 40 x 30 x 3 mm plate with two holes and a pin standing in one of them, beside a boss and a
// tube, 8 mm tall in all; made by tests/data/workflow/make_plate_with_bosses.py.
inline QString platePath()
{
    return QStringLiteral(SD_TEST_DATA_DIR "/workflow/plate_with_bosses.stl");
}

// Answers every file dialog with the next of the given paths (empty once they run out) and keeps
// the requests.
class DialogStandIn
{
public:
    DialogStandIn()
    {
        setFileDialogFunction([this](const FileDialogRequest &request) {
            requests.append(request);
            return answers.isEmpty() ? QString() : answers.takeFirst();
        });
    }
    ~DialogStandIn() { setFileDialogFunction(FileDialogFunction()); }
    DialogStandIn(const DialogStandIn &) = delete;
    DialogStandIn &operator=(const DialogStandIn &) = delete;

    QStringList answers;
    QVector<FileDialogRequest> requests;
};

// Counts the Show events of a widget: whether a panel appeared at any moment, even if it is
// hidden again by the time the call returns.
class ShowCounter : public QObject
{
public:
    explicit ShowCounter(QWidget *widget) { widget->installEventFilter(this); }
    int shows = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show)
            ++shows;
        return QObject::eventFilter(watched, event);
    }
};

// The offscreen platform has no OpenGL: a shown window's 3D view reports a failed context at
// every paint. Those lines are dropped; everything else goes on to Qt Test's handler.
inline void dropOffscreenContextWarnings()
{
    static QtMessageHandler next = nullptr;
    static const bool installed = [] {
        next = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &context, const QString &text) {
            if (type == QtWarningMsg && (text.startsWith(QLatin1String("QOpenGLWidget: Failed to create context")) ||
                                         text.startsWith(QLatin1String("composeAndFlush:"))))
                return;
            if (next)
                next(type, context, text);
        });
        return true;
    }();
    Q_UNUSED(installed);
}

// A shown window over an empty scene and fresh settings (no start-up update check).
// `prepare` runs on the fresh settings before the window reads them.
inline std::unique_ptr<AppWindow> makeWindow(const std::function<void()> &prepare = {})
{
    dropOffscreenContextWarnings();
    winfix::resetSettings();
    if (prepare)
        prepare();
    auto window = winfix::makeWindow();
    window->resize(1200, 860);
    window->show();
    QCoreApplication::processEvents();
    return window;
}

inline void invoke(AppWindow *window, const char *slot)
{
    QVERIFY(QMetaObject::invokeMethod(window, slot, Qt::DirectConnection));
}

inline QString toastText(const AppWindow *window)
{
    return window->toastLabel ? window->toastLabel->text() : QString();
}

inline QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

// Makes a device with the given plate (origin bottom left) and output format the active one.
inline void useDevice(const QString &id, double w, double d, double h, const QString &format)
{
    QSettings settings;
    settings.setValue(QStringLiteral("devices/active_instance_id"), id);
    settings.setValue(instanceKeyFormingSizeX(id), w);
    settings.setValue(instanceKeyFormingSizeY(id), d);
    settings.setValue(instanceKeyFormingSizeZ(id), h);
    settings.setValue(instanceKeyPlatformOrigin(id), 0);
    settings.setValue(instanceKeyOutputFormat(id), format);
}

// As useDevice, and the device is listed and checked on the device page, so that a window made
// afterwards shows its values in the page's editor, where a CLP job takes them from.
inline void useCheckedDevice(const QString &id, double w, double d, double h, const QString &format)
{
    useDevice(id, w, d, h, format);
    const QString entry = QStringLiteral("{\"pickId\":0,\"suffix\":\"a\",\"deviceId\":\"%1\"}").arg(id);
    QSettings settings;
    settings.setValue(QStringLiteral("devices/added_list_json"), QLatin1Char('[') + entry + QLatin1Char(']'));
    settings.setValue(QStringLiteral("devices/added_select_btn_json"), entry);
}

// One active slice profile with the given hatch angles; every other value is the page's default.
inline void useSliceProfile(double infillAngleDeg, double infillAlternateDeg)
{
    const QString document = QStringLiteral(
        "{\"active_profile_id\":\"user.hatch\",\"profiles\":[{\"id\":\"user.hatch\",\"name\":\"hatch\","
        "\"infill_angle_deg\":%1,\"infill_alternate_deg\":%2}]}")
        .arg(infillAngleDeg)
        .arg(infillAlternateDeg);
    QSettings().setValue(QStringLiteral("slice/v2/state"), document);
}

// Stores the output format for the device in use: the active device's own key when a device is
// active, the legacy key otherwise.
inline void setOutputFormat(const QString &format)
{
    QSettings settings;
    const QString id = settings.value(QStringLiteral("devices/active_instance_id")).toString().trimmed();
    if (id.isEmpty())
        settings.setValue(QStringLiteral("devices/output_format"), format);
    else
        settings.setValue(QStringLiteral("devices/instance/") + id + QStringLiteral("/output_format"), format);
}

} // namespace wf
