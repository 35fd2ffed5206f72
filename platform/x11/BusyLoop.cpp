#include "platform/x11/BusyLoop.h"

#include "platform/x11/X11Connection.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QMetaObject>
#include <QPointer>
#include <QWindow>

#include <xcb/xcb.h>

#include <X11/Xlib.h>

#include <thread>

namespace x11
{

namespace
{

// Holds the person's input off while installed. Close requests come from
// the window manager through the same path as input (Qt would hold them back
// with it), so they are caught here and carried out later.
class BusyGuard : public QObject, public QAbstractNativeEventFilter
{
public:
    explicit BusyGuard(std::function<void()> cancel)
        : cancel_(std::move(cancel))
    {
        QCoreApplication::instance()->installEventFilter(this);
        QCoreApplication::instance()->installNativeEventFilter(this); // the last one installed runs first
        if (Display* display = QtDisplay())
            root_ = RootOf(display);
    }
    ~BusyGuard() override
    {
        QCoreApplication::instance()->removeNativeEventFilter(this);
        QCoreApplication::instance()->removeEventFilter(this);
    }
    BusyGuard(const BusyGuard&) = delete;
    BusyGuard& operator=(const BusyGuard&) = delete;

    bool CloseRequested() const { return closing_ != nullptr; }

    // Closes the window whose close was held, from the event loop.
    void CloseLater() const
    {
        if (closing_ == nullptr)
            return;
        QMetaObject::invokeMethod(
            closing_.data(),
            [window = closing_] {
                if (window != nullptr)
                    window->close();
            },
            Qt::QueuedConnection);
    }

protected:
    bool eventFilter(QObject* target, QEvent* event) override
    {
        if (event->type() == QEvent::Close && event->spontaneous() && target->isWindowType()) {
            event->ignore();
            if (closing_ == nullptr) {
                closing_ = static_cast<QWindow*>(target);
                cancel_();
            }
            return true;
        }
        return event->isInputEvent();
    }

    // A hotkey press (a key event of the root window, where our grabs send
    // them) would start a round trip in the middle of this one; its release
    // goes on, so that keys waiting for it are not held for ever.
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override
    {
        if (eventType != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7F) != XCB_KEY_PRESS)
            return false;
        return reinterpret_cast<const xcb_key_press_event_t*>(event)->event == root_;
    }

private:
    std::function<void()> cancel_;
    QPointer<QWindow> closing_;
    unsigned long root_ = 0;
};

} // namespace

bool RunWhileBusy(const std::function<void()>& work, const std::function<void()>& cancel)
{
    if (QCoreApplication::instance() == nullptr) {
        work();
        return false;
    }
    BusyGuard guard(cancel);
    QEventLoop loop;
    bool finished = false;
    std::thread worker([&] {
        work();
        QMetaObject::invokeMethod(
            &loop,
            [&] {
                finished = true;
                loop.quit();
            },
            Qt::QueuedConnection);
    });
    while (!finished)
        loop.exec();
    worker.join();
    guard.CloseLater();
    return guard.CloseRequested();
}

} // namespace x11
