// dragsource
//
// A window at the top-left of the screen; a press and a move of the mouse on
// it start a drag of a file (as a file manager offers it, text/uri-list) or
// of a picture's data (as a browser offers an image). What it drags comes on
// standard input, a line each: "file PATH" or "image PATH", answered with
// "set". Prints "ready WINDOW-ID" once shown, then "dragged ACTION" when a
// drag ended (copy, move, ignore). One process serves every drag of a test,
// as a file manager stays open between drags.
#include <QApplication>
#include <QDrag>
#include <QImage>
#include <QMimeData>
#include <QMouseEvent>
#include <QSocketNotifier>
#include <QUrl>
#include <QWidget>

#include <cstdio>
#include <iostream>
#include <string>

#include <unistd.h>

namespace
{

class Source : public QWidget
{
public:
    Source()
    {
        setWindowTitle("dragsource");
        setFixedSize(160, 120);
    }
    void Set(QString file, bool asImage)
    {
        file_ = std::move(file);
        asImage_ = asImage;
    }

protected:
    void mousePressEvent(QMouseEvent* event) override { pressed_ = event->position().toPoint(); }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        if (file_.isEmpty() || !(event->buttons() & Qt::LeftButton)
            || (event->position().toPoint() - pressed_).manhattanLength() < QApplication::startDragDistance())
            return;
        auto* mime = new QMimeData;
        if (asImage_)
            mime->setImageData(QImage(file_));
        else
            mime->setUrls({ QUrl::fromLocalFile(file_) });
        QDrag drag(this);
        drag.setMimeData(mime);
        const Qt::DropAction action = drag.exec(Qt::CopyAction);
        std::printf("dragged %s\n",
            action == Qt::CopyAction       ? "copy"
                : action == Qt::MoveAction ? "move"
                                           : "ignore");
        std::fflush(stdout);
    }
    void showEvent(QShowEvent*) override
    {
        std::printf("ready %llu\n", static_cast<unsigned long long>(winId()));
        std::fflush(stdout);
    }

private:
    QString file_;
    bool asImage_ = false;
    QPoint pressed_;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    Source source;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        std::string line;
        if (!std::getline(std::cin, line)) {
            app.quit();
            return;
        }
        const auto space = line.find(' ');
        const std::string kind = line.substr(0, space);
        source.Set(QString::fromStdString(space == std::string::npos ? "" : line.substr(space + 1)),
            kind == "image");
        std::printf("set\n");
        std::fflush(stdout);
    });
    source.move(0, 0);
    source.show();
    return app.exec();
}
