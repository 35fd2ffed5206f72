#include "platform/imageformats/Registry.h"

void RegisterLegacyFormats()
{
}
