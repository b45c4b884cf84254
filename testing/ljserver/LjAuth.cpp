/*
 * Implements a test server's challenge-response login. Check marks the challenge used, compares
 * the response and returns an empty array on success, or the error text otherwise. OpenSession
 * maps a cookie to the user name. A challenge is marked used before the password is compared, so
 * even a wrong response spends it.
 */
#include "LjAuth.h"

#include <QCryptographicHash>

namespace {

QByteArray Md5Hex(const QByteArray &Data)
{
    return QCryptographicHash::hash(Data, QCryptographicHash::Md5).toHex();
}

}

QByteArray TLjAuth::IssueChallenge(const QDateTime &Now)
{
    // One counter feeds both challenges and cookies, so no two of them share a number.
    ++m_counter;
    const QByteArray challenge = "c0:" + QByteArray::number(Now.toSecsSinceEpoch()) + ':'
        + QByteArray::number(m_counter) + ":60:"
        + Md5Hex("challenge" + QByteArray::number(m_counter)).left(20);
    m_challenges.insert(challenge, false);
    return challenge;
}

QByteArray TLjAuth::Check(const TLjScenario &Scenario, const QString &User, const QByteArray &Method,
                          const QByteArray &Challenge, const QByteArray &Response)
{
    const TLjUser *user = Scenario.FindUser(User);
    if (!user || user->Password.isEmpty())
        return "Invalid username";
    if (Method != "challenge")
        return "Client error: Unsupported authentication method";
    const auto it = m_challenges.find(Challenge);
    if (it == m_challenges.end() || it.value())
        return "Client error: Invalid or used challenge";
    it.value() = true;
    if (Response != TLjAuth::Response(Challenge, user->Password))
        return "Invalid password";
    return {};
}

QByteArray TLjAuth::OpenSession(const TLjUser &User)
{
    ++m_counter;
    const QByteArray cookie = "v1:u" + QByteArray::number(User.Id) + ":s" + QByteArray::number(m_counter)
        + ":a" + Md5Hex("session" + QByteArray::number(m_counter)).left(10) + ":g"
        + Md5Hex(User.Name.toUtf8()).left(16) + "//1";
    m_sessions.insert(cookie, User.Name);
    return cookie;
}

QString TLjAuth::SessionUser(const QByteArray &Cookie) const
{
    return m_sessions.value(Cookie);
}

int TLjAuth::Expire(const QByteArray &Id)
{
    int n = 0;
    for (auto it = m_sessions.begin(); it != m_sessions.end();) {
        // The third colon-separated field is "s" plus the counter, so Id must carry the s: "s7"
        // matches the cookie made when the counter reached 7.
        if (it.key().split(':').value(2) == Id) {
            it = m_sessions.erase(it);
            ++n;
        } else {
            ++it;
        }
    }
    return n;
}

QByteArray TLjAuth::Response(const QByteArray &Challenge, const QString &Password)
{
    // The expected response is MD5 hex of the challenge followed by MD5 hex of the UTF-8 password.
    return Md5Hex(Challenge + Md5Hex(Password.toUtf8()));
}
