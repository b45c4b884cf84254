#pragma once
// The base of every page of the main window: a page shows in one tab, is
// found by its class and key, is told when it becomes the selected page, and
// is told before it closes. A page that wants the journal list's
// notifications sets Registered and connects to its bridge's signals.

#include <QString>
#include <QWidget>

class TJrnBridge;
class TZoTBDock;

class TBaseFrame : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TBaseFrame)

public:
    explicit TBaseFrame(QWidget *Parent = nullptr);
    ~TBaseFrame() override;

    //! Runs on every font change: prepares the page's controls with its font.
    virtual void ApplyFont();
    //! Runs after Active changed; pages start or stop their work here.
    virtual void ActiveChanged() {}
    //! The tab text; the class name by default.
    virtual QString GetTitle() const;
    //! The tab image (an index of the program's images); -1: none.
    virtual int GetImageIndex() const { return -1; }
    //! Whether the page is the one keyed Text (exact, letter case counts).
    virtual bool IsKey(const QString &Text) const { return Text == Key; }
    //! Pages override it to load what the key names; may raise.
    virtual void SetKey(const QString &Text) { Key = Text; }
    //! Called after the page's tab is removed, before the page is freed.
    virtual void BeforeClose() {}
    //! Applies the language texts.
    virtual void Localize() {}
    //! Adapts sizes after the main window was maximised or restored.
    virtual void Rescale(double ScaleX, double ScaleY);

    //! The page's top toolbar dock, made on the first call.
    TZoTBDock *CreateDock();
    void SetActive(bool Value);
    //! Rescale on this page, then on every page nested in it.
    void Broadcast(double ScaleX, double ScaleY);

    bool Active() const { return m_active; }
    bool Registered() const { return m_registered; }
    //! Registers the page with the journal list (when there is one) for its
    //! notifications, or ends that; the bridge carries them.
    void SetRegistered(bool Value);
    //! The bridge of a registered page; null otherwise.
    TJrnBridge *Bridge() const { return m_bridge; }

    QString Key;

protected:
    void changeEvent(QEvent *Event) override;

private:
    bool m_active = false;
    bool m_registered = false;
    TJrnBridge *m_bridge = nullptr; // Owned through the QObject tree.
    TZoTBDock *m_dock = nullptr;    // Owned through the QObject tree.
};
