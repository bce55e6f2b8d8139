/*
 * Carries out the NLS password arithmetic with OpenSSL big numbers modulo the fixed modulus N. The
 * free functions compute the verifier, the public keys A and B, the scrambler u, the shared secret
 * S, the session key K and the proofs M1 and M2, both for the client and for the server's side.
 * Numbers move between functions as little-endian byte arrays of NumberBytes, and are reduced mod
 * N when read. Most functions return empty on a wrong-sized input or an OpenSSL failure, and wipe
 * their buffers as they go. ClientLogon holds one logon's name, password and secrets: start() (or
 * startWith) makes A, answer() turns the salt and B into M1, and serverProofMatches() checks M2.
 */
#include "Nls.h"

#include <QCryptographicHash>

#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <memory>

namespace bnet::nls {
namespace {

// The NLS modulus, most significant digit first.
constexpr char ModulusHex[] = "F8FF1A8B619918032186B68CA092B5557E976C78C73212D91216F6658523C787";

// BN_clear_free zeroes a number before freeing it, so secret exponents do not stay in freed
// memory.
struct BnDeleter
{
    void operator()(BIGNUM* n) const { BN_clear_free(n); }
};
using Bn = std::unique_ptr<BIGNUM, BnDeleter>;

struct CtxDeleter
{
    void operator()(BN_CTX* c) const { BN_CTX_free(c); }
};
using Ctx = std::unique_ptr<BN_CTX, CtxDeleter>;

const unsigned char* ubytes(const QByteArray& b)
{
    return reinterpret_cast<const unsigned char*>(b.constData());
}

QByteArray sha1(const QByteArray& data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha1);
}

const BIGNUM* bigN()
{
    // The modulus is parsed once, on first use; C++ initialises a function-local static only once,
    // even when several threads call it.
    static const Bn n = [] {
        BIGNUM* b = nullptr;
        BN_hex2bn(&b, ModulusHex);
        return Bn(b);
    }();
    return n.get();
}

// Returns null when allocation or setting the value fails.
Bn word(unsigned long value)
{
    Bn n(BN_new());
    if (n && !BN_set_word(n.get(), value))
        n.reset();
    return n;
}

// A little-endian number, reduced mod N.
Bn reduced(const QByteArray& bytes, BN_CTX* ctx)
{
    // The bytes are read little-endian: {0x01, 0x02} is 0x0201. The number is then reduced into
    // the same BIGNUM.
    Bn n(BN_lebin2bn(ubytes(bytes), int(bytes.size()), nullptr));
    if (n && !BN_nnmod(n.get(), n.get(), bigN(), ctx))
        n.reset();
    return n;
}

QByteArray numberBytes(const BIGNUM* n)
{
    // Writes exactly NumberBytes bytes, little-endian and zero-padded at the high end. A null
    // input gives empty, so a failure in any earlier step shows up to the caller as an empty
    // result.
    QByteArray out(NumberBytes, '\0');
    if (!n ||
        BN_bn2lebinpad(n, reinterpret_cast<unsigned char*>(out.data()), NumberBytes) != NumberBytes)
        return {};
    return out;
}

// base^exponent mod N; the exponent is secret, so the constant-time path is taken.
Bn powerModN(const BIGNUM* base, BIGNUM* exponent, BN_CTX* ctx)
{
    Bn r(BN_new());
    // The flag is set on the caller's exponent, which is why the exponent is not const.
    BN_set_flags(exponent, BN_FLG_CONSTTIME);
    if (!r || !BN_mod_exp(r.get(), base, exponent, bigN(), ctx))
        r.reset();
    return r;
}

Bn generatorPower(BIGNUM* exponent, BN_CTX* ctx)
{
    const Bn g = word(Generator);
    return g ? powerModN(g.get(), exponent, ctx) : Bn();
}

bool sized(const QByteArray& bytes, int size)
{
    return bytes.size() == size;
}

} // namespace

QByteArray modulus()
{
    return numberBytes(bigN());
}

// XORs SHA-1(g) with SHA-1(N) byte by byte. For example, 0x6E ^ 0x0F is 0x61.
QByteArray modulusGeneratorHash()
{
    const QByteArray hg = sha1(QByteArray(1, char(Generator)));
    const QByteArray hn = sha1(modulus());
    QByteArray out(DigestBytes, '\0');
    for (int i = 0; i < DigestBytes; ++i)
        out[i] = char(hg[i] ^ hn[i]);
    return out;
}

