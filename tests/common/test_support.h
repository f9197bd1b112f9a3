#pragma once

#include <QCoreApplication>
#include <QMap>
#include <QScopedPointer>
#include <QSettings>
#include <QString>
#include <QVariant>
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

// Stores every key of `values` (a map of key to value) and syncs, as a test's given settings; a
// braced list of pairs makes a map of variants.
template <typename Map = QMap<QString, QVariant>> void storeSettings(const Map &values)
{
    QSettings settings;
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        settings.setValue(it.key(), it.value());
    settings.sync();
}

// While it lives, the settings file cannot be written: its folder is moved aside and a plain
// file takes its place. Unlike a read-only file this holds for root as well. The folder comes
// back when the object goes.
class UnwritableSettings
{
public:
    UnwritableSettings();
    ~UnwritableSettings();
    UnwritableSettings(const UnwritableSettings &) = delete;
    UnwritableSettings &operator=(const UnwritableSettings &) = delete;
    bool isActive() const { return active; }

private:
    QString folder;
    bool active = false;
};

// A page's save clicked once into unwritable settings and once more when they are back: the first
// click must be reported as failed, naming the settings file, the second as `savedText`. `toasts`
// watches the page's toast signal and holds nothing yet.
void checkSaveFailureIsReported(QObject *saveButton, QSignalSpy *toasts, const QString &savedText);

// Runs a Qt Test object inside an application object of the requested kind.
enum class AppKind
{
    Core,
    Gui,
    Widgets
};
int runTests(int argc, char **argv, AppKind kind, const std::function<QObject *()> &makeTest);

} // namespace sdtest

#define SD_TEST_MAIN_KIND(TestClass, kind)                                                                   \
    int main(int argc, char **argv)                                                                          \
    {                                                                                                        \
        return sdtest::runTests(argc, argv, kind, [] { return new TestClass; });                             \
    }

#define SD_TEST_MAIN(TestClass) SD_TEST_MAIN_KIND(TestClass, sdtest::AppKind::Core)
#define SD_TEST_MAIN_GUI(TestClass) SD_TEST_MAIN_KIND(TestClass, sdtest::AppKind::Gui)
#define SD_TEST_MAIN_WIDGETS(TestClass) SD_TEST_MAIN_KIND(TestClass, sdtest::AppKind::Widgets)
