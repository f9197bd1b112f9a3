// libFuzzer entry: the bytes become a model file, read once as STL and once as STEP.
#include "scene/model_import.h"
#include "scene/model_table.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {
std::unique_ptr<QTemporaryDir> workDir;
QString stlPath;
QString stepPath;

bool writeInput(const QString &path, const std::uint8_t *data, std::size_t size)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // A short write counts as a failure, and the caller then skips the input instead of importing
    // a truncated file.
    return file.write(reinterpret_cast<const char *>(data), static_cast<qint64>(size)) == qint64(size);
}

void emptyTable()
{
    // Removing the last slot each time keeps the index valid for as long as the count is positive.
    while (modelCount > 0)
        removeModelAt(modelCount - 1);
    clearSelection();
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    workDir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/sd-fuzz-XXXXXX"));
    // Without the folder neither the input files nor the redirected settings would have a place,
    // so the run stops here.
    if (!workDir->isValid())
        std::abort();
    // Settings of the plate go to the work folder, never to the user's own.
    for (QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat}) {
        // QSettings takes a new path only for objects created later, so this has to come before
        // the first import. Both formats and both scopes are redirected because a read can fall
        // back from user to system scope.
        QSettings::setPath(format, QSettings::UserScope, workDir->path());
        QSettings::setPath(format, QSettings::SystemScope, workDir->path());
    }
    QCoreApplication::setOrganizationName(QStringLiteral("SINTERDESK"));
    QCoreApplication::setApplicationName(QStringLiteral("SINTERDESK-fuzz"));
    stlPath = workDir->filePath(QStringLiteral("input.stl"));
    stepPath = workDir->filePath(QStringLiteral("input.step"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (!writeInput(stlPath, data, size) || !writeInput(stepPath, data, size))
        return 0;
    // The model table is global and outlives a call, so it is emptied first. Otherwise the count
    // of 1 tested below could include a model from the previous input.
    emptyTable();
    if (importModelFile(stlPath)) {
        const ModelSlot &s = models[0];
        // A rejected file is a normal result, but an accepted one must leave exactly one primary
        // model with at least one triangle. The abort is what libFuzzer records as a finding.
        if (modelCount != 1 || !s.triangles || s.triangleCount < 1 || primaryIndex != 0)
            std::abort();
        for (int i = 0; i < s.triangleCount; ++i) {
            if (!hasFiniteVertices(s.triangles[i]))
                std::abort();
        }
        liftModelAboveFloor(0);
    }
    // Drops the STL model, so that the count checked after the STEP pass belongs to that pass
    // alone.
    emptyTable();
    // One STEP pass per input: OpenCASCADE first, then Assimp.
    if (importModelFile(stepPath) && (modelCount != 1 || models[0].triangleCount < 1))
        std::abort();
    emptyTable();
    return 0;
}
