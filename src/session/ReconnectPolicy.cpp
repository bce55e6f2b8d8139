#include "session/ReconnectPolicy.h"

#include "bnet/ChatClient.h"
#include "bnet/Results.h"
#include "client/BnetClient.h"
#include "console/ChatConsole.h"

#include <QAbstractSocket>
#include <QRandomGenerator>

#include <algorithm>
#include <chrono>
#include <cmath>

using namespace Palette;
using Error = bnet::ChatClient::ErrorNumber;

namespace {

qint64 steadyMilliseconds()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

QString sentence(QString text)
{
    text = text.trimmed();
    if (!text.isEmpty() && !text.endsWith(u'.') && !text.endsWith(u'!') && !text.endsWith(u'?'))
        text += u'.';
    return text;
}

} // namespace

ReconnectPolicy::ReconnectPolicy(ChatConsole& console, Switch enabled, QObject* parent)
    : QObject(parent), m_console(console), m_enabled(std::move(enabled)),
      m_clock(&steadyMilliseconds),
      m_random([] { return QRandomGenerator::global()->generateDouble(); })
{
    m_qtimer.setSingleShot(true);
    connect(&m_qtimer, &QTimer::timeout, this, &ReconnectPolicy::waitOver);
    setTimer({});
}

ReconnectPolicy::~ReconnectPolicy() = default;

void ReconnectPolicy::setClock(Clock clock)
{
    m_clock = clock ? std::move(clock) : Clock(&steadyMilliseconds);
}

void ReconnectPolicy::setRandom(Random random)
{
    if (random)
        m_random = std::move(random);
}

void ReconnectPolicy::setTimer(Timer timer)
{
    m_qtimer.stop();
    if (timer.start && timer.stop) {
        m_timer = std::move(timer);
        return;
    }
    m_timer.start = [this](qint64 ms) { m_qtimer.start(std::chrono::milliseconds(ms)); };
    m_timer.stop = [this] { m_qtimer.stop(); };
}

void ReconnectPolicy::attach(BnetClient* client)
{
    if (!client)
        return;
    connect(client, &BnetClient::OnBnlsConnected, this, &ReconnectPolicy::onBnlsConnected);
    connect(client, &BnetClient::OnBnlsAuthResult, this, &ReconnectPolicy::onBnlsAuthResult);
    connect(client, &BnetClient::OnBnlsRejected, this, &ReconnectPolicy::onBnlsRejected);
    connect(client, &BnetClient::OnBnlsError, this, &ReconnectPolicy::onBnlsError);
    connect(client, &BnetClient::OnBnetConnected, this, &ReconnectPolicy::onBnetConnected);
    connect(client, &BnetClient::OnBnetDisconnected, this, &ReconnectPolicy::sessionEnded);
    connect(client, &BnetClient::OnBnetError, this, &ReconnectPolicy::onBnetError);
    connect(client, &BnetClient::OnVersionCheckResult, this,
            &ReconnectPolicy::onVersionCheckResult);
    connect(client, &BnetClient::OnLoginResult, this, &ReconnectPolicy::onLoginResult);
    connect(client, &BnetClient::OnChannelJoined, this, &ReconnectPolicy::onChannelJoined);
    connect(client, &BnetClient::OnFloodDetected, this, &ReconnectPolicy::onFloodDetected);
}

qint64 ReconnectPolicy::baseDelay(int step) const
{
    const QList<qint64>& delays = m_schedule.delaysMs;
    if (delays.isEmpty())
        return 0;
    return delays[std::clamp<qsizetype>(step, 0, delays.size() - 1)];
}

QString ReconnectPolicy::status() const
{
    if (m_state != State::Waiting)
        return {};
    return QStringLiteral("Offline; next try at %1 (attempt %2)")
        .arg(m_dueAt.toString(QStringLiteral("HH:mm:ss")))
        .arg(attempt());
}

void ReconnectPolicy::connectChosen()
{
    stopWait();
    m_state = State::Idle;
    m_starting = m_endedWhileStarting = false;
    m_step = 0;
}

void ReconnectPolicy::disconnectChosen()
{
    stopWait();
    m_state = State::Idle;
    m_starting = m_endedWhileStarting = false;
}

void ReconnectPolicy::sessionStarting()
{
    if (m_halted)
        return;
    stopWait();
    m_state = State::Session;
    m_bnlsOpen = m_bnlsAnswered = m_bnetOpen = m_flooded = false;
    m_channelSince = -1;
    m_refusal.clear();
    m_lastRefusal.clear();
    m_sentAt.clear();
    m_starting = true;
    m_endedWhileStarting = false;
}

void ReconnectPolicy::sessionStarted()
{
    m_starting = false;
    if (m_endedWhileStarting) {
        m_endedWhileStarting = false;
        sessionEnded();
    }
}

void ReconnectPolicy::startFailed(const QString& why)
{
    refuse(why);
    m_starting = false;
    m_endedWhileStarting = false;
    sessionEnded();
}

void ReconnectPolicy::linesSent(int count)
{
    if (m_state != State::Session || m_schedule.burstLines <= 0)
        return;
    const qint64 now = m_clock();
    // Only the latest burstLines count, however many a wildcard ban sends at once.
    count = std::min(count, m_schedule.burstLines);
    for (int i = 0; i < count; ++i) {
        m_sentAt.push_back(now);
        if (m_sentAt.size() > size_t(m_schedule.burstLines))
            m_sentAt.pop_front();
    }
}

void ReconnectPolicy::cancel()
{
    stopWait();
    m_state = State::Idle;
    m_halted = true;
}

void ReconnectPolicy::refuse(const QString& why)
{
    if (m_state == State::Session && m_refusal.isEmpty())
        m_refusal = why;
}

