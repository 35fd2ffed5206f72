#include "desktop/RoundTrip.h"

#include "components/ClipNote.h"
#include "platform/controls/ExtCtrls.h"
#include "platform/controls/Image.h"
#include "platform/core/Exception.h"
#include "platform/core/ShortCuts.h"
#include "platform/graphics/Picture.h"
#include "platform/x11/Clipboard.h"
#include "platform/x11/Hotkeys.h"
#include "platform/x11/Keyboard.h"

bool PasteBackPending = false;
uint16_t HotkeyVirtualKey = 0;
uint16_t HotkeyModifiers = 0;

void ShortCutToHotKey(uint16_t shortcut)
{
    HotkeyVirtualKey = 0;
    HotkeyModifiers = 0;
    HotkeyVirtualKey = shortcut & 0x1FFF;
    if (shortcut & 0x4000)
        HotkeyModifiers = MOD_CONTROL;
    if (shortcut & 0x2000)
        HotkeyModifiers += MOD_SHIFT;
    if (shortcut & 0x8000)
        HotkeyModifiers += MOD_ALT;
}

void ToggleHotkey(HWND mainWindow, uint16_t shortcut, TClipNote& monitor, TShape& indicator,
    const std::function<void(const std::string&)>& showMessage)
{
    ShortCutToHotKey(shortcut);
    const std::string text = ShortCutToText(shortcut);
    if (RegisterHotKey(mainWindow, HotkeyId, HotkeyModifiers, HotkeyVirtualKey)) {
        showMessage("The hotkey " + text + " has been registered!");
        indicator.Brush().SetColor(clGreen);
        monitor.SetActive(true);
    } else {
        UnregisterHotKey(mainWindow, HotkeyId);
        showMessage("The hotkey " + text + " has been unregistered!");
        indicator.Brush().SetColor(clRed);
    }
}

void SendCtrlLetter(char letter)
{
    // The letter's key alone: the shift state VkKeyScanA also reports is dropped.
    keybd_event(VK_CONTROL, 1, 0, 0);
    keybd_event(static_cast<uint8_t>(VkKeyScanA(letter) & 0xFF), 1, 0, 0);
    keybd_event(static_cast<uint8_t>(VkKeyScanA(letter) & 0xFF), 1, KEYEVENTF_KEYUP, 0);
    keybd_event(VK_CONTROL, 1, KEYEVENTF_KEYUP, 0);
}

void HotkeyPressed(WPARAM id)
{
    if (id != static_cast<WPARAM>(HotkeyId))
        return;
    SendCtrlLetter('C');
    PasteBackPending = true;
}

void ClipboardChanged(TImage& mainImage, const std::function<void()>& stampWatermark)
{
    if (!PasteBackPending) {
        // A change from some application while no round trip waits for it:
        // one we cannot read is not worth an error box, and the main picture
        // keeps what it had.
        try {
            TakeClipboardPicture(mainImage);
        } catch (const Exception&) {
        }
        return;
    }
    TakeClipboardPicture(mainImage);
    stampWatermark();
}

namespace
{
// Silences the monitor for one clipboard write and gives it back its state
// afterwards, also when the write fails.
class MonitorSilenced
{
public:
    explicit MonitorSilenced(TClipNote& monitor)
        : monitor_(monitor)
        , was_(monitor.Active())
    {
        monitor_.SetActive(false);
    }
    ~MonitorSilenced() { monitor_.SetActive(was_); }
    MonitorSilenced(const MonitorSilenced&) = delete;
    MonitorSilenced& operator=(const MonitorSilenced&) = delete;

private:
    TClipNote& monitor_;
    bool was_;
};
} // namespace

void TakeClipboardPicture(TImage& mainImage)
{
    if (Clipboard().HasFormat(CF_BITMAP)) {
        TakeClipboardBitmap(mainImage.Picture());
        mainImage.Repaint();
    }
}

void TakeClipboardBitmap(TPicture& picture)
{
    // Through a bitmap of its own, so the picture tells its control (which
    // sizes itself to it) and a failed read leaves the picture as it was.
    auto bitmap = std::make_unique<TBitmap>();
    Clipboard().AssignTo(*bitmap);
    picture.TakeGraphic(std::move(bitmap));
}

void CopyWithMonitorSilenced(TClipNote& monitor, const TPicture& mainPicture)
{
    MonitorSilenced silenced(monitor);
    Clipboard().Assign(mainPicture);
}

void PasteBack(TClipNote& monitor, const TPicture& mainPicture)
{
    CopyWithMonitorSilenced(monitor, mainPicture);
    PasteBackPending = false;
    SendCtrlLetter('V');
}
