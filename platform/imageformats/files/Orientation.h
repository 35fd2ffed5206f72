// Whole bitmaps turned between the stored frame and the upright one: one
// home for every reader and file path, in the common readers' kit.
#pragma once

#include "platform/imageformats/common/Upright.h"
