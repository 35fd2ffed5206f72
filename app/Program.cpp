/*
 * Creates the two windows, joins them to the hotkey and round-trip code, and holds the steps that
 * run at the program's start and end. CreateProgramWindows comes first, since the other functions
 * that use Form1 and Form2 expect them to exist. Restoring the hotkey and opening files are queued
 * as zero-delay timers, so they run when the event loop does.
 */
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

#include "platform/x11/WindowGone.h"

#include <QApplication>
#include <QIcon>
#include <QPixmap>
#include <QTimer>
#include <QWidget>

extern const unsigned char kProgramIcon48[];
extern const unsigned long kProgramIcon48_size;
extern const unsigned char kProgramIcon256[];
extern const unsigned long kProgramIcon256_size;

namespace
{
QPixmap Embedded(const unsigned char* bytes, unsigned long size)
{
    QPixmap pixmap;
    pixmap.loadFromData(bytes, static_cast<unsigned>(size), "PNG");
    return pixmap;
}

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
        // The key is read from HotKey1 when the handler runs, so it is the one chosen at that
        // moment.
        ToggleHotkey(Form1->Handle(), Form2->HotKey1->HotKey(), *Form1->Clipmon, *Form2->Shape1, ShowMessage);
    };
    SetRoundTripMessages(ShowMessage);
}

void SetProgramIcon()
{
    QIcon icon;
    icon.addPixmap(Embedded(kProgramIcon48, kProgramIcon48_size));
    icon.addPixmap(Embedded(kProgramIcon256, kProgramIcon256_size));
    QApplication::setWindowIcon(icon);
}

void EndWithTheMainWindow()
{
    // The window is already gone here, so the close query is called directly for its saving; its
    // answer in canClose is not used.
    WhenWindowDestroyed(Form1->Widget(), [] {
        CallGuarded([] {
            bool canClose = true;
            Form1->FormCloseQuery(Form1, canClose);
        });
        Application->Terminate();
    });
}

void StartDesktopPaths()
{
    ChooseSessionPaths([] { HotkeyPressed(static_cast<WPARAM>(HotkeyId)); });
    session::ListenForTrigger([] { TriggerRoundTrip(*Form1->Clipmon); });
}

void EndDesktopPaths()
{
    // The trigger goes first, so no new round trip is asked for while the session paths are being
    // ended.
    session::StopListeningForTrigger();
    EndSessionPaths();
}

void RestoreHotkeyWhenShown()
{
    // Only with the options kept: "Save on closing" brought them back.
    if (!Form2->OpenAs->Checked() || !LoadHotkeyRegistered(TIniFile(OptionsFilePath())))
        return;
    // The widget is the timer's context object: if it is destroyed before the timer fires, Qt
    // drops the call.
    QTimer::singleShot(0, Form1->Widget(), [] {
        RestoreHotkey(
            Form1->Handle(), Form2->HotKey1->HotKey(), *Form1->Clipmon, *Form2->Shape1, ShowMessage);
    });
}

void OpenFilesWhenShown(const std::string& watermark, const std::string& picture)
{
    if (watermark.empty() && picture.empty())
        return;
    // Both names are captured by value, because this function has returned by the time the lambda
    // runs.
    QTimer::singleShot(0, Form1->Widget(), [watermark, picture] {
        if (!watermark.empty())
            CallGuarded([&] { Form1->OpenWatermark(watermark); });
        if (!picture.empty())
            CallGuarded([&] { Form1->OpenFile(picture); });
    });
}
