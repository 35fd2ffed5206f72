// The watermark panel's state without a window: the same published
// properties as the desktop program's picture panel (names, kinds, defaults,
// stored rules and order), under its class name "TPicPanel" and component
// name "PicPanel1", so a watermark file written by either program loads in
// the other.
#pragma once

#include "persist/PanelProperties.h"
#include "platform/core/Component.h"
#include "platform/core/Cursors.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Picture.h"

#include <cstdint>
#include <functional>
#include <string>

class TWatermarkPanel : public TComponent, public TPanelValues
{
public:
    TWatermarkPanel();
    const char* ClassName() const override { return "TPicPanel"; }
    const TPropertyTable& PublishedProperties() const override;

    // Told of every property a stream assigns, in the stream's order, after
    // the value has been applied.
    std::function<void(const TPropInfo&, const TPropValue&)> OnAssigned;
};

// A watermark file's component stream, in either form (bzip2 or plain), read
// whole. Raises the watermark file's errors; "Cannot open file ..." when missing.
std::vector<uint8_t> ReadWatermarkStream(const std::string& fileName);

// Reads a watermark file into the panel: properties absent from the file keep
// their values. Errors as ReadComponent gives them.
void LoadWatermarkFile(const std::string& fileName, TWatermarkPanel& panel);

// Whether a file's first bytes are those of a watermark file ("BZh" or "TPF0").
bool LooksLikeWatermarkFile(const std::string& fileName);
