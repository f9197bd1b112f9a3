#pragma once

#include "slicing/slice_records.h"

#include <QString>

class QFileDevice;

// Writes the CLP job: a commented header with the device, slice-profile and material context,
// the nine process records, then per layer a height record, a fill-ratio record and the scan
// vectors (hatch, offset rings, compensated contour) in short-travel order, with feed and laser
// power records only where they change. The file is flushed but neither closed nor rewound.
bool writeSliceClp(QFileDevice *file, const SliceResult &result, const SliceExportJob &job,
                   const ProgressCallback &progress, QString *error);
