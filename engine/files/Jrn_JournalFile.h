#pragma once
// The journal file: writing and reading the document of one journal, and the
// import of a LiveJournal export. TJrnJournal's SaveToFile, LoadFromFile,
// WriteXml and ReadXml are built on these.
//
// Document (UTF-8 with BOM and declaration; attribute values in single
// quotes; TAB indentation and CR LF unless compact):
//   <Quillo>
//     <Header User='..' Community='0|1'> NextSync NextComment Description
//             Server Port </Header>
//     <Groups> <Group Index Name Order/>... </Groups>
//     <Moods> <Mood i Name R/>... </Moods>
//     <Userpics> <Userpic Url Key><Keyword>..</Keyword></Userpic>...
//                <Default>url</Default> </Userpics>
//     <Entries> <e i=ditemid m=allowmask f=flags T=time h=revtime H=revnum>
//                 b(CDATA) A t(CDATA) D|w M l G S ep u up </e>... </Entries>
//     <Comments> <c i R p A Y=post IntID T f s> b(CDATA) t(CDATA) ed up ep I
//                </c>... </Comments>
//   </Quillo>
// Dates are "yyyy-mm-dd hh:nn:ss", "0" for none. A CR in a CDATA section is
// written as "&#13;" between two sections, so that bodies keep their line
// ends exactly (a parser turns a raw CR LF into LF).

#include <QString>
#include <functional>

class QIODevice;
class TJrnJournal;

//! Writer and reader of the journal file.
class TJrnJournalFile final
{
public:
    //! Writes the whole document into Stream, in pieces as it goes.
    static void Write(const TJrnJournal &Journal, QIODevice &Stream, bool Compact);
    //! Reads a document into the journal (which the caller has cleared);
    //! true when it was a LiveJournal export. StopRequested (may be empty)
    //! ends the read with EZoAbort.
    static bool Read(TJrnJournal &Journal, QIODevice &Stream, const std::function<bool()> &StopRequested = {});
    //! Writes FileName through a temporary file of its own and an atomic replace; the
    //! old file stays as it was when anything fails.
    static void Save(TJrnJournal &Journal, const QString &FileName, bool Compress, bool Compact);

private:
    class TWriter;
    class THandler;
};
