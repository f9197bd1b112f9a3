#pragma once

#include <QString>

class QWidget;

// What the about overlay and the two update overlays share: the dimmed veil, the card look and the
// card's width rule.
namespace overlaycard {

// The rules of the card, its title, its × button and its content pane, written with the font list
// of pages/ui_font.h so that applying the sheet puts the UI language's fonts in.
QString sharedRules();

// A hidden veil over the parent that dims what lies below (black, alpha 100 of 255).
void setUpVeil(QWidget *overlay);

// Card width for a parent `parentWidth` wide: 48 px of margin, kept within [280, 440].
int cardWidth(int parentWidth);

// Fixed width for the parent, free height, resized to its size hint.
void fitCardWidth(QWidget *card, int parentWidth);

// Top-left corner that centres a card of that size, never left of or above the parent's corner.
int centredOffset(int parentExtent, int cardExtent);

} // namespace overlaycard