bool ReconnectPolicy::burstBeforeEnd(qint64 now) const
{
    return m_schedule.burstLines > 0 && m_sentAt.size() >= size_t(m_schedule.burstLines) &&
           now - m_sentAt.front() <= m_schedule.burstWindowMs;
}

void ReconnectPolicy::sessionEnded()
{
    // Only the first end of a session the bot started counts; the operator's own
    // Disconnect and Connect leave the policy idle before the client reports the end.
    if (m_state != State::Session || m_halted)
        return;
    if (m_starting) {
        m_endedWhileStarting = true;
        return;
    }
    m_state = State::Idle;
    if (!m_enabled || !m_enabled())
        return;
    if (!m_refusal.isEmpty()) {
        m_lastRefusal = m_refusal;
        m_console.addChat(QStringLiteral("Not reconnecting: ") + sentence(m_refusal), Red);
        return;
    }
    const qint64 now = m_clock();
    if (m_channelSince >= 0 && now - m_channelSince >= m_schedule.settledMs)
        m_step = 0;
    startWait(m_flooded || burstBeforeEnd(now));
}

void ReconnectPolicy::startWait(bool flooded)
{
    const double jitter = std::clamp(m_schedule.jitter, 0.0, 1.0);
    double delay = double(baseDelay(m_step)) * (1.0 + jitter * (2.0 * m_random() - 1.0));
    if (flooded) {
        // Quick returns after a flood are refused, and look like an attack; the floor too
        // varies, upwards only.
        delay = std::max(delay, double(m_schedule.floodWaitMs) * (1.0 + jitter * m_random()));
    }
    m_delay = std::max<qint64>(0, qint64(std::llround(delay)));
    ++m_step;
    m_state = State::Waiting;
    m_dueAt = QDateTime::currentDateTime().addMSecs(m_delay);
    m_timer.start(m_delay);
    m_console.addChat(QStringLiteral("Reconnecting in %1 s (attempt %2).")
                          .arg(std::llround(double(m_delay) / 1000.0))
                          .arg(attempt()),
                      Yellow);
    Q_EMIT statusChanged(status());
}

void ReconnectPolicy::stopWait()
{
    if (m_state != State::Waiting)
        return;
    m_timer.stop();
    m_state = State::Idle;
    m_delay = -1;
    Q_EMIT statusChanged(QString());
}

void ReconnectPolicy::waitOver()
{
    if (m_state != State::Waiting || m_halted)
        return;
    m_timer.stop();
    m_state = State::Idle;
    m_delay = -1;
    Q_EMIT statusChanged(QString());
    if (!m_enabled || !m_enabled()) {
        m_console.addChat(QStringLiteral("Reconnect is switched off: the bot stays offline."),
                          Yellow);
        return;
    }
    Q_EMIT retryDue();
}

void ReconnectPolicy::onBnlsRejected(int code)
{
    using R = bnet::BnlsRejection;
    switch (R(code)) {
    case R::BadKey:
        refuse(QStringLiteral("the BNLS server found the CD key bad"));
        break;
    case R::ProductUnsupported:
        refuse(QStringLiteral("the BNLS server does not support the product"));
        break;
    case R::VersionUnchecked:
        refuse(QStringLiteral("the BNLS server cannot check this game version"));
        break;
    default:
        refuse(QStringLiteral("the BNLS server refused the logon (code %1)").arg(code));
        break;
    }
    // Before Battle.net is reached, the refusal is the session's only end.
    if (!m_bnetOpen)
        sessionEnded();
}

void ReconnectPolicy::onBnlsError(int number, const QString& description)
{
    if (number == Error::SettingsError || number == Error::Refused)
        refuse(description);
    else if (m_bnlsOpen && !m_bnlsAnswered && number == QAbstractSocket::RemoteHostClosedError)
        // A BNLS server refuses a bot whose id or password it does not accept by closing
        // the connection during the authorization; asking again is asking for a ban.
        refuse(QStringLiteral("the BNLS server refused the bot (it closed the connection during "
                              "the authorization)"));
    // Once Battle.net is open, the client reports its close next; the answer follows that.
    if (!m_bnetOpen)
        sessionEnded();
}

void ReconnectPolicy::onBnetError(int number, const QString& description)
{
    if (number == Error::SettingsError || number == Error::Refused || number == Error::NotSupported)
        refuse(description);
    sessionEnded();
}

void ReconnectPolicy::onVersionCheckResult(int code)
{
    using R = bnet::VersionCheckResult;
    switch (R(code)) {
    case R::Accepted:
        break;
    case R::VersionRefused:
        refuse(QStringLiteral("the server refused the game version"));
        break;
    case R::KeyInvalid:
        refuse(QStringLiteral("the CD key is invalid"));
        break;
    case R::BnlsCannotCheck:
        refuse(QStringLiteral("the BNLS server could not run the version check"));
        break;
    case R::KeyForOtherGame:
        refuse(QStringLiteral("the CD key is for another game"));
        break;
    case R::KeyBanned:
        refuse(QStringLiteral("the CD key is banned"));
        break;
    case R::KeyInUse:
        refuse(QStringLiteral("the CD key is in use"));
        break;
    }
}

void ReconnectPolicy::onLoginResult(int code)
{
    if (code == int(bnet::LogonResult::NoAccount))
        refuse(QStringLiteral("the account does not exist and could not be created"));
    else if (code == int(bnet::LogonResult::WrongPassword))
        refuse(QStringLiteral("the server refused the password"));
}

void ReconnectPolicy::onChannelJoined()
{
    if (m_state == State::Session && m_channelSince < 0)
        m_channelSince = m_clock();
}
