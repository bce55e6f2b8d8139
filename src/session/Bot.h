#pragma once

#include "client/BnetClient.h"
#include "console/ChatConsole.h"
#include "console/FloodControl.h"
#include "console/OutgoingQueue.h"
#include "console/QuotaProbe.h"
#include "moderation/BanCount.h"
#include "moderation/ListModeration.h"
#include "moderation/Protection.h"
#include "moderation/Screening.h"
#include "roster/ChannelRoster.h"
#include "roster/ChatDisplay.h"
#include "roster/UserListModel.h"
#include "session/ReconnectPolicy.h"
#include "session/SessionStatus.h"
#include "settings/DialogSettings.h"
#include "settings/Layout.h"

#include <QObject>
#include <QTimer>

#include <memory>

class IniStore;
class ListStore;

// Everything the bot is, without its windows: the console, the user list, the outgoing
// path, the session's status, the moderation and the live settings of both dialogs, all
// driven by the events of one client component. The main window shows it and forwards
// its menu commands here.
class Bot : public QObject
{
    Q_OBJECT
public:
    // The client component is not owned; it must outlive the bot or be replaced first.
    Bot(IniStore& store, BnetClient* client,
        FloodControl::TickClock clock = FloodControl::monotonicTicks(), QObject* parent = nullptr);
    ~Bot() override;

    IniStore& store() { return m_store; }
    BnetClient* client() const { return m_client; }
    ChatConsole& console() { return m_console; }
    UserListModel& users() { return m_users; }
    ChannelRoster& roster() { return m_roster; }
    OutgoingQueue& queue() { return m_queue; }
    FloodControl& flood() { return m_flood; }
    LiveSettings& settings() { return m_settings; }
    BanCount& banCount() { return m_banCount; }
    TalkScreening& talk() { return m_talk; }
    ProtectionScreening& protection() { return m_protection; }
    ReconnectPolicy& reconnect() { return m_reconnect; }

    // Start-up after the layout has been read: the identity and title it gave, the trigger
    // read from the setup settings, then the welcome line. The bot does not connect.
    void start(const Layout& layout);

    const SessionFacts& facts() const { return m_facts; }
    const BotIdentity& identity() const { return m_facts.identity; }
    const QString& uniqueName() const { return m_facts.uniqueName; }
    const QString& triggerText() const { return m_facts.trigger; }

    // The menu's Connect and Disconnect. Connect also starts the reconnect series over;
    // Disconnect cancels a pending try.
    void connectToServer();
    void disconnectFromServer();

    // A line the operator typed; moderation hands its lines to queue() with their origin.
    void queueSend(const QString& text) { m_queue.queueSend(text); }
    int wildBan(const QString& pattern, const QString& position);

    // The connection strings the last Connect used.
    struct ConnectionStrings
    {
        QString username, password, cdKey, home, server, client, bnls;
    };
    const ConnectionStrings& connectionStrings() const { return m_strings; }

    static constexpr const char* BnlsBotId = "zuzcjmr";
    static constexpr const char* BnlsBotPassword = "tamber";

    // The program is ending, however it was asked (the window, the tray's Exit, the master's
    // quit, a signal to the headless bot): nothing held back goes out, no try after a lost
    // session is made, the client raises no further event, the dialogs' settings are dropped
    // unsaved. Safe to call more than once.
    void shutDown();

    // The lists' database: [Lists] Database of the settings, or corvane.db beside them.
    QString listsLocation() const { return listsLocation(m_store); }
    static QString listsLocation(const IniStore& store);
    // Opens the lists (at listsLocation() when none is given) and enforces them from then
    // on; their failures and recoveries are console lines. Returns whether they opened.
    bool openLists(const QString& location = {});
    // Null until openLists().
    ListStore* lists() const { return m_listStore.get(); }
    ListModeration& listModeration() { return m_lists; }
    // How long after the last user reported present the users present are checked against
    // the banlist, on entering a channel.
    void setPresentCheckDelay(int milliseconds) { m_presentCheck.setInterval(milliseconds); }

    // Set once the program is ending: no further event is handled.
    bool isQuitting() const { return m_quitting; }

Q_SIGNALS:
    // The master's quit command: the windows remove the tray icon and the program ends.
    void quitRequested();

private:
    void attach(BnetClient* client);
    // The contract's events, taking the leading arguments they need.
    void onUserJoined(const ChatUser& user);
    void onUserTalk(const ChatUser& user, const QString& text);
    void onUserEmote(const ChatUser& user, const QString& text);
    void onUserPresent(const ChatUser& user);
    void onChannelJoined(const QString& channel);
    void onSessionEnded(BnetClient::SessionEnd reason, const QString& text);
    void onListsChanged();
    // The session's first channel: a server is asked for its chat quota, unless the
    // settings keep the design's pace.
    void probeQuota();
    void endQuotaProbe();
    void onQuotaStated(const ChatQuota& quota);
    void onQuotaNotStated(const QStringList& heard);
    // Connect's work, for the operator's Connect and for a try after a lost session alike.
    void openSession();
    void quit();
    // Runs one call on the client; a failure it raises becomes a red console line.
    template <typename Call> void guarded(const char* what, Call call);

    IniStore& m_store;
    BnetClient* m_client;
    // Declared before every part that reads it.
    SessionFacts m_facts;
    ConnectionStrings m_strings;
    bool m_quitting = false;

    ChatConsole m_console;
    UserListModel m_users;
    LiveSettings m_settings;
    FloodControl m_flood;
    SessionStatus m_status;
    OutgoingQueue m_queue;
    ChannelRoster m_roster;
    ChatDisplay m_display;
    BanCount m_banCount;
    WildBan m_wildBan;
    ProtectionScreening m_protection;
    CommandProcessor m_commands;
    ListModeration m_lists;
    JoinScreening m_join;
    TalkScreening m_talk;
    ReconnectPolicy m_reconnect;
    // The session's question for the chat quota; none before its first channel.
    std::unique_ptr<QuotaProbe> m_quotaProbe;
    // Declared after the moderation that refers to it, so it is destroyed first.
    std::unique_ptr<ListStore> m_listStore;
    QTimer m_presentCheck;
};
