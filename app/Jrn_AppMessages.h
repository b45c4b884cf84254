#pragma once
// The program's own window messages, posted between its pages on the window
// thread (the engine's messages are defined by the engine: WM_JRNDB_NOTIFY in
// Jrn_EntryOwner.h, the search messages in Jrn_Search.h).

#include "QloMessages.h"

//! To a post view: wParam the item id to show, or 0 with lParam 1 to render again.
constexpr quint32 WM_POST_SHOW = WM_USER + 24;
//! From a post view to its posts list: open the post in a window of its own.
constexpr quint32 WM_POST_OPENWINDOW = WM_USER + 173;
//! From the journal page to its detail page: select the first post.
constexpr quint32 WM_POSTS_SELECTFIRST = WM_USER + 176;
//! From a browser page to itself: navigate later, outside the click handler.
constexpr quint32 WM_BROWSER_NAVIGATE = WM_USER + 177;
//! From the search progress window to its journal page: the user cancelled.
constexpr quint32 WM_JRN_SEARCH_CANCEL = WM_USER + 179;
//! From a post view to its posts list: the post's favourite mark changed.
constexpr quint32 WM_POST_FAVCHANGED = WM_USER + 181;

//! The name of the single-instance lock and of the activation message; every
//! build that is to find a running copy uses the same one.
inline constexpr char JrnInstanceName[] = "{572240E4-C9EC-413A-A820-91414168985_5}";
