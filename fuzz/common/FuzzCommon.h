#pragma once
// Shared helpers of the fuzz targets. Every target defines only
// LLVMFuzzerTestOneInput; the process set-up (a QCoreApplication, private
// XDG folders, an English locale) is in FuzzMain.cpp.

#include "ZoClasses.h"

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <fuzzer/FuzzedDataProvider.h>

//! The fuzz input as bytes (no copy; valid during the call).
inline QByteArray QloFuzzBytes(const uint8_t *Data, size_t Size)
{
    return QByteArray::fromRawData(reinterpret_cast<const char *>(Data), qsizetype(Size));
}

//! A private folder of this process, removed at its exit.
const QString &QloFuzzDir();

//! Writes Bytes to the file Name in the private folder; returns its path.
QString QloFuzzWriteFile(const QString &Name, const QByteArray &Bytes);

//! Stops the process with Message (reported by libFuzzer as a crash).
[[noreturn]] void QloFuzzFail(const char *Message);

//! Runs Body; the readers' documented failure (an EZoException and its kind)
//! is an expected outcome, anything else escapes and counts as a crash.
template <class F>
void QloFuzzExpectZo(F &&Body)
{
    try {
        Body();
    } catch (const EZoException &) {
    }
}
