#include "platform/x11/Clipboard.h"

#include "platform/controls/Forms.h"
#include "platform/core/ByteReader.h"
#include "platform/core/Exception.h"
#include "platform/core/SysUtils.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/BmpCodec.h"
#include "platform/graphics/Canvas.h"
#include "platform/graphics/Picture.h"
#include "platform/imageformats/common/CommonReaders.h"
#include "platform/imageformats/common/PngFormat.h"
#include "platform/x11/ImageOffer.h"
#include "platform/x11/SelectionReader.h"
#include "platform/x11/X11Connection.h"

#include <QBuffer>
#include <QClipboard>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QMimeData>
#include <QPointer>
#include <QThread>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <span>
#include <string>
#include <vector>

namespace
{

constexpr const char* kUnsupportedFormat = "Unsupported clipboard format";

struct ChainState {
    HWND head = 0;
    // Inside a clipboard call of ours, Qt's change signals are held back:
    // the chain's handlers never run in the middle of one.
    int holding = 0;
    bool held = false; // a change came in while holding
    QPointer<QClipboard> watched; // the clipboard whose changes reach the chain
    QPointer<QMimeData> lastWritten; // what we put on the clipboard last (an ImageOffer)
    unsigned long ownerWindow = 0; // the window that owned the clipboard for it
};

ChainState& Chain()
{
    static ChainState state;
    return state;
}

TSessionClipboard* sessionClipboard = nullptr;

void NotifyViewers()
{
    const HWND head = Chain().head;
    if (head != 0)
        SendMessageA(head, WM_DRAWCLIPBOARD, 0, 0);
}

QClipboard* SystemClipboard()
{
    return qGuiApp != nullptr ? QGuiApplication::clipboard() : nullptr;
}

void ChangeArrived()
{
    ChainState& state = Chain();
    if (state.holding > 0)
        state.held = true;
    else
        CallGuarded(NotifyViewers);
}

// Changes made by other applications reach the chain from the event loop.
void WatchClipboard()
{
    ChainState& state = Chain();
    QClipboard* clipboard = SystemClipboard();
    if (clipboard == nullptr || state.watched == clipboard)
        return;
    state.watched = clipboard;
    QObject::connect(clipboard, &QClipboard::changed, clipboard, [](QClipboard::Mode mode) {
        // The session clipboard tells of its own changes; the X selection
        // then only mirrors them.
        if (mode == QClipboard::Clipboard && sessionClipboard == nullptr)
            ChangeArrived();
    });
}

class HoldChanges
{
public:
    HoldChanges() { ++Chain().holding; }
    ~HoldChanges() { --Chain().holding; }
    HoldChanges(const HoldChanges&) = delete;
    HoldChanges& operator=(const HoldChanges&) = delete;
};

void DeliverHeldChangeLater();

// A read of another owner's data runs the event loop: changes that come in
// meanwhile wait for its end, then reach the chain as they would have.
class ReadingClipboard
{
public:
    ReadingClipboard() { ++Chain().holding; }
    ~ReadingClipboard()
    {
        --Chain().holding;
        DeliverHeldChangeLater();
    }
    ReadingClipboard(const ReadingClipboard&) = delete;
    ReadingClipboard& operator=(const ReadingClipboard&) = delete;
};

// A change held back during a read is still news: it reaches the chain from
// the event loop, as it would have without the read.
void DeliverHeldChangeLater()
{
    ChainState& state = Chain();
    if (!state.held || state.holding > 0 || state.watched == nullptr)
        return;
    state.held = false;
    QMetaObject::invokeMethod(state.watched.data(), ChangeArrived, Qt::QueuedConnection);
}

// Qt stamps its selection requests with the time of the last X event it has
// handled. When another client has just taken the clipboard and the event
// loop has not seen that yet, the stamp is older than the new ownership: X
// ignores such an owner change of ours. Letting Qt handle the events already
// here brings its time up to date.
void CatchUp()
{
    if (Display* display = x11::QtDisplay())
        x11::Sync(display);
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

constexpr int kCatchUpAttempts = 5;

QClipboard* OpenClipboard()
{
    QClipboard* clipboard = SystemClipboard();
    if (clipboard == nullptr)
        throw EClipboardException(msg::CannotOpenClipboard);
    WatchClipboard();
    return clipboard;
}

unsigned long ClipboardOwner()
{
    Display* display = x11::QtDisplay();
    return display != nullptr ? x11::SelectionOwner(display, "CLIPBOARD") : 0;
}

// What we put on the clipboard ourselves, while it is still ours. The server
// is asked: Qt learns of a new owner only when its event loop gets to it.
const ImageOffer* OwnContent()
{
    if (sessionClipboard != nullptr)
        return sessionClipboard->Own();
    const ChainState& state = Chain();
    if (state.lastWritten == nullptr || state.ownerWindow == 0 || ClipboardOwner() != state.ownerWindow)
        return nullptr;
    return dynamic_cast<const ImageOffer*>(state.lastWritten.data());
}

// The names BMP goes by on the clipboard.
constexpr const char* kBmpTypes[] = { "image/bmp", "image/x-bmp", "image/x-MS-bmp" };

// The image types of another owner, in the order to ask for them: the
// cheapest lossless ones first (BMP costs neither side a compression), then
// every other type Qt reads.
std::vector<std::string> ImageTargetsInOrder(const std::vector<std::string>& offered)
{
    std::vector<std::string> ordered;
    auto offeredHas = [&](const std::string& type) {
        return std::find(offered.begin(), offered.end(), type) != offered.end();
    };
    for (const char* bmp : kBmpTypes)
        if (offeredHas(bmp))
            ordered.push_back(bmp);
    for (const char* preferred : { "image/png", "image/tiff" })
        if (offeredHas(preferred))
            ordered.push_back(preferred);
    const QList<QByteArray> readable = QImageReader::supportedMimeTypes();
    for (const std::string& type : offered)
        if (std::find(ordered.begin(), ordered.end(), type) == ordered.end()
            && readable.contains(QByteArray::fromStdString(type)))
            ordered.push_back(type);
    return ordered;
}

// Every type we may ask for, in no particular order.
std::vector<std::string> WantedImageTypes()
{
    std::vector<std::string> wanted(std::begin(kBmpTypes), std::end(kBmpTypes));
    for (const QByteArray& type : QImageReader::supportedMimeTypes())
        wanted.push_back(type.toStdString());
    return wanted;
}

// The image types the owner offers; empty when nobody owns the clipboard.
std::vector<std::string> OfferedImageTypes(x11::SelectionReader& reader)
{
    const x11::SelectionTargets targets
        = sessionClipboard != nullptr ? sessionClipboard->Targets() : reader.Targets(WantedImageTypes());
    if (targets.status == x11::SelectionResult::NoOwner)
        return {};
    if (targets.status == x11::SelectionResult::Abandoned)
        throw EAbort(msg::CannotOpenClipboard);
    if (targets.status != x11::SelectionResult::Done)
        throw EClipboardException(msg::CannotOpenClipboard);
    return ImageTargetsInOrder(targets.names);
}

bool IsBmpType(const std::string& type)
{
    return std::find(std::begin(kBmpTypes), std::end(kBmpTypes), type) != std::end(kBmpTypes);
}

// Bitmaps deeper than 24 bits keep their alpha; all others become 24-bit.
TBitmap Normalised(TBitmap bitmap)
{
    if (bitmap.PixelFormat() != pf24bit && bitmap.PixelFormat() != pf32bit)
        bitmap.SetPixelFormat(pf24bit);
    return bitmap;
}

// Qt's image reader over bytes held elsewhere, without copying them.
class BytesImageReader
{
public:
    explicit BytesImageReader(std::span<const uint8_t> bytes)
        : data_(QByteArray::fromRawData(
            reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())))
        , buffer_(&data_)
    {
        buffer_.open(QIODevice::ReadOnly);
        reader_.setDevice(&buffer_);
    }
    QImageReader& Reader() { return reader_; }

private:
    QByteArray data_;
    QBuffer buffer_;
    QImageReader reader_;
};

// The size a picture's header declares (BMP and PNG read here, the rest by
// Qt); invalid when the header does not tell.
QSize DeclaredSize(std::span<const uint8_t> start)
{
    ByteReader header(start);
    if (start.size() >= 26 && start[0] == 'B' && start[1] == 'M') {
        header.Seek(14);
        if (header.U32LE() >= 40) {
            const int32_t width = header.S32LE();
            const int32_t height = header.S32LE();
            if (width > 0 && height != INT32_MIN)
                return QSize(width, height < 0 ? -height : height);
        }
    }
    if (start.size() >= 24 && StartsAsPng(start) && std::memcmp(&start[12], "IHDR", 4) == 0) {
        header.Seek(16);
        const uint32_t width = header.U32BE();
        const uint32_t height = header.U32BE();
        return QSize(static_cast<int>(std::min<uint32_t>(width, INT32_MAX)),
            static_cast<int>(std::min<uint32_t>(height, INT32_MAX)));
    }
    return BytesImageReader(start).Reader().size();
}

// A picture whose header declares a size beyond the program's limit gives
// the same "too large" error as a file, before anything is allocated.
void CheckDeclaredSize(std::span<const uint8_t> start)
{
    const QSize size = DeclaredSize(start);
    if (size.isValid())
        CheckBitmapSize(size.width(), size.height());
}

// Decodes what the owner sent: BMP and PNG with our own readers, the rest
// through Qt.
TBitmap DecodeImage(const std::string& type, std::span<const uint8_t> bytes)
{
    CheckDeclaredSize(bytes);
    if (IsBmpType(type))
        return Normalised(DecodeBmp(bytes));
    if (type == "image/png")
        return Normalised(DecodePng(bytes));
    QImageReader::setAllocationLimit(0); // the size was checked above
    const QImage image = BytesImageReader(bytes).Reader().read();
    if (image.isNull())
        throw EInvalidGraphic(msg::InvalidBitmap);
    return BitmapOfImage(image);
}

// The largest transfer a picture within the size limit needs: 32-bit pixels
// and room for headers.
constexpr size_t kMaxTransferBytes = static_cast<size_t>(kMaxBitmapPixels) * 4 + (1u << 20);

// BMP and PNG tell their size in their first bytes; other types may tell it
// late (a TIFF's directory may follow its pixels).
constexpr size_t kHeaderBytes = 26;
bool TellsSizeAtOnce(const std::string& type)
{
    return IsBmpType(type) || type == "image/png";
}

// What a picture's header justifies of its transfer: 8 bytes a pixel and one
// a row (16-bit RGBA with PNG's filter bytes), a 256th more for compressed
// blocks and chunks, and 1 MB for palettes, profiles and the like. A header
// beyond the size limit, and a start that should be a header but is none,
// justify nothing past themselves. 0 until the header has come in.
size_t JustifiedTransfer(const std::string& type, std::span<const uint8_t> start)
{
    const QSize size = DeclaredSize(start);
    if (!size.isValid())
        return TellsSizeAtOnce(type) && start.size() >= kHeaderBytes ? kHeaderBytes - 1 : 0;
    try {
        CheckBitmapSize(size.width(), size.height());
    } catch (const EInvalidGraphicOperation&) {
        return std::max<size_t>(start.size() - 1, 1); // refused at once, named by the header
    }
    const uint64_t raw = static_cast<uint64_t>(size.width()) * static_cast<uint64_t>(size.height()) * 8
        + static_cast<uint64_t>(size.height());
    return static_cast<size_t>(std::min<uint64_t>(raw + raw / 256 + (1u << 20), kMaxTransferBytes));
}

// A transfer that passed its limit: too large when its header says so (or
// does not tell where it could tell late); damaged when it is longer than its
// own header justifies, or has no header where one belongs.
void CheckOverlong(const std::string& type, std::span<const uint8_t> start)
{
    const QSize size = DeclaredSize(start);
    if (size.isValid())
        CheckBitmapSize(size.width(), size.height());
    else if (!TellsSizeAtOnce(type))
        throw EInvalidGraphicOperation(Format(msg::ImageTooLarge, size.width(), size.height()));
}

TBitmap ReadForeignImage()
{
    x11::SelectionReader reader;
    const std::vector<std::string> types = OfferedImageTypes(reader);
    if (types.empty())
        throw EInvalidGraphic(kUnsupportedFormat);
    bool received = false;
    for (const std::string& type : types) {
        const x11::SelectionResult answer = sessionClipboard != nullptr
            ? sessionClipboard->Read(type, kMaxTransferBytes)
            : reader.Read(type, kMaxTransferBytes,
                [&type](std::span<const uint8_t> start) { return JustifiedTransfer(type, start); });
        if (answer.status == x11::SelectionResult::Abandoned)
            throw EAbort(msg::CannotOpenClipboard);
        if (answer.status == x11::SelectionResult::TooLarge) {
            CheckOverlong(type, answer.data);
            received = true; // longer than its picture: damaged in this type
            continue;
        }
        if (answer.status != x11::SelectionResult::Done || answer.data.empty())
            continue;
        received = true;
        try {
            return DecodeImage(type, answer.data);
        } catch (const EInvalidGraphicOperation&) {
            throw; // too large: another type of the same picture is no smaller
        } catch (const EInvalidGraphic&) {
            // damaged in this type: the next one may do
        }
    }
    if (!received) // offered, but the owner sent nothing in time
        throw EClipboardException(msg::CannotOpenClipboard);
    throw EInvalidGraphic(msg::InvalidBitmap);
}

QMimeData* Offer(QClipboard& clipboard, const TBitmap& bitmap)
{
    auto* data = new ImageOffer(bitmap);
    clipboard.setMimeData(data, QClipboard::Clipboard); // Qt owns `data` from here
    // Qt does not tell whether the server accepted us as the owner.
    return clipboard.mimeData(QClipboard::Clipboard) == data ? data : nullptr;
}

// Makes this program the clipboard's owner with the picture; null when the
// server keeps refusing. Changes that come in meanwhile are superseded by
// this write: the chain hears of the write alone.
QMimeData* TakeClipboard(QClipboard& clipboard, const TBitmap& bitmap)
{
    HoldChanges hold;
    QMimeData* data = Offer(clipboard, bitmap);
    for (int attempt = 0; data == nullptr && attempt < kCatchUpAttempts; ++attempt) {
        if (attempt > 0)
            QThread::msleep(10);
        CatchUp();
        data = Offer(clipboard, bitmap);
    }
    if (data != nullptr)
        Chain().held = false;
    return data;
}

} // namespace

