// Global hotkeys over XGrabKey, and the keyboard calls, on a real X server.
#include "X11TestSupport.h"

#include "platform/x11/Hotkeys.h"
#include "platform/x11/Keyboard.h"

#include <gtest/gtest.h>

using namespace x11test;

namespace
{

// Checks global hotkeys and the keyboard calls with real key events on an X server. In the fixture
// tests a viewer window registers a combination, Tap or Chord types it, WaitUntil or
// HandleEverythingQueued lets the events arrive, and the WM_HOTKEY messages the window recorded
// are counted. Key grabs and lock states live in the server, so tests release what they took and
// switch back what they toggled.
constexpr LPARAM HotkeyLParam(UINT modifiers, UINT vk)
{
    // The key goes in the high word, the modifiers in the low one: MOD_CONTROL (2) with VK_F12
    // (0x7B) gives 0x7B0002.
    return static_cast<LPARAM>(vk) << 16 | static_cast<LPARAM>(modifiers);
}

class Hotkeys : public ::testing::Test
{
protected:
    // Runs after a failed assertion too. The identifiers are those the fixture's tests use, so a
    // test with a new one must add it here; unregistering an unused one merely returns false.
    void TearDown() override
    {
        for (int id : { 1, 2, 7 })
            UnregisterHotKey(window.Handle(), id);
        UnregisterHotKey(other.Handle(), 1);
    }

    // Counts by identifier, over what was recorded since the last Clear.
    int HotkeysFor(int id) const
    {
        int n = 0;
        for (const TMessage& m : window.Messages())
            n += m.Msg == WM_HOTKEY && m.WParam == static_cast<WPARAM>(id) ? 1 : 0;
        return n;
    }

