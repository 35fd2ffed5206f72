/*
 * Watches the native xcb events for the destruction of one window and runs a callback the first
 * time it sees it. The window's id is taken once, when the filter is built, and each destroy event
 * is compared with it. The widget's own state then tells a foreign destruction from Qt's own, and
 * every event is passed on for Qt to handle.
 */
#include "platform/x11/WindowGone.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QPointer>
#include <QWidget>

#include <xcb/xcb.h>

namespace
{

class DestroyFilter : public QAbstractNativeEventFilter
{
public:
    DestroyFilter(QWidget* window, std::function<void()> gone)
        : window_(window)
        , id_(window->winId())
        , gone_(std::move(gone))
    {
    }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override
    {
        if (eventType != "xcb_generic_event_t" || !gone_)
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        // The top bit only marks an event sent through SendEvent, so it is masked off before the
        // type is compared.
        if ((event->response_type & 0x7F) != XCB_DESTROY_NOTIFY)
            return false;
        const auto* destroyed = reinterpret_cast<const xcb_destroy_notify_event_t*>(event);
        // Our own teardown destroys the window after Qt let go of its id.
        if (destroyed->window != id_ || window_.isNull() || !window_->testAttribute(Qt::WA_WState_Created))
            return false;
        // Emptied before the call, so an event that arrives while the callback runs cannot call it
        // again.
        auto gone = std::move(gone_);
        gone_ = nullptr;
        gone();
        return false;
    }

private:
    QPointer<QWidget> window_;
    WId id_;
    std::function<void()> gone_;
};

} // namespace

void WhenWindowDestroyed(QWidget* window, std::function<void()> gone)
{
    // Lives as long as the application: one per program run.
    auto* filter = new DestroyFilter(window, std::move(gone));
    QCoreApplication::instance()->installNativeEventFilter(filter);
}
