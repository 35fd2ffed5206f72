// Synthetic key events and the keys a person is holding.
//
// A grabbed hotkey holds the whole keyboard for this program until its key is
// released, so a synthetic Ctrl+C sent from the hotkey's handler would come
// back to us instead of reaching the focused application; and a modifier the
// person still holds (Shift of Ctrl+Shift+F12) would mix into it. So while a
// hotkey's keys are down, synthetic key events wait in a queue and go out, in
// order, once the hotkey's key and every modifier key are up.
#pragma once

namespace x11
{

// A hotkey on this key was pressed: synthetic keys wait until it and every
// modifier key are released.
void HoldSyntheticKeysWhileDown(unsigned keycode);
// A round trip asked for from outside (a desktop's own shortcut): synthetic
// keys wait until every modifier key is released.
void HoldSyntheticKeysWhileModifiersDown();

// Whether `keycode` is a hotkey key whose press is still being waited out
// (a second press meanwhile is the key's auto-repeat).
bool HeldHotkeyKey(unsigned keycode);
// The hotkey's key came up (its release reached our grab); what waits goes
// out now if no other key is held.
void HotkeyKeyReleased(unsigned keycode);

// Presses or releases a key now, or after the keys that are being waited out.
void SendSyntheticKey(unsigned keycode, bool press);

// Whether synthetic keys are waiting for the person's keys.
bool SyntheticKeysWaiting();

} // namespace x11
