/*
 * Drives a TForm2 options window through Qt events and direct calls, then checks its controls, its
 * option values and the ini file. The fixture points the program path into a temporary directory,
 * so saves land in an ini file there, and it gathers message box texts instead of showing them. A
 * test gets its window from Create, and where focus, visibility or painting matters it calls
 * ShowActive next. OptionValues gives the window's state as one comparable value, while the text
 * of the ini file shows what a save or a close stored.
 */
#include "app/Unit12.h"
#include "persist/AppFiles.h"
#include "platform/core/IniFile.h"
#include "support/TestImages.h"

#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QLineEdit>
#include <QPixmap>
#include <QRadioButton>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <QToolTip>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include <sys/stat.h>

using namespace testing_support;

namespace
{

// The fields run in the order of the keys in a saved file: filter, merge, colour choice, position,
// hotkey, OpenAs, margin, cross. 0x407B is Ctrl (0x4000) plus key 0x7B, F12.
const TOptionValues kInitial = { 3, 3, 1, 0, 0x407B, 0, 10, 0 };

// Googletest builds a new fixture object for each test, so no directory or recorded error carries
// over from one test to the next.
class OptionsWindow : public ::testing::Test
{
protected:
    // Both overrides are global and must be in place before a window is made, because the start
    // rule already looks at the ini file.
    void SetUp() override
    {
        SetProgramPathOverride(dir_.File("vellumstamper"));
        // The hook answers IDOK at once, so an error message cannot leave a test waiting on a
        // dialog.
        Application->MessageBoxHook = [this](const std::string& text, const std::string&, unsigned) {
            errors_.push_back(text);
            return IDOK;
        };
    }
    // The hook holds a pointer to this fixture, so it has to be removed before the fixture is
    // destroyed.
    void TearDown() override
    {
        Application->MessageBoxHook = nullptr;
        SetProgramPathOverride("");
    }

    // The window as the program makes it: created, then its start rule.
    std::unique_ptr<TForm2> Create()
    {
        auto form = std::make_unique<TForm2>(nullptr);
        form->DoCreate();
        return form;
    }

    // A failed ASSERT_TRUE leaves just this helper, so the calling test goes on. The macro also
    // needs the void return type.
    void ShowActive(TForm2& form)
    {
        form.Show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.Widget()));
    }

    // The ini file has the program's name and lies beside it, so this must match the path set in
    // SetUp.
    std::string IniPath() const { return dir_.File("vellumstamper.ini"); }

    TempDir dir_;
    // Message texts in the order they were raised. A test that compares the exact list inside a
    // loop has to clear it first.
    std::vector<std::string> errors_;
};

// The control that holds the focused widget.
std::string FocusedControl(TForm2& form)
{
    // Without a focused widget, or with one outside the form's controls, the result is "?" rather
    // than a failure.
    QWidget* focus = QApplication::focusWidget();
    TControl* found = nullptr;
    // With the focus in Button1, GroupBox1 matches first and Button1 then replaces it, because the
    // group box's widget is an ancestor of the button's.
    for (int i = 0; i < form.ComponentCount(); ++i) {
        auto* control = dynamic_cast<TControl*>(form.Components(i));
        if (control == nullptr || focus == nullptr
            || !(control->Widget() == focus || control->Widget()->isAncestorOf(focus)))
            continue;
        // The innermost control: a group box holds the controls inside it.
        if (found == nullptr || found->Widget()->isAncestorOf(control->Widget()))
            found = control;
    }
    return found != nullptr ? found->Name() : "?";
}

} // namespace

TEST_F(OptionsWindow, FirstStartShowsTheInitialValues)
{
    auto form = Create();
    EXPECT_EQ(form->OptionValues(), kInitial);
    EXPECT_EQ(form->PosGrp->ItemIndex(), 0);
    EXPECT_EQ(form->TrpGrp->ItemIndex(), 1);
    EXPECT_EQ(form->Panel2->Color(), clWhite);
    EXPECT_EQ(form->Panel2->Caption(), ".");
    EXPECT_EQ(form->Filters->Text(), "Bell");
    EXPECT_EQ(form->alphaval->Position(), 3);
    EXPECT_EQ(form->margin->Value(), 10);
    EXPECT_EQ(form->Cross->ItemIndex(), 0);
    // 16507 is 0x407B in decimal, the hotkey of kInitial.
    EXPECT_EQ(form->HotKey1->HotKey(), 16507);
    EXPECT_EQ(form->HotKey1->DisplayText(), "Ctrl+F12");
    EXPECT_FALSE(form->OpenAs->Checked());
    EXPECT_EQ(form->Shape1->Brush().Color(), clRed);
    EXPECT_FALSE(std::filesystem::exists(IniPath())) << "the start rule only reads";
}

