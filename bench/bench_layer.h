#pragma once

#include <QStringList>

// `bench layer [--segments N] [--repeat R]`: times contour assembly, nesting and toolpaths on
// generated layers (many circles, a comb, a fine mesh section, many small parts of which some
// overlap) and prints one line per step.
int runLayerBench(const QStringList &args);
