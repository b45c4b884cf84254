#include "Jrn_Protect.h"
#include "TestPrinters.h"

#include <gtest/gtest.h>

// Golden values were computed with the openssl command line alone (OpenSSL
// 3.0), never with this code. Shell helpers used below:
//
//   APPID='{7D3E0B52-94A1-4C6F-8E2B-5A1F3C9D0E84}'
//   derive() {  # $1 MD5 input, $2 modulus, $3 salt, $4 bytes before the salt
//     md5=$(printf '%s' "$1" | openssl dgst -md5 -binary | xxd -p -c 64); adj=""; i=1
//     while [ $i -le 16 ]; do b=$(printf '%s' "$md5" | cut -c $((2*i-1))-$((2*i)))
//       adj="$adj$(printf '%02x' $(( (0x$b + i % $2) % 256 )))"; i=$((i+1)); done
//     n=$((2*$4)); d="$(printf '%s' "$adj"|cut -c 1-$n)$(printf '%s' "$3"|xxd -p)$(printf '%s' "$adj"|cut -c $((n+1))-)"
//     printf '%s' "$d" | xxd -r -p | openssl dgst -sha256 -binary | xxd -p -c 64 | cut -c 5-52; }
//   iv_of() { printf '0000000000000000' | xxd -r -p | openssl enc -des-ede3 -K "$1" -nopad | xxd -p; }
//   EK=$(derive "$APPID" 5 '~.]kepvu' 2); EIV=$(iv_of "$EK")
//   PK=$(derive '{C3A96E1D-5B07-4F82-9D6A-E21B84F0C753}'"$APPID" 7 '$:WJfy' 1); PIV=$(iv_of "$PK")

namespace {
const QString AppId = QStringLiteral("{7D3E0B52-94A1-4C6F-8E2B-5A1F3C9D0E84}");
// The same installation id with its last digit changed, and in lower case:
// both are other installations.
const QString OtherAppId = QStringLiteral("{7D3E0B52-94A1-4C6F-8E2B-5A1F3C9D0E85}");
const QString LowerAppId = AppId.toLower();

// printf '%s' secret | openssl dgst -md5
const QByteArray SecretMd5Hex = "5ebe2294ecd0e0f08eab7690d2a6ee69";
// D=5ebe2294ecd0e0f08eab7690d2a6ee69; h() { printf '%s' "$1" | xxd -p; }
// PT="$(echo $D|cut -c1-4)$(h 'ub~')$(echo $D|cut -c5-18)$(h '|;+')$(echo $D|cut -c19-30)$(h '^wqg')$(echo $D|cut -c31-32)"
// printf '%s' "$PT" | xxd -r -p | openssl enc -des-ede3-cfb8 -K "$EK" -iv "$EIV" -a -A
const QString SecretPasswd = QStringLiteral("6xkc6Oec8kx8OU/YCSoPNV3aa/Ef7hvRtp0=");

QByteArray SecretDigest()
{
    return QByteArray::fromHex(SecretMd5Hex);
}

// The Base64 of Text's bytes with byte At flipped.
QString Flipped(const QString &Text, qsizetype At)
{
    QByteArray b = QByteArray::fromBase64(Text.toLatin1());
    b[At] = char(b[At] ^ 0x01);
    return QString::fromLatin1(b.toBase64());
}
} // namespace

TEST(JrnProtect, Md5StringAsHexAndRaw)
{
    struct Case { QString Text; QByteArray Hex; };
    const Case cases[] = {
        {QStringLiteral("secret"), SecretMd5Hex},
        // printf '%s' '' | openssl dgst -md5
        {QString(), "d41d8cd98f00b204e9800998ecf8427e"},
        // UTF-8 bytes: printf '%s' 'pässwörd' | openssl dgst -md5
        {QStringLiteral("pässwörd"), "12841e4ba5e37d2fbfc78458c6714ade"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Text.toStdString());
        EXPECT_EQ(JrnMd5String(c.Text, true), c.Hex);
        EXPECT_EQ(JrnMd5String(c.Text, false), QByteArray::fromHex(c.Hex));
    }
}

TEST(JrnProtect, KeysMatchTheirIndependentDerivation)
{
    // echo $EK; echo $PK
    EXPECT_EQ(JrnEntryKey(AppId).toHex(), QByteArray("94b382f62b191edcae3d6c3fb1d7c92d3c57993585618908"));
    EXPECT_EQ(JrnProxyKey(AppId).toHex(), QByteArray("7f600abb3d18808babbb402156161592f7bd2c7d40cf8218"));
    EXPECT_NE(JrnEntryKey(LowerAppId), JrnEntryKey(AppId));
}

