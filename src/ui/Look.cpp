/*
 * Gives controls the program's black-and-white look by editing their palettes. The three colours
 * are converted from Palette once, when the program starts. The text-box and check-box helpers set
 * the Active, Inactive and Disabled groups so that disabled text turns grey. The switch helpers
 * map a stored 0/1/2 value to a check state and back. The one-character helpers let a box keep a
 * longer program-set text while typing can only shorten it.
 */
#include "ui/Look.h"

#include <QCheckBox>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>

namespace Look {

namespace {

const QColor black = toQColor(Palette::Black);
const QColor white = toQColor(Palette::White);
const QColor greyed = toQColor(Palette::Grey);

} // namespace

void blackWindow(QWidget* widget)
{
    QPalette p = widget->palette();
    p.setColor(QPalette::Window, black);
    p.setColor(QPalette::WindowText, white);
    widget->setPalette(p);
    widget->setAutoFillBackground(true);
}

void blackTextBox(QWidget* widget)
{
    QPalette p = widget->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        p.setColor(group, QPalette::Base, black);
        // The frame line is drawn a shade darker than the window colour; on a black window
        // it would vanish.
        p.setColor(group, QPalette::Window, greyed);
        p.setColor(group, QPalette::Text, group == QPalette::Disabled ? greyed : white);
        p.setColor(group, QPalette::WindowText, white);
    }
    widget->setPalette(p);
}

void label(QLabel* label, Colour text, bool opaque)
{
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, toQColor(text));
    p.setColor(QPalette::Window, black);
    label->setPalette(p);
    label->setAutoFillBackground(opaque);
}

void checkBox(QCheckBox* box)
{
    QPalette p = box->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const bool disabled = group == QPalette::Disabled;
        p.setColor(group, QPalette::Window, black);
        p.setColor(group, QPalette::WindowText, disabled ? greyed : white);
        p.setColor(group, QPalette::Base, black);
        p.setColor(group, QPalette::Text, disabled ? greyed : white);
        p.setColor(group, QPalette::Button, black);
        p.setColor(group, QPalette::ButtonText, disabled ? greyed : white);
    }
    box->setPalette(p);
    // The black window shows through.
    box->setAutoFillBackground(false);
}

void dialogFont(QWidget* dialog)
{
    // The dialogs' controls are sized for a small 8-point face.
    QFont font = dialog->font();
    font.setPointSizeF(8);
    dialog->setFont(font);
}

void setSwitch(QCheckBox* box, int value)
{
    // Any value other than 1 or 2 shows as unchecked.
    if (value == 2) {
        box->setTristate(true);
        box->setCheckState(Qt::PartiallyChecked);
        return;
    }
    box->setTristate(false);
    box->setCheckState(value == 1 ? Qt::Checked : Qt::Unchecked);
}

int switchValue(const QCheckBox* box)
{
    switch (box->checkState()) {
    case Qt::Checked:
        return 1;
    case Qt::PartiallyChecked:
        return 2;
    case Qt::Unchecked:
        break;
    }
    return 0;
}

void limitTypingToOneCharacter(QLineEdit* box)
{
    box->setMaxLength(1);
    // Typing may shorten a longer text, never lengthen anything beyond one character.
    QObject::connect(box, &QLineEdit::textChanged, box, [box](const QString& text) {
        // The limit follows the current length. A program-set "abc" allows three characters,
        // deleting one drops the limit to two, and an emptied box falls back to one.
        box->setMaxLength(std::max<int>(1, int(text.size())));
    });
}

void setLimitedText(QLineEdit* box, const QString& text)
{
    if (box->text() == text)
        return;
    // The limit is raised before setText, because QLineEdit cuts any text it is given to its
    // current maximum length.
    box->setMaxLength(std::max<int>(1, int(text.size())));
    box->setText(text);
}

} // namespace Look
