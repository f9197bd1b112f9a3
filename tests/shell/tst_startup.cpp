/*
 * Checks what the program sets up around its window: OpenGL and scaling attributes, application
 * identity and font, embedded pictures, the log message handler and the interface language. main()
 * runs the process preparation before the test runner starts, so the first test only reads its
 * effects, while the others call the setup functions themselves. The message handler, working
 * folder, settings and application font belong to the whole process. Tests therefore swap the
 * handler back, enter a temporary folder through a guard object and clear the settings before they
 * start. The fatal case runs in a forked child because it ends its process.
 */
#include "shell/log_file.h"
#include "shell/startup.h"
#include "shell/ui_language.h"

#include "test_support.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QSettings>
#include <QStyle>
#include <QSurfaceFormat>
#include <QTemporaryDir>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Runs a piece of the test in another working folder and comes back.
class WorkingFolder
{
public:
    // The old folder is read before the switch. Declare the guard after the QTemporaryDir it
    // points to: it is then destroyed first, and the folder is left before it is deleted.
    explicit WorkingFolder(const QString &path) : previous(QDir::currentPath()) { QDir::setCurrent(path); }
    ~WorkingFolder() { QDir::setCurrent(previous); }

private:
    QString previous;
};

void setLanguage(const QString &language)
{
    QSettings settings;
    settings.setValue(QStringLiteral("ui/language"), language);
    // Writes the value out at once, so that settings objects opened elsewhere see it.
    settings.sync();
}

