/*
 * Runs the main window: a main picture in Image1, the watermark panel floating over it, and a
 * popup menu whose commands act on the two. Files, drops and clipboard pictures end up in one of
 * these two pictures, and change handlers keep the rest in step: the panel's frame follows the
 * watermark's size, and the main picture's file data is forgotten when the picture is replaced.
 * StampWatermark gathers the panel, the options from Form2 and the view, and leaves the merging to
 * StampPicture. Form2 must exist before a command that reads the options runs.
 */
#include "app/Unit11.h"

#include "app/Drops.h"
#include "app/ImageFilter.h"
#include "app/MainPictureFile.h"
#include "app/PictureFiles.h"
#include "app/Unit12.h"
#include "components/ClipNote.h"
#include "components/PicPanel.h"
#include "components/sizer.h"
#include "desktop/RoundTrip.h"
#include "persist/AppFiles.h"
#include "persist/OptionsStore.h"
#include "persist/persistit.h"
#include "platform/core/Exception.h"
#include "platform/core/IniFile.h"
#include "platform/core/Streams.h"
#include "platform/core/SysUtils.h"
#include "platform/graphics/Bitmap24.h"
#include "platform/x11/Clipboard.h"
#include "platform/x11/Hotkeys.h"
#include "platform/x11/Keyboard.h"
#include "stamp/BuiltinWatermark.h"
#include "stamp/Merge.h"
#include "stamp/Stamp.h"

#include <QCursor>
#include <QTimer>
#include <QWidget>

#include <cstdio>

// Null until the application creates the form; the free function MainPictureFits and the program's
// start code reach the window through it.
TForm1* Form1 = nullptr;

namespace
{
const char* const kWatermarkFilter = "Watermark File(*.wmk)|*.wmk";
constexpr int kStampHintMs = 8000;

bool IsWatermarkFile(const std::string& fileName)
{
    // Letter case does not matter, so "LOGO.WMK" is a watermark file as well.
    return SameText(ExtractFileExtNoDot(fileName), "wmk");
}

// Why the stamp command stopped, in a line for the window.
std::string RefusalHint(TStampOutcome outcome)
{
    switch (outcome) {
    case TStampOutcome::Completed:
        return {};
    case TStampOutcome::NoWatermark:
        return "Not stamped: the watermark panel is empty.";
    case TStampOutcome::NoMainPicture:
        return "Not stamped: there is no main picture. Paste or open one.";
    case TStampOutcome::Framed:
        return "Not stamped: the watermark is larger than its panel. Use Resize watermark.";
    case TStampOutcome::PictureScaled:
        return "Not stamped: the picture is shown scaled down. Make the window larger.";
    case TStampOutcome::NoPlacement:
        return "Not stamped: choose a position and a transparent colour in the options.";
    }
    // Reached only by a value outside the enumeration; each named outcome returns in the switch.
    return {};
}

} // namespace

