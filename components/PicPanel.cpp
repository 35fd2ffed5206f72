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
    SetDoubleBuffered(true);
}

TPicPanel::~TPicPanel() = default;

void TPicPanel::SetPicture(TPicture* value)
{
    if (value == &picture_)
        return;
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

TRect TPicPanel::PictureRect() const
{
    int w = picture_.Width();
    int h = picture_.Height();
    const int cw = ClientWidth();
    const int ch = ClientHeight();
    if (style_ == ppProportional && (w > cw || h > ch)) {
        if (w <= 0 || h <= 0) {
            w = cw;
            h = ch;
        } else {
            const double ratio = static_cast<double>(w) / h;
            const auto over = [ratio](int side) {
                return static_cast<int>(std::trunc(static_cast<long double>(side) / ratio));
            };
            const auto times = [ratio](int side) {
                return static_cast<int>(std::trunc(static_cast<long double>(side) * ratio));
            };
            if (h < w) {
                w = cw;
                h = over(cw);
                if (h > ch) {
                    h = ch;
                    w = times(ch);
                }
            } else {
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
    TPicture temp;
    TBitmap& bitmap = temp.Bitmap();
    bitmap.SetWidth(picture.Width());
    bitmap.SetHeight(picture.Height());
    bitmap.SetPixelFormat(pf24bit);
    if (const TGraphic* graphic = picture.Graphic()) {
        bitmap.SetPalette(graphic->Palette());
        bitmap.Canvas().Draw(0, 0, *graphic);
    }
    picture.Assign(nullptr);
    picture.SetGraphic(&bitmap);
}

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
    if (resample)
        ResampleBitmap(source, target, filterIndex);
    else if (const TGraphic* graphic = picture_.Graphic())
        target.Canvas().StretchDraw(Rect(0, 0, ClientWidth(), ClientHeight()), *graphic);
    picture_.Assign(nullptr);
    picture_.SetGraphic(&target);
    Invalidate();
}

void TPicPanel::TurnLeft()
{
    if (!picture_.HasGraphic())
        return;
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
        if (OnPaint)
            OnPaint(this);
        const int cw = ClientWidth();
        const int ch = ClientHeight();
        switch (style_) {
        case ppTile: {
            const int w = bitmap.Width();
            const int h = bitmap.Height();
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
            canvas.StretchDraw(PictureRect(), bitmap);
            break;
        }
    }
    if (frame_) {
        canvas.Brush.Color = frameColor_;
        canvas.FrameRect(ClientRect());
    }
}

void TPicPanel::CMTextChanged(TMessage& Message)
{
    TCustomPanel::CMTextChanged(Message);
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
// Published properties, in the order the component stream writes them.

namespace
{

int64_t IntegerOf(const TPropValue& value)
{
    const auto* v = std::get_if<int64_t>(&value);
    if (v == nullptr || *v < std::numeric_limits<int32_t>::min() || *v > std::numeric_limits<int32_t>::max())
        throw EPropertyError(msg::InvalidPropertyValue);
    return *v;
}

TPicPanel& Panel(TComponent& c)
{
    return static_cast<TPicPanel&>(c);
}

const TPicPanel& Panel(const TComponent& c)
{
    return static_cast<const TPicPanel&>(c);
}

TPropInfo IntegerProp(const char* name, int64_t (*get)(const TPicPanel&), void (*set)(TPicPanel&, int32_t))
{
    TPropInfo p;
    p.name = name;
    p.kind = TPropKind::Integer;
    p.get = [get](const TComponent& c) -> TPropValue { return get(Panel(c)); };
    p.set = [set](TComponent& c, const TPropValue& v) { set(Panel(c), static_cast<int32_t>(IntegerOf(v))); };
    return p;
}

TPropInfo BooleanProp(const char* name, bool (*get)(const TPicPanel&), void (*set)(TPicPanel&, bool))
{
    TPropInfo p;
    p.name = name;
    p.kind = TPropKind::Boolean;
    p.get = [get](const TComponent& c) -> TPropValue { return int64_t { get(Panel(c)) ? 1 : 0 }; };
    p.set = [set](TComponent& c, const TPropValue& v) {
        const int64_t b = IntegerOf(v);
        if (b != 0 && b != 1)
            throw EPropertyError(msg::InvalidPropertyValue);
        set(Panel(c), b != 0);
    };
    return p;
}

TPropertyTable MakePicPanelProperties()
{
    TPropertyTable t;
    t.push_back(IntegerProp(
        "Left", [](const TPicPanel& p) -> int64_t { return p.Left(); },
        [](TPicPanel& p, int32_t v) { p.SetLeft(v); }));
    t.push_back(IntegerProp(
        "Top", [](const TPicPanel& p) -> int64_t { return p.Top(); },
        [](TPicPanel& p, int32_t v) { p.SetTop(v); }));
    t.push_back(IntegerProp(
        "Width", [](const TPicPanel& p) -> int64_t { return p.Width(); },
        [](TPicPanel& p, int32_t v) { p.SetWidth(v); }));
    t.push_back(IntegerProp(
        "Height", [](const TPicPanel& p) -> int64_t { return p.Height(); },
        [](TPicPanel& p, int32_t v) { p.SetHeight(v); }));

    TPropInfo cursor = IntegerProp(
        "Cursor", [](const TPicPanel& p) -> int64_t { return p.Cursor(); },
        [](TPicPanel& p, int32_t v) {
            if (v < std::numeric_limits<TCursor>::min() || v > std::numeric_limits<TCursor>::max())
                throw EPropertyError(msg::InvalidPropertyValue);
            p.SetCursor(static_cast<TCursor>(v));
        });
    cursor.kind = TPropKind::Cursor;
    cursor.defaultValue = crDefault;
    t.push_back(cursor);

    t.push_back(BooleanProp(
        "AutoSize", [](const TPicPanel& p) { return p.AutoSize(); },
        [](TPicPanel& p, bool v) { p.SetAutoSize(v); }));

    TPropInfo tabOrder = IntegerProp(
        "TabOrder", [](const TPicPanel& p) -> int64_t { return p.TabOrder(); },
        [](TPicPanel& p, int32_t v) { p.SetTabOrder(v); });
    tabOrder.defaultValue = -1;
    t.push_back(tabOrder);

    t.push_back(IntegerProp(
        "OffsetX", [](const TPicPanel& p) -> int64_t { return p.OffsetX(); },
        [](TPicPanel& p, int32_t v) { p.SetOffsetX(v); }));
    t.push_back(IntegerProp(
        "OffsetY", [](const TPicPanel& p) -> int64_t { return p.OffsetY(); },
        [](TPicPanel& p, int32_t v) { p.SetOffsetY(v); }));

    t.push_back(PictureDataProperty([](const TComponent& c) -> const TPicture& { return Panel(c).Picture(); },
        [](TComponent& c) -> TPicture& { return Panel(c).Picture(); },
        [](TComponent& c, const TPropValue&) { Panel(c).Invalidate(); }));

    TPropInfo style;
    style.name = "Picture_Style";
    style.kind = TPropKind::Enumeration;
    style.enumNames = { "ppCentre", "ppTile", "ppStretch", "ppNormal", "ppProportional", "ppOffset" };
    style.get = [](const TComponent& c) -> TPropValue { return int64_t { Panel(c).Picture_Style() }; };
    style.set = [](TComponent& c, const TPropValue& v) {
        const int64_t s = IntegerOf(v);
        if (s < ppCentre || s > ppOffset)
            throw EPropertyError(msg::InvalidPropertyValue);
        Panel(c).SetPicture_Style(static_cast<TPictureStyle>(s));
    };
    t.push_back(style);

    TPropInfo transparent = BooleanProp(
        "Picture_Transparent", [](const TPicPanel& p) { return p.Picture_Transparent(); },
        [](TPicPanel& p, bool v) { p.SetPicture_Transparent(v); });
    transparent.defaultValue = 0;
    t.push_back(transparent);

    t.push_back(BooleanProp(
        "Frame", [](const TPicPanel& p) { return p.Frame(); }, [](TPicPanel& p, bool v) { p.SetFrame(v); }));

    TPropInfo frameColor = IntegerProp(
        "Frame_Color", [](const TPicPanel& p) -> int64_t { return p.Frame_Color(); },
        [](TPicPanel& p, int32_t v) { p.SetFrame_Color(v); });
    frameColor.kind = TPropKind::Color;
    t.push_back(frameColor);
    return t;
}

} // namespace

const TPropertyTable& TPicPanel::PublishedProperties() const
{
    static const TPropertyTable table = MakePicPanelProperties();
    return table;
}
