#pragma once

#include "scene/catalogs.h"

#include <QRect>
#include <QSize>
#include <QVector>

// Sizes of the add-device overlay for a page rectangle: thumb size S, panel width P, content
// width C and top-pane height T.
struct AddOverlayMetrics
{
    int thumbSize = 0;
    int panelWidth = 0;
    int contentWidth = 0;
    int topPaneHeight = 0;
};

// The page's rectangle as the overlay lays it out: a page not yet sized (below 80 in either
// direction) counts as 480 x 360 there.
QRect addOverlayPageRect(const QSize &pageSize);

AddOverlayMetrics addOverlayMetrics(const QRect &pageRect);

// Width of the catalog content for thumb size S: three card columns with their spacing and
// margins, found as the fixed point of the card-width rule.
int catalogContentWidth(int thumbSize);

// Minimum width K of a catalog card (and of each grid column) in content of width C.
int catalogCardWidth(int thumbSize, int contentWidth);

// The vendor's templates in catalog order, sorted stably: built-in models by number, then user
// templates by name (locale-aware), then the custom machine.
QVector<MachineTemplate> vendorTemplatesSorted(const MachineCatalog &catalog, const QString &vendorId);
