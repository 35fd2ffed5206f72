// The clipboard object and the clipboard viewer chain, over the X11
// CLIPBOARD selection. Pictures travel as image data: we ask another owner
// for the cheapest lossless type it offers (BMP, then PNG, then the rest) and
// offer ours in every type Qt writes, each encoded at most once per write. A
// bitmap read back is 24-bit, or 32-bit with the image's alpha in the fourth
// byte when the image has an alpha channel.
//
// The viewer chain lives inside the program: its head gets WM_DRAWCLIPBOARD
// for every change of the selection by another application (seen through
// XFixes, when the event loop runs) and, synchronously, for each write of
// this program's own; every viewer passes the message on to the next one.
//
// Reading runs on a connection and thread of its own while the event loop
// goes on painting (keys and clicks meanwhile are dropped). Every wait is
// bounded (SelectionReader.h): an owner that does not answer, stops sending
// or sends for too long makes the read fail with "Cannot open clipboard".
// Pictures beyond the program's size limit fail with the same "too large"
// error as files; data longer than its own header justifies is "Bitmap image
// is not valid". A close request during a read abandons it silently (EAbort)
// and the window closes.
#pragma once

#include "platform/core/Messages.h"
#include "platform/x11/SelectionReader.h"

#include <string>
#include <vector>

class ImageOffer;
class QImage;
class TBitmap;
class TGraphic;
class TPicture;

inline constexpr UINT CF_BITMAP = 2;

class TClipboard
{
public:
    // True when the clipboard holds a picture (CF_BITMAP); false for every other format.
    bool HasFormat(UINT format) const;

    // Replaces the clipboard's content by the picture's graphic (a graphic
    // other than a bitmap as it draws) and tells the viewer chain before
    // returning. An empty picture leaves the clipboard as it is.
    void Assign(const TPicture& picture);
    void Assign(const TGraphic& graphic);

    // `bitmap` takes the clipboard's picture. Raises "Unsupported clipboard
    // format" when there is none, "Bitmap image is not valid" when its data
    // cannot be decoded; on failure `bitmap` keeps its pixels.
    void AssignTo(TBitmap& bitmap) const;
};

TClipboard& Clipboard();

// A clipboard reached without the X server's selection: a Wayland
// compositor's, which the program reads and writes without having the
// keyboard focus. While one is in use, the clipboard object reads, writes and
// watches it instead of the X selection.
class TSessionClipboard
{
public:
    virtual ~TSessionClipboard() = default;
    // The types the current content is offered in (NoOwner: none).
    virtual x11::SelectionTargets Targets() = 0;
    // The content in `type`, TooLarge beyond `maxBytes`.
    virtual x11::SelectionResult Read(const std::string& type, size_t maxBytes) = 0;
    // The picture becomes the clipboard's content; false when refused.
    virtual bool Offer(const TBitmap& bitmap) = 0;
    // What the program offers while the clipboard is still its own; null otherwise.
    virtual const ImageOffer* Own() const = 0;
};

// Uses `clipboard` from now on (null: the X selection again). Not owned.
void UseSessionClipboard(TSessionClipboard* clipboard);
// Another application changed the session clipboard: the viewer chain hears of it.
void SessionClipboardChanged();

// Puts `viewer` at the head of the chain and sends it WM_DRAWCLIPBOARD;
// returns the former head (the viewer's next one), 0 when there was none.
// A handle that is not a window changes nothing and gives 0.
HWND SetClipboardViewer(HWND viewer);

// `remove` leaves the chain, `next` being the viewer that followed it: the
// head is moved on when `remove` is the head, otherwise the head gets
// WM_CHANGECBCHAIN(remove, next) to pass along until it reaches the viewer
// before `remove`.
bool ChangeClipboardChain(HWND remove, HWND next);

// The chain's head (0: empty chain).
HWND ClipboardViewerHead();

// Conversions between bitmaps and the images the clipboard carries.
QImage ImageOfBitmap(const TBitmap& bitmap);
TBitmap BitmapOfImage(const QImage& image);
