// TClipNote: makes its owner's window a clipboard viewer and raises
// OnClipboardChange for every change of the clipboard while Active is on.
// It takes the owner window's window procedure over, handles the viewer
// chain's messages and hands every message on to the procedure it replaced.
#pragma once

#include "platform/controls/Controls.h"
#include "platform/core/Component.h"
#include "platform/core/Messages.h"

class TClipNote : public TComponent
{
public:
    // The owner must be a windowed control (EInvalidCast otherwise); without
    // an owner the monitor stays inert.
    explicit TClipNote(TComponent* AOwner);
    ~TClipNote() override;
    const char* ClassName() const override { return "TClipNote"; }

    // Only decides whether the event is raised.
    bool Active() const { return active_; }
    void SetActive(bool value) { active_ = value; }

    // The next window of the viewer chain (0: this window is the last).
    HWND NextViewer() const { return nextViewer_; }

    const TPropertyTable& PublishedProperties() const override;

    TNotifyEvent OnClipboardChange;

private:
    void WndProc(TMessage& Message);
    void RestoreWndProc();

    bool active_ = false;
    HWND nextViewer_ = 0;
    WNDPROC previousWndProc_ = 0;
    WNDPROC wndProcStub_ = 0;
    TWinControl* ownerControl_ = nullptr;
};
