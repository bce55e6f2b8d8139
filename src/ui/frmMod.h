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

// The moderation dialog: a modeless tool window over the loaded [Mod] settings, which the
// screening reads at every event. Edits are in force at once; the spam limit the screening
// fills in shows here. "&Done" writes and unloads, the close box unloads. "PhraseBan" and
// "Protection" act on nothing in the channel, so they are shown greyed and cannot be changed.
class frmMod : public QWidget
{
    Q_OBJECT
public:
    using ErrorReporter = std::function<void(QWidget* parent, const QString& reason)>;

    frmMod(LiveSettings& live, ErrorReporter reportError, QWidget* parent = nullptr);
    ~frmMod() override;

    bool isBound() const { return m_settings != nullptr; }

    QCheckBox* checkBox(ModSettings::Switch s) const { return m_boxes[s]; }
    QLineEdit* txtSpamCount() const { return m_txtSpamCount; }
    QPushButton* cmdDone() const { return m_cmdDone; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void refresh();
    void done();
    void detach();

    LiveSettings& m_live;
    ModSettings* m_settings;
    ErrorReporter m_reportError;
    std::array<QCheckBox*, ModSettings::SwitchCount> m_boxes{};
    QLineEdit* m_txtSpamCount = nullptr;
    QPushButton* m_cmdDone = nullptr;
};
