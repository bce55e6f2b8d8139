#pragma once

#include "settings/DialogSettings.h"

#include <QWidget>

#include <array>
#include <functional>

class LiveSettings;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The setup dialog: a modeless tool window over the loaded [Main] settings. Every edit goes
// to the settings at once, so the bot uses it before it is saved; changes the bot makes
// (Connect unticking "Bot Plug") show here. "&Save" writes and unloads, "&Cancel" and the
// close box unload; once the settings are unloaded the window goes.
class frmSetup : public QWidget
{
    Q_OBJECT
public:
    using ErrorReporter = std::function<void(QWidget* parent, const QString& reason)>;

    frmSetup(LiveSettings& live, ErrorReporter reportError, QWidget* parent = nullptr);
    ~frmSetup() override;

    bool isBound() const { return m_settings != nullptr; }

    QLineEdit* textBox(SetupSettings::Field field) const { return m_boxes[field]; }
    QLineEdit* txtTrigger() const { return m_boxes[SetupSettings::Trigger]; }
    QCheckBox* chkPlug() const { return m_chkPlug; }
    QPushButton* Command1() const { return m_save; }
    QPushButton* Command2() const { return m_cancel; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void refresh();
    void save();
    void detach();

    LiveSettings& m_live;
    SetupSettings* m_settings;
    ErrorReporter m_reportError;
    std::array<QLineEdit*, SetupSettings::FieldCount> m_boxes{};
    QCheckBox* m_chkPlug = nullptr;
    QPushButton* m_save = nullptr;
    QPushButton* m_cancel = nullptr;
};
