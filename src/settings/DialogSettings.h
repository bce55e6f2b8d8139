#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <array>
#include <functional>
#include <memory>

class IniStore;

// Called once for each key whose write did not reach the file; the save goes on.
using WriteFailureHandler = std::function<void(const QString& key, const QString& reason)>;

// Keys and their values, in the order a save writes them.
using SettingsEntries = QList<std::pair<QString, QString>>;

// A check box's state read from its stored text: the leading number, rounded; anything
// that is not 0, 1 or 2 (only a hand-edited file holds such values) loads unchecked.
int checkStateFromText(const QString& text);

// The [Main] settings edited by the setup dialog. While loaded, this object is where the
// trigger, the master name and the plug switch live: every reader sees unsaved edits.
class SetupSettings : public QObject
{
    Q_OBJECT
public:
    enum Field
    {
        Username,
        Password,
        Server,
        Home,
        Client,
        CDKey,
        Master,
        Trigger,
        Bnls,
        FieldCount
    };

    QString text(Field field) const { return m_text[field]; }
    void setText(Field field, const QString& value);
    int plug() const { return m_plug; } // 0 unchecked, 1 checked, 2 greyed
    void setPlug(int state);
    // Reconnect after a lost session: 1 on, 0 off. Only "1" in the file is on.
    int reconnect() const { return m_reconnect; }
    void setReconnect(int state);
    // [Main] Pace: 1 when it says "Design": the design's flood rule paces lines whatever
    // the server states. 0 (anything else, or no key): the bot asks a server for its chat
    // quota and paces to it. Saved as "Design" or "Server".
    int designPace() const { return m_designPace; }
    void setDesignPace(int state);
    // The chat log switch, [Main] Log: every console line also goes to the day's log file.
    int log() const { return m_log; }
    void setLog(int state);

    QString master() const { return m_text[Master]; }
    QString trigger() const { return m_text[Trigger]; }

    void load(const IniStore& store);
    // What a save writes, in the dialog's order.
    SettingsEntries entries() const;

    // The file's section and each field's key: the one spelling every reader uses.
    static inline const QString Section = QStringLiteral("Main");
    static QString key(Field field);

Q_SIGNALS:
    void changed();

private:
    std::array<QString, FieldCount> m_text;
    int m_plug = 0;
    int m_reconnect = 0;
    int m_designPace = 0;
    int m_log = 0;
};

// The [Mod] settings edited by the moderation dialog; the screening reads them live.
class ModSettings : public QObject
{
    Q_OBJECT
public:
    enum Switch
    {
        IPBans,
        QuietTime,
        SpamBan,
        BotBan,
        PhraseBan,
        NegBan,
        Protection,
        SwitchCount
    };

    int value(Switch s) const { return m_switch[s]; }
    void setValue(Switch s, int state);
    // A switch is on only when checked; greyed counts as off.
    bool isOn(Switch s) const { return m_switch[s] == 1; }

    QString spamCount() const { return m_spamCount; }
    void setSpamCount(const QString& text);

    // The protection limits, as text ("5:8", minutes for the lockdown); empty is off (the
    // lockdown's default). The protection rules read and check them.
    enum Limit
    {
        TalkFlood,
        RepeatFlood,
        JoinFlood,
        LockdownMinutes,
        LimitCount
    };
    QString limit(Limit l) const { return m_limit[l]; }
    void setLimit(Limit l, const QString& text);

    void load(const IniStore& store);
    // The limits follow the switches, each only when it has a value or had one in the file,
    // so a file that never had them gets none.
    SettingsEntries entries() const;

    static inline const QString Section = QStringLiteral("Mod");
    static QString key(Switch s);
    static QString key(Limit l);

Q_SIGNALS:
    void changed();

private:
    std::array<int, SwitchCount> m_switch{};
    QString m_spamCount;
    std::array<QString, LimitCount> m_limit;
    std::array<bool, LimitCount> m_limitInFile{};
};

// Where the lists are kept: [Lists] Database, a path or a postgresql:// address; empty means
// corvane.db beside the settings. Read at start, written by hand.
struct ListsSettings
{
    static inline const QString Section = QStringLiteral("Lists");
    static inline const QString DatabaseKey = QStringLiteral("Database");
};

// The lifecycle both dialogs share: created and filled from the file on first use, kept
// (with unsaved edits) until saved or closed, and loaded afresh at the next use.
class LiveSettings : public QObject
{
    Q_OBJECT
public:
    explicit LiveSettings(IniStore& store, QObject* parent = nullptr);
    ~LiveSettings() override;

    SetupSettings& setup();
    ModSettings& mod();
    bool isSetupLoaded() const { return m_setup != nullptr; }
    bool isModLoaded() const { return m_mod != nullptr; }

    // Save writes every key (reporting each failure), then unloads. The values written are
    // those of the moment Save was chosen: a report may run an event loop (a message box)
    // in which the settings are unloaded, the program ending say; the remaining keys are
    // still written, and reports stop.
    bool saveSetup(const WriteFailureHandler& onFailure);
    bool saveMod(const WriteFailureHandler& onFailure);
    // Cancel or close: the edits are dropped.
    void unloadSetup();
    void unloadMod();

Q_SIGNALS:
    void setupLoaded(SetupSettings* settings);
    void setupUnloaded();
    void modLoaded(ModSettings* settings);
    void modUnloaded();

private:
    template <typename Settings>
    bool save(Settings& settings, const QString& section, const WriteFailureHandler& onFailure);

    IniStore& m_store;
    std::unique_ptr<SetupSettings> m_setup;
    std::unique_ptr<ModSettings> m_mod;
};
