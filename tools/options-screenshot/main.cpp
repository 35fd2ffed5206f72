// options-screenshot OUTPUT.png: creates the options window as the program
// does (its start rule reads the options file beside this tool, when there
// is one), shows it and saves its client area as a PNG file.
#include "app/Unit12.h"

#include <QApplication>
#include <QPixmap>
#include <QTimer>
#include <QWidget>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.png\n", argv[0]);
        return 2;
    }
    QApplication app(argc, argv);
    Application->SetTitle("Vellumstamper");
    Application->CreateForm(Form2);
    Form2->Show();
    int status = 1;
    // Once the window is on the screen and painted.
    QTimer::singleShot(500, [&] {
        const QPixmap picture = Form2->Widget()->grab();
        status = picture.save(QString::fromLocal8Bit(argv[1]), "PNG") ? 0 : 1;
        if (status != 0)
            std::fprintf(stderr, "cannot write %s\n", argv[1]);
        QApplication::quit();
    });
    QApplication::exec();
    Application->DestroyComponents(); // while Qt still runs
    return status;
}
