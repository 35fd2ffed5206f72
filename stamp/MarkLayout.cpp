#include "stamp/MarkLayout.h"

#include "platform/core/Exception.h"
#include "platform/core/SysUtils.h"

#include <algorithm>
#include <cmath>

namespace
{

bool Inside(const TMarkLayout& l, int width, int height)
{
    return l.X >= 0 && l.Y >= 0 && int64_t { l.X } + l.Width <= width && int64_t { l.Y } + l.Height <= height;
}

// The top-left corner for a mark placed by the panel's size. No window
// here: the whole picture counts as shown.
void Place(TMarkLayout& l, const TStampOptions& options, const TStampPanel& panel, int width, int height)
{
    const auto place = StampPlacement(options, width, height, panel, { width, height, 0, 0 });
    if (!place)
        throw Exception("no position is chosen; give --position");
    l.X = place->X;
    l.Y = place->Y;
}

// The same for a mark placed by its own size on the picture.
void PlaceBySize(TMarkLayout& l, const TStampOptions& options, TStampPanel panel, int width, int height)
{
    panel.Width = l.Width;
    panel.Height = l.Height;
    Place(l, options, panel, width, height);
}

// The largest size with the mark's proportions inside availWidth x
// availHeight, in whole numbers (rounded down) so it never spills over.
void ShrinkInto(TMarkLayout& l, int64_t availWidth, int64_t availHeight)
{
    const int64_t w = l.Width, h = l.Height;
    if (availWidth * h <= availHeight * w) {
        l.Width = static_cast<int>(availWidth);
        l.Height = static_cast<int>(std::max<int64_t>(1, h * availWidth / w));
    } else {
        l.Height = static_cast<int>(availHeight);
        l.Width = static_cast<int>(std::max<int64_t>(1, w * availHeight / h));
    }
    l.Shrunk = true;
}

// Tiles cover the picture in a grid centred on it, so the cut tiles at
// opposite edges are cut alike.
void LayTiles(TMarkLayout& l, int spacing, int width, int height)
{
    l.StepX = l.Width + spacing;
    l.StepY = l.Height + spacing;
    const int64_t across = (int64_t { width } + spacing + l.StepX - 1) / l.StepX;
    const int64_t down = (int64_t { height } + spacing + l.StepY - 1) / l.StepY;
    l.X = static_cast<int>((width - (across * l.StepX - spacing)) / 2);
    l.Y = static_cast<int>((height - (down * l.StepY - spacing)) / 2);
}

} // namespace

TMarkLayout LayoutMark(const TStampOptions& options, const TStampPanel& panel, int markWidth, int markHeight,
    int width, int height, const TLayoutRules& rules)
{
    TMarkLayout l;
    l.Width = markWidth;
    l.Height = markHeight;
    if (rules.Scale) {
        l.Width = std::max(1, static_cast<int>(std::lround(width * *rules.Scale / 100.0)));
        l.Height = std::max(
            1, static_cast<int>(std::lround(static_cast<double>(markHeight) * l.Width / markWidth)));
        CheckBitmapSize(l.Width, l.Height);
    }
    if (rules.Tile) {
        if (l.Width > width || l.Height > height) {
            if (!rules.Fit)
                throw Exception(Format("the watermark (%d x %d) is larger than the picture (%d x %d)",
                    l.Width, l.Height, width, height));
            ShrinkInto(l, width, height);
        }
        LayTiles(l, rules.Spacing.value_or(l.Height), width, height);
        return l;
    }
    // At its own size the mark is placed by its panel, as the desktop program does.
    if (rules.Scale)
        PlaceBySize(l, options, panel, width, height);
    else
        Place(l, options, panel, width, height);
    if (Inside(l, width, height))
        return l;
    if (!rules.Fit)
        throw Exception(Format("the watermark (%d x %d at %d, %d) does not fit in the picture (%d x %d)",
            l.Width, l.Height, l.X, l.Y, width, height));
    int64_t availWidth = 0, availHeight = 0;
    if (options.Position == 0) {
        if (l.X < 0 || l.Y < 0 || l.X >= width || l.Y >= height) {
            // Its place lies outside the picture (a picture smaller than
            // the panel's place): it goes as near to it as it fits.
            if (l.Width > width || l.Height > height)
                ShrinkInto(l, width, height);
            l.X = std::clamp(l.X, 0, width - l.Width);
            l.Y = std::clamp(l.Y, 0, height - l.Height);
            l.Moved = true;
            return l;
        }
        // Shrunk where it stands: its corner stays.
        availWidth = width - l.X;
        availHeight = height - l.Y;
    } else {
        availWidth = width - 2 * int64_t { options.Margin };
        availHeight = height - 2 * int64_t { options.Margin };
        if (availWidth < 1 || availHeight < 1)
            throw Exception(
                Format("the margins (%d pixels) leave no room for the watermark in the picture (%d x %d)",
                    options.Margin, width, height));
    }
    ShrinkInto(l, availWidth, availHeight);
    PlaceBySize(l, options, panel, width, height);
    return l;
}

std::string DescribeLayout(const TMarkLayout& l)
{
    if (l.StepX > 0)
        return Format(
            "%d x %d tiled every %d x %d from %d, %d", l.Width, l.Height, l.StepX, l.StepY, l.X, l.Y);
    return Format("%d x %d at %d, %d", l.Width, l.Height, l.X, l.Y);
}

std::string DescribeFitting(const TMarkLayout& l)
{
    return l.Shrunk && l.Moved ? "shrunk and moved" : l.Shrunk ? "shrunk" : l.Moved ? "moved" : "";
}
