#pragma once
// The embedded web view. Pages the program generates are served through its
// own URL scheme (ZoWebScheme). Scripts do not run, pages cannot read local
// files, and every navigation the program did not start itself (a clicked
// link, an internal "qlo://" link, a link that asks for a new window) is put
// to Ex_OnBeforeNavigate before anything loads.
//
// The engine's view comes from the web engine module, opened with the first
// view (ZoWebLoader). Without the module the view shows why in place of the
// page, and loads nothing.

#include "ZoWebEngineApi.h"

#include <QPointer>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <memory>

class TZoWebFindDialog;

class TZoWebBrowser : public QWidget, private IZoWebViewEvents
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
    //! Stops a running load.
    void Stop();
    //! Loads the document again.
    void Refresh();
    void GoBack();
    void GoForward();
    //! The document's address as the engine has it (a generated page's own).
    QUrl Url() const;
    //! The page's scroll position.
    QPointF ScrollPosition() const;
    //! Runs Script in the program's own world, which runs with the page's
    //! scripts off; Done gets the result (never without the engine).
    void RunScript(const QString &Script, const std::function<void(const QVariant &)> &Done = {});
    //! The page may load only the program's pages and data addresses from
    //! now on: a picture or style sheet from the web stays blank.
    void KeepInsideProgram();
    //! The zoom factor of the text size.
    double ZoomFactor() const;
    //! The widget that shows the page and takes its mouse and keys; null
    //! without the engine.
    QWidget *PageWidget() const;
    //! Whether the engine's view is there; otherwise the view shows
    //! UnavailableText.
    bool Available() const { return m_view != nullptr; }
    QString UnavailableText() const { return m_unavailable; }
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
    //! A load ended, after Ex_OnDownloadComplete; Ok when the page loaded.
    void Ex_OnLoadFinished(bool Ok);
    //! Back or forward became possible or impossible.
    void Ex_CommandStateChange(int Command, bool Enable);
    //! The document's title ("about:blank" for a generated page without one).
    void Ex_OnTitleChange(const QString &Title);
    void Ex_OnProgressChange(int Progress, int ProgressMax);
    //! The address under the mouse, or empty.
    void Ex_OnStatusTextChange(const QString &Text);
    void Ex_OnFindResult(int NumberOfMatches, int ActiveMatch);

private:
    // IZoWebViewEvents: what the engine's view reports.
    bool AcceptNavigation(const QUrl &Url, TZoWebNavigation Type, bool MainFrame) override;
    void NewWindowRequested(const QUrl &Url) override;
    void LoadStarted() override;
    void LoadProgress(int Progress) override;
    void LoadFinished(bool Ok) override;
    void UrlChanged() override;
    void TitleChanged(const QString &Title) override;
    void LinkHovered(const QUrl &Url) override;
    void FindFinished(int NumberOfMatches, int ActiveMatch) override;
    void HistoryStateChanged(bool Back, bool Enabled) override;

    //! Asks Ex_OnBeforeNavigate about a navigation the program did not start.
    bool MayFollow(const QUrl &Url, bool NewWindow);
    void ApplyStyles();
    void ApplyZoom();
    void UpdateCommandState(int Command, bool Enabled);

    const quint64 m_id;
    std::unique_ptr<IZoWebEngineView> m_view; // Null without the module.
    QString m_unavailable;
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
