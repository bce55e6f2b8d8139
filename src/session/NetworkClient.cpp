/*
 * Adapts a bnet::ChatClient to the BnetClient contract the bot uses. The constructor creates the
 * chat client as a Qt child and connects each of its signals to the matching contract signal:
 * directly where the arguments already agree, and through small lambdas where bnet enums or users
 * must be converted first. Property writes copy the client's whole settings, change one field and
 * write them back. Connect, Disconnect and Send pass straight through to the chat client.
 */
#include "session/NetworkClient.h"

#include "bnet/ChatClient.h"
#include "bnet/Products.h"

namespace {

// The two vocabularies number their outcomes alike; these say so once, for the compiler.
template <typename To, typename From> To as(From value)
{
    // Converts by number, so a member of From becomes the member of To with the same integer
    // value. For example, bnet::SessionEnd::Refused becomes BnetClient::SessionEnd::Refused, which
    // the assertion below checks.
    return To(int(value));
}
// Each assertion ties one member of a pair of enums to the same number at compile time, so
// renumbering that member on either side stops the build instead of mixing up outcomes.
static_assert(int(bnet::VersionCheckResult::KeyInUse) ==
              int(BnetClient::VersionCheckResult::KeyInUse));
static_assert(int(bnet::LogonResult::AccountCreated) ==
              int(BnetClient::LogonResult::AccountCreated));
static_assert(int(bnet::BnlsAuthResult::Authorized) == int(BnetClient::BnlsAuthResult::Authorized));
static_assert(int(bnet::BnlsRejection::VersionUnchecked) ==
              int(BnetClient::BnlsRejection::VersionUnchecked));
static_assert(int(bnet::SessionEnd::Refused) == int(BnetClient::SessionEnd::Refused));
static_assert(int(bnet::SendResult::Status::Refused) ==
              int(BnetClient::SendResult::Status::Refused));

} // namespace

// m_client has this object as its Qt parent, so it is deleted along with it; that is why the
// destructor can be defaulted.
NetworkClient::NetworkClient(QObject* parent)
    : BnetClient(parent), m_client(new bnet::ChatClient(this))
{
    using C = bnet::ChatClient;
    using User = bnet::ChatUser;
    // Signals with matching arguments are connected signal to signal and pass through unchanged.
    connect(m_client, &C::bnlsConnecting, this, &BnetClient::OnBnlsConnecting);
    connect(m_client, &C::bnlsConnected, this, &BnetClient::OnBnlsConnected);
    connect(m_client, &C::bnlsAuthResult, this,
            [this](bnet::BnlsAuthResult r) { Q_EMIT OnBnlsAuthResult(as<BnlsAuthResult>(r)); });
    connect(m_client, &C::bnlsRejected, this,
            [this](bnet::BnlsRejection r) { Q_EMIT OnBnlsRejected(as<BnlsRejection>(r)); });
    connect(m_client, &C::bnlsError, this, &BnetClient::OnBnlsError);
    connect(m_client, &C::connecting, this, &BnetClient::OnBnetConnecting);
    connect(m_client, &C::connected, this, &BnetClient::OnBnetConnected);
    connect(m_client, &C::disconnected, this, &BnetClient::OnBnetDisconnected);
    connect(m_client, &C::errorOccurred, this, &BnetClient::OnBnetError);
    connect(m_client, &C::versionCheckResult, this,
            [this](bnet::VersionCheckResult r, const QString& info) {
                Q_EMIT OnVersionCheckResult(as<VersionCheckResult>(r), info);
            });
    connect(m_client, &C::logonResult, this,
            [this](bnet::LogonResult r) { Q_EMIT OnLoginResult(as<LogonResult>(r)); });
    connect(m_client, &C::sessionEnded, this, [this](bnet::SessionEnd r, const QString& text) {
        Q_EMIT OnSessionEnded(as<SessionEnd>(r), text);
    });
    connect(m_client, &C::loggedOn, this, &BnetClient::OnLoggedOnAs);
    connect(m_client, &C::channelJoined, this, &BnetClient::OnChannelJoined);
    // Copies the bnet user field by field, by position, so the order must follow the member order
    // of the contract's ChatUser.
    const auto user = [](const User& u) {
        return ChatUser{u.name,    u.flags,     u.ping,         u.statstring,
                        u.product, u.ipAddress, u.accountNumber};
    };
    // Each lambda holds its own copy of user and captures this explicitly, so it remains valid
    // after the constructor returns.
    connect(m_client, &C::userPresent, this,
            [=, this](const User& u) { Q_EMIT OnUserPresent(user(u)); });
    connect(m_client, &C::userFlagsChanged, this,
            [=, this](const User& u) { Q_EMIT OnUserFlagsChanged(user(u)); });
    connect(m_client, &C::userJoined, this,
            [=, this](const User& u) { Q_EMIT OnUserJoined(user(u)); });
    connect(m_client, &C::userLeft, this, [=, this](const User& u) { Q_EMIT OnUserLeft(user(u)); });
    connect(m_client, &C::userTalked, this,
            [=, this](const User& u, const QString& text) { Q_EMIT OnUserTalk(user(u), text); });
    connect(m_client, &C::userEmoted, this,
            [=, this](const User& u, const QString& text) { Q_EMIT OnUserEmote(user(u), text); });
    connect(m_client, &C::whisperReceived, this,
            [=, this](const User& u, const QString& text) { Q_EMIT OnWhisperFrom(user(u), text); });
    connect(m_client, &C::whisperSent, this,
            [=, this](const User& u, const QString& text) { Q_EMIT OnWhisperTo(user(u), text); });
    connect(m_client, &C::serverInfo, this, &BnetClient::OnServerInfo);
    connect(m_client, &C::serverError, this, &BnetClient::OnServerError);
    connect(m_client, &C::floodDetected, this, &BnetClient::OnFloodDetected);
}

