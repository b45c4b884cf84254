#include "Jrn_Protect.h"
#include "Jrn_SystemLibrary.h"

#include <QByteArrayView>

#include <openssl/evp.h>

#include <cstring>
#include <exception>
#include <memory>
#include <mutex>

namespace {
// OpenSSL's libcrypto is opened when the first secret is protected, read or
// hashed rather than linked: most starts of the program read no secret, and
// loading it would cost each of them its relocations.
struct TCrypto
{
    int (*Digest)(const void *, size_t, unsigned char *, unsigned int *, const EVP_MD *, ENGINE *);
    const EVP_MD *(*md5)();
    const EVP_MD *(*sha256)();
    const EVP_CIPHER *(*des_ede3_ecb)();
    const EVP_CIPHER *(*des_ede3_cfb8)();
    EVP_CIPHER_CTX *(*CIPHER_CTX_new)();
    void (*CIPHER_CTX_free)(EVP_CIPHER_CTX *);
    int (*CIPHER_CTX_reset)(EVP_CIPHER_CTX *);
    int (*CIPHER_CTX_set_padding)(EVP_CIPHER_CTX *, int);
    int (*EncryptInit_ex)(EVP_CIPHER_CTX *, const EVP_CIPHER *, ENGINE *, const unsigned char *, const unsigned char *);
    int (*EncryptUpdate)(EVP_CIPHER_CTX *, unsigned char *, int *, const unsigned char *, int);
    int (*CipherInit_ex)(EVP_CIPHER_CTX *, const EVP_CIPHER *, ENGINE *, const unsigned char *, const unsigned char *,
                         int);
    int (*CipherUpdate)(EVP_CIPHER_CTX *, unsigned char *, int *, const unsigned char *, int);
    int (*CipherFinal_ex)(EVP_CIPHER_CTX *, unsigned char *, int *);
};

//! The library's entry points, opened once; null when it can't be opened,
//! which leaves every routine here with its failure answer.
const TCrypto *Crypto()
{
    static TCrypto api{};
    static bool ready = false;
    static std::once_flag once;
    std::call_once(once, [] {
        TJrnSystemLibrary lib("libcrypto.so.3");
        lib.Resolve(api.Digest, "EVP_Digest");
        lib.Resolve(api.md5, "EVP_md5");
        lib.Resolve(api.sha256, "EVP_sha256");
        lib.Resolve(api.des_ede3_ecb, "EVP_des_ede3_ecb");
        lib.Resolve(api.des_ede3_cfb8, "EVP_des_ede3_cfb8");
        lib.Resolve(api.CIPHER_CTX_new, "EVP_CIPHER_CTX_new");
        lib.Resolve(api.CIPHER_CTX_free, "EVP_CIPHER_CTX_free");
        lib.Resolve(api.CIPHER_CTX_reset, "EVP_CIPHER_CTX_reset");
        lib.Resolve(api.CIPHER_CTX_set_padding, "EVP_CIPHER_CTX_set_padding");
        lib.Resolve(api.EncryptInit_ex, "EVP_EncryptInit_ex");
        lib.Resolve(api.EncryptUpdate, "EVP_EncryptUpdate");
        lib.Resolve(api.CipherInit_ex, "EVP_CipherInit_ex");
        lib.Resolve(api.CipherUpdate, "EVP_CipherUpdate");
        lib.Resolve(api.CipherFinal_ex, "EVP_CipherFinal_ex");
        ready = lib.Error().isEmpty();
    });
    return ready ? &api : nullptr;
}

// Secrets of the key derivation and the digest filler. They are part of the
// stored format: changing any of them makes every stored digest and proxy
// password unreadable. Never change them.
constexpr char SaltA[] = "~.]kepvu";
constexpr char SaltB[] = "$:WJfy";
constexpr char KeyGuid[] = "{C3A96E1D-5B07-4F82-9D6A-E21B84F0C753}";
constexpr char Filler1[] = "^wqg";
constexpr char Filler2[] = "|;+";
constexpr char Filler3[] = "ub~";

constexpr int KeySize = 24;
constexpr int BlockSize = 8;
constexpr int DigestSize = 16;
constexpr int FilledDigestSize = DigestSize + 10;
// Short proxy passwords are padded with NULs so the stored form does not
// show their length.
constexpr int ProxyPadSize = 20;

void Wipe(void *Data, size_t Size)
{
    ::explicit_bzero(Data, Size); // never left out as a dead store
}

void Wipe(QByteArray &Secret)
{
    if (!Secret.isEmpty())
        Wipe(Secret.data(), size_t(Secret.size()));
    Secret.clear();
}

// Wipes a key or plain text when it goes out of scope, also on an exception.
class TSecretGuard
{
public:
    explicit TSecretGuard(QByteArray &Secret) : m_secret(Secret) {}
    ~TSecretGuard() { Wipe(m_secret); }
    Q_DISABLE_COPY_MOVE(TSecretGuard)

private:
    QByteArray &m_secret; // Not owned.
};

//! The digest of Data by the routine Md picks; empty on any failure.
QByteArray Hash(const EVP_MD *(*TCrypto::*Md)(), const QByteArray &Data)
{
    const TCrypto *c = Crypto();
    if (!c)
        return {};
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (c->Digest(Data.constData(), size_t(Data.size()), out, &size, (c->*Md)(), nullptr) != 1)
        return {};
    QByteArray r(reinterpret_cast<const char *>(out), int(size));
    Wipe(out, sizeof out);
    return r;
}

// MD5 of Input, each byte i (1-based) raised by i mod Modulus, Salt inserted
// after the first SaltPos bytes, then bytes 2..25 (0-based) of its SHA-256.
QByteArray DeriveKey(const QByteArray &Input, int Modulus, const char *Salt, int SaltPos)
{
    QByteArray d = Hash(&TCrypto::md5, Input);
    const TSecretGuard dGuard(d);
    if (d.size() != DigestSize)
        return {};
    for (int i = 1; i <= DigestSize; ++i)
        d[i - 1] = char((uchar(d[i - 1]) + i % Modulus) & 0xFF);
    d.insert(SaltPos, Salt);
    QByteArray h = Hash(&TCrypto::sha256, d);
    const TSecretGuard hGuard(h);
    if (h.size() < 2 + KeySize)
        return {};
    return h.mid(2, KeySize);
}

// Triple DES EDE in 8-bit CFB mode with IV = E_K(0). Empty on any failure.
QByteArray Cfb8(const QByteArray &Data, const QByteArray &Key, bool Encrypt)
{
    const TCrypto *c = Crypto();
    if (!c || Data.isEmpty() || Key.size() != KeySize)
        return {};
    const auto *key = reinterpret_cast<const unsigned char *>(Key.constData());
    const auto free = [c](EVP_CIPHER_CTX *Ctx) { c->CIPHER_CTX_free(Ctx); };
    const std::unique_ptr<EVP_CIPHER_CTX, decltype(free)> ctx(c->CIPHER_CTX_new(), free);
    unsigned char iv[BlockSize] = {};
    int n = 0;
    bool ok = ctx && c->EncryptInit_ex(ctx.get(), c->des_ede3_ecb(), nullptr, key, nullptr) == 1
        && c->CIPHER_CTX_set_padding(ctx.get(), 0) == 1
        && c->EncryptUpdate(ctx.get(), iv, &n, iv, BlockSize) == 1 && n == BlockSize
        && c->CIPHER_CTX_reset(ctx.get()) == 1;

    QByteArray out(Data.size(), Qt::Uninitialized);
    int tail = 0;
    auto *o = reinterpret_cast<unsigned char *>(out.data());
    ok = ok && c->CipherInit_ex(ctx.get(), c->des_ede3_cfb8(), nullptr, key, iv, Encrypt ? 1 : 0) == 1
        && c->CipherUpdate(ctx.get(), o, &n, reinterpret_cast<const unsigned char *>(Data.constData()), int(Data.size())) == 1
        && c->CipherFinal_ex(ctx.get(), o + n, &tail) == 1 && n + tail == Data.size();
    Wipe(iv, sizeof iv);
    if (!ok)
        Wipe(out);
    return out;
}

// Strict Base64: the standard alphabet, length a multiple of 4, "=" only as
// padding. Anything else is damage, never guessed at.
bool FromBase64(const QString &Text, QByteArray &Out)
{
    if (Text.size() % 4 != 0)
        return false;
    for (const QChar c : Text)
        if (c.unicode() > 0x7F)
            return false;
    auto r = QByteArray::fromBase64Encoding(Text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!r)
        return false;
    Out = std::move(*r);
    return true;
}

// What a stored proxy password must decipher to: at least the padded size,
// NULs only after the first NUL, and before it UTF-8 without control
// characters. This turns most wrong-key garbage into "no password"; a stored
// password of 20 bytes or more has no padding to check, so only the text test
// guards it.
bool IsSoundPassword(const QByteArray &Plain)
{
    if (Plain.size() < ProxyPadSize)
        return false;
    const qsizetype end = Plain.indexOf('\0');
    const QByteArrayView text = QByteArrayView(Plain).first(end < 0 ? Plain.size() : end);
    for (qsizetype i = text.size(); i < Plain.size(); ++i)
        if (Plain[i] != '\0')
            return false;
    for (const char c : text)
        if (uchar(c) < 0x20)
            return false;
    return text.isValidUtf8();
}
} // namespace

