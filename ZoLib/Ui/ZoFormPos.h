#pragma once
// Remembered window placements and pane ratios.
//
// A placement lies in the settings store under ZoFormPos_Path + "\" + the
// window's section, as five decimal values: "State" (0 normal, 1 minimised,
// 2 maximised) and "Left", "Top", "Width", "Height" of the normal rectangle
// (the client area, so a maximised window still keeps its normal size).

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>

class QloIniStore;
class QSplitter;
class QWidget;

//! The settings key below the product key that holds every placement
//! ("ControlPositions"); a leading "\" is allowed. Empty until set.
extern QString ZoFormPos_Path;

//! Restore options of a placement.
enum TZoFormPosOption {
    zfpCenterWhenNew = 1,    //!< Nothing stored: centre on the primary screen's work area.
    zfpRestoreMinimized = 2, //!< A stored minimised state is restored (else normal).
};

//! Keeps a window's placement: restores it when the window is first shown
//! and saves it when the window closes or goes away. The window owns it.
class TZoFormPos_FormPlacement final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TZoFormPos_FormPlacement)

public:
    //! Section is the section name ("TFormMain"); it must not be empty.
    //! Throws when ZoFormPos_Path is not set.
    TZoFormPos_FormPlacement(QWidget *Form, const QString &Section, int Options);
    ~TZoFormPos_FormPlacement() override;

    const QString &Path() const { return m_path; }
    const QString &Section() const { return m_section; }
    int Options() const { return m_options; }

    void RestorePlacement();
    //! Writes the placement; only once it has been restored, so a window
    //! never shown does not overwrite the stored one with its design values.
    void SavePlacement();

protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
    void Track();
    void Write();

    QPointer<QWidget> m_form; // Not owned (our owner).
    QString m_path;
    QString m_section;
    int m_options = 0;
    bool m_restored = false;
    bool m_saved = false;
    // The last known state and normal rectangle: a window being destroyed can
    // no longer be asked.
    int m_state = 0;
    QRect m_normal;
};

//! A pane's size as a percentage of the space it shares.
struct TZoSizePercent
{
    double Percent = 0;

    //! Percent, or 50 (also stored) when it is not strictly between 0 and 100.
    double GetPercent();
    //! Value clamped to 1..99 (not a number gives 99).
    void SetPercent(double Value);
    //! The size for Total: trunc(percent of Total), at least 1, at most
    //! Total - 1; no size at all (-1) when Total <= 0.
    int SizeFor(int Total);
    //! Sets Control's height (Vertical) or width to the size for Total when it
    //! differs; nothing when Total <= 0.
    void ApplyTo(QWidget *Control, bool Vertical, int Total);
    //! Gives the splitter's first pane the size for the splitter's length.
    void ApplyTo(QSplitter *Splitter);
    void StoreFrom(int Size, int Total);
    //! From the splitter's first pane.
    void StoreFrom(const QSplitter *Splitter);
    //! Default is a whole percentage.
    void Load(const QloIniStore &Ini, const QString &Section, const QString &Ident, int Default);
    void Save(QloIniStore &Ini, const QString &Section, const QString &Ident) const;
};