// Compares the form with a table of its design: kind, parent, bounds, caption and hint for each
// control, then the properties that just some of them have.
TEST_F(OptionsWindow, WindowAndControlsAsDesigned)
{
    auto form = Create();
    EXPECT_EQ(form->Caption(), "Vellumstamper Options");
    EXPECT_EQ(form->Left(), 550);
    EXPECT_EQ(form->Top(), 223);
    EXPECT_EQ(form->ClientWidth(), 416);
    EXPECT_EQ(form->ClientHeight(), 262);
    EXPECT_EQ(form->BorderStyle(), bsDialog);
    EXPECT_EQ(form->Color(), cl3DLight);
    const Qt::WindowFlags flags = form->Widget()->windowFlags();
    EXPECT_TRUE(flags & Qt::WindowStaysOnTopHint);
    EXPECT_FALSE(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    // Equal minimum and maximum sizes leave the user nothing to resize.
    EXPECT_EQ(form->Widget()->minimumSize(), form->Widget()->maximumSize()) << "fixed size";

    struct Row {
        TControl* control;
        const char* kind;
        TWinControl* parent;
        // Positions are relative to the parent, so Shape1 at 96, 45 is measured inside GroupBox1,
        // not from the form's corner.
        int left, top, width, height;
        const char* caption;
        const char* hint;
    };
    TForm2& f = *form;
    const Row rows[] = {
        { f.Label1, "TLabel", &f, 213, 139, 80, 13, "Resampling Filter", "" },
        { f.Label2, "TLabel", &f, 143, 182, 59, 13, "Merge value", "" },
        { f.Label3, "TLabel", &f, 213, 110, 86, 13, "Watermark margin", "" },
        { f.Label4, "TLabel", &f, 208, 184, 6, 13, "0", "" },
        { f.Label5, "TLabel", &f, 389, 184, 12, 13, "10", "" },
        { f.PosGrp, "TRadioGroup", &f, 10, 8, 191, 89, "Watermark position", "" },
        { f.TrpGrp, "TRadioGroup", &f, 210, 8, 193, 89, "Transparent color",
            "To select color, use SHIFT+Mouse to click \r\non required watermark color." },
        { f.Panel2, "TPanel", &f, 304, 72, 77, 17, ".", "Selected transparent color" },
        { f.Filters, "TComboBox", &f, 324, 136, 79, 21, "", "Filter used to resize watermark" },
        { f.alphaval, "TTrackBar", &f, 214, 180, 171, 20, "", "Alpha value used in merging watermark" },
        { f.GroupBox1, "TGroupBox", &f, 8, 176, 126, 75, "Hotkey", "Select hotkey using keys required" },
        { f.Shape1, "TShape", f.GroupBox1, 96, 45, 17, 17, "", "Red - off/Green - on" },
        { f.Button1, "TButton", f.GroupBox1, 13, 41, 76, 25, "Set HOTKEY", "Set HOTKEY on/off" },
        { f.HotKey1, "THotKey", f.GroupBox1, 12, 17, 101, 19, "", "" },
        { f.Button2, "TButton", &f, 150, 217, 69, 24, "Save", "Save current options" },
        { f.Button3, "TButton", &f, 230, 217, 60, 24, "Reset", "Reset to saved options" },
        { f.OpenAs, "TCheckBox", &f, 301, 223, 100, 17, "Save on closing",
            "Save options on closing and open with them" },
        { f.margin, "TSpinEdit", &f, 354, 107, 49, 22, "", "Margin between watermark and edge" },
        { f.Cross, "TRadioGroup", &f, 10, 102, 191, 69, "Cross", "Draw cross on graphic" },
    };
    // Created in the table's order, so later ones lie above earlier ones.
    ASSERT_EQ(f.ComponentCount(), static_cast<int>(std::size(rows)));
    // The index serves both the table and Components, so a new control needs its row at the place
    // where it is created.
    for (size_t i = 0; i < std::size(rows); ++i) {
        const Row& r = rows[i];
        SCOPED_TRACE(r.control->Name());
        EXPECT_EQ(f.Components(static_cast<int>(i)), r.control);
        EXPECT_STREQ(r.control->ClassName(), r.kind);
        EXPECT_EQ(r.control->Parent(), r.parent);
        QRect designed(r.left, r.top, r.width, r.height);
        // For labels the table supplies just the position; its width and height are replaced,
        // since they depend on the installed font.
        if (auto* label = dynamic_cast<TLabel*>(r.control)) {
            // Labels size themselves to their caption in the font at hand.
            const QFontMetrics metrics(label->Widget()->font());
            designed.setSize({ metrics.horizontalAdvance(r.caption), metrics.height() });
        }
        // The control's own bounds and the geometry of its Qt widget are checked apart, as one
        // could change without the other.
        EXPECT_EQ(
            r.control->BoundsRect(), Bounds(designed.x(), designed.y(), designed.width(), designed.height()));
        EXPECT_EQ(r.control->Widget()->geometry(), designed);
        EXPECT_EQ(r.control->Caption(), r.caption);
        EXPECT_EQ(r.control->Hint(), r.hint);
    }

    EXPECT_EQ(f.PosGrp->Items(),
        (std::vector<std::string> {
            "Current", "Top left", "Top right", "Bottom left", "Bottom right", "Centre" }));
    EXPECT_EQ(f.TrpGrp->Items(),
        (std::vector<std::string> { "NO transparency", "Auto select color", "Select color" }));
    EXPECT_EQ(f.Cross->Items(),
        (std::vector<std::string> { "No cross", "Diagonal cross", "Vertical cross", "Both crosses" }));
    EXPECT_EQ(f.Filters->Items(),
        (std::vector<std::string> {
            "Box", "Triangle", "Hermite", "Bell", "BSpline", "Lanczos3", "Mitchell" }));
    EXPECT_EQ(f.Filters->DropDownCount(), 8);
    EXPECT_EQ(f.Filters->ComboWidget()->maxVisibleItems(), 8);
    EXPECT_EQ(f.Filters->ItemHeight(), 13);
    EXPECT_TRUE(f.Filters->ComboWidget()->isEditable());
    EXPECT_EQ(f.Filters->ComboWidget()->lineEdit()->palette().color(QPalette::Text), QColor(0, 0, 255));
    EXPECT_EQ(f.alphaval->Min(), 1);
    EXPECT_EQ(f.alphaval->Max(), 10);
    EXPECT_EQ(f.alphaval->LineSize(), 1);
    EXPECT_EQ(f.alphaval->PageSize(), 2);
    EXPECT_EQ(f.alphaval->SliderWidget()->tickPosition(), QSlider::NoTicks);
    EXPECT_EQ(f.margin->MinValue(), 0);
    EXPECT_EQ(f.margin->MaxValue(), 50);
    EXPECT_EQ(f.margin->Increment(), 1);
    EXPECT_EQ(f.Shape1->Shape(), stCircle);
    EXPECT_EQ(f.Panel2->BevelOuter(), bvNone);
    EXPECT_EQ(f.Panel2->BorderStyle(), bsSingle);
    EXPECT_EQ(f.Panel2->Font().Color, clTeal);
    // With neither property set, no button is marked as the one that answers Enter or Escape.
    for (TButton* button : { f.Button1, f.Button2, f.Button3 })
        EXPECT_FALSE(button->Default() || button->Cancel()) << button->Name();
}

// Item i belongs in row i % perColumn and column i / perColumn. Item 4 of PosGrp, for example,
// must share its top with item 1 and its left edge with item 3.
TEST_F(OptionsWindow, RadioGroupsFillTwoColumnsTopToBottom)
{
    auto form = Create();
    // Items per column: PosGrp 3 + 3, Cross 2 + 2.
    for (const auto& [group, perColumn] : { std::pair { form->PosGrp, 3 }, { form->Cross, 2 } }) {
        SCOPED_TRACE(group->Name());
        const int count = static_cast<int>(group->Items().size());
        for (int i = 0; i < count; ++i) {
            const QRect r = group->Button(i)->geometry();
            const QRect first = group->Button(i % perColumn)->geometry();
            const QRect top = group->Button((i / perColumn) * perColumn)->geometry();
            EXPECT_EQ(r.top(), first.top()) << i;
            EXPECT_EQ(r.left(), top.left()) << i;
            // The first item of a column has none above it. QRect::bottom is the last row inside
            // the rectangle, so the check lets neighbours share one pixel row but no more.
            if (i % perColumn != 0) {
                EXPECT_GT(r.top(), group->Button(i - 1)->geometry().bottom() - 1) << i;
            }
            EXPECT_LE(r.bottom(), group->Height()) << i;
            EXPECT_LE(r.right(), group->Width()) << i;
        }
        // The second column starts to the right of the first, again with one shared pixel allowed.
        EXPECT_GT(group->Button(perColumn)->geometry().left(), group->Button(0)->geometry().right() - 1);
    }
    // The one-column group puts every item under the one before.
    for (int i = 1; i < 3; ++i)
        EXPECT_EQ(form->TrpGrp->Button(i)->geometry().left(), form->TrpGrp->Button(0)->geometry().left());
}

// Save is reached both by a real click and by calling the handler, and the whole file text is
// compared, so the order of the keys counts too.
TEST_F(OptionsWindow, SaveWritesTheControlsValues)
{
    auto form = Create();
    QTest::mouseClick(form->Button2->Widget(), Qt::LeftButton);
    EXPECT_EQ(ReadText(IniPath()),
        "[Options]\nFilter=3\nMerge=3\nColor=1\nPosition=0\n"
        "Hotkey=Ctrl+F12\nOpenAs=0\nMargin=10\nCross=0\n");

    // An index of -1 means nothing is selected. It is written as -1 and not replaced by a default.
    form->Filters->SetItemIndex(-1);
    form->alphaval->SetPosition(10);
    form->TrpGrp->SetItemIndex(2);
    form->PosGrp->SetItemIndex(-1);
    // The keypad digit is written as "Ctrl+5", the same text as for the main-row 5, so the file
    // does not keep the difference.
    form->HotKey1->SetHotKey(0x4065); // Ctrl + keypad 5
    form->OpenAs->SetChecked(true);
    form->margin->SetText("x"); // no number: the minimum
    form->SetSelectedColor(clRed); // never stored
    form->Cross->SetItemIndex(3);
    form->Button2Click(form->Button2);
    EXPECT_EQ(ReadText(IniPath()),
        "[Options]\nFilter=-1\nMerge=10\nColor=2\nPosition=-1\n"
        "Hotkey=Ctrl+5\nOpenAs=1\nMargin=0\nCross=3\n");
    EXPECT_TRUE(errors_.empty());
}

// Reset loads the file whatever its OpenAs says. Values out of range are fitted to the control,
// and missing keys or a missing file give the initial values.
TEST_F(OptionsWindow, ResetLoadsWithDefaultsAndLimits)
{
    // Filter 9 is past the seven items and selects nothing, Merge 25 is cut to 10 and Margin 80 to
    // 50, Position -5 becomes -1, and 0x3 is read as hexadecimal. An empty Hotkey means no hotkey,
    // not the default.
    WriteText(IniPath(),
        "[Options]\nFilter=9\nMerge=25\nColor=-1\nPosition=-5\nHotkey=\n"
        "OpenAs=0\nMargin=80\nCross=0x3\n");
    auto form = Create();
    EXPECT_EQ(form->OptionValues(), kInitial) << "OpenAs 0: the start loads nothing";
    QTest::mouseClick(form->Button3->Widget(), Qt::LeftButton);
    EXPECT_EQ(form->Filters->ItemIndex(), -1);
    EXPECT_EQ(form->Filters->Text(), "");
    EXPECT_EQ(form->alphaval->Position(), 10);
    EXPECT_EQ(form->TrpGrp->ItemIndex(), -1);
    EXPECT_EQ(form->PosGrp->ItemIndex(), -1);
    EXPECT_EQ(form->HotKey1->HotKey(), 0);
    EXPECT_EQ(form->HotKey1->DisplayText(), "None");
    EXPECT_EQ(form->margin->Value(), 50);
    EXPECT_EQ(form->Cross->ItemIndex(), 3);

    // Color, OpenAs and Cross are absent and fall back to 1, 0 and 0. Merge 0 rises to 1 and
    // Margin -3 to 0. Position 9 becomes 5, the last item, unlike a filter index that is too high,
    // which clears the selection.
    WriteText(IniPath(), "[Options]\nFilter=0x2\nMerge=0\nPosition=9\nHotkey=^f12\nMargin=-3\n");
    form->Button3Click(form->Button3);
    EXPECT_EQ(form->OptionValues(), (TOptionValues { 2, 1, 1, 5, 0x407B, 0, 0, 0 }));
    EXPECT_EQ(form->Filters->Text(), "Hermite");

    // The window still holds the values loaded above, so this shows that Reset puts the defaults
    // back rather than leaving the controls alone.
    std::filesystem::remove(IniPath());
    form->Button3Click(form->Button3);
    EXPECT_EQ(form->OptionValues(), kInitial);
}

// The start rule loads the file when OpenAs is a number other than 0; the control then reports it
// as plain 1.
TEST_F(OptionsWindow, StartLoadsWhenOpenAsIsStoredTrue)
{
    // "0x" has no digits, so Filter falls back to 3. Alt+F3 is 0x8000 plus key 0x72.
    WriteText(IniPath(), "[Options]\nOpenAs=2\nMerge=7\nHotkey=Alt+F3\nFilter=0x\n");
    auto form = Create();
    EXPECT_EQ(form->OptionValues(), (TOptionValues { 3, 7, 1, 0, 0x8072, 1, 10, 0 }));
    EXPECT_EQ(form->Panel2->Color(), clWhite);
    EXPECT_EQ(form->Panel2->Caption(), ".");

    // "yes" is not a number, so OpenAs counts as 0 and the stored Merge=7 is not loaded.
    WriteText(IniPath(), "[Options]\nOpenAs=yes\nMerge=7\n");
    EXPECT_EQ(Create()->OptionValues(), kInitial);
}

// Closing with OpenAs checked writes the full set of options and hides the window. The form object
// lives on, so showing it again brings back the same control values.
TEST_F(OptionsWindow, CloseSavesEverythingWhenCheckedAndOnlyHides)
{
    auto form = Create();
    ShowActive(*form);
    form->OpenAs->SetChecked(true);
    form->alphaval->SetPosition(6);
    form->Cross->SetItemIndex(2);
    form->Close();
    EXPECT_FALSE(form->Visible());
    EXPECT_FALSE(form->Widget()->isVisible());
    EXPECT_EQ(ReadText(IniPath()),
        "[Options]\nFilter=3\nMerge=6\nColor=1\nPosition=0\n"
        "Hotkey=Ctrl+F12\nOpenAs=1\nMargin=10\nCross=2\n");
    form->Show();
    EXPECT_EQ(form->alphaval->Position(), 6);
    EXPECT_EQ(form->Cross->ItemIndex(), 2);
    EXPECT_TRUE(errors_.empty());
}

// Closing with OpenAs unchecked changes that one key and leaves the other stored options as they
// were.
TEST_F(OptionsWindow, CloseWritesOnlyOpenAsWhenUnchecked)
{
    const std::string stored = "[Options]\nFilter=1\nMerge=7\nColor=2\nPosition=4\n"
                               "Hotkey=Ctrl+A\nOpenAs=1\nMargin=20\nCross=1\n";
    WriteText(IniPath(), stored);
    auto form = Create();
    ShowActive(*form);
    form->OpenAs->SetChecked(false);
    // This change must be lost: the file has to keep Merge=7, not 2.
    form->alphaval->SetPosition(2);
    form->Close();
    EXPECT_FALSE(form->Visible());
    EXPECT_EQ(ReadText(IniPath()),
        "[Options]\nFilter=1\nMerge=7\nColor=2\nPosition=4\n"
        "Hotkey=Ctrl+A\nOpenAs=0\nMargin=20\nCross=1\n");
}

// A close that cannot write its file reports one error, leaves the file unchanged and does not
// hide the window. The test relies on the file mode being enforced for the user who runs it.
TEST_F(OptionsWindow, RefusedWriteShowsTheErrorAndKeepsTheWindowOpen)
{
    WriteText(IniPath(), "[Options]\nOpenAs=0\n");
    ::chmod(IniPath().c_str(), 0444);
    // Checked takes the path that saves everything, unchecked the one that writes OpenAs alone;
    // both have to fail in the same way.
    for (const bool checked : { true, false }) {
        // The hook appends, so without this the second round would also find the first round's
        // message.
        errors_.clear();
        auto form = Create();
        ShowActive(*form);
        form->OpenAs->SetChecked(checked);
        form->Close();
        EXPECT_TRUE(form->Visible()) << checked;
        EXPECT_EQ(errors_, std::vector<std::string> { "Unable to write to " + IniPath() + "." }) << checked;
        EXPECT_EQ(ReadText(IniPath()), "[Options]\nOpenAs=0\n");
    }
}

// Saving belongs to Close, not to destruction: a form destroyed while OpenAs is checked must not
// create the file.
TEST_F(OptionsWindow, EndingTheProgramStoresNothing)
{
    auto form = Create();
    form->OpenAs->SetChecked(true);
    form->alphaval->SetPosition(9);
    form.reset();
    EXPECT_FALSE(std::filesystem::exists(IniPath()));
}

// The label at the left end reads "0", but the lowest position is 1, both when dragging and when
// setting the position in code.
TEST_F(OptionsWindow, TrackBarLeftEndIsOne)
{
    auto form = Create();
    ShowActive(*form);
    QSlider* slider = form->alphaval->SliderWidget();
    // QSlider fills this option in a protected method, so the test copies the slider's state by
    // hand. The style needs the range and position to work out where the handle is.
    QStyleOptionSlider opt;
    opt.initFrom(slider);
    opt.orientation = slider->orientation();
    opt.minimum = slider->minimum();
    opt.maximum = slider->maximum();
    opt.sliderPosition = slider->sliderPosition();
    opt.sliderValue = slider->value();
    opt.singleStep = slider->singleStep();
    opt.pageStep = slider->pageStep();
    opt.subControls = QStyle::SC_All;
    const QRect handle
        = slider->style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, slider);
    // The press has to hit the handle to start a drag; on the bare groove a style may take it as a
    // page step.
    const QPoint from = handle.center();
    QTest::mousePress(slider, Qt::LeftButton, {}, from);
    // Moves in steps of 10 pixels to well beyond the left edge, so the drag surely reaches the end
    // of the range.
    for (int x = from.x(); x >= -40; x -= 10)
        QTest::mouseMove(slider, QPoint(x, from.y()));
    QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(-40, from.y()));
    EXPECT_EQ(form->alphaval->Position(), 1);
    EXPECT_EQ(form->Label4->Caption(), "0");

    // Positions outside 1 to 10 are moved to the nearer end, 0 to 1 and 11 to 10.
    form->alphaval->SetPosition(0);
    EXPECT_EQ(form->alphaval->Position(), 1);
    form->alphaval->SetPosition(11);
    EXPECT_EQ(form->alphaval->Position(), 10);
}

