#include "session/Bot.h"

#include "client/BnetClient.h"
#include "client/UserName.h"
#include "lists/ListStore.h"
#include "settings/IniStore.h"

#include <QFileInfo>

#include <exception>

using namespace Palette;

Bot::Bot(IniStore& store, BnetClient* client, FloodControl::TickClock clock, QObject* parent)
    : QObject(parent), m_store(store), m_client(client), m_settings(store),
      m_flood(std::move(clock)), m_status(m_console, m_facts), m_queue(m_flood, m_console, m_facts),
      m_roster(m_users, m_console), m_display(m_console, m_facts),
      m_wildBan(m_users, m_banCount, m_queue),
      m_protection(m_settings, m_queue, m_banCount, m_facts),
      m_commands(m_settings, m_facts, m_queue, [this] { quit(); }),
      m_lists(m_settings, m_facts, m_queue, m_banCount, m_users),
      m_join(m_settings, m_queue, m_banCount, m_facts),
      m_talk(m_settings, m_queue, m_banCount, m_commands, m_facts),
      m_reconnect(m_console, [this] { return m_settings.setup().reconnect() == 1; })
{
    m_queue.setClient(client);
    m_join.setConsole(&m_console);
    m_talk.setConsole(&m_console);
    m_protection.setConsole(&m_console);
    m_commands.setProtection(&m_protection);
    m_join.setProtection(&m_protection);
    m_talk.setProtection(&m_protection);
    m_wildBan.setConsole(&m_console);
    m_lists.setConsole(&m_console);
    m_presentCheck.setSingleShot(true);
    m_presentCheck.setInterval(500);
    connect(&m_presentCheck, &QTimer::timeout, this, [this] { m_lists.screenPresent(); });
    connect(&m_queue, &OutgoingQueue::lineSent, this, [this](const QString& line) {
        m_banCount.countSent(line);
        m_reconnect.linesSent();
        if (m_quotaProbe && line == QuotaProbe::question())
            m_quotaProbe->asked();
    });
    // The quota probe's answer reaches the display like any server line; the probe claims it.
    m_display.setServerLineClaim([this](const QString& text, bool isError) {
        return m_quotaProbe && m_quotaProbe->take(text, isError);
    });
    connect(&m_reconnect, &ReconnectPolicy::retryDue, this, &Bot::openSession);
    attach(client);
}

Bot::~Bot() = default;

// Each event of the client reaches the bot's parts through exactly one connection, and the
// order in which they see it is written in that one place: the user list first (screening
// and display read it), then screening, then display (the quota probe first claims the
// server lines that answer it); the session status and the reconnect policy last, so that
// their lines follow those of the event they answer.
void Bot::attach(BnetClient* client)
{
    using C = BnetClient;
    SessionStatus* status = &m_status;
    // Session stages: the console's line is the whole answer.
    connect(client, &C::OnBnlsConnecting, status, &SessionStatus::showBnlsConnecting);
    connect(client, &C::OnBnlsConnected, status, &SessionStatus::showBnlsConnected);
    connect(client, &C::OnBnlsAuthResult, status, &SessionStatus::showBnlsAuthorization);
    connect(client, &C::OnBnlsRejected, status, &SessionStatus::showBnlsRejection);
    connect(client, &C::OnBnlsError, status, &SessionStatus::showBnlsError);
    connect(client, &C::OnBnetConnecting, status, &SessionStatus::showBnetConnecting);
    connect(client, &C::OnBnetConnected, status, &SessionStatus::showBnetConnected);
    connect(client, &C::OnBnetDisconnected, status, &SessionStatus::showBnetDisconnected);
    connect(client, &C::OnBnetError, status, &SessionStatus::showBnetError);
    connect(client, &C::OnVersionCheckResult, status, &SessionStatus::showVersionCheck);
    connect(client, &C::OnLoginResult, status, &SessionStatus::showLogon);
    connect(client, &C::OnLoggedOnAs, status, &SessionStatus::loggedOnAs);
    connect(client, &C::OnSessionEnded, this, &Bot::onSessionEnded);

    // The channel.
    connect(client, &C::OnChannelJoined, this, &Bot::onChannelJoined);
    connect(client, &C::OnUserPresent, this, &Bot::onUserPresent);
    connect(client, &C::OnUserFlagsChanged, &m_roster, &ChannelRoster::OnUserFlagsChanged);
    connect(client, &C::OnUserJoined, this, &Bot::onUserJoined);
    connect(client, &C::OnUserLeft, &m_roster, &ChannelRoster::OnUserLeft);
    connect(client, &C::OnUserTalk, this, &Bot::onUserTalk);
    connect(client, &C::OnUserEmote, this, &Bot::onUserEmote);
    connect(client, &C::OnWhisperFrom, &m_display, &ChatDisplay::OnWhisperFrom);
    connect(client, &C::OnWhisperTo, &m_display, &ChatDisplay::OnWhisperTo);
    connect(client, &C::OnServerInfo, &m_display, &ChatDisplay::OnServerInfo);
    connect(client, &C::OnServerError, &m_display, &ChatDisplay::OnServerError);
}

