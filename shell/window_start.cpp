#include "shell/startup.h"

#include "shell/app_window.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPixmap>
#include <QSplashScreen>
#include <QThread>

#include <memory>

namespace {
constexpr int splashMinimumMs = 2000;
constexpr int startWidth = 2200;
constexpr int startHeight = 1180;
} // namespace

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
