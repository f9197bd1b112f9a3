#include "shell/log_file.h"

#include <QDateTime>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QTextStream>

#include <cstdlib>

namespace {
const char *levelText(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return "DEBUG";
    case QtWarningMsg:
        return "WARN";
    case QtCriticalMsg:
        return "CRITICAL";
    case QtFatalMsg:
        return "FATAL";
    case QtInfoMsg:
        return "INFO";
    }
    return "INFO";
}
// Qt's xcb platform of Qt 5.15 before 5.15.11 asks the X server where a modal dialog's window
// lies right after it destroyed that window, when the dialog closes; the server answers with a
// BadWindow error, which Qt logs as a warning after every file dialog. Only that answer to that
// request is left out: any other X error may be ours.
bool isClosedDialogXcbNoise(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    return type == QtWarningMsg && context.category && qstrcmp(context.category, "qt.qpa.xcb") == 0 &&
           message.startsWith(QLatin1String("QXcbConnection: XCB error: 3 (BadWindow)")) &&
           message.contains(QLatin1String("major code: 40 (TranslateCoords)"));
}
} // namespace

QString logFileName()
{
    return QStringLiteral("sinterdesk_qt.log");
}

void logMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // libpng repeats its colour-profile complaint for every picture; it says nothing about us.
    if (type == QtWarningMsg && message.contains(QLatin1String("iCCP"), Qt::CaseInsensitive))
        return;
    if (isClosedDialogXcbNoise(type, context, message))
        return;
    {
        // Qt and the update jobs log from pool threads; one writer at a time keeps lines whole.
        static QMutex mutex;
        QMutexLocker lock(&mutex);
        QFile file(logFileName());
        if (file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
            QTextStream out(&file);
            out << QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz "))
                << levelText(type) << ' ' << message << '\n';
            out.flush();
            file.close();
        }
    }
    if (type == QtFatalMsg)
        std::abort();
}
