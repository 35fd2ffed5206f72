// The hotkey round trip: a global hotkey makes the application with the
// keyboard focus copy its selection; the clipboard monitor reports the new
// picture, the main window stamps it, puts it back on the clipboard and
// makes the same application paste it.
#pragma once

#include "platform/core/Messages.h"

#include <cstdint>
#include <functional>
#include <string>

class TClipNote;
class TImage;
class TPicture;
class TShape;

inline constexpr int HotkeyId = 0x20A00;

// A round trip is in progress: set by the hotkey, cleared by the paste-back.
extern bool PasteBackPending;
// Results of ShortCutToHotKey.
extern uint16_t HotkeyVirtualKey;
extern uint16_t HotkeyModifiers;

// Splits a shortcut value (virtual key | 0x2000 Shift | 0x4000 Ctrl | 0x8000 Alt)
// into HotkeyVirtualKey and HotkeyModifiers (MOD_CONTROL, MOD_SHIFT, MOD_ALT).
void ShortCutToHotKey(uint16_t shortcut);

// "Set HOTKEY": registers the combination for the main window, or, when that
// fails (also because it is registered already), unregisters the program's
// hotkey. Reports either in a message box, colours the indicator, and
// switches the monitor on after a registration.
void ToggleHotkey(HWND mainWindow, uint16_t shortcut, TClipNote& monitor, TShape& indicator,
    const std::function<void(const std::string&)>& showMessage);

// WM_HOTKEY: for our identifier, a synthetic Ctrl+C, then a round trip is pending.
void HotkeyPressed(WPARAM id);

// The monitor's change event: the main picture takes a bitmap from the
// clipboard; a pending round trip then runs the stamp command. Outside a
// round trip a clipboard that cannot be read is passed over quietly.
void ClipboardChanged(TImage& mainImage, const std::function<void()>& stampWatermark);

// The end of a completed stamp while a round trip is pending: the stamped
// picture goes on the clipboard with the monitor silenced, then Ctrl+V.
void PasteBack(TClipNote& monitor, const TPicture& mainPicture);

// The main picture takes the clipboard's bitmap, when it holds one, and is repainted.
void TakeClipboardPicture(TImage& mainImage);

// The picture takes the clipboard's bitmap.
void TakeClipboardBitmap(TPicture& picture);

// The program's own copy of the main picture, with the monitor silenced.
void CopyWithMonitorSilenced(TClipNote& monitor, const TPicture& mainPicture);

// Ctrl + the key of a letter, down and up, into the system's input.
void SendCtrlLetter(char letter);
