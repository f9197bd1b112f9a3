/*
 * Paints a ring, with a dot inside when checked, and puts it on a button as its icon. The icon
 * doesn't follow later toggles, so refreshSelectIcon must run after each change.
 */
#include "pages/select_icons.h"

#include <QAbstractButton>
#include <QPainter>
#include <QPen>
#include <QPixmap>

namespace {
QIcon paintSelectIcon(bool checked)
{
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QColor accent(79, 147, 240, checked ? 255 : 190);
    QPen pen(accent, 2.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // The 2 px pen straddles the edge, so the ring spans 1 to 31 and isn't clipped.
    painter.drawEllipse(QRectF(2, 2, 28, 28));
    if (checked) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(accent);
        painter.drawEllipse(QRectF(9, 9, 14, 14));
    }
    painter.end();
    return QIcon(pixmap);
}
} // namespace

QIcon checkedSelectIcon()
{
    return paintSelectIcon(true);
}

QIcon uncheckedSelectIcon()
{
    return paintSelectIcon(false);
}

void refreshSelectIcon(QAbstractButton *button)
{
    if (button)
        button->setIcon(button->isChecked() ? checkedSelectIcon() : uncheckedSelectIcon());
}
