/*
 * Writes or removes the XDG autostart desktop entry for a program. QloAutostartFileName places the
 * entry under the settings location. QloDesktopExecQuote quotes the program path by the Exec
 * rules, then EscapeValue applies the value's string escapes on top. QloSetAutostart checks the
 * name and builds the entry text from these, writing it through QSaveFile.
 */
#include "QloAutostart.h"

#include "QloStandardDirs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

// The string escapes of a desktop entry value: backslash and control
// characters. They are undone before the Exec value is split into arguments.
QString EscapeValue(const QString &S)
{
    QString r;
    for (const QChar c : S) {
        if (c == QLatin1Char('\\'))
            r += QLatin1String("\\\\");
        else if (c == QLatin1Char('\n'))
            r += QLatin1String("\\n");
        else if (c == QLatin1Char('\r'))
            r += QLatin1String("\\r");
        else if (c == QLatin1Char('\t'))
            r += QLatin1String("\\t");
        else
            r += c;
    }
    return r;
}

// Rejects empty names, dot names and names with a separator, so the entry cannot land outside the
// autostart folder.
bool IsPlainName(const QString &Name)
{
    return !Name.isEmpty() && Name != QLatin1String(".") && Name != QLatin1String("..") &&
           !Name.contains(QLatin1Char('/')) && !Name.contains(QLatin1Char('\\'));
}

} // namespace

QString QloAutostartFileName(const QString &Name)
{
    const QString config = QloConfigLocation();
    if (config.isEmpty())
        return QString();
    return config + QLatin1String("/autostart/") + Name + QLatin1String(".desktop");
}

QString QloDesktopExecQuote(const QString &ProgramPath)
{
    // Inside a quoted argument '"', '`', '$' and '\' take a backslash; a
    // literal '%' is written twice, as field codes start with it.
    QString quoted = QStringLiteral("\"");
    for (const QChar c : ProgramPath) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        else if (c == QLatin1Char('%'))
            quoted += QLatin1Char('%');
        quoted += c;
    }
    quoted += QLatin1Char('"');
    // The Exec quoting is applied first, then the value escape: a path a\b is quoted as "a\\b",
    // and EscapeValue then doubles both backslashes, giving "a\\\\b".
    return EscapeValue(quoted);
}

bool QloSetAutostart(const QString &Name, const QString &ProgramPath, bool Enable)
{
    const QString fileName = QloAutostartFileName(Name);
    if (!IsPlainName(Name) || fileName.isEmpty())
        return false;
    if (!Enable)
        return !QFile::exists(fileName) || QFile::remove(fileName);

    if (!QDir().mkpath(QFileInfo(fileName).absolutePath()))
        return false;
    const QString text = QLatin1String("[Desktop Entry]\nType=Application\nName=") + EscapeValue(Name) +
                         QLatin1String("\nExec=") + QloDesktopExecQuote(ProgramPath) + QLatin1Char('\n');
    // The entry is replaced only when commit succeeds, so a failed write leaves the old entry.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(text.toUtf8());
    return file.commit();
}
