#pragma once

#include "ui/SettingsDialog.h"

#include <array>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The setup dialog over the loaded [Main] settings. Every edit is in force at once, so the
// bot uses it before it is saved; changes the bot makes (Connect unticking "Bot Plug") show
// here. "&Save" writes and unloads, "&Cancel" and the close box unload. objectName: frmSetup
// (the buttons Command1 and Command2).
class SetupDialog
    : public SettingsDialog<SetupSettings, &LiveSettings::saveSetup, &LiveSettings::unloadSetup>
{
    Q_OBJECT
public:
    SetupDialog(LiveSettings& live, ErrorReporter reportError, QWidget* parent = nullptr);
    ~SetupDialog() override;

    QLineEdit* textBox(SetupSettings::Field field) const { return m_boxes[field]; }
    QLineEdit* txtTrigger() const { return m_boxes[SetupSettings::Trigger]; }
    QCheckBox* chkPlug() const { return m_chkPlug; }
    QCheckBox* chkReconnect() const { return m_chkReconnect; }
    QCheckBox* chkLog() const { return m_chkLog; }
    QCheckBox* chkPace() const { return m_chkPace; }
    QPushButton* saveButton() const { return m_save; }
    QPushButton* cancelButton() const { return m_cancel; }

private:
    void refresh();

    std::array<QLineEdit*, SetupSettings::FieldCount> m_boxes{};
    QCheckBox* m_chkPlug = nullptr;
    QCheckBox* m_chkReconnect = nullptr;
    QCheckBox* m_chkLog = nullptr;
    QCheckBox* m_chkPace = nullptr;
    QPushButton* m_save = nullptr;
    QPushButton* m_cancel = nullptr;
};
