#include "platform/x11/HeldKeys.h"

#include "platform/x11/X11Connection.h"

#include <QCoreApplication>
#include <QTimer>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace x11
{

namespace
{

// Short enough that the person notices no delay, long enough to cost nothing.
constexpr int kPollMs = 5;

struct GateState {
    bool closed = false; // a hotkey was pressed and the person has not let go of every key yet
    std::vector<unsigned> hotkeyKeys; // pressed hotkey keys not yet seen released
    std::vector<unsigned> modifierKeys; // read once a hotkey is pressed, not at every poll
    std::vector<std::pair<unsigned, bool>> queue; // (keycode, press) in order
    QTimer* poll = nullptr;
};

GateState& Gate()
{
    static GateState state;
    return state;
}

bool KeyDown(const char (&keys)[32], unsigned keycode)
{
    return keycode < 256 && (keys[keycode / 8] & (1 << (keycode % 8))) != 0;
}

// The keys that modify others. The lock rows (Caps Lock, and the row that
// Num Lock sets) are left out: they are toggles, not held.
std::vector<unsigned> ModifierKeycodes(Display* display)
{
    std::vector<unsigned> codes;
    XModifierKeymap* map = XGetModifierMapping(display);
    if (map == nullptr)
        return codes;
    const unsigned numLock = NumLockMask(display);
    for (int row = 0; row < 8; ++row) {
        if ((1u << row) == LockMask || (1u << row) == numLock)
            continue;
        for (int k = 0; k < map->max_keypermod; ++k)
            if (const KeyCode code = map->modifiermap[row * map->max_keypermod + k]; code != 0)
                codes.push_back(code);
    }
    XFreeModifiermap(map);
    return codes;
}

// True while the person still holds a hotkey key or any modifier. Hotkey keys
// found up are forgotten, also when their release never reached us.
bool PersonHoldsKeys(Display* display)
{
    GateState& gate = Gate();
    if (!gate.closed)
        return false;
    char keys[32];
    XQueryKeymap(display, keys);
    const auto down = [&](unsigned code) { return KeyDown(keys, code); };
    std::erase_if(gate.hotkeyKeys, [&](unsigned code) { return !down(code); });
    return !gate.hotkeyKeys.empty() || std::any_of(gate.modifierKeys.begin(), gate.modifierKeys.end(), down);
}

void Fake(Display* display, unsigned keycode, bool press)
{
    XTestFakeKeyEvent(display, keycode, press ? True : False, CurrentTime);
}

// Sends what waits once the person's keys are up; true when nothing waits any more.
bool FlushIfReleased()
{
    GateState& gate = Gate();
    Display* display = QtDisplay();
    if (display == nullptr) {
        gate.queue.clear();
        gate.hotkeyKeys.clear();
        gate.closed = false;
        return true;
    }
    if (PersonHoldsKeys(display))
        return false;
    gate.closed = false;
    gate.hotkeyKeys.clear();
    // The handler of a key may queue more keys: take the queue first.
    const auto queue = std::exchange(gate.queue, {});
    for (const auto& [code, press] : queue)
        Fake(display, code, press);
    XFlush(display);
    return true;
}

void StartPolling()
{
    GateState& gate = Gate();
    if (gate.poll == nullptr) {
        QCoreApplication* app = QCoreApplication::instance();
        if (app == nullptr)
            return;
        gate.poll = new QTimer(app);
        gate.poll->setInterval(kPollMs);
        QObject::connect(gate.poll, &QTimer::timeout, [] {
            if (FlushIfReleased())
                Gate().poll->stop();
        });
        QObject::connect(gate.poll, &QObject::destroyed, [] { Gate().poll = nullptr; });
    }
    if (!gate.poll->isActive())
        gate.poll->start();
}

} // namespace

void HoldSyntheticKeysWhileModifiersDown()
{
    GateState& gate = Gate();
    if (!gate.closed)
        if (Display* display = QtDisplay())
            gate.modifierKeys = ModifierKeycodes(display);
    gate.closed = true;
    StartPolling();
}

void HoldSyntheticKeysWhileDown(unsigned keycode)
{
    HoldSyntheticKeysWhileModifiersDown();
    GateState& gate = Gate();
    if (std::find(gate.hotkeyKeys.begin(), gate.hotkeyKeys.end(), keycode) == gate.hotkeyKeys.end())
        gate.hotkeyKeys.push_back(keycode);
}

bool HeldHotkeyKey(unsigned keycode)
{
    const auto& keys = Gate().hotkeyKeys;
    return std::find(keys.begin(), keys.end(), keycode) != keys.end();
}

void HotkeyKeyReleased(unsigned keycode)
{
    GateState& gate = Gate();
    std::erase(gate.hotkeyKeys, keycode);
    // Usually the last key up: what waits goes now rather than at the next poll.
    if (!gate.queue.empty() && FlushIfReleased() && gate.poll != nullptr)
        gate.poll->stop();
}

void SendSyntheticKey(unsigned keycode, bool press)
{
    Display* display = QtDisplay();
    if (display == nullptr)
        return;
    GateState& gate = Gate();
    if (gate.queue.empty() && !PersonHoldsKeys(display)) {
        gate.closed = false;
        gate.hotkeyKeys.clear();
        Fake(display, keycode, press);
        XFlush(display);
        return;
    }
    gate.queue.emplace_back(keycode, press);
    StartPolling();
}

bool SyntheticKeysWaiting()
{
    return !Gate().queue.empty();
}

} // namespace x11
