#pragma once
// A panel with a single-line border drawn in the style's look.

#include <QFrame>

class TZoPanel final : public QFrame
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TZoPanel)

public:
    explicit TZoPanel(QWidget *Parent = nullptr);

    //! The style's panel border (the default), or a plain one-pixel line.
    bool UseModernBorder() const { return m_useModernBorder; }
    void SetUseModernBorder(bool Value);

private:
    bool m_useModernBorder = true;
};
