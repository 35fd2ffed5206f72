#include "platform/imageformats/Registry.h"

void RegisterImageFormats()
{
    static const bool done = [] {
        RegisterCommonFormats();
        RegisterLegacyFormats();
        return true;
    }();
    (void)done;
}
