#pragma once

#include <QString>

// One named set of slicing parameters. Defaults are those of a new profile.
struct SliceProfile
{
    QString id;
    QString name;
    double layerHeightMm = 0.1;
    double contourSpeedMmS = 4000;
    double infillSpeedMmS = 4500;
    int contourLayers = 1;
    double contourOffsetMm = 0.1;
    double spotCompensationMm = 0.2;
    double infillSpacingMm = 0.3;
    double infillAngleDeg = 45;
    double infillAlternateDeg = 90;
    double infillGapMm = 0.2;
    double contourScanPowerPercent = 95;
    double infillScanPowerPercent = 100;
};

// A profile with this id is never kept: it is dropped at load and never written.
extern const char *const kBuiltinSliceProfileId;

// x with at most three decimals and no trailing zeros, then "mm" (0.1 -> "0.1mm", 2 -> "2mm").
QString formatMm(double x);

// The card title: the trimmed name, or "<id> · <layer with three decimals> mm" for an empty name.
QString profileCardTitle(const SliceProfile &profile);

// "user." followed by a new UUID without braces.
QString newSliceProfileId();
