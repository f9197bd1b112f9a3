/*
 * Supplies moves that leave a result's error text and numbers readable in the source, and maps a
 * stored format text to its integer code.
 */
#include "slicing/slice_records.h"

// Copying the QString only shares its data, so nothing here allocates and noexcept holds. The
// source keeps its flags too: hasToolpaths can still be true there although its layers are gone.
SliceResult::SliceResult(SliceResult &&other) noexcept
    : ok(other.ok), error(other.error), layers(std::move(other.layers)), layerHeightMm(other.layerHeightMm),
      contourSpeedMmS(other.contourSpeedMmS), infillSpeedMmS(other.infillSpeedMmS),
      hasToolpaths(other.hasToolpaths), hasOrderedToolpaths(other.hasOrderedToolpaths),
      settings(other.settings)
{
}

SliceResult &SliceResult::operator=(SliceResult &&other) noexcept
{
    if (this == &other)
        return *this;
    ok = other.ok;
    error = other.error;
    // QVector's move assignment swaps through a temporary, so the layers held before are
    // released here and the source is left with an empty list.
    layers = std::move(other.layers);
    layerHeightMm = other.layerHeightMm;
    contourSpeedMmS = other.contourSpeedMmS;
    infillSpeedMmS = other.infillSpeedMmS;
    hasToolpaths = other.hasToolpaths;
    hasOrderedToolpaths = other.hasOrderedToolpaths;
    settings = other.settings;
    return *this;
}

int outputFormatCode(const QString &text)
{
    // The whole trimmed text must match, so " clp " gives 3 while "CLP file" falls through to
    // G-code, 0.
    const QString trimmed = text.trimmed();
    if (trimmed.compare(QLatin1String("SLC"), Qt::CaseInsensitive) == 0)
        return OutputFormatSlc;
    if (trimmed.compare(QLatin1String("CLSP"), Qt::CaseInsensitive) == 0)
        return OutputFormatClsp;
    if (trimmed.compare(QLatin1String("CLP"), Qt::CaseInsensitive) == 0)
        return OutputFormatClp;
    return OutputFormatGcode;
}
