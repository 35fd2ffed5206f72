// The X server's pointer driven through XTest, as a user's mouse would be:
// the events go through the server to whichever window is under the pointer.
#pragma once

struct _XDisplay;

class FakePointer
{
public:
    FakePointer();
    ~FakePointer();
    FakePointer(const FakePointer&) = delete;
    FakePointer& operator=(const FakePointer&) = delete;

    bool Valid() const { return display_ != nullptr; }
    void MoveTo(int x, int y);
    void Button(int button, bool down);

private:
    _XDisplay* display_ = nullptr;
};
