#include "installer_signature.h"

#include <QDeadlineTimer>
#include <QMutex>
#include <QMutexLocker>
#include <QProcess>
#include <QStringList>

namespace {

const char kSystemBundle[] = "/etc/ssl/certs/ca-certificates.crt";
constexpr int kVerifyTimeoutMs = 60000;
constexpr int kPollMs = 100;

struct Seams
{
    QMutex mutex;
    QString caFile;
    QString program;
};

Seams &seams()
{
    static Seams s;
    return s;
}

} // namespace

bool verifyInstallerSignature(const QString &path, const std::atomic_bool *abortFlag,
                              const std::atomic_bool *cancelFlag)
{
    QString caFile;
    QString program;
    {
        QMutexLocker lock(&seams().mutex);
        caFile = seams().caFile.isEmpty() ? QString::fromLatin1(kSystemBundle) : seams().caFile;
        program = seams().program.isEmpty() ? QStringLiteral("osslsigncode") : seams().program;
    }

    // Version 2.5 (Debian 12) refuses options newer builds know, such as -ignore-cdp, with status
    // 255: only the options every version has are passed. An argument list, never a shell line.
    const QStringList args{QStringLiteral("verify"),
                           QStringLiteral("-in"),
                           path,
                           QStringLiteral("-CAfile"),
                           caFile,
                           QStringLiteral("-TSA-CAfile"),
                           caFile};
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, args, QIODevice::ReadOnly);
    if (!process.waitForStarted(kVerifyTimeoutMs))
        return false;

    const QDeadlineTimer deadline(kVerifyTimeoutMs);
    while (!process.waitForFinished(kPollMs) && process.state() != QProcess::NotRunning) {
        // The report is not needed; reading it keeps a chatty child from blocking on a full pipe.
        process.readAll();
        if ((abortFlag && abortFlag->load()) || (cancelFlag && cancelFlag->load()) || deadline.hasExpired()) {
            process.kill();
            process.waitForFinished(5000);
            return false;
        }
    }
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

namespace signaturetest {

void setCaFile(const QString &path)
{
    QMutexLocker lock(&seams().mutex);
    seams().caFile = path;
}

void setProgram(const QString &program)
{
    QMutexLocker lock(&seams().mutex);
    seams().program = program;
}

} // namespace signaturetest