TEST(JrnProtect, PasswordDigestChainMatchesOpenSslAndRoundTrips)
{
    const QByteArray digest = JrnMd5String(QStringLiteral("secret"), false);
    const QString stored = JrnEncipherDigest(digest, JrnEntryKey, AppId);
    EXPECT_EQ(stored, SecretPasswd);
    EXPECT_EQ(JrnDecipherDigest(stored, JrnEntryKey, AppId), digest);
}

TEST(JrnProtect, DefaultKeyComesFromTheInstallationId)
{
    const QString saved = JrnAppId();
    JrnSetAppId(AppId);
    const QString stored = JrnEncipherDigest(SecretDigest(), JrnEntryKey);
    const QByteArray back = JrnDecipherDigest(SecretPasswd, JrnEntryKey);
    JrnSetAppId(saved);
    EXPECT_EQ(stored, SecretPasswd);
    EXPECT_EQ(back, SecretDigest());
}

TEST(JrnProtect, DigestOfWrongLengthIsNotStored)
{
    for (const QByteArray &d : {QByteArray(), QByteArray(15, 'a'), QByteArray(17, 'a'), SecretDigest() + '\0'}) {
        SCOPED_TRACE(d.size());
        EXPECT_EQ(JrnEncipherDigest(d, JrnEntryKey, AppId), QString());
    }
    // Nothing is enciphered under a missing installation id.
    EXPECT_EQ(JrnEncipherDigest(SecretDigest(), JrnEntryKey, QString()), QString());
    TJrnServerProxyInfo proxy;
    proxy.ProxyPassword = QStringLiteral("pw");
    EXPECT_EQ(proxy.GetPassword(QString()), QString());
}

TEST(JrnProtect, DamagedOrForeignDigestGivesEmpty)
{
    struct Case { const char *Why; QString Text; QString AppId; TJrnKeyRoutine Key = JrnEntryKey; };
    const Case cases[] = {
        {"empty", QString(), AppId},
        {"another installation", SecretPasswd, OtherAppId},
        {"id in another case", SecretPasswd, LowerAppId},
        {"the other key", SecretPasswd, AppId, JrnProxyKey},
        {"filler piece 3 flipped", Flipped(SecretPasswd, 3), AppId},
        {"filler piece 2 flipped", Flipped(SecretPasswd, 13), AppId},
        {"last byte of filler piece 1 flipped", Flipped(SecretPasswd, 24), AppId},
        {"one byte cut", QString::fromLatin1(QByteArray::fromBase64(SecretPasswd.toLatin1()).chopped(1).toBase64()), AppId},
        {"16 bytes without filler", JrnEncipherText(SecretDigest(), JrnEntryKey, AppId), AppId},
        {"padding dropped", SecretPasswd.chopped(1), AppId},
        {"trailing blank", SecretPasswd + QLatin1Char(' '), AppId},
        {"character outside the alphabet", QStringLiteral("6xkc6Oec8kx8OU/YCSoPNV3aa/Ef7hvRtp0!"), AppId},
        {"padding inside", QStringLiteral("6x==6Oec8kx8OU/YCSoPNV3aa/Ef7hvRtp0="), AppId},
        {"non-ASCII", QStringLiteral("6xkc6Oec8kx8OU/YCSoPNV3aa/Ef7hvRtpé="), AppId},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Why);
        EXPECT_EQ(JrnDecipherDigest(c.Text, c.Key, c.AppId), QByteArray());
    }
}