TForm1::TForm1(TComponent* AOwner)
    : TForm(AOwner)
{
    SetCaption("Vellumstamper");
    SetBounds(435, 557, 566, 331);
    SetPosition(poScreenCenter);
    SetColor(clBtnFace);

    Image1 = new TImage(this);
    Image1->SetName("Image1");
    Image1->SetParent(this);
    Image1->SetBounds(0, 0, 105, 105);
    Image1->SetAutoSize(true);
    Image1->SetProportional(true);

    Clipmon = new TClipNote(this);
    Clipmon->SetName("Clipmon");
    Clipmon->SetActive(false);
    Clipmon->OnClipboardChange = [this](TObject* s) { ClipmonClipboardChange(s); };

    Sizer1 = new TSizer(this);
    Sizer1->SetName("Sizer1");

    PicPanel1 = new TPicPanel(this);
    PicPanel1->SetName("PicPanel1");
    PicPanel1->SetParent(this);
    PicPanel1->SetBounds(
        kDesignedPanel.Left, kDesignedPanel.Top, kDesignedPanel.Width, kDesignedPanel.Height);
    PicPanel1->SetAutoSize(false);
    PicPanel1->SetTabOrder(kDesignedPanel.TabOrder);
    PicPanel1->SetOffsetX(0);
    PicPanel1->SetOffsetY(0);
    PicPanel1->SetPicture_Style(kDesignedPanel.Style);
    PicPanel1->SetFrame(kDesignedPanel.Frame);
    PicPanel1->SetFrame_Color(kDesignedPanel.FrameColor);
    TPicture designed;
    designed.Bitmap() = BuiltinWatermark();
    PicPanel1->SetPicture(&designed);
    // The handlers are attached after the panel has its designed bounds, frame and picture, so
    // setting those does not run them on a half-built form.
    PicPanel1->OnClick = [this](TObject* s) { PicPanel1Click(s); };
    PicPanel1->OnDblClick = [this](TObject* s) { PicPanel1DblClick(s); };
    PicPanel1->OnResize = [this](TObject* s) { PicPanel1Resize(s); };
    PicPanel1->OnMove = [this](TObject* s) { PicPanel1Move(s); };
    // The frame says "larger than the panel": it follows every change of the watermark.
    PicPanel1->Picture().OnChange = [this] { ApplyFrameRule(); };

    PopupMenu2 = new TPopupMenu(this);
    PopupMenu2->SetName("PopupMenu2");
    WATERMARKGRAPHIC1 = AddItem("-----WATERMARK GRAPHIC-----", nullptr, false);
    LoadGraphic4 = AddItem("Load new graphic", &TForm1::LoadGraphic4Click);
    Resamplewatermark2 = AddItem("Resize watermark", &TForm1::Resamplewatermark2Click);
    Rotatewatermark2 = AddItem("Rotate watermark right", &TForm1::Rotatewatermark2Click);
    Rotatewatermarkleft2 = AddItem("Rotate watermark left", &TForm1::Rotatewatermarkleft2Click);
    Savewatermark1 = AddItem("Save watermark", &TForm1::Savewatermark1Click);
    Loadsavedwatermark1 = AddItem("Load saved watermark", &TForm1::Loadsavedwatermark1Click);
    Resetopeningwatermark1 = AddItem("Reload opening watermark", &TForm1::Resetopeningwatermark1Click);
    Reloaddefaultsettings1 = AddItem("Reload default settings", &TForm1::Reloaddefaultsettings1Click);
    Options1 = AddItem("Watermaking options", &TForm1::Options1Click);
    N3 = AddItem("-----MAIN GRAPHIC-----", nullptr, false);
    Copymaingraphic1 = AddItem("Copy main graphic", &TForm1::Copymaingraphic1Click);
    Pastemaingraphic1 = AddItem("Paste main graphic", &TForm1::Copymaingraphic1Click);
    // The paste item shares its handler with the copy item; the tag is how Copymaingraphic1Click
    // tells them apart.
    Pastemaingraphic1->SetTag(1);
    N1 = AddItem("-", nullptr);
    Merge1 = AddItem("SET WATERMARK", &TForm1::Merge1Click);
    N2 = AddItem("-", nullptr);
    EXIT1 = AddItem("EXIT", &TForm1::EXIT1Click);
    N4 = AddItem("-", nullptr);
    Openpicture1 = AddItem("Open picture…", &TForm1::Openpicture1Click);
    Openpicture1->SetShortCutText("Ctrl+O");
    Savepictureas1 = AddItem("Save picture as…", &TForm1::Savepictureas1Click);
    Savepictureas1->SetShortCutText("Ctrl+S");
    SetPopupMenu(PopupMenu2);

    StampHint = new TLabel(this);
    StampHint->SetName("StampHint");
    StampHint->SetParent(this);
    StampHint->SetColor(clInfoBk);
    StampHint->Widget()->setAutoFillBackground(true); // the colour behind the text, over any picture
    StampHint->SetAutoSize(true);
    StampHint->SetVisible(false);
    // The timer is a child of the window's widget and is deleted with it, so it cannot fire for a
    // window that is gone.
    hintTimer_ = new QTimer(Widget());
    hintTimer_->setSingleShot(true);
    QObject::connect(hintTimer_, &QTimer::timeout, [this] { StampHint->SetVisible(false); });

    // Must exist before the change handler below is installed, because that handler uses it
    // without a null test.
    mainFile_ = std::make_unique<TMainPictureFile>();
    // A main picture from anywhere but its file carries none of the file's metadata.
    Image1->Picture().OnChange = [this, shown = Image1->Picture().OnChange] {
        // The handler that was there before is captured as `shown` and called afterwards;
        // replacing it outright would cut off whatever it did for the image.
        mainFile_->Forget();
        if (shown)
            shown();
    };
    // The deferred call copies the drop, since the reference it came by need not outlive this
    // handler.
    AcceptDrops(Widget(), [this](const TDrop& drop, QPoint at) {
        // After the drop has ended: a message box must not hold the other program's drag.
        QTimer::singleShot(0, Widget(), [this, drop, at] { CallGuarded([&] { Dropped(drop, at); }); });
    });

    op = new TOpenDialog(this);
    op->SetName("op");
    sad = new TSaveDialog(this);
    sad->SetName("sad");
    sad->DefaultExt = "wmk";
    sap = new TSaveDialog(this);
    sap->SetName("sap");
    sap->DefaultExt = "png";
    sap->ConfirmOverwrite = true;

    // References are resolved once every component exists.
    Sizer1->SetaControl(PicPanel1);

    OnCreate = [this](TObject* s) { FormCreate(s); };
    OnCloseQuery = [this](TObject* s, bool& canClose) { FormCloseQuery(s, canClose); };
    OnKeyDown = [this](TObject* s, uint16_t& key, TShiftState shift) { FormKeyDown(s, key, shift); };
}

