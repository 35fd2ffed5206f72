// The main picture's file: "Open picture…" reads a picture with what its file
// carries (EXIF, IPTC, XMP, the colour profile), so that "Save picture as…"
// writes the stamped picture with the same metadata, as vellumstamp does.
// A picture that comes from anywhere else (the clipboard, a drop of image
// data) carries nothing.
#pragma once

#include <memory>
#include <string>
#include <vector>

class TPicture;
struct TSourceFile;

class TMainPictureFile
{
public:
    TMainPictureFile();
    ~TMainPictureFile();

    // Reads the file, upright as viewers show it, into the picture; what it
    // leaves transparent comes in white. The picture keeps what it had when
    // reading fails (the error names the file).
    void Open(TPicture& picture, const std::string& fileName);
    // Writes the picture in the type the name's extension gives (PNG, JPEG,
    // BMP or TIFF), with the opened file's metadata. Returns what could not be
    // kept, for the person to be told; empty when nothing was lost.
    std::string Save(const TPicture& picture, const std::string& fileName);
    // The main picture was replaced by one from elsewhere.
    void Forget();

    // The types "Save picture as…" writes, as a dialog filter.
    static std::string SaveFilter();

private:
    std::unique_ptr<TSourceFile> source_;
};
