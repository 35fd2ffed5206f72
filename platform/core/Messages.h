// Window handles and messages inside the process: every windowed control
// gets a handle; each handle has a replaceable window procedure. Window
// procedures are entries of a table, so a procedure bound to one object (an
// "object instance") is as easy to make as a plain one, and
// GetWindowLongA/SetWindowLongA/CallWindowProcA work as the Win32 calls do.
#pragma once

#include <cstdint>
#include <functional>

using HWND = uintptr_t; // 0: no window
using UINT = uint32_t;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;
using LONG_PTR = intptr_t;
using WNDPROC = intptr_t; // an entry of the procedure table; 0: none

struct TMessage {
    UINT Msg = 0;
    WPARAM WParam = 0;
    LPARAM LParam = 0;
    LRESULT Result = 0;
};

inline constexpr int GWL_WNDPROC = -4;

inline constexpr UINT WM_DESTROY = 0x0002;
inline constexpr UINT WM_MOVE = 0x0003;
inline constexpr UINT WM_SIZE = 0x0005;
inline constexpr UINT WM_KEYDOWN = 0x0100;
inline constexpr UINT WM_SYSCOMMAND = 0x0112;
inline constexpr UINT WM_HOTKEY = 0x0312;
inline constexpr UINT WM_DRAWCLIPBOARD = 0x0308;
inline constexpr UINT WM_CHANGECBCHAIN = 0x030D;
inline constexpr UINT CM_TEXTCHANGED = 0xB012;

inline constexpr WPARAM SC_SIZE = 0xF000;
inline constexpr WPARAM SC_MOVE = 0xF010;
inline constexpr WPARAM WMSZ_LEFT = 1;
inline constexpr WPARAM WMSZ_RIGHT = 2;
inline constexpr WPARAM WMSZ_TOP = 3;
inline constexpr WPARAM WMSZ_TOPLEFT = 4;
inline constexpr WPARAM WMSZ_TOPRIGHT = 5;
inline constexpr WPARAM WMSZ_BOTTOM = 6;
inline constexpr WPARAM WMSZ_BOTTOMLEFT = 7;
inline constexpr WPARAM WMSZ_BOTTOMRIGHT = 8;

using TWndMethod = std::function<void(TMessage&)>;

// A window procedure that hands every call to `method` as a message record.
WNDPROC MakeObjectInstance(TWndMethod method);
void FreeObjectInstance(WNDPROC proc);

// Handles: a window registers its default procedure and gets a handle.
HWND AllocateWindowHandle(WNDPROC defaultProc);
void ReleaseWindowHandle(HWND window);
bool IsWindow(HWND window);

LONG_PTR GetWindowLongA(HWND window, int index);
LONG_PTR SetWindowLongA(HWND window, int index, LONG_PTR value);
LRESULT CallWindowProcA(WNDPROC proc, HWND window, UINT msg, WPARAM wParam, LPARAM lParam);
// Delivers a message to a window's current procedure at once; 0 for no window.
LRESULT SendMessageA(HWND window, UINT msg, WPARAM wParam, LPARAM lParam);
