#pragma once

#include <QStringList>

// `bench contours FILE... [--layer MM] [--plate X,Y,Z] [--repeat R] [--prepare-only]`: cuts the
// files as the slice bench places them, then runs the contour preparation of every layer on one
// thread, R times, and prints the time of each step (cleaning, bridging, assembly, and the whole
// preparation, or only that) with a digest of its output, so that a change can be timed on a
// real part and shown to give the same contours.
int runContoursBench(const QStringList &args);
