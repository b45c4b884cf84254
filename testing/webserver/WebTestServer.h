/*
 * Listens on a system-chosen localhost port from construction on. Once a request's head has
 * arrived, up to the blank line, it answers with a 200 carrying the fixed page, no-store and
 * Connection: close, then disconnects. Each socket deletes itself on disconnect. Url always names
 * /page.html, but any path gets the same page.
 */
#pragma once
// A minimal HTTP server on 127.0.0.1 for the web view's tests and benchmark:
// every GET is answered with one fixed page.
#include <QByteArray>
#include <QTcpServer>
#include <QTcpSocket>

class TWebTestServer final : public QTcpServer
{
public:
    explicit TWebTestServer(QByteArray Page) : m_page(std::move(Page))
    {
        listen(QHostAddress::LocalHost);
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    m_request += socket->readAll();
                    if (!m_request.contains("\r\n\r\n"))
                        return;
                    m_request.clear();
                    socket->write(
                        "HTTP/1.1 200 OK\r\nContent-Type: text/html;charset=utf-8\r\nCache-Control: no-store\r\n"
                        "Content-Length: " +
                        QByteArray::number(m_page.size()) + "\r\nConnection: close\r\n\r\n");
                    socket->write(m_page);
                    socket->disconnectFromHost();
                });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    QString Url() const { return QStringLiteral("http://127.0.0.1:%1/page.html").arg(serverPort()); }

private:
    QByteArray m_page;
    QByteArray m_request;
};