// Only ASCII a to z are changed. Other bytes, including Latin-1 letters, are left as they are:
// "bob1é" becomes "BOB1é".
QByteArray upperAscii(const QByteArray& text)
{
    QByteArray out(text.constData(), text.size());
    for (char& c : out) {
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    }
    return out;
}

// Hashes "NAME:PASSWORD" with both parts uppercased. For example, "Bob" and "pw" become
// SHA-1("BOB:PW").
QByteArray credentialsHash(const QByteArray& name, const QByteArray& password)
{
    QByteArray text = upperAscii(name);
    QByteArray upperPassword = upperAscii(password);
    text += ':';
    text += upperPassword;
    const QByteArray digest = sha1(text);
    wipe(text);
    wipe(upperPassword);
    return digest;
}

// Computes x = SHA-1(salt followed by the credentials hash). A salt of the wrong size gives an
// empty result.
QByteArray privateKeyDigest(const QByteArray& salt, const QByteArray& name,
                            const QByteArray& password)
{
    if (!sized(salt, SaltBytes))
        return {};
    QByteArray inner = credentialsHash(name, password);
    QByteArray input = salt + inner;
    const QByteArray digest = sha1(input);
    wipe(inner);
    wipe(input);
    return digest;
}

// Computes v = g^x mod N, reading the digest x little-endian.
QByteArray verifier(const QByteArray& xDigest)
{
    if (!sized(xDigest, DigestBytes))
        return {};
    Ctx ctx(BN_CTX_new());
    Bn x(BN_lebin2bn(ubytes(xDigest), DigestBytes, nullptr));
    if (!ctx || !x)
        return {};
    const Bn v = generatorPower(x.get(), ctx.get());
    return numberBytes(v.get());
}

// Computes A = g^a mod N, with the secret reduced mod N first.
QByteArray publicKey(const QByteArray& secret)
{
    if (!sized(secret, NumberBytes))
        return {};
    Ctx ctx(BN_CTX_new());
    if (!ctx)
        return {};
    Bn a = reduced(secret, ctx.get());
    if (!a)
        return {};
    const Bn key = generatorPower(a.get(), ctx.get());
    return numberBytes(key.get());
}

// A failure to allocate or parse counts as zero, so answer() refuses the server key rather than
// going on.
bool isZeroModN(const QByteArray& number)
{
    Ctx ctx(BN_CTX_new());
    if (!ctx)
        return true;
    const Bn n = reduced(number, ctx.get());
    return !n || BN_is_zero(n.get());
}

// Reads the first four bytes of SHA-1(B) big-endian. For example, 12 34 56 78 gives 0x12345678. B
// is hashed in the little-endian form it was received in.
quint32 scrambler(const QByteArray& serverKey)
{
    const QByteArray digest = sha1(serverKey);
    return quint32(quint8(digest[0])) << 24 | quint32(quint8(digest[1])) << 16 |
           quint32(quint8(digest[2])) << 8 | quint32(quint8(digest[3]));
}

// Computes S = (B − v)^(a + u·x) mod N. A B that is 0 mod N is refused here as well as in
// answer().
QByteArray clientSecret(const QByteArray& serverKey, const QByteArray& xDigest,
                        const QByteArray& secret)
{
    if (!sized(serverKey, NumberBytes) || !sized(xDigest, DigestBytes) ||
        !sized(secret, NumberBytes))
        return {};
    Ctx ctx(BN_CTX_new());
    if (!ctx)
        return {};
    const Bn b = reduced(serverKey, ctx.get());
    if (!b || BN_is_zero(b.get()))
        return {};
    Bn x(BN_lebin2bn(ubytes(xDigest), DigestBytes, nullptr));
    Bn a = reduced(secret, ctx.get());
    const Bn u = word(scrambler(serverKey));
    Bn base(BN_new());
    Bn exponent(BN_new());
    if (!x || !a || !u || !base || !exponent)
        return {};
    const Bn v = generatorPower(x.get(), ctx.get());
    // B is below v in about half the logons: the subtraction is modular, never negative.
    // The exponent a + u*x is an ordinary sum, not reduced.
    if (!v || !BN_mod_sub(base.get(), b.get(), v.get(), bigN(), ctx.get()) ||
        !BN_mul(exponent.get(), u.get(), x.get(), ctx.get()) ||
        !BN_add(exponent.get(), exponent.get(), a.get()))
        return {};
    const Bn s = powerModN(base.get(), exponent.get(), ctx.get());
    return numberBytes(s.get());
}

