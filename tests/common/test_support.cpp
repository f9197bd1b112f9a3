/*
 * Keeps the settings of a test process in a throwaway folder and runs its test object inside an
 * application. One shared temporary directory backs this: runTests creates it first and removes it
 * last. The helpers that clear or block settings act on whatever file QSettings resolves to, so
 * they rely on that redirection being in place.
 */
#include "test_support.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSettings>
#include <QTemporaryDir>

#include <cstdlib>
#include <memory>

namespace sdtest {
namespace {
std::unique_ptr<QTemporaryDir> &tempDir()
{
    static std::unique_ptr<QTemporaryDir> dir;
    return dir;
}
} // namespace

void isolateSettings()
{
    // A second call keeps the first folder, and with it the settings already stored there.
    if (tempDir())
        return;
    tempDir() = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/sinterdesk-test-XXXXXX"));
    if (!tempDir()->isValid())
        qFatal("cannot create a temporary settings folder");
    const QByteArray path = QFile::encodeName(tempDir()->path());
    // XDG_CONFIG_HOME covers any code that resolves the config folder itself;
    // setPath covers QSettings even when the variable was read earlier.
    qputenv("XDG_CONFIG_HOME", path);
    for (QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat}) {
        QSettings::setPath(format, QSettings::UserScope, tempDir()->path());
        // QSettings falls back to the system scope for missing keys, so that scope is moved too;
        // otherwise machine-wide values could show up in a test.
        QSettings::setPath(format, QSettings::SystemScope, tempDir()->path() + QStringLiteral("/system"));
    }
    QCoreApplication::setOrganizationName(QStringLiteral("SINTERDESK"));
    QCoreApplication::setApplicationName(QStringLiteral("SINTERDESK"));
}

QString settingsFolder()
{
    return tempDir() ? tempDir()->path() : QString();
}

void clearSettings()
{
    QSettings settings;
    settings.clear();
    settings.sync();
}

UnwritableSettings::UnwritableSettings()
{
    // On Linux, <temp>/SINTERDESK/SINTERDESK.conf gives the folder <temp>/SINTERDESK, which
    // becomes SINTERDESK.aside. If nothing has been stored yet there is no folder to rename, and
    // the object stays inactive.
    folder = QFileInfo(QSettings().fileName()).absolutePath();
    QDir parent = QFileInfo(folder).dir();
    const QString name = QFileInfo(folder).fileName();
    if (!parent.rename(name, name + QStringLiteral(".aside")))
        return;
    QFile plain(folder);
    active = plain.open(QIODevice::WriteOnly);
}

UnwritableSettings::~UnwritableSettings()
{
    // The plain file has to go first, as it occupies the name the folder returns to.
    QFile::remove(folder);
    QDir parent = QFileInfo(folder).dir();
    const QString name = QFileInfo(folder).fileName();
    parent.rename(name + QStringLiteral(".aside"), name);
}

void checkSaveFailureIsReported(QObject *saveButton, QSignalSpy *toasts, const QString &savedText)
{
    auto *save = qobject_cast<QAbstractButton *>(saveButton);
    QVERIFY(save);
    QCOMPARE(toasts->count(), 0);
    {
        // The inner scope ends the blockade before the second click.
        UnwritableSettings unwritable;
        QVERIFY(unwritable.isActive());
        save->click();
    }
    QCOMPARE(toasts->count(), 1);
    const QString failure = toasts->at(0).at(0).toString();
    QVERIFY2(failure != savedText && failure.contains(QSettings().fileName()), qPrintable(failure));
    save->click();
    QCOMPARE(toasts->count(), 2);
    QCOMPARE(toasts->at(1).at(0).toString(), savedText);
}

int runTests(int argc, char **argv, AppKind kind, const std::function<QObject *()> &makeTest)
{
    isolateSettings();
    std::unique_ptr<QCoreApplication> app;
    switch (kind) {
    case AppKind::Core:
        app = std::make_unique<QCoreApplication>(argc, argv);
        break;
    case AppKind::Gui:
        app = std::make_unique<QGuiApplication>(argc, argv);
        break;
    case AppKind::Widgets:
        app = std::make_unique<QApplication>(argc, argv);
        break;
    }
    app->setAttribute(Qt::AA_Use96Dpi, true);
    // Made only now, so the test's members can use the application object.
    std::unique_ptr<QObject> test(makeTest());
    const int rc = QTest::qExec(test.get(), argc, argv);
    // Teardown runs in reverse, so settings written by destructors still land in the temporary
    // folder.
    test.reset();
    app.reset();
    tempDir().reset();
    return rc;
}

} // namespace sdtest