TForm1::~TForm1()
{
    // The window goes first: the monitor leaves the clipboard chain on its WM_DESTROY.
    DestroyHandle();
}

TMenuItem* TForm1::AddItem(const std::string& caption, void (TForm1::*handler)(TObject*), bool enabled)
{
    auto* item = new TMenuItem(this);
    item->SetCaption(caption);
    item->SetEnabled(enabled);
    // An item without a handler, such as a heading or a separator, gets no OnClick at all.
    if (handler != nullptr)
        item->OnClick = [this, handler](TObject* sender) { (this->*handler)(sender); };
    PopupMenu2->Add(item);
    return item;
}

void TForm1::WndProc(TMessage& Message)
{
    // The hotkey message is fully handled here and does not reach the base class; every other
    // message does.
    if (Message.Msg == WM_HOTKEY) {
        HotkeyPressed(Message.WParam);
        return;
    }
    TForm::WndProc(Message);
}

void TForm1::FormCreate(TObject*)
{
    SetDoubleBuffered(true);
    // The opening watermark comes in through the same path as the "Reload opening watermark"
    // command, so both treat transparency and frame alike.
    Resetopeningwatermark1Click(this);
}

// Does the saving that belongs to closing and always agrees to close. RememberHotkey stores the
// HotkeyRegistered state, so it has to run before ReleaseHotkey gives the hotkey up. The program
// also calls this directly when the window was destroyed from outside.
void TForm1::FormCloseQuery(TObject*, bool& CanClose)
{
    Tpersistit(OpeningWatermarkPath(), *PicPanel1).SavePanel();
    RememberHotkey();
    ReleaseHotkey(Handle());
    CanClose = true;
}

void TForm1::RememberHotkey()
{
    // The same option is tested at the start before the hotkey is restored, so nothing is stored
    // when the options are not kept.
    if (!Form2->OpenAs->Checked())
        return;
    try {
        TIniFile ini(OptionsFilePath());
        SaveHotkeyRegistered(ini, HotkeyRegistered);
    } catch (const Exception&) {
        // The options file is written where it always can be; should that
        // fail, the hotkey only stays off at the next start: never a reason
        // to keep the window open.
    }
}

