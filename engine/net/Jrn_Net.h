#pragma once
// One conversation with a LiveJournal server for one journal: the flat
// interface ("/interface/flat": challenge, login, changed items, changed
// entries, end of a web session), the XML-RPC web session and the comment
// export. A session is made for one synchronisation run, used by one thread
// and freed at the end of the run; it takes no lock.
//
// Sign-in is by challenge only: the password never goes over the wire, only
// MD5(challenge + MD5 hex of the password). The wire log ("last_session.<journal>"
// in the log folder, written when SaveLastSession is on) holds the traffic of
// the latest sign-in with cookies, authorisation headers, challenge responses
// and the session cookie blanked out:
//   ---------------------------------------------------  Sent <time>
//   <headers or body as sent>
//   ---------------------------------------------------  Recv <time>
//   <headers, or the decoded body>
//   ---------------------------------------------------  [Status Changed] : <text>

#include "Jrn_Catalogs.h"
#include "Jrn_Helper2.h"
#include "Jrn_Http.h"
#include "Jrn_Objects.h"
#include "Jrn_Protect.h"
#include "ZoXml.h"

#include <QByteArray>
#include <QFile>
#include <QHash>
#include <QList>
#include <QScopedValueRollback>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <memory>
#include <vector>

class TJrnSession;

//! A journal's server as a session uses it.
struct TJrnServerInfo
{
    QString Host;
    bool Secure = false; //!< https
    qint32 Port = 80;
    TJrnServerProxyInfo Proxy;

    //! https when Secure or the port is 443 (plain HTTP to a TLS port can never work).
    bool UsesTls() const { return Secure || Port == 443; }
};

//! Host alone on the scheme's own port (443 for https, 80 for http), else Host + ":" + Port.
QString JrnHostWithPort(const TJrnServerInfo &Server);

//! Progress kinds a session reports.
enum : quint8 {
    pkSyncItems = 0,   //!< a changed-items list was read
    pkCommentMeta = 2, //!< one comment-metadata page was read
    pkCommentBody = 3, //!< one comment body was read
    pkUnknownTag = 4   //!< an unknown element was met in an export document
};

//! What a progress report carries; fields a kind does not fill stay empty.
struct TJrnSessionProgressData
{
    QString Text;
    bool HasLastTime = false;
    TDateTime LastTime = 0;
    std::array<qint32, 4> Counters{};
    const TJrnFetchedComment *Comment = nullptr; //!< kind 3: the comment just read
};

//! Called with a progress kind; true asks the session to stop.
using TJrnProgressEvent = std::function<bool(quint8 Kind, const TJrnSessionProgressData &Data)>;

//! One changed entry of a "syncitems" answer.
struct TJrnSyncItem
{
    bool Create = false; //!< the action was "create"
    TDateTime Time = 0;  //!< time of the change (server time)
    qint32 ItemId = 0;
};
using TJrnSyncItems = std::vector<TJrnSyncItem>;

//! The key/value answer of a flat call: lines taken in pairs. Values stay
//! bytes until a getter decodes them. Key lookup ignores letter case and
//! finds the first of repeated keys.
class TPairStrings final
{
public:
    explicit TPairStrings(const TJrnSession *Owner) : m_owner(Owner) {}

    //! NUL bytes become blanks; lines end at CR LF, CR or LF; a last
    //! unpaired line is dropped.
    void Parse(const QByteArray &Text);
    void Clear();
    int Count() const { return int(Keys.size()); }

    //! The value; throws EJrnNetException "MALFRESP" when the key is missing.
    QByteArray GetRequired(const QByteArray &Key) const;
    //! A non-negative decimal; "MALFRESP" when missing, "MALFRESP2" otherwise.
    qint64 GetRequiredInt(const QByteArray &Key) const;
    bool HasKey(const QByteArray &Key) const;
    QByteArray GetStr(const QByteArray &Key, const QByteArray &Default) const;
    //! The decimal value, Default when missing or not a 32-bit number.
    int GetInt(const QByteArray &Key, int Default) const;
    //! The value decoded from UTF-8; Default only when the key is missing.
    QString GetWide(const QByteArray &Key, const QString &Default) const;

    //! Starts NextProp over the props of item ItemId.
    void ResetProps(qint32 ItemId);
    //! The next prop of the item: keys "prop_<n>_itemid", "prop_<n>_name",
    //! "prop_<n>_value" standing together in this order.
    bool NextProp(QByteArray &Name, QByteArray &Value);

    QList<QByteArray> Keys;
    QList<QByteArray> Values;

private:
    int IndexOf(const QByteArray &Key) const;
    QByteArray Mode() const;

    const TJrnSession *m_owner;     // Not owned.
    QHash<QByteArray, int> m_index; // lower-case key -> first index
    int m_propIndex = 0;
    QByteArray m_propItem;
};

