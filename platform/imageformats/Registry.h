// Registers every image reader with the picture loader, and the decoders of
// the non-bitmap graphic classes. Call once at start; calling again is harmless.
#pragma once

void RegisterImageFormats();

// The two halves, kept apart so each family of readers lists its own.
void RegisterCommonFormats();
void RegisterLegacyFormats();
