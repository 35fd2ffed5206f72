// The options window: the stamp options live in its controls, which the
// stamp command, the main window and the hotkey round trip read when they
// run. Its buttons save and reset the options (the options store) and set
// the hotkey (Button1, whose action the hotkey round trip provides).
#pragma once

#include "persist/OptionsStore.h"
#include "platform/controls/ComCtrls.h"
#include "platform/controls/ExtCtrls.h"
#include "platform/controls/Forms.h"
#include "platform/controls/Spin.h"
#include "platform/controls/StdCtrls.h"

class TForm2 : public TForm
{
public:
    explicit TForm2(TComponent* AOwner);
    const char* ClassName() const override { return "TForm2"; }

    TLabel* Label1;
    TLabel* Label2;
    TLabel* Label3;
    TLabel* Label4;
    TLabel* Label5;
    TRadioGroup* PosGrp;
    TRadioGroup* TrpGrp;
    TPanel* Panel2;
    TComboBox* Filters;
    TTrackBar* alphaval;
    TGroupBox* GroupBox1;
    TShape* Shape1;
    TButton* Button1;
    THotKey* HotKey1;
    TButton* Button2;
    TButton* Button3;
    TCheckBox* OpenAs;
    TSpinEdit* margin;
    TRadioGroup* Cross;

    // The start rule: loads the stored options when "OpenAs" says so.
    void FormCreate(TObject* Sender);
    // The close rule: saves all options, or only "OpenAs" as off. Never
    // refuses; an error from the file abandons the close.
    void FormCloseQuery(TObject* Sender, bool& CanClose);
    // "Set HOTKEY": runs OnSetHotkey.
    void Button1Click(TObject* Sender);
    // "Save": writes every option to the options file.
    void Button2Click(TObject* Sender);
    // "Reset": loads every option from the options file into the controls.
    void Button3Click(TObject* Sender);

    // What "Set HOTKEY" does; the hotkey round trip provides it.
    TNotifyEvent OnSetHotkey;

    // The stored options as the controls hold them, and back.
    TOptionValues OptionValues() const;
    void SetOptionValues(const TOptionValues& values);

    // Shows a picked transparent colour: Panel2 takes the colour and shows
    // its value as 8 hexadecimal digits (00BBGGRR).
    void SetSelectedColor(TColor color);
};

extern TForm2* Form2;
