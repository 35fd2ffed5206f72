// The image control: shows a picture at its natural size, or scaled down
// keeping its proportions when Proportional is on and it does not fit.
#pragma once

#include "platform/controls/Controls.h"
#include "platform/graphics/Picture.h"

class TImage : public TGraphicControl
{
public:
    explicit TImage(TComponent* AOwner);
    ~TImage() override;
    const char* ClassName() const override { return "TImage"; }

    TPicture& Picture() { return picture_; }
    // Takes a copy of the other picture's graphic.
    void SetPicture(const TPicture& value) { picture_.Assign(&value); }

    bool AutoSize() const { return autoSize_; }
    void SetAutoSize(bool value);
    bool Proportional() const { return proportional_; }
    void SetProportional(bool value);

    // Where the picture is drawn in the client area.
    TRect DestRect() const;

protected:
    void Paint() override;

private:
    void PictureChanged();

    TPicture picture_;
    bool autoSize_ = false;
    bool proportional_ = false;
};
