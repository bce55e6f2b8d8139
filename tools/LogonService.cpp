/*
 * Takes a client connection through the logon. Each BNCS message is routed by id and checked
 * against the connection's state. SID_AUTH_INFO sends tokens, a ping and a version-check
 * challenge. SID_AUTH_CHECK is judged against the BNLS service's version values and encoded CD
 * keys. The client then logs on with either the older hashed-password exchange or the NLS
 * salt/verifier exchange. Accounts live in m_accounts keyed by lower-cased name, filled by
 * addAccount or by the two creation messages. Each handler writes its reply and then advances
 * Connection::state, so a message sent too early closes the connection; chat messages after logon
 * go to ChannelService.
 */
#include "LogonService.h"

#include "BnlsService.h"
#include "ChannelService.h"
#include "ServerParts.h"

#include "bnet/Nls.h"
#include "bnet/Products.h"
#include "bnet/Protocol.h"
#include "bnet/XSha1.h"

#include <QRandomGenerator>

namespace testserver {

namespace {

// Every token, cookie, archive pick and formula seed issued in onAuthInfo comes from here, so each
// SID_AUTH_INFO gets fresh values.
quint32 random32()
{
    return QRandomGenerator::global()->generate();
}

// 2009-01-09 22:57:43 UTC as a Windows FILETIME, the age of the version-check archive.
constexpr quint64 MpqFileTime = 128760154630000000ULL;

// Shared by nameAllowed and onNlsLogon's lookup; onCreateAccount checks its own literal 15
// instead.
constexpr int MaxNameLength = 15;

// PvPGN's rule: letters, digits and -_[] only, 2 to 15 characters.
bool nameAllowed(const QByteArray& name)
{
    // Length is tested before any character: "ab" passes, while "a" or a 16-character name fails
    // at once.
    if (name.size() < 2 || name.size() > MaxNameLength)
        return false;
    // The ASCII ranges are tested directly, so any byte outside them, such as part of a UTF-8
    // sequence, fails.
    for (char ch : name) {
        const bool alnum =
            (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z');
        // For example "[x]" passes, but "a.b" fails because '.' is not in this set, although
        // onCreateAccount allows it.
        if (!alnum && !QByteArrayLiteral("-_[]").contains(ch))
            return false;
    }
    return true;
}

// The e-mail reminder status that PvPGN sends instead of 0x00 to every WarCraft III client
// from version byte 0x0D on whose account has no e-mail address (accounts here have none).
constexpr quint32 LoggedOnNoEmail = 0x0E;
// Compared with c->versionByte in onNlsProof: 0x0D or above gets LoggedOnNoEmail, while 0x0C gets
// 0x00.
constexpr quint32 FirstVersionWithEmailReminder = 0x0D;

using State = Connection::State;

// The logon states a message is taken in; any other closes the connection.
constexpr unsigned in(State s)
{
    // Each state becomes one bit, so a route's allowed states are an OR of masks. A state with
    // value 2 maps to 0b100, and handle needs only one AND to test it.
    return 1u << unsigned(s);
}
// All bits are set, so the AND in handle is non-zero for every state.
constexpr unsigned AnyState = ~0u;

} // namespace

// Only references are kept, so the host, BNLS and channel services must outlive this object.
LogonService::LogonService(ConnectionHost& host, const BnlsService& bnls, ChannelService& channels)
    : m_host(host), m_bnls(bnls), m_channels(channels)
{
}

void LogonService::addAccount(const QString& name, const QString& password)
{
    // The name keeps its case for display, while the map key is lower-cased so lookups ignore
    // case.
    const QByteArray n = name.toUtf8();
    // The NLS salt and verifier come from the Latin-1 password, and the older hash from the same
    // password, so one account serves both logon paths.
    const bnet::nls::NewAccount nls = bnet::nls::newAccount(n, password.toLatin1());
    // Assignment replaces any earlier account whose name differs only in case.
    m_accounts[n.toLower()] = Account{n, bnet::passwordHash(password), {}, nls.salt, nls.verifier};
}

bool LogonService::hasAccount(const QString& name) const
{
    // Uses the same case folding as addAccount, so "Alice" and "ALICE" find the same entry.
    return m_accounts.contains(name.toUtf8().toLower());
}

void LogonService::setAccountLocked(const QString& name, const QString& reason)
{
    // An unknown name is ignored. An empty reason unlocks, because onLogon and onNlsProof treat
    // only a non-empty reason as a lock.
    auto it = m_accounts.find(name.toUtf8().toLower());
    if (it != m_accounts.end())
        it->lockedReason = reason.toUtf8();
}

void LogonService::setAuthCheckResult(quint32 code, const QString& info)
{
    // Once set, this answer is used for every later SID_AUTH_CHECK on every connection; nothing in
    // this code clears it.
    m_forcedAuthCheck = true;
    m_forcedAuthCheckCode = code;
    m_forcedAuthCheckInfo = info.toUtf8();
}

// Scans a static route table for the id. A known id in a state its route does not allow closes the
// connection; an unknown id is only logged.
void LogonService::handle(Connection* c, quint8 id, const QByteArray& payload)
{
    using Handler = void (*)(LogonService&, Connection*, const QByteArray&);
    // One table row: the message id, the mask of states it is taken in, and a captureless lambda
    // converted to a plain function pointer.
    struct Route
    {
        quint8 id;
        unsigned states;
        Handler handler;
    };
    // PvPGN takes the WarCraft III logon from any product, as it does the older one.
    static const Route routes[] = {
        {bnet::sid::Null, AnyState,
         [](LogonService& s, Connection* c, const QByteArray& p) { s.onNull(c, p); }},
        {bnet::sid::Ping, AnyState,
         [](LogonService& s, Connection* c, const QByteArray& p) { s.onPing(c, p); }},
        {bnet::sid::UdpPingResponse, AnyState,
         [](LogonService& s, Connection* c, const QByteArray& p) { s.onUdpPingResponse(c, p); }},
        {bnet::sid::AuthInfo, in(State::AwaitAuthInfo),
         [](LogonService& s, Connection* c, const QByteArray& p) { s.onAuthInfo(c, p); }},
        {bnet::sid::AuthCheck, in(State::AwaitAuthCheck),
         [](LogonService& s, Connection* c, const QByteArray& p) { s.onAuthCheck(c, p); }},
        {bnet::sid::LogonResponse2, in(State::AwaitLogon),
         [](LogonService& s, Connection* c, const QByteArray& p) { s.onLogon(c, p); }},
        {bnet::sid::CreateAccount2, in(State::AwaitLogon),
         [](LogonService& s, Connection* c, const QByteArray& p) { s.onCreateAccount(c, p); }},
        {bnet::sid::AuthAccountCreate, in(State::AwaitLogon),
         [](LogonService& s, Connection* c, const QByteArray& p) { s.onNlsCreate(c, p); }},
        {bnet::sid::AuthAccountLogon, in(State::AwaitLogon),
         [](LogonService& s, Connection* c, const QByteArray& p) { s.onNlsLogon(c, p); }},
        {bnet::sid::AuthAccountLogonProof, in(State::AwaitLogon),
         [](LogonService& s, Connection* c, const QByteArray& p) { s.onNlsProof(c, p); }},
        {bnet::sid::EnterChat, in(State::LoggedOn),
         [](LogonService& s, Connection* c, const QByteArray& p) {
             // Taken only once logged on and not yet in chat.
             s.m_channels.onEnterChat(c, p);
         }},
        {bnet::sid::GetChannelList, in(State::LoggedOn) | in(State::InChat),
         [](LogonService& s, Connection* c, const QByteArray&) {
             // The channel list is given both before and after entering chat.
             s.m_channels.onGetChannelList(c);
         }},
        {bnet::sid::JoinChannel, in(State::InChat),
         [](LogonService& s, Connection* c, const QByteArray& p) {
             s.m_channels.onJoinChannel(c, p);
         }},
        {bnet::sid::ChatCommand, in(State::InChat),
         [](LogonService& s, Connection* c, const QByteArray& p) {
             s.m_channels.onChatCommand(c, p);
         }},
        {bnet::sid::LeaveChat, in(State::InChat),
         [](LogonService& s, Connection* c, const QByteArray&) { s.m_channels.onLeaveChat(c); }},
    };
    // Linear scan in which the first row with a matching id decides, so each id should appear only
    // once.
    for (const Route& route : routes) {
        if (route.id != id)
            continue;
        // For example, SID_AUTH_CHECK arriving while still in AwaitAuthInfo fails this test and
        // closes the connection.
        if (!(route.states & in(c->state))) {
            m_host.close(c, QStringLiteral("%1 is not expected at this point of the logon")
                                .arg(bnet::sidName(id)));
            return;
        }
        // The handler runs only after the state test; the handlers themselves advance c->state.
        route.handler(*this, c, payload);
        return;
    }
    // Unknown ids leave the connection open.
    m_host.logLine(QStringLiteral("[%1] %2 is not handled here; ignored (%3 bytes)")
                       .arg(c->id)
                       .arg(bnet::sidName(id))
                       .arg(payload.size()));
}

void LogonService::onNull(Connection* c, const QByteArray&)
{
    // Replies with an empty SID_NULL and ignores the payload.
    m_host.write(c, bnet::PacketWriter().bncsFrame(bnet::sid::Null));
}

void LogonService::onPing(Connection* c, const QByteArray& payload)
{
    quint32 value = 0;
    // A payload shorter than four bytes closes the connection.
    if (!bnet::PacketReader(payload).u32(value)) {
        m_host.close(c, QStringLiteral("SID_PING: malformed (%1 bytes)").arg(payload.size()));
        return;
    }
    // Only the first reply carrying the cookie sent in onAuthInfo counts. Clearing pingOutstanding
    // makes any repeat fall to the log branch.
    if (c->pingOutstanding && value == c->pingCookie) {
        c->pingOutstanding = false;
        // Milliseconds since pingTimer.start() in onAuthInfo, which is the round trip of the
        // SID_PING sent there.
        c->ping = qint32(c->pingTimer.elapsed());
        // Copied to the chat user, if there is one, so the chat side holds the measured value.
        if (c->user)
            c->user->ping = c->ping;
        m_host.step(c, QStringLiteral("SID_PING %1 ms").arg(c->ping));
    } else {
        m_host.logLine(QStringLiteral("[%1] SID_PING %2 answers no ping of ours; ignored")
                           .arg(c->id)
                           .arg(hex(value, 8)));
    }
}

void LogonService::onUdpPingResponse(Connection* c, const QByteArray& payload)
{
    quint32 value = 0;
    if (!bnet::PacketReader(payload).u32(value)) {
        m_host.close(
            c, QStringLiteral("SID_UDPPINGRESPONSE: malformed (%1 bytes)").arg(payload.size()));
        return;
    }
    // Any well-formed value sets the flag; it is logged but not compared with c->udpValue.
    c->udpAnswered = true;
    m_host.step(c, QStringLiteral("SID_UDPPINGRESPONSE %1").arg(hex(value, 8)));
}

void LogonService::onAuthInfo(Connection* c, const QByteArray& payload)
{
    // Fields are read in wire order. A short read is not checked after each field; r.ok() is
    // tested once at the end.
    bnet::PacketReader r(payload);
    quint32 protocol = 0, language = 0, localIp = 0, lcid = 0, langId = 0;
    qint32 bias = 0;
    QByteArray platform, product, country, countryName;
    r.u32(protocol);
    r.bytes(4, platform);
    r.bytes(4, product);
    // Stored before validation; it is compared in onAuthCheck and picks the success status in
    // onNlsProof.
    r.u32(c->versionByte);
    r.u32(language);
    r.u32(localIp);
    r.i32(bias);
    r.u32(lcid);
    r.u32(langId);
    r.cstring(country);
    r.cstring(countryName);
    if (!r.ok()) {
        m_host.close(c, QStringLiteral("SID_AUTH_INFO: malformed (%1 bytes)").arg(payload.size()));
        return;
    }
    // The product is looked up by its bytes in reversed order, while productWire keeps them as
    // received.
    const QByteArray code = reversed(product);
    const bnet::Product* p = bnet::productByCode(code);
    if (!p) {
        m_host.close(c, QStringLiteral("SID_AUTH_INFO: product %1 is not allowed here")
                            .arg(QString::fromLatin1(product.toHex(' '))));
        return;
    }
    c->productWire = product;
    c->product = code;
    c->productId = p->bnlsId;
    // These are fresh for each SID_AUTH_INFO. onLogon compares serverToken, and the CD key hash in
    // onAuthCheck uses it.
    c->serverToken = random32();
    c->udpValue = random32();
    c->pingCookie = random32();
    // random32() % 8 picks one of eight archive names, e.g. "ver-IX86-5.mpq". The name and formula
    // feed BnlsService::exeChecksum in onAuthCheck.
    c->mpqName = QStringLiteral("ver-IX86-%1.mpq").arg(random32() % 8).toLatin1();
    // Three random seeds fill A, B and C; the operations after them are always the same.
    c->formula = QStringLiteral("A=%1 B=%2 C=%3 4 A=A^S B=B-C C=C+A A=A^B")
                     .arg(random32())
                     .arg(random32())
                     .arg(random32())
                     .toLatin1();

    // The ping goes out before the SID_AUTH_INFO reply, and the timer starts just before it is
    // written, so onPing measures the round trip.
    c->pingOutstanding = true;
    c->pingTimer.start();
    m_host.write(c, bnet::PacketWriter().u32(c->pingCookie).bncsFrame(bnet::sid::Ping));

    // The FILETIME is written as its low 32-bit word, then its high one.
    const quint64 ft = MpqFileTime;
    bnet::PacketWriter w;
    // The first field is 2 for products with an NLS logon and 0 otherwise.
    w.u32(p->nlsLogon ? 2 : 0)
        .u32(c->serverToken)
        .u32(c->udpValue) // the UDP test: a client that can answer it loses the plug flag
        .u32(quint32(ft))
        .u32(quint32(ft >> 32))
        .cstring(c->mpqName)
        .cstring(c->formula);
    // Only NLS products get 128 zero bytes appended.
    if (p->nlsLogon)
        w.bytes(QByteArray(128, '\0'));
    m_host.write(c, w.bncsFrame(bnet::sid::AuthInfo));
    // Set after writing, so from now on handle takes SID_AUTH_CHECK plus the any-state messages.
    c->state = Connection::State::AwaitAuthCheck;
    m_host.step(c, QStringLiteral("SID_AUTH_INFO %1 %2")
                       .arg(QString::fromLatin1(code))
                       .arg(hex(c->versionByte)));
}

void LogonService::onAuthCheck(Connection* c, const QByteArray& payload)
{
    bnet::PacketReader r(payload);
    quint32 clientToken = 0, exeVer = 0, exeHash = 0, keyCount = 0, spawn = 0;
    r.u32(clientToken);
    r.u32(exeVer);
    r.u32(exeHash);
    r.u32(keyCount);
    r.u32(spawn);
    // An implausible count closes the connection before the loop, so the count cannot drive a long
    // read loop.
    if (r.ok() && keyCount > 8) {
        m_host.close(c,
                     QStringLiteral("SID_AUTH_CHECK: %1 CD keys is not plausible").arg(keyCount));
        return;
    }
    struct Block
    {
        quint32 length = 0, product = 0, publicValue = 0, zero = 0;
        QByteArray hash;
    };
    QList<Block> blocks;
    // Each block is four u32s and a 20-byte hash. A short payload leaves the reader failed, which
    // the r.ok() test below catches.
    for (quint32 i = 0; i < keyCount; ++i) {
        Block b;
        r.u32(b.length);
        r.u32(b.product);
        r.u32(b.publicValue);
        r.u32(b.zero);
        r.bytes(20, b.hash);
        blocks.append(b);
    }
    QByteArray exe, owner;
    r.cstring(exe);
    r.cstring(owner);
    if (!r.ok()) {
        m_host.close(c, QStringLiteral("SID_AUTH_CHECK: malformed (%1 bytes)").arg(payload.size()));
        return;
    }
    // Recorded whenever the message is well formed, even if the check fails; onLogon compares it
    // later.
    c->clientToken = clientToken;
    c->clientTokenSet = true;

    const bnet::Product* p = bnet::productByBnlsId(c->productId);
    quint32 code = 0;
    QByteArray info;
    QString why;
    // Checks run in this order: forced answer, version byte, executable values, key count, then
    // each key. The first failure sets code.
    if (m_forcedAuthCheck) {
        code = m_forcedAuthCheckCode;
        info = m_forcedAuthCheckInfo;
        why = QStringLiteral("forced");
    } else if (c->versionByte != m_bnls.versionByte(QString::fromLatin1(c->product))) {
        // A client byte of 0x1A against a different current byte answers 0x1A; a byte of 0 or
        // above 0xFF answers 0x100.
        code = (c->versionByte > 0 && c->versionByte <= 0xFF) ? c->versionByte : 0x100;
        why = QStringLiteral("version byte %1 is not the current one").arg(hex(c->versionByte));
    } else if (exeVer != BnlsService::exeVersion(c->productId) ||
               exeHash != BnlsService::exeChecksum(c->productId, c->mpqName, c->formula)) {
        code = 0x101;
        why = QStringLiteral("version check values do not match");
    } else if (int(keyCount) != p->keyCount) {
        code = 0x200;
        why =
            QStringLiteral("%1 CD keys for a product that needs %2").arg(keyCount).arg(p->keyCount);
    } else {
        // The loop stops at the first non-zero code.
        for (int i = 0; i < blocks.size() && code == 0; ++i) {
            const Block& b = blocks[i];
            // Keys after the first add 0x010, so a second key in use answers 0x201 | 0x010 =
            // 0x211.
            const quint32 second = i > 0 ? 0x010 : 0;
            const QByteArray* known = m_bnls.encodedKey(b.publicValue);
            // A public value this BNLS never encoded is accepted without any check, and the loop
            // goes on.
            if (!known) {
                m_host.logLine(
                    QStringLiteral(
                        "[%1] CD key %2 was not encoded by this BNLS; accepted unchecked")
                        .arg(c->id)
                        .arg(i + 1));
                continue;
            }
            const BnlsService::KeyValues k = BnlsService::keyValues(*known);
            // Length, product and the hash over both tokens must all equal what BNLS derives from
            // the key it encoded.
            if (b.length != k.length || b.product != k.product ||
                b.hash != BnlsService::keyHash(k, clientToken, c->serverToken)) {
                code = 0x200 | second;
                why = QStringLiteral("CD key %1 hash does not match the tokens").arg(i + 1);
                break;
            }
            const auto status = m_bnls.keyStatus(*known);
            switch (status.first) {
            case TestServer::KeyStatus::Good:
                break;
            case TestServer::KeyStatus::Undecodable:
            case TestServer::KeyStatus::Invalid:
                code = 0x200 | second;
                break;
            case TestServer::KeyStatus::InUse:
                code = 0x201 | second;
                // The info string names the key's holder, or "SomeoneElse" when no holder is
                // stored.
                info = status.second.isEmpty() ? QByteArrayLiteral("SomeoneElse") : status.second;
                break;
            case TestServer::KeyStatus::Banned:
                code = 0x202 | second;
                break;
            case TestServer::KeyStatus::WrongProduct:
                code = 0x203 | second;
                break;
            }
            // Sets the reason for listed statuses; a hash mismatch already broke out with its own
            // reason.
            if (code)
                why = QStringLiteral("CD key %1 is listed").arg(i + 1);
        }
    }
    // A reply is always sent. Only code 0 advances to AwaitLogon; otherwise the state stays
    // AwaitAuthCheck and another SID_AUTH_CHECK is taken.
    m_host.write(c, bnet::PacketWriter().u32(code).cstring(info).bncsFrame(bnet::sid::AuthCheck));
    if (code == 0)
        c->state = Connection::State::AwaitLogon;
    m_host.step(c, QStringLiteral("SID_AUTH_CHECK %1%2")
                       .arg(hex(code, 3))
                       .arg(why.isEmpty() ? QString() : QStringLiteral(" ") + why));
}

void LogonService::onLogon(Connection* c, const QByteArray& payload)
{
    bnet::PacketReader r(payload);
    quint32 clientToken = 0, serverToken = 0;
    QByteArray proof, name;
    r.u32(clientToken);
    r.u32(serverToken);
    r.bytes(20, proof);
    r.cstring(name);
    if (!r.ok()) {
        m_host.close(
            c, QStringLiteral("SID_LOGONRESPONSE2: malformed (%1 bytes)").arg(payload.size()));
        return;
    }
    quint32 status = 0;
    QString why;
    // The lookup runs first; account is used only in branches reached after the cend() test.
    const auto account = m_accounts.constFind(name.toLower());
    // Token checks come before the account lookup, so stale tokens get 0x02 even for an unknown
    // name.
    if (serverToken != c->serverToken) {
        status = 0x02;
        why = QStringLiteral("server token is not the one issued");
    } else if (clientToken != c->clientToken) {
        status = 0x02;
        why = QStringLiteral("client token differs from SID_AUTH_CHECK's");
    } else if (account == m_accounts.cend()) {
        status = 0x01;
    } else if (!account->lockedReason.isEmpty()) {
        status = 0x06;
    } else if (proof != bnet::xsha1(le32(clientToken) + le32(serverToken) + account->hash)) {
        status = 0x02;
        why = QStringLiteral("wrong password");
    }
    bnet::PacketWriter w;
    w.u32(status);
    // Only status 0x06 carries the lock reason string.
    if (status == 0x06)
        w.cstring(account->lockedReason);
    m_host.write(c, w.bncsFrame(bnet::sid::LogonResponse2));
    // On success the display-case name is stored on the connection and in the host's record, and
    // the state becomes LoggedOn.
    if (status == 0) {
        c->account = account->name;
        c->state = Connection::State::LoggedOn;
        m_host.record(c->id).account = text(account->name);
    }
    m_host.step(
        c, QStringLiteral("SID_LOGONRESPONSE2 %1 %2%3")
               .arg(hex(status))
               .arg(text(name))
               .arg(why.isEmpty() ? QString() : QStringLiteral(" (") + why + QLatin1Char(')')));
}

void LogonService::onCreateAccount(Connection* c, const QByteArray& payload)
{
    bnet::PacketReader r(payload);
    QByteArray hash, name;
    r.bytes(20, hash);
    r.cstring(name);
    if (!r.ok()) {
        m_host.close(
            c, QStringLiteral("SID_CREATEACCOUNT2: malformed (%1 bytes)").arg(payload.size()));
        return;
    }
    static const QByteArray punctuation = QByteArrayLiteral("-_.[]()`'");
    // A name over 15 bytes or with any byte outside the alphanumerics and punctuation marks
    // charsOk false.
    bool charsOk = name.size() <= 15;
    for (char ch : name) {
        const bool alnum =
            (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z');
        if (!alnum && !punctuation.contains(ch))
            charsOk = false;
    }
    quint32 status = 0;
    // "a" gets 0x01 before the character test; "a!b" gets 0x02.
    if (name.size() < 2)
        status = 0x01;
    else if (!charsOk)
        status = 0x02;
    else if (m_accounts.contains(name.toLower()) || !m_creationEnabled)
        status = 0x04;
    else
        m_accounts.insert(name.toLower(), Account{name, hash, {}, {}, {}});
    // Official servers add a suggested name; this one never suggests.
    m_host.write(c,
                 bnet::PacketWriter().u32(status).cstring({}).bncsFrame(bnet::sid::CreateAccount2));
    // The step is logged with the status whether or not the account was created.
    m_host.step(c, QStringLiteral("SID_CREATEACCOUNT2 %1 %2").arg(hex(status)).arg(text(name)));
}

void LogonService::onNlsCreate(Connection* c, const QByteArray& payload)
{
    bnet::PacketReader r(payload);
    QByteArray salt, verifier, name;
    // Salt and verifier have fixed sizes, and the name follows as a C string.
    r.bytes(bnet::nls::SaltBytes, salt);
    r.bytes(bnet::nls::NumberBytes, verifier);
    r.cstring(name);
    if (!r.ok()) {
        m_host.close(
            c, QStringLiteral("SID_AUTH_ACCOUNTCREATE: malformed (%1 bytes)").arg(payload.size()));
        return;
    }
    quint32 status = 0;
    // This set is stricter than the older creation's: "a.b" gets 0x08 here.
    if (!nameAllowed(name))
        status = 0x08;
    else if (m_accounts.contains(name.toLower()) || !m_creationEnabled)
        status = 0x04;
    else
        m_accounts.insert(name.toLower(), Account{name, {}, {}, salt, verifier});
    // Success stores the client's own salt and verifier and no older hash.
    m_host.write(c, bnet::PacketWriter().u32(status).bncsFrame(bnet::sid::AuthAccountCreate));
    m_host.step(c, QStringLiteral("SID_AUTH_ACCOUNTCREATE %1 %2").arg(hex(status), text(name)));
}

void LogonService::onNlsLogon(Connection* c, const QByteArray& payload)
{
    bnet::PacketReader r(payload);
    QByteArray clientKey, name;
    r.bytes(bnet::nls::NumberBytes, clientKey);
    r.cstring(name);
    if (!r.ok()) {
        m_host.close(
            c, QStringLiteral("SID_AUTH_ACCOUNTLOGON: malformed (%1 bytes)").arg(payload.size()));
        return;
    }
    // Clears any earlier pending exchange first, so a failed lookup leaves nothing for onNlsProof
    // to accept.
    c->nlsPending = false;
    quint32 status = 0;
    // Unknown accounts and accounts without a verifier get these all-zero salt and key.
    QByteArray salt(bnet::nls::SaltBytes, '\0');
    QByteArray serverKey(bnet::nls::NumberBytes, '\0');
    QString why;
    const auto account = m_accounts.constFind(name.toLower());
    // A name over MaxNameLength answers 0x01 like an unknown one.
    if (name.size() > MaxNameLength || account == m_accounts.cend()) {
        status = 0x01;
    } else if (account->verifier.isEmpty()) {
        // Made by the older logon: PvPGN accepts, with salt and key all zero.
        why = QStringLiteral("no WarCraft III password data");
    } else {
        // A new secret for each attempt; the server key comes from the stored verifier and this
        // secret.
        const QByteArray secret = bnet::nls::randomSecret();
        salt = account->salt;
        serverKey = bnet::nls::serverKey(account->verifier, secret);
        // The test fault zeroes the key after it is computed, and the exchange is still stored as
        // pending.
        if (m_nlsFault == NlsFault::ZeroServerKey) {
            serverKey.fill('\0');
            why = QStringLiteral("server key 0, as asked");
        }
        // Everything onNlsProof needs is kept on the connection, so the proof must arrive on the
        // same connection before any other SID_AUTH_ACCOUNTLOGON.
        c->nlsPending = true;
        c->nlsAccount = name.toLower();
        c->nlsName = name;
        c->nlsClientKey = clientKey;
        c->nlsServerKey = serverKey;
        c->nlsSecret = secret;
    }
    m_host.write(c, bnet::PacketWriter().u32(status).bytes(salt).bytes(serverKey).bncsFrame(
                        bnet::sid::AuthAccountLogon));
    m_host.step(
        c, QStringLiteral("SID_AUTH_ACCOUNTLOGON %1 %2%3")
               .arg(hex(status), text(name),
                    why.isEmpty() ? QString() : QStringLiteral(" (") + why + QLatin1Char(')')));
}

void LogonService::onNlsProof(Connection* c, const QByteArray& payload)
{
    bnet::PacketReader r(payload);
    QByteArray clientProof;
    r.bytes(bnet::nls::DigestBytes, clientProof);
    if (!r.ok()) {
        m_host.close(
            c,
            QStringLiteral("SID_AUTH_ACCOUNTLOGONPROOF: malformed (%1 bytes)").arg(payload.size()));
        return;
    }
    // Read before clearing, so at most one proof is judged for each accepted
    // SID_AUTH_ACCOUNTLOGON.
    const bool pending = c->nlsPending;
    c->nlsPending = false; // one proof per SID_AUTH_ACCOUNTLOGON, right or wrong
    quint32 status = 0x02;
    QByteArray serverProof(bnet::nls::DigestBytes, '\0');
    QByteArray reason;
    QString why;
    const auto account = m_accounts.constFind(c->nlsAccount);
    // With no pending exchange, or the account gone, the status stays 0x02 with an all-zero server
    // proof.
    if (!pending || account == m_accounts.cend()) {
        why = QStringLiteral("no accepted SID_AUTH_ACCOUNTLOGON before");
    } else if (!account->lockedReason.isEmpty()) {
        // PvPGN looks at the lock before the proof.
        status = 0x0F;
        reason = account->lockedReason;
    } else {
        // u comes from the server key. The server secret combines the client key, verifier, u and
        // the stored secret; the session key derived from it checks the client proof over name,
        // salt and both keys.
        const quint32 u = bnet::nls::scrambler(c->nlsServerKey);
        const QByteArray key = bnet::nls::sessionKey(
            bnet::nls::serverSecret(c->nlsClientKey, account->verifier, u, c->nlsSecret));
        const QByteArray expected = bnet::nls::clientProof(c->nlsName, account->salt,
                                                           c->nlsClientKey, c->nlsServerKey, key);
        // An empty expected proof counts as a failure, not a match.
        if (!expected.isEmpty() && bnet::nls::sameProof(expected, clientProof)) {
            // Version bytes from 0x0D get LoggedOnNoEmail; older ones get 0x00.
            status = c->versionByte >= FirstVersionWithEmailReminder ? LoggedOnNoEmail : 0x00;
            serverProof = bnet::nls::serverProof(c->nlsClientKey, clientProof, key);
            if (m_nlsFault == NlsFault::WrongServerProof) {
                // XOR with 0x5A changes the first byte, so the client's check of the server proof
                // fails.
                serverProof[0] = char(serverProof[0] ^ 0x5A);
                why = QStringLiteral("wrong server proof, as asked");
            }
        } else {
            why = QStringLiteral("wrong password");
        }
    }
    bnet::PacketWriter w;
    w.u32(status).bytes(serverProof);
    // Only the lock status carries the reason string.
    if (status == 0x0F)
        w.cstring(reason);
    m_host.write(c, w.bncsFrame(bnet::sid::AuthAccountLogonProof));
    // Both success statuses log the client on.
    if (status == 0x00 || status == LoggedOnNoEmail) {
        c->account = account->name;
        c->state = Connection::State::LoggedOn;
        m_host.record(c->id).account = text(account->name);
    }
    m_host.step(
        c, QStringLiteral("SID_AUTH_ACCOUNTLOGONPROOF %1 %2%3")
               .arg(hex(status), text(c->nlsName),
                    why.isEmpty() ? QString() : QStringLiteral(" (") + why + QLatin1Char(')')));
    // The secret is dropped after every proof, right or wrong, so it cannot serve a second proof.
    c->nlsSecret.clear();
}

} // namespace testserver