// Serves the keyboard and the copy and paste menu items, which call it with a made-up key and
// ssCtrl. Key holds a virtual key code, which for letters equals the capital letter, so 'C'
// matches with or without Shift.
void TForm1::FormKeyDown(TObject*, uint16_t& Key, TShiftState Shift)
{
    if ((Shift & ssCtrl) == 0)
        return;
    if (Key == 'C') {
        // An empty main picture leaves the clipboard as it was.
        if (Image1->Picture().HasGraphic())
            CopyWithMonitorSilenced(*Clipmon, Image1->Picture());
    } else if (Key == 'V') {
        TakeClipboardPicture(*Image1);
    } else if (Key == 'O') {
        Openpicture1Click(this);
    } else if (Key == 'S') {
        Savepictureas1Click(this);
    }
}

void TForm1::ClipmonClipboardChange(TObject*)
{
    // The stamping is passed as a callback, so the round-trip code decides whether and when a
    // clipboard change leads to a stamp.
    ClipboardChanged(*Image1, [this] { StampWatermark(); });
}

void TForm1::PicPanel1Click(TObject*)
{
    // GetKeyState returns a negative value while a key is held, so >= 0 means Shift is up. The
    // colour is picked only with Shift held and the third transparency choice (index 2) selected.
    if (Form2->TrpGrp->ItemIndex() != 2 || GetKeyState(VK_SHIFT) >= 0)
        return;
    // The click event carries no position, so the pointer's screen position is taken and converted
    // to the panel's own coordinates.
    const QPoint cursor = QCursor::pos();
    const TPoint p = PicPanel1->ScreenToClient(TPoint { cursor.x(), cursor.y() });
    const TColor colour = PicPanel1->Picture().Bitmap().Canvas().Pixels(p.X, p.Y);
    Form2->SetSelectedColor(colour);
}

void TForm1::PicPanel1DblClick(TObject*)
{
    // Uses the fixed filter number 4, whereas the menu's resize command takes the filter chosen in
    // the options.
    PicPanel1->ResampleToClient(4, true);
}

void TForm1::PicPanel1Resize(TObject*)
{
    ApplyFrameRule();
}

void TForm1::PicPanel1Move(TObject*)
{
    SetCaption(Format("Vellumstamper (%d, %d) ", PicPanel1->Left(), PicPanel1->Top()));
}

void TForm1::ApplyFrameRule()
{
    const TPicture& picture = PicPanel1->Picture();
    // One side being larger is enough: a 300 x 50 watermark in a 254 x 58 panel is framed, one of
    // exactly 254 x 58 is not. StampWatermark passes the frame on, and a framed watermark is
    // refused.
    PicPanel1->SetFrame(picture.Width() > PicPanel1->Width() || picture.Height() > PicPanel1->Height());
}

void TForm1::LoadGraphic4Click(TObject*)
{
    // The dialog is shared by three commands, so each sets its own filter before showing it.
    op->Filter = ImageFilter();
    if (op->Execute())
        LoadWatermarkPicture(op->FileName);
}

void TForm1::LoadWatermarkPicture(const std::string& fileName)
{
    try {
        // A file that cannot be read leaves the watermark as it was.
        LoadPictureFile(PicPanel1->Picture(), fileName);
    } catch (const Exception& e) {
        // The error is thrown again with the file's name and the failed action in front of the
        // original reason.
        FailNamingFile(fileName, "cannot be loaded as the watermark", e.Message);
    }
    PicPanel1->Invalidate();
}

void TForm1::LoadWatermarkFile(const std::string& fileName)
{
    try {
        // The opening file may be missing; a file asked for by name may not.
        const TFileStream probe(fileName, fmOpenRead);
        Tpersistit(fileName, *PicPanel1).LoadPanel();
    } catch (const Exception& e) {
        FailNamingFile(fileName, "cannot be loaded", e.Message);
    }
    WatermarkFileLoaded();
}

