/*
 * Works out the pixel sizes of the add-device overlay and the order in which a vendor's templates
 * appear. The page size first becomes a usable rectangle, whose width gives the thumb size and
 * from it the content and panel widths, while its height alone gives the top pane. No state is
 * kept between calls.
 */
#include "add_device_catalog.h"

#include <algorithm>

namespace {

constexpr int kCustomMachinePickId = 20;

} // namespace

QRect addOverlayPageRect(const QSize &pageSize)
{
    // Each direction is judged on its own: a page of 60 x 700 becomes 480 x 700.
    const int w = pageSize.width() < 80 ? 480 : pageSize.width();
    const int h = pageSize.height() < 80 ? 360 : pageSize.height();
    return QRect(0, 0, w, h);
}

AddOverlayMetrics addOverlayMetrics(const QRect &pageRect)
{
    const int w = pageRect.width();
    const int h = pageRect.height();
    AddOverlayMetrics m;
    m.thumbSize = std::clamp(std::max(w - 148, 1) / 3, 48, 360);
    m.contentWidth = catalogContentWidth(m.thumbSize);
    m.panelWidth = m.contentWidth + 64;
    // Multiplying before dividing keeps the integer result exact to the pixel: a page 360 high
    // gives 328 * 58 / 100 = 190.
    m.topPaneHeight = std::clamp(std::max(h - 32, 1) * 58 / 100, 120, 720);
    return m;
}

int catalogCardWidth(int thumbSize, int contentWidth)
{
    // An even third of the content after 24 for spacing. For thumb 110 and content 382 this is
    // 119, below the thumb plus 56, so the card becomes 166 wide.
    const int d = std::max((contentWidth - 24) / 3, 1);
    return std::max(thumbSize, std::max(120, std::min(std::max(d, thumbSize + 56), 1024)));
}

int catalogContentWidth(int thumbSize)
{
    int c = 3 * thumbSize + 52;
    for (int round = 0; round < 8; ++round) {
        const int n = 3 * catalogCardWidth(thumbSize, c) + 52;
        if (n == c)
            break;
        c = n;
    }
    return c;
}

QVector<MachineTemplate> vendorTemplatesSorted(const MachineCatalog &catalog, const QString &vendorId)
{
    QVector<MachineTemplate> result;
    for (const MachineTemplate &tpl : catalog.templates) {
        if (tpl.vendorId == vendorId)
            result.append(tpl);
    }
    auto precedes = [](const MachineTemplate &a, const MachineTemplate &b) {
        const int pa = pickIdForMachineTemplateId(a.id);
        const int pb = pickIdForMachineTemplateId(b.id);
        const bool customA = pa == kCustomMachinePickId;
        const bool customB = pb == kCustomMachinePickId;
        // Exactly one of the two is the custom machine, and a precedes only if that one is b. This
        // test must come before the number test, since 20 would otherwise sort among the built-in
        // models.
        if (customA != customB)
            return customB;
        const bool numberedA = pa >= 0;
        const bool numberedB = pb >= 0;
        if (numberedA != numberedB)
            return numberedA;
        // Equal numbers fall through to the names, and equal names keep their catalog order
        // through the stable sort.
        if (numberedA && pa != pb)
            return pa < pb;
        return QString::localeAwareCompare(a.name, b.name) < 0;
    };
    std::stable_sort(result.begin(), result.end(), precedes);
    return result;
}
