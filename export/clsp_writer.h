#pragma once

#include "slicing/slice_records.h"

#include <QString>

class QFileDevice;

// Writes the three-line CLSP placeholder: a marker line, the layer height and the layer count.
bool writeSliceClsp(QFileDevice *file, const SliceResult &result, const ProgressCallback &progress,
                    QString *error);