// Letters are refused as they are typed, but the range is applied later, when the field loses the
// focus. Until then Value can lie outside 0 to 50.
TEST_F(OptionsWindow, MarginFieldRefusesLettersAndClampsOnLeaving)
{
    auto form = Create();
    ShowActive(*form);
    QLineEdit* edit = form->margin->EditWidget();
    struct {
        const char* typed;
        const char* text; // as the field holds it while focused
        int value; // asked for then
        int afterLeaving;
    } const cases[] = {
        { "8x0", "80", 80, 50 },
        { "-3", "-3", -3, 0 },
        { "a+", "+", 0, 0 },
        { "1.5", "1.5", 0, 0 },
        { "42", "42", 42, 42 },
    };
    // "8x0" loses its x and gives 80, which becomes 50 on leaving. "1.5" stays as text, but it is
    // no whole number and so counts as 0.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        form->margin->SetFocus();
        // The focus change may need the event loop, so the test waits for it before typing.
        QTRY_VERIFY(edit->hasFocus());
        // With the old text selected, the first accepted key replaces it instead of adding to it.
        edit->selectAll();
        QTest::keyClicks(edit, c.typed);
        EXPECT_EQ(form->margin->Text(), c.text);
        EXPECT_EQ(form->margin->Value(), c.value);
        // Moving the focus to another control is what triggers the limits; Button2 is not pressed,
        // so nothing is saved.
        form->Button2->SetFocus();
        QTRY_VERIFY(!edit->hasFocus());
        EXPECT_EQ(form->margin->Value(), c.afterLeaving);
    }
    // The arrows step by one and stay inside the range.
    form->margin->SetValue(49);
    form->margin->SetFocus();
    QTRY_VERIFY(edit->hasFocus());
    // The first Up goes from 49 to 50 and the second changes nothing. The field still has the
    // focus, so the limit comes from the arrow step itself.
    QTest::keyClick(edit, Qt::Key_Up);
    QTest::keyClick(edit, Qt::Key_Up);
    EXPECT_EQ(form->margin->Value(), 50);
    form->margin->SetValue(1);
    QTest::keyClick(edit, Qt::Key_Down);
    QTest::keyClick(edit, Qt::Key_Down);
    EXPECT_EQ(form->margin->Value(), 0);
}

