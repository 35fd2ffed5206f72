#include "app/PictureFiles.h"

#include "components/PicPanel.h"
#include "platform/core/Exception.h"
#include "platform/core/SysUtils.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Bitmap24.h"
#include "platform/graphics/Canvas.h"
#include "platform/graphics/Picture.h"

#include <QImage>

#include <memory>

void LoadPictureFile(TPicture& picture, const std::string& fileName)
{
    picture.LoadFromFile(fileName);
    // JPEG images, icons and metafiles become bitmaps at once, so the
    // windows show them and every operation works on them.
    if (!IsBitmap(picture.Graphic()))
        TPicPanel::PictureToBitmap24(picture);
    DrawAlphaOverWhite(picture);
}

void FailNamingFile(const std::string& fileName, const std::string& what, const std::string& reason)
{
    throw Exception(Format("\"%s\" %s: %s", fileName.c_str(), what.c_str(), reason.c_str()));
}