// The server's side: B = v + g^b mod N.
QByteArray serverKey(const QByteArray& verifier, const QByteArray& secret)
{
    if (!sized(verifier, NumberBytes) || !sized(secret, NumberBytes))
        return {};
    Ctx ctx(BN_CTX_new());
    if (!ctx)
        return {};
    const Bn v = reduced(verifier, ctx.get());
    Bn b = reduced(secret, ctx.get());
    Bn key(BN_new());
    if (!v || !b || !key)
        return {};
    const Bn gb = generatorPower(b.get(), ctx.get());
    if (!gb || !BN_mod_add(key.get(), v.get(), gb.get(), bigN(), ctx.get()))
        return {};
    return numberBytes(key.get());
}

// Computes S = (A·v^u)^b mod N. This equals the client's S when both sides use the same v and u.
QByteArray serverSecret(const QByteArray& clientKey, const QByteArray& verifier, quint32 u,
                        const QByteArray& secret)
{
    if (!sized(clientKey, NumberBytes) || !sized(verifier, NumberBytes) ||
        !sized(secret, NumberBytes))
        return {};
    Ctx ctx(BN_CTX_new());
    if (!ctx)
        return {};
    const Bn a = reduced(clientKey, ctx.get());
    const Bn v = reduced(verifier, ctx.get());
    Bn b = reduced(secret, ctx.get());
    Bn uWord = word(u);
    Bn t(BN_new());
    if (!a || !v || !b || !uWord || !t)
        return {};
    const Bn vu = powerModN(v.get(), uWord.get(), ctx.get());
    if (!vu || !BN_mod_mul(t.get(), a.get(), vu.get(), bigN(), ctx.get()))
        return {};
    const Bn s = powerModN(t.get(), b.get(), ctx.get());
    return numberBytes(s.get());
}

// Hashes the even-indexed bytes of S (0, 2, 4, …) and the odd-indexed bytes separately, then
// interleaves the two digests: K[0] = He[0], K[1] = Ho[0], K[2] = He[1], and so on.
QByteArray sessionKey(const QByteArray& sharedSecret)
{
    if (!sized(sharedSecret, NumberBytes))
        return {};
    QByteArray even, odd;
    for (int i = 0; i < NumberBytes; i += 2) {
        even.append(sharedSecret[i]);
        odd.append(sharedSecret[i + 1]);
    }
    QByteArray he = sha1(even);
    QByteArray ho = sha1(odd);
    QByteArray key(SessionKeyBytes, '\0');
    for (int i = 0; i < DigestBytes; ++i) {
        key[2 * i] = he[i];
        key[2 * i + 1] = ho[i];
    }
    wipe(even);
    wipe(odd);
    wipe(he);
    wipe(ho);
    return key;
}

// Computes M1 = SHA-1(H(g)⊕H(N), SHA-1(NAME), salt, A, B, K), with the parts joined in that order.
QByteArray clientProof(const QByteArray& name, const QByteArray& salt, const QByteArray& clientKey,
                       const QByteArray& serverKey, const QByteArray& sessionKey)
{
    if (!sized(salt, SaltBytes) || !sized(clientKey, NumberBytes) ||
        !sized(serverKey, NumberBytes) || !sized(sessionKey, SessionKeyBytes))
        return {};
    QByteArray input = modulusGeneratorHash();
    input += sha1(upperAscii(name));
    input += salt;
    input += clientKey;
    input += serverKey;
    input += sessionKey;
    const QByteArray proof = sha1(input);
    wipe(input);
    return proof;
}

// Computes M2 = SHA-1(A, M1, K).
QByteArray serverProof(const QByteArray& clientKey, const QByteArray& clientProof,
                       const QByteArray& sessionKey)
{
    if (!sized(clientKey, NumberBytes) || !sized(clientProof, DigestBytes) ||
        !sized(sessionKey, SessionKeyBytes))
        return {};
    QByteArray input = clientKey + clientProof + sessionKey;
    const QByteArray proof = sha1(input);
    wipe(input);
    return proof;
}

// Returns empty if OpenSSL cannot supply the bytes. A count of 0 gives an empty array, which
// callers also read as failure.
QByteArray randomBytes(int count)
{
    QByteArray out(count, '\0');
    if (count > 0 && RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), count) != 1)
        return {};
    return out;
}

