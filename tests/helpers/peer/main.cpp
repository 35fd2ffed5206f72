// peer: "the other application" of the desktop tests.
//
//   peer [--image FILE] [--out FILE] [--title TEXT]
//
// Shows a window holding a picture (FILE, or a small built-in pattern) and
// takes the keyboard focus. Ctrl+C puts the picture on the clipboard; Ctrl+V
// takes the clipboard's picture, shows it and saves it as PNG to --out.
// The same happens for the lines "copy" and "paste" on standard input;
// "copytext TEXT" puts text on the clipboard, "quit" (or the end of standard
// input) ends the program. Each step is reported as one line on standard
// output:
//   ready                 the window has the keyboard focus
//   copied W H            the picture is on the clipboard
//   copiedtext            the text is on the clipboard
//   pasted W H            the clipboard's picture was taken (and saved)
//   pasted none           the clipboard held no picture
//   error TEXT            the picture could not be read or saved
#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QPixmap>
#include <QSocketNotifier>
#include <QWindow>

#include <cstdio>
#include <string>
#include <unistd.h>

namespace
{

void Report(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

QImage BuiltInPicture()
{
    QImage image(64, 48, QImage::Format_RGB888);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(x * 4, y * 5, (x + y) * 2));
    return image;
}

class PeerWindow : public QLabel
{
public:
    PeerWindow(QImage picture, QString out)
        : picture_(std::move(picture))
        , out_(std::move(out))
    {
        setFocusPolicy(Qt::StrongFocus);
        Show();
    }

    void Copy()
    {
        QGuiApplication::clipboard()->setImage(picture_);
        Report("copied " + std::to_string(picture_.width()) + " " + std::to_string(picture_.height()));
    }

    void CopyText(const QString& text)
    {
        QGuiApplication::clipboard()->setText(text);
        Report("copiedtext");
    }

    void Paste()
    {
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        if (data == nullptr || !data->hasImage()) {
            Report("pasted none");
            return;
        }
        const QImage image = qvariant_cast<QImage>(data->imageData());
        if (image.isNull()) {
            Report("error the clipboard's picture cannot be read");
            return;
        }
        picture_ = image;
        Show();
        if (!out_.isEmpty() && !picture_.save(out_, "PNG")) {
            Report("error cannot write " + out_.toStdString());
            return;
        }
        Report("pasted " + std::to_string(image.width()) + " " + std::to_string(image.height()));
    }

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->matches(QKeySequence::Copy))
            Copy();
        else if (event->matches(QKeySequence::Paste))
            Paste();
        else
            QLabel::keyPressEvent(event);
    }

private:
    void Show()
    {
        setPixmap(QPixmap::fromImage(picture_));
        resize(std::max(picture_.width(), 120), std::max(picture_.height(), 80));
    }

    QImage picture_;
    QString out_;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QString imageFile, outFile, title = "peer";
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == "--image")
            imageFile = args[i + 1];
        else if (args[i] == "--out")
            outFile = args[i + 1];
        else if (args[i] == "--title")
            title = args[i + 1];
    }
    QImage picture = imageFile.isEmpty() ? BuiltInPicture() : QImage(imageFile);
    if (picture.isNull()) {
        Report("error cannot read " + imageFile.toStdString());
        return 1;
    }

    PeerWindow window(picture, outFile);
    window.setWindowTitle(title);
    window.move(0, 0);
    window.show();
    window.activateWindow();
    bool ready = false;
    QObject::connect(&app, &QGuiApplication::focusWindowChanged, &window, [&](QWindow* focus) {
        if (!ready && focus != nullptr && focus == window.windowHandle()) {
            ready = true;
            Report("ready");
        }
    });

    std::string pending;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &window, [&] {
        char buffer[4096];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            input.setEnabled(false);
            app.quit();
            return;
        }
        pending.append(buffer, static_cast<size_t>(n));
        for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
            const std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (line == "copy")
                window.Copy();
            else if (line == "paste")
                window.Paste();
            else if (line.rfind("copytext ", 0) == 0)
                window.CopyText(QString::fromStdString(line.substr(9)));
            else if (line == "quit")
                app.quit();
        }
    });
    return app.exec();
}
