#pragma once

#include <QDialog>

class QComboBox;
class QDialogButtonBox;
class QLineEdit;

// Asks which names to ban: those starting with a text, or those ending with it. The
// choice maps to the wildcard ban's end: starting with → "Right", ending with → "Left".
class WildBanPrompt : public QDialog
{
    Q_OBJECT
public:
    explicit WildBanPrompt(const QString& pattern, QWidget* parent = nullptr);

    QString pattern() const;
    QString position() const;

    QLineEdit* patternBox() const { return m_pattern; }
    QComboBox* endBox() const { return m_end; }
    QDialogButtonBox* buttons() const { return m_buttons; }

private:
    QLineEdit* m_pattern;
    QComboBox* m_end;
    QDialogButtonBox* m_buttons;
};
