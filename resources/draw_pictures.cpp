// Draws the application's pictures: the window icon, the splash screen and the device and material
// pictures of the catalogs. Run it again after changing a drawing:
//   g++ -std=c++17 -fPIC resources/draw_pictures.cpp $(pkg-config --cflags --libs Qt5Gui) -o /tmp/draw
//   QT_QPA_PLATFORM=offscreen /tmp/draw resources
// It is not part of the build: the pictures are committed, so building needs no display.

#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>
#include <cstdio>
#include <random>

namespace {

const QColor accent(79, 147, 240);
const QColor accentDark(47, 110, 196);
const QColor ink(44, 50, 60);

// A new QImage holds uninitialised pixels, so it is cleared here; otherwise the areas a drawing
// leaves free would show leftovers.
QImage canvas(int w, int h)
{
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// The format is passed explicitly and does not depend on the extension of the path. The directory
// has to exist already, which main sees to. A failure is printed and returned, so the caller can
// go on with the next picture.
bool save(const QImage &image, const QString &path, const char *format = "png")
{
    QImageWriter writer(path, format);
    if (!writer.write(image)) {
        std::fprintf(stderr, "cannot write %s: %s\n", qPrintable(path), qPrintable(writer.errorString()));
        return false;
    }
    return true;
}

// A stack of sintered layers seen from the side: the logo motif.
void drawLayerStack(QPainter &p, const QRectF &box, int layers)
{
    // A layer takes 1.6 layer heights, 1 for the bar and 0.6 for the gap below it, so the last bar
    // ends exactly at the top of the box. With 5 layers in a box 64 high, a bar is 8 high and the
    // pitch is 12.8.
    const double layerH = box.height() / (layers * 1.6);
    for (int i = 0; i < layers; ++i) {
        // The inset grows with the distance from layers / 2, which makes the sides uneven: of 5
        // layers the bottom one is inset by 4 % of the width, the third by 0.8 % and the top one
        // by 2.4 %.
        const double inset = box.width() * 0.08 * std::abs(i - layers / 2.0) / layers;
        const QRectF r(box.left() + inset, box.bottom() - (i + 1) * layerH * 1.6, box.width() - 2 * inset,
                       layerH);
        QLinearGradient g(r.topLeft(), r.bottomLeft());
        g.setColorAt(0, QColor(255, 255, 255, 250));
        g.setColorAt(1, QColor(210, 228, 252, 250));
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawRoundedRect(r, layerH / 2, layerH / 2);
    }
}

QImage drawIcon(int size)
{
    QImage image = canvas(size, size);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF tile(size * 0.04, size * 0.04, size * 0.92, size * 0.92);
    QLinearGradient g(tile.topLeft(), tile.bottomLeft());
    g.setColorAt(0, QColor(92, 158, 248));
    g.setColorAt(1, QColor(47, 106, 184));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawRoundedRect(tile, size * 0.2, size * 0.2);
    // The box runs from 0.24 to 0.76 of the size across and from 0.24 to 0.74 down. drawLayerStack
    // leaves the pen off, which keeps the spot below without an outline.
    drawLayerStack(p, tile.adjusted(size * 0.2, size * 0.2, -size * 0.2, -size * 0.22), 5);
    // The laser spot on the top layer.
    QRadialGradient spot(QPointF(size * 0.64, size * 0.3), size * 0.12);
    spot.setColorAt(0, QColor(255, 236, 150));
    spot.setColorAt(1, QColor(255, 170, 60, 0));
    p.setBrush(spot);
    p.drawEllipse(QPointF(size * 0.64, size * 0.3), size * 0.12, size * 0.12);
    return image;
}

QImage drawSplash()
{
    const int w = 720, h = 420;
    // Not cleared as in canvas(): the opaque gradient below covers every pixel.
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient bg(0, 0, 0, h);
    bg.setColorAt(0, QColor(248, 250, 254));
    bg.setColorAt(1, QColor(222, 232, 248));
    p.fillRect(image.rect(), bg);
    // Hatch lines across the lower half, as a slice layer shows them.
    p.setPen(QPen(QColor(79, 147, 240, 40), 2));
    // Each line runs 252 to the right while rising from y 420 to y 168. Starting at -h puts the
    // first ones wholly outside, so the slanted lines fill the left edge without a gap.
    for (int x = -h; x < w; x += 18)
        p.drawLine(QPointF(x, h), QPointF(x + h * 0.6, h * 0.4));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 200));
    p.drawRoundedRect(QRectF(60, 110, 600, 200), 24, 24);
    // In a card 200 high, an icon of 136 at y 142 leaves 32 above and below, the same as its left
    // margin.
    const QImage icon = drawIcon(136);
    p.drawImage(QPointF(92, 142), icon);
    QFont title(QStringLiteral("DejaVu Sans"));
    title.setPixelSize(52);
    title.setBold(true);
    p.setFont(title);
    p.setPen(ink);
    p.drawText(QRectF(258, 150, 400, 70), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("SINTERDESK"));
    QFont sub(QStringLiteral("DejaVu Sans"));
    sub.setPixelSize(20);
    p.setFont(sub);
    p.setPen(QColor(74, 85, 104));
    p.drawText(QRectF(262, 222, 400, 40), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Powder-bed build preparation"));
    p.setPen(QColor(120, 130, 150));
    sub.setPixelSize(15);
    p.setFont(sub);
    p.drawText(QRectF(0, h - 44, w - 24, 30), Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("v1.0.0"));
    return image;
}

// A printer cabinet: body, build window with a part on the plate, control panel. `trim` tints the
// hood and stripe, `wide` makes the larger models broader, `tall` the taller ones.
QImage drawDevice(const QColor &trim, double wide, double tall, bool kit)
{
    const int w = 480, h = 360;
    QImage image = canvas(w, h);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const double bw = 200 * wide, bh = 230 * tall;
    // The base stays at y 320 whatever the height, so all cabinets stand on one floor and grow
    // upwards. With wide 1.3 and tall 1.12 the body is 260 by 257.6 and starts at x 110, y 62.4.
    const QRectF body((w - bw) / 2, h - 40 - bh, bw, bh);
    // Floor shadow.
    QRadialGradient shadow(QPointF(w / 2.0, h - 36), bw * 0.7);
    shadow.setColorAt(0, QColor(0, 0, 0, 60));
    shadow.setColorAt(1, QColor(0, 0, 0, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(shadow);
    // Drawn before the body, which then hides the part of the ellipse behind it.
    p.drawEllipse(QPointF(w / 2.0, h - 36), bw * 0.7, 16);

    QLinearGradient shell(body.topLeft(), body.topRight());
    shell.setColorAt(0, QColor(236, 239, 245));
    shell.setColorAt(0.5, QColor(250, 251, 253));
    shell.setColorAt(1, QColor(214, 219, 228));
    p.setBrush(shell);
    p.setPen(QPen(QColor(170, 178, 192), 2));
    p.drawRoundedRect(body, 14, 14);
    if (!kit) {
        // Top hood in the trim colour.
        p.setPen(Qt::NoPen);
        p.setBrush(trim);
        QPainterPath hood;
        hood.addRoundedRect(QRectF(body.left(), body.top(), body.width(), 26), 12, 12);
        p.drawPath(hood);
    }
    // Build window.
    const QRectF window(body.left() + bw * 0.14, body.top() + bh * 0.2, bw * 0.72, bh * 0.44);
    QLinearGradient glass(window.topLeft(), window.bottomLeft());
    glass.setColorAt(0, QColor(60, 72, 92));
    glass.setColorAt(1, QColor(28, 34, 46));
    p.setBrush(glass);
    p.setPen(QPen(QColor(120, 128, 142), 2));
    p.drawRoundedRect(window, 8, 8);
    // Powder bed and a part being built, lit by the laser.
    const QRectF bed(window.left() + 12, window.bottom() - 26, window.width() - 24, 14);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(226, 222, 210));
    p.drawRect(bed);
    p.setBrush(QColor(255, 250, 236));
    p.drawRect(QRectF(bed.center().x() - 22, bed.top() - 18, 44, 18));
    p.setPen(QPen(QColor(255, 120, 60, 220), 2));
    p.drawLine(QPointF(window.center().x(), window.top() + 6),
               QPointF(bed.center().x() + 10, bed.top() - 18));
    // Control panel and trim stripe.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(40, 46, 58));
    p.drawRoundedRect(QRectF(body.right() - bw * 0.3, body.top() + bh * 0.72, bw * 0.18, bh * 0.1), 4, 4);
    p.setBrush(trim);
    p.drawRect(QRectF(body.left() + 10, body.bottom() - 20, body.width() - 20, 6));
    if (kit) {
        // An open frame: corner posts drawn over the cabinet.
        p.setPen(QPen(trim.darker(130), 6, Qt::SolidLine, Qt::RoundCap));
        // The inset of 6 keeps the posts inside the body outline, as their stroke reaches 3 to
        // each side.
        p.drawLine(body.topLeft() + QPointF(6, 6), body.bottomLeft() + QPointF(6, -6));
        p.drawLine(body.topRight() + QPointF(-6, 6), body.bottomRight() + QPointF(-6, -6));
        p.drawLine(body.topLeft() + QPointF(6, 6), body.topRight() + QPointF(-6, 6));
    }
    return image;
}

QImage drawCustomDevice()
{
    QImage image = drawDevice(QColor(150, 158, 172), 1.0, 1.0, false);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // A spanner over the cabinet: a machine of the user's own measures.
    p.translate(330, 110);
    // Translating first makes (330, 110) the pivot; in the other order the offset would be rotated
    // too. The negative angle turns anticlockwise on screen and swings the handle to the lower
    // right.
    p.rotate(-40);
    p.setPen(Qt::NoPen);
    p.setBrush(accent);
    p.drawRoundedRect(QRectF(-8, -10, 16, 110), 8, 8);
    QPainterPath head;
    head.addEllipse(QPointF(0, -18), 26, 26);
    QPainterPath jaw;
    // The slot reaches above the head (y -50 against -44), which opens it at the top, and stops at
    // -16, before the handle begins at -10.
    jaw.addRect(QRectF(-9, -50, 18, 34));
    p.drawPath(head.subtracted(jaw));
    return image;
}

// A heap of powder with a few grains in front, tinted by material.
QImage drawMaterial(const QString &name, const QColor &powder, unsigned seed)
{
    const int w = 480, h = 360;
    QImage image = canvas(w, h);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath heap;
    heap.moveTo(60, 290);
    heap.cubicTo(140, 120, 340, 120, 420, 290);
    heap.closeSubpath();
    QLinearGradient g(0, 140, 0, 290);
    g.setColorAt(0, powder.lighter(125));
    g.setColorAt(1, powder.darker(115));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawPath(heap);
    // A fixed seed gives the same generator sequence on each run, so drawing again does not
    // shuffle the grains.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> ux(80, 400), uy(200, 300), ur(2, 5);
    for (int i = 0; i < 70; ++i) {
        const QPointF c(ux(rng), uy(rng));
        // Keeps grains inside the heap and those low enough to lie in front of it; (90, 210) is
        // beside the heap and above y 285, so it is dropped. A dropped grain draws no radii, so
        // changing this test also changes the random numbers of the grains after it.
        if (!heap.contains(c) && c.y() < 285)
            continue;
        p.setBrush(i % 3 ? powder.lighter(140) : powder.darker(125));
        p.drawEllipse(c, ur(rng), ur(rng));
    }
    // The dish it lies in.
    p.setBrush(QColor(120, 128, 142));
    p.drawRoundedRect(QRectF(40, 288, 400, 16), 8, 8);
    if (!name.isEmpty()) {
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(34);
        font.setBold(true);
        p.setFont(font);
        // Lightness is the mean of the largest and smallest channel: PA12 (236 and 222) gives 229
        // and dark text, PA11 (196 and 140) gives 168 and near-white text.
        p.setPen(powder.lightness() > 170 ? ink : QColor(255, 255, 255, 235));
        p.drawText(QRectF(0, 200, w, 60), Qt::AlignCenter, name);
    }
    return image;
}

QImage drawCustomMaterial()
{
    // The empty name leaves the label out, and the plus sign drawn below takes its place.
    QImage image = drawMaterial(QString(), QColor(176, 184, 198), 7);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(accentDark, 10, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(240, 170), QPointF(240, 250));
    p.drawLine(QPointF(200, 210), QPointF(280, 210));
    return image;
}

} // namespace

int main(int argc, char **argv)
{
    // Has to exist before any text is drawn, since Qt's fonts need a QGuiApplication.
    QGuiApplication app(argc, argv);
    const QString root = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("resources");
    // The image writer creates no directories. One that cannot be made shows up below as a failed
    // save.
    for (const char *sub : {"app", "splash", "device", "material"})
        QDir(root).mkpath(QString::fromLatin1(sub));
    struct Picture
    {
        const char *path;
        QImage image;
    };
    const Picture pictures[] = {
        {"/splash/welcome.png", drawSplash()},
        {"/device/M-240.png", drawDevice(QColor(79, 147, 240), 0.95, 0.95, false)},
        {"/device/T-300-LX.png", drawDevice(QColor(38, 166, 154), 1.3, 1.12, false)},
        {"/device/ARCLINE-MINI.png", drawDevice(QColor(239, 108, 0), 0.8, 0.8, false)},
        {"/device/ARCLINE-KIT.png", drawDevice(QColor(239, 108, 0), 0.95, 0.9, true)},
        {"/device/custom-machine.png", drawCustomDevice()},
        {"/material/PA12.png", drawMaterial(QStringLiteral("PA12"), QColor(236, 232, 222), 1)},
        {"/material/PA12-L.png", drawMaterial(QStringLiteral("PA12-L"), QColor(214, 206, 186), 2)},
        {"/material/PA11.png", drawMaterial(QStringLiteral("PA11"), QColor(196, 176, 140), 3)},
        {"/material/TPU.png", drawMaterial(QStringLiteral("TPU"), QColor(120, 150, 190), 4)},
        {"/material/custom-material.png", drawCustomMaterial()},
    };
    bool ok = save(drawIcon(128), root + QStringLiteral("/app/ico-logo.ico"), "ico");
    for (const Picture &picture : pictures)
        ok = save(picture.image, root + QString::fromLatin1(picture.path)) && ok;
    return ok ? 0 : 1;
}
