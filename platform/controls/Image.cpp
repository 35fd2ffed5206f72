#include "platform/controls/Image.h"

TImage::TImage(TComponent* AOwner)
    : TGraphicControl(AOwner)
{
    picture_.OnChange = [this] { PictureChanged(); };
}

TImage::~TImage()
{
    picture_.OnChange = nullptr;
}

void TImage::SetAutoSize(bool value)
{
    if (autoSize_ == value)
        return;
    autoSize_ = value;
    PictureChanged();
}

void TImage::SetProportional(bool value)
{
    if (proportional_ == value)
        return;
    proportional_ = value;
    Invalidate();
}

TRect TImage::DestRect() const
{
    int w = picture_.Width();
    int h = picture_.Height();
    const int cw = ClientWidth();
    const int ch = ClientHeight();
    if (proportional_ && w > 0 && h > 0 && (w > cw || h > ch)) {
        // Scale down to the client area, keeping the picture's proportions.
        const double ratio = static_cast<double>(w) / h;
        if (cw / ratio <= ch) {
            w = cw;
            h = static_cast<int>(cw / ratio);
        } else {
            h = ch;
            w = static_cast<int>(ch * ratio);
        }
    }
    return Rect(0, 0, w, h);
}

void TImage::Paint()
{
    TCanvas& canvas = Canvas();
    // The image has no background of its own: where no picture is drawn
    // (none at all, or one scaled down), the parent's colour shows.
    if (Parent() != nullptr) {
        canvas.Brush.Color = Parent()->Color();
        canvas.FillRect(ClientRect());
    }
    if (picture_.Graphic() != nullptr && !picture_.Graphic()->Empty())
        canvas.StretchDraw(DestRect(), *picture_.Graphic());
}

void TImage::PictureChanged()
{
    if (autoSize_ && picture_.Width() > 0 && picture_.Height() > 0)
        SetBounds(Left(), Top(), picture_.Width(), picture_.Height());
    Invalidate();
}
