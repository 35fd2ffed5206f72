#include "desktop/RoundTrip.h"

#include "components/ClipNote.h"
#include "desktop/SessionPaths.h"
#include "platform/controls/ExtCtrls.h"
#include "platform/controls/Forms.h"
#include "platform/controls/Image.h"
#include "platform/core/Exception.h"
#include "platform/core/ShortCuts.h"
#include "platform/graphics/Picture.h"
#include "platform/x11/Clipboard.h"
#include "platform/x11/HeldKeys.h"
#include "platform/x11/Hotkeys.h"
#include "platform/x11/Keyboard.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <optional>

bool PasteBackPending = false;
bool HotkeyRegistered = false;
uint16_t HotkeyVirtualKey = 0;
uint16_t HotkeyModifiers = 0;

namespace
{

std::function<void(const std::string&)> roundTripMessages;

// Whether the round trip's keys still wait for the person to let go.
bool KeysWaiting()
{
    return x11::SyntheticKeysWaiting() || SessionKeysWaiting();
}
std::optional<std::chrono::steady_clock::time_point> lastPasteBack;

void EndWithMessage(const std::string& text)
{
    EndRoundTrip();
    if (roundTripMessages)
        roundTripMessages(text);
}

void AnswerTimeUp()
{
    if (!PasteBackPending)
        return;
    EndWithMessage(kNoPictureMessage);
}

// Runs out kRoundTripAnswerMs after the Ctrl+C went out.
QTimer& AnswerClock()
{
    static QPointer<QTimer> timer;
    if (timer.isNull()) {
        timer = new QTimer(QCoreApplication::instance());
        timer->setSingleShot(true);
        QObject::connect(timer.data(), &QTimer::timeout, [] {
            // The Ctrl+C waits while the person holds the hotkey: the
            // application cannot have answered yet.
            if (KeysWaiting())
                AnswerClock().start(kRoundTripAnswerMs);
            else
                AnswerTimeUp();
        });
    }
    return *timer;
}

bool Settling()
{
    return lastPasteBack
        && std::chrono::steady_clock::now() - *lastPasteBack < std::chrono::milliseconds(kRoundTripSettleMs);
}

// The hotkey where the session lets the program register it.
bool Register(HWND mainWindow, uint16_t shortcut)
{
    if (HotkeyPath() != THotkeyPath::X11)
        return RegisterSessionHotkey(shortcut);
    return RegisterHotKey(mainWindow, HotkeyId, HotkeyModifiers, HotkeyVirtualKey);
}

void ShowRegistered(TClipNote& monitor, TShape& indicator)
{
    HotkeyRegistered = true;
    indicator.Brush().SetColor(clGreen);
    monitor.SetActive(true);
}

} // namespace

void SetRoundTripMessages(std::function<void(const std::string&)> showMessage)
{
    roundTripMessages = std::move(showMessage);
}

void EndRoundTrip()
{
    PasteBackPending = false;
    lastPasteBack.reset();
    AnswerClock().stop();
}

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
    if (HotkeyPath() == THotkeyPath::ByHand) {
        showMessage(BindByHandText(text));
        return;
    }
    if (Register(mainWindow, shortcut)) {
        showMessage("The hotkey " + text + " has been registered!");
        ShowRegistered(monitor, indicator);
    } else {
        ReleaseHotkey(mainWindow);
        showMessage("The hotkey " + text + " has been unregistered!");
        indicator.Brush().SetColor(clRed);
    }
}

void RestoreHotkey(HWND mainWindow, uint16_t shortcut, TClipNote& monitor, TShape& indicator,
    const std::function<void(const std::string&)>& showMessage)
{
    ShortCutToHotKey(shortcut);
    if (HotkeyPath() == THotkeyPath::ByHand)
        return; // the desktop's own binding does it
    if (Register(mainWindow, shortcut))
        ShowRegistered(monitor, indicator);
    else
        showMessage("The hotkey " + ShortCutToText(shortcut)
            + " could not be registered again: another program holds it. Choose another one and press Set "
              "HOTKEY.");
}

std::string BindByHandText(const std::string& shortcutText)
{
    return "This desktop lets no program register a hotkey: bind the command \"vellumstamper --round-trip\" "
           "to "
        + shortcutText + " in its keyboard shortcut settings.";
}

void ReleaseHotkey(HWND mainWindow)
{
    UnregisterHotKey(mainWindow, HotkeyId);
    UnregisterSessionHotkey();
    HotkeyRegistered = false;
}

void TriggerRoundTrip(TClipNote& monitor)
{
    monitor.SetActive(true);
    // The desktop ran us from its own shortcut, whose keys may still be down.
    if (!SessionKeys())
        x11::HoldSyntheticKeysWhileModifiersDown();
    HotkeyPressed(static_cast<WPARAM>(HotkeyId));
}

void SendCtrlLetter(char letter)
{
    if (SessionKeys()) {
        SendSessionCtrlLetter(letter);
        return;
    }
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
    if (PasteBackPending || Settling())
        return;
    SendCtrlLetter('C');
    PasteBackPending = true;
    AnswerClock().start(kRoundTripAnswerMs);
}

void ClipboardChanged(TImage& mainImage, const std::function<void()>& stampWatermark)
{
    // Before our Ctrl+C has gone out, a change is not the application's answer.
    if (!PasteBackPending || KeysWaiting()) {
        // A change from some application while no round trip waits for it:
        // one we cannot read is not worth an error box, and the main picture
        // keeps what it had.
        try {
            TakeClipboardPicture(mainImage);
        } catch (const Exception&) {
        }
        return;
    }
    // The answer: it may take its time to arrive, the clock stops here.
    AnswerClock().stop();
    try {
        if (!Clipboard().HasFormat(CF_BITMAP)) {
            // Text, files or nothing: the person's clipboard stays as it is.
            EndWithMessage(kNoPictureMessage);
            return;
        }
        TakeClipboardBitmap(mainImage.Picture());
        mainImage.Repaint();
    } catch (const EAbort&) {
        // The window is closing: the paste was abandoned, nothing to tell.
        EndRoundTrip();
        throw;
    } catch (const Exception& e) {
        EndWithMessage(kUnreadablePicturePrefix + TApplication::ErrorBoxText(e.Message));
        return;
    }
    try {
        stampWatermark();
    } catch (...) {
        EndRoundTrip();
        throw;
    }
    // A completed stamp has pasted back; a refused one ends the round trip here.
    if (PasteBackPending)
        EndWithMessage(kNotStampedMessage);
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
    lastPasteBack = std::chrono::steady_clock::now();
    SendCtrlLetter('V');
}
