/*
 * Loads image files, scales them to a label's size in device pixels and keeps the results in one
 * process-wide cache bounded by bytes. setLabelImage picks the size, ratio and filter from the
 * label and asks cachedScaledPixmap, which decodes a file only when the cache has no match. The
 * remaining cache functions set the bound, empty the cache or report on the same shared object.
 */
#include "pages/label_image.h"

#include <QCache>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QVBoxLayout>

#include <climits>
#include <cmath>

namespace {
struct PixmapCache
{
    // The cost of an entry is its size in bytes, so the least recently used pictures are dropped
    // when the sum passes the bound.
    QCache<QString, QPixmap> entries;
    int decodes = 0;
    PixmapCache() { entries.setMaxCost(int(kScaledPixmapCacheDefaultBytes)); }
};

PixmapCache &pixmapCache()
{
    static PixmapCache cache;
    return cache;
}

// Nearest integer with halves going up; 0 for values that no pixmap could have.
int roundHalfUp(double v)
{
    // For example 62.5 gives 63, while zero, negative, NaN and huge values give 0, which the
    // caller treats as no picture.
    const double r = std::floor(v + 0.5);
    return (r > 0 && r < 1e6) ? int(r) : 0;
}

int pixmapBytes(const QPixmap &pixmap)
{
    // Computed in 64 bits to avoid overflow: 100 x 100 at 32 bits per pixel costs 40000. The lower
    // bound of 1 gives every entry a cost.
    const qint64 bytes = qint64(pixmap.width()) * pixmap.height() * qMax(pixmap.depth(), 8) / 8;
    return int(qBound<qint64>(1, bytes, INT_MAX));
}
} // namespace

QPixmap cachedScaledPixmap(const QString &path, const QSize &size, double ratio, bool smooth)
{
    if (size.width() <= 0 || size.height() <= 0)
        return QPixmap();
    const int deviceW = roundHalfUp(size.width() * ratio);
    const int deviceH = roundHalfUp(size.height() * ratio);
    if (deviceW <= 0 || deviceH <= 0)
        return QPixmap();
    // The ratio is part of the key because 100 device pixels at ratio 1 and at ratio 2 are
    // different logical sizes.
    const QString key = path + QLatin1Char('#') + QString::number(deviceW) + QLatin1Char('x') +
                        QString::number(deviceH) + QLatin1Char('@') + QString::number(ratio, 'f', 3) +
                        QLatin1Char(smooth ? 's' : 'f');
    PixmapCache &cache = pixmapCache();
    if (const QPixmap *hit = cache.entries.object(key)) {
        if (!hit->isNull())
            return *hit;
    }
    QImage image;
    ++cache.decodes;
    if (!image.load(path))
        return QPixmap();
    QPixmap scaled = QPixmap::fromImage(image.scaled(
        deviceW, deviceH, Qt::KeepAspectRatio, smooth ? Qt::SmoothTransformation : Qt::FastTransformation));
    scaled.setDevicePixelRatio(ratio);
    // A pixmap larger than the whole bound is returned without being kept.
    const int cost = pixmapBytes(scaled);
    // The cache owns the copy it is given and may delete it on a later insert, so callers receive
    // a QPixmap by value.
    if (cost <= cache.entries.maxCost())
        cache.entries.insert(key, new QPixmap(scaled), cost);
    return scaled;
}

void setLabelImage(QLabel *label, const QString &path)
{
    if (!label)
        return;
    label->setScaledContents(false);
    QSize target = label->size();
    // A label that has not been laid out may have no size yet; its minimum size stands in.
    if (target.width() <= 0 || target.height() <= 0)
        target = label->minimumSize();
    if (target.width() <= 0 || target.height() <= 0)
        return;
    const double labelRatio = label->devicePixelRatioF();
    const double ratio = labelRatio > 1.0 ? labelRatio : 1.0;
    // A 220 x 220 target is exactly 48400 and gets the smooth filter.
    const bool smooth = qint64(target.width()) * target.height() >= 48400;
    const QPixmap pixmap = cachedScaledPixmap(path, target, ratio, smooth);
    if (!pixmap.isNull())
        label->setPixmap(pixmap);
}

void setScaledPixmapCacheLimit(qint64 bytes)
{
    pixmapCache().entries.setMaxCost(int(qBound<qint64>(1, bytes, INT_MAX)));
}

qint64 scaledPixmapCacheBytes()
{
    return pixmapCache().entries.totalCost();
}

int scaledPixmapDecodeCount()
{
    return pixmapCache().decodes;
}

void clearScaledPixmapCache()
{
    pixmapCache().entries.clear();
}

QStringList scaledPixmapCacheKeys()
{
    return pixmapCache().entries.keys();
}

QLabel *addThumbImage(QFrame *thumb, int margin, const QString &objectName)
{
    auto *thumbLayout = new QVBoxLayout(thumb);
    thumbLayout->setContentsMargins(margin, margin, margin, margin);
    thumbLayout->setSpacing(0);
    auto *image = new QLabel(thumb);
    image->setObjectName(objectName);
    image->setAlignment(Qt::AlignCenter);
    image->setScaledContents(false);
    thumbLayout->addWidget(image, 0, Qt::AlignCenter);
    return image;
}