    Viewer window; // any window of the handle table
    Viewer other;
};

TEST_F(Hotkeys, ASecondRegistrationOfTheSameCombinationFails)
{
    ASSERT_TRUE(RegisterHotKey(window.Handle(), 1, MOD_CONTROL, VK_F12));
    // The combination alone decides: the same identifier, another identifier and another window
    // are all refused.
    EXPECT_FALSE(RegisterHotKey(window.Handle(), 1, MOD_CONTROL, VK_F12));
    EXPECT_FALSE(RegisterHotKey(window.Handle(), 2, MOD_CONTROL, VK_F12));
    EXPECT_FALSE(RegisterHotKey(other.Handle(), 1, MOD_CONTROL, VK_F12));

    EXPECT_TRUE(UnregisterHotKey(window.Handle(), 1));
    EXPECT_FALSE(UnregisterHotKey(window.Handle(), 1)); // nothing left under that identifier
    EXPECT_TRUE(RegisterHotKey(other.Handle(), 1, MOD_CONTROL, VK_F12));
}

TEST_F(Hotkeys, ACombinationGrabbedByAnotherClientFails)
{
    OtherClient client;
    ASSERT_TRUE(client.GrabKey(VK_F11, MOD_CONTROL));
    EXPECT_FALSE(RegisterHotKey(window.Handle(), 1, MOD_CONTROL, VK_F11));
    // A grab covers one exact set of modifiers, so the client's Ctrl+F11 leaves Ctrl+Alt+F11 free.
    EXPECT_TRUE(RegisterHotKey(window.Handle(), 1, MOD_CONTROL | MOD_ALT, VK_F11));

    // Only the Caps Lock variant is taken: the registration fails as a whole
    // and gives back the variants it had got.
    ASSERT_TRUE(client.GrabKey(0x79, MOD_SHIFT, true));
    EXPECT_FALSE(RegisterHotKey(window.Handle(), 2, MOD_SHIFT, 0x79));
    // Succeeds only if the failed registration kept no grab on the plain variant.
    EXPECT_TRUE(client.GrabKey(0x79, MOD_SHIFT, false));
}

TEST_F(Hotkeys, APressOfTheCombinationArrivesAsWmHotkeyWhateverLockIsOn)
{
    ASSERT_TRUE(RegisterHotKey(window.Handle(), 7, MOD_CONTROL, VK_F12));
    // The states expected below are absolute, so both locks must start off.
    ASSERT_EQ(ModifierState() & (CapsLockMask() | NumLockMask()), 0u);

    struct Locks {
        const char* name;
        std::vector<unsigned> toggles;
        unsigned state;
    };
    const Locks cases[] = {
        { "no lock", {}, 0 },
        { "Caps Lock", { VK_CAPITAL }, CapsLockMask() },
        { "Num Lock", { VK_NUMLOCK }, NumLockMask() },
        { "both locks", { VK_CAPITAL, VK_NUMLOCK }, CapsLockMask() | NumLockMask() },
    };
    for (const Locks& c : cases) {
        SCOPED_TRACE(c.name);
        for (unsigned vk : c.toggles)
            Tap(vk);
        EXPECT_EQ(ModifierState() & (CapsLockMask() | NumLockMask()), c.state);
        window.Clear();
        Chord({ VK_CONTROL, VK_F12 });
        EXPECT_TRUE(WaitUntil([&] { return HotkeysFor(7) == 1; }));
        for (const TMessage& m : window.Messages()) {
            if (m.Msg == WM_HOTKEY) {
                // The lock that was on must not show among the reported modifiers.
                EXPECT_EQ(m.LParam, HotkeyLParam(MOD_CONTROL, VK_F12));
            }
        }
        // A second tap switches each lock off again, so the next case starts from none.
        for (unsigned vk : c.toggles)
            Tap(vk);
    }
    EXPECT_EQ(ModifierState() & (CapsLockMask() | NumLockMask()), 0u);

    // Other combinations of the key are not the hotkey.
    window.Clear();
    Tap(VK_F12);
    Chord({ VK_SHIFT, VK_CONTROL, VK_F12 });
    // There is no message to wait for, so the queue is drained before counting none.
    ASSERT_TRUE(HandleEverythingQueued());
    EXPECT_EQ(window.Count(WM_HOTKEY), 0);
}

TEST_F(Hotkeys, SeveralCombinationsUnderOneIdentifierLeaveTogether)
{
    ASSERT_TRUE(RegisterHotKey(window.Handle(), 7, MOD_CONTROL, VK_F12));
    // A further combination under the same identifier is added and does not replace the first.
    ASSERT_TRUE(RegisterHotKey(window.Handle(), 7, MOD_CONTROL | MOD_SHIFT, VK_F11));
    Chord({ VK_CONTROL, VK_F12 });
    Chord({ VK_SHIFT, VK_CONTROL, VK_F11 });
    ASSERT_TRUE(WaitUntil([&] { return HotkeysFor(7) == 2; }));
    EXPECT_EQ(window.Messages()[0].LParam, HotkeyLParam(MOD_CONTROL, VK_F12));
    EXPECT_EQ(window.Messages()[1].LParam, HotkeyLParam(MOD_CONTROL | MOD_SHIFT, VK_F11));

    EXPECT_TRUE(UnregisterHotKey(window.Handle(), 7));
    window.Clear();
    Chord({ VK_CONTROL, VK_F12 });
    ASSERT_TRUE(HandleEverythingQueued());
    EXPECT_EQ(window.Count(WM_HOTKEY), 0);
    // Both combinations are free again for every client.
    OtherClient client;
    EXPECT_TRUE(client.GrabKey(VK_F12, MOD_CONTROL));
    EXPECT_TRUE(client.GrabKey(VK_F11, MOD_CONTROL | MOD_SHIFT));
}

TEST_F(Hotkeys, AHandlerMayUnregisterItsOwnHotkey)
{
    ASSERT_TRUE(RegisterHotKey(window.Handle(), 1, MOD_ALT, VK_F12));
    // Unregisters while the hotkey's own message is being handled; the second chord must then add
    // nothing to the count.
    window.onMessage = [&](TMessage& m) {
        if (m.Msg == WM_HOTKEY)
            UnregisterHotKey(window.Handle(), 1);
    };
    Chord({ VK_MENU, VK_F12 });
    ASSERT_TRUE(WaitUntil([&] { return HotkeysFor(1) == 1; }));
    Chord({ VK_MENU, VK_F12 });
    ASSERT_TRUE(HandleEverythingQueued());
    EXPECT_EQ(HotkeysFor(1), 1);
}

TEST(Keyboard, AVirtualKeyWithoutAKeyFailsRegistrationAndSendsNothing)
{
    Viewer window;
    EXPECT_FALSE(RegisterHotKey(window.Handle(), 1, 0, 0)); // an empty hotkey field
    EXPECT_FALSE(RegisterHotKey(window.Handle(), 1, MOD_CONTROL, 0xFF));
    // Neither failed registration may leave an entry under the identifier.
    EXPECT_FALSE(UnregisterHotKey(window.Handle(), 1));
    keybd_event(0xFF, 1, 0, 0);
    keybd_event(0xFF, 1, KEYEVENTF_KEYUP, 0);
    keybd_event(0, 1, 0, 0);
    EXPECT_EQ(ModifierState(), 0u);
}

TEST(Keyboard, VkKeyScanGivesTheKeyAndItsShiftState)
{
    // The low byte is the key, the next one the shift state: 'C' gives 0x143, Shift (1) with key
    // 0x43. No key gives -1.
    struct Case {
        char ch;
        int16_t expected;
    };
    const Case cases[] = {
        { 'c', 0x43 }, { 'C', 0x143 }, { 'v', 0x56 }, { 'V', 0x156 }, { '1', 0x31 }, { '!', 0x131 },
        { ' ', 0x20 }, { '\r', 0x0D }, { ';', 0xBA }, { ':', 0x1BA },
        { '\x01', -1 }, // a control character no key types alone
        { '\xA7', -1 }, // section sign: not on the server's US layout
    };
    for (const Case& c : cases) {
        // Going through unsigned char shows '\xA7' as 167 even where char is signed.
        SCOPED_TRACE(static_cast<int>(static_cast<unsigned char>(c.ch)));
        EXPECT_EQ(VkKeyScanA(c.ch), c.expected);
    }
}

TEST(Keyboard, GetKeyStateIsNegativeWhileShiftIsDown)
{
    EXPECT_GE(GetKeyState(VK_SHIFT), 0);
    keybd_event(VK_SHIFT, 1, 0, 0);
    EXPECT_LT(GetKeyState(VK_SHIFT), 0);
    EXPECT_GE(GetKeyState(VK_CONTROL), 0);
    // Without the release, Shift would stay down in the server for whatever runs next.
    keybd_event(VK_SHIFT, 1, KEYEVENTF_KEYUP, 0);
    EXPECT_GE(GetKeyState(VK_SHIFT), 0);
    EXPECT_GE(GetKeyState(0xFF), 0);
}

} // namespace
