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
} // namespace

QString logFileName()
{
    return QStringLiteral("sinterdesk_qt.log");
}

void logMessageHandler(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    // libpng repeats its colour-profile complaint for every picture; it says nothing about us.
    if (type == QtWarningMsg && message.contains(QLatin1String("iCCP"), Qt::CaseInsensitive))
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
