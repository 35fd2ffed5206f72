// The main window: the main picture with the watermark panel floating over
// it, every command in the popup menu, Ctrl+C / Ctrl+V, the clipboard
// monitor and the global hotkey's messages.
#pragma once

#include "platform/controls/Dialogs.h"
#include "platform/controls/Forms.h"
#include "platform/controls/Image.h"
#include "platform/controls/Menus.h"
#include "platform/controls/StdCtrls.h"

#include <QPoint>

#include <memory>
#include <string>

class QTimer;
class TClipNote;
class TMainPictureFile;
struct TDrop;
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
    // Beside the menu's own entries: pictures as files.
    TMenuItem* N4;
    TMenuItem* Openpicture1;
    TMenuItem* Savepictureas1;
    TSaveDialog* sap;
    // Why SET WATERMARK did not stamp, for a few seconds.
    TLabel* StampHint;

    void FormCreate(TObject* Sender);
    void FormCloseQuery(TObject* Sender, bool& CanClose);
    void Openpicture1Click(TObject* Sender);
    void Savepictureas1Click(TObject* Sender);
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
    // the main picture. Errors go to the caller and name the file.
    void OpenFile(const std::string& fileName);
    // A file given as the watermark: a watermark file as "Load saved
    // watermark" loads it, a picture as "Load new graphic" does.
    void OpenWatermark(const std::string& fileName);

protected:
    void WndProc(TMessage& Message) override;

private:
    TMenuItem* AddItem(const std::string& caption, void (TForm1::*handler)(TObject*), bool enabled = true);
    // The panel is framed while the watermark is larger than the panel.
    void ApplyFrameRule();
    // "Load new graphic" and "Load saved watermark" of a named file.
    void LoadWatermarkPicture(const std::string& fileName);
    void LoadWatermarkFile(const std::string& fileName);
    // What follows every load of a watermark file into the panel.
    void WatermarkFileLoaded();
    void OpenMainPicture(const std::string& fileName);
    // A drop on the window: on the panel it is the watermark, elsewhere the main picture.
    void Dropped(const TDrop& drop, QPoint at);
    void ShowStampHint(const std::string& text);

    std::unique_ptr<TMainPictureFile> mainFile_;
    QTimer* hintTimer_ = nullptr;
};

extern TForm1* Form1;

// Whether the main picture fits, unscaled, in Image1's client area.
bool MainPictureFits();
