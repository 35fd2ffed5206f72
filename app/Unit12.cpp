/*
 * Builds the options window in code and keeps the stamp options in its controls, with no second
 * copy in the form. OptionValues and SetOptionValues are the single passage between the controls
 * and the array that the options store reads and writes. Save, Reset, the start rule and the close
 * rule all go through that pair, and each opens the options file afresh. The constructor fills in
 * the defaults before it connects the events, so a stored set replaces them only when FormCreate
 * or Reset runs.
 */
#include "app/Unit12.h"

#include "imaging/ResampleKernels.h"
#include "persist/AppFiles.h"
#include "platform/core/IniFile.h"
#include "platform/core/SysUtils.h"

#include <QApplication>
#include <QSessionManager>
#include <QWidget>

#include <string>
#include <vector>

TForm2* Form2 = nullptr;

namespace
{

// Left and top count from the parent, which need not be the form: Shape1 at 96, 45 lies inside
// GroupBox1. The parent is set last, when the name and the bounds are already in place.
template <class T>
T* Make(TForm2* form, TWinControl* parent, const char* name, int left, int top, int width, int height)
{
    auto* control = new T(form);
    control->SetName(name);
    control->SetBounds(left, top, width, height);
    control->SetParent(parent);
    return control;
}

TFont WindowFont(TColor color)
{
    TFont font; // "MS Sans Serif", 8 points
    font.Color = color;
    return font;
}

} // namespace

