/*
 * Works KolourPaint from outside by key presses and learns the result from its window title and
 * the clipboard. Failures come back as false or a null image.
 */
#include "KolourPaint.h"

bool HaveKolourPaint()
{
    return HavePrograms({ "kolourpaint" });
}

KolourPaint::KolourPaint(const std::string& picture, const std::string& home)
    : OtherProgram("kolourpaint", "kolourpaint", { QString::fromStdString(picture) }, home)
{
}

bool KolourPaint::SelectAll(x11test::OtherClient& person)
{
    return person.Press(x11test::CtrlTap('A'));
}

bool KolourPaint::WaitUntilModified(x11test::OtherClient& person, int timeoutMs)
{
    return x11test::WaitUntil(
        [&] { return person.WindowTitle(window_).find(" * ") != std::string::npos; }, timeoutMs);
}

QImage KolourPaint::CopyPicture(x11test::OtherClient& person, int timeoutMs)
{
    // Noted before the keys are pressed, so that a clipboard another program already holds is not
    // mistaken for this copy.
    const unsigned long before = person.ClipboardOwner();
    if (!SelectAll(person) || !person.Press(x11test::CtrlTap('C')))
        return {};
    if (!x11test::WaitUntil(
            [&] {
                const unsigned long owner = person.ClipboardOwner();
                return owner != 0 && owner != before;
            },
            timeoutMs))
        return {};
    const QByteArray png
        = x11test::RunToEnd("xclip", { "-selection", "clipboard", "-t", "image/png", "-o" }, timeoutMs);
    // Bytes that are no PNG, or none at all, give a null image here too.
    return QImage::fromData(png, "PNG");
}
