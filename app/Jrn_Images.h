#pragma once
// The program's pictures: the 38 list images by index (pages, dialogs and
// lists name them by these numbers), the logo and the tray icon. They are
// built into the program as SVG, so they stay sharp at any screen scale, and
// are shared by every window: a dialog or page needs no main window for them.

#include <QIcon>
#include <QString>

enum TJrnImage {
    jiProtected, jiProtectedGr, jiPrivate, jiFolder, jiUser16, jiCommunity16, jiHome, jiSync, jiNewJ, jiWait,
    jiEditJ, jiDeleteJ, jiStop, jiTags, jiTag, jiBlog, jiCalendar, jiSyncJ, jiEmpty, jiOpenWin, jiSearch,
    jiNavPrev, jiNavNext, jiWebPrev, jiWebNext, jiFont1, jiRefresh, jiComments, jiCopy, jiFlag, jiHelp, jiLog,
    jiNew, jiFavorites, jiFavorite, jiSearchRes, jiSearch2, jiFavoriteDis,
    JrnImageCount
};

//! The resource name of image Index ("PROTECTED", ...); "" outside the list.
QString JrnImageName(int Index);
//! The index of the image named Name; -1 when none is.
int JrnImageIndex(const QString &Name);
//! Image Index; a null icon outside the list (as "no image").
QIcon JrnIcon(int Index);
//! The program logo of the About box.
QIcon JrnAppLogo();
//! The tray icon (also the windows' icon).
QIcon JrnTrayIcon();
