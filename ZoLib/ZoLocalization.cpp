/*
 * Keeps two parsed language tables and answers key lookups from them: a default English one,
 * filled once by the factory, and a current one, swapped under m_lock. Lines from a .lang file or
 * a built-in resource go through ParseTable, which trims, skips comments, expands "\n" and sorts
 * by key with SortByKey so FindText can binary-search; ASCII tables also get lower-case keys for a
 * cheaper search. Lookup copies the current table's shared pointer under the lock and then
 * searches without it, falling back to the default table and following "^" references to a bounded
 * depth. The Select methods pick the language to load, and SetLanguage or SetResourceLanguage
 * install it, resetting to English and calling the error report when the load throws.
 */
#include "ZoLocalization.h"

#include "ZoClasses.h"
#include "ZoRes.h"
#include "ZoUtils.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QtDebug>
#include <algorithm>
#include <optional>
#include <string>

namespace {
// References deeper than this are taken for a cycle in the table.
constexpr int MaxReferenceDepth = 16;
// The LCID of English, whose table is the default table; choosing it leaves the current table
// empty.
constexpr int EnglishLcid = 1033;

// Guards only the report function; ReportLoadFailure copies the function under this lock and calls
// the copy after releasing it.
std::mutex ReportLock;
TZoLocErrorReport &ErrorReport()
{
    // A function-local static, so it exists before any call that sets or reads it; it stays empty
    // until ZoSetLocErrorReport sets one.
    static TZoLocErrorReport report;
    return report;
}

QString Marker(const QString &Key)
{
    return QStringLiteral("???? ") + Key + QStringLiteral(" ????");
}

// Sorted by key without regard to letter case; keys that differ only in case
// are ordered exactly, so keys equal with case end up side by side.
bool KeyLess(const std::pair<QString, QString> &A, const std::pair<QString, QString> &B)
{
    // "ok", "OK" and "Ok" compare equal here, so the case-sensitive tie-break orders them "OK",
    // "Ok", "ok" by code point.
    const int c = ZoCompareText(A.first, B.first);
    return c != 0 ? c < 0 : QString::compare(A.first, B.first, Qt::CaseSensitive) < 0;
}

// Key in lower case when it is ASCII. Of ASCII texts the lower-case forms
// order and match as the case-insensitive comparison does, at a fraction of
// its cost.
std::optional<std::string> FoldAscii(const QString &Key)
{
    // One output char per UTF-16 unit; any unit of 0x80 or above gives up, so the caller falls
    // back to the Unicode comparison.
    std::string folded(std::size_t(Key.size()), '\0');
    for (qsizetype c = 0; c < Key.size(); ++c) {
        const char16_t u = Key[c].unicode();
        if (u >= 0x80)
            return std::nullopt;
        // Only A to Z are folded; digits, punctuation and control codes are kept as they are.
        folded[std::size_t(c)] = char(u >= u'A' && u <= u'Z' ? u + (u'a' - u'A') : u);
    }
    return folded;
}

// Sorts the table as KeyLess does; stable, so of two lines with the same key
// the first one wins. The lower-case keys, made once, are kept for lookups.
void SortByKey(TZoLocTable &Table)
{
    auto &entries = Table.Entries;
    std::vector<std::pair<std::string, std::size_t>> keys;
    keys.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        std::optional<std::string> folded = FoldAscii(entries[i].first);
        // A single non-ASCII key sends the whole table to the slower KeyLess sort and leaves
        // FoldedKeys empty, so lookups then use ZoCompareText too.
        if (!folded) {
            std::stable_sort(entries.begin(), entries.end(), KeyLess);
            return;
        }
        keys.emplace_back(std::move(*folded), i);
    }
    // The same order as KeyLess: folded key first, exact key as tie-break. For keys "b", "a", "A"
    // this gives "A", "a", "b", since 'A' (0x41) sorts before 'a' (0x61).
    std::stable_sort(keys.begin(), keys.end(), [&entries](const auto &A, const auto &B) {
        const int c = A.first.compare(B.first);
        return c != 0 ? c < 0 : QString::compare(entries[A.second].first, entries[B.second].first, Qt::CaseSensitive) < 0;
    });
    std::vector<std::pair<QString, QString>> sorted;
    sorted.reserve(entries.size());
    Table.FoldedKeys.reserve(entries.size());
    // Entries and FoldedKeys are filled in the same order, so index k in one matches index k in
    // the other, which FindText relies on.
    for (auto &k : keys) {
        sorted.push_back(std::move(entries[k.second]));
        Table.FoldedKeys.push_back(std::move(k.first));
    }
    entries = std::move(sorted);
}

