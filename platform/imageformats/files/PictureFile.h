// One picture's way through a command: its file read with what it carries,
// its pixels decoded as a viewer shows them, and the result encoded with the
// same metadata and put in place. Every command that writes pictures goes
// this one way.
#pragma once

#include "platform/core/AtomicFile.h"
#include "platform/core/Exception.h"
#include "platform/imageformats/files/Encoders.h"
#include "platform/imageformats/files/Metadata.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

class TBitmap;
class TMappedFile;
struct TInput;

// Metadata that could not be read, raised when it would be written.
VS_DECLARE_EXCEPTION(EUnreadableMetadata, Exception);

struct TSourceFile {
    std::span<const uint8_t> Bytes; // the whole file
    std::string Reader; // the extension whose reader reads it
    std::string Name; // for messages
    TPictureMetadata Metadata;
    int Orientation = 1; // of the stored pixels
    bool KeepMetadata = true;
    std::string MetadataError; // why the metadata could not be read
    std::shared_ptr<TMappedFile> Mapping; // holds Bytes of a file

    bool IsJpeg() const;
    // Whether its metadata is the picture's own (JPEG, PNG, TIFF and the
    // newer photo types), written back whole, rather than extra to it.
    bool CarriesItsMetadata() const;
    // HEIF and JPEG XL turn their pictures by their own properties, which
    // their libraries apply: an EXIF orientation there is never applied again.
    bool TurnedByItsFormat() const;
};

// Lets pictures whose data ends early or is corrupt be read as far as they
// go (JPEG's library makes up what is missing) instead of refused; off
// unless a command asks for it.
void AcceptDamagedPictures(bool on);
// The damage let through on this thread since the last call, "" for none.
std::string TakePictureDamage();

// Reads the file (standard input from its bytes) and its metadata. The
// orientation is read even when the metadata is not kept; a damaged
// metadata block fails the file when it is written with its metadata.
TSourceFile OpenSource(const TInput& input, std::span<const uint8_t> standardInput, bool keepMetadata);

// Raises "File changed while it was read" when the file was shortened
// while its mapped bytes were read: they were then partly zeros. Called
// after every reading of the bytes, before anything is put in place.
void CheckSourceWhole(const TSourceFile& source);

// The picture upright, as a 24-bit bitmap or, with keepAlpha, a 32-bit one
// when it has alpha; the metadata then says upright.
TBitmap DecodeUpright(TSourceFile& source, bool keepAlpha = false);

// The bitmap in the output type, with the source's metadata when it is
// kept (a JPEG from a JPEG keeps its colour sampling), written atomically
// or to standard output for "-"; `lossless` for the types that have it.
// PNG, BMP and TIFF go out as they are encoded, so the file is never whole
// in memory beside the picture.
TReplaced WritePicture(const std::string& output, const TBitmap& bitmap, TOutputFormat format, int quality,
    const TSourceFile& source, TReplace replace, bool lossless = false);
// An encoded file with the source's metadata put in, when it is kept (a
// stripped one still in its stored frame gets its orientation alone).
std::vector<uint8_t> WithMetadata(
    std::vector<uint8_t> encoded, TOutputFormat format, const TSourceFile& source);

// Writes a whole file atomically, or to standard output for "-". A file
// that may not be replaced says how to replace it anyway.
TReplaced PutFile(const std::string& output, std::span<const uint8_t> bytes, TReplace replace);
