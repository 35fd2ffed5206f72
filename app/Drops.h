// Files and image data dropped on a window from other programs (XDND, through
// Qt): a file manager's files, a browser's or an image viewer's picture.
#pragma once

#include <QImage>
#include <QPoint>

#include <functional>
#include <string>

class QWidget;

struct TDrop {
    std::string File; // the first local file dropped; empty when image data came instead
    QImage Image; // the dropped image data, when no file came
};

// Makes `widget` take drops of local files and of image data; each drop goes
// to `onDrop` with where it landed, in the widget's coordinates.
void AcceptDrops(QWidget* widget, std::function<void(const TDrop&, QPoint)> onDrop);
