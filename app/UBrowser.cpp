/*
 * Builds a page with a web view above a one-line status bar that holds a label and a fixed-width
 * progress box, and relays the view's signals into them. Navigate records the address, the tag and
 * a provisional title, emits OnChange, and queues OpenWaitingAddress. Title changes go to
 * OnTitleChange when it is set, otherwise to TitleChange. m_destroying and a null m_browser make
 * late download signals and the queued open do nothing while the page is being torn down.
 */
#include "UBrowser.h"

#include "Jrn_Text.h"
#include "ZoIE.h"
#include "ZoLocalization.h"
#include "ZoPanel.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

namespace {

constexpr int ProgressWidth = 116;

//! An address as compared with the document's: a trailing slash or a
//! "./" segment does not make another page.
QUrl Comparable(const QString &Url)
{
    return QUrl(Url).adjusted(QUrl::NormalizePathSegments | QUrl::StripTrailingSlash);
}

} // namespace

TBrowserFrame::TBrowserFrame(QWidget *Parent) : TBaseFrame(Parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_panel = new TZoPanel(this);
    m_panel->setObjectName(QStringLiteral("panBrowser"));
    auto *panelLayout = new QVBoxLayout(m_panel);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    m_browser = new TZoWebBrowser(m_panel);
    panelLayout->addWidget(m_browser);
    layout->addWidget(m_panel, 1);

    panStatus = new QWidget(this);
    panStatus->setObjectName(QStringLiteral("panStatus"));
    auto *statusLayout = new QHBoxLayout(panStatus);
    statusLayout->setContentsMargins(2, 0, 0, 0);
    statusLayout->setSpacing(0);
    panStatusLabel = new QLabel(panStatus);
    panStatusLabel->setObjectName(QStringLiteral("panStatusLabel"));
    panStatusLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    panStatusLabel->setTextFormat(Qt::PlainText);
    // The Ignored horizontal policy lets a long address be clipped instead of widening the status
    // bar.
    panStatusLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    statusLayout->addWidget(panStatusLabel, 1);
    panProgress = new QWidget(panStatus);
    panProgress->setObjectName(QStringLiteral("panProgress"));
    panProgress->setFixedWidth(ProgressWidth);
    auto *progressLayout = new QHBoxLayout(panProgress);
    progressLayout->setContentsMargins(2, 1, 2, 1);
    ProgressBar1 = new QProgressBar(panProgress);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setTextVisible(false);
    // Hidden until a download begins; DownloadComplete hides it again.
    ProgressBar1->hide();
    progressLayout->addWidget(ProgressBar1);
    statusLayout->addWidget(panProgress);
    layout->addWidget(panStatus);

    connect(m_browser, &TZoWebBrowser::Ex_OnTitleChange, this, [this](const QString &Title) {
        if (OnTitleChange)
            OnTitleChange(Title);
        else
            TitleChange(Title);
    });
    connect(m_browser, &TZoWebBrowser::Ex_OnDownloadBegin, this, &TBrowserFrame::DownloadBegin);
    connect(m_browser, &TZoWebBrowser::Ex_OnDownloadComplete, this, &TBrowserFrame::DownloadComplete);
    connect(m_browser, &TZoWebBrowser::Ex_OnProgressChange, this,
            [this](int Progress, int Max) { ProgressBar1->setValue(ProgressPosition(Progress, Max)); });
    connect(m_browser, &TZoWebBrowser::Ex_OnStatusTextChange, this,
            [this](const QString &Text) { panStatusLabel->setText(StatusText(Text)); });
    ApplyFont();
}

TBrowserFrame::~TBrowserFrame()
{
    // Set before the view is deleted, so download signals the view emits while it dies skip the
    // progress bar and the status label.
    m_destroying = true;
    delete m_browser;
    m_browser = nullptr;
}

void TBrowserFrame::SetUrlTag(const QString &Url, qint32 Tag)
{
    m_url = Url;
    m_tag = Tag;
}

void TBrowserFrame::Navigate(const QString &Url, qint32 Tag)
{
    // Kept apart from m_url, so the queued open loads this address even if SetUrlTag changes m_url
    // before the event loop comes round.
    m_waitingUrl = Url;
    SetUrlTag(Url, Tag);
    m_title = Url;
    Q_EMIT OnChange(this);
    // Not inside the click that asked for it: the view may still be
    // deciding about that navigation.
    QMetaObject::invokeMethod(this, &TBrowserFrame::OpenWaitingAddress, Qt::QueuedConnection);
}

void TBrowserFrame::OpenWaitingAddress()
{
    // Does nothing once the view has been freed.
    if (!m_browser)
        return;
    // A running load is stopped so that the new address replaces it.
    if (m_browser->Busy())
        m_browser->Stop();
    m_browser->Navigate(QUrl(m_waitingUrl));
}

bool TBrowserFrame::GetCurrentTag(qint32 &Tag) const
{
    if (!m_browser)
        return false;
    QString document = m_browser->Ex_DocumentURL();
    // about:blank counts as no address, so a generated page matches only an empty m_url.
    if (document == QLatin1String("about:blank"))
        document.clear();
    const bool same =
        document.isEmpty() || m_url.isEmpty() ? document == m_url : Comparable(document) == Comparable(m_url);
    if (same)
        Tag = m_tag;
    return same;
}

void TBrowserFrame::ApplyFont()
{
    TBaseFrame::ApplyFont();
    // The status line is one line of the page's font plus four pixels.
    panStatus->setFixedHeight(QFontMetrics(font()).height() + 4);
}

QString TBrowserFrame::StatusText(const QString &Text)
{
    // Texts that are not internal links come back unchanged, and so does an internal link whose
    // command is none of the four handled below.
    const TJrnInternalUrl link = JrnParseInternalUrl(Text);
    if (!link.IsInternal)
        return Text;
    if (link.Command == QLatin1String("cut"))
        return ZoLocStr(QStringLiteral("LJCUT_OPEN"));
    if (link.Command == QLatin1String("ui"))
        return ZoLocStrFmt(QStringLiteral("LJUI"), {link.Argument});
    if (link.Command == QLatin1String("up"))
        return ZoLocStrFmt(QStringLiteral("LJUP"), {link.Argument});
    if (link.Command == QLatin1String("cm"))
        return ZoLocStr(QStringLiteral("LJCMT"));
    return Text;
}

int TBrowserFrame::ProgressPosition(qint64 Progress, qint64 Max)
{
    if (Progress < 0 || Max <= 0)
        return 0;
    // An integer percentage capped at 100: 30 of 120 gives 25, and 150 of 100 gives 100. The
    // 64-bit product keeps Progress*100 from overflowing for large byte counts.
    return int(std::min<qint64>(100, Progress * 100 / Max));
}

void TBrowserFrame::TitleChange(const QString &Title)
{
    // Empty titles and about:blank keep the previous title, which at first is the address set by
    // Navigate.
    if (Title.isEmpty() || Title == QLatin1String("about:blank"))
        return;
    m_title = Title;
    Q_EMIT OnChange(this);
}

void TBrowserFrame::DownloadBegin()
{
    if (m_destroying)
        return;
    ProgressBar1->setValue(0);
    ProgressBar1->show();
}

void TBrowserFrame::DownloadComplete()
{
    if (m_destroying)
        return;
    ProgressBar1->hide();
    // Clears the hover text left from the load; OnChange lets the owner refresh the tab once the
    // load ends.
    panStatusLabel->clear();
    Q_EMIT OnChange(this);
}