void Bot::start(const Layout& layout)
{
    m_facts.identity.title = layout.caption;
    m_facts.identity.version = layout.identityVersion;
    m_facts.identity.creator = layout.identityCreator;
    m_facts.trigger = m_settings.setup().trigger();
    m_console.addChat(QStringLiteral("Welcome to ") + m_facts.identity.title +
                          QStringLiteral(", version ") + m_facts.identity.version,
                      Yellow);
    if (const QString fault = m_store.fault(); !fault.isEmpty())
        m_console.addChat(fault, Red);
}

QString Bot::listsLocation(const IniStore& store)
{
    const QString configured =
        store.readIni(ListsSettings::Section, ListsSettings::DatabaseKey).trimmed();
    if (!configured.isEmpty())
        return configured;
    return ListStore::defaultLocation(QFileInfo(store.path()).absolutePath());
}

bool Bot::openLists(const QString& location)
{
    m_listStore = std::make_unique<ListStore>(location.isEmpty() ? listsLocation() : location);
    ListStore* store = m_listStore.get();
    connect(store, &ListStore::faultRaised, this,
            [this](const QString& text) { m_console.addChat(text, Red); });
    connect(store, &ListStore::recovered, this, [this, store] {
        m_console.addChat(QStringLiteral("The lists' database ") +
                              ListStore::shownLocation(store->location()) +
                              QStringLiteral(" is in use again."),
                          Yellow);
    });
    connect(store, &ListStore::listsChanged, this, &Bot::onListsChanged);
    m_lists.setStore(store);
    m_join.setLists(&m_lists);
    m_talk.setLists(&m_lists);
    m_commands.setLists(&m_lists);
    m_wildBan.setSpared([this](const QString& name) { return m_lists.isSafe(name); });
    m_protection.setSafe([this](const QString& name) { return m_lists.isSpared(name); });
    return store->open();
}

void Bot::onListsChanged()
{
    m_protection.setPhrases(m_lists.phrases());
    // A new banlist entry, made here or by another bot, bans the users present it names.
    if (!m_quitting && !m_presentCheck.isActive())
        m_lists.screenPresent();
}

template <typename Call> void Bot::guarded(const char* what, Call call)
{
    try {
        call();
    } catch (const std::exception& e) {
        m_console.addChat(QLatin1String(what) + QStringLiteral(" failed: ") +
                              QString::fromStdString(e.what()),
                          Red);
        throw;
    }
}

void Bot::connectToServer()
{
    m_reconnect.connectChosen();
    openSession();
}

void Bot::openSession()
{
    if (!m_client)
        return;
    try {
        guarded("Disconnect", [&] { m_client->Disconnect(); });
        m_queue.dropPending();
        endQuotaProbe();
        m_queue.paceByFloodRule();
        m_reconnect.sessionStarting();

        const IniSnapshot file = m_store.snapshot(); // one read for all the keys
        auto read = [&file](SetupSettings::Field field) {
            return file.readIni(SetupSettings::Section, SetupSettings::key(field));
        };
        m_strings.username = read(SetupSettings::Username);
        m_strings.cdKey = read(SetupSettings::CDKey);
        m_strings.password = read(SetupSettings::Password);
        m_strings.home = read(SetupSettings::Home);
        m_strings.server = read(SetupSettings::Server);
        const QString code = read(SetupSettings::Client);
        m_strings.bnls = read(SetupSettings::Bnls);
        // Codes are matched exactly, as typed ("star" is no product); an unknown code keeps
        // the product of the last Connect that knew its code.
        if (m_client->products().contains(code))
            m_strings.client = code;

        guarded("Connect", [&] {
            m_client->setBnlsBotId(QLatin1String(BnlsBotId));
            m_client->setBnlsBotPassword(QLatin1String(BnlsBotPassword));
            m_client->setCDKey(m_strings.cdKey);
            m_client->setProduct(m_strings.client);
            m_client->setHomeChannel(m_strings.home);
            m_client->setPassword(m_strings.password);
            m_client->setUsername(m_strings.username);
            m_client->setServer(m_strings.server);
        });

        // A checked Bot Plug box means the bot shows the plug: it does not answer the
        // server's UDP test. Anything else (greyed too) becomes unchecked.
        SetupSettings& setup = m_settings.setup();
        bool plugOption = false;
        if (setup.plug() != 1) {
            setup.setPlug(0);
            plugOption = true;
        }
        guarded("Connect", [&] {
            m_client->setPlugOption(plugOption);
            m_client->setBnlsServer(m_strings.bnls);
            m_client->Connect();
        });
    } catch (const std::exception& e) {
        // Reported on the console; the bot carries on, but does not try this again by itself.
        m_reconnect.startFailed(QStringLiteral("the client could not start a session (") +
                                QString::fromStdString(e.what()) + u')');
        return;
    }
    m_console.addChat(QStringLiteral("Connecting..."), Yellow);
    m_reconnect.sessionStarted();
}

