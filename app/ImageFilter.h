// The open dialog's filter for "Load new graphic": the forty image file
// types the program offers, preceded by one choice with all of them, and
// one choice for the newer types (WebP, HEIF, AVIF, JPEG XL).
#pragma once

#include <string>
#include <vector>

struct TImageFileType {
    const char* description;
    const char* extension;
};

const std::vector<TImageFileType>& ImageFileTypes();
std::string ImageFilter();
