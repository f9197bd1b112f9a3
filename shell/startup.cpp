#include "shell/startup.h"

#include "shell/app_window.h"
#include "shell/log_file.h"
#include "shell/ui_language.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QIcon>
#include <QPixmap>
#include <QSplashScreen>
#include <QSurfaceFormat>
#include <QThread>

#include <memory>

namespace {
constexpr int splashMinimumMs = 2000;
constexpr int startWidth = 2200;
constexpr int startHeight = 1180;
} // namespace

const char *organisationDomain()
{
    return "sinterdesk.local";
}

void prepareProcessStart()
{
    qputenv("QT_OPENGL", "desktop");
    QCoreApplication::setAttribute(Qt::AA_UseDesktopOpenGL, true);
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps, true);

    QSurfaceFormat format;
    format.setRenderableType(QSurfaceFormat::OpenGL);
    format.setProfile(QSurfaceFormat::CompatibilityProfile);
    format.setVersion(2, 1);
    format.setDepthBufferSize(24);
    format.setStencilBufferSize(8);
    format.setSamples(8);
    QSurfaceFormat::setDefaultFormat(format);
}

void configureApplication(QApplication *app)
{
    if (!app)
        return;
    const QIcon icon(QStringLiteral(":/app/ico-logo.ico"));
    if (!icon.isNull())
        QApplication::setWindowIcon(icon);
    QCoreApplication::setOrganizationName(QStringLiteral("SINTERDESK"));
    QCoreApplication::setOrganizationDomain(QString::fromLatin1(organisationDomain()));
    QCoreApplication::setApplicationName(QStringLiteral("SINTERDESK"));
    QCoreApplication::setApplicationVersion(QStringLiteral("v1.0.0"));

    applyUiLanguage(app);
    applyUiFont(app);
    QApplication::setStyle(QStringLiteral("Fusion"));

    QFont font = QApplication::font();
    if (font.pointSize() < 10)
        font.setPointSize(10);
    font.setStyleStrategy(QFont::PreferDefault);
    QApplication::setFont(font);

    // Earlier messages, the translation warning among them, went to Qt's default output.
    qInstallMessageHandler(logMessageHandler);
}

AppWindow *createAppWindow()
{
    return new AppWindow(nullptr);
}

int runMainWindow(QApplication &app)
{
    std::unique_ptr<QSplashScreen> splash;
    QElapsedTimer shown;
    const QPixmap picture(QStringLiteral(":/splash/welcome.png"));
    if (!picture.isNull()) {
        splash = std::make_unique<QSplashScreen>(picture, Qt::WindowStaysOnTopHint);
        splash->show();
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        shown.start();
    }

    // Owned here so that the window goes also when the loop is left by an exception.
    std::unique_ptr<AppWindow> window(createAppWindow());
    window->resize(startWidth, startHeight);
    // Laid out and painted once while transparent, so the first visible frame is complete.
    window->setWindowOpacity(0.0);
    window->showMaximized();
    window->update();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    window->setWindowOpacity(1.0);

    if (splash) {
        const qint64 elapsed = shown.elapsed();
        if (elapsed < splashMinimumMs)
            QThread::msleep(static_cast<unsigned long>(splashMinimumMs - elapsed));
        splash->finish(window.get());
        splash.reset();
    }
    return app.exec();
}
