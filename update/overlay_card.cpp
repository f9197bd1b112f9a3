#include "overlay_card.h"

#include <QPalette>
#include <QWidget>

#include <algorithm>

namespace overlaycard {

QString sharedRules()
{
    return QStringLiteral(
        "#aboutFloatingPanel { background: rgb(237, 240, 247); border: 1px solid rgba(200, 204, 214, 230);"
        " border-radius: 12px; }\n"
        "QLabel#aboutDialogTitle { font-family: \"Segoe UI\", \"Microsoft YaHei UI\", \"Microsoft YaHei\","
        " sans-serif; color: #2c323c; font-size: 13pt; font-weight: 600; }\n"
        "QPushButton#aboutDialogCloseBtn { border: 1px solid rgba(200, 204, 214, 200); border-radius: 6px;"
        " background: rgba(255, 255, 255, 220); color: #4a5568; font-size: 14pt; font-weight: 600; }\n"
        "QPushButton#aboutDialogCloseBtn:hover { background: rgba(255, 240, 240, 250);"
        " border-color: rgba(220, 160, 160, 200); }\n"
        "QFrame#aboutDialogContentPane { background: rgb(255, 255, 255); border: 1px solid rgba(200, 204, 214, 220);"
        " border-radius: 10px; }\n");
}

void setUpVeil(QWidget *overlay)
{
    overlay->setAttribute(Qt::WA_StyledBackground, true);
    overlay->setAutoFillBackground(true);
    QPalette palette = overlay->palette();
    palette.setBrush(QPalette::All, QPalette::Window, QColor(0, 0, 0, 100));
    overlay->setPalette(palette);
    overlay->hide();
}

int cardWidth(int parentWidth)
{
    return std::clamp(parentWidth - 48, 280, 440);
}

void fitCardWidth(QWidget *card, int parentWidth)
{
    card->setFixedWidth(cardWidth(parentWidth));
    card->setMinimumHeight(0);
    card->setMaximumHeight(16777215);
    card->resize(card->sizeHint());
}

int centredOffset(int parentExtent, int cardExtent)
{
    return std::max(0, (parentExtent - cardExtent) / 2);
}

} // namespace overlaycard