// ZoTrim's blanks (every code up to the space) off both ends, without a copy.
QStringView TrimmedView(QStringView S)
{
    while (!S.isEmpty() && S.front().unicode() <= ' ')
        S = S.sliced(1);
    while (!S.isEmpty() && S.back().unicode() <= ' ')
        S.chop(1);
    return S;
}

QString DefaultLanguagesFolder()
{
    const QString programDir = QCoreApplication::applicationDirPath();
    const QString beside = QDir::cleanPath(programDir + QStringLiteral("/Languages"));
    const QString installed = QDir::cleanPath(programDir + QStringLiteral("/../share/quillo/Languages"));
    // The folder beside the program wins unless it is missing and the installed one exists; when
    // neither exists, the path beside the program is still returned.
    return !ZoIsDirectory(beside) && ZoIsDirectory(installed) ? installed : beside;
}
} // namespace

TZoLocErrorReport ZoSetLocErrorReport(TZoLocErrorReport Report)
{
    const std::lock_guard guard(ReportLock);
    // Swaps under the lock and hands back the previous report, so a caller can restore it later.
    return std::exchange(ErrorReport(), std::move(Report));
}

// ---------------------------------------------------------------------------

TZoLocalizer::TZoLocalizer(bool RaiseOnDuplicate, bool RaiseOnMissingAction, QString ResourcePrefix,
                           QString LanguagesFolder)
    : m_raiseOnDuplicate(RaiseOnDuplicate), m_raiseOnMissingAction(RaiseOnMissingAction),
      m_resourcePrefix(std::move(ResourcePrefix)), m_languagesFolder(std::move(LanguagesFolder)),
      m_current(std::make_shared<const TZoLocTable>())
{
}

TZoLocalizer::~TZoLocalizer() = default;

std::unique_ptr<TZoLocalizer> TZoLocalizer::Create(bool RaiseOnDuplicate, bool RaiseOnMissingAction)
{
    // Delegates with the folder chosen by DefaultLanguagesFolder.
    return Create(RaiseOnDuplicate, RaiseOnMissingAction, DefaultLanguagesFolder());
}

std::unique_ptr<TZoLocalizer> TZoLocalizer::Create(bool RaiseOnDuplicate, bool RaiseOnMissingAction,
                                                   const QString &LanguagesFolder)
{
    // The constructor is private, hence new rather than make_unique; if loading the English file
    // throws, loc is destroyed and the exception reaches the caller.
    std::unique_ptr<TZoLocalizer> loc(
        new TZoLocalizer(RaiseOnDuplicate, RaiseOnMissingAction, QString(), LanguagesFolder));
    // m_default is written here once and only read afterwards, so lookups read it without the
    // lock.
    loc->m_default = loc->LoadLanguageFile(EnglishLcid);
    return loc;
}

std::unique_ptr<TZoLocalizer> TZoLocalizer::CreateFromResource(bool RaiseOnDuplicate, const QString &ResourcePrefix,
                                                               bool RaiseOnMissingAction)
{
    std::unique_ptr<TZoLocalizer> loc(
        new TZoLocalizer(RaiseOnDuplicate, RaiseOnMissingAction, ResourcePrefix, QString()));
    // LoadResourceTable throws when the resource ResourcePrefix + "1033" is missing, so the
    // factory fails instead of returning a localizer without it.
    loc->m_default = loc->LoadResourceTable(ResourcePrefix + QString::number(EnglishLcid));
    return loc;
}

int TZoLocalizer::LCID() const
{
    // m_lcid changes together with m_current in SetCurrent, so it is read under the same lock.
    const std::lock_guard guard(m_lock);
    return m_lcid;
}