void Bot::disconnectFromServer()
{
    m_reconnect.disconnectChosen();
    if (m_client) {
        try {
            guarded("Disconnect", [&] { m_client->Disconnect(); });
        } catch (const std::exception&) {
        }
    }
    m_queue.dropPending();
    m_console.addChat(QStringLiteral("Disconnected"), Red);
}

int Bot::wildBan(const QString& pattern, const QString& position)
{
    return m_wildBan(pattern, position);
}

void Bot::onUserJoined(const ChatUser& user)
{
    if (m_quitting)
        return;
    // A join ends the list of users present: they are checked first.
    if (m_presentCheck.isActive()) {
        m_presentCheck.stop();
        m_lists.screenPresent();
    }
    m_roster.OnUserJoined(user);
    m_join.screen(user.name, user.flags, user.ping);
}

void Bot::onUserTalk(const ChatUser& user, const QString& text)
{
    if (m_quitting)
        return;
    m_console.addChat(u'<' + UserName::shown(user.name) + QStringLiteral("> "), LightOrange,
                      text + QStringLiteral("\r\n"), White);
    m_talk.screen(user.name, text);
}

// Shown first, as talk is; only the protection rules look at an emote.
void Bot::onUserEmote(const ChatUser& user, const QString& text)
{
    if (m_quitting)
        return;
    m_display.OnUserEmote(user, text);
    if (!isOwnName(user.name, m_facts.uniqueName))
        m_protection.screenLine(user.name, text);
}

void Bot::onUserPresent(const ChatUser& user)
{
    m_roster.OnUserPresent(user);
    // The users already there when the bot enters are checked against the banlist once
    // their list is in: a short while after the last of them.
    if (m_presentCheck.isActive())
        m_presentCheck.start();
}

void Bot::onChannelJoined(const QString& channel)
{
    m_roster.OnChannelJoined(channel);
    m_presentCheck.start();
    probeQuota();
    m_reconnect.channelJoined();
}

void Bot::onSessionEnded(BnetClient::SessionEnd reason, const QString& text)
{
    m_presentCheck.stop();
    m_roster.empty();
    m_queue.dropPending();
    // The next session's server may be another: it starts at the design's pace.
    endQuotaProbe();
    m_queue.paceByFloodRule();
    m_reconnect.sessionEnded(reason, text);
}

void Bot::probeQuota()
{
    if (m_quitting || m_quotaProbe || m_settings.setup().designPace() == 1)
        return;
    m_quotaProbe = std::make_unique<QuotaProbe>([this] { return m_flood.tick(); }, this);
    connect(m_quotaProbe.get(), &QuotaProbe::stated, this, &Bot::onQuotaStated);
    connect(m_quotaProbe.get(), &QuotaProbe::notStated, this, &Bot::onQuotaNotStated);
    m_queue.queueSend(QuotaProbe::question(), OutgoingQueue::Origin::Operator);
}

void Bot::endQuotaProbe()
{
    // Later: a session can end inside one of the probe's own calls.
    if (m_quotaProbe)
        m_quotaProbe.release()->deleteLater();
}

void Bot::onQuotaStated(const ChatQuota& quota)
{
    // The box may have been ticked since the question went out.
    const bool design = m_settings.setup().designPace() == 1;
    m_console.addChat(
        QStringLiteral("Chat quota: %1 line(s) per %2 second(s), wrapped every %3 characters, "
                       "%4 at most; %5")
            .arg(quota.lines)
            .arg(quota.windowS)
            .arg(quota.wrapBytes)
            .arg(quota.maxLineBytes)
            .arg(design ? QStringLiteral("the flood rule keeps pacing lines (Pace=Design).")
                        : QStringLiteral("lines go at the server's pace.")),
        Green);
    if (!design)
        m_queue.paceByQuota(quota);
}

void Bot::onQuotaNotStated(const QStringList& heard)
{
    if (heard.isEmpty()) {
        m_console.addChat(
            QStringLiteral("The server states no chat quota; the flood rule paces lines."), Yellow);
        return;
    }
    m_console.addChat(QStringLiteral("The server's chat quota was not understood (\"") +
                          heard.join(QStringLiteral("\" \"")) +
                          QStringLiteral("\"); the flood rule paces lines."),
                      Yellow);
}

void Bot::shutDown()
{
    if (m_quitting)
        return;
    m_quitting = true;
    // The program ends at once: nothing held back goes out, no try after a lost session is
    // made, the client raises no further event, and the dialogs' settings are dropped
    // unsaved.
    m_queue.halt();
    m_reconnect.cancel();
    if (m_client)
        m_client->blockSignals(true);
    m_settings.unloadSetup();
    m_settings.unloadMod();
}

void Bot::quit()
{
    if (m_quitting)
        return;
    shutDown();
    Q_EMIT quitRequested();
}
