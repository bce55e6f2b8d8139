#pragma once

#include "settings/DialogSettings.h"
#include "ui/Look.h"

#include <QCloseEvent>
#include <QWidget>

#include <functional>

// What the setup and moderation dialogs share: a modeless tool window bound to one loaded
// settings object. Edits go to the settings at once; saving writes them and unloads them;
// cancelling or the close box unloads them; once they are unloaded the window goes.
//
// Settings is SetupSettings or ModSettings; Save and Unload are the LiveSettings members
// that write-and-unload and unload them.
template <typename Settings, bool (LiveSettings::*Save)(const WriteFailureHandler&),
          void (LiveSettings::*Unload)()>
class SettingsDialog : public QWidget
{
public:
    // Shows a key that could not be stored, with the reason.
    using ErrorReporter = std::function<void(QWidget* parent, const QString& reason)>;

    bool isBound() const { return m_settings != nullptr; }

protected:
    SettingsDialog(LiveSettings& live, Settings& settings, ErrorReporter reportError,
                   QWidget* parent)
        : QWidget(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                              Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
          m_live(live), m_settings(&settings), m_reportError(std::move(reportError))
    {
        Look::blackWindow(this);
        Look::dialogFont(this);
    }

    // Call once the controls exist: they follow the settings from now on, and the window
    // goes when the settings are unloaded.
    template <typename Dialog, typename Unloaded>
    void bind(void (Dialog::*refresh)(), Unloaded unloaded)
    {
        auto* self = static_cast<Dialog*>(this);
        (self->*refresh)();
        QObject::connect(m_settings, &Settings::changed, self, refresh);
        QObject::connect(&m_live, unloaded, this, [this] { detach(); });
    }

    // The settings while bound; null once they have been unloaded.
    Settings* settings() const { return m_settings; }

    void save()
    {
        if (!m_settings)
            return;
        (m_live.*Save)([this](const QString& key, const QString& reason) {
            if (m_reportError)
                m_reportError(this, key + QStringLiteral(": ") + reason);
        });
    }

    void unload() { (m_live.*Unload)(); }

    void closeEvent(QCloseEvent* event) override
    {
        event->accept();
        unload();
    }

private:
    void detach()
    {
        if (!m_settings)
            return;
        QObject::disconnect(m_settings, nullptr, this, nullptr);
        m_settings = nullptr;
        hide();
        deleteLater();
    }

    LiveSettings& m_live;
    Settings* m_settings;
    ErrorReporter m_reportError;
};
