/*
 * Shows a picture on a panel, tiled, stretched, centred, offset or scaled to fit, with an optional
 * frame. Setters ignore an unchanged value, then store the new one and ask for a repaint, and
 * Paint works out the layout afresh from the stored state. Painting draws bitmaps only, so other
 * graphics are converted when set through the setter or when an operation needs pixels. The
 * property table at the end lets a stream load the panel mostly through these same setters.
 */
#include "components/PicPanel.h"

#include "imaging/Resample.h"
#include "imaging/Turn.h"
#include "platform/core/Exception.h"
#include "platform/core/Streams.h"

#include <cmath>
#include <limits>

TPicPanel::TPicPanel(TComponent* AOwner)
    : TCustomPanel(AOwner)
{
    // Paint draws the background, picture and frame in turn, and buffering shows them in one step
    // without flicker.
    SetDoubleBuffered(true);
}

TPicPanel::~TPicPanel() = default;

void TPicPanel::SetPicture(TPicture* value)
{
    if (value == &picture_)
        return;
    // The conversion is done in the caller's own picture, which holds the 24-bit bitmap
    // afterwards. A null value skips it and goes straight to Assign.
    if (value != nullptr && value->HasGraphic() && !IsBitmap(value->Graphic()))
        PictureToBitmap24(*value);
    picture_.Assign(value);
    Repaint();
}

void TPicPanel::SetPicture_Style(TPictureStyle value)
{
    if (value == style_)
        return;
    style_ = value;
    Repaint();
}

void TPicPanel::SetAutoSize(bool value)
{
    if (value == autoSize_)
        return;
    autoSize_ = value;
    // Sent after the flag is stored, because CMTextChanged returns early while autosizing is off.
    Perform(CM_TEXTCHANGED, 0, 0);
    Invalidate();
}

void TPicPanel::SetFrame(bool value)
{
    if (value == frame_)
        return;
    frame_ = value;
    Invalidate();
}

void TPicPanel::SetFrame_Color(TColor value)
{
    if (value == frameColor_)
        return;
    frameColor_ = value;
    Invalidate();
}

void TPicPanel::SetOffsetX(int32_t value)
{
    if (value == offsetX_)
        return;
    offsetX_ = value;
    Invalidate();
}

void TPicPanel::SetOffsetY(int32_t value)
{
    if (value == offsetY_)
        return;
    offsetY_ = value;
    Invalidate();
}

// Gives the picture's place in client coordinates. Only ppProportional changes its size, and only
// to shrink it: a picture that already fits keeps its own size. The result may reach outside the
// client area for the other styles.
TRect TPicPanel::PictureRect() const
{
    int w = picture_.Width();
    int h = picture_.Height();
    const int cw = ClientWidth();
    const int ch = ClientHeight();
    if (style_ == ppProportional && (w > cw || h > ch)) {
        // A picture without width or height has no usable ratio, so it takes the whole client area
        // instead of dividing by zero.
        if (w <= 0 || h <= 0) {
            w = cw;
            h = ch;
        } else {
            const double ratio = static_cast<double>(w) / h;
            const auto over = [ratio](int side) {
                // Fractions of a pixel are dropped: a 300x200 picture has ratio 1.5, so a width of
                // 100 gives a height of 66.
                return static_cast<int>(std::trunc(static_cast<long double>(side) / ratio));
            };
            const auto times = [ratio](int side) {
                return static_cast<int>(std::trunc(static_cast<long double>(side) * ratio));
            };
            // A wide picture is fitted to the width first and refitted if it is still too high.
            // For 400x200 in a 300x100 client, 300x150 is too high, so it becomes 200x100.
            if (h < w) {
                w = cw;
                h = over(cw);
                if (h > ch) {
                    h = ch;
                    w = times(ch);
                }
            } else {
                // Tall and square pictures start from the height. For 200x400 in a 50x200 client,
                // 100x200 is too wide, so it becomes 50x100.
                h = ch;
                w = times(ch);
                if (w > cw) {
                    w = cw;
                    h = over(cw);
                }
            }
        }
    }
    TRect r = Rect(0, 0, w, h);
    int dx = 0;
    int dy = 0;
    if (style_ == ppCentre) {
        // A picture larger than the client gets a negative shift and is cut on both sides: width
        // 151 in a client of 100 gives -25.
        dx = (cw - w) / 2; // truncates toward zero, as the platform's div
        dy = (ch - h) / 2;
    } else if (style_ == ppOffset) {
        dx = offsetX_;
        dy = offsetY_;
    }
    return Rect(r.Left + dx, r.Top + dy, r.Right + dx, r.Bottom + dy);
}

