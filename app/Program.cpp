#include "app/Program.h"

#include "app/Unit11.h"
#include "app/Unit12.h"
#include "components/ClipNote.h"
#include "desktop/RoundTrip.h"
#include "desktop/SessionPaths.h"
#include "persist/AppFiles.h"
#include "persist/OptionsStore.h"
#include "platform/core/IniFile.h"
#include "platform/session/TriggerSocket.h"

#include <QTimer>
#include <QWidget>

namespace
{
void ShowMessage(const std::string& text)
{
    Application->MessageBox(text, Application->Title(), MB_OK);
}
} // namespace

void CreateProgramWindows()
{
    Application->SetTitle("Vellumstamper");
    Application->CreateForm(Form1);
    Application->CreateForm(Form2);
    // "Set HOTKEY" registers the hotkey for the main window.
    Form2->OnSetHotkey = [](TObject*) {
        ToggleHotkey(Form1->Handle(), Form2->HotKey1->HotKey(), *Form1->Clipmon, *Form2->Shape1, ShowMessage);
    };
    SetRoundTripMessages(ShowMessage);
}

void StartDesktopPaths()
{
    ChooseSessionPaths([] { HotkeyPressed(static_cast<WPARAM>(HotkeyId)); });
    session::ListenForTrigger([] { TriggerRoundTrip(*Form1->Clipmon); });
}

void EndDesktopPaths()
{
    session::StopListeningForTrigger();
    EndSessionPaths();
}

void RestoreHotkeyWhenShown()
{
    // Only with the options kept: "Save on closing" brought them back.
    if (!Form2->OpenAs->Checked() || !LoadHotkeyRegistered(TIniFile(OptionsFilePath())))
        return;
    QTimer::singleShot(0, Form1->Widget(), [] {
        RestoreHotkey(
            Form1->Handle(), Form2->HotKey1->HotKey(), *Form1->Clipmon, *Form2->Shape1, ShowMessage);
    });
}

void OpenFilesWhenShown(const std::vector<std::string>& files)
{
    if (files.empty())
        return;
    QTimer::singleShot(0, Form1->Widget(), [files] {
        for (const std::string& file : files)
            CallGuarded([&] { Form1->OpenFile(file); });
    });
}
