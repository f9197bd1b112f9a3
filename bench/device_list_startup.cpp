// Times the device page's start-up on a large stored device list, on the offscreen platform.
//
//   bench_devices [--devices N] [--name-bytes B] [--repair] [--repeat R] [--settings DIR]
//
// The store holds N devices (default 300), each with its own settings group; the first device's
// name is B bytes long (default 0: a short name). With --repair no entry carries a device id, so
// the first start also makes ids and writes the groups from the templates. Each of the R starts
// (default 3) builds a fresh page on the same store; the first start after --repair differs from
// the later ones, which find the repaired list. --settings keeps the store in DIR (as the
// program's XDG_CONFIG_HOME), so that the whole program can be started on it.

#include "bench_common.h"

#include "pages/device_page.h"
#include "scene/catalogs.h"
#include "scene/device_settings.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

void storeDevices(int count, int nameBytes, bool repair)
{
    QSettings settings;
    settings.clear();
    QJsonArray list;
    for (int i = 0; i < count; ++i) {
        const int pickId = i % 4;
        QString suffix = QStringLiteral("device %1").arg(i);
        if (i == 0 && nameBytes > 0)
            suffix = QString(nameBytes, QLatin1Char('n'));
        QJsonObject entry{{QStringLiteral("pickId"), pickId},
                          {QStringLiteral("suffix"), suffix},
                          {QStringLiteral("templateId"), machineTemplateIdForPickId(pickId)}};
        if (!repair) {
            const QString id = QStringLiteral("bench-%1").arg(i);
            entry.insert(QStringLiteral("deviceId"), id);
            settings.setValue(instanceKeyFormingSizeX(id), 120.0);
            settings.setValue(instanceKeyFormingSizeY(id), 120.0);
            settings.setValue(instanceKeyFormingSizeZ(id), 120.0);
            settings.setValue(instanceKeyPlatformOrigin(id), 4);
            settings.setValue(instanceKeyDeviceIp(id), QStringLiteral("10.0.0.1"));
            settings.setValue(instanceKeyOutputFormat(id), QStringLiteral("CLP"));
        }
        list.append(entry);
    }
    settings.setValue(QStringLiteral("devices/added_list_json"),
                      QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact)));
    QJsonObject selection{{QStringLiteral("pickId"), 1},
                          {QStringLiteral("suffix"), QStringLiteral("device %1").arg(count > 1 ? 1 : 0)},
                          {QStringLiteral("templateId"), machineTemplateIdForPickId(1)}};
    settings.setValue(QStringLiteral("devices/added_select_btn_json"),
                      QString::fromUtf8(QJsonDocument(selection).toJson(QJsonDocument::Compact)));
    settings.sync();
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int devices = 300;
    int nameBytes = 0;
    int repeat = 3;
    bool repair = false;
    QString settingsPath;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--devices") && i + 1 < argc)
            devices = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--name-bytes") && i + 1 < argc)
            nameBytes = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--repeat") && i + 1 < argc)
            repeat = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--repair"))
            repair = true;
        else if (!std::strcmp(argv[i], "--settings") && i + 1 < argc)
            settingsPath = QString::fromLocal8Bit(argv[++i]);
        else {
            std::fprintf(stderr, "usage: bench_devices [--devices N] [--name-bytes B] [--repair] [--repeat "
                                 "R] [--settings DIR]\n");
            return 2;
        }
    }

    QTemporaryDir settingsDir;
    if (settingsPath.isEmpty())
        settingsPath = settingsDir.path();
    for (QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
        QSettings::setPath(format, QSettings::UserScope, settingsPath);
    QCoreApplication::setOrganizationName(QStringLiteral("SINTERDESK"));
    QCoreApplication::setApplicationName(QStringLiteral("SINTERDESK"));
    storeDevices(devices, nameBytes, repair);
    const QString file = QSettings().fileName();

    for (int run = 0; run < repeat; ++run) {
        QElapsedTimer timer;
        timer.start();
        auto page = std::make_unique<DevicePageWidget>();
        const double builtMs = timer.nsecsElapsed() / 1e6;
        page->resize(1200, 800);
        page->show();
        QApplication::processEvents();
        const double shownMs = timer.nsecsElapsed() / 1e6;
        benchPrint(
            QStringLiteral("start %1: %2 devices, checked %3, built %4 ms, shown %5 ms, settings %6 KiB")
                .arg(run + 1)
                .arg(page->deviceDisplayNames().size())
                .arg(page->checkedDeviceIndex())
                .arg(builtMs, 0, 'f', 1)
                .arg(shownMs, 0, 'f', 1)
                .arg(QFileInfo(file).size() / 1024));
    }
    benchPrint(QStringLiteral("peak memory %1 MiB").arg(peakMemoryMiB(), 0, 'f', 1));
    return 0;
}