//! Percent-decoding: "%" and two hex digits give the byte (a blank when not
//! hex); a "%" with fewer than two characters after it stays; "+" is a blank.
QByteArray JrnUrlDecode(const QByteArray &Text);
//! Form encoding of "name=value" lines: each value percent-encoded (the
//! unreserved characters kept), the lines joined with "&".
QByteArray JrnFormEncode(const QList<QByteArray> &Lines);
//! The decimal value of Text: optional blanks and sign, digits only, within
//! 64 bits; false otherwise.
bool JrnStrictToInt64(const QByteArray &Text, qint64 &Value);

//! Text in the legacy single-byte code page of the interface language
//! (windows-1251 for Russian, else windows-1252).
QString JrnDecodeLegacy(const QByteArray &Bytes);
//! A server text: UTF-8 when it is valid UTF-8, else the legacy code page.
QString JrnDecodeServerText(const QByteArray &Bytes);
//! An export page made valid UTF-8 for the XML reader: every run of text
//! between markup delimiters that is not valid UTF-8 is decoded on its own,
//! as the legacy code page when it holds no UTF-8 sequence at all (an old
//! comment stored in another code page), else with U+FFFD for each bad
//! sequence (a cut character). Valid text is kept byte for byte.
QByteArray JrnRepairUtf8(const QByteArray &Xml);

//! Decodes entry Index (counted from 1) of a getevents answer into Rec.
//! Items is the changed-items list the batch was asked for, Rows maps an
//! item id to its row there: a listed entry takes its action and change time
//! from its row (ChangeTime := that time); an unlisted one counts as created
//! and ChangeTime := its "revtime" prop, 0 without one. A missing or
//! malformed required field raises EJrnNetException. Answer's prop cursor
//! moves.
void JrnReadEvent(TPairStrings &Answer, int Index, const TJrnSyncItems &Items, const QHash<qint32, int> &Rows,
                  TJrnFetchedPost &Rec, TDateTime &ChangeTime);

//! The wire log file: blocks of sent and received bytes and status lines.
//! Write failures are kept, never thrown.
class TJrnIdLogFile final : public TJrnWireSink
{
public:
    //! Makes the folder when missing and starts a new file in place of an
    //! old one, readable by its owner only from its creation; false (with
    //! ErrorString) when that fails.
    bool Open(const QString &FileName);
    void WireBlock(TKind Kind, const QByteArray &Data) noexcept override;
    QString ErrorString() const { return m_error.isEmpty() ? m_file.errorString() : m_error; }

private:
    QFile m_file;
    QString m_error; // why the file could not be made
};

class TJrnSession final
{
public:
    explicit TJrnSession(const TJrnServerInfo &Server);
    ~TJrnSession();
    TJrnSession(const TJrnSession &) = delete;
    TJrnSession &operator=(const TJrnSession &) = delete;

    static constexpr char FlatPath[] = "/interface/flat";
    static constexpr char XmlRpcPath[] = "/interface/xmlrpc";

    //! DigestHex := the 16-byte password digest as lower-case hex.
    void SetPasswordDigest(const QByteArray &Digest);
    const QByteArray &DigestHex() const { return m_digestHex; }
    const TJrnServerInfo &Server() const { return m_server; }
    //! "https://" or "http://", the host with its port when needed, Path.
    QByteArray BuildUrl(const QByteArray &Path) const;
    //! The HTTP client; tests and the run adjust time-outs and stop checks here.
    TJrnHttp &Http() { return *m_http; }

    // HTTP frame of the next requests.
    void PrepareHeaders();
    void PrepareFormHeaders();
    void PrepareXmlHeaders();

    // Flat interface.
    //! Starts Params for Mode: mode, user, the challenge response when a
    //! challenge is held, usejournal when Journal differs from User, ver=1.
    void BuildFlatRequest(const QByteArray &Mode, const QString &User, const QString &Journal);
    void AddParam(const QByteArray &Line);
    //! POSTs Params; the checked answer.
    TPairStrings &FlatCall();
    //! Parses a flat answer into Answer and raises the server's refusal.
    TPairStrings &HandleFlatAnswer(const QByteArray &Text);
    void GetChallenge();
    //! Signs in (GetMoods -1: no moods) and reads the account information.
    //! Every failure comes as EJrnNetException "NETCONERR"; a stop as EZoAbort.
    void Login(int GetMoods, bool GetPictures);
    //! Reads the login answer in Answer into the account fields.
    void ReadLoginAnswer();
    //! One page of the changed-items list after Since: the entries' rows in
    //! Items; the time of the page's last row of any kind ("L-" entries,
    //! "C-" comment activity) in SyncLastTime.
    void SyncItems(TDateTime Since, TJrnSyncItems &Items);
    //! Reads the syncitems answer in Answer and reports progress kind 0.
    void ReadSyncItems(TDateTime Since, TJrnSyncItems &Items);
    //! The changed entries since Since; a "too fast" refusal moves Since one
    //! second on and asks again, a bounded number of times.
    TPairStrings &GetEventsSince(TDateTime Since);
    //! The entries with these item ids (at most MaxEventsPerRequest).
    TPairStrings &GetEventsByIds(const std::vector<qint32> &ItemIds);
    //! The most entries one getevents request may ask for.
    static constexpr int MaxEventsPerRequest = 100;
    //! Ends the web session, when one was opened.
    void ExpireSession();
    void Disconnect();
    void ClearAccountInfo();
    //! The wire log: the logs folder + "/last_session." + Journal; empty
    //! when the program's paths are not set up.
    QString LastSessionLogPath() const;

