#pragma once

#include <QString>

class QEvent;
class QFrame;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QShortcut;
class QVBoxLayout;
class QWidget;

// What the about overlay and the two update overlays share: the dimmed veil, the card look and the
// card's width rule.
namespace overlaycard {

// The rules of the card, its title, its × button and its content pane, written with the font list
// of pages/ui_font.h so that applying the sheet puts the UI language's fonts in.
QString sharedRules();

// The rules of the wide blue main button (object name "aboutCheckUpdateBtn") of the about and
// message cards.
QString mainButtonRules();

// A hidden veil over the parent that dims what lies below (black, alpha 100 of 255).
void setUpVeil(QWidget *overlay);

// Card width for a parent `parentWidth` wide: 48 px of margin, kept within [280, 440].
int cardWidth(int parentWidth);

// Fixed width for the parent, free height, resized to its size hint.
void fitCardWidth(QWidget *card, int parentWidth);

// Top-left corner that centres a card of that size, never left of or above the parent's corner.
int centredOffset(int parentExtent, int cardExtent);

// The parts every card starts with, in the order they are built (which is also their focus order).
struct Card
{
    QWidget *panel = nullptr;
    QVBoxLayout *layout = nullptr;
    QLabel *title = nullptr;
    QPushButton *closeX = nullptr;
    QFrame *content = nullptr;
};

// How the × button sits beside the title: at the row's top, or in a row centred as a whole.
enum class CloseButtonPlace
{
    Top,
    CentredRow
};

// Builds the card on `overlay`: its panel, the title row with the × button and the content pane
// (added with stretch 1; its layout is the caller's). The overlay starts watching its own mouse
// presses, for outsideClick().
Card buildCard(QWidget *overlay, CloseButtonPlace place);

// A selectable word-wrapped text filling `content` from the top, above a stretch.
QLabel *addTextPane(QFrame *content);

// The card's one wide default button, centred in a row of its own at the card's foot.
QPushButton *addMainButton(Card &card, const QString &objectName);

// Escape anywhere on the overlay; the caller connects what closing means for it.
QShortcut *addEscape(QWidget *overlay);

// True for a left press on the veil outside the card.
bool outsideClick(QWidget *panel, QEvent *event);

// Tab and Backtab on a modal overlay: the next (or previous) focusable widget inside it, never one
// of the window beneath, whose buttons stay live under the veil; true, the key is used. False once
// the overlay is hidden: hiding it asks it to pass its focus on, and the caller must then let the
// focus leave (the base class's move), or the focus stays on a hidden button for good.
bool moveFocusWithin(QWidget *overlay, bool next);

// The window's own resize handling runs after an overlay's filter and raises its side panels; the
// veil goes back on top once that is done.
void raiseAfterHostResize(QWidget *overlay);

} // namespace overlaycard
