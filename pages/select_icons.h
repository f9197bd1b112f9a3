#pragma once

#include <QIcon>

class QAbstractButton;

// The two states of the circular select button of the list cards.
QIcon checkedSelectIcon();
QIcon uncheckedSelectIcon();

// Gives the button the icon of its current checked state (nothing for a null button).
void refreshSelectIcon(QAbstractButton *button);