void TPicPanel::PictureToBitmap24(TPicture& picture)
{
    // The panel's own steps, not MakeBitmap24: a watermark file stores the
    // rows as this leaves them, padding included.
    TPicture temp;
    TBitmap& bitmap = temp.Bitmap();
    bitmap.SetWidth(picture.Width());
    bitmap.SetHeight(picture.Height());
    bitmap.SetPixelFormat(pf24bit);
    // A picture without a graphic skips the drawing and still ends up holding a 24-bit bitmap.
    if (const TGraphic* graphic = picture.Graphic()) {
        bitmap.SetPalette(graphic->Palette());
        bitmap.Canvas().Draw(0, 0, *graphic);
    }
    picture.Assign(nullptr);
    picture.SetGraphic(&bitmap);
}

// Converts the panel's picture in place when it is not yet a bitmap, so callers work on the stored
// pixels. The reference is good only until the picture is replaced.
TBitmap& TPicPanel::PictureBitmap()
{
    if (picture_.HasGraphic() && !IsBitmap(picture_.Graphic()))
        PictureToBitmap24(picture_);
    return picture_.Bitmap();
}

void TPicPanel::ResampleToClient(uint8_t filterIndex, bool resample)
{
    TPicture temp; // released on every path
    TBitmap& target = temp.Bitmap();
    target.SetWidth(ClientWidth());
    target.SetHeight(ClientHeight());
    target.SetPixelFormat(pf24bit);
    // An empty picture stays without a graphic when the resampler refuses it.
    TBitmap none;
    TBitmap& source = picture_.HasGraphic() ? PictureBitmap() : none;
    target.SetPalette(source.Palette());
    // The resampler works from the bitmap, while the plain path stretches whatever graphic is
    // held. Without a graphic, the plain path leaves the target undrawn.
    if (resample)
        ResampleBitmap(source, target, filterIndex);
    else if (const TGraphic* graphic = picture_.Graphic())
        target.Canvas().StretchDraw(Rect(0, 0, ClientWidth(), ClientHeight()), *graphic);
    // The old picture may go only now, since source can refer to its bitmap. If resampling throws,
    // this point is not reached and the picture is not replaced.
    picture_.Assign(nullptr);
    picture_.SetGraphic(&target);
    Invalidate();
}

void TPicPanel::TurnLeft()
{
    // Leaving early keeps an empty picture from being asked for a bitmap.
    if (!picture_.HasGraphic())
        return;
    // The turned copy is a separate bitmap, so the stored one can be replaced once the turn is
    // complete.
    const std::unique_ptr<TBitmap> turned = TurnBitmapLeft(PictureBitmap());
    picture_.SetGraphic(turned.get());
    Invalidate();
}

void TPicPanel::TurnRight()
{
    if (!picture_.HasGraphic())
        return;
    const std::unique_ptr<TBitmap> turned = TurnBitmapRight(PictureBitmap());
    picture_.SetGraphic(turned.get());
    Invalidate();
}

void TPicPanel::Paint()
{
    TCustomPanel::Paint();
    TCanvas& canvas = Canvas();
    // Autosizing comes before the drawing, so the client size read further down is already the new
    // one.
    if (autoSize_) {
        if (picture_.HasGraphic()) {
            SetClientWidth(picture_.Width());
            SetClientHeight(picture_.Height());
        } else {
            canvas.Font = Font();
            SetClientWidth(canvas.TextWidth(Caption()) + 20);
            SetClientHeight(canvas.TextHeight(Caption()) + 10);
        }
    }
    if (IsBitmap(picture_.Graphic())) {
        auto& bitmap = static_cast<TBitmap&>(*picture_.Graphic());
        bitmap.SetTransparent(transparent_);
        // The handler runs only when there is a bitmap to draw, and before it is drawn, so the
        // picture covers what the handler paints beneath it. The client size is read afterwards
        // and includes a resize made there.
        if (OnPaint)
            OnPaint(this);
        const int cw = ClientWidth();
        const int ch = ClientHeight();
        switch (style_) {
        case ppTile: {
            const int w = bitmap.Width();
            const int h = bitmap.Height();
            // Guards the divisions in the loop bounds below.
            if (w <= 0 || h <= 0)
                break;
            // One row and one column more than fit wholly, cut by the edge.
            for (int r = 0; r <= ch / h; ++r)
                for (int c = 0; c <= cw / w; ++c)
                    canvas.Draw(c * w, r * h, bitmap);
            break;
        }
        case ppStretch:
            canvas.StretchDraw(Rect(0, 0, cw, ch), bitmap);
            break;
        case ppNormal:
            canvas.Draw(0, 0, bitmap);
            break;
        case ppCentre:
        case ppProportional:
        case ppOffset:
            // Centred and offset pictures have a rectangle of their own size, so this call scales
            // only the proportional ones.
            canvas.StretchDraw(PictureRect(), bitmap);
            break;
        }
    }
    // Drawn last so that the picture does not cover it, and drawn even when there is no picture.
    if (frame_) {
        canvas.Brush.Color = frameColor_;
        canvas.FrameRect(ClientRect());
    }
}