// A shortcut is the key code plus 0x2000 for Shift, 0x4000 for Ctrl and 0x8000 for Alt.
// Ctrl+Alt+Home is thus 0xC000 + 0x24, and Shift+Ctrl with "!" is recorded as the 1 key, 0x6031.
TEST_F(OptionsWindow, HotKeyFieldRecordsTheCombination)
{
    auto form = Create();
    QWidget* field = form->HotKey1->Widget();
    struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        TShortCut expected;
    } const cases[] = {
        { Qt::Key_F5, Qt::NoModifier, 0x4074 }, // alone: Ctrl added
        { Qt::Key_A, Qt::ShiftModifier, 0x6041 }, // Shift alone: Ctrl added
        { Qt::Key_B, Qt::AltModifier, 0x8042 },
        { Qt::Key_Home, Qt::ControlModifier | Qt::AltModifier, 0xC024 },
        { Qt::Key_5, Qt::ControlModifier | Qt::KeypadModifier, 0x4065 },
        { Qt::Key_Exclam, Qt::ShiftModifier | Qt::ControlModifier, 0x6031 },
        { Qt::Key_Shift, Qt::ShiftModifier, 0x6031 }, // a modifier alone changes nothing
    };
    // The cases share one field and their order matters: the last expects the value left by the
    // one before it.
    for (const auto& c : cases) {
        QTest::keyClick(field, c.key, c.modifiers);
        EXPECT_EQ(form->HotKey1->HotKey(), c.expected) << std::hex << c.expected;
    }
    EXPECT_EQ(form->HotKey1->DisplayText(), "Shift+Ctrl+1");
    EXPECT_EQ(static_cast<QLineEdit*>(field)->text(), "Shift+Ctrl+1");
}

