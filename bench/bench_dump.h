#pragma once

#include <QStringList>

// bench dump DIR FILE... [--layer MM] [--plate X,Y,Z] [--seed S] [--threads N]: imports the
// files, with seed S > 0 turns, scales and moves every model at random (the same seed gives
// the same scene), and writes into DIR every slice file the application can make of the scene
// (SLC, CLSP, G-code and CLP from a toolpath slice, from an SLC slice and from raw contours, and
// CLP from toolpaths recomputed for other parameters), plus a binary dump of every segment list
// of each result. Two builds that must not change output are compared with cmp over DIR.
int runDumpBench(const QStringList &args);