void TPicPanel::CMTextChanged(TMessage& Message)
{
    TCustomPanel::CMTextChanged(Message);
    // With autosizing on, the panel is sized to its caption even when it holds a picture. The next
    // Paint then sets the picture's size.
    if (!autoSize_)
        return;
    TCanvas& canvas = Canvas();
    canvas.Font = Font();
    SetClientWidth(canvas.TextWidth(Caption()) + 10);
    SetClientHeight(canvas.TextHeight(Caption()) + 10);
}

void TPicPanel::WMMove(TMessage& Message)
{
    TCustomPanel::WMMove(Message);
    if (OnMove)
        OnMove(this);
}

void TPicPanel::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    TCustomPanel::MouseDown(Button, Shift, X, Y);
}

// ---------------------------------------------------------------------------
// Published properties: the watermark file's table, on the panel's setters.

namespace
{

TPicPanel& Panel(TComponent& c)
{
    // The cast is unchecked, so this table may only be used with TPicPanel components.
    return static_cast<TPicPanel&>(c);
}

const TPicPanel& Panel(const TComponent& c)
{
    return static_cast<const TPicPanel&>(c);
}

int64_t Get(const TComponent& c, TPanelField field)
{
    const TPicPanel& p = Panel(c);
    switch (field) {
    case TPanelField::Left:
        return p.Left();
    case TPanelField::Top:
        return p.Top();
    case TPanelField::Width:
        return p.Width();
    case TPanelField::Height:
        return p.Height();
    case TPanelField::Cursor:
        return p.Cursor();
    case TPanelField::AutoSize:
        return p.AutoSize();
    case TPanelField::TabOrder:
        return p.TabOrder();
    case TPanelField::OffsetX:
        return p.OffsetX();
    case TPanelField::OffsetY:
        return p.OffsetY();
    case TPanelField::Picture_Style:
        return p.Picture_Style();
    case TPanelField::Picture_Transparent:
        return p.Picture_Transparent();
    case TPanelField::Frame:
        return p.Frame();
    case TPanelField::Frame_Color:
        return p.Frame_Color();
    }
    // Reached only by a field value that no case names.
    return 0;
}

// Goes through the setters, so a loaded value has the same effects as one set in code, including
// the repaint and the skip when nothing changes. Values are narrowed to 32 bits, and the style is
// cast without a range check, so the caller must pass one that fits.
void Set(TComponent& c, TPanelField field, int64_t value)
{
    TPicPanel& p = Panel(c);
    const auto v = static_cast<int32_t>(value);
    switch (field) {
    case TPanelField::Left:
        p.SetLeft(v);
        break;
    case TPanelField::Top:
        p.SetTop(v);
        break;
    case TPanelField::Width:
        p.SetWidth(v);
        break;
    case TPanelField::Height:
        p.SetHeight(v);
        break;
    case TPanelField::Cursor:
        p.SetCursor(static_cast<TCursor>(v));
        break;
    case TPanelField::AutoSize:
        // Turning this on resizes the panel to its caption at once, replacing a Width and Height
        // assigned before it.
        p.SetAutoSize(v != 0);
        break;
    case TPanelField::TabOrder:
        p.SetTabOrder(v);
        break;
    case TPanelField::OffsetX:
        p.SetOffsetX(v);
        break;
    case TPanelField::OffsetY:
        p.SetOffsetY(v);
        break;
    case TPanelField::Picture_Style:
        p.SetPicture_Style(static_cast<TPictureStyle>(v));
        break;
    case TPanelField::Picture_Transparent:
        p.SetPicture_Transparent(v != 0);
        break;
    case TPanelField::Frame:
        p.SetFrame(v != 0);
        break;
    case TPanelField::Frame_Color:
        p.SetFrame_Color(v);
        break;
    }
}

const TPanelAccess kAccess {
    Get,
    Set,
    [](const TComponent& c) -> const TPicture& { return Panel(c).Picture(); },
    [](TComponent& c) -> TPicture& { return Panel(c).Picture(); },
    [](TComponent& c, const TPropInfo& info, const TPropValue&) {
        // Picture data is loaded straight into the picture reference above and bypasses
        // SetPicture, so the repaint has to be requested here.
        if (info.name == "Picture.Data")
            Panel(c).Invalidate();
    },
};

} // namespace

const TPropertyTable& TPicPanel::PublishedProperties() const
{
    static const TPropertyTable table = MakePanelProperties(kAccess);
    return table;
}
