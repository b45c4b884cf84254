// Challenges and web sessions the fake server has handed out.
#pragma once

#include "LjScenario.h"

#include <QByteArray>
#include <QHash>
#include <QString>

class TLjAuth
{
public:
    //! A fresh challenge in the server's "c0:time:n:60:hex" form.
    QByteArray IssueChallenge(const QDateTime &Now);
    //! Checks a challenge-response sign-in and uses the challenge up. Empty = accepted,
    //! else the server's error text.
    QByteArray Check(const TLjScenario &Scenario, const QString &User, const QByteArray &Method,
                     const QByteArray &Challenge, const QByteArray &Response);
    //! A new "ljsession" cookie value "v1:u<id>:s<n>:a<token>:g<hash>//1" for the user.
    QByteArray OpenSession(const TLjUser &User);
    //! The user of a live session cookie value; empty when unknown or expired.
    QString SessionUser(const QByteArray &Cookie) const;
    //! Ends the sessions whose third ':'-field is Id ("s<n>"); returns how many.
    int Expire(const QByteArray &Id);

    //! md5hex(Challenge + md5hex(Password)), the expected auth_response.
    static QByteArray Response(const QByteArray &Challenge, const QString &Password);

private:
    QHash<QByteArray, bool> m_challenges;   // challenge -> used
    QHash<QByteArray, QString> m_sessions;  // cookie value -> user
    int m_counter = 0;
};
