#pragma once
// One web view with a status line and a progress bar. The post view shows its
// post page in one (tab 0) and every web page the user opens from a post in
// another. The page keeps the address it was told to show, a title for its
// tab and a tag (a post's item id, or -1) by which the post view learns which
// post a page belongs to.

#include "UBaseFrame.h"

#include <QString>
#include <functional>

class QLabel;
class QProgressBar;
class TZoPanel;
class TZoWebBrowser;

class TBrowserFrame final : public TBaseFrame
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TBrowserFrame)

public:
    explicit TBrowserFrame(QWidget *Parent = nullptr);
    //! Frees the web view first.
    ~TBrowserFrame() override;

    //! Stores the address and the tag.
    void SetUrlTag(const QString &Url, qint32 Tag);
    //! Stores both, takes Url as the title, reports the change and opens Url
    //! once the event loop comes round (a running load is stopped first).
    void Navigate(const QString &Url, qint32 Tag);
    //! The tag, while the document is still the address last stored (a
    //! generated page counts as the empty address).
    bool GetCurrentTag(qint32 &Tag) const;
    QString GetTitle() const override { return m_title; }
    //! The status line is as high as a line of the page's font.
    void ApplyFont() override;

    TZoWebBrowser *Browser() const { return m_browser; }
    qint32 Tag() const { return m_tag; }
    QString Url() const { return m_url; }

    //! The status line's text for the address under the mouse: internal
    //! links get their own texts, everything else shows as it is.
    static QString StatusText(const QString &Text);
    //! The progress bar's position for Progress of Max: 0..100, 0 for an
    //! unknown (-1) or empty report.
    static int ProgressPosition(qint64 Progress, qint64 Max);

    //! Takes the web view's title changes in place of the page's own
    //! handling (the post view names its post itself).
    std::function<void(const QString &Title)> OnTitleChange;

    QWidget *panStatus;
    QWidget *panProgress;
    QLabel *panStatusLabel;
    QProgressBar *ProgressBar1;

Q_SIGNALS:
    //! The title or the address changed.
    void OnChange(TBrowserFrame *Sender);

private:
    void TitleChange(const QString &Title);
    void DownloadBegin();
    void DownloadComplete();
    void OpenWaitingAddress();

    TZoPanel *m_panel;        // Owned through the QObject tree.
    TZoWebBrowser *m_browser; // Owned; freed first.
    QString m_url;
    QString m_waitingUrl;
    QString m_title;
    qint32 m_tag = 0;
    bool m_destroying = false;
};
