/*
 * Builds a translucent veil and a card on it from plain Qt widgets, then keeps mouse and keyboard
 * handling inside that overlay. The style rules find their widgets by object name, so a name and
 * its selector have to change together. No state is kept here: the widgets belong to the overlay
 * through Qt parenting, and callers hold plain pointers to them. buildCard comes first, since the
 * text pane and main button go into the parts it returns, and fitCardWidth measures whatever the
 * card holds when it is called.
 */
#include "overlay_card.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QMouseEvent>
#include <QPalette>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>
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
        "QFrame#aboutDialogContentPane { background: rgb(255, 255, 255); border: 1px solid rgba(200, 204, "
        "214, 220);"
        " border-radius: 10px; }\n");
}

QString mainButtonRules()
{
    // Qt counts min-width and min-height without the padding, so the button takes at least 240 + 2
    // * 36 = 312 px by 42 + 2 * 10 = 62 px.
    return QStringLiteral(
        "QPushButton#aboutCheckUpdateBtn { border: none; border-radius: 10px; padding: 10px 36px;"
        " min-height: 42px; min-width: 240px; background: qlineargradient(x1:0, y1:0, x2:0, y2:1,"
        " stop:0 #4f93f0, stop:1 #3d7fd8); color: #ffffff; font-size: 11pt; font-weight: 600;"
        " font-family: \"Segoe UI\", \"Microsoft YaHei UI\", \"Microsoft YaHei\", sans-serif; }\n"
        "QPushButton#aboutCheckUpdateBtn:hover { background: qlineargradient(x1:0, y1:0, x2:0, y2:1,"
        " stop:0 #5c9ef8, stop:1 #4a8be8); }\n"
        "QPushButton#aboutCheckUpdateBtn:pressed { background: qlineargradient(x1:0, y1:0, x2:0, y2:1,"
        " stop:0 #3d7fd8, stop:1 #2f6ab8); }\n");
}

void setUpVeil(QWidget *overlay)
{
    overlay->setAttribute(Qt::WA_StyledBackground, true);
    // A child widget fills itself with its palette's Window brush only when auto-fill is on;
    // without it the colour set below would not be painted.
    overlay->setAutoFillBackground(true);
    QPalette palette = overlay->palette();
    palette.setBrush(QPalette::All, QPalette::Window, QColor(0, 0, 0, 100));
    overlay->setPalette(palette);
    overlay->hide();
}

int cardWidth(int parentWidth)
{
    // A parent 400 wide gives 352, and 1000 gives 440. At 300 the lower bound wins over the
    // margin: 252 becomes 280.
    return std::clamp(parentWidth - 48, 280, 440);
}

void fitCardWidth(QWidget *card, int parentWidth)
{
    card->setFixedWidth(cardWidth(parentWidth));
    // Lifts any height limits set earlier, which would otherwise clamp the resize below; the width
    // stays fixed, so only the hint's height counts.
    card->setMinimumHeight(0);
    card->setMaximumHeight(16777215);
    card->resize(card->sizeHint());
}

int centredOffset(int parentExtent, int cardExtent)
{
    // Works on one axis at a time: 600 and 440 give 80, while 250 and 280 would give -15 and are
    // held at 0, so the excess runs off the far edge.
    return std::max(0, (parentExtent - cardExtent) / 2);
}

Card buildCard(QWidget *overlay, CloseButtonPlace place)
{
    // The overlay filters its own events, so they reach its eventFilter before its normal
    // handlers.
    overlay->installEventFilter(overlay);

    Card card;
    card.panel = new QWidget(overlay);
    card.panel->setObjectName(QStringLiteral("aboutFloatingPanel"));
    card.panel->setAttribute(Qt::WA_StyledBackground, true);
    card.layout = new QVBoxLayout(card.panel);
    card.layout->setContentsMargins(16, 16, 16, 16);
    card.layout->setSpacing(12);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(8);
    if (place == CloseButtonPlace::CentredRow)
        header->setAlignment(Qt::AlignVCenter);
    card.title = new QLabel(card.panel);
    card.title->setObjectName(QStringLiteral("aboutDialogTitle"));
    card.title->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    card.title->setContentsMargins(0, 0, 0, 0);
    card.closeX = new QPushButton(card.panel);
    card.closeX->setObjectName(QStringLiteral("aboutDialogCloseBtn"));
    card.closeX->setFixedSize(28, 28);
    card.closeX->setCursor(Qt::PointingHandCursor);
    header->addWidget(card.title, 1);
    header->addWidget(card.closeX, 0, place == CloseButtonPlace::Top ? Qt::AlignTop : Qt::Alignment());
    card.layout->addLayout(header);

    card.content = new QFrame(card.panel);
    card.content->setObjectName(QStringLiteral("aboutDialogContentPane"));
    card.content->setFrameShape(QFrame::NoFrame);
    card.content->setFrameShadow(QFrame::Plain);
    card.content->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    // Spare height goes to the pane, so rows added later stay at the foot at their natural height.
    card.layout->addWidget(card.content, 1);
    return card;
}

QLabel *addTextPane(QFrame *content)
{
    // A widget holds one layout, so content must not have one yet.
    auto *contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(16, 16, 16, 16);
    auto *text = new QLabel(content);
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    contentLayout->addWidget(text);
    contentLayout->addStretch();
    return text;
}

QPushButton *addMainButton(Card &card, const QString &objectName)
{
    auto *buttonRow = new QHBoxLayout;
    auto *button = new QPushButton(card.panel);
    button->setObjectName(objectName);
    button->setCursor(Qt::PointingHandCursor);
    button->setDefault(true);
    button->setAutoDefault(true);
    buttonRow->addStretch();
    buttonRow->addWidget(button);
    buttonRow->addStretch();
    card.layout->addLayout(buttonRow);
    return button;
}

QShortcut *addEscape(QWidget *overlay)
{
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), overlay);
    // Fires only while the focus is on the overlay or a descendant, leaving Escape alone elsewhere
    // in the window.
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    return escape;
}

bool outsideClick(QWidget *panel, QEvent *event)
{
    if (!panel || event->type() != QEvent::MouseButtonPress)
        return false;
    auto *press = static_cast<QMouseEvent *>(event);
    // Both sides must be in overlay coordinates: the panel is its direct child, and the event has
    // to be one delivered to the overlay itself.
    return press->button() == Qt::LeftButton && !panel->geometry().contains(press->pos());
}

bool moveFocusWithin(QWidget *overlay, bool next)
{
    if (!overlay->isVisible())
        return false;
    QWidget *start = QApplication::focusWidget();
    if (!start || !overlay->isAncestorOf(start))
        start = overlay;
    QWidget *w = start;
    // The focus chain is a ring through the whole window, so the walk passes over widgets beneath
    // the veil and ends when it is back at its start. With no other candidate the focus stays put
    // and the key still counts as used.
    for (;;) {
        w = next ? w->nextInFocusChain() : w->previousInFocusChain();
        if (!w || w == start)
            return true;
        if (overlay->isAncestorOf(w) && w->isVisible() && w->isEnabled() &&
            (w->focusPolicy() & Qt::TabFocus)) {
            w->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    }
}

void raiseAfterHostResize(QWidget *overlay)
{
    // A zero timer fires once control returns to the event loop. Naming the overlay as context
    // drops the call if it is destroyed first, and visibility is tested on firing because it may
    // have been hidden meanwhile.
    QTimer::singleShot(0, overlay, [overlay] {
        if (overlay->isVisible())
            overlay->raise();
    });
}

} // namespace overlaycard
