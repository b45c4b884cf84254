/*
 * Opens the library with dlopen at construction, keeping dlerror's text on failure; Symbol yields
 * null when opening failed.
 */
#include "Jrn_SystemLibrary.h"

#include <dlfcn.h>

TJrnSystemLibrary::TJrnSystemLibrary(const char *FileName)
    : m_fileName(FileName), m_handle(::dlopen(FileName, RTLD_NOW | RTLD_LOCAL))
{
    if (!m_handle)
        m_error = QString::fromLocal8Bit(::dlerror());
}

void *TJrnSystemLibrary::Symbol(const char *Name) const
{
    return m_handle ? ::dlsym(m_handle, Name) : nullptr;
}
