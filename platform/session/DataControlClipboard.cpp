/*
 * Reads and sets the Wayland clipboard through the compositor's data-control protocol. The
 * compositor announces an offer, lists its types and then makes it the selection; the listeners
 * gather this in one Parts, from which Targets and Read answer. In the other direction Offer hands
 * over a source, and Send serves requests for it from the stored ImageOffer until Cancelled drops
 * both. The listeners hold a bare pointer to Parts, so it has to outlive the protocol objects and
 * stay at one address.
 */
#include "platform/session/DataControlClipboard.h"

#include "platform/session/WaylandConnection.h"
#include "platform/x11/ImageOffer.h"

#include "wlr-data-control-unstable-v1-client-protocol.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <wayland-client.h>

#include <csignal>
#include <map>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

namespace session
{

namespace
{
// As for the X selection: the owner has this long for each piece of its answer.
constexpr int kAnswerWaitMs = 5000;
} // namespace

struct DataControlClipboard::Parts {
    zwlr_data_control_device_v1* device = nullptr;
    // Offers introduced and not yet made the selection, with their types.
    std::map<zwlr_data_control_offer_v1*, std::vector<std::string>> announced;
    // Null while the clipboard is empty. Owned here: Selection destroys it when another takes its
    // place, the destructor at the end.
    zwlr_data_control_offer_v1* current = nullptr;
    std::vector<std::string> currentTypes;
    bool firstSelectionSeen = false;
    // Our own content while the compositor still takes it from us.
    zwlr_data_control_source_v1* source = nullptr;
    std::unique_ptr<ImageOffer> offer;
};

namespace
{

using Parts = DataControlClipboard::Parts;

void OfferType(void* data, zwlr_data_control_offer_v1* offer, const char* type)
{
    static_cast<Parts*>(data)->announced[offer].push_back(type);
}

constexpr zwlr_data_control_offer_v1_listener kOfferListener = { OfferType };

void DataOffer(void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer)
{
    auto* parts = static_cast<Parts*>(data);
    parts->announced[offer];
    // The types follow straight after this event, and libwayland drops events for an object
    // without a listener.
    zwlr_data_control_offer_v1_add_listener(offer, &kOfferListener, parts);
}

void Selection(void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer)
{
    auto* parts = static_cast<Parts*>(data);
    if (parts->current != nullptr && parts->current != offer)
        zwlr_data_control_offer_v1_destroy(parts->current);
    parts->current = offer;
    parts->currentTypes.clear();
    // An empty clipboard comes as a null offer, which is not in the map, so the type list stays
    // empty.
    if (auto it = parts->announced.find(offer); it != parts->announced.end()) {
        parts->currentTypes = std::move(it->second);
        parts->announced.erase(it);
    }
    // The selection as it was when we came, and our own writes coming back,
    // are no change by another application.
    const bool news = parts->firstSelectionSeen && parts->source == nullptr;
    // Set after news is worked out, so the first selection does not count. Cancelled clears
    // source, so a selection arriving after it does.
    parts->firstSelectionSeen = true;
    // Queued, so the handler runs later from the event loop and not in the middle of dispatching
    // Wayland events.
    if (news)
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [] { SessionClipboardChanged(); }, Qt::QueuedConnection);
}

void Finished(void* data, zwlr_data_control_device_v1* device)
{
    auto* parts = static_cast<Parts*>(data);
    zwlr_data_control_device_v1_destroy(device);
    parts->device = nullptr;
}

void PrimarySelection(void*, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer)
{
    if (offer != nullptr)
        zwlr_data_control_offer_v1_destroy(offer);
}

constexpr zwlr_data_control_device_v1_listener kDeviceListener
    = { DataOffer, Selection, Finished, PrimarySelection };

// Writes the encoded picture to the asking application on a thread of its
// own: a large picture goes out while the event loop goes on.
void SendBytes(QByteArray bytes, int fd)
{
    // The thread outlives this call, so it holds its own reference to the bytes and is the one to
    // close fd.
    std::thread([bytes, fd] {
        // A reader that goes away makes the write fail, not end the program.
        sigset_t pipeSignal;
        sigemptyset(&pipeSignal);
        sigaddset(&pipeSignal, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
        const char* at = bytes.constData();
        size_t left = static_cast<size_t>(bytes.size());
        while (left > 0) {
            // May take only part: if 65536 of 100000 bytes go, 34464 remain for the next round.
            const ssize_t n = write(fd, at, left);
            if (n <= 0)
                break;
            at += n;
            left -= static_cast<size_t>(n);
        }
        // The reader learns from the closed pipe that no more is coming.
        close(fd);
    }).detach();
}

void Send(void* data, zwlr_data_control_source_v1* source, const char* type, int fd)
{
    auto* parts = static_cast<Parts*>(data);
    // A request may still come for a source that Offer has replaced; closing fd unanswered ends
    // the reader's wait.
    if (source != parts->source || parts->offer == nullptr) {
        close(fd);
        return;
    }
    SendBytes(parts->offer->data(QString::fromUtf8(type)), fd);
}

void Cancelled(void* data, zwlr_data_control_source_v1* source)
{
    auto* parts = static_cast<Parts*>(data);
    // Offer stores the new source before the old one is cancelled, so an old source arriving here
    // must not clear the new content. It is destroyed either way.
    if (source == parts->source) {
        parts->source = nullptr;
        parts->offer.reset();
    }
    zwlr_data_control_source_v1_destroy(source);
}

constexpr zwlr_data_control_source_v1_listener kSourceListener = { Send, Cancelled };

} // namespace

std::unique_ptr<DataControlClipboard> DataControlClipboard::Create()
{
    const WaylandGlobals& wayland = Wayland();
    if (wayland.dataControl == nullptr || wayland.seat == nullptr)
        return nullptr;
    auto parts = std::make_unique<Parts>();
    parts->device = zwlr_data_control_manager_v1_get_data_device(wayland.dataControl, wayland.seat);
    zwlr_data_control_device_v1_add_listener(parts->device, &kDeviceListener, parts.get());
    // The first selection arrives now, before any change.
    wl_display_roundtrip(wayland.display);
    return std::unique_ptr<DataControlClipboard>(new DataControlClipboard(std::move(parts)));
}

DataControlClipboard::DataControlClipboard(std::unique_ptr<Parts> parts)
    : parts_(std::move(parts))
{
}

DataControlClipboard::~DataControlClipboard()
{
    if (parts_->current != nullptr)
        zwlr_data_control_offer_v1_destroy(parts_->current);
    for (auto& [offer, types] : parts_->announced)
        zwlr_data_control_offer_v1_destroy(offer);
    if (parts_->source != nullptr)
        zwlr_data_control_source_v1_destroy(parts_->source);
    if (parts_->device != nullptr)
        zwlr_data_control_device_v1_destroy(parts_->device);
    FlushWayland();
}

x11::SelectionTargets DataControlClipboard::Targets()
{
    x11::SelectionTargets targets;
    if (parts_->current == nullptr) {
        targets.status = x11::SelectionResult::NoOwner;
        return targets;
    }
    targets.status = x11::SelectionResult::Done;
    targets.names = parts_->currentTypes;
    return targets;
}

x11::SelectionResult DataControlClipboard::Read(const std::string& type, size_t maxBytes)
{
    x11::SelectionResult result;
    if (parts_->current == nullptr) {
        result.status = x11::SelectionResult::NoOwner;
        return result;
    }
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return result;
    zwlr_data_control_offer_v1_receive(parts_->current, type.c_str(), fds[1]);
    // libwayland sends a duplicate of the descriptor, so ours can go. Left open, it would keep
    // read from ever giving end of file.
    close(fds[1]);
    FlushWayland();
    // Stands if the wait runs out or poll or read fails; only end of file turns it into Done.
    result.status = x11::SelectionResult::Refused;
    std::vector<uint8_t>& data = result.data;
    uint8_t buffer[65536];
    for (;;) {
        pollfd p { fds[0], POLLIN, 0 };
        // The wait starts afresh for each piece, so a slow but steady answer may take longer than
        // 5 seconds in all.
        if (poll(&p, 1, kAnswerWaitMs) <= 0)
            break;
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n < 0)
            break;
        if (n == 0) {
            result.status = x11::SelectionResult::Done;
            break;
        }
        data.insert(data.end(), buffer, buffer + n);
        // Exactly maxBytes passes. With a limit of 100000 and full buffers, the second read makes
        // 131072 and stops the transfer.
        if (data.size() > maxBytes) {
            result.status = x11::SelectionResult::TooLarge;
            break;
        }
    }
    close(fds[0]);
    return result;
}

bool DataControlClipboard::Offer(const TBitmap& bitmap)
{
    const WaylandGlobals& wayland = Wayland();
    if (parts_->device == nullptr)
        return false;
    auto offer = std::make_unique<ImageOffer>(bitmap);
    zwlr_data_control_source_v1* source
        = zwlr_data_control_manager_v1_create_data_source(wayland.dataControl);
    zwlr_data_control_source_v1_add_listener(source, &kSourceListener, parts_.get());
    for (const QString& type : offer->formats())
        if (type.startsWith(QLatin1String("image/")))
            zwlr_data_control_source_v1_offer(source, type.toUtf8().constData());
    // The source we held before is cancelled by the compositor; until then
    // it is no longer ours to answer for.
    parts_->source = source;
    // Source and offer are both in place before the request goes out: the selection event it
    // brings back then finds source set and is not reported as a change.
    parts_->offer = std::move(offer);
    zwlr_data_control_device_v1_set_selection(parts_->device, source);
    FlushWayland();
    return true;
}

const ImageOffer* DataControlClipboard::Own() const
{
    // Null when the clipboard is not ours. The object is borrowed and goes when a later Offer
    // replaces it or Cancelled drops it.
    return parts_->offer.get();
}

} // namespace session
