#include "session/Bot.h"

#include "bnet/Products.h"
#include "client/BnetClient.h"
#include "settings/IniStore.h"

#include <exception>

using namespace Palette;

Bot::Bot(IniStore& store, BnetClient* client, FloodControl::TickClock clock, QObject* parent)
    : QObject(parent), m_store(store), m_client(client), m_settings(store),
      m_flood(std::move(clock)), m_status(m_console, m_facts), m_queue(m_flood, m_console, m_facts),
      m_roster(m_users, m_console), m_display(m_console, m_facts),
      m_wildBan(m_users, m_banCount, m_queue),
      m_commands(m_settings, m_facts, m_queue, [this] { quit(); }),
      m_join(m_settings, m_queue, m_banCount, m_facts),
      m_talk(m_settings, m_queue, m_banCount, m_commands, m_facts),
      m_reconnect(m_console, [this] { return m_settings.setup().reconnect() == 1; })
{
    m_queue.setClient(client);
    m_join.setConsole(&m_console);
    m_talk.setConsole(&m_console);
    m_wildBan.setConsole(&m_console);
    connect(&m_status, &SessionStatus::sessionEnded, this, &Bot::onSessionEnded);
    connect(&m_queue, &OutgoingQueue::lineSent, this, [this](const QString& line) {
        m_reconnect.linesSent();
        if (m_quotaProbe && line == QuotaProbe::question())
            m_quotaProbe->asked();
    });
    m_display.setServerLineClaim([this](const QString& text, bool isError) {
        return m_quotaProbe && m_quotaProbe->take(text, isError);
    });
    connect(&m_reconnect, &ReconnectPolicy::retryDue, this, &Bot::openSession);
    attach(client);
}

Bot::~Bot() = default;

void Bot::attach(BnetClient* client)
{
    m_status.attach(client);
    m_roster.attach(client);
    m_display.attach(client);
    connect(client, &BnetClient::OnUserJoined, this, &Bot::onUserJoined);
    connect(client, &BnetClient::OnUserTalk, this, &Bot::onUserTalk);
    connect(client, &BnetClient::OnChannelJoined, this, &Bot::onChannelJoined);
    // Last, so that its lines follow those of the events it answers.
    m_reconnect.attach(client);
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

QString Bot::productFor(const QString& code)
{
    // Codes are matched exactly, as typed: "star" is no product.
    const bnet::Product* product = bnet::productByCode(code.toLatin1());
    if (!product || !product->chatClient)
        return {};
    return QString::fromLatin1(product->wire);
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

        const QString main = QStringLiteral("Main");
        const IniSnapshot file = m_store.snapshot(); // one read for all the keys
        m_strings.username = file.readIni(main, QStringLiteral("Username"));
        m_strings.cdKey = file.readIni(main, QStringLiteral("cdkey"));
        m_strings.password = file.readIni(main, QStringLiteral("Password"));
        m_strings.home = file.readIni(main, QStringLiteral("home"));
        m_strings.server = file.readIni(main, QStringLiteral("Server"));
        const QString code = file.readIni(main, QStringLiteral("Client"));
        m_strings.bnls = file.readIni(main, QStringLiteral("BNLS"));
        // An unknown code keeps the product of the last Connect that knew its code.
        if (const QString product = productFor(code); !product.isEmpty())
            m_strings.client = product;

        guarded("Connect", [&] {
            m_client->setBnlsBotId(QLatin1String(BnlsBotId));
            m_client->setBnlsBotPassword(QLatin1String(BnlsBotPassword));
            m_client->setCDKey(m_strings.cdKey);
            m_client->setProduct(m_strings.client);
            m_client->setHomeChannel(m_strings.home);
            m_client->setPassword(m_strings.password);
            m_client->setUsername(m_strings.username);
            m_client->setReservedFlag(false);
            m_client->setServer(m_strings.server);
            m_client->setReservedNumber(ReservedNumber);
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

void Bot::onUserJoined(const QString& name, qint32 flags, const QString& statstring, qint32 ping,
                       const QString& product)
{
    if (m_quitting)
        return;
    m_roster.OnUserJoined(name, flags, statstring, ping, product);
    m_join.screen(name, flags, ping);
}

void Bot::onUserTalk(const QString& name, qint32, const QString& text)
{
    if (m_quitting)
        return;
    m_console.addChat(u'<' + name + QStringLiteral("> "), LightOrange,
                      text + QStringLiteral("\r\n"), White);
    m_talk.screen(name, text);
}

void Bot::onSessionEnded()
{
    m_roster.empty();
    m_queue.dropPending();
    // The next session's server may be another: it starts at the design's pace.
    endQuotaProbe();
    m_queue.paceByFloodRule();
}

void Bot::onChannelJoined()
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

void Bot::quit()
{
    if (m_quitting)
        return;
    m_quitting = true;
    // Nothing held back is sent once the program is ending, and no try is pending.
    m_queue.halt();
    m_reconnect.cancel();
    Q_EMIT quitRequested();
}