QByteArray JrnMd5String(const QString &Text, bool AsHex)
{
    const QByteArray d = Hash(&TCrypto::md5, Text.toUtf8());
    return AsHex ? d.toHex() : d;
}

QByteArray JrnEntryKey(const QString &AppId)
{
    return DeriveKey(AppId.toUtf8(), 5, SaltA, 2);
}

QByteArray JrnProxyKey(const QString &AppId)
{
    return DeriveKey(QByteArray(KeyGuid) + AppId.toUtf8(), 7, SaltB, 1);
}

QString JrnEncipherText(const QByteArray &Text, TJrnKeyRoutine KeyRoutine, const QString &AppId)
{
    // A key derived from no id protects nothing, and a later start with the
    // real id could not read the secret back.
    if (AppId.isEmpty())
        return {};
    try {
        QByteArray key = KeyRoutine(AppId);
        const TSecretGuard guard(key);
        return QString::fromLatin1(Cfb8(Text, key, true).toBase64());
    } catch (const std::exception &) {
        return {};
    }
}

QByteArray JrnDecipherText(const QString &Text, TJrnKeyRoutine KeyRoutine, const QString &AppId)
{
    try {
        QByteArray data;
        // Nothing stored (no proxy password, say) needs no key: the first
        // key made starts the crypto library, which costs the start-up.
        if (!FromBase64(Text, data) || data.isEmpty())
            return {};
        QByteArray key = KeyRoutine(AppId);
        const TSecretGuard guard(key);
        return Cfb8(data, key, false);
    } catch (const std::exception &) {
        return {};
    }
}