// Typed text is matched against the start of the items without regard to case, and the first match
// in list order wins: "b" gives Box, although Bell and BSpline also start with it.
TEST_F(OptionsWindow, FilterListCompletesTypedText)
{
    auto form = Create();
    ShowActive(*form);
    QLineEdit* edit = form->Filters->ComboWidget()->lineEdit();
    form->Filters->SetFocus();
    QTRY_VERIFY(edit->hasFocus());
    struct {
        const char* typed;
        int index;
        const char* text;
    } const cases[] = {
        { "he", 2, "Hermite" },
        { "LAN", 5, "Lanczos3" },
        { "b", 0, "Box" },
        { "bs", 4, "BSpline" },
        { "x", -1, "x" },
    };
    // A match also takes over the item's spelling, so "LAN" becomes "Lanczos3". Without a match
    // the text stays as typed and the index is -1.
    for (const auto& c : cases) {
        edit->selectAll();
        QTest::keyClicks(edit, c.typed);
        EXPECT_EQ(form->Filters->ItemIndex(), c.index) << c.typed;
        EXPECT_EQ(form->Filters->Text(), c.text) << c.typed;
    }
    // Typing on replaces the completed part.
    edit->selectAll();
    // "m" completes to "Mitchell" with the added part selected, then "x" overwrites that part. The
    // capital M from the item remains.
    QTest::keyClicks(edit, "mx");
    EXPECT_EQ(form->Filters->ItemIndex(), -1);
    EXPECT_EQ(form->Filters->Text(), "Mx");
}

