// The server's half of the WarCraft III logon (logon type 2): SID_AUTH_ACCOUNTCREATE,
// SID_AUTH_ACCOUNTLOGON and SID_AUTH_ACCOUNTLOGONPROOF, answered with the statuses PvPGN
// sends.

#include "TestServer.h"
#include "TestServerInternal.h"

#include "bnet/Nls.h"
#include "bnet/Protocol.h"

namespace testserver {
namespace {

// Runs the server side of a password logon over three packets: account creation, logon and proof.
// onNlsCreate stores a salt and verifier under the lower-cased name in m_accounts. onNlsLogon
// looks that account up, makes a fresh secret and server key, and keeps the exchange on the
// Connection (nlsPending, keys, secret). onNlsProof must come after an accepted logon; it consumes
// that state, recomputes the expected client proof, and on a match marks the connection logged on.
// m_nlsFault can deliberately spoil the server key or server proof.
QString hex(quint32 v)
{
    return QStringLiteral("0x%1").arg(v, 2, 16, QLatin1Char('0'));
}

// Decodes the bytes as UTF-8 for log lines only; invalid bytes show up as replacement characters.
QString text(const QByteArray& bytes)
{
    return QString::fromUtf8(bytes);
}

// Shared by nameAllowed and by the length test in onNlsLogon.
constexpr int MaxNameLength = 15;

// PvPGN's rule: letters, digits and -_[] only, 2 to 15 characters.
bool nameAllowed(const QByteArray& name)
{
    // "ab" passes this length test, while "a" and any 16-byte name fail.
    if (name.size() < 2 || name.size() > MaxNameLength)
        return false;
    for (char ch : name) {
        const bool alnum =
            (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z');
        // Bytes outside ASCII fail both tests, so "bot.1" and any name with accented letters are
        // refused.
        if (!alnum && !QByteArrayLiteral("-_[]").contains(ch))
            return false;
    }
    return true;
}

// The e-mail reminder status that PvPGN sends instead of 0x00 to every WarCraft III client
// from version byte 0x0D on whose account has no e-mail address (accounts here have none).
constexpr quint32 LoggedOnNoEmail = 0x0E;
// Compared with c->versionByte in onNlsProof: 0x0D or above gets LoggedOnNoEmail, 0x0C gets 0x00.
constexpr quint32 FirstVersionWithEmailReminder = 0x0D;

} // namespace

void TestServer::onNlsCreate(Connection* c, const QByteArray& payload)
{
    bnet::PacketReader r(payload);
    QByteArray salt, verifier, name;
    r.bytes(bnet::nls::SaltBytes, salt);
    r.bytes(bnet::nls::NumberBytes, verifier);
    r.cstring(name);
    // A short or truncated payload closes the connection instead of getting a status.
    if (!r.ok()) {
        close(c,
              QStringLiteral("SID_AUTH_ACCOUNTCREATE: malformed (%1 bytes)").arg(payload.size()));
        return;
    }
    quint32 status = 0;
    // Names are checked before existence, and the lower-cased key makes "Bot" and "bot" the same
    // account. While creation is disabled, every allowed name gets 0x04. Account keeps the name in
    // its original case.
    if (!nameAllowed(name))
        status = 0x08;
    else if (m_accounts.contains(name.toLower()) || !m_creationEnabled)
        status = 0x04;
    else
        m_accounts.insert(name.toLower(), Account{name, {}, {}, salt, verifier});
    write(c, bnet::PacketWriter().u32(status).bncsFrame(bnet::sid::AuthAccountCreate));
    step(c, QStringLiteral("SID_AUTH_ACCOUNTCREATE %1 %2").arg(hex(status), text(name)));
}

void TestServer::onNlsLogon(Connection* c, const QByteArray& payload)
{
    bnet::PacketReader r(payload);
    QByteArray clientKey, name;
    r.bytes(bnet::nls::NumberBytes, clientKey);
    r.cstring(name);
    if (!r.ok()) {
        close(c, QStringLiteral("SID_AUTH_ACCOUNTLOGON: malformed (%1 bytes)").arg(payload.size()));
        return;
    }
    // Cleared first, so a logon that fails or finds no password data also cancels an earlier
    // accepted one, and a following proof is refused.
    c->nlsPending = false;
    quint32 status = 0;
    // These all-zero values are what unknown names and accounts without a verifier receive.
    QByteArray salt(bnet::nls::SaltBytes, '\0');
    QByteArray serverKey(bnet::nls::NumberBytes, '\0');
    QString why;
    const auto account = m_accounts.constFind(name.toLower());
    if (name.size() > MaxNameLength || account == m_accounts.cend()) {
        status = 0x01;
    } else if (account->verifier.isEmpty()) {
        // Made by the older logon: PvPGN accepts, with salt and key all zero.
        why = QStringLiteral("no WarCraft III password data");
    } else {
        // A new secret on every attempt gives a different server key each time.
        const QByteArray secret = bnet::nls::randomSecret();
        salt = account->salt;
        serverKey = bnet::nls::serverKey(account->verifier, secret);
        // The key is zeroed after it is computed but is still saved below, so onNlsProof works
        // from the zero key as well.
        if (m_nlsFault == NlsFault::ZeroServerKey) {
            serverKey.fill('\0');
            why = QStringLiteral("server key 0, as asked");
        }
        // This is everything onNlsProof needs to recompute the proof. nlsName keeps the client's
        // spelling because it goes into the proof hash.
        c->nlsPending = true;
        c->nlsAccount = name.toLower();
        c->nlsName = name;
        c->nlsClientKey = clientKey;
        c->nlsServerKey = serverKey;
        c->nlsSecret = secret;
    }
    write(c, bnet::PacketWriter().u32(status).bytes(salt).bytes(serverKey).bncsFrame(
                 bnet::sid::AuthAccountLogon));
    step(c, QStringLiteral("SID_AUTH_ACCOUNTLOGON %1 %2%3")
                .arg(hex(status), text(name),
                     why.isEmpty() ? QString() : QStringLiteral(" (") + why + QLatin1Char(')')));
}

void TestServer::onNlsProof(Connection* c, const QByteArray& payload)
{
    bnet::PacketReader r(payload);
    QByteArray clientProof;
    r.bytes(bnet::nls::DigestBytes, clientProof);
    if (!r.ok()) {
        close(
            c,
            QStringLiteral("SID_AUTH_ACCOUNTLOGONPROOF: malformed (%1 bytes)").arg(payload.size()));
        return;
    }
    // Taken before clearing so this attempt still sees it, while any later proof does not.
    const bool pending = c->nlsPending;
    c->nlsPending = false; // one proof per SID_AUTH_ACCOUNTLOGON, right or wrong
    // Stays 0x02 both when no logon was accepted and when the proof does not match.
    quint32 status = 0x02;
    QByteArray serverProof(bnet::nls::DigestBytes, '\0');
    QByteArray reason;
    QString why;
    const auto account = m_accounts.constFind(c->nlsAccount);
    if (!pending || account == m_accounts.cend()) {
        why = QStringLiteral("no accepted SID_AUTH_ACCOUNTLOGON before");
    } else if (!account->lockedReason.isEmpty()) {
        // PvPGN looks at the lock before the proof.
        status = 0x0F;
        reason = account->lockedReason;
    } else {
        // The scrambler comes from the server key, then the server secret and the session key. The
        // expected proof hashes the name, salt, both keys and the session key. An empty result
        // counts as a mismatch.
        const quint32 u = bnet::nls::scrambler(c->nlsServerKey);
        const QByteArray key = bnet::nls::sessionKey(
            bnet::nls::serverSecret(c->nlsClientKey, account->verifier, u, c->nlsSecret));
        const QByteArray expected = bnet::nls::clientProof(c->nlsName, account->salt,
                                                           c->nlsClientKey, c->nlsServerKey, key);
        if (!expected.isEmpty() && bnet::nls::sameProof(expected, clientProof)) {
            status = c->versionByte >= FirstVersionWithEmailReminder ? LoggedOnNoEmail : 0x00;
            serverProof = bnet::nls::serverProof(c->nlsClientKey, clientProof, key);
            if (m_nlsFault == NlsFault::WrongServerProof) {
                // Changes only the first byte, so the status still reports success while the
                // client's check of the server proof fails.
                serverProof[0] = char(serverProof[0] ^ 0x5A);
                why = QStringLiteral("wrong server proof, as asked");
            }
        } else {
            why = QStringLiteral("wrong password");
        }
    }
    bnet::PacketWriter w;
    w.u32(status).bytes(serverProof);
    // The lock reason string follows only for 0x0F.
    if (status == 0x0F)
        w.cstring(reason);
    write(c, w.bncsFrame(bnet::sid::AuthAccountLogonProof));
    // Both success statuses are set only in the branch where the account was found, so
    // dereferencing account here is valid.
    if (status == 0x00 || status == LoggedOnNoEmail) {
        c->account = account->name;
        c->state = Connection::State::LoggedOn;
        m_records[c->id].account = text(account->name);
    }
    step(c, QStringLiteral("SID_AUTH_ACCOUNTLOGONPROOF %1 %2%3")
                .arg(hex(status), text(c->nlsName),
                     why.isEmpty() ? QString() : QStringLiteral(" (") + why + QLatin1Char(')')));
    // The secret is dropped after every proof, right or wrong, so another attempt needs a new
    // logon.
    c->nlsSecret.clear();
}

} // namespace testserver