int TZoLocalizer::SystemDefaultLcid() const
{
    // 0 means not overridden by SetSystemDefaultLcid; the system is then asked on each call.
    return m_systemDefaultLcid ? m_systemDefaultLcid : ZoSystemDefaultLcid();
}

// ---------------------------------------------------------------------------
// Loading

TZoLocTable TZoLocalizer::ParseTable(const TZoWideStringList &Lines) const
{
    TZoLocTable table;
    table.Entries.reserve(size_t(Lines.size()));
    for (const QString &line : Lines) {
        const QStringView trimmed = TrimmedView(line);
        // Comment lines are recognised only by a "#" in the very first column, before trimming, so
        // "  # x" is read as the key "# x".
        if (line.startsWith(QLatin1Char('#')) || trimmed.isEmpty())
            continue;
        // The first "=" splits key from text, so a text may itself contain "="; a line without one
        // becomes a key with an empty text.
        const qsizetype p = line.indexOf(QLatin1Char('='));
        if (p < 0) {
            table.Entries.emplace_back(trimmed.toString(), QString());
            continue;
        }
        const QStringView value = TrimmedView(QStringView(line).sliced(p + 1));
        QString text = value.toString();
        // The replacement is skipped when no backslash occurs. For "Line1\nLine2" the text becomes
        // Line1, CR LF, Line2.
        if (value.contains(QLatin1Char('\\')))
            text.replace(QStringLiteral("\\n"), QStringLiteral("\r\n"));
        table.Entries.emplace_back(TrimmedView(QStringView(line).first(p)).toString(), std::move(text));
    }
    // Sorting must come before the duplicate check, which compares only neighbours; the stable
    // sort keeps the earlier of two identical keys first.
    SortByKey(table);
    if (m_raiseOnDuplicate) {
        // Only keys equal in letter case count as duplicates; "Ok" and "OK" pass this check.
        for (size_t i = 1; i < table.Entries.size(); ++i)
            if (table.Entries[i].first == table.Entries[i - 1].first)
                throw EZoException(ZoFormat(QStringLiteral("Localization: duplicated language resource %s"),
                                            {table.Entries[i].first}));
    }
    return table;
}

TZoLocTable TZoLocalizer::LoadLanguageFile(int Lcid) const
{
    TZoWideStringList lines;
    // The path is LanguagesFolder/<Lcid>.lang, for 1031 the file 1031.lang in that folder.
    lines.LoadFromFile(m_languagesFolder + QLatin1Char('/') + QString::number(Lcid) + QStringLiteral(".lang"));
    return ParseTable(lines);
}

TZoLocTable TZoLocalizer::LoadResourceTable(const QString &Name) const
{
    QByteArray data;
    // ZoFindResource fills data with the resource bytes; a missing resource is an exception, which
    // the Set methods catch and report.
    if (!ZoFindResource(Name, data))
        throw EZoException(ZoFormat(QStringLiteral("Resource %s not found"), {Name}));
    // The QBuffer reads data where it lies; both are locals of this call, so data outlives the
    // buffer.
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    TZoWideStringList lines;
    lines.LoadFromStream(buffer);
    return ParseTable(lines);
}

void TZoLocalizer::SetCurrent(std::shared_ptr<const TZoLocTable> Table, int Lcid)
{
    // The table and its LCID are replaced together under one lock, so LCID() cannot report a
    // language whose table is not current.
    const std::lock_guard guard(m_lock);
    m_current = std::move(Table);
    m_lcid = Lcid;
}

void TZoLocalizer::ReportLoadFailure(const QString &Format, int Lcid, const std::exception &Error)
{
    // The current table is reset to the empty English one first, so lookups go to the default
    // table after a failed load.
    SetCurrent(std::make_shared<const TZoLocTable>(), EnglishLcid);
    const QString message = ZoFormat(Format, {ZoLocaleName(Lcid), ZoExceptionMessage(Error)});
    TZoLocErrorReport report;
    {
        const std::lock_guard guard(ReportLock);
        report = ErrorReport();
    }
    // The report runs outside ReportLock, so it may itself call ZoSetLocErrorReport without
    // locking the mutex twice.
    if (report)
        report(QStringLiteral("Error"), message);
    else
        qWarning().noquote() << message;
}

// ---------------------------------------------------------------------------
// Choosing the language