// Tab enters a radio group once, not once per button, and returns to PosGrp after Cross. GroupBox1
// is missing from the list because FocusedControl names the control inside it.
TEST_F(OptionsWindow, TabVisitsTheControlsInTheirOrder)
{
    auto form = Create();
    ShowActive(*form);
    form->PosGrp->Button(0)->setFocus();
    QTRY_COMPARE(FocusedControl(*form), std::string("PosGrp"));
    const char* order[] = { "TrpGrp", "Filters", "alphaval", "Button1", "HotKey1", "Button2", "Button3",
        "OpenAs", "margin", "Cross", "PosGrp" };
    for (const char* expected : order) {
        // The key goes to whichever widget has the focus at that moment, so every step builds on
        // the one before.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(FocusedControl(*form), expected);
    }
}

// A control without a hint of its own shows its parent's: HotKey1 takes the text of GroupBox1,
// while Button1 keeps its own. PosGrp has no hint, so no tip appears over its buttons.
TEST_F(OptionsWindow, HintsOfGroupsReachTheirInsides)
{
    auto form = Create();
    ShowActive(*form);
    const auto tipOver = [](QWidget* w) {
        // Hiding a tip can take effect with a delay, so the helper waits until it is gone;
        // otherwise a tip from the previous call could be read as the new one.
        QToolTip::hideText();
        EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }));
        // Sending the event directly spares the test the hover delay and the real mouse position.
        QHelpEvent help(QEvent::ToolTip, QPoint(2, 2), w->mapToGlobal(QPoint(2, 2)));
        QApplication::sendEvent(w, &help);
        const QString text = QToolTip::isVisible() ? QToolTip::text() : QString();
        QToolTip::hideText();
        return text.toStdString();
    };
    EXPECT_EQ(tipOver(form->HotKey1->Widget()), "Select hotkey using keys required");
    EXPECT_EQ(tipOver(form->Cross->Button(3)), "Draw cross on graphic");
    EXPECT_EQ(tipOver(form->Button1->Widget()), "Set HOTKEY on/off");
    EXPECT_EQ(tipOver(form->PosGrp->Button(0)), "");
}

