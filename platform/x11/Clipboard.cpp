#include "platform/x11/Clipboard.h"

#include "platform/controls/Forms.h"
#include "platform/core/Exception.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Canvas.h"
#include "platform/graphics/Picture.h"
#include "platform/x11/X11Connection.h"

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

#include <cstring>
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
    QPointer<QMimeData> lastWritten; // what we put on the clipboard last
};

ChainState& Chain()
{
    static ChainState state;
    return state;
}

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
        if (mode == QClipboard::Clipboard)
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
// ignores such an owner change of ours, and a careful owner refuses such a
// read. Letting Qt handle the events already here brings its time up to date.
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

bool ForeignOwner()
{
    Display* display = x11::QtDisplay();
    return display != nullptr && x11::SelectionHasOwner(display, "CLIPBOARD");
}

const QMimeData* ContentWithFormats(QClipboard* clipboard)
{
    const QMimeData* data = clipboard->mimeData(QClipboard::Clipboard);
    return data != nullptr && !data->formats().isEmpty() ? data : nullptr;
}

const QMimeData* ContentAfterCatchingUp(QClipboard* clipboard)
{
    HoldChanges hold;
    for (int attempt = 0; attempt < kCatchUpAttempts; ++attempt) {
        if (attempt > 0)
            QThread::msleep(10);
        CatchUp();
        if (const QMimeData* data = ContentWithFormats(clipboard))
            return data;
    }
    return nullptr;
}

// The clipboard's content, once its owner has told what it offers; null for
// an empty clipboard. Qt gives an empty list of formats when the owner
// refused or did not answer within its timeout.
const QMimeData* ReadableContent(QClipboard* clipboard)
{
    QElapsedTimer clock;
    clock.start();
    if (const QMimeData* data = ContentWithFormats(clipboard))
        return data;
    if (!ForeignOwner())
        return nullptr;
    // A quick refusal may come from an owner that found our request too old;
    // an owner that let the timeout pass gets no second wait.
    const QMimeData* data = clock.elapsed() < 1000 ? ContentAfterCatchingUp(clipboard) : nullptr;
    DeliverHeldChangeLater();
    if (data != nullptr)
        return data;
    if (ForeignOwner())
        throw EClipboardException(msg::CannotOpenClipboard);
    return nullptr;
}

// The image formats to ask another application for, lossless ones first.
QStringList ImageFormatsOffered(const QMimeData& data)
{
    const QList<QByteArray> readable = QImageReader::supportedMimeTypes();
    QStringList formats;
    for (const char* preferred : { "image/png", "image/bmp", "image/tiff" })
        if (data.hasFormat(preferred))
            formats.append(preferred);
    for (const QString& format : data.formats())
        if (!formats.contains(format) && readable.contains(format.toLatin1()))
            formats.append(format);
    return formats;
}

QImage ReadImage(const QMimeData& data)
{
    // Our own content holds the image itself.
    if (&data == Chain().lastWritten.data())
        return qvariant_cast<QImage>(data.imageData());

    bool received = false;
    for (const QString& format : ImageFormatsOffered(data)) {
        const QByteArray bytes = data.data(format);
        if (bytes.isEmpty())
            continue;
        received = true;
        QImage image = QImage::fromData(bytes);
        if (!image.isNull())
            return image;
    }
    if (!received) // offered, but the owner sent nothing in time
        throw EClipboardException(msg::CannotOpenClipboard);
    throw EInvalidGraphic(msg::InvalidBitmap);
}

QMimeData* Offer(QClipboard& clipboard, const QImage& image)
{
    auto* data = new QMimeData;
    data->setImageData(image);
    clipboard.setMimeData(data, QClipboard::Clipboard); // Qt owns `data` from here
    // Qt does not tell whether the server accepted us as the owner.
    return clipboard.mimeData(QClipboard::Clipboard) == data ? data : nullptr;
}

// Makes this program the clipboard's owner with the image; null when the
// server keeps refusing. Changes that come in meanwhile are superseded by
// this write: the chain hears of the write alone.
QMimeData* TakeClipboard(QClipboard& clipboard, const QImage& image)
{
    HoldChanges hold;
    QMimeData* data = Offer(clipboard, image);
    for (int attempt = 0; data == nullptr && attempt < kCatchUpAttempts; ++attempt) {
        if (attempt > 0)
            QThread::msleep(10);
        CatchUp();
        data = Offer(clipboard, image);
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
    const QMimeData* data = ReadableContent(OpenClipboard());
    return data != nullptr && data->hasImage();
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
    QImage image;
    if (const auto* bitmap = dynamic_cast<const TBitmap*>(&graphic)) {
        image = ImageOfBitmap(*bitmap);
    } else {
        TBitmap drawn;
        drawn.SetPixelFormat(pf24bit);
        drawn.SetSize(graphic.Width(), graphic.Height());
        drawn.Canvas().StretchDraw(Rect(0, 0, graphic.Width(), graphic.Height()), graphic);
        image = ImageOfBitmap(drawn);
    }

    QClipboard* clipboard = OpenClipboard();
    QMimeData* data = TakeClipboard(*clipboard, image);
    if (data == nullptr) {
        DeliverHeldChangeLater();
        throw EClipboardException(msg::CannotOpenClipboard);
    }
    Chain().lastWritten = data;
    NotifyViewers();
}

void TClipboard::AssignTo(TBitmap& bitmap) const
{
    const QMimeData* data = ReadableContent(OpenClipboard());
    if (data == nullptr || !data->hasImage())
        throw EInvalidGraphic(kUnsupportedFormat);
    const QImage image = ReadImage(*data);
    if (image.isNull())
        throw EInvalidGraphic(msg::InvalidBitmap);
    bitmap = BitmapOfImage(image);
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
