// The hotkey round trip: a global hotkey makes the application with the
// keyboard focus copy its selection; the clipboard monitor reports the new
// picture, the main window stamps it, puts it back on the clipboard and
// makes the same application paste it.
//
// A round trip answers only to the first clipboard change that comes within
// a few seconds of its Ctrl+C going out, and only with a picture: anything
// else ends it with one message, leaving the clipboard and the other
// application as they were. One round trip runs at a time.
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

// A round trip is in progress: set by the hotkey, cleared by the paste-back,
// or when the round trip ends without a picture.
extern bool PasteBackPending;
// Whether the program's hotkey is registered (the indicator is green).
extern bool HotkeyRegistered;

// How long a round trip waits for the application's copy once the Ctrl+C has
// gone out; the clock starts again while the person still holds the hotkey.
inline constexpr int kRoundTripAnswerMs = 3000;
// A press this soon after a paste-back is the same press again (a bounce, a
// double press): the application is still taking the paste.
inline constexpr int kRoundTripSettleMs = 1000;

// The messages of a round trip that ends without pasting.
inline constexpr const char* kNoPictureMessage
    = "The application gave no picture to stamp: nothing was pasted.";
inline constexpr const char* kNotStampedMessage = "The copied picture was not stamped: nothing was pasted.";
// kUnreadablePicturePrefix + the reader's reason.
inline constexpr const char* kUnreadablePicturePrefix
    = "The application's picture could not be read, nothing was pasted: ";

// Where the round trip's messages go (the program's plain message box).
void SetRoundTripMessages(std::function<void(const std::string&)> showMessage);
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

// At start: registers the hotkey again, as it was when the program last
// closed. Quiet when it works; when the combination is taken, says so once.
void RestoreHotkey(HWND mainWindow, uint16_t shortcut, TClipNote& monitor, TShape& indicator,
    const std::function<void(const std::string&)>& showMessage);

// Releases the program's hotkey wherever it is registered.
void ReleaseHotkey(HWND mainWindow);

// What "Set HOTKEY" says on a desktop that lets no program register a hotkey.
std::string BindByHandText(const std::string& shortcutText);

// A round trip asked for through the trigger (`vellumstamper --round-trip`,
// bound to a key by the desktop): as a hotkey press, with the monitor on.
void TriggerRoundTrip(TClipNote& monitor);

// WM_HOTKEY: for our identifier, a synthetic Ctrl+C, then a round trip is
// pending. A press during a round trip, or right after its paste-back, is
// ignored.
void HotkeyPressed(WPARAM id);

// The monitor's change event. Outside a round trip the main picture takes a
// bitmap from the clipboard, and one that cannot be read is passed over
// quietly. As a round trip's answer: a picture is taken and stamped, and the
// stamp command pastes it back; anything else ends the round trip with a
// message.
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

// Ends a pending round trip without pasting; the next press starts a new
// one at once (the program's tests begin each case so).
void EndRoundTrip();