TEST_F(OptionsWindow, ShapeAndSelectedColourShow)
{
    auto form = Create();
    ShowActive(*form);
    // Grabs the widget anew on each call, so a brush change has to show in the next picture.
    const auto centre = [&] {
        const QImage image = form->Shape1->Widget()->grab().toImage();
        return image.pixelColor(image.width() / 2, image.height() / 2);
    };
    EXPECT_EQ(centre(), QColor(255, 0, 0));
    form->Shape1->Brush().SetColor(clGreen);
    EXPECT_EQ(centre(), QColor(0, 128, 0));

    form->SetSelectedColor(clRed);
    EXPECT_EQ(form->Panel2->Color(), clRed);
    // The caption is the colour in hexadecimal with blue before green before red, so pure red
    // reads 000000FF and RGB(0x12, 0x34, 0x56) reads 00563412.
    EXPECT_EQ(form->Panel2->Caption(), "000000FF");
    form->SetSelectedColor(RGB(0x12, 0x34, 0x56));
    EXPECT_EQ(form->Panel2->Caption(), "00563412");
    // The border is one pixel wide: (0, 0) lies on it and (1, 1) is already the selected colour.
    const TBitmap& panel = form->Panel2->PaintToBuffer();
    EXPECT_EQ(panel.GetPixel(0, 0), ColorToRGB(clWindowFrame)); // single-line border
    EXPECT_EQ(panel.GetPixel(1, 1), RGB(0x12, 0x34, 0x56));
}

// OnSetHotkey may be unset, in which case a click does nothing; when set, it receives the button
// as its sender.
TEST_F(OptionsWindow, SetHotkeyButtonRunsItsHandler)
{
    auto form = Create();
    QTest::mouseClick(form->Button1->Widget(), Qt::LeftButton); // no handler: nothing
    TObject* sender = nullptr;
    form->OnSetHotkey = [&](TObject* s) { sender = s; };
    QTest::mouseClick(form->Button1->Widget(), Qt::LeftButton);
    EXPECT_EQ(sender, form->Button1);
}
