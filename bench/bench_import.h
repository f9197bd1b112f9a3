#pragma once

#include <QStringList>

// bench import FILE...: per file the triangle count, the stored box, the import time and the
// peak memory; for STL also the time of a plain read of the bytes and of Assimp's STL reader.
int runImportBench(const QStringList &files);

// bench make-stl FILE COUNT: writes a binary STL of COUNT facets (a closed, finely cut box) to
// feed the import benchmark.
int runMakeStl(const QStringList &args);
