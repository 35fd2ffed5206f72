// The error classes of the program. Every error is an exception derived from
// Exception and carries its user-visible text in Message.
#pragma once

#include <exception>
#include <string>

class Exception : public std::exception
{
public:
    explicit Exception(std::string message)
        : Message(std::move(message))
    {
    }
    const char* what() const noexcept override { return Message.c_str(); }

    std::string Message;
};

// Declares an error class that adds nothing but its type.
#define VS_DECLARE_EXCEPTION(Name, Base)                                                                     \
    class Name : public Base                                                                                 \
    {                                                                                                        \
    public:                                                                                                  \
        using Base::Base;                                                                                    \
    }

VS_DECLARE_EXCEPTION(EConvertError, Exception);
VS_DECLARE_EXCEPTION(EOutOfMemory, Exception);
VS_DECLARE_EXCEPTION(EInvalidCast, Exception);
VS_DECLARE_EXCEPTION(EInvalidOperation, Exception);
VS_DECLARE_EXCEPTION(EStreamError, Exception);
VS_DECLARE_EXCEPTION(EFCreateError, EStreamError);
VS_DECLARE_EXCEPTION(EFOpenError, EStreamError);
VS_DECLARE_EXCEPTION(EFilerError, EStreamError);
VS_DECLARE_EXCEPTION(EReadError, EFilerError);
VS_DECLARE_EXCEPTION(EWriteError, EFilerError);
VS_DECLARE_EXCEPTION(EPropertyError, Exception);
VS_DECLARE_EXCEPTION(EInvalidGraphic, Exception);
VS_DECLARE_EXCEPTION(EInvalidGraphicOperation, Exception);
VS_DECLARE_EXCEPTION(EClipboardException, Exception);
VS_DECLARE_EXCEPTION(EIniFileException, Exception);
// A command given up on purpose (the window it worked for is closing): it
// ends like any error, but no message is shown.
VS_DECLARE_EXCEPTION(EAbort, Exception);

// Message texts shared by several units, exactly as the user sees them.
namespace msg
{
inline constexpr const char* ScanLineOutOfRange = "Scan line index out of range";
inline constexpr const char* UnknownExtension = "Unknown picture file extension (.%s)";
inline constexpr const char* InvalidBitmap = "Bitmap image is not valid";
inline constexpr const char* StreamRead = "Stream read error";
inline constexpr const char* StreamWrite = "Stream write error";
inline constexpr const char* InvalidStreamFormat = "Invalid stream format";
inline constexpr const char* CannotCreateFile = "Cannot create file \"%s\". %s";
inline constexpr const char* CannotOpenFile = "Cannot open file \"%s\". %s";
inline constexpr const char* ErrorReading = "Error reading %s%s%s: %s";
inline constexpr const char* PropertyDoesNotExist = "Property %s does not exist";
inline constexpr const char* InvalidPropertyValue = "Invalid property value";
inline constexpr const char* MemoryStreamOutOfMemory = "Out of memory while expanding memory stream";
inline constexpr const char* CannotOpenClipboard = "Cannot open clipboard";
inline constexpr const char* UnableToWrite = "Unable to write to %s";
inline constexpr const char* OutOfMemory = "Out of memory";
inline constexpr const char* ImageTooLarge = "Image is too large (%d x %d)";
} // namespace msg
