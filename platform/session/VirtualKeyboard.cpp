/*
 * Types Ctrl plus a letter through a virtual keyboard that has its own keymap. Create compiles a
 * US keymap, hands it over in a memory file and keeps the mask of Control, which Type needs to
 * state the modifiers. Between Hold and Release letters gather in waiting_; otherwise they go out
 * at once.
 */
#include "platform/session/VirtualKeyboard.h"

#include "platform/session/WaylandConnection.h"

#include "virtual-keyboard-unstable-v1-client-protocol.h"

#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <chrono>
#include <cstring>
#include <string>
#include <utility>

#include <sys/mman.h>
#include <unistd.h>

namespace session
{

namespace
{

// Evdev key codes (linux/input-event-codes.h) of the US layout.
constexpr uint32_t kKeyLeftCtrl = 29;
constexpr uint32_t kLetterKeys[26] = { 30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50, 49, 24, 25, 16, 19,
    31, 20, 22, 47, 17, 45, 21, 44 };

constexpr uint32_t kPressed = WL_KEYBOARD_KEY_STATE_PRESSED;
constexpr uint32_t kReleased = WL_KEYBOARD_KEY_STATE_RELEASED;

uint32_t NowMs()
{
    using namespace std::chrono;
    // The cast keeps the low 32 bits, so the value wraps after about 49 days; it serves as a
    // timestamp whose starting point has no meaning.
    return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// The US keymap as text, and the mask of its Control modifier.
struct Keymap {
    std::string text;
    uint32_t controlMask = 0;
};

// Failure shows as an empty text or a zero mask, and Create gives up on either.
Keymap UsKeymap()
{
    Keymap result;
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (context == nullptr)
        return result;
    const xkb_rule_names names { "evdev", "pc105", "us", "", "" };
    if (xkb_keymap* keymap = xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS)) {
        if (char* text = xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1)) {
            result.text = text;
            // xkbcommon hands over a malloc'ed string that the caller must free.
            std::free(text);
        }
        const xkb_mod_index_t control = xkb_keymap_mod_get_index(keymap, XKB_MOD_NAME_CTRL);
        // The modifier's index becomes a bit: index 2, for example, gives the mask 4.
        if (control != XKB_MOD_INVALID)
            result.controlMask = 1u << control;
        xkb_keymap_unref(keymap);
    }
    xkb_context_unref(context);
    return result;
}

// The keymap in a memory file, as the protocol takes it (with its final NUL).
int KeymapFile(const std::string& text)
{
    const int fd = memfd_create("vellumstamper-keymap", MFD_CLOEXEC);
    if (fd < 0)
        return -1;
    // The NUL is counted here and again in the size Create announces; the two must agree.
    const size_t size = text.size() + 1;
    if (write(fd, text.c_str(), size) != static_cast<ssize_t>(size)) {
        close(fd);
        return -1;
    }
    return fd;
}

} // namespace

struct VirtualKeyboard::Parts {
    zwp_virtual_keyboard_v1* keyboard = nullptr;
    uint32_t controlMask = 0;
};

std::unique_ptr<VirtualKeyboard> VirtualKeyboard::Create()
{
    const WaylandGlobals& wayland = Wayland();
    if (wayland.virtualKeyboards == nullptr || wayland.seat == nullptr)
        return nullptr;
    const Keymap keymap = UsKeymap();
    if (keymap.text.empty() || keymap.controlMask == 0)
        return nullptr;
    const int fd = KeymapFile(keymap.text);
    if (fd < 0)
        return nullptr;
    auto parts = std::make_unique<Parts>();
    parts->keyboard
        = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(wayland.virtualKeyboards, wayland.seat);
    parts->controlMask = keymap.controlMask;
    // The protocol requires a keymap before the first key or modifier request.
    zwp_virtual_keyboard_v1_keymap(
        parts->keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd, static_cast<uint32_t>(keymap.text.size() + 1));
    // libwayland duplicates the descriptor when it queues the request, so ours can be closed at
    // once.
    close(fd);
    FlushWayland();
    return std::unique_ptr<VirtualKeyboard>(new VirtualKeyboard(std::move(parts)));
}

VirtualKeyboard::VirtualKeyboard(std::unique_ptr<Parts> parts)
    : parts_(std::move(parts))
{
}

VirtualKeyboard::~VirtualKeyboard()
{
    zwp_virtual_keyboard_v1_destroy(parts_->keyboard);
    FlushWayland();
}

void VirtualKeyboard::SendCtrlLetter(char letter)
{
    if (held_)
        waiting_ += letter;
    else
        Type(letter);
}

void VirtualKeyboard::Release()
{
    // Cleared first, and waiting_ is emptied before the loop, so each letter goes out once, in the
    // order it came.
    held_ = false;
    for (const char letter : std::exchange(waiting_, {}))
        Type(letter);
}

void VirtualKeyboard::Type(char letter)
{
    if (letter >= 'a' && letter <= 'z')
        letter = static_cast<char>(letter - 'a' + 'A');
    // Anything else would index outside the table of 26 keys.
    if (letter < 'A' || letter > 'Z')
        return;
    zwp_virtual_keyboard_v1* keyboard = parts_->keyboard;
    // Key codes follow the place on the keyboard, not the alphabet: 'V' is index 21, which holds
    // 47.
    const uint32_t key = kLetterKeys[letter - 'A'];
    zwp_virtual_keyboard_v1_key(keyboard, NowMs(), kKeyLeftCtrl, kPressed);
    // Modifiers are stated apart from the key events: Control's mask must go out before the
    // letter, and the zero mask at the end keeps Ctrl from staying on.
    zwp_virtual_keyboard_v1_modifiers(keyboard, parts_->controlMask, 0, 0, 0);
    zwp_virtual_keyboard_v1_key(keyboard, NowMs(), key, kPressed);
    zwp_virtual_keyboard_v1_key(keyboard, NowMs(), key, kReleased);
    zwp_virtual_keyboard_v1_key(keyboard, NowMs(), kKeyLeftCtrl, kReleased);
    zwp_virtual_keyboard_v1_modifiers(keyboard, 0, 0, 0, 0);
    FlushWayland();
}

} // namespace session
