#pragma once
// The About box: name, version, copyright, the program's web page and the
// list of components it is built with.

#include <QDialog>

class QTabWidget;

class TFormAbout final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFormAbout)

public:
    explicit TFormAbout(QWidget *Parent = nullptr);

    QTabWidget *Tabs() const { return m_tabs; }
    //! The product's web page and the credit line's page.
    static QString ProductUrl();
    static QString AuthorUrl();

private:
    //! The Components tab's web view, made when the tab is first shown.
    void ShowComponents();

    QTabWidget *m_tabs;
    QWidget *m_components;
    bool m_componentsShown = false;
};
