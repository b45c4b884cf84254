#pragma once

//! Names the system's default time zone in TZ when TZ is not set, before
//! any thread starts.
//!
//! With TZ unset, glibc frees and re-allocates its copy of the zone name on
//! every tzset(), which Qt calls on each local-time conversion. glibc guards
//! that with a lock of its own, but two threads reading the clock (the log
//! writer, the scheduler, the window) then look like a data race to
//! ThreadSanitizer, and without the C library's debug symbols no suppression
//! can name the frame. ":/etc/localtime" is the zone glibc and Qt pick anyway
//! when TZ is unset, so nothing changes but that the name is read once.
//! An explicit TZ, even an empty one, is left as it is.
void QloPinTimeZoneName();
