#pragma once
// A system library the engine opens at run time rather than linking it, so
// that a start of the program that does not need it does not load it.

#include <QString>

class TJrnSystemLibrary final
{
public:
    //! Opens FileName (its soname); the library stays open to the end.
    explicit TJrnSystemLibrary(const char *FileName);

    //! Sets Fn to the entry point Name, null when the library has none.
    template <class Fn> void Resolve(Fn &Target, const char *Name)
    {
        Target = reinterpret_cast<Fn>(Symbol(Name));
        if (!Target && m_error.isEmpty())
            m_error = QStringLiteral("%1 has no %2").arg(QLatin1String(m_fileName), QLatin1String(Name));
    }
    //! Empty while the library opened and every entry point asked for was
    //! found; else the first reason it can't be used.
    const QString &Error() const { return m_error; }

private:
    void *Symbol(const char *Name) const;

    const char *m_fileName;
    void *m_handle;
    QString m_error;
};
