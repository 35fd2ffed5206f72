// Registers every image reader with the picture loader, and the decoders of
// the non-bitmap graphic classes. Call once at start; calling again is harmless.
#pragma once

void RegisterImageFormats();

// The families, kept apart so each lists its own readers.
void RegisterCommonFormats();
void RegisterLegacyFormats();
void RegisterModernFormats();
