#pragma once

#include "ui/SettingsDialog.h"

#include <array>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The moderation dialog: a modeless tool window over the loaded [Mod] settings, which the
// screening reads at every event. Edits are in force at once; the spam limit the screening
// fills in shows here. "&Done" writes and unloads, the close box unloads. "PhraseBan" and
// "Protection" act on nothing in the channel, so they are shown greyed and cannot be changed.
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

private:
    void refresh();

    std::array<QCheckBox*, ModSettings::SwitchCount> m_boxes{};
    QLineEdit* m_txtSpamCount = nullptr;
    QPushButton* m_cmdDone = nullptr;
};
