#pragma once
// The set-up the whole-program tests share before their first window.
#include "AppTestSupport.h"
#include "Jrn_AppId.h"
#include "Jrn_Db.h"
#include "Jrn_Global.h"
#include "Jrn_Sync.h"
#include "USync.h"
#include "ZoUtils.h"

#include <memory>

//! Clean program files, a fresh key for the stored passwords, the client's
//! names, the synchronisation panel shown, and Db as the program's journal
//! list with synchronisations that give up after 5 seconds of silence; the
//! journals page is registered.
inline void TestPrepareEndToEnd(TJrnDb &Db)
{
    TestCleanProgramFiles();
    JrnSetAppId(ZoCreateGuidString());
    ZoLocStr(QStringLiteral("SYNC_START")); // the localizer is made before any thread
    JrnSetUserAgent(QStringLiteral("Quillo/0.1; test@example.com"));
    JrnSetClientVersion(QStringLiteral("Linux-Quillo/0.1"));
    TestPutSetting(QStringLiteral("Iface"), QStringLiteral("SyncPanel"), QStringLiteral("1"));
    Db.SetSyncThreadFactory([](TLjdbEntry &Entry) {
        auto thread = std::make_unique<TJrnSyncThread>(Entry);
        thread->ConnectTimeout = 5;
        thread->StallTimeout = 5;
        return thread;
    });
    JrnDb = &Db;
    JrnRegisterJournalsPage();
}
