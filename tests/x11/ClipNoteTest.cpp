// TClipNote on a windowed control: hooking, the viewer chain's messages,
// leaving at WM_DESTROY, and a picture copied by the peer program.
#include "X11TestSupport.h"

#include "components/ClipNote.h"
#include "platform/controls/Forms.h"
#include "platform/core/Exception.h"
#include "platform/graphics/Picture.h"
#include "platform/x11/Clipboard.h"
#include "support/TestImages.h"

#include <QImage>

#include <gtest/gtest.h>

#include <memory>

using namespace x11test;
using testing_support::PatternBitmap;
using testing_support::SamePixels;
using testing_support::SolidBitmap;
using testing_support::TempDir;

namespace
{

// A windowed control that records what reaches its own message handling.
class RecordingControl : public TWinControl
{
public:
    explicit RecordingControl(std::vector<std::string>* journal = nullptr)
        : TWinControl(nullptr)
        , journal_(journal)
    {
    }
    int Count(UINT msg) const
    {
        int n = 0;
        for (UINT m : seen)
            n += m == msg ? 1 : 0;
        return n;
    }
    std::vector<UINT> seen;

protected:
    void WndProc(TMessage& message) override
    {
        // Recorded before the inherited handling, so the journal entry for WM_DESTROY comes ahead
        // of whatever that handling sets off.
        seen.push_back(message.Msg);
        if (journal_ != nullptr && message.Msg == WM_DESTROY)
            journal_->push_back("owner WM_DESTROY");
        TWinControl::WndProc(message);
    }

private:
    // May be null; it belongs to the test and must outlive the control's last message.
    std::vector<std::string>* journal_;
};

class ClipNoteTest : public ClipboardChainTest
{
protected:
    // Sends the notice a viewer chain gets when the clipboard changes, without touching the
    // clipboard. SendMessageA returns once the message is handled, so tests can check the counts
    // straight after.
    static void Notify() { SendMessageA(ClipboardViewerHead(), WM_DRAWCLIPBOARD, 0, 0); }
};

TEST_F(ClipNoteTest, WithoutAnOwnerItStaysInert)
{
    Viewer earlier;
    earlier.Join();
    {
        // With a null owner there is no window to hook: the head of the chain stays the earlier
        // viewer, both while the note lives and after it is gone.
        TClipNote note(nullptr);
        EXPECT_EQ(ClipboardViewerHead(), earlier.Handle());
        EXPECT_EQ(note.NextViewer(), 0u);
        note.SetActive(true); // properties still work
        const TPropInfo* active = FindProperty(note.PublishedProperties(), "Active");
        ASSERT_NE(active, nullptr);
        EXPECT_EQ(std::get<int64_t>(active->get(note)), 1);
        active->set(note, int64_t { 0 });
        EXPECT_FALSE(note.Active());
    }
    EXPECT_EQ(ClipboardViewerHead(), earlier.Handle());
    earlier.Leave();
}

TEST_F(ClipNoteTest, AnOwnerThatIsNoWindowedControlFails)
{
    // The constructor throws, so nothing may be left behind: no entry in the owner's component
    // list and no viewer in the chain.
    TComponent owner(nullptr);
    EXPECT_THROW(TClipNote note(&owner), EInvalidCast);
    EXPECT_EQ(owner.ComponentCount(), 0);
    EXPECT_EQ(ClipboardViewerHead(), 0u);
}

TEST_F(ClipNoteTest, ItHooksTheOwnersWindowAndJoinsTheChain)
{
    Viewer earlier;
    earlier.Join();
    RecordingControl owner;
    // Kept from before the note exists, to show that the procedure changes when the note hooks the
    // window and is back after the delete.
    const LONG_PTR ownProcedure = GetWindowLongA(owner.Handle(), GWL_WNDPROC);
    int events = 0;
    auto* note = new TClipNote(&owner);
    note->OnClipboardChange = [&](TObject* sender) {
        EXPECT_EQ(sender, note);
        ++events;
    };
    EXPECT_NE(GetWindowLongA(owner.Handle(), GWL_WNDPROC), ownProcedure);
    EXPECT_EQ(ClipboardViewerHead(), owner.Handle());
    EXPECT_EQ(note->NextViewer(), earlier.Handle());
    EXPECT_EQ(owner.Count(WM_DRAWCLIPBOARD), 1); // the notice of joining, seen by the owner too

    // The owner goes on seeing every message.
    SendMessageA(owner.Handle(), WM_MOVE, 0, 0);
    EXPECT_EQ(owner.Count(WM_MOVE), 1);

    struct Case {
        bool active;
        bool handler;
        int events;
    };
    for (const Case c : { Case { false, true, 0 }, Case { true, true, 1 }, Case { true, false, 0 } }) {
        SCOPED_TRACE(testing::Message() << "active " << c.active << " handler " << c.handler);
        note->SetActive(c.active);
        // The handler is put aside and restored at the end of each round, because the third case
        // clears it. An event needs both an active note and a handler; passing the message to the
        // next viewer needs neither.
        TNotifyEvent handler = note->OnClipboardChange;
        if (!c.handler)
            note->OnClipboardChange = nullptr;
        events = 0;
        earlier.Clear();
        Notify();
        EXPECT_EQ(events, c.events);
        EXPECT_EQ(earlier.Count(WM_DRAWCLIPBOARD), 1); // passed on in every case
        note->OnClipboardChange = handler;
    }

    // Destroyed while the window lives: the window procedure is the owner's
    // again and the window leaves the chain, which stays whole.
    delete note;
    EXPECT_EQ(GetWindowLongA(owner.Handle(), GWL_WNDPROC), ownProcedure);
    EXPECT_EQ(ClipboardViewerHead(), earlier.Handle());
    earlier.Clear();
    Notify();
    EXPECT_EQ(earlier.Count(WM_DRAWCLIPBOARD), 1);
    earlier.Leave();
}

TEST_F(ClipNoteTest, ItFollowsViewersThatLeaveTheChain)
{
    // Chain: head -> owner (monitor) -> middle -> last.
    Viewer last, middle, head;
    // A joining viewer becomes the head, so the chain is built from its end.
    last.Join();
    middle.Join();
    RecordingControl owner;
    auto* note = new TClipNote(&owner);
    head.Join();
    ASSERT_EQ(note->NextViewer(), middle.Handle());

    // A viewer further down leaves: passed on, the monitor's next stays.
    ChangeClipboardChain(last.Handle(), 0);
    EXPECT_EQ(note->NextViewer(), middle.Handle());
    EXPECT_EQ(middle.Count(WM_CHANGECBCHAIN), 1);
    // The message came down from head through the owner; middle's next was the leaving window, so
    // it is now 0.
    EXPECT_EQ(middle.next, 0u);

    // The next viewer leaves: the monitor takes its successor and stops the message.
    middle.Clear();
    // middle.next, by now 0, is handed over as the successor. The note's next is the leaving
    // window, so the note takes that 0 itself and middle gets no message.
    ChangeClipboardChain(middle.Handle(), middle.next);
    EXPECT_EQ(note->NextViewer(), 0u);
    EXPECT_EQ(middle.Count(WM_CHANGECBCHAIN), 0);
    EXPECT_EQ(owner.Count(WM_CHANGECBCHAIN), 2); // the owner saw both

    // Now the last in the chain: nothing is passed on, nothing fails.
    note->SetActive(true);
    int events = 0;
    note->OnClipboardChange = [&](TObject*) { ++events; };
    Notify();
    EXPECT_EQ(events, 1);
    EXPECT_EQ(middle.Count(WM_DRAWCLIPBOARD), 0);
}

TEST_F(ClipNoteTest, TheOwnersDestructionLeavesTheChainAfterTheOwnersOwnHandling)
{
    std::vector<std::string> journal;
    Viewer last, head;
    last.Join();
    auto owner = std::make_unique<RecordingControl>(&journal);
    auto* note = new TClipNote(owner.get());
    const HWND ownerWindow = owner->Handle();
    head.Join();
    // head stands above the owner, so it is told when the owner's window leaves, and its journal
    // entry fixes that moment relative to the owner's WM_DESTROY.
    head.onMessage = [&](TMessage& m) {
        if (m.Msg == WM_CHANGECBCHAIN)
            journal.push_back("chain change");
    };
    int events = 0;
    note->SetActive(true);
    note->OnClipboardChange = [&](TObject*) { ++events; };

    owner->DestroyHandle();
    EXPECT_EQ(journal, (std::vector<std::string> { "owner WM_DESTROY", "chain change" }));
    EXPECT_EQ(head.next, last.Handle());
    EXPECT_EQ(note->NextViewer(), last.Handle()); // keeps its value

    // A real clipboard change now goes from head straight to last: the note is active and has a
    // handler, yet no event is counted, and last gets exactly one notice.
    last.Clear();
    Clipboard().Assign(SolidBitmap(2, 2, clRed));
    EXPECT_EQ(events, 0);
    EXPECT_EQ(last.Count(WM_DRAWCLIPBOARD), 1);
    EXPECT_FALSE(IsWindow(ownerWindow));
    owner.reset(); // destroys the monitor: nothing is left to restore
    EXPECT_EQ(head.next, last.Handle());
}

TEST_F(ClipNoteTest, APictureCopiedByAnotherApplicationRaisesTheEventOnlyWhileActive)
{
    TempDir dir;
    const TBitmap source = PatternBitmap(31, 9);
    const std::string file = dir.File("source.png");
    // PNG keeps pixels exactly, so the picture that comes back can be compared byte for byte with
    // the source.
    ASSERT_TRUE(ImageOfBitmap(source).save(QString::fromStdString(file), "PNG"));
    auto peer = StartPeer(file, "");
    ASSERT_EQ(peer->WaitForLine("ready"), "ready");

    Viewer last;
    last.Join();
    RecordingControl owner;
    auto* note = new TClipNote(&owner);
    TBitmap received;
    int events = 0;
    note->OnClipboardChange = [&](TObject*) {
        ++events;
        if (Clipboard().HasFormat(CF_BITMAP))
            Clipboard().AssignTo(received);
    };

    peer->Send("copy");
    ASSERT_EQ(peer->WaitForLine("copied"), "copied 31 9");
    // last stands behind the owner, and the note raises its event before passing a message on.
    // Once the notice has arrived here, a wrongly raised event would already have been counted, so
    // the zero below does not come from checking too soon.
    ASSERT_TRUE(WaitUntil([&] { return last.Count(WM_DRAWCLIPBOARD) == 2; }));
    EXPECT_EQ(events, 0);

    note->SetActive(true);
    peer->Send("copy");
    ASSERT_EQ(peer->WaitForLine("copied"), "copied 31 9");
    ASSERT_TRUE(WaitUntil([&] { return events == 1; }));
    EXPECT_TRUE(SamePixels(received, source));
    // The count rises by one, from 2 to 3: an active note still passes the notice on.
    EXPECT_TRUE(WaitUntil([&] { return last.Count(WM_DRAWCLIPBOARD) == 3; }));
}

TEST_F(ClipNoteTest, AnErrorOfTheHandlerGoesToTheErrorBoxAndTheMonitorStays)
{
    std::vector<std::string> boxes;
    // Answers in place of the message box: the text is kept and IDOK returned, so nothing waits
    // for a click.
    Application->MessageBoxHook = [&](const std::string& text, const std::string&, unsigned) {
        boxes.push_back(text);
        return IDOK;
    };
    Viewer last;
    last.Join();
    RecordingControl owner;
    auto* note = new TClipNote(&owner);
    note->SetActive(true);
    note->OnClipboardChange = [](TObject*) { throw Exception("The handler failed"); };
    // Drops the notices recorded up to here, so that the 0 below concerns only the copy.
    last.Clear();

    auto peer = StartPeer("", "");
    ASSERT_EQ(peer->WaitForLine("ready"), "ready");
    peer->Send("copytext some text");
    ASSERT_TRUE(WaitUntil([&] { return boxes.size() == 1; }));
    // The handler's text has no full stop; the box shows one added.
    EXPECT_EQ(boxes[0], "The handler failed.");
    EXPECT_EQ(last.Count(WM_DRAWCLIPBOARD), 0); // the error ended that message's handling
    EXPECT_EQ(ClipboardViewerHead(), owner.Handle());

    // A second error shows that the note is still in the chain and active after the first.
    peer->Send("copy");
    EXPECT_TRUE(WaitUntil([&] { return boxes.size() == 2; }));
    // The hook refers to the local boxes, so it must be removed before the test ends.
    Application->MessageBoxHook = nullptr;
}

} // namespace