TForm2::TForm2(TComponent* AOwner)
    : TForm(AOwner)
{
    SetName("Form2");
    SetCaption("Vellumstamper Options");
    SetBorderStyle(bsDialog);
    Widget()->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    SetColor(cl3DLight);
    SetFont(WindowFont(clWindowText));
    SetBounds(550, 223, 416, 262);
    SetClientWidth(416);
    SetClientHeight(262);

    Label1 = Make<TLabel>(this, this, "Label1", 213, 139, 80, 13);
    Label1->SetCaption("Resampling Filter");
    Label2 = Make<TLabel>(this, this, "Label2", 143, 182, 59, 13);
    Label2->SetCaption("Merge value");
    Label3 = Make<TLabel>(this, this, "Label3", 213, 110, 86, 13);
    Label3->SetCaption("Watermark margin");
    Label4 = Make<TLabel>(this, this, "Label4", 208, 184, 6, 13);
    Label4->SetCaption("0");
    Label5 = Make<TLabel>(this, this, "Label5", 389, 184, 12, 13);
    Label5->SetCaption("10");

    PosGrp = Make<TRadioGroup>(this, this, "PosGrp", 10, 8, 191, 89);
    PosGrp->SetCaption("Watermark position");
    PosGrp->SetColumns(2);
    PosGrp->SetItems({ "Current", "Top left", "Top right", "Bottom left", "Bottom right", "Centre" });
    PosGrp->SetTabOrder(0);

    TrpGrp = Make<TRadioGroup>(this, this, "TrpGrp", 210, 8, 193, 89);
    TrpGrp->SetCaption("Transparent color");
    TrpGrp->SetItems({ "NO transparency", "Auto select color", "Select color" });
    TrpGrp->SetHint("To select color, use SHIFT+Mouse to click \r\non required watermark color.");
    // The tooltip goes to the widget directly, with a bare \n where the hint has \r\n. The wording
    // stands twice, so change both together.
    TrpGrp->Widget()->setToolTip("To select color, use SHIFT+Mouse to click \non required watermark color.");
    TrpGrp->SetTabOrder(1);

    // Over the lower right part of TrpGrp: a flat white box with a teal caption.
    Panel2 = Make<TPanel>(this, this, "Panel2", 304, 72, 77, 17);
    Panel2->SetBevelOuter(bvNone);
    Panel2->SetBorderStyle(bsSingle);
    Panel2->SetFont(WindowFont(clTeal));
    Panel2->SetColor(clWhite);
    Panel2->SetCaption(".");
    Panel2->SetHint("Selected transparent color");
    Panel2->SetTabStop(false);
    // Neither a click nor the Tab key gives this box the keyboard focus, as it only displays a
    // colour.
    Panel2->Widget()->setFocusPolicy(Qt::NoFocus);

    Filters = Make<TComboBox>(this, this, "Filters", 324, 136, 79, 21);
    Filters->SetStyle(csDropDown);
    Filters->SetFont(WindowFont(clBlue));
    std::vector<std::string> filterItems; // item i selects filter i + 1
    // Filter 0 is left out of the list, so item 0 shows ResampleFilters[1]. The stored oiFilter
    // value is the item index, and a reader must add 1 to get the filter.
    for (int i = 1; i < kResampleFilterCount; ++i)
        filterItems.push_back(ResampleFilters[static_cast<size_t>(i)].ListName);
    Filters->SetItems(filterItems);
    Filters->SetDropDownCount(8);
    Filters->SetItemHeight(13);
    Filters->SetHint("Filter used to resize watermark");
    Filters->SetTabOrder(2);

    alphaval = Make<TTrackBar>(this, this, "alphaval", 214, 180, 171, 20);
    alphaval->SetOrientation(trHorizontal);
    alphaval->SetMax(10);
    alphaval->SetMin(1);
    alphaval->SetLineSize(1);
    alphaval->SetPageSize(2);
    alphaval->SetTickStyle(tsNone);
    alphaval->SetHint("Alpha value used in merging watermark");
    alphaval->SetTabOrder(3);

    GroupBox1 = Make<TGroupBox>(this, this, "GroupBox1", 8, 176, 126, 75);
    GroupBox1->SetCaption("Hotkey");
    GroupBox1->SetHint("Select hotkey using keys required");
    GroupBox1->SetTabOrder(4);

    Shape1 = Make<TShape>(this, GroupBox1, "Shape1", 96, 45, 17, 17);
    Shape1->SetShape(stCircle);
    // Starts in the colour that the hint gives for off. No method of this form recolours it,
    // Button1Click included.
    Shape1->Brush().SetColor(clRed);
    Shape1->SetHint("Red - off/Green - on");

    Button1 = Make<TButton>(this, GroupBox1, "Button1", 13, 41, 76, 25);
    Button1->SetCaption("Set HOTKEY");
    Button1->SetHint("Set HOTKEY on/off");
    Button1->SetTabOrder(0);

    // No hint of its own: it shows the group's.
    HotKey1 = Make<THotKey>(this, GroupBox1, "HotKey1", 12, 17, 101, 19);
    HotKey1->SetTabOrder(1);

    Button2 = Make<TButton>(this, this, "Button2", 150, 217, 69, 24);
    Button2->SetCaption("Save");
    Button2->SetHint("Save current options");
    Button2->SetTabOrder(5);

    Button3 = Make<TButton>(this, this, "Button3", 230, 217, 60, 24);
    Button3->SetCaption("Reset");
    Button3->SetHint("Reset to saved options");
    Button3->SetTabOrder(6);

    OpenAs = Make<TCheckBox>(this, this, "OpenAs", 301, 223, 100, 17);
    OpenAs->SetCaption("Save on closing");
    OpenAs->SetHint("Save options on closing and open with them");
    OpenAs->SetTabOrder(7);

    margin = Make<TSpinEdit>(this, this, "margin", 354, 107, 49, 22);
    margin->SetMinValue(0);
    margin->SetMaxValue(50);
    margin->SetIncrement(1);
    margin->SetHint("Margin between watermark and edge");
    margin->SetTabOrder(8);

    Cross = Make<TRadioGroup>(this, this, "Cross", 10, 102, 191, 69);
    Cross->SetCaption("Cross");
    Cross->SetColumns(2);
    Cross->SetItems({ "No cross", "Diagonal cross", "Vertical cross", "Both crosses" });
    Cross->SetHint("Draw cross on graphic");
    Cross->SetTabOrder(9);

    // The window starts with the same values a missing options file gives.
    SetOptionValues(DefaultOptionValues());
    // Needs the complete form, so it comes after the last control has been made and given its tab
    // order.
    ApplyTabOrder(*this);

    // The events are connected once the controls exist and hold the defaults, because FormCreate
    // may overwrite those values through Button3Click.
    Button1->OnClick = [this](TObject* Sender) { Button1Click(Sender); };
    Button2->OnClick = [this](TObject* Sender) { Button2Click(Sender); };
    Button3->OnClick = [this](TObject* Sender) { Button3Click(Sender); };
    OnCreate = [this](TObject* Sender) { FormCreate(Sender); };
    OnCloseQuery = [this](TObject* Sender, bool& CanClose) { FormCloseQuery(Sender, CanClose); };

    // Logging off asks every window whether it may close: the close rule runs
    // then too (it never refuses, so the session is never held up).
    if (qApp != nullptr) {
        // Widget() is the context object: Qt drops the connection when that widget is destroyed,
        // so the captured form is not called through it afterwards.
        QObject::connect(qApp, &QGuiApplication::commitDataRequest, Widget(),
            [this](QSessionManager&) { CallGuarded([this] { CloseQuery(); }); });
    }
}