// Makes up to 16 draws, keeping the first one that is not zero after reduction. The secret it
// returns is therefore between 1 and N − 1. If every draw is zero, or the RNG fails, it returns
// empty.
QByteArray randomSecret()
{
    Ctx ctx(BN_CTX_new());
    if (!ctx)
        return {};
    for (int attempt = 0; attempt < 16; ++attempt) {
        QByteArray raw = randomBytes(NumberBytes);
        if (raw.isEmpty())
            return {};
        const Bn n = reduced(raw, ctx.get());
        wipe(raw);
        if (n && !BN_is_zero(n.get()))
            return numberBytes(n.get());
    }
    return {};
}

// Compares in constant time. Two empty values never match, so an expected proof that was never
// computed cannot be matched.
bool sameProof(const QByteArray& a, const QByteArray& b)
{
    return a.size() == b.size() && !a.isEmpty() &&
           CRYPTO_memcmp(a.constData(), b.constData(), size_t(a.size())) == 0;
}

// Cleanses the bytes in place, then empties the array.
void wipe(QByteArray& bytes)
{
    if (!bytes.isEmpty())
        OPENSSL_cleanse(bytes.data(), size_t(bytes.size()));
    bytes.clear();
}

// Makes a fresh salt for each account. If either the salt or the verifier fails, the whole result
// is empty.
NewAccount newAccount(const QByteArray& name, const QByteArray& password)
{
    NewAccount account;
    account.salt = randomBytes(SaltBytes);
    QByteArray x = privateKeyDigest(account.salt, name, password);
    account.verifier = verifier(x);
    wipe(x);
    if (account.salt.isEmpty() || account.verifier.isEmpty())
        return {};
    return account;
}

// --- ClientLogon ----------------------------------------------------------------------

ClientLogon::ClientLogon(const QByteArray& name, const QByteArray& password)
    : m_name(name.constData(), name.size()), m_password(password.constData(), password.size())
{
}

// The secrets and the credentials are all wiped before their memory is released.
ClientLogon::~ClientLogon()
{
    clearSecrets();
    wipe(m_password);
    wipe(m_name);
}

void ClientLogon::clearSecrets()
{
    wipe(m_secret);
    wipe(m_clientKey);
    wipe(m_clientProof);
    wipe(m_expectedServerProof);
}

// If no secret can be drawn, the old A and proofs are cleared too, so nothing from an earlier
// attempt stays behind.
QByteArray ClientLogon::start()
{
    QByteArray secret = randomSecret();
    if (secret.isEmpty()) {
        clearSecrets();
        return {};
    }
    const QByteArray key = startWith(secret);
    wipe(secret);
    return key;
}

// QByteArray(data, size) copies the bytes, so m_secret has its own buffer, and wiping it clears
// that memory.
QByteArray ClientLogon::startWith(const QByteArray& secret)
{
    clearSecrets();
    m_secret = QByteArray(secret.constData(), secret.size());
    m_clientKey = publicKey(m_secret);
    return m_clientKey;
}

// Old proofs are dropped first, so after any failure serverProofMatches cannot match a proof from
// an earlier attempt.
ClientLogon::Result ClientLogon::answer(const QByteArray& salt, const QByteArray& serverKey)
{
    wipe(m_clientProof);
    wipe(m_expectedServerProof);
    if (m_clientKey.isEmpty() || !sized(salt, SaltBytes) || !sized(serverKey, NumberBytes))
        return Result::Failed;
    // B is checked before any arithmetic with the password is done.
    if (isZeroModN(serverKey))
        return Result::ZeroServerKey;
    if (scrambler(serverKey) == 0)
        return Result::ZeroScrambler;
    QByteArray x = privateKeyDigest(salt, m_name, m_password);
    QByteArray s = clientSecret(serverKey, x, m_secret);
    QByteArray k = sessionKey(s);
    m_clientProof = nls::clientProof(m_name, salt, m_clientKey, serverKey, k);
    m_expectedServerProof = nls::serverProof(m_clientKey, m_clientProof, k);
    wipe(x);
    wipe(s);
    wipe(k);
    // a has done its work; a new attempt needs a new start().
    wipe(m_secret);
    if (m_clientProof.isEmpty() || m_expectedServerProof.isEmpty()) {
        clearSecrets();
        return Result::Failed;
    }
    return Result::Ok;
}

// An empty expected proof never matches, through sameProof.
bool ClientLogon::serverProofMatches(const QByteArray& serverProof) const
{
    return sameProof(serverProof, m_expectedServerProof);
}

} // namespace bnet::nls
