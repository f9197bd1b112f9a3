#pragma once

#include "slicing/slice_records.h"

#include <QStringList>

// bench slice FILE... [--layer MM] [--format slc|gcode|clp|clsp|none] [--plate X,Y,Z]:
// imports the files as the application does (each placed on a free spot of the plate of a
// device with that forming size), slices them with the slice page's default profile and writes
// the chosen format to a temporary file. Prints the time of each stage and the peak memory.
int runSliceBench(const QStringList &args);

// The slice page's default profile, which the bench jobs slice with.
SliceSettings benchSliceProfile();

// The export job of a bench slice: the profile's values, a device of the given forming size
// with its origin in the centre, and the PA12 material.
SliceExportJob benchExportJob(const SliceSettings &s, const double plate[3]);
