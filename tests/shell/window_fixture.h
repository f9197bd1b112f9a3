#pragma once

// A main window for tests: no start-up update check, caches in a temporary folder, an empty scene.

#include "scene/app_controller.h"
#include "scene/model_table.h"
#include "shell/app_window.h"

#include "../scene/controller_fixtures.h"
#include "../scene/scene_fixtures.h"
#include "test_support.h"

#include <QApplication>
#include <QMenu>
#include <QSettings>
#include <QTemporaryDir>

#include <memory>

namespace winfix {

// Run before the application object: caches (picture cache, network) go to a folder of the test.
inline void isolateCaches()
{
    QCoreApplication::setApplicationVersion(QStringLiteral("v1.0.0"));
    static QTemporaryDir cache;
    qputenv("XDG_CACHE_HOME", QFile::encodeName(cache.path()));
}

// Fresh settings with the start-up update check switched off.
inline void resetSettings()
{
    sdtest::clearSettings();
    QSettings settings;
    settings.setValue(QStringLiteral("updates/checkOnStartup"), false);
    settings.sync();
}

// The active device of ctlfix, keeping the start-up update check off in the rewritten settings.
inline void setActiveDevice(double w, double d, double h, int origin = 0)
{
    ctlfix::setActiveDevice(w, d, h, origin);
    QSettings settings;
    settings.setValue(QStringLiteral("updates/checkOnStartup"), false);
    settings.sync();
}

inline std::unique_ptr<AppWindow> makeWindow()
{
    scenefix::resetScene();
    auto window = std::make_unique<AppWindow>();
    // Small windows for the geometry cases; an explicit minimum also keeps the layout from
    // imposing the pages' own.
    window->setMinimumSize(1, 1);
    window->resize(1600, 900);
    return window;
}

// Closes every popup menu a test opened.
inline void closeMenus()
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *menu = qobject_cast<QMenu *>(w))
            menu->close();
    }
    QCoreApplication::processEvents();
}

} // namespace winfix