    // XML-RPC web session and comment export.
    void GenerateSession();
    void XmlRpcLogin(const QString &User);
    //! Pages through the comment metadata from StartId on, up to the
    //! journal's highest id, across pages empty inside gaps of ids.
    TJrnCommentMeta &GetCommentMeta(qint32 StartId);
    //! The ids one metadata page spans when the server names no next id.
    static constexpr qint64 MetaPageIds = 10000;
    //! One page of comment bodies from StartId on, each handed to progress
    //! kind 3; the highest comment id read, 0 when the page held none at or
    //! after StartId.
    qint32 GetCommentBodies(qint32 StartId, bool WithProps);
    //! GETs an export page; an HTML error page raises EJrnNetException_NotXML.
    void GetXml(const QByteArray &Url, const QByteArray &Kind);
    //! Handles an export answer as GetXml does after the transfer.
    void HandleXmlAnswer(const QByteArray &ContentType, const QByteArray &Body);
    void PostXmlRpc();
    //! Reads an XML-RPC answer or an export page for the current Mode.
    void ParseXml(const QByteArray &Text);
    void AddXmlMember(const QByteArray &Name, const QByteArray &Type, const QString &Value);
    void SetXmlMethodName(const QByteArray &Name);

    QString Journal; //!< the journal to read (a user or community)
    QString User;    //!< the account that signs in
    TPairStrings Answer{this};
    QList<QByteArray> Params;
    TZoXmlComposer Composer{true};
    TJrnCommentMeta CommentMeta;
    QByteArray Challenge; //!< the last challenge received; used by the next request only
    QByteArray LjSession; //!< "ljsession=" + the session cookie; empty when none
    QByteArray Mode;      //!< the call under way, named by every error
    QString Message;      //!< the server's message at the last login
    QString Name;         //!< the account's display name
    TJrnFriendGroups FriendGroups;
    QStringList Access;
    TJrnMoods Moods;
    TJrnUserpics Userpics;
    TJrnProgressEvent OnProgress;
    //! A notice for the program log (the wire log could not be written).
    std::function<void(const QString &Text)> OnNotice;
    TJrnFetchedComment FetchedComment;
    qint32 HighestBodyId = 0;
    qint32 MetaNextId = 0; //!< the "nextid" of the last metadata page, 0 when none
    //! Repeats of getevents after "too fast" refusals.
    int MaxBadTimeRepeats = 10;
    //! Set by SyncItems.
    TDateTime SyncLastTime = 0;

    // A request that fails in a passing way (EJrnNetTransientException) is
    // made again on its own, up to RequestAttempts times in all, after
    // pauses growing from RetryPauseMs (doubled each time, at most
    // MaxRetryPauseMs); a rate limit waits what the server asks, else
    // RateLimitPauseMs. Pause waits and returns false when the run stops.
    int RequestAttempts = 6;
    int RetryPauseMs = 2000;
    int MaxRetryPauseMs = 60000;
    int RateLimitPauseMs = 60000;
    std::function<bool(int Ms)> Pause;
    //! Requests made again after a passing failure, for the run's log.
    int RetriedRequests = 0;

    //! Asks the progress handler; false when none is set.
    bool Progress(quint8 Kind, const TJrnSessionProgressData &Data) const;

    //! Runs Request (which builds and makes one request) until it succeeds,
    //! fails for good, or its attempts are used up.
    template <class F>
    decltype(auto) Retrying(F &&Request);

private:
    [[noreturn]] void RaiseRequestError(const std::exception &E) const;
    //! Waits before the next attempt; false when the run stops.
    bool WaitBeforeRetry(int Attempt, const EJrnNetTransientException &E);
    void Notice(const QString &Text) const;
    void StartWireLog();
    QByteArray ExportPath(const char *Get, qint64 StartId) const;
    void GetXmlOnce(const QByteArray &Url, const QByteArray &Kind);

    TJrnServerInfo m_server;
    QByteArray m_digestHex;
    std::unique_ptr<TJrnHttp> m_http;
    std::unique_ptr<TJrnIdLogFile> m_wireLog;
    QList<QByteArray> m_frame; // the request headers of the current frame
    bool m_inRetry = false;    // a request under Retrying: inner calls do not retry on their own
    bool m_inRenew = false;    // a new web session is being opened for an export page
};

template <class F>
decltype(auto) TJrnSession::Retrying(F &&Request)
{
    if (m_inRetry)
        return Request();
    for (int attempt = 1;; ++attempt) {
        try {
            const QScopedValueRollback<bool> reset(m_inRetry, true);
            return Request();
        } catch (const EJrnNetTransientException &e) {
            if (attempt >= RequestAttempts || !WaitBeforeRetry(attempt, e))
                throw;
            ++RetriedRequests;
        }
    }
}
