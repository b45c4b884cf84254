/*
 * Writes and reads the marks file, which holds the read and favourite item sets as range text, and
 * builds TJrnUserData's save and load on that. Saving turns both sets into text under the mutex,
 * writes the document outside the lock through ZoSaveCompactFile, and clears the modified flag
 * only if the sets still match what was written. Loading parses into copies of the current sets
 * and moves them back in under the lock, so the mutex is not held during the parse. The SAX
 * handler checks the root name by depth and collects text only inside ReadPosts and Favorites.
 */
#include "Jrn_UserDataFile.h"

#include "Jrn_UserData.h"
#include "QloSaveFile.h"
#include "ZoClasses.h"
#include "ZoXml.h"

#include <QFile>

namespace {

// The state a root child puts the handler in; ueIgnored keeps the text of unknown elements from
// being collected.
enum TUsrElement { ueIgnored, ueReadPosts, ueFavorites };

// Reads the marks file: root "JournalSettings" with "ReadPosts" and
// "Favorites" holding range text; other children are ignored.
class TXmlSaxContentHandlerUSR final : public TZoXmlSaxContentHandler
{
public:
    TXmlSaxContentHandlerUSR(TZoMap &ReadPosts, TZoMap &Favorites) : m_readPosts(ReadPosts), m_favorites(Favorites) {}

    void StartElement(const QString &, const QString &LocalName, const TZoXmlSaxAttributes &, const QString &) override
    {
        // Depth 0 is the root. Any other root name raises EZoXmlException, so a file that is not a
        // marks file is rejected before either set is filled.
        if (Depth == 0) {
            if (LocalName != QLatin1String("JournalSettings"))
                throw EZoXmlException(EZoException::ResFmtText(7001, {QStringLiteral("JournalSettings"), LocalName}));
        } else if (Depth == 1) {
            if (LocalName == QLatin1String("ReadPosts"))
                SetElementState(ueReadPosts);
            else if (LocalName == QLatin1String("Favorites"))
                SetElementState(ueFavorites);
        }
        // Text restarts at each opening tag, so only an element's own characters reach FromString.
        m_text.clear();
    }

    void Characters(const QString &Text) override
    {
        if (ElementState() != ueIgnored)
            m_text += Text;
    }

    void EndElement(const QString &, const QString &, const QString &) override
    {
        // The collected text is parsed as range text when its element closes, for example
        // "1-500,502".
        switch (StartingState()) {
        case ueReadPosts:
            m_readPosts.FromString(m_text, false);
            break;
        case ueFavorites:
            m_favorites.FromString(m_text, false);
            break;
        default:
            break;
        }
        m_text.clear();
    }

private:
    TZoMap &m_readPosts;
    TZoMap &m_favorites;
    QString m_text;
};

} // namespace

void TJrnUserDataFile::Write(const QString &ReadPosts, const QString &Favorites, QIODevice &Stream)
{
    TZoXmlComposer xml(false);
    xml.BeginOutput(&Stream, true);
    xml.OpenTag("JournalSettings");
    xml.AddElement("ReadPosts", ReadPosts);
    xml.AddElement("Favorites", Favorites);
    xml.CloseTag("JournalSettings");
}

void TJrnUserDataFile::Read(QIODevice &Stream, TZoMap &ReadPosts, TZoMap &Favorites)
{
    TXmlSaxContentHandlerUSR handler(ReadPosts, Favorites);
    TZoXmlSaxReader().Parse(Stream, handler);
}

// ---------------------------------------------------------------------------
// TJrnUserData's file operations

void TJrnUserData::SaveToFile(const QString &FileName, bool Compress)
{
    // The sets are turned into text while the lock is held, so the slow file write runs without
    // it.
    QString readPosts, favorites;
    {
        std::lock_guard lock(m_mutex);
        readPosts = m_readPosts.ToString();
        favorites = m_favorites.ToString();
    }
    ZoSaveCompactFile(FileName, Compress ? 1 : 0,
                      [&](TZoCompactFileStream &Stream) { TJrnUserDataFile::Write(readPosts, favorites, Stream); });
    // Marks set while writing stay modified for the next flush.
    std::lock_guard lock(m_mutex);
    // Suppose a post is marked read during the write. Its text then differs from the written one,
    // m_modified stays true, and the next flush writes the file again.
    if (m_readPosts.ToString() == readPosts && m_favorites.ToString() == favorites)
        m_modified = false;
}

void TJrnUserData::LoadFromFile(const QString &FileName)
{
    QloRemoveStaleSaveTemps(FileName);
    // A missing marks file is not an error: it leaves both sets empty.
    if (!QFile::exists(FileName)) {
        Clear();
        return;
    }
    // Parsing into copies keeps the lock free during the read, and leaves the live sets as they
    // were if Read throws.
    TZoMap readPosts, favorites;
    {
        std::lock_guard lock(m_mutex);
        readPosts = m_readPosts;
        favorites = m_favorites;
    }
    auto stream = TZoCompactFileStream::CreateRead(FileName);
    TJrnUserDataFile::Read(*stream, readPosts, favorites);
    std::lock_guard lock(m_mutex);
    m_readPosts = std::move(readPosts);
    m_favorites = std::move(favorites);
    m_modified = false;
}
