#pragma once
// The marks file beside a journal file (journal file + ".usr"): the read and
// favourite marks of TJrnUserData, whose SaveToFile and LoadFromFile are
// built on these.
//
// File format (always plain, indented, UTF-8 with declaration):
//   <JournalSettings>
//     <ReadPosts>1-500,502</ReadPosts>     item ids as range text
//     <Favorites>17,230-231</Favorites>
//   </JournalSettings>
// Other children of the root are ignored.

#include <QString>

class QIODevice;
class TZoMap;

//! Writer and reader of the marks file.
class TJrnUserDataFile final
{
public:
    //! Writes the document with the two sets as range text.
    static void Write(const QString &ReadPosts, const QString &Favorites, QIODevice &Stream);
    //! Adds the ids of the document's sets to ReadPosts and Favorites.
    //! Raises EZoXmlException for a document that is not a marks file.
    static void Read(QIODevice &Stream, TZoMap &ReadPosts, TZoMap &Favorites);
};
