// The picture panel: a panel that shows a picture in one of six drawing
// styles, optionally framed, and tells its owner when it moves. It also
// carries the operations that replace its picture by a copy of the client
// size and by a quarter turn.
#pragma once

#include "persist/PanelProperties.h"
#include "platform/controls/Controls.h"
#include "platform/graphics/Picture.h"

#include <cstdint>

class TPicPanel : public TCustomPanel
{
public:
    explicit TPicPanel(TComponent* AOwner);
    ~TPicPanel() override;
    const char* ClassName() const override { return "TPicPanel"; }

    TPicture& Picture() { return picture_; }
    const TPicture& Picture() const { return picture_; }
    // Takes a copy of value's graphic and repaints at once; a graphic that is
    // not a bitmap is first turned into a 24-bit bitmap in value itself. The
    // panel's own picture changes nothing; null empties the picture.
    void SetPicture(TPicture* value);

    TPictureStyle Picture_Style() const { return style_; }
    void SetPicture_Style(TPictureStyle value);
    bool Picture_Transparent() const { return transparent_; }
    void SetPicture_Transparent(bool value) { transparent_ = value; }
    bool AutoSize() const { return autoSize_; }
    void SetAutoSize(bool value);
    bool Frame() const { return frame_; }
    void SetFrame(bool value);
    TColor Frame_Color() const { return frameColor_; }
    void SetFrame_Color(TColor value);
    int32_t OffsetX() const { return offsetX_; }
    void SetOffsetX(int32_t value);
    int32_t OffsetY() const { return offsetY_; }
    void SetOffsetY(int32_t value);

    // Where the picture goes in the styles ppCentre, ppProportional and ppOffset.
    TRect PictureRect() const;

    // Turns a picture holding any graphic into one holding a 24-bit bitmap
    // of the same size.
    static void PictureToBitmap24(TPicture& picture);

    // Replaces the picture by a 24-bit copy of exactly the client size,
    // resampled with filter row filterIndex or stretched.
    void ResampleToClient(uint8_t filterIndex, bool resample);
    // Quarter turns of the picture, counter-clockwise and clockwise.
    void TurnLeft();
    void TurnRight();

    const TPropertyTable& PublishedProperties() const override;

    TNotifyEvent OnPaint; // during painting, before the picture is drawn
    TNotifyEvent OnMove; // after the panel's window has moved

protected:
    void Paint() override;
    void CMTextChanged(TMessage& Message) override;
    void WMMove(TMessage& Message) override;
    void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;

private:
    // The operations below work on bitmaps; any other graphic is converted
    // first rather than dropped.
    TBitmap& PictureBitmap();

    TPicture picture_;
    TPictureStyle style_ = ppNormal;
    bool transparent_ = false;
    bool autoSize_ = false;
    bool frame_ = false;
    TColor frameColor_ = clBlack;
    int32_t offsetX_ = 0;
    int32_t offsetY_ = 0;
};
