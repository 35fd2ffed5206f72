// Forms (top-level windows with automatic scroll bars) and the application
// object with its error box.
#pragma once

#include "platform/controls/Controls.h"

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QScrollBar;
class TForm;

using TCloseQueryEvent = std::function<void(TObject* Sender, bool& CanClose)>;

enum TScrollBarKind { sbHorizontal, sbVertical };

// One of a form's scroll bars. Scrolling moves the form's child controls,
// so their Left and Top stay in the visible client area's coordinates.
class TControlScrollBar
{
public:
    TScrollBarKind Kind() const { return kind_; }
    int Position() const;
    void SetPosition(int value);
    // The extent of the scrolled area; the bar shows when it exceeds the client.
    int Range() const { return range_; }
    bool IsScrollBarVisible() const;

private:
    friend class TForm;
    TControlScrollBar(TForm& form, TScrollBarKind kind)
        : form_(form)
        , kind_(kind)
    {
    }
    TForm& form_;
    TScrollBarKind kind_;
    QScrollBar* bar_ = nullptr;
    int range_ = 0;
    int position_ = 0;
};

enum TPosition { poDesigned, poScreenCenter };

class TForm : public TWinControl
{
public:
    explicit TForm(TComponent* AOwner);
    ~TForm() override;
    const char* ClassName() const override { return "TForm"; }

    // Client area: the window without its scroll bars.
    TRect ClientRect() const override;
    void SetVisible(bool value) override;

    TPosition Position() const { return position_; }
    void SetPosition(TPosition value) { position_ = value; }
    TFormBorderStyle BorderStyle() const { return borderStyle_; }
    void SetBorderStyle(TFormBorderStyle value);
    bool AutoScroll() const { return autoScroll_; }
    void SetAutoScroll(bool value);

    TControlScrollBar HorzScrollBar;
    TControlScrollBar VertScrollBar;

    // Asks OnCloseQuery, then hides the form; closing the main form ends
    // the program. An error in OnCloseQuery abandons the close.
    void Close();
    bool CloseQuery();

    // Runs OnCreate; an error in it is shown and the form goes on.
    void DoCreate();

    TNotifyEvent OnCreate;
    TCloseQueryEvent OnCloseQuery;

protected:
    bool WidgetEvent(QWidget* target, QEvent* event) override;
    QWidget* ClientWidget() const override;
    void CMTextChanged(TMessage& Message) override;
    void ControlsChanged() override;
    void BoundsChanged(bool moved, bool sized) override;

private:
    friend class TControlScrollBar;
    void UpdateScrollBars();
    void ScrollBy(TControlScrollBar& bar, int value);

    QWidget* client_ = nullptr;
    TPosition position_ = poDesigned;
    TFormBorderStyle borderStyle_ = bsSizeable;
    bool autoScroll_ = true;
    bool shownOnce_ = false;
    bool scrolling_ = false;
};

// Message box flags of the platform.
inline constexpr unsigned MB_OK = 0x0000;
inline constexpr unsigned MB_ICONSTOP = 0x0010;
inline constexpr unsigned MB_ICONERROR = MB_ICONSTOP;
inline constexpr unsigned MB_ICONQUESTION = 0x0020;
inline constexpr unsigned MB_ICONWARNING = 0x0030;
inline constexpr unsigned MB_ICONINFORMATION = 0x0040;
inline constexpr int IDOK = 1;

class TApplication : public TComponent
{
public:
    explicit TApplication(TComponent* AOwner);
    ~TApplication() override;
    const char* ClassName() const override { return "TApplication"; }

    const std::string& Title() const { return title_; }
    void SetTitle(const std::string& value) { title_ = value; }
    // The first form created through CreateForm.
    TForm* MainForm() const { return mainForm_; }

    // Creates a form owned by the application, stores it in reference, then
    // runs its OnCreate (so the handler may use the reference).
    template <class T> void CreateForm(T*& reference)
    {
        reference = new T(this);
        if (mainForm_ == nullptr)
            mainForm_ = reference;
        reference->DoCreate();
    }

    // Shows the main form, runs the event loop until it ends, then destroys
    // the forms (while the Qt application still exists).
    void Run();
    void Terminate();
    bool Terminated() const { return terminated_; }
    void ProcessMessages();

    // Shows the error box for the exception being handled; call it inside
    // a catch block.
    void HandleException(TObject* Sender);
    // An error whose box is still open (a clipboard that keeps failing while
    // the box waits) opens no second box over it.
    void ShowException(const std::string& message);
    // The text the error box shows: a full stop added when the last
    // character sorts after ".".
    static std::string ErrorBoxText(const std::string& message);

    // A message box with the given caption; returns the button pressed.
    int MessageBox(const std::string& text, const std::string& caption, unsigned flags = MB_OK);
    // Replaces the modal box (tests): receives text, caption and flags and
    // returns the button. Unset: the real box.
    std::function<int(const std::string& text, const std::string& caption, unsigned flags)> MessageBoxHook;

protected:
    void Notification(TComponent* AComponent, TOperation Operation) override;

private:
    std::string title_;
    std::vector<std::string> openErrorBoxes_;
    TForm* mainForm_ = nullptr;
    bool terminated_ = false;
};

extern TApplication* Application;
