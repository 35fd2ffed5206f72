// The program's start: the application's title, the main window, then the
// options window (hidden), and the wiring between them that neither window
// does itself.
#pragma once

#include <string>

// Creates the two windows in the application object `Application`.
void CreateProgramWindows();

// The package's icon, for every window of the program.
void SetProgramIcon();

// Ends the program, saving as a close does, when another X client destroys
// the main window.
void EndWithTheMainWindow();

// Chooses how the round trip reaches the desktop (X11, or the compositor's
// protocols) and listens for `vellumstamper --round-trip`.
void StartDesktopPaths();
// Stops listening and removes the hotkey's binding from the compositor.
void EndDesktopPaths();

// Registers the hotkey again once the event loop runs, when it was on as the
// program last closed with its options kept ("Save on closing").
void RestoreHotkeyWhenShown();

// Opens the files given to the program once the event loop runs, so that an
// error box has the main window to stand over: the watermark into the panel,
// the picture as the main picture. Each failure is told on its own.
void OpenFilesWhenShown(const std::string& watermark, const std::string& picture);
