#pragma once

#include "slicing/slice_records.h"

#include <QString>

class QIODevice;

// Writes an SLC contour file: the fixed header, a one-entry sampling table and per layer the
// spot-compensated closed boundaries, built from the raw cut segments while writing. Layers
// without raw segments get no record. The device must be open for writing; it is flushed but
// neither closed nor rewound. Returns false with "file not writable", "no layers" or the
// device's reason for a failed write.
bool writeSliceSlc(QIODevice *device, const SliceResult &result, double layerThicknessMm,
                   double spotCompensationMm, const ProgressCallback &progress, QString *error);