void TZoLocalizer::ScanLanguages()
{
    // The list is rebuilt on each scan.
    m_languages.clear();
    const QString ext = QStringLiteral(".lang");
    for (const TZoFoundFile &f : ZoFindFiles(m_languagesFolder, zfkFiles, QLatin1Char('*') + ext)) {
        // Chopping the extension's length leaves the number part of a name like "1031.lang"; a
        // part that is not a number gives -1 and is skipped.
        const int lcid = ZoStrToIntDef(f.Name.chopped(ext.size()), -1);
        if (lcid < 1 || lcid >= 9999)
            continue;
        // Files whose number has no known locale name are left out of the list.
        const QString name = ZoLocaleEnglishName(lcid);
        if (!name.isEmpty())
            m_languages.append({name, lcid});
    }
}

void TZoLocalizer::SelectLanguage(int Lcid)
{
    ScanLanguages();
    // Only languages found by the scan just made count; English is the fallback whether or not its
    // file is listed.
    const auto listed = [this](int Wanted) {
        return std::any_of(m_languages.cbegin(), m_languages.cend(),
                           [Wanted](const TZoLanguage &L) { return L.LCID == Wanted; });
    };
    int chosen = EnglishLcid;
    if (listed(Lcid))
        chosen = Lcid;
    else if (listed(SystemDefaultLcid()))
        chosen = SystemDefaultLcid();
    SetLanguage(chosen);
}

void TZoLocalizer::SelectResourceLanguage(int Lcid)
{
    // Only whether the resource exists matters here; its bytes are discarded.
    QByteArray unused;
    const auto exists = [&](int Wanted) { return ZoFindResource(m_resourcePrefix + QString::number(Wanted), unused); };
    int chosen = EnglishLcid;
    if (exists(Lcid))
        chosen = Lcid;
    else if (exists(SystemDefaultLcid()))
        chosen = SystemDefaultLcid();
    SetResourceLanguage(chosen);
}

void TZoLocalizer::SetLanguage(int Lcid)
{
    // English needs no load: an empty current table makes lookups fall through to the default
    // table.
    if (Lcid == EnglishLcid) {
        SetCurrent(std::make_shared<const TZoLocTable>(), Lcid);
        return;
    }
    try {
        // LoadLanguageFile runs before SetCurrent, so on an exception the previous table stays
        // until ReportLoadFailure replaces it with English.
        SetCurrent(std::make_shared<const TZoLocTable>(LoadLanguageFile(Lcid)), Lcid);
    } catch (const std::exception &e) {
        ReportLoadFailure(QStringLiteral("Could not load language %s: %s\r\n\r\nWill use default language."), Lcid, e);
    }
}

void TZoLocalizer::SetResourceLanguage(int Lcid)
{
    if (Lcid == EnglishLcid) {
        SetCurrent(std::make_shared<const TZoLocTable>(), Lcid);
        return;
    }
    try {
        SetCurrent(std::make_shared<const TZoLocTable>(LoadResourceTable(m_resourcePrefix + QString::number(Lcid))),
                   Lcid);
    } catch (const std::exception &e) {
        ReportLoadFailure(
            QStringLiteral("Could not load language %s from resource: %s\r\n\r\nWill use default language."), Lcid, e);
    }
}

// ---------------------------------------------------------------------------
// Lookup

namespace {
const QString *FindText(const TZoLocTable &Table, const QString &Key)
{
    // An empty FoldedKeys means an empty table or one with a non-ASCII key; a non-ASCII Key also
    // takes the slower search below.
    if (!Table.FoldedKeys.empty()) {
        if (const std::optional<std::string> folded = FoldAscii(Key)) {
            // The first of the keys equal without case, as below.
            const auto it = std::lower_bound(Table.FoldedKeys.cbegin(), Table.FoldedKeys.cend(), *folded);
            // lower_bound finds the first folded key not below the wanted one; anything but an
            // exact match means the key is absent, since keys equal without case are adjacent.
            if (it == Table.FoldedKeys.cend() || *it != *folded)
                return nullptr;
            // The iterator's offset in FoldedKeys is the entry's index in Entries, as SortByKey
            // filled both in the same order.
            return &Table.Entries[std::size_t(it - Table.FoldedKeys.cbegin())].second;
        }
    }
    qsizetype i = 0;
    const auto cmp = [](const std::pair<QString, QString> &Entry, const QString &K) {
        return ZoCompareText(Entry.first, K);
    };
    return ZoListFind(Table.Entries, Key, cmp, i) ? &Table.Entries[size_t(i)].second : nullptr;
}
} // namespace

