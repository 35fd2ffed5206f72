// The program's start: the application's title, the main window, then the
// options window (hidden), and the wiring between them that neither window
// does itself.
#pragma once

// Creates the two windows in the application object `Application`.
void CreateProgramWindows();
