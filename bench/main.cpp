/*
 * Takes the first argument as the name of a bench and hands the rest to the matching run function,
 * whose result becomes the exit code. An absent or unknown name prints the usage to stderr and
 * returns 2.
 */
#include "bench_contours.h"
#include "bench_dump.h"
#include "bench_import.h"
#include "bench_layer.h"
#include "bench_slice.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // QSettings builds its file path from these names, so they are set before a bench opens any
    // settings.
    QCoreApplication::setOrganizationName(QStringLiteral("SINTERDESK"));
    QCoreApplication::setApplicationName(QStringLiteral("SINTERDESK"));
    QStringList args = QCoreApplication::arguments().mid(1);
    // takeFirst() needs a non-empty list, so a call without arguments yields an empty command,
    // which matches no name.
    const QString command = args.isEmpty() ? QString() : args.takeFirst();
    if (command == QLatin1String("import"))
        return runImportBench(args);
    if (command == QLatin1String("slice"))
        return runSliceBench(args);
    if (command == QLatin1String("layer"))
        return runLayerBench(args);
    if (command == QLatin1String("dump"))
        return runDumpBench(args);
    if (command == QLatin1String("contours"))
        return runContoursBench(args);
    if (command == QLatin1String("make-stl"))
        return runMakeStl(args);
    std::fputs("usage: bench import FILE...\n"
               "       bench slice FILE... [--layer MM] [--format slc|gcode|clp|clsp|none] [--plate X,Y,Z]\n"
               "                    [--rings N] [--offset MM] [--spacing MM]\n"
               "       bench layer [--segments N] [--repeat R]\n"
               "       bench dump DIR FILE... [--layer MM] [--plate X,Y,Z] [--seed S] [--threads N]\n"
               "       bench contours FILE... [--layer MM] [--plate X,Y,Z] [--repeat R] [--prepare-only]\n"
               "       bench make-stl FILE COUNT\n",
               stderr);
    return 2;
}
