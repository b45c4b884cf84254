#pragma once
// The journal list file "qlo_database.xml" in the data folder: a plain UTF-8
// file with BOM and declaration, TAB indentation, CR LF line ends and
// attribute values in single quotes:
//   <JrnDB>
//     <Entries>
//       <Entry ID='{GUID}' User='..' AuthUser='..' CommentsMode='2' Community='0|1'
//              SyncType='0..3' SyncEvery='n' LastSync='yyyy/mm/dd hh:nn:ss.zzz' (or '0')
//              Compress='1|0' Passwd='..'>    (Passwd only with a password digest)
//         <Path>..</Path> <Description>..</Description> <Description_LJ>..</Description_LJ>
//         <Server>..</Server> <Port>80</Port>
//       </Entry>...
//     </Entries>
//   </JrnDB>
// The password digest is stored enciphered under the installation's entry key.
// Reading trims every text (Port excepted) of blanks and control characters,
// clamps SyncType to 0..3, SyncEvery to at least 1 and Port to 1..65535 (80
// when not a number), and skips unknown elements under the root and
// "Entries".

#include "Jrn_EntryInfo.h"

#include <QByteArrayView>

class QIODevice;

class TJrnDbFile final
{
public:
    //! Writes the list document for Entries into Stream.
    static void Write(const TLjdbEntryInfoArray &Entries, QIODevice &Stream);
    //! Appends the entries of the document in Stream to Entries as they are
    //! read. An entry that can't be read (an ID that is not a GUID, an unknown
    //! element inside it) is left out and the others are read; BadEntry gets
    //! the reason of the first one. A document that is not well-formed or has
    //! another root throws EZoXmlException; the entries before the fault are
    //! in Entries.
    static void Read(QIODevice &Stream, TLjdbEntryInfoArray &Entries, QString &BadEntry);
    //! Read for a document in the form Write makes (without the XML parser):
    //! false, with Entries and BadEntry untouched, for any other text.
    static bool ReadPlain(QByteArrayView Text, TLjdbEntryInfoArray &Entries, QString &BadEntry);
    //! Read through the XML parser, whatever the document's form.
    static void ReadParsed(QIODevice &Stream, TLjdbEntryInfoArray &Entries, QString &BadEntry);

private:
    class THandler;
};