NetworkClient::~NetworkClient() = default;

void NetworkClient::writeProperty(Property property, const QVariant& value)
{
    // Read-modify-write: only the one field changes, so properties set one after another build up
    // in the client's settings instead of replacing each other.
    bnet::ChatClient::Settings settings = m_client->settings();
    switch (property) {
    case Property::BnlsBotId:
        settings.bnlsBotId = value.toString();
        break;
    case Property::BnlsBotPassword:
        settings.bnlsBotPassword = value.toString();
        break;
    case Property::CDKey:
        settings.cdKey = value.toString();
        break;
    case Property::Product: {
        // An unknown code goes on as it is, and the client refuses it at Connect.
        const QString code = value.toString();
        // A known code is replaced by the product's wire form; the lookup works on the code's
        // Latin-1 bytes.
        const bnet::Product* product = bnet::productByCode(code.toLatin1());
        settings.product = product ? QString::fromLatin1(product->wire) : code;
        break;
    }
    case Property::HomeChannel:
        settings.homeChannel = value.toString();
        break;
    case Property::Password:
        settings.password = value.toString();
        break;
    case Property::Username:
        settings.username = value.toString();
        break;
    case Property::Server:
        settings.server = value.toString();
        break;
    case Property::PlugOption:
        // The one property read as a boolean.
        settings.answerUdpTest = value.toBool();
        break;
    case Property::BnlsServer:
        settings.bnlsServer = value.toString();
        break;
    }
    m_client->setSettings(settings);
}

void NetworkClient::Connect()
{
    // The progress and outcome of opening arrive through the events connected in the constructor.
    m_client->open();
}

void NetworkClient::Disconnect()
{
    m_client->close();
}

BnetClient::SendResult NetworkClient::Send(const QString& line)
{
    // Only the status is converted by number; reason and text are passed on unchanged.
    const bnet::SendResult result = m_client->sendLine(line);
    return {as<SendResult::Status>(result.status), result.reason, result.text};
}

QStringList NetworkClient::products() const
{
    QStringList codes;
    // Only products marked as chat clients are offered, under their user-facing code rather than
    // the wire form that writeProperty stores.
    for (const bnet::Product& product : bnet::products())
        if (product.chatClient)
            codes << QString::fromLatin1(product.code);
    return codes;
}

int NetworkClient::maxLineBytes() const
{
    return bnet::ChatClient::MaxLineBytes;
}