TEST(JrnProtect, ProxyPasswordStoredFormMatchesOpenSslAndRoundTrips)
{
    struct Case { QString Password; QString Stored; };
    const Case cases[] = {
        {QString(), QString()},
        // { printf '%s' hunter2; head -c 13 /dev/zero; } | openssl enc -des-ede3-cfb8 -K $PK -iv $PIV -a -A
        {QStringLiteral("hunter2"), QStringLiteral("jcMuBuURtWB2eODoQKTivrCHJLk=")},
        // { printf '%s' abcde; head -c 15 /dev/zero; } | openssl enc -des-ede3-cfb8 -K $PK -iv $PIV -a -A
        {QStringLiteral("abcde"), QStringLiteral("hEGiy9PFKUnP676IImtAuCdqh8g=")},
        // Not padded: printf '%s' abcdefghijklmnopqrst | openssl enc -des-ede3-cfb8 -K $PK -iv $PIV -a -A
        {QStringLiteral("abcdefghijklmnopqrst"), QStringLiteral("hEGiy9OjoWL2ccr7gQC6jSKexhM=")},
        // printf '%s' abcdefghijklmnopqrstuvwxy | openssl enc -des-ede3-cfb8 -K $PK -iv $PIV -a -A
        {QStringLiteral("abcdefghijklmnopqrstuvwxy"), QStringLiteral("hEGiy9OjoWL2ccr7gQC6jSKexhNnGpR5bA==")},
        // 10 UTF-8 bytes padded to 20:
        // { printf '%s' 'pässwörd'; head -c 10 /dev/zero; } | openssl enc -des-ede3-cfb8 -K $PK -iv $PIV -a -A
        {QStringLiteral("pässwörd"), QStringLiteral("lUUcWCwRffCFsQmgDTS4EiQEmzo=")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Password.toStdString());
        TJrnServerProxyInfo info;
        info.ProxyPassword = c.Password;
        EXPECT_EQ(info.GetPassword(AppId), c.Stored);
        TJrnServerProxyInfo back;
        back.ProxyPassword = QStringLiteral("old");
        back.SetPassword(c.Stored, AppId);
        EXPECT_EQ(back.ProxyPassword, c.Password);
    }
    // The short password really is padded with NULs to 20 bytes.
    EXPECT_EQ(JrnDecipherText(QStringLiteral("hEGiy9PFKUnP676IImtAuCdqh8g="), JrnProxyKey, AppId),
              QByteArray("abcde") + QByteArray(15, '\0'));
}

TEST(JrnProtect, ForeignOrDamagedProxyPasswordGivesEmpty)
{
    TJrnServerProxyInfo info;
    info.ProxyPassword = QStringLiteral("hunter2");
    const QString shortStored = info.GetPassword(AppId);
    info.ProxyPassword = QStringLiteral("abcdefghijklmnopqrstuvwxy");
    const QString longStored = info.GetPassword(AppId);

    struct Case { const char *Why; QString Stored; QString AppId; };
    const Case cases[] = {
        {"padded, another installation", shortStored, OtherAppId},
        {"unpadded, another installation", longStored, OtherAppId},
        {"padded, id in lower case", shortStored, LowerAppId},
        {"a padding byte flipped", Flipped(shortStored, 12), AppId},
        {"cut below the padded size", QString::fromLatin1(QByteArray::fromBase64(shortStored.toLatin1()).left(12).toBase64()), AppId},
        {"not Base64", QStringLiteral("not base64"), AppId},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Why);
        TJrnServerProxyInfo back;
        back.ProxyPassword = QStringLiteral("old");
        back.SetPassword(c.Stored, c.AppId);
        EXPECT_EQ(back.ProxyPassword, QString());
    }
}

TEST(JrnProtect, TextCipherIsLengthPreservingAndEmptyForEmpty)
{
    EXPECT_EQ(JrnEncipherText(QByteArray(), JrnProxyKey, AppId), QString());
    EXPECT_EQ(JrnDecipherText(QString(), JrnProxyKey, AppId), QByteArray());
    const QByteArray plain("\x00\x01 any bytes \xff", 15);
    const QString stored = JrnEncipherText(plain, JrnEntryKey, AppId);
    EXPECT_EQ(QByteArray::fromBase64(stored.toLatin1()).size(), plain.size());
    EXPECT_EQ(JrnDecipherText(stored, JrnEntryKey, AppId), plain);
}

TEST(JrnProtect, OnlyStrictBase64IsDeciphered)
{
    // "QUJD" is the Base64 of "ABC"; every variant below is damage, never
    // decoded by guessing.
    ASSERT_EQ(JrnDecipherText(QStringLiteral("QUJD"), JrnEntryKey, AppId).size(), 3);
    for (const char *text : {"QUJ", "QUJD=", "QUJDQ", "QU=D", "QUJ!", "QUJD\n", " QUJD", "QUJDQQ=A", "===="}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(JrnDecipherText(QString::fromLatin1(text), JrnEntryKey, AppId), QByteArray());
    }
    EXPECT_EQ(JrnDecipherText(QStringLiteral("QUJé"), JrnEntryKey, AppId), QByteArray());
}

TEST(JrnProtect, ProxyRecordClearAndHostPort)
{
    TJrnServerProxyInfo info{true, QStringLiteral("proxy.example.net"), 3128, QStringLiteral("me"), QStringLiteral("pw")};
    EXPECT_EQ(info.HostPort(), QStringLiteral("proxy.example.net:3128"));
    info.Clear();
    EXPECT_FALSE(info.UseProxy);
    EXPECT_EQ(info.ProxyAddr, QString());
    EXPECT_EQ(info.ProxyPort, 0);
    EXPECT_EQ(info.ProxyUser, QString());
    EXPECT_EQ(info.ProxyPassword, QString());
    EXPECT_EQ(info.HostPort(), QStringLiteral(":0"));
}