// A file that cannot be opened gives an empty list, which the callers' line counts then catch.
// Skipping empty parts drops the piece after the final line break.
QStringList readLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    return QString::fromLocal8Bit(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace

class StartupTest : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each test function and each data row, so a language stored by one row does not
    // reach the next.
    void init() { sdtest::clearSettings(); }

    void processStartPreparesDesktopOpenGl()
    {
        QCOMPARE(qgetenv("QT_OPENGL"), QByteArray("desktop"));
        QVERIFY(QCoreApplication::testAttribute(Qt::AA_UseDesktopOpenGL));
        QVERIFY(QCoreApplication::testAttribute(Qt::AA_EnableHighDpiScaling));
        QVERIFY(QCoreApplication::testAttribute(Qt::AA_UseHighDpiPixmaps));
        // This is the format requested for new surfaces, not what a driver grants, so no OpenGL
        // context is needed for the checks.
        const QSurfaceFormat format = QSurfaceFormat::defaultFormat();
        QCOMPARE(format.renderableType(), QSurfaceFormat::OpenGL);
        QCOMPARE(format.profile(), QSurfaceFormat::CompatibilityProfile);
        QCOMPARE(format.majorVersion(), 2);
        QCOMPARE(format.minorVersion(), 1);
        QCOMPARE(format.depthBufferSize(), 24);
        QCOMPARE(format.stencilBufferSize(), 8);
        QCOMPARE(format.samples(), 8);
    }

    void applicationIsNamedStyledAndLogged_data()
    {
        QTest::addColumn<int>("pointSize");
        QTest::addColumn<int>("expected");
        // Sizes below 10 points are lifted to 10, larger ones are kept: 9 becomes 10 and 12 stays
        // 12.
        QTest::newRow("9 is raised") << 9 << 10;
        QTest::newRow("12 stays") << 12 << 12;
    }
    void applicationIsNamedStyledAndLogged()
    {
        QFETCH(int, pointSize);
        QFETCH(int, expected);
        QTemporaryDir dir;
        WorkingFolder cwd(dir.path());
        QFont font = QApplication::font();
        font.setPointSize(pointSize);
        QApplication::setFont(font);

        // Our handler replaces the test's own; put the test's back before anything is logged.
        const QtMessageHandler testHandler = qInstallMessageHandler(nullptr);
        // Qt offers no getter for the handler. Installing nullptr hands back the current one,
        // which is put back straight away.
        qInstallMessageHandler(testHandler);
        configureApplication(qobject_cast<QApplication *>(QCoreApplication::instance()));
        // One call does two things: it returns the handler that configureApplication installed and
        // restores the test's own.
        const QtMessageHandler installed = qInstallMessageHandler(testHandler);
        QVERIFY(installed == &logMessageHandler);

        QCOMPARE(QCoreApplication::organizationName(), QStringLiteral("SINTERDESK"));
        QCOMPARE(QCoreApplication::applicationName(), QStringLiteral("SINTERDESK"));
        QCOMPARE(QCoreApplication::applicationVersion(), QStringLiteral("v1.0.0"));
        QVERIFY(!QCoreApplication::organizationDomain().isEmpty());
        QCOMPARE(QApplication::style()->objectName().toLower(), QStringLiteral("fusion"));
        QCOMPARE(QApplication::font().pointSize(), expected);
        // family() returns the requested name, not the font that was matched, so this holds on
        // machines without that font.
        QCOMPARE(QApplication::font().family(), QStringLiteral("Microsoft YaHei UI"));
        QCOMPARE(QApplication::font().weight(), int(QFont::Normal));
        QVERIFY(!QApplication::windowIcon().isNull());
        // Without an application the call has to return quietly; getting past it is the check.
        configureApplication(nullptr);
    }

    void picturesAreInTheResources()
    {
        // A null image means that the path is missing or that its data cannot be decoded; the .ico
        // also needs Qt's plugin for that format.
        for (const char *path :
             {":/app/ico-logo.ico", ":/splash/welcome.png", ":/device/M-240.png", ":/device/T-300-LX.png",
              ":/device/ARCLINE-MINI.png", ":/device/ARCLINE-KIT.png", ":/device/custom-machine.png",
              ":/material/PA12.png", ":/material/PA12-L.png", ":/material/PA11.png", ":/material/TPU.png",
              ":/material/custom-material.png"})
            QVERIFY2(!QImage(QString::fromLatin1(path)).isNull(), path);
    }

    void logLines_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("level"); // empty: nothing written
        // The filter looks for "iccp" in any letter case and applies to warnings only: the debug
        // and critical rows below contain it too and are still written.
        QTest::newRow("warning ICCP") << int(QtWarningMsg) << "ICCP x" << QString();
        QTest::newRow("warning iccp") << int(QtWarningMsg) << "libpng: iccp: known bad" << QString();
        QTest::newRow("debug iCCP") << int(QtDebugMsg) << "iCCP"
                                    << "DEBUG";
        QTest::newRow("critical iCCP") << int(QtCriticalMsg) << "iCCP again"
                                       << "CRITICAL";
        QTest::newRow("warning") << int(QtWarningMsg) << "disk full"
                                 << "WARN";
        QTest::newRow("info") << int(QtInfoMsg) << "GL viewport initialized."
                              << "INFO";
    }
    void logLines()
    {
        QFETCH(int, type);
        QFETCH(QString, text);
        QFETCH(QString, level);
        QTemporaryDir dir;
        WorkingFolder cwd(dir.path());
        logMessageHandler(QtMsgType(type), QMessageLogContext(), text);
        // A second message that is sure to be written shows that the handler still works after
        // dropping one, and makes the expected count 1 instead of 0.
        logMessageHandler(QtInfoMsg, QMessageLogContext(), QStringLiteral("next"));
        const QStringList lines = readLines(dir.filePath(logFileName()));
        QCOMPARE(lines.size(), level.isEmpty() ? 1 : 2);
        // The stamp takes 24 characters: 10 for the date, a space, 12 for the time with
        // milliseconds and another space. That is why the level is read from position 24 on.
        const QRegularExpression stamp(
            QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} "));
        for (const QString &line : lines)
            QVERIFY2(stamp.match(line).hasMatch(), qPrintable(line));
        if (!level.isEmpty())
            QCOMPARE(lines.first().mid(24), level + QLatin1Char(' ') + text);
        QCOMPARE(lines.last().mid(24), QStringLiteral("INFO next"));
    }

    void closedDialogXcbError_data()
    {
        QTest::addColumn<QByteArray>("category");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("written");
        const QString closedDialog = QStringLiteral(
            "QXcbConnection: XCB error: 3 (BadWindow), sequence: 1570, resource id: 13261491, major code: 40 "
            "(TranslateCoords), minor code: 0");
        // Dropped only when category, warning level, BadWindow and TranslateCoords all match. The
        // rows that follow break one of these conditions at a time and must be written.
        QTest::newRow("after a dialog closed")
            << QByteArray("qt.qpa.xcb") << int(QtWarningMsg) << closedDialog << false;
        QTest::newRow("other request")
            << QByteArray("qt.qpa.xcb") << int(QtWarningMsg)
            << QStringLiteral("QXcbConnection: XCB error: 3 (BadWindow), sequence: 444, "
                              "resource id: 12582919, major code: 18 (ChangeProperty), "
                              "minor code: 0")
            << true;
        QTest::newRow("other error") << QByteArray("qt.qpa.xcb") << int(QtWarningMsg)
                                     << QStringLiteral(
                                            "QXcbConnection: XCB error: 8 (BadMatch), sequence: 590, "
                                            "resource id: 67108877, major code: 40 (TranslateCoords), "
                                            "minor code: 0")
                                     << true;
        QTest::newRow("same text elsewhere")
            << QByteArray("default") << int(QtWarningMsg) << closedDialog << true;
        QTest::newRow("critical") << QByteArray("qt.qpa.xcb") << int(QtCriticalMsg) << closedDialog << true;
    }
    void closedDialogXcbError()
    {
        QFETCH(QByteArray, category);
        QFETCH(int, type);
        QFETCH(QString, text);
        QFETCH(bool, written);
        QTemporaryDir dir;
        WorkingFolder cwd(dir.path());
        // The context keeps only the pointer, so the category's bytes have to outlive the call;
        // the local QByteArray sees to that.
        const QMessageLogContext context(nullptr, 0, nullptr, category.constData());
        logMessageHandler(QtMsgType(type), context, text);
        // A default context has a null category, which the handler must accept before comparing
        // names.
        logMessageHandler(QtInfoMsg, QMessageLogContext(), QStringLiteral("next"));
        const QStringList lines = readLines(dir.filePath(logFileName()));
        QCOMPARE(lines.size(), written ? 2 : 1);
        if (written)
            QVERIFY(lines.first().endsWith(text));
    }

    void fatalAbortsEvenWithoutALogFile()
    {
        QTemporaryDir dir;
        // A folder in the log file's place: the file cannot be opened, whoever runs the test.
        QVERIFY(QDir(dir.path()).mkdir(logFileName()));
        // The handler is expected to abort, which would end the test program itself, so it runs in
        // a child process and the parent examines how that ended.
        const pid_t child = fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            // _exit is used because a plain exit would run the exit handlers and flush the buffers
            // inherited from the parent.
            if (chdir(QFile::encodeName(dir.path()).constData()) != 0)
                _exit(3);
            logMessageHandler(QtFatalMsg, QMessageLogContext(), QStringLiteral("fatal"));
            // Reached only if the handler returns. The child then ends normally and WIFSIGNALED
            // fails in the parent.
            _exit(0);
        }
        int status = 0;
        QCOMPARE(waitpid(child, &status, 0), child);
        QVERIFY(WIFSIGNALED(status));
        QCOMPARE(WTERMSIG(status), SIGABRT);
    }

    void languageTranslators_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("family");
        QTest::newRow("zh") << "zh"
                            << "Microsoft YaHei UI";
        // Only the exact text "en" selects English; other values, including "En" with a capital,
        // get the Chinese behaviour.
        QTest::newRow("fr behaves as Chinese") << "fr"
                                               << "Microsoft YaHei UI";
        QTest::newRow("En is not en") << "En"
                                      << "Microsoft YaHei UI";
        QTest::newRow("en without its file") << "en"
                                             << "Segoe UI Semibold";
    }
    void languageTranslators()
    {
        QFETCH(QString, language);
        QFETCH(QString, family);
        auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
        setLanguage(language);
        const bool english = language == QLatin1String("en");
        // The test executable has no translation file beside it.
        for (int pass = 0; pass < 2; ++pass) {
            // An expected message is used up by one match and fails the test if it does not come,
            // so it is announced again for each pass.
            if (english)
                QTest::ignoreMessage(
                    QtWarningMsg,
                    QRegularExpression(QStringLiteral(
                        "^SINTERDESK: failed to load \"SINTERDESK_en_US\" \\.qm from \".*"
                        "translations\" or \".*\" \\(English UI will stay in source language\\)\\.$")));
            applyUiLanguage(app);
            // The second pass must replace the translators of the first. If it only added to them,
            // the count would grow with every change of language.
            QVERIFY(installedUiTranslatorCount() <= 2);
        }
        QCOMPARE(installedUiTranslatorCount(), 1); // Qt's own texts only
        // With no translation loaded, translate() returns its source text, so this holds for the
        // English row as well.
        QCOMPARE(QCoreApplication::translate("AppWindow", "文件"), QStringLiteral("文件"));
        applyUiFont(app);
        QCOMPARE(QApplication::font().family(), family);
        QCOMPARE(QApplication::font().weight(), int(QFont::Normal));
        applyUiLanguage(nullptr);
        applyUiFont(nullptr);
    }
};

int main(int argc, char **argv)
{
    // Has to come before the application object exists, since Qt reads the OpenGL and scaling
    // attributes while constructing it.
    prepareProcessStart();
    // The test is handed over as a factory, so no test object exists until the runner asks for
    // one.
    return sdtest::runTests(argc, argv, sdtest::AppKind::Widgets, [] { return new StartupTest; });
}
#include "tst_startup.moc"
