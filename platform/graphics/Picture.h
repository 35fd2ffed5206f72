// A picture object: holds one graphic or none, loads image files through the
// readers registered by extension, and streams itself as "Picture.Data".
#pragma once

#include "platform/core/Properties.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Graphic.h"

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

class TStream;

// Decodes a whole file; fileName lets a reader look for files beside it.
using TGraphicReader
    = std::function<std::unique_ptr<TGraphic>(std::span<const uint8_t> data, const std::string& fileName)>;

struct TFileFormat {
    std::string extension; // without the dot, lower case
    std::string description;
    TGraphicReader reader;
};

// Largest image file the loader reads into memory.
inline constexpr int64_t kMaxImageFileBytes = int64_t { 1 } << 30;

class TPicture
{
public:
    TPicture();
    ~TPicture();
    TPicture(const TPicture&) = delete;
    TPicture& operator=(const TPicture&) = delete;

    int Width() const { return graphic_ ? graphic_->Width() : 0; }
    int Height() const { return graphic_ ? graphic_->Height() : 0; }
    bool HasGraphic() const { return graphic_ != nullptr; }

    TGraphic* Graphic() const { return graphic_.get(); }
    // Stores a copy of the graphic (none empties the picture).
    void SetGraphic(const TGraphic* graphic);
    void TakeGraphic(std::unique_ptr<TGraphic> graphic);
    // The graphic as a bitmap: any other kind (or none) is first replaced by a new, empty bitmap.
    TBitmap& Bitmap();

    // Copies the other picture's graphic; null empties this picture.
    void Assign(const TPicture* other);

    // Chooses the reader by extension, without regard to case. On any failure
    // the former graphic stays.
    void LoadFromFile(const std::string& fileName);
    // The same with the reader of `extension`, whatever the name says; and
    // from bytes in memory (`name` for messages and files beside it).
    void LoadFromFile(const std::string& fileName, const std::string& extension);
    void LoadFromBytes(std::span<const uint8_t> data, const std::string& extension, const std::string& name);

    // Class name (short string) and the graphic's own data; an unknown class
    // name empties the picture.
    void WriteData(TStream& stream) const;
    void ReadData(TStream& stream);
    // The graphic such data holds; none for an unknown class name.
    static std::unique_ptr<TGraphic> ReadGraphic(TStream& stream);

    // Called after every change of the graphic.
    std::function<void()> OnChange;

    static void RegisterFileFormat(
        const std::string& extension, const std::string& description, TGraphicReader reader);
    static const TFileFormat* FindFileFormat(const std::string& extension);
    static const std::vector<TFileFormat>& FileFormats();

    static void RegisterGraphicClass(
        const std::string& className, std::function<std::unique_ptr<TGraphic>()> factory);

private:
    void Changed();
    static const TFileFormat& requireFormat(const std::string& extension);
    static std::unique_ptr<TGraphic> decode(
        const TFileFormat& format, std::span<const uint8_t> data, const std::string& name);

    std::unique_ptr<TGraphic> graphic_;
};

// The "Picture.Data" property of a component that owns a picture: stored
// while the picture holds a graphic, its value the picture's own stream.
// `read` and `write` reach the component's picture; `afterRead`, when given,
// runs once a value has been read into it (with an empty block when the
// value came through readBlock, straight from a stream).
TPropInfo PictureDataProperty(std::function<const TPicture&(const TComponent&)> read,
    std::function<TPicture&(TComponent&)> write,
    std::function<void(TComponent&, const TPropValue&)> afterRead);