QImage ImageOfBitmap(const TBitmap& bitmap)
{
    QImage image(bitmap.Width(), bitmap.Height(), QImage::Format_BGR888);
    if (image.isNull())
        throw EOutOfMemory(msg::OutOfMemory);
    for (int y = 0; y < bitmap.Height(); ++y)
        bitmap.ReadRowBGR(y, image.scanLine(y));
    return image;
}

TBitmap BitmapOfImage(const QImage& image)
{
    const int width = image.width();
    const int height = image.height();
    CheckBitmapSize(width, height);
    TBitmap bitmap;
    if (image.hasAlphaChannel()) {
        const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
        const size_t stride = static_cast<size_t>(RowStride(width, pf32bit));
        std::vector<uint8_t> bits(stride * static_cast<size_t>(height));
        for (int y = 0; y < height; ++y) {
            const auto* in = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
            uint8_t* out = bits.data() + stride * static_cast<size_t>(y);
            for (int x = 0; x < width; ++x, out += 4) {
                out[0] = static_cast<uint8_t>(qBlue(in[x]));
                out[1] = static_cast<uint8_t>(qGreen(in[x]));
                out[2] = static_cast<uint8_t>(qRed(in[x]));
                out[3] = static_cast<uint8_t>(qAlpha(in[x]));
            }
        }
        bitmap.Adopt(width, height, pf32bit, std::move(bits), {});
    } else {
        const QImage bgr = image.convertToFormat(QImage::Format_BGR888);
        const size_t stride = static_cast<size_t>(RowStride(width, pf24bit));
        std::vector<uint8_t> bits(stride * static_cast<size_t>(height));
        for (int y = 0; y < height; ++y)
            std::memcpy(bits.data() + stride * static_cast<size_t>(y), bgr.constScanLine(y),
                static_cast<size_t>(width) * 3);
        bitmap.Adopt(width, height, pf24bit, std::move(bits), {});
    }
    return bitmap;
}

