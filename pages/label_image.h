#pragma once

#include <QPixmap>
#include <QSize>
#include <QString>
#include <QStringList>

class QFrame;
class QLabel;

// The image at path scaled (aspect kept) to size logical pixels at the given device-pixel ratio, from a
// process-wide cache keyed by path, device size, ratio and filter. Null when the size is not positive
// or the file cannot be read; failures are not cached, so a later call tries again.
QPixmap cachedScaledPixmap(const QString &path, const QSize &size, double ratio, bool smooth);

// Shows the image at path in label, scaled to the label's size (or its minimum size); smooth filtering
// only for targets of at least 48 400 logical pixels. A label without a usable size or an image that
// does not load leaves the label unchanged.
void setLabelImage(QLabel *label, const QString &path);

// The picture label of a thumbnail frame: named objectName, centred in the frame inside `margin`
// pixels on every side, its image set by setLabelImage rather than stretched by the label.
QLabel *addThumbImage(QFrame *thumb, int margin, const QString &objectName);

// The cache is bounded by the bytes of the pixmaps it holds: an overlay re-renders its pictures at
// every new width while the user drags the window, and an unbounded cache would keep every size.
constexpr qint64 kScaledPixmapCacheDefaultBytes = 64ll * 1024 * 1024;
void setScaledPixmapCacheLimit(qint64 bytes);
qint64 scaledPixmapCacheBytes();
// Number of image files decoded so far by cachedScaledPixmap (so tests can see cache hits).
int scaledPixmapDecodeCount();
void clearScaledPixmapCache();
// Keys of the pictures held now (path#WxH@ratio then s or f), for diagnostics and tests.
QStringList scaledPixmapCacheKeys();
