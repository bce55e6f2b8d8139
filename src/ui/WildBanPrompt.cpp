/*
 * Builds the wildcard ban dialog: a combo box choosing which end of a name must match, a text box
 * prefilled with the given pattern, and Ban and Cancel buttons. The combo's item data, not its
 * visible label, is what position() returns, and pattern() returns the box's text as it stands.
 * Ban is only enabled while the text box holds something.
 */
#include "ui/WildBanPrompt.h"

#include "ui/Look.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

WildBanPrompt::WildBanPrompt(const QString& pattern, QWidget* parent)
    : QDialog(parent), m_pattern(new QLineEdit(pattern, this)), m_end(new QComboBox(this)),
      m_buttons(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this))
{
    setObjectName(QStringLiteral("WildBanPrompt"));
    setWindowTitle(QStringLiteral("Wildcard ban"));
    Look::blackWindow(this);
    Look::blackTextBox(m_pattern);
    m_pattern->setObjectName(QStringLiteral("txtPattern"));
    m_end->setObjectName(QStringLiteral("cboEnd"));
    // The first item is the default, so an unchanged dialog gives "Right".
    m_end->addItem(QStringLiteral("names starting with"), QStringLiteral("Right"));
    m_end->addItem(QStringLiteral("names ending with"), QStringLiteral("Left"));
    m_buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("&Ban"));

    auto* form = new QFormLayout(this);
    auto* intro = new QLabel(QStringLiteral("Ban every listed user with"), this);
    Look::label(intro, Palette::White);
    form->addRow(intro);
    form->addRow(m_end);
    form->addRow(m_pattern);
    form->addRow(m_buttons);

    // An empty pattern would match every name in the channel.
    auto updateOk = [this] {
        m_buttons->button(QDialogButtonBox::Ok)->setEnabled(!m_pattern->text().isEmpty());
    };
    connect(m_pattern, &QLineEdit::textChanged, this, updateOk);
    // Called once directly so Ban starts disabled when the constructor gets an empty pattern;
    // textChanged fires only on later edits.
    updateOk();
    connect(m_buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Selecting the whole prefilled pattern lets the first keystroke replace it.
    m_pattern->selectAll();
    m_pattern->setFocus();
}

QString WildBanPrompt::pattern() const
{
    return m_pattern->text();
}

QString WildBanPrompt::position() const
{
    // Returns the "Right" or "Left" string stored with the chosen item.
    return m_end->currentData().toString();
}
