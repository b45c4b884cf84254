/*
 * Builds the About dialog as two tabs: an About tab of labels filled from the version information
 * plus the program logo, and a Components tab whose web view is made only when that tab first
 * becomes current. NewLabel and NewLink make named labels, and links are opened through the
 * desktop's URL handler rather than by the label itself. The font comes from the parent, and
 * JrnPrepareControls runs once every control exists.
 */
#include "UAbout.h"

#include "Jrn_Helper.h"
#include "Jrn_Images.h"
#include "ZoCompat.h"
#include "ZoIE.h"
#include "ZoLocalization.h"

#include <QDesktopServices>
#include <QFile>
#include <QLabel>
#include <QTabWidget>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// With Bold set, the label's current font is copied and only its weight changed, so the family and
// size stay as inherited from the dialog.
QLabel *NewLabel(QWidget *Parent, const char *Name, const QString &Text, bool Bold = false)
{
    auto *label = new QLabel(Text, Parent);
    label->setObjectName(QLatin1String(Name));
    if (Bold) {
        QFont f = label->font();
        f.setBold(true);
        label->setFont(f);
    }
    return label;
}

QLabel *NewLink(QWidget *Parent, const char *Name, const QString &Text, const QString &Url)
{
    // Url and Text are HTML-escaped before going into the anchor, so a "&" or "<" in either shows
    // as text instead of breaking the markup.
    QLabel *label = NewLabel(Parent, Name, QStringLiteral("<a href=\"%1\" style=\"color:#0000ff\">%2</a>")
                                               .arg(Url.toHtmlEscaped(), Text.toHtmlEscaped()));
    label->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    // External opening is turned off so that every click goes through the linkActivated connection
    // below to QDesktopServices::openUrl.
    label->setOpenExternalLinks(false);
    QObject::connect(label, &QLabel::linkActivated, label,
                     [](const QString &Link) { QDesktopServices::openUrl(QUrl(Link)); });
    return label;
}

} // namespace

QString TFormAbout::ProductUrl()
{
    return QStringLiteral("https://quillo.tovra-muranelo.com/");
}

QString TFormAbout::AuthorUrl()
{
    return QStringLiteral("https://quillo.tovra-muranelo.com/about/");
}

TFormAbout::TFormAbout(QWidget *Parent)
    : QDialog(Parent)
    , m_tabs(new QTabWidget(this))
    , m_components(new QWidget)
{
    setObjectName(QStringLiteral("TFormAbout"));
    setWindowTitle(ZoLocStrNoHotkey(QStringLiteral("ACABOUT")));
    // Set before any label is made, so the bold labels copy the parent's font and not the default
    // one.
    if (Parent)
        setFont(Parent->font());
    auto *layout = new QVBoxLayout(this);
    m_tabs->setObjectName(QStringLiteral("tabs"));
    layout->addWidget(m_tabs);

    auto *about = new QWidget;
    auto *box = new QVBoxLayout(about);
    box->addWidget(NewLabel(about, "lblName", QStringLiteral("Quillo"), true));
    int v1 = 0, v2 = 0, v3 = 0, v4 = 0;
    QString company, legal;
    ZoGetVersionInfo(v1, v2, v3, v4, company, legal);
    box->addWidget(NewLabel(about, "lblVersion", QStringLiteral("Version %1.%2.%3.%4").arg(v1).arg(v2).arg(v3).arg(v4), true));
    box->addWidget(NewLabel(about, "lblCopyright", QStringLiteral("Copyright ") + QString(legal).remove(QStringLiteral("Copyright ")) ));
    box->addWidget(NewLink(about, "lblWeb", QStringLiteral("Quillo on the Web"), ProductUrl()));
    QLabel *compiled = NewLabel(about, "lblCompiled", QStringLiteral(__DATE__));
    // Kept in the layout but never shown.
    compiled->hide();
    box->addWidget(compiled);
    QLabel *author = NewLink(about, "lblAuthor", QStringLiteral("Name and logo: Tovra-Muranelo Software design"), AuthorUrl());
    author->setWordWrap(true);
    box->addWidget(author);
    box->addStretch(1);
    QLabel *logo = NewLabel(about, "imgLogo", QString());
    logo->setPixmap(JrnAppLogo().pixmap(64, 64));
    box->addWidget(logo);
    m_tabs->addTab(about, QStringLiteral("About"));

    m_components->setObjectName(QStringLiteral("Components"));
    // The layout is made now but left empty; ShowComponents gets it back through layout() and adds
    // the view to it.
    new QVBoxLayout(m_components);
    m_tabs->addTab(m_components, QStringLiteral("Components"));
    // Selected before the connection below exists, so starting on tab 0 never runs ShowComponents.
    m_tabs->setCurrentIndex(0);
    connect(m_tabs, &QTabWidget::currentChanged, this, [this](int Index) {
        if (m_tabs->widget(Index) == m_components)
            ShowComponents();
    });
    // Runs last, so it reaches every control made above.
    JrnPrepareControls(this, font());
}

void TFormAbout::ShowComponents()
{
    // The first call sets the flag, so later switches back to the tab keep the view that already
    // exists.
    if (m_componentsShown)
        return;
    m_componentsShown = true;
    auto *view = new TZoWebBrowser(m_components);
    view->setObjectName(QStringLiteral("Browser"));
    m_components->layout()->addWidget(view);
    QFile html(QStringLiteral(":/images/COMPONENTS.html"));
    // If the resource cannot be opened, the view is left empty and no error is reported.
    if (html.open(QIODevice::ReadOnly))
        view->LoadHTML(QString::fromUtf8(html.readAll()));
}