// The array starts zeroed and each option goes into its own slot. An option added here must be
// added to SetOptionValues too, or Save would write a value that Reset never puts back. The colour
// in Panel2 is not among them.
TOptionValues TForm2::OptionValues() const
{
    TOptionValues values {};
    values[oiFilter] = Filters->ItemIndex();
    values[oiMerge] = alphaval->Position();
    values[oiColor] = TrpGrp->ItemIndex();
    values[oiPosition] = PosGrp->ItemIndex();
    values[oiHotkey] = HotKey1->HotKey();
    values[oiOpenAs] = OpenAs->Checked() ? 1 : 0;
    values[oiMargin] = margin->Value();
    values[oiCross] = Cross->ItemIndex();
    return values;
}

// Values are handed to the controls without a range check here. Any nonzero oiOpenAs ticks the
// box, while OptionValues gives back 1 for it. Panel2 is left alone, so Reset keeps the picked
// colour on show.
void TForm2::SetOptionValues(const TOptionValues& values)
{
    Filters->SetItemIndex(values[oiFilter]);
    alphaval->SetPosition(values[oiMerge]);
    TrpGrp->SetItemIndex(values[oiColor]);
    PosGrp->SetItemIndex(values[oiPosition]);
    HotKey1->SetHotKey(static_cast<TShortCut>(values[oiHotkey]));
    OpenAs->SetChecked(values[oiOpenAs] != 0);
    margin->SetValue(values[oiMargin]);
    Cross->SetItemIndex(values[oiCross]);
}

// Pure red, 0x0000FF, shows as "000000FF". Until the first call the box is white with "." as its
// caption.
void TForm2::SetSelectedColor(TColor color)
{
    Panel2->SetColor(color);
    Panel2->SetCaption(IntToHex(color, 8));
}

void TForm2::FormCreate(TObject*)
{
    bool load = false;
    {
        // The inner block closes this reader before Button3Click opens the same file again. Only
        // the flag is read at first; when it is off, the controls keep the defaults from the
        // constructor.
        const TIniFile ini(OptionsFilePath());
        load = LoadOpenAs(ini);
    }
    if (load)
        Button3Click(Button3);
}

void TForm2::FormCloseQuery(TObject*, bool& CanClose)
{
    if (OpenAs->Checked()) {
        Button2Click(Button2);
    } else {
        // Only the flag is written, so options saved earlier stay in the file and Reset can still
        // bring them back.
        TIniFile ini(OptionsFilePath());
        SaveOpenAs(ini, false);
    }
    // Comes after the file work, so an exception from a save skips it.
    CanClose = true;
}

// Does nothing as long as OnSetHotkey is empty.
void TForm2::Button1Click(TObject* Sender)
{
    if (OnSetHotkey)
        OnSetHotkey(Sender);
}

// Takes the controls as they stand, OpenAs included: saving with that box unticked stores the
// options, but the next start does not load them.
void TForm2::Button2Click(TObject*)
{
    TIniFile ini(OptionsFilePath());
    SaveOptions(ini, OptionValues());
}

// Unsaved changes in the controls are lost. With no options file yet, this gives the defaults.
void TForm2::Button3Click(TObject*)
{
    const TIniFile ini(OptionsFilePath());
    SetOptionValues(LoadOptions(ini));
}
