#pragma once
// Language tables: every user-visible text is looked up by a key.
//
// Table text (".lang" files and the built-in library tables alike), decoded
// by its byte-order mark (UTF-8 without one):
//   key = text        blanks around key and text are trimmed
//   key               a key with an empty text
//   # heading         a line whose first character is "#" is ignored, as are
//                     blank lines
// In a text, the two characters "\n" stand for a CR LF line break, and a text
// "^OTHER" takes the text of the key OTHER. Keys ignore letter case.

#include <QList>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class TZoWideStringList;

//! One parsed table: keys in the lookup order, each with its text.
struct TZoLocTable
{
    std::vector<std::pair<QString, QString>> Entries;
    //! The keys in lower case, beside Entries, when every key is ASCII (as
    //! they are in practice); empty otherwise.
    std::vector<std::string> FoldedKeys;
};

//! The result of one lookup. It is missing exactly when neither flag is set.
struct TZoLocText
{
    QString Text;
    bool FoundCurrent = false;
    bool FoundDefault = false;
    bool Missing() const { return !FoundCurrent && !FoundDefault; }
};

//! A language the user can choose: its English name and its LCID.
struct TZoLanguage
{
    QString Name;
    int LCID = 0;
};

//! Shows a failed language load to the user: caption and message.
using TZoLocErrorReport = std::function<void(const QString &Caption, const QString &Message)>;
//! Sets the report of failed language loads (qWarning by default; the
//! application shows a message box); returns the previous one.
TZoLocErrorReport ZoSetLocErrorReport(TZoLocErrorReport Report);

//! A default (English, 1033) table and a current table of another language.
//! Languages are changed on the main thread; lookups are safe from any thread.
class TZoLocalizer final
{
public:
    //! From the files "<LCID>.lang" in the "Languages" folder beside the
    //! program (else ../share/quillo/Languages); loads 1033 as the default
    //! table and lets a failure to read it pass to the caller.
    static std::unique_ptr<TZoLocalizer> Create(bool RaiseOnDuplicate, bool RaiseOnMissingAction);
    //! The same with the language files in LanguagesFolder.
    static std::unique_ptr<TZoLocalizer> Create(bool RaiseOnDuplicate, bool RaiseOnMissingAction,
                                                const QString &LanguagesFolder);
    //! From the built-in tables ResourcePrefix + LCID; 1033 is the default.
    static std::unique_ptr<TZoLocalizer> CreateFromResource(bool RaiseOnDuplicate, const QString &ResourcePrefix,
                                                            bool RaiseOnMissingAction);
    ~TZoLocalizer();
    TZoLocalizer(const TZoLocalizer &) = delete;
    TZoLocalizer &operator=(const TZoLocalizer &) = delete;

    //! The language of the current table (1033 when only English is loaded).
    int LCID() const;
    bool RaiseOnDuplicate() const { return m_raiseOnDuplicate; }
    bool RaiseOnMissingAction() const { return m_raiseOnMissingAction; }
    const QString &ResourcePrefix() const { return m_resourcePrefix; }
    const QString &LanguagesFolder() const { return m_languagesFolder; }
    //! The languages found by the last ScanLanguages.
    const QList<TZoLanguage> &Languages() const { return m_languages; }
    //! Stands in for the system's default LCID in the language choice (0 =
    //! ask the system).
    void SetSystemDefaultLcid(int Lcid) { m_systemDefaultLcid = Lcid; }

    //! Lists the language files whose name is a known LCID from 1 to 9998.
    void ScanLanguages();
    //! Loads Lcid's file, else the system default language's, else English.
    void SelectLanguage(int Lcid);
    //! Loads Lcid's built-in table, else the system default's, else English.
    void SelectResourceLanguage(int Lcid);
    //! Makes Lcid's file the current table (1033: none); a failure is
    //! reported and leaves English.
    void SetLanguage(int Lcid);
    //! Makes the built-in table of Lcid the current table, likewise.
    void SetResourceLanguage(int Lcid);

    //! The text of Key: current table, then default table, else the marker
    //! "???? Key ????".
    TZoLocText GetText(const QString &Key) const;
    //! Caption of the action named Name from the key Name in upper case (the
    //! marker when missing; raises in strict mode), hint from KEY_HINT only
    //! when that key exists.
    void LocalizeAction(const QString &Name, const std::function<void(const QString &)> &SetCaption,
                        const std::function<void(const QString &)> &SetHint) const;

    //! The table in Lines; raises on a key repeated with the same letter case
    //! when RaiseOnDuplicate is set.
    TZoLocTable ParseTable(const TZoWideStringList &Lines) const;
    TZoLocTable LoadLanguageFile(int Lcid) const;
    TZoLocTable LoadResourceTable(const QString &Name) const;

private:
    TZoLocalizer(bool RaiseOnDuplicate, bool RaiseOnMissingAction, QString ResourcePrefix, QString LanguagesFolder);
    std::optional<TZoLocText> Lookup(const QString &Key, int Depth) const;
    int SystemDefaultLcid() const;
    void SetCurrent(std::shared_ptr<const TZoLocTable> Table, int Lcid);
    void ReportLoadFailure(const QString &Format, int Lcid, const std::exception &Error);

    const bool m_raiseOnDuplicate;
    const bool m_raiseOnMissingAction;
    const QString m_resourcePrefix;
    const QString m_languagesFolder;
    int m_systemDefaultLcid = 0;
    TZoLocTable m_default; // Filled once by the factory, then only read.
    QList<TZoLanguage> m_languages;

    // A language change swaps the current table while other threads may be
    // looking up: they keep the table they took until their lookup ends.
    mutable std::mutex m_lock;
    std::shared_ptr<const TZoLocTable> m_current;
    int m_lcid = 1033;
};

//! Whether the command-line arguments (the program first) hold
//! "/strictlocalizationcheck" in any letter case.
bool ZoStrictLocalizationSwitch(const QStringList &Arguments);

//! The application's localizer, made on first use from the language files
//! with the strict switch of the command line.
TZoLocalizer &ZoGetLocalizer();
//! The application's text for Key.
QString ZoLocStr(const QString &Key);
//! The application's text for Key formatted with Args.
QString ZoLocStrFmt(const QString &Key, const QVariantList &Args);
//! The application's text for Key without its hot-key marks "&".
QString ZoLocStrNoHotkey(const QString &Key);