QString JrnEncipherDigest(const QByteArray &Digest, TJrnKeyRoutine KeyRoutine, const QString &AppId)
{
    if (Digest.size() != DigestSize)
        return {};
    try {
        // d0 d1 | F3 | d2..d8 | F2 | d9..d14 | F1 | d15
        QByteArray s = Digest;
        const TSecretGuard guard(s);
        s.insert(15, Filler1);
        s.insert(9, Filler2);
        s.insert(2, Filler3);
        return JrnEncipherText(s, KeyRoutine, AppId);
    } catch (const std::exception &) {
        return {};
    }
}

QByteArray JrnDecipherDigest(const QString &Text, TJrnKeyRoutine KeyRoutine, const QString &AppId)
{
    if (Text.isEmpty())
        return {};
    try {
        QByteArray s = JrnDecipherText(Text, KeyRoutine, AppId);
        const TSecretGuard guard(s);
        // The filler pieces, 10 known bytes, are what tell a sound digest
        // from one written under another key or damaged.
        auto take = [&s](qsizetype At, const char *Piece) {
            const QByteArrayView p(Piece);
            if (QByteArrayView(s).sliced(At, p.size()) != p)
                return false;
            s.remove(At, p.size());
            return true;
        };
        if (s.size() != FilledDigestSize || !take(2, Filler3) || !take(9, Filler2) || !take(15, Filler1))
            return {};
        return QByteArray(s.constData(), s.size());
    } catch (const std::exception &) {
        return {};
    }
}

void TJrnServerProxyInfo::Clear()
{
    UseProxy = false;
    ProxyAddr.clear();
    ProxyPort = 0;
    ProxyUser.clear();
    ProxyPassword.clear();
}

QString TJrnServerProxyInfo::HostPort() const
{
    return ProxyAddr + QLatin1Char(':') + QString::number(ProxyPort);
}

QString TJrnServerProxyInfo::GetPassword(const QString &AppId) const
{
    if (ProxyPassword.isEmpty())
        return {};
    QByteArray plain = ProxyPassword.toUtf8();
    const TSecretGuard guard(plain);
    if (plain.size() < ProxyPadSize)
        plain.append(ProxyPadSize - plain.size(), '\0');
    return JrnEncipherText(plain, JrnProxyKey, AppId);
}

void TJrnServerProxyInfo::SetPassword(const QString &Stored, const QString &AppId)
{
    QByteArray plain = JrnDecipherText(Stored, JrnProxyKey, AppId);
    const TSecretGuard guard(plain);
    if (!IsSoundPassword(plain)) {
        ProxyPassword.clear();
        return;
    }
    const qsizetype end = plain.indexOf('\0');
    ProxyPassword = QString::fromUtf8(plain.constData(), end < 0 ? plain.size() : end);
}
