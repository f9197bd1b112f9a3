#pragma once

#include "slicing/slice_records.h"

#include <QString>

class QFileDevice;

// Writes the G-code job: a commented header with the job's parameters, then per layer the
// hatch, the offset rings and the compensated contour (or, for a raw job, the raw cut
// segments), with a feed line only where the feed changes. Toolpaths stored in the result are
// used only when they were made with the job's parameters; otherwise they are recomputed.
// The file is flushed but neither closed nor rewound.
bool writeSliceGcode(QFileDevice *file, const SliceResult &result, const SliceExportJob &job,
                     const ProgressCallback &progress, QString *error);
