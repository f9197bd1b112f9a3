#pragma once

// Process parameters of one material: the three temperatures and the four overhang values.
// A plain value shared by the material page, the save workflow and the CLP writer; it carries
// no behaviour so that the writers can include it without the pages.
struct MaterialProcessValues
{
    double printTempC = 0.0;
    double preheatTempC = 0.0;
    double chamberTempC = 0.0;
    int overhangPreheatLayers = 10;
    int overhangFrontLayers = 10;
    int overhangBackLayers = 10;
    int overhangWaitS = 5;
};
