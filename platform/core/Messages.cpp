/*
 * Keeps two process-wide maps, one from procedure numbers to callables and one from window handles
 * to the number of the procedure each window uses now. A message sent to a handle goes through the
 * window map to a number, then through the procedure map to a callable, which leaves its answer in
 * the record's Result. The numbers are plain counters, not addresses, and a message to an unknown
 * one yields 0.
 */
#include "platform/core/Messages.h"

#include <unordered_map>

namespace
{

struct Tables {
    std::unordered_map<WNDPROC, TWndMethod> procs;
    std::unordered_map<HWND, WNDPROC> windows;
    WNDPROC nextProc = 0x1000;
    HWND nextWindow = 0x10000;
};

Tables& tables()
{
    static Tables t;
    return t;
}

} // namespace

WNDPROC MakeObjectInstance(TWndMethod method)
{
    Tables& t = tables();
    const WNDPROC id = t.nextProc;
    // The counter only goes up, so a number still held after FreeObjectInstance does not come to
    // mean a later procedure.
    t.nextProc += 0x10;
    t.procs.emplace(id, std::move(method));
    return id;
}

void FreeObjectInstance(WNDPROC proc)
{
    tables().procs.erase(proc);
}

HWND AllocateWindowHandle(WNDPROC defaultProc)
{
    Tables& t = tables();
    const HWND h = t.nextWindow;
    t.nextWindow += 4;
    t.windows.emplace(h, defaultProc);
    return h;
}

void ReleaseWindowHandle(HWND window)
{
    tables().windows.erase(window);
}

bool IsWindow(HWND window)
{
    return tables().windows.count(window) != 0;
}

LONG_PTR GetWindowLongA(HWND window, int index)
{
    auto& windows = tables().windows;
    auto it = windows.find(window);
    if (it == windows.end() || index != GWL_WNDPROC)
        return 0;
    return static_cast<LONG_PTR>(it->second);
}

LONG_PTR SetWindowLongA(HWND window, int index, LONG_PTR value)
{
    auto& windows = tables().windows;
    auto it = windows.find(window);
    if (it == windows.end() || index != GWL_WNDPROC)
        return 0;
    // The old procedure is handed back so that its replacement can pass messages on to it through
    // CallWindowProcA.
    const WNDPROC previous = it->second;
    it->second = static_cast<WNDPROC>(value);
    return static_cast<LONG_PTR>(previous);
}

LRESULT CallWindowProcA(WNDPROC proc, HWND window, UINT msg, WPARAM wParam, LPARAM lParam)
{
    (void)window;
    auto& procs = tables().procs;
    auto it = procs.find(proc);
    if (it == procs.end())
        return 0;
    TMessage message { msg, wParam, lParam, 0 };
    // Copy: the procedure may free its own entry while it runs.
    TWndMethod method = it->second;
    method(message);
    return message.Result;
}

LRESULT SendMessageA(HWND window, UINT msg, WPARAM wParam, LPARAM lParam)
{
    auto& windows = tables().windows;
    auto it = windows.find(window);
    if (it == windows.end())
        return 0;
    return CallWindowProcA(it->second, window, msg, wParam, lParam);
}
