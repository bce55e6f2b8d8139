#pragma once

#include "ui/SettingsDialog.h"

#include <array>
#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class ProtectionScreening;

// The moderation dialog: a modeless tool window over the loaded [Mod] settings, which the
// screening reads at every event. Edits are in force at once; the spam limit the screening
// fills in shows here. "&Done" writes and unloads, the close box unloads. Below the
// switches, the protection limits (TalkFlood, RepeatFlood, JoinFlood, LockdownMinutes): a
// typed value that means nothing is not put in force, and the reason shows under them. A
// lockdown the bot started shows as a ticked "Protection" with a note; unticking ends it.
// objectName: frmMod (the button cmdDone).
class ModerationDialog
    : public SettingsDialog<ModSettings, &LiveSettings::saveMod, &LiveSettings::unloadMod>
{
    Q_OBJECT
public:
    ModerationDialog(LiveSettings& live, ErrorReporter reportError, QWidget* parent = nullptr);
    ~ModerationDialog() override;

    QCheckBox* checkBox(ModSettings::Switch s) const { return m_boxes[s]; }
    QLineEdit* txtSpamCount() const { return m_txtSpamCount; }
    QPushButton* doneButton() const { return m_cmdDone; }
    QLineEdit* limitBox(ModSettings::Limit l) const { return m_limits[l]; }
    QLabel* refusalLabel() const { return m_lblRefused; }
    QLabel* lockdownNote() const { return m_lblLockdown; }

    // The running lockdown, for the bot's own one; without it the box shows the switch only.
    void setProtection(ProtectionScreening* protection);

private:
    void refresh();
    void limitEdited(ModSettings::Limit l, const QString& text);
    void limitFinished(ModSettings::Limit l);

    ProtectionScreening* m_protection = nullptr;
    std::array<QCheckBox*, ModSettings::SwitchCount> m_boxes{};
    std::array<QLineEdit*, ModSettings::LimitCount> m_limits{};
    // The value in force when typing in a box began, back in force if the box is left
    // with a refused value (a sound prefix of it, "5:9000" of "5:90000", was in force).
    std::array<std::optional<QString>, ModSettings::LimitCount> m_beforeTyping;
    QLabel* m_lblRefused = nullptr;
    QLabel* m_lblLockdown = nullptr;
    QLineEdit* m_txtSpamCount = nullptr;
    QPushButton* m_cmdDone = nullptr;
};
