// The HTTP/1.1 side of the fake server: reads requests from sockets, hands
// them to TLjCore, writes the answers (keep-alive, "Connection: close",
// delayed and cut answers). Lives on the server's thread.
#pragma once

#include "LjCore.h"

#include <QTcpServer>
#include <map>

class QTcpSocket;

class TLjHttpListener final
{
public:
    explicit TLjHttpListener(TLjCore &Core);
    ~TLjHttpListener();
    Q_DISABLE_COPY_MOVE(TLjHttpListener)

    //! Listens on 127.0.0.1 with an ephemeral port; returns it, 0 on failure.
    quint16 Listen();

private:
    struct TConnection
    {
        QByteArray Buffer;
        bool Busy = false;   // a delayed answer is pending
        bool Continued = false;  // "100 Continue" sent for the request being read
    };

    void Accept();
    void Process(QTcpSocket *Socket);
    void Send(QTcpSocket *Socket, const TLjAnswer &Answer, bool KeepAlive);
    void Drop(QTcpSocket *Socket);

    TLjCore &m_core;
    QTcpServer m_server;
    std::map<QTcpSocket *, TConnection> m_connections;  // sockets owned by m_server
};
