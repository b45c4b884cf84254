#pragma once
// The foundation's routines that need a window system: fonts, placing and
// measuring, the clipboard, opening files, pictures, and translated action
// captions. The foundation itself stays free of QtGui.

#include "ZoCompat.h"
#include "ZoVirtualTrees.h"

#include <QFont>
#include <QFontDatabase>
#include <QHeaderView>
#include <QList>
#include <QPixmap>
#include <QRect>
#include <QStyle>
#include <QStringList>
#include <QVBoxLayout>
#include <QWidget>
#include <initializer_list>

class QAction;
class QObject;
class QPainter;
class TZoLocalizer;

//! Caption (key = the action's object name in upper case) and hint (key +
//! "_HINT", when it exists) of each action, in list order.
void ZoLocalizeActions(const QList<QAction *> &Actions, const TZoLocalizer &Localizer);
//! The same with the application's localizer.
void ZoLocalizeActions(const QList<QAction *> &Actions);

//! The system's message font.
//! A proxy over Base (owned) that hands out the arrow of the menu bar's and
//! the toolbars' extension buttons unread, reading it when it is first drawn
//! or measured. Every menu bar and toolbar asks for it when made, and the
//! base style reads the picture through QImageReader, which loads every
//! image format plug-in; the button shows only when a bar is too narrow.
//! Everything else goes to the base style unchanged.
QStyle *ZoCreateDeferredArrowStyle(QStyle *Base);

QFont ZoMessageFont();
//! Makes the foundation's default font the system's message font.
void ZoInstallMessageFontProvider();
//! Name, size (points) and style of Font.
void ZoFontToRec(TZoFontSaveInfo &Info, const QFont &Font);
void ZoRecToFont(const TZoFontSaveInfo &Info, QFont &Font);
//! The desktop's font for a kind of text (the theme's system font).
QFont ZoGetThemeSysFont(QFontDatabase::SystemFont Id = QFontDatabase::GeneralFont);

//! Centres Form on the work area of screen Monitor (the primary one when
//! there is no such screen); halves are truncated.
void ZoCenterForm(QWidget *Form, int Monitor = 0);
//! Places Control centred in Rect (its parent's coordinates).
void ZoCenterRect(QWidget *Control, const QRect &Rect);

//! Puts Text on the clipboard as Unicode text; an empty text changes nothing.
void ZoClipboardSetText(const QString &Text);

//! A new T filling Parent's client area (Parent owns it).
template <class T> T *ZoCreateClientControl(QWidget *Parent)
{
    auto *control = new T(Parent);
    QLayout *layout = Parent->layout();
    if (!layout) {
        layout = new QVBoxLayout(Parent);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
    }
    layout->addWidget(control);
    return control;
}

//! Draws Text in Rect with Qt text Flags ("&" is drawn as it is); with
//! CalcRect only measures, an empty text as one blank, and Rect becomes the
//! measured rectangle. Returns the text's height.
int ZoDrawTextW(QPainter *Painter, const QString &Text, QRect &Rect, int Flags, bool CalcRect = false);
//! Width and height of Text in the painter's font.
QSize ZoTextExtentW(const QPainter *Painter, const QString &Text);
int ZoTextWidthW(const QFont &Font, const QString &Text);

//! Enables or disables each widget and action.
void ZoSetEnabled(bool Enabled, std::initializer_list<QObject *> Items);

//! Opens FileName as the desktop does (a document, folder or address); with
//! Parameters, runs it as a program with those arguments. A busy cursor
//! shows meanwhile. False when nothing could be started.
bool ZoShellOpen(const QString &FileName, const QString &Parameters = {});

//! The PNG picture Name: a resource path (":/..."), a file path, or a name
//! of the program's resources (":/" + Name). False when it does not load.
bool ZoLoadPngResource(QPixmap &Image, const QString &Name);
//! Appends the pictures Names to List; fails on the first that does not load.
void ZoLoadPngResourceToList(TZoImageList &List, const QStringList &Names);

//! A list's header that measures its captions once, and only their height.
//! Qt's header forgets its size each time a section is resized, and a list
//! asks for it on every layout pass: a header that stretches its last section
//! measures every caption again whenever the list is resized, several times
//! while a window is first shown. This one measures again only when something
//! the size depends on changes: the captions (the model's header data), which
//! sections show, the sort indicator, the font or the style.
//!
//! A horizontal header's hint is the height of Qt's header and the sections'
//! length: a list places its header by the height alone, and Qt's width (the
//! widest caption) costs shaping every caption in bold, a face the header
//! paints only highlighted sections in.
class TZoHeaderView : public QHeaderView
{
public:
    explicit TZoHeaderView(Qt::Orientation Orientation, QWidget *Parent = nullptr);

    void setModel(QAbstractItemModel *Model) override;
    QSize sizeHint() const override;
    //! How many times the captions were measured (for tests).
    int Measurements() const { return m_measurements; }

protected:
    void changeEvent(QEvent *Event) override;

private:
    QList<int> Signature() const;
    int CaptionHeight() const;

    mutable QSize m_hint;
    mutable QList<int> m_signature;
    mutable int m_measurements = 0;
    QList<QMetaObject::Connection> m_modelConnections;
};