TZoLocText TZoLocalizer::GetText(const QString &Key) const
{
    // A reference cycle shows as the requested key missing.
    return Lookup(Key, 0).value_or(TZoLocText{Marker(Key)});
}

// Nothing when the references go deeper than any sound table needs.
std::optional<TZoLocText> TZoLocalizer::Lookup(const QString &Key, int Depth) const
{
    // Each "^" step adds one to Depth, so a chain like A = ^B, B = ^A stops once Depth passes 16
    // instead of recursing forever.
    if (Depth > MaxReferenceDepth)
        return std::nullopt;
    std::shared_ptr<const TZoLocTable> current;
    {
        const std::lock_guard guard(m_lock);
        // Copying the shared pointer under the lock keeps this table alive for the whole lookup
        // even if SetCurrent replaces it meanwhile; the search itself runs unlocked.
        current = m_current;
    }
    TZoLocText result;
    const QString *text = FindText(*current, Key);
    if (text) {
        result.FoundCurrent = true;
    } else if ((text = FindText(m_default, Key))) {
        result.FoundDefault = true;
    } else {
        // A missing key yields the marker with both flags clear, not nullopt; only a depth
        // overflow gives nullopt.
        result.Text = Marker(Key);
        return result;
    }
    // A reference restarts the lookup from the current table for the key after "^", so a
    // current-language text may point to a key that only the default table has; the flags returned
    // are those of the referenced key.
    if (text->startsWith(QLatin1Char('^')))
        return Lookup(text->mid(1), Depth + 1);
    result.Text = *text;
    return result;
}

void TZoLocalizer::LocalizeAction(const QString &Name, const std::function<void(const QString &)> &SetCaption,
                                  const std::function<void(const QString &)> &SetHint) const
{
    // For an action named "FileOpen" the keys are "FILEOPEN" and "FILEOPEN_HINT".
    const QString key = Name.toUpper();
    const TZoLocText caption = GetText(key);
    // Missing also covers a reference cycle; outside strict mode the marker becomes the caption.
    if (caption.Missing() && m_raiseOnMissingAction)
        throw EZoException(ZoFormat(QStringLiteral("Localization: action resource %s not found"), {key}));
    SetCaption(caption.Text);
    const TZoLocText hint = GetText(key + QStringLiteral("_HINT"));
    // A hint missing from both tables leaves the current hint untouched rather than showing the
    // marker.
    if (!hint.Missing())
        SetHint(hint.Text);
}

// ---------------------------------------------------------------------------
// The application's localizer

bool ZoStrictLocalizationSwitch(const QStringList &Arguments)
{
    // Index 0 is the program itself and is skipped.
    for (qsizetype i = 1; i < Arguments.size(); ++i)
        if (ZoSameText(Arguments[i], QStringLiteral("/strictlocalizationcheck")))
            return true;
    return false;
}

TZoLocalizer &ZoGetLocalizer()
{
    // A failure to read the English table propagates, and the next call tries again.
    static const std::unique_ptr<TZoLocalizer> localizer = [] {
        const bool strict = ZoStrictLocalizationSwitch(QCoreApplication::arguments());
        // Strict mode turns on both RaiseOnDuplicate and RaiseOnMissingAction.
        return TZoLocalizer::Create(strict, strict);
    }();
    return *localizer;
}

QString ZoLocStr(const QString &Key)
{
    // Only the text is kept; a missing key comes back as its marker.
    return ZoGetLocalizer().GetText(Key).Text;
}

QString ZoLocStrFmt(const QString &Key, const QVariantList &Args)
{
    // The localized text is the format string; Args fill its placeholders through ZoFormat.
    return ZoFormat(ZoLocStr(Key), Args);
}

QString ZoLocStrNoHotkey(const QString &Key)
{
    return ZoStripHotkey(ZoLocStr(Key));
}
