/*
 * Prepares the process in two stages around the creation of the QApplication: graphics and scaling
 * choices that Qt reads while that object is built, then names, language, font and style on the
 * finished object. The second stage sets the organisation and application names before language
 * and font, because both of those read QSettings, which finds its store by these names.
 */
#include "shell/startup.h"

#include "shell/log_file.h"
#include "shell/ui_language.h"

#include <QApplication>
#include <QFont>
#include <QIcon>
#include <QSurfaceFormat>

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

    // Comes after applyUiFont so that the chosen family is kept. Sizes below 10 points are raised:
    // 9 becomes 10, 12 stays. A font sized in pixels reports -1 here and so also gets 10 points.
    QFont font = QApplication::font();
    if (font.pointSize() < 10)
        font.setPointSize(10);
    font.setStyleStrategy(QFont::PreferDefault);
    QApplication::setFont(font);

    // Earlier messages, the translation warning among them, went to Qt's default output.
    qInstallMessageHandler(logMessageHandler);
}
