// The program's start: the application's title, the main window, then the
// options window (hidden), and the wiring between them that neither window
// does itself.
#pragma once

#include <string>
#include <vector>

// Creates the two windows in the application object `Application`.
void CreateProgramWindows();

// Chooses how the round trip reaches the desktop (X11, or the compositor's
// protocols) and listens for `vellumstamper --round-trip`.
void StartDesktopPaths();
// Stops listening and removes the hotkey's binding from the compositor.
void EndDesktopPaths();

// Registers the hotkey again once the event loop runs, when it was on as the
// program last closed with its options kept ("Save on closing").
void RestoreHotkeyWhenShown();

// Opens the files given to the program (TForm1::OpenFile) once the event
// loop runs, so that an error box has the main window to stand over.
void OpenFilesWhenShown(const std::vector<std::string>& files);
