#pragma once

#include <QCoreApplication>
#include <QScopedPointer>
#include <QString>
#include <QtTest>

#include <functional>

namespace sdtest {

// Points every settings access of the process at a fresh temporary folder and
// names the application "SINTERDESK". Must run before the first QSettings is made.
void isolateSettings();

// Folder the settings of this process live in (empty before isolateSettings()).
QString settingsFolder();

// Removes every stored setting, so a test function starts from nothing.
void clearSettings();

// Runs a Qt Test object inside an application object of the requested kind.
enum class AppKind { Core, Gui, Widgets };
int runTests(int argc, char **argv, AppKind kind, const std::function<QObject *()> &makeTest);

} // namespace sdtest

#define SD_TEST_MAIN_KIND(TestClass, kind)                                                         \
    int main(int argc, char **argv)                                                                \
    {                                                                                              \
        return sdtest::runTests(argc, argv, kind, [] { return new TestClass; });                  \
    }

#define SD_TEST_MAIN(TestClass) SD_TEST_MAIN_KIND(TestClass, sdtest::AppKind::Core)
#define SD_TEST_MAIN_GUI(TestClass) SD_TEST_MAIN_KIND(TestClass, sdtest::AppKind::Gui)
#define SD_TEST_MAIN_WIDGETS(TestClass) SD_TEST_MAIN_KIND(TestClass, sdtest::AppKind::Widgets)
