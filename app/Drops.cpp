#include "app/Drops.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

namespace
{

// What a drag offers: its first local file, else its image data.
TDrop Offered(const QMimeData* mime)
{
    TDrop offered;
    if (mime == nullptr)
        return offered;
    for (const QUrl& url : mime->urls())
        if (url.isLocalFile()) {
            offered.File = url.toLocalFile().toStdString();
            return offered;
        }
    if (mime->hasImage())
        offered.Image = qvariant_cast<QImage>(mime->imageData());
    return offered;
}

bool Empty(const TDrop& drop)
{
    return drop.File.empty() && drop.Image.isNull();
}

class DropFilter : public QObject
{
public:
    DropFilter(QWidget* widget, std::function<void(const TDrop&, QPoint)> onDrop)
        : QObject(widget)
        , onDrop_(std::move(onDrop))
    {
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::DragEnter: {
            auto* drag = static_cast<QDragEnterEvent*>(event);
            // Read as the drag comes in, and again at the drop: some sources
            // answer for their data at one moment and not at the other (seen
            // with Qt's own drags over XDND, both ways round).
            const QMimeData* mime = drag->mimeData();
            offers_ = mime != nullptr && (mime->hasUrls() || mime->hasImage());
            entered_ = offers_ ? Offered(mime) : TDrop {};
            return Accept(*drag);
        }
        case QEvent::DragMove:
            return Accept(*static_cast<QDragMoveEvent*>(event));
        case QEvent::DragLeave:
            entered_ = {};
            offers_ = false;
            return false;
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(event);
            TDrop dropped = Offered(drop->mimeData());
            if (Empty(dropped))
                dropped = entered_;
            entered_ = {};
            offers_ = false;
            if (Empty(dropped))
                return false;
            drop->setDropAction(Qt::CopyAction);
            drop->accept();
            onDrop_(dropped, drop->position().toPoint());
            return true;
        }
        default:
            return QObject::eventFilter(watched, event);
        }
    }

private:
    bool Accept(QDragMoveEvent& drag) const
    {
        if (!offers_)
            return false;
        drag.setDropAction(Qt::CopyAction);
        drag.accept();
        return true;
    }

    std::function<void(const TDrop&, QPoint)> onDrop_;
    bool offers_ = false; // files or image data, by the drag's formats
    TDrop entered_; // what the drag held as it came in, when it could be read
};

} // namespace

void AcceptDrops(QWidget* widget, std::function<void(const TDrop&, QPoint)> onDrop)
{
    widget->setAcceptDrops(true);
    widget->installEventFilter(new DropFilter(widget, std::move(onDrop)));
}
