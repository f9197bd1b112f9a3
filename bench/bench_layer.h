#pragma once

#include <QStringList>

// `bench layer [--segments N] [--repeat R]`: times contour assembly, nesting and toolpaths on
// generated layers (many circles, a comb, a fine mesh section) and prints one line per step.
int runLayerBench(const QStringList &args);
