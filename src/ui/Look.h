#pragma once

#include "console/Palette.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QWidget;

// The bot's windows are black with white text; these helpers give each kind of control
// that look through its palette.
namespace Look {

void blackWindow(QWidget* widget);
void blackTextBox(QWidget* widget); // single-line boxes, lists and the console
void label(QLabel* label, Colour text, bool opaque = false);
void checkBox(QCheckBox* box);
void dialogFont(QWidget* dialog);

// A switch as stored: 0 unchecked, 1 checked, 2 greyed. The box takes the third state only
// while it holds a greyed value; once clicked it goes back to two states.
void setSwitch(QCheckBox* box, int value);
int switchValue(const QCheckBox* box);

// A box that accepts at most one typed character, yet shows a longer text put there by the
// program (a hand-edited settings file) whole.
void limitTypingToOneCharacter(QLineEdit* box);
void setLimitedText(QLineEdit* box, const QString& text);

} // namespace Look
