#pragma once

#include <QString>
#include <QtGlobal>

// Name of the log file, resolved against the process's working directory at every message.
QString logFileName();

// Qt message handler: appends one dated line per message to the log file and aborts the process
// on a fatal message. Safe to call from any thread.
void logMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message);
