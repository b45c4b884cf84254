#pragma once
// A post view in a window of its own. The window takes over the frame (from
// the posts list that made it), remembers its placement, shows the post's
// title as its caption and frees itself when closed. It closes when the
// journal it shows goes away, so it never shows a journal that is gone.

#include "ZoForms.h"

class TFramePost;

class TPostForm final : public TZoForm
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TPostForm)

public:
    //! A window around Frame (which it takes over) with Owner as parent.
    TPostForm(QWidget *Owner, TFramePost *Frame);
    ~TPostForm() override;

    TFramePost *Frame() const { return m_frame; }

protected:
    void showEvent(QShowEvent *Event) override;

private:
    TFramePost *m_frame; // Owned as the central widget.
};
