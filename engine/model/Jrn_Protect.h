#pragma once
// Protection of stored credentials and the proxy record.
//
// A journal password is never stored: only its MD5 digest, which is all the
// sign-in needs. That digest (in the journal list) and the proxy password (in
// the settings) are stored enciphered under keys derived from the
// installation id, so a copied list file or settings file is useless on
// another installation. This keeps the secrets from casual copying only: the
// installation id lives beside them, and the digest is as good as the
// password for the server's challenge sign-in.
//
// Stored form: Base64 (standard alphabet, "=" padding, no line breaks) of
// three-key Triple DES (EDE) in 8-bit CFB mode without padding, so the cipher
// text is as long as the plain text. The IV is the cipher's encryption of
// eight zero bytes under the same key. The key is 24 bytes of
// SHA-256(adjusted MD5 of the installation id with a salt inserted).

#include "Jrn_AppId.h"

#include <QByteArray>
#include <QString>

//! Gives the 24-byte cipher key for an installation id.
using TJrnKeyRoutine = QByteArray (*)(const QString &AppId);

//! MD5 of the UTF-8 bytes of Text: 32 lower-case hex characters when AsHex, else the 16 raw bytes.
QByteArray JrnMd5String(const QString &Text, bool AsHex);
//! The key for the password digests of the journal list.
QByteArray JrnEntryKey(const QString &AppId);
//! The key for the proxy password.
QByteArray JrnProxyKey(const QString &AppId);

//! Stored form of a 16-byte password digest; empty for any other length, for
//! an empty installation id, or on failure.
QString JrnEncipherDigest(const QByteArray &Digest, TJrnKeyRoutine KeyRoutine, const QString &AppId = JrnAppId());
//! The 16-byte digest back; empty when Text is damaged or was written under another key.
QByteArray JrnDecipherDigest(const QString &Text, TJrnKeyRoutine KeyRoutine, const QString &AppId = JrnAppId());
//! Stored form of any bytes; empty for empty bytes, for an empty
//! installation id (nothing is enciphered under it), or on failure.
QString JrnEncipherText(const QByteArray &Text, TJrnKeyRoutine KeyRoutine, const QString &AppId = JrnAppId());
//! The bytes back; empty when Text is not strict Base64. Nothing here detects
//! a wrong key: that gives bytes of the same length.
QByteArray JrnDecipherText(const QString &Text, TJrnKeyRoutine KeyRoutine, const QString &AppId = JrnAppId());

//! A proxy server and its sign-in. The password is in clear in memory only;
//! files and the settings get GetPassword's form.
struct TJrnServerProxyInfo
{
    bool UseProxy = false;
    QString ProxyAddr; //!< host name or address
    qint32 ProxyPort = 0;
    QString ProxyUser;
    QString ProxyPassword;

    //! No proxy, every field empty or 0.
    void Clear();
    //! ProxyAddr + ":" + ProxyPort.
    QString HostPort() const;
    //! Stored form of ProxyPassword; empty for an empty password.
    QString GetPassword(const QString &AppId = JrnAppId()) const;
    //! ProxyPassword from its stored form; empty when that does not decipher
    //! to a sound password (damaged, or written under another key).
    void SetPassword(const QString &Stored, const QString &AppId = JrnAppId());
};
