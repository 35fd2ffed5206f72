#include "components/ClipNote.h"

#include "platform/core/Exception.h"
#include "platform/x11/Clipboard.h"

TClipNote::TClipNote(TComponent* AOwner)
    : TComponent(AOwner)
{
    if (AOwner == nullptr || Designing())
        return;
    ownerControl_ = dynamic_cast<TWinControl*>(AOwner);
    if (ownerControl_ == nullptr)
        throw EInvalidCast("Invalid class typecast");
    const HWND window = ownerControl_->Handle();
    if (window == 0) // the owner's window is gone for good: nothing to hook
        return;
    previousWndProc_ = static_cast<WNDPROC>(GetWindowLongA(window, GWL_WNDPROC));
    wndProcStub_ = MakeObjectInstance([this](TMessage& message) { WndProc(message); });
    SetWindowLongA(window, GWL_WNDPROC, static_cast<LONG_PTR>(wndProcStub_));
    // The procedure is in place first, so the chain's first message finds it.
    nextViewer_ = SetClipboardViewer(window);
}

TClipNote::~TClipNote()
{
    // Destroyed while the owner's window lives: the window goes back to its
    // own procedure, which would not pass the chain's messages on, so it
    // leaves the chain too rather than cut the viewers after it off.
    const bool hooked = wndProcStub_ != 0;
    RestoreWndProc();
    if (hooked)
        ChangeClipboardChain(ownerControl_->Handle(), nextViewer_);
}

void TClipNote::WndProc(TMessage& Message)
{
    const HWND window = ownerControl_->Handle();
    switch (Message.Msg) {
    case WM_DRAWCLIPBOARD:
        // An error of the handler ends the handling of this message here.
        if (OnClipboardChange && active_)
            OnClipboardChange(this);
        if (nextViewer_ != 0)
            SendMessageA(nextViewer_, Message.Msg, Message.WParam, Message.LParam);
        break;
    case WM_CHANGECBCHAIN:
        if (static_cast<HWND>(Message.WParam) == nextViewer_)
            nextViewer_ = static_cast<HWND>(Message.LParam);
        else if (nextViewer_ != 0)
            SendMessageA(nextViewer_, Message.Msg, Message.WParam, Message.LParam);
        break;
    default:
        break;
    }
    Message.Result = CallWindowProcA(previousWndProc_, window, Message.Msg, Message.WParam, Message.LParam);
    if (Message.Msg == WM_DESTROY) {
        RestoreWndProc();
        ChangeClipboardChain(window, nextViewer_);
    }
}

void TClipNote::RestoreWndProc()
{
    if (ownerControl_ == nullptr || previousWndProc_ == 0 || wndProcStub_ == 0)
        return;
    SetWindowLongA(ownerControl_->Handle(), GWL_WNDPROC, static_cast<LONG_PTR>(previousWndProc_));
    FreeObjectInstance(wndProcStub_);
    previousWndProc_ = 0;
    wndProcStub_ = 0;
}

const TPropertyTable& TClipNote::PublishedProperties() const
{
    // Active has no default: it is stored whatever its value.
    static const TPropertyTable table = { {
        .name = "Active",
        .kind = TPropKind::Boolean,
        .get = [](const TComponent& c) -> TPropValue {
            return int64_t { static_cast<const TClipNote&>(c).Active() ? 1 : 0 };
        },
        .set =
            [](TComponent& c, const TPropValue& v) {
                const int64_t* value = std::get_if<int64_t>(&v);
                if (value == nullptr || (*value != 0 && *value != 1))
                    throw EPropertyError(msg::InvalidPropertyValue);
                static_cast<TClipNote&>(c).SetActive(*value != 0);
            },
    } };
    return table;
}
