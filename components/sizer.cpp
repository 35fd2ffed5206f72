/*
 * Lets the mouse move and size an attached control by handing it to the window system's own loop.
 * A move over the control turns the pointer position into a hit code, kept in the shared HitCode,
 * and shows the matching cursor. A press does not look at its own position: it starts the command
 * for the code the last move left, so moves must come first. A release puts back the saved cursor
 * and clears the code.
 */
#include "components/sizer.h"

#include "platform/core/Exception.h"

int32_t HitCode = 0;

int32_t EdgeHitCode(const TRect& client, TPoint p)
{
    // The strips run the full length of their sides, so they overlap in the corners and the bits
    // add up. In a 100 by 50 client area the point (2, 3) is in the left and top strips and gives
    // 1 + 2 = 3. PtInRect leaves out the right and bottom borders, so the right strip covers x
    // from 95 to 99.
    const TRect left = Rect(client.Left, client.Top, client.Left + kSizerEdge, client.Bottom);
    const TRect top = Rect(client.Left, client.Top, client.Right, client.Top + kSizerEdge);
    const TRect right = Rect(client.Right - kSizerEdge, client.Top, client.Right, client.Bottom);
    const TRect bottom = Rect(client.Left, client.Bottom - kSizerEdge, client.Right, client.Bottom);
    int32_t code = 0;
    if (PtInRect(left, p))
        code += 1;
    if (PtInRect(top, p))
        code += 2;
    if (PtInRect(right, p))
        code += 4;
    if (PtInRect(bottom, p))
        code += 8;
    return code;
}

TCursor HitCodeCursor(int32_t hitCode, TDoAction action, TCursor savedCursor)
{
    // Opposite corners share a cursor: 3 is top left and 12 (4 + 8) is bottom right, both on the
    // same diagonal.
    switch (hitCode) {
    case 3:
    case 12:
        return crSizeNWSE;
    case 6:
    case 9:
        return crSizeNESW;
    case 1:
    case 4:
        return crSizeWE;
    case 2:
    case 8:
        return crSizeNS;
    case 0:
        return action != rsSizeOnly ? crSizeAll : savedCursor;
    default: // opposite strips overlap on a narrow control
        return savedCursor;
    }
}

std::optional<WPARAM> HitCodeCommand(int32_t hitCode, TDoAction action)
{
    switch (hitCode) {
    case 0:
        if (action == rsSizeOnly)
            return std::nullopt;
        return SC_MOVE + 1;
    case 1:
        return SC_SIZE + WMSZ_LEFT;
    case 2:
        return SC_SIZE + WMSZ_TOP;
    case 3:
        return SC_SIZE + WMSZ_TOPLEFT;
    case 4:
        return SC_SIZE + WMSZ_RIGHT;
    case 6:
        return SC_SIZE + WMSZ_TOPRIGHT;
    case 8:
        return SC_SIZE + WMSZ_BOTTOM;
    case 9:
        return SC_SIZE + WMSZ_BOTTOMLEFT;
    case 12:
        return SC_SIZE + WMSZ_BOTTOMRIGHT;
    // Codes such as 5 (left and right at once) occur when the control is narrower than two strips,
    // under 10 pixels; no single side can be chosen, so the press starts nothing.
    default:
        return std::nullopt;
    }
}

TSizer::TSizer(TComponent* AOwner)
    : TComponent(AOwner)
{
}

TSizer::~TSizer()
{
    *alive_ = false;
    // The handlers left on the control expire with alive_; the removal notice has to be cancelled
    // by hand, or the control would keep a pointer to a destroyed sizer.
    if (control_ != nullptr)
        control_->RemoveFreeNotification(this);
}

void TSizer::SetaControl(TControl* value)
{
    // Detaching leaves the three handlers on the control; with control_ null they change no cursor
    // and start no command.
    if (value == nullptr) {
        ReleaseControl();
        return;
    }
    // Attaching the same control again must stop here: its cursor may be a sizing one by now, and
    // saving that would lose the original.
    if (value == control_)
        return;
    // A control attached before keeps its cursor and its handlers, which
    // then only restore this control's cursor and reset HitCode.
    if (control_ != nullptr)
        control_->RemoveFreeNotification(this);
    control_ = value;
    savedCursor_ = value->Cursor();
    // Told of its removal whoever owns it.
    value->FreeNotification(this);
    // The handlers hold only a weak pointer, so they do not keep the flag alive themselves and can
    // tell that the sizer is gone before using this.
    const std::weak_ptr<bool> alive = alive_;
    value->OnMouseDown
        = [this, alive](TObject* sender, TMouseButton button, TShiftState shift, int x, int y) {
              if (!alive.expired())
                  ControlMouseDown(sender, button, shift, x, y);
          };
    value->OnMouseMove = [this, alive](TObject* sender, TShiftState shift, int x, int y) {
        if (!alive.expired())
            ControlMouseMove(sender, shift, x, y);
    };
    value->OnMouseUp = [this, alive](TObject* sender, TMouseButton button, TShiftState shift, int x, int y) {
        if (!alive.expired())
            ControlMouseUp(sender, button, shift, x, y);
    };
}