void TForm1::WatermarkFileLoaded()
{
    // Transparency white, as on every way in; the frame from the sizes, not
    // as the file stored it.
    DrawAlphaOverWhite(PicPanel1->Picture());
    ApplyFrameRule();
    PicPanel1->Invalidate();
}

void TForm1::OpenMainPicture(const std::string& fileName)
{
    mainFile_->Open(Image1->Picture(), fileName);
    Image1->Invalidate();
}

void TForm1::Openpicture1Click(TObject*)
{
    op->Filter = ImageFilter();
    if (op->Execute())
        OpenMainPicture(op->FileName);
}

void TForm1::Savepictureas1Click(TObject*)
{
    // Checked before the dialog opens, so an empty window gives a short hint;
    // TMainPictureFile::Save would raise an error for the same case.
    if (!Image1->Picture().HasGraphic()) {
        ShowStampHint("Nothing to save: there is no main picture.");
        return;
    }
    sap->Filter = TMainPictureFile::SaveFilter();
    if (!sap->Execute())
        return;
    // The file has been written by the time this returns; a text here reports only what could not
    // be carried over.
    const std::string lost = mainFile_->Save(Image1->Picture(), sap->FileName);
    if (!lost.empty())
        Application->MessageBox(Format("\"%s\" was saved without %s.", sap->FileName.c_str(), lost.c_str()),
            Application->Title(), MB_OK);
}

void TForm1::Dropped(const TDrop& drop, QPoint at)
{
    // The drop position is in the form's coordinates, as are the panel's bounds, so they compare
    // directly. A hidden panel takes no drops.
    const bool onPanel = PicPanel1->Visible() && PtInRect(PicPanel1->BoundsRect(), TPoint { at.x(), at.y() });
    if (!drop.File.empty()) {
        // A watermark file goes to the panel wherever it lands; for a picture the place decides
        // between panel and main picture.
        if (IsWatermarkFile(drop.File))
            LoadWatermarkFile(drop.File);
        else if (onPanel)
            LoadWatermarkPicture(drop.File);
        else
            OpenMainPicture(drop.File);
        return;
    }
    if (drop.Image.isNull())
        return;
    // The image is converted and laid over white in a local picture first, so the target changes
    // once, with the finished result.
    TPicture picture;
    picture.Bitmap() = BitmapOfImage(drop.Image);
    DrawAlphaOverWhite(picture);
    TPicture& target = onPanel ? PicPanel1->Picture() : Image1->Picture();
    // The assignment runs the target's own change handler: the frame rule for the panel, or
    // forgetting the opened file for the main picture.
    target.Assign(&picture);
    (onPanel ? static_cast<TControl*>(PicPanel1) : Image1)->Invalidate();
}

void TForm1::ShowStampHint(const std::string& text)
{
    // StampWatermark passes an empty text after a completed stamp, which takes away an earlier
    // refusal at once.
    if (text.empty()) {
        StampHint->SetVisible(false);
        return;
    }
    StampHint->SetCaption(" " + text + " ");
    StampHint->SetLeft(4);
    // The height is read after the caption is set, because the label sizes itself to its text. In
    // a client area 10 high, a label 15 high would land at -9; max keeps it at 0.
    StampHint->SetTop(std::max(0, ClientHeight() - StampHint->Height() - 4));
    StampHint->SetVisible(true);
    StampHint->BringToFront();
    // Starting a running timer restarts it, so a new hint gets its full 8 seconds even when it
    // replaces an older one.
    hintTimer_->start(kStampHintMs);
}

void TForm1::Resamplewatermark2Click(TObject*)
{
    if (!PicPanel1->Picture().HasGraphic())
        return;
    // The list counts from 0 and the filter numbers from 1: the first entry gives 1.
    PicPanel1->ResampleToClient(static_cast<uint8_t>(Form2->Filters->ItemIndex() + 1), true);
}

void TForm1::Rotatewatermark2Click(TObject*)
{
    if (PicPanel1->Picture().HasGraphic())
        PicPanel1->TurnRight();
}

