#include "app/Drops.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

namespace
{

std::string FirstLocalFile(const QMimeData& mime)
{
    for (const QUrl& url : mime.urls())
        if (url.isLocalFile())
            return url.toLocalFile().toStdString();
    return {};
}

bool Takes(const QMimeData* mime)
{
    return mime != nullptr && (!FirstLocalFile(*mime).empty() || mime->hasImage());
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
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto* drag = static_cast<QDragMoveEvent*>(event);
            if (!Takes(drag->mimeData()))
                return false;
            drag->setDropAction(Qt::CopyAction);
            drag->accept();
            return true;
        }
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(event);
            if (!Takes(drop->mimeData()))
                return false;
            TDrop dropped;
            dropped.File = FirstLocalFile(*drop->mimeData());
            if (dropped.File.empty())
                dropped.Image = qvariant_cast<QImage>(drop->mimeData()->imageData());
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
    std::function<void(const TDrop&, QPoint)> onDrop_;
};

} // namespace

void AcceptDrops(QWidget* widget, std::function<void(const TDrop&, QPoint)> onDrop)
{
    widget->setAcceptDrops(true);
    widget->installEventFilter(new DropFilter(widget, std::move(onDrop)));
}
