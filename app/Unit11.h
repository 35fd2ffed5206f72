// The main window: the main picture with the watermark panel floating over
// it, every command in the popup menu, Ctrl+C / Ctrl+V, the clipboard
// monitor and the global hotkey's messages.
#pragma once

#include "platform/controls/Dialogs.h"
#include "platform/controls/Forms.h"
#include "platform/controls/Image.h"
#include "platform/controls/Menus.h"

class TClipNote;
class TPicPanel;
class TSizer;

class TForm1 : public TForm
{
public:
    explicit TForm1(TComponent* AOwner);
    ~TForm1() override;
    const char* ClassName() const override { return "TForm1"; }

    TImage* Image1;
    TClipNote* Clipmon;
    TSizer* Sizer1;
    TPicPanel* PicPanel1;
    TPopupMenu* PopupMenu2;
    TMenuItem* LoadGraphic4;
    TMenuItem* Resamplewatermark2;
    TMenuItem* Rotatewatermark2;
    TMenuItem* Rotatewatermarkleft2;
    TMenuItem* Savewatermark1;
    TMenuItem* Loadsavedwatermark1;
    TMenuItem* Resetopeningwatermark1;
    TMenuItem* Options1;
    TMenuItem* N3;
    TMenuItem* Copymaingraphic1;
    TMenuItem* Pastemaingraphic1;
    TMenuItem* N1;
    TMenuItem* Merge1;
    TMenuItem* N2;
    TMenuItem* EXIT1;
    TOpenDialog* op;
    TSaveDialog* sad;
    TMenuItem* Reloaddefaultsettings1;
    TMenuItem* WATERMARKGRAPHIC1;

    void FormCreate(TObject* Sender);
    void FormCloseQuery(TObject* Sender, bool& CanClose);
    // With the options kept at closing, whether the hotkey was on, so that
    // the next start switches it on again.
    void RememberHotkey();
    void FormKeyDown(TObject* Sender, uint16_t& Key, TShiftState Shift);
    void ClipmonClipboardChange(TObject* Sender);
    void PicPanel1Click(TObject* Sender);
    void PicPanel1DblClick(TObject* Sender);
    void PicPanel1Resize(TObject* Sender);
    void PicPanel1Move(TObject* Sender);
    void LoadGraphic4Click(TObject* Sender);
    void Resamplewatermark2Click(TObject* Sender);
    void Rotatewatermark2Click(TObject* Sender);
    void Rotatewatermarkleft2Click(TObject* Sender);
    void Savewatermark1Click(TObject* Sender);
    void Loadsavedwatermark1Click(TObject* Sender);
    void Resetopeningwatermark1Click(TObject* Sender);
    void Reloaddefaultsettings1Click(TObject* Sender);
    void Options1Click(TObject* Sender);
    void Copymaingraphic1Click(TObject* Sender);
    void Merge1Click(TObject* Sender);
    void EXIT1Click(TObject* Sender);

    // The stamp command: merges the watermark into the main picture under
    // the options window's stamp options, then pastes back a pending round trip.
    void StampWatermark();

    // A file given to the program: a watermark file (.wmk) is loaded into
    // the panel as "Load saved watermark" does, any other picture becomes
    // the main picture. Errors go to the caller.
    void OpenFile(const std::string& fileName);

protected:
    void WndProc(TMessage& Message) override;

private:
    TMenuItem* AddItem(const std::string& caption, void (TForm1::*handler)(TObject*), bool enabled = true);
    // The panel is framed while the watermark is larger than the panel.
    void ApplyFrameRule();
};

extern TForm1* Form1;

// Whether the main picture fits, unscaled, in Image1's client area.
bool MainPictureFits();
