#pragma once

#include "scene/model_table.h"

// Puts a new slot (the one at index modelCount, not yet counted) on a free spot of the plate:
// beside the rightmost model, else above the topmost, else the first free 2.5 mm grid point,
// else beside the plate. Only posX and posY change.
void autoPlaceModel(ModelSlot *slot);

// Smallest and largest placed X and Y of the eight corners of the slot's mesh box.
void modelFootprintXY(const ModelSlot *slot, float halfWidth, float halfDepth, float *minX, float *maxX,
                      float *minY, float *maxY);

// True when the slot's footprint comes closer than the 2.5 mm margin (on both axes) to the
// footprint of any model in the table.
bool overlapsPlacedModels(const ModelSlot *slot, float halfWidth, float halfDepth);

// Moves the slot to (x, y) and answers whether it lies on the plate and collides with nothing.
// The position stays set either way.
bool tryPlacementAt(ModelSlot *slot, float W, float D, float halfWidth, float halfDepth, float x, float y);
