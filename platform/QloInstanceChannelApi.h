#pragma once
// What the single-instance lock and the socket module (libqlo_instance.so,
// the only code of the program that links Qt Network) say to each other. The
// module is opened when the running copy starts to listen, after its window
// has painted, or when a second copy asks the running one to come to the
// front: a start-up never loads Qt Network before its first paint.
//
// Header only, pure interfaces: the module links none of our libraries.

#include <QByteArray>
#include <QString>
#include <functional>

//! Raised whenever these interfaces change: a module of another version is
//! refused rather than called wrongly.
inline constexpr int QloInstanceChannelApiVersion = 1;
//! The module's one exported function (TQloInstanceChannelEntry).
inline constexpr char QloInstanceChannelEntryName[] = "QloInstanceChannelOpen";

//! A listening local socket; deleting it stops listening.
class IQloInstanceListener
{
public:
    virtual ~IQloInstanceListener() = default;
};

class IQloInstanceChannel
{
public:
    //! Listens on ServerName, open to this user only; a socket file in the
    //! way is removed first (the caller holds the lock that proves no other
    //! copy listens). Heard runs on the calling thread whenever a client
    //! sends Request. Null, with the reason in Error, when it can't listen.
    virtual IQloInstanceListener *Listen(const QString &ServerName, const QByteArray &Request,
                                         std::function<void()> Heard, QString &Error) = 0;
    //! Sends Request to ServerName; a server not there yet is asked again
    //! until TimeoutMs have passed. Whether the request was handed over.
    virtual bool Send(const QString &ServerName, const QByteArray &Request, int TimeoutMs) = 0;

protected:
    ~IQloInstanceChannel() = default;
};

//! The module's entry: its channel (it lives as long as the process), or null
//! when ApiVersion is not the module's.
using TQloInstanceChannelEntry = IQloInstanceChannel *(*)(int ApiVersion);
