#pragma once

#include <QByteArray>
#include <QtGlobal>

// The WarCraft III password logon ("NLS" version 2, a variant of SRP-3), done on this machine
// so that nothing derived from the password ever leaves it: only the account name, public
// numbers, the salt, the verifier and 20-byte proofs go to Battle.net.
//
// Byte forms, as on the wire: every big number (N, v, A, B, S) is exactly NumberBytes
// bytes, little-endian, zero-padded at the high end; the salt is opaque bytes; the hash is
// standard SHA-1 (never the XSha1 of the older logon). Names and passwords are single
// bytes and are upper-cased (ASCII a-z only) before they are hashed.
//
// The functions return an empty array when an argument has the wrong size or the
// arithmetic cannot run (out of memory); callers treat that as a failed logon.
namespace bnet::nls {

constexpr int NumberBytes = 32;
constexpr int SaltBytes = 32;
constexpr int DigestBytes = 20;
constexpr int SessionKeyBytes = 40;

QByteArray modulus(); // N, as its NumberBytes hash-input form
constexpr quint8 Generator = 47;
QByteArray modulusGeneratorHash(); // I = H(g) xor H(N)

QByteArray upperAscii(const QByteArray& text);

// H(UPPER(name) ":" UPPER(password)).
QByteArray credentialsHash(const QByteArray& name, const QByteArray& password);
// H(salt || credentialsHash): x as a 20-byte little-endian digest.
QByteArray privateKeyDigest(const QByteArray& salt, const QByteArray& name,
                            const QByteArray& password);
// v = g^x mod N, from the digest of privateKeyDigest.
QByteArray verifier(const QByteArray& xDigest);
// g^secret mod N, the public key of a secret given as NumberBytes little-endian bytes (taken
// mod N). A for the client's a, and g^b for the server's b.
QByteArray publicKey(const QByteArray& secret);
// True when the number (NumberBytes little-endian) is a multiple of N, 0 included.
bool isZeroModN(const QByteArray& number);
// u: the first four bytes of H(B), read big-endian.
quint32 scrambler(const QByteArray& serverKey);
// The client's S = ((B - v) mod N)^(a + u*x) mod N, v recomputed from x. Empty when B is 0
// modulo N.
QByteArray clientSecret(const QByteArray& serverKey, const QByteArray& xDigest,
                        const QByteArray& secret);
// The server's B = (v + g^b) mod N.
QByteArray serverKey(const QByteArray& verifier, const QByteArray& secret);
// The server's S = (A * v^u mod N)^b mod N.
QByteArray serverSecret(const QByteArray& clientKey, const QByteArray& verifier, quint32 u,
                        const QByteArray& secret);
// K: the SHA-1 of S's even bytes and of its odd bytes, interleaved (40 bytes).
QByteArray sessionKey(const QByteArray& sharedSecret);
// M1 = H(I || H(UPPER(name)) || salt || A || B || K).
QByteArray clientProof(const QByteArray& name, const QByteArray& salt, const QByteArray& clientKey,
                       const QByteArray& serverKey, const QByteArray& sessionKey);
// M2 = H(A || M1 || K).
QByteArray serverProof(const QByteArray& clientKey, const QByteArray& clientProof,
                       const QByteArray& sessionKey);

// Bytes from the system's secure random source; empty if it fails.
QByteArray randomBytes(int count);
// A fresh secret for a or b: random, reduced mod N, never 0.
QByteArray randomSecret();
// Compares two proofs in a time that does not depend on where they differ.
bool sameProof(const QByteArray& a, const QByteArray& b);
// Overwrites the bytes before they are released.
void wipe(QByteArray& bytes);

// What a new account sends in SID_AUTH_ACCOUNTCREATE: a fresh random salt and its verifier.
struct NewAccount
{
    QByteArray salt;
    QByteArray verifier;
};
NewAccount newAccount(const QByteArray& name, const QByteArray& password);

// The client's half of one logon attempt. Holds the password and the secrets for as long
// as it lives and wipes them when it goes.
class ClientLogon
{
public:
    ClientLogon(const QByteArray& name, const QByteArray& password);
    ~ClientLogon();
    ClientLogon(const ClientLogon&) = delete;
    ClientLogon& operator=(const ClientLogon&) = delete;

    // Picks a fresh secret a and returns A for SID_AUTH_ACCOUNTLOGON (empty on failure).
    QByteArray start();
    // The same with a given a (NumberBytes little-endian), for tests.
    QByteArray startWith(const QByteArray& secret);

    enum class Result
    {
        Ok,
        ZeroServerKey, // B is 0 modulo N: the server has no password data, or is hostile
        ZeroScrambler, // u is 0: the proof would not depend on the password
        Failed,        // malformed salt or key, or the arithmetic failed
    };
    // Takes the server's salt and B; on Ok, clientProof() holds M1 for
    // SID_AUTH_ACCOUNTLOGONPROOF and the expected M2 is kept.
    Result answer(const QByteArray& salt, const QByteArray& serverKey);
    QByteArray clientProof() const { return m_clientProof; }
    // True when the server's M2 proves that it knows the account's verifier.
    bool serverProofMatches(const QByteArray& serverProof) const;

private:
    void clearSecrets();

    QByteArray m_name;
    QByteArray m_password;
    QByteArray m_secret; // a
    QByteArray m_clientKey;
    QByteArray m_clientProof;
    QByteArray m_expectedServerProof;
};

} // namespace bnet::nls