void TForm1::Rotatewatermarkleft2Click(TObject*)
{
    if (PicPanel1->Picture().HasGraphic())
        PicPanel1->TurnLeft();
}

void TForm1::Savewatermark1Click(TObject*)
{
    sad->Filter = kWatermarkFilter;
    if (sad->Execute())
        Tpersistit(sad->FileName, *PicPanel1).SavePanel();
}

void TForm1::Loadsavedwatermark1Click(TObject*)
{
    op->Filter = kWatermarkFilter;
    if (op->Execute())
        LoadWatermarkFile(op->FileName);
}

void TForm1::Resetopeningwatermark1Click(TObject*)
{
    // Unlike LoadWatermarkFile this does not probe the file first, because having no opening file
    // is a normal state.
    Tpersistit(OpeningWatermarkPath(), *PicPanel1).LoadPanel();
    WatermarkFileLoaded();
}

void TForm1::Reloaddefaultsettings1Click(TObject*)
{
    std::remove(OpeningWatermarkPath().c_str());
}

void TForm1::Options1Click(TObject*)
{
    Form2->Show();
}

void TForm1::Copymaingraphic1Click(TObject* Sender)
{
    const auto* item = dynamic_cast<TMenuItem*>(Sender);
    // Only the item tagged 1 pastes; any other sender copies. The key is a local variable because
    // FormKeyDown takes it by reference.
    uint16_t key = item != nullptr && item->Tag() == 1 ? 'V' : 'C';
    FormKeyDown(Sender, key, ssCtrl);
}

void TForm1::Merge1Click(TObject*)
{
    StampWatermark();
}

void TForm1::EXIT1Click(TObject*)
{
    Close();
}

void TForm1::StampWatermark()
{
    // The panel's place and size are read afresh for each stamp, so a move or resize counts
    // without any stored copy to update.
    TStampPanel panel { &PicPanel1->Picture(), PicPanel1->Frame(), PicPanel1->Left(), PicPanel1->Top(),
        PicPanel1->Width(), PicPanel1->Height() };
    TStampOptions options;
    options.Position = Form2->PosGrp->ItemIndex();
    options.Margin = Form2->margin->Value();
    options.Transparency = Form2->TrpGrp->ItemIndex();
    options.SelectedColor = Form2->Panel2->Color();
    options.Merge = Form2->alphaval->Position();
    options.Cross = Form2->Cross->ItemIndex();
    // The visible size and scroll positions go along so that the panel's place on the window can
    // be related to the picture; a picture shown scaled down is refused.
    const TStampView view { Image1->ClientWidth(), Image1->ClientHeight(), HorzScrollBar.Position(),
        VertScrollBar.Position() };
    const TStampOutcome outcome = StampPicture(Image1->Picture(), panel, options, view);
    ShowStampHint(RefusalHint(outcome));
    // A refused stamp stops here, so an unstamped picture is neither redrawn nor pasted back.
    if (outcome != TStampOutcome::Completed)
        return;
    Image1->Invalidate();
    // Set during a hotkey round trip: the stamped picture then goes back to the application it
    // came from. A stamp from the menu normally finds it false.
    if (PasteBackPending)
        PasteBack(*Clipmon, Image1->Picture());
}

void TForm1::OpenFile(const std::string& fileName)
{
    if (IsWatermarkFile(fileName))
        LoadWatermarkFile(fileName);
    else
        OpenMainPicture(fileName);
}

// Differs from OpenFile in where a picture goes: here it becomes the watermark, there the main
// picture. Watermark files take the same path in both.
void TForm1::OpenWatermark(const std::string& fileName)
{
    if (IsWatermarkFile(fileName))
        LoadWatermarkFile(fileName);
    else
        LoadWatermarkPicture(fileName);
}

// Supplies the main window's image to the overload that does the comparison; Form1 must already
// exist.
bool MainPictureFits()
{
    return MainPictureFits(
        Form1->Image1->ClientWidth(), Form1->Image1->ClientHeight(), Form1->Image1->Picture().Bitmap());
}
