#pragma once
// A network session for the parsers of server answers; nothing is sent.

#include "FuzzCommon.h"
#include "Jrn_Net.h"

#include <memory>

//! A session on a made-up server, its progress reports counted.
inline std::unique_ptr<TJrnSession> QloFuzzSession(const QByteArray &Mode, int &Reports)
{
    TJrnServerInfo server;
    server.Host = QStringLiteral("lj.example");
    auto session = std::make_unique<TJrnSession>(server);
    session->User = QStringLiteral("testuser");
    session->Journal = QStringLiteral("testuser");
    session->Mode = Mode;
    session->OnProgress = [&Reports](quint8, const TJrnSessionProgressData &) {
        ++Reports;
        return false;
    };
    return session;
}
