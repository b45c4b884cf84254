#pragma once
// The embedded web view. Pages the program generates are served through its
// own URL scheme (ZoWebScheme). Scripts do not run, pages cannot read local
// files, and every navigation the program did not start itself (a clicked
// link, an internal "qlo://" link, a link that asks for a new window) is put
// to Ex_OnBeforeNavigate before anything loads.

#include <QPointer>
#include <QUrl>
#include <QWebEngineView>
#include <functional>

class TZoWebFindDialog;

class TZoWebBrowser : public QWebEngineView
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TZoWebBrowser)

public:
    //! Commands of Ex_CommandStateChange.
    enum TCommand { cmdForward = 1, cmdBack = 2 };

    //! Text sizes: 0 smallest ... 2 medium (the default) ... 4 largest.
    static constexpr int FontSizeCount = 5;

    explicit TZoWebBrowser(QWidget *Parent = nullptr);
    ~TZoWebBrowser() override;

    //! Shows the empty page.
    void Clear();
    //! Shows Html as the document, replacing the one shown; a load still
    //! running is stopped first. It adds no history entry.
    void LoadHTML(const QString &Html);
    //! Opens Url as the program's own navigation; false (and nothing opened)
    //! for an address a view never opens: files, internal links, schemes
    //! other than http, https and the program's pages.
    bool Navigate(const QUrl &Url);
    //! A load is running.
    bool Busy() const { return m_busy; }
    //! Opens the find dialog for this view.
    void ShowFindDialog();
    //! Finds Text in the page, backwards with Backward; Ex_OnFindResult
    //! reports the outcome. Empty text clears the marks.
    void Find(const QString &Text, bool Backward, bool CaseSensitive);

    //! 0 = the body's default border, 1 = no border (the default).
    int Ex_Border() const { return m_border; }
    void SetEx_Border(int Value);
    //! 0 = scroll bars when needed (the default), 1 = none.
    int Ex_Scrollbar() const { return m_scrollbar; }
    void SetEx_Scrollbar(int Value);
    //! The text size (0..4); it stays through every new page. Other values
    //! are ignored.
    int Ex_FontSize() const { return m_fontSize; }
    void SetEx_FontSize(int Value);
    bool Ex_ButtonBack_Enabled() const { return m_backEnabled; }
    bool Ex_ButtonForward_Enabled() const { return m_forwardEnabled; }
    //! A download is in progress.
    bool Ex_ButtonCancel_Enabled() const { return m_busy; }
    //! The document's address; "about:blank" for a generated page.
    QString Ex_DocumentURL() const;

    //! Asked before every navigation the program did not start: Url, whether
    //! it asks for a new window, and Cancel (preset to true for internal links
    //! and addresses a view never opens, which stay cancelled). Without a
    //! handler the view follows web links itself.
    std::function<void(const QUrl &Url, bool NewWindow, bool &Cancel)> Ex_OnBeforeNavigate;

Q_SIGNALS:
    void Ex_OnDownloadBegin();
    void Ex_OnDownloadComplete();
    //! Back or forward became possible or impossible.
    void Ex_CommandStateChange(int Command, bool Enable);
    //! The document's title ("about:blank" for a generated page without one).
    void Ex_OnTitleChange(const QString &Title);
    void Ex_OnProgressChange(int Progress, int ProgressMax);
    //! The address under the mouse, or empty.
    void Ex_OnStatusTextChange(const QString &Text);
    void Ex_OnFindResult(int NumberOfMatches, int ActiveMatch);

private:
    friend class TZoWebPage;
    //! Whether the engine may go to Url.
    bool AcceptNavigation(const QUrl &Url, int Type, bool MainFrame);
    //! Asks Ex_OnBeforeNavigate about a navigation the program did not start.
    bool MayFollow(const QUrl &Url, bool NewWindow);
    void DownloadComplete(bool Ok);
    void ApplyStyles();
    void ApplyZoom();
    void UpdateCommandState(int Command, bool Enabled);

    const quint64 m_id;
    bool m_busy = false;
    bool m_backEnabled = false;
    bool m_forwardEnabled = false;
    int m_border = 1;
    int m_scrollbar = 0;
    int m_fontSize = 2;
    QPointer<TZoWebFindDialog> m_findDialog; // A child of this view.
};

//! Shows the empty page in Browser.
void ZoWebBrowserClear(TZoWebBrowser *Browser);
//! Opens Browser's find dialog.
void ZoWebBrowserShowFind(TZoWebBrowser *Browser);