bool TClipboard::HasFormat(UINT format) const
{
    if (format != CF_BITMAP)
        return false;
    OpenClipboard();
    if (OwnContent() != nullptr)
        return true;
    ReadingClipboard reading;
    x11::SelectionReader reader;
    return !OfferedImageTypes(reader).empty();
}

void TClipboard::Assign(const TPicture& picture)
{
    if (picture.Graphic() != nullptr)
        Assign(*picture.Graphic());
}

void TClipboard::Assign(const TGraphic& graphic)
{
    if (graphic.Empty())
        return;
    TBitmap drawn;
    const TBitmap* bitmap = dynamic_cast<const TBitmap*>(&graphic);
    if (bitmap == nullptr) {
        drawn.SetPixelFormat(pf24bit);
        drawn.SetSize(graphic.Width(), graphic.Height());
        drawn.Canvas().StretchDraw(Rect(0, 0, graphic.Width(), graphic.Height()), graphic);
        bitmap = &drawn;
    }

    if (sessionClipboard != nullptr) {
        if (!sessionClipboard->Offer(*bitmap))
            throw EClipboardException(msg::CannotOpenClipboard);
        Chain().held = false; // superseded by this write, as below
        NotifyViewers();
        return;
    }
    QClipboard* clipboard = OpenClipboard();
    QMimeData* data = TakeClipboard(*clipboard, *bitmap);
    if (data == nullptr) {
        DeliverHeldChangeLater();
        throw EClipboardException(msg::CannotOpenClipboard);
    }
    Chain().lastWritten = data;
    Chain().ownerWindow = ClipboardOwner();
    NotifyViewers();
}

