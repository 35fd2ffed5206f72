// main-screenshot OUTPUT.png: starts the program's windows with its files in
// a temporary folder, pastes a sample picture as the main picture, shows the
// main window and saves its client area as a PNG file.
#include "app/Program.h"
#include "app/Unit11.h"
#include "persist/AppFiles.h"
#include "platform/imageformats/Registry.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <cmath>
#include <cstdio>

namespace
{

// A small landscape: sky, sun and hills.
TBitmap SamplePicture(int width, int height)
{
    TBitmap bitmap;
    // Three bytes a pixel, which the writes at 3 * x below rely on, in blue, green, red order.
    bitmap.SetPixelFormat(pf24bit);
    bitmap.SetSize(width, height);
    for (int y = 0; y < height; ++y) {
        uint8_t* row = bitmap.ScanLine(y);
        for (int x = 0; x < width; ++x) {
            // Rows count downwards, so a larger y is lower. The two waves keep the edge between
            // 0.49 and 0.75 of the height, rows 137 to 210 for a height of 280.
            const double hill = height * (0.62 + 0.08 * std::sin(x / 53.0) + 0.05 * std::sin(x / 17.0 + 1));
            const double sun = std::hypot(x - width * 0.78, y - height * 0.22);
            uint8_t r, g, b;
            if (y > hill) {
                r = 60;
                g = static_cast<uint8_t>(120 + (y - hill) * 0.3);
                b = 50;
            } else if (sun < height * 0.09) {
                r = 250;
                g = 215;
                b = 90;
            } else {
                r = static_cast<uint8_t>(120 + y * 0.3);
                g = static_cast<uint8_t>(170 + y * 0.2);
                b = 235;
            }
            row[3 * x] = b;
            row[3 * x + 1] = g;
            row[3 * x + 2] = r;
        }
    }
    return bitmap;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.png\n", argv[0]);
        return 2;
    }
    QApplication app(argc, argv);
    // Deletes its folder when main ends. It is declared before the application object and so
    // outlives it.
    QTemporaryDir files;
    // Has to precede CreateProgramWindows, so that the windows start with the temporary folder as
    // the program's place.
    SetProgramPathOverride(QDir(files.path()).filePath("vellumstamper").toStdString());
    RegisterImageFormats();
    TApplication application(nullptr);
    Application = &application;
    CreateProgramWindows();
    TPicture picture;
    picture.Bitmap() = SamplePicture(540, 280);
    Form1->Image1->Picture().Assign(&picture);
    Form1->Show();
    // Stays 1 if the event loop ends before the picture is saved.
    int status = 1;
    // The timer fires inside exec, which leaves the window 700 ms to be laid out and painted
    // before grab.
    QTimer::singleShot(700, [&] {
        const QPixmap shot = Form1->Widget()->grab();
        status = shot.save(QString::fromLocal8Bit(argv[1]), "PNG") ? 0 : 1;
        QApplication::quit();
    });
    QApplication::exec();
    // Done while QApplication still exists, since widgets need it. The global pointer is then
    // cleared before the local object it points to goes away.
    application.DestroyComponents();
    Application = nullptr;
    return status;
}
