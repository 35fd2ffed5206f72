// The run-time sizer: lets the user move and size one control with the
// mouse, the way a top-level window is moved by its caption and sized by its
// border. It takes over the control's mouse events: the cursor shows what a
// press would do, and a press hands the control to the interactive move or
// size loop (WM_SYSCOMMAND).
//
// The hit test and the cursor and command tables are plain functions, so
// they can be checked without a window.
#pragma once

#include "platform/controls/Controls.h"

#include <cstdint>
#include <optional>

enum TDoAction : uint8_t { rsMoveSize, rsMoveOnly, rsSizeOnly, rsNone };

// Which edge zones the pointer was in at the last move over the attached
// control: 1 left, 2 top, 4 right, 8 bottom; 0 inside. One for all sizers.
extern int32_t HitCode;

// Depth of the edge zones, pixels.
inline constexpr int kSizerEdge = 5;

// The sum of the bits of the zones of client that contain p.
int32_t EdgeHitCode(const TRect& client, TPoint p);
// The cursor a hit code shows.
TCursor HitCodeCursor(int32_t hitCode, TDoAction action, TCursor savedCursor);
// The WM_SYSCOMMAND wParam a press starts for a hit code; none for codes
// that do nothing.
std::optional<WPARAM> HitCodeCommand(int32_t hitCode, TDoAction action);

class TSizer : public TComponent
{
public:
    explicit TSizer(TComponent* AOwner);
    ~TSizer() override;
    const char* ClassName() const override { return "TSizer"; }

    TControl* aControl() const { return control_; }
    void SetaControl(TControl* value);
    TDoAction Action() const { return action_; }
    void SetAction(TDoAction value);
    bool Active() const { return active_; }
    void SetActive(bool value);
    TCursor SavedCursor() const { return savedCursor_; }

    void ControlMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
    void ControlMouseMove(TObject* Sender, TShiftState Shift, int X, int Y);
    void ControlMouseUp(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);

    const TPropertyTable& PublishedProperties() const override;

protected:
    void Notification(TComponent* AComponent, TOperation Operation) override;

private:
    void ReleaseControl();

    TControl* control_ = nullptr;
    TDoAction action_ = rsMoveSize;
    bool active_ = true;
    TCursor savedCursor_ = crDefault;
    // Controls keep their handlers after the sizer is gone; these see it.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