void TSizer::SetAction(TDoAction value)
{
    if (value != action_)
        action_ = value;
}

void TSizer::SetActive(bool value)
{
    if (value != active_)
        active_ = value;
}

void TSizer::ReleaseControl()
{
    if (control_ == nullptr)
        return;
    // The member is cleared before the control is called, so a call that comes back into the sizer
    // finds nothing left to release.
    TControl* control = control_;
    control_ = nullptr;
    control->RemoveFreeNotification(this);
    control->SetCursor(savedCursor_);
}

void TSizer::Notification(TComponent* AComponent, TOperation Operation)
{
    TComponent::Notification(AComponent, Operation);
    if (Operation == TOperation::opRemove && AComponent != nullptr && AComponent == control_)
        ReleaseControl();
}

void TSizer::ControlMouseMove(TObject* Sender, TShiftState, int X, int Y)
{
    if (action_ == rsNone || !active_ || control_ == nullptr)
        return;
    // Cleared before the sender is checked, so a move over a formerly attached control cannot
    // leave an edge code behind for the next press.
    HitCode = 0;
    if (Sender != static_cast<TObject*>(control_)) {
        control_->SetCursor(savedCursor_);
        return;
    }
    // Under rsMoveOnly there are no edge zones: every point is inside.
    if (action_ != rsMoveOnly)
        HitCode = EdgeHitCode(control_->ClientRect(), { X, Y });
    control_->SetCursor(HitCodeCursor(HitCode, action_, savedCursor_));
}

void TSizer::ControlMouseDown(TObject* Sender, TMouseButton, TShiftState Shift, int, int)
{
    // Shift+click belongs to the control (the colour pick).
    if (Shift & ssShift)
        return;
    if (action_ == rsNone || !active_ || control_ == nullptr || Sender != static_cast<TObject*>(control_))
        return;
    const std::optional<WPARAM> command = HitCodeCommand(HitCode, action_);
    if (!command)
        return;
    // The press has given the control the mouse capture; it must be let go so that the move or
    // size loop can take the mouse over.
    ReleaseCapture();
    control_->Perform(WM_SYSCOMMAND, *command, 0);
}

void TSizer::ControlMouseUp(TObject*, TMouseButton, TShiftState, int, int)
{
    if (control_ != nullptr)
        control_->SetCursor(savedCursor_);
    HitCode = 0;
}

namespace
{

TPropertyTable MakeSizerProperties()
{
    TPropertyTable t;
    TPropInfo action;
    action.name = "Action";
    action.kind = TPropKind::Enumeration;
    // The names stand in the order of TDoAction, whose values 0 to 3 index them; a new action
    // needs its place in both and in the range check of the setter.
    action.enumNames = { "rsMoveSize", "rsMoveOnly", "rsSizeOnly", "rsNone" };
    action.defaultValue = rsMoveSize;
    action.get = [](const TComponent& c) -> TPropValue {
        return int64_t { static_cast<const TSizer&>(c).Action() };
    };
    action.set = [](TComponent& c, const TPropValue& v) {
        // A value of another type or outside the range throws before the sizer is touched, so the
        // old action stays.
        const auto* a = std::get_if<int64_t>(&v);
        if (a == nullptr || *a < rsMoveSize || *a > rsNone)
            throw EPropertyError(msg::InvalidPropertyValue);
        static_cast<TSizer&>(c).SetAction(static_cast<TDoAction>(*a));
    };
    t.push_back(action);

    TPropInfo active;
    active.name = "Active";
    active.kind = TPropKind::Boolean;
    active.defaultValue = 1;
    active.get = [](const TComponent& c) -> TPropValue {
        return int64_t { static_cast<const TSizer&>(c).Active() ? 1 : 0 };
    };
    active.set = [](TComponent& c, const TPropValue& v) {
        const auto* a = std::get_if<int64_t>(&v);
        if (a == nullptr || (*a != 0 && *a != 1))
            throw EPropertyError(msg::InvalidPropertyValue);
        static_cast<TSizer&>(c).SetActive(*a != 0);
    };
    t.push_back(active);
    return t;
}

} // namespace

const TPropertyTable& TSizer::PublishedProperties() const
{
    // Built at the first call and then shared by all sizers, so the returned reference stays
    // valid.
    static const TPropertyTable table = MakeSizerProperties();
    return table;
}
