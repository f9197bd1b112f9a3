/*
 * Checks the isolation that runTests sets up: a written setting must land under the temporary
 * folder and be readable through another QSettings, and clearSettings must leave no key behind.
 */
#include "test_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QSettings>

// The harness itself: every later test relies on settings never leaving the temporary folder.
class TestHarness : public QObject
{
    Q_OBJECT
private slots:
    void settingsLandInTemporaryFolder()
    {
        QCOMPARE(QCoreApplication::organizationName(), QStringLiteral("SINTERDESK"));
        QCOMPARE(QCoreApplication::applicationName(), QStringLiteral("SINTERDESK"));
        {
            QSettings settings;
            settings.setValue(QStringLiteral("harness/probe"), 42);
            settings.sync();
            QVERIFY2(settings.fileName().startsWith(sdtest::settingsFolder()), qPrintable(settings.fileName()));
        }
        QCOMPARE(QSettings().value(QStringLiteral("harness/probe")).toInt(), 42);
    }

    void clearSettingsRemovesEverything()
    {
        QSettings().setValue(QStringLiteral("harness/other"), 1);
        sdtest::clearSettings();
        // When the first test ran before, its harness/probe key is still stored, so both keys have
        // to be gone here.
        QVERIFY(QSettings().allKeys().isEmpty());
    }
};

SD_TEST_MAIN(TestHarness)
#include "tst_harness.moc"
