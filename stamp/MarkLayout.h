// Where and how large the watermark goes on one picture: at its own size or
// as a share of the picture's width, shrunk when it would not fit, or
// repeated across the whole picture.
#pragma once

#include "stamp/Stamp.h"

#include <optional>
#include <string>

struct TLayoutRules {
    std::optional<double> Scale; // the mark's width in percent of the picture's
    bool Fit = true; // shrink a mark that does not fit, instead of refusing the picture
    bool Tile = false;
    std::optional<int> Spacing; // between tiles, in pixels (default: the mark's height)
};

struct TMarkLayout {
    int Width = 0; // the mark's size on this picture
    int Height = 0;
    int X = 0; // its top-left corner; tiled, the first tile's
    int Y = 0;
    int StepX = 0; // tiled: from one tile to the next; 0 for a single mark
    int StepY = 0;
    bool Shrunk = false; // made smaller than asked, to fit
    bool Moved = false; // "current" place outside the picture: moved in as far as needed
};

// `options` hold the margin in pixels for this picture; `panel` the
// watermark's place and the size it is placed by, `markWidth` x
// `markHeight` its picture's size. Raises with the reason when the mark
// cannot be placed (or does not fit and rules.Fit is off).
TMarkLayout LayoutMark(const TStampOptions& options, const TStampPanel& panel, int markWidth, int markHeight,
    int width, int height, const TLayoutRules& rules);

// "75 x 17 at 215, 198", or "75 x 17 tiled every 85 x 27 from -3, -1".
std::string DescribeLayout(const TMarkLayout& layout);
// What was done to make it fit ("shrunk", "moved", "shrunk and moved"), or "".
std::string DescribeFitting(const TMarkLayout& layout);
