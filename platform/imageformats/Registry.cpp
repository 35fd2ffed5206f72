/*
 * Runs the three registrations once, through a static's thread-safe initialisation.
 */
#include "platform/imageformats/Registry.h"

void RegisterImageFormats()
{
    static const bool done = [] {
        RegisterCommonFormats();
        RegisterLegacyFormats();
        RegisterModernFormats();
        return true;
    }();
    (void)done;
}