void TClipboard::AssignTo(TBitmap& bitmap) const
{
    OpenClipboard();
    if (const ImageOffer* own = OwnContent()) {
        bitmap = own->Bitmap();
        return;
    }
    ReadingClipboard reading;
    bitmap = ReadForeignImage();
}

void UseSessionClipboard(TSessionClipboard* clipboard)
{
    sessionClipboard = clipboard;
}

void SessionClipboardChanged()
{
    ChangeArrived();
}

TClipboard& Clipboard()
{
    static TClipboard clipboard;
    return clipboard;
}

HWND SetClipboardViewer(HWND viewer)
{
    if (!IsWindow(viewer))
        return 0;
    WatchClipboard();
    ChainState& state = Chain();
    const HWND previous = state.head;
    state.head = viewer;
    SendMessageA(viewer, WM_DRAWCLIPBOARD, 0, 0);
    return previous;
}

bool ChangeClipboardChain(HWND remove, HWND next)
{
    ChainState& state = Chain();
    if (remove == 0)
        return false;
    if (state.head == remove) {
        state.head = next;
        return true;
    }
    if (state.head != 0)
        SendMessageA(state.head, WM_CHANGECBCHAIN, remove, static_cast<LPARAM>(next));
    return true;
}

HWND ClipboardViewerHead()
{
    return Chain().head;
}
