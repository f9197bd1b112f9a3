#pragma once

#include <QString>

// Peak resident memory of this process so far, in MiB.
double peakMemoryMiB();

// Prints one line to standard output.
void benchPrint(const QString &line);
