// The pixels of a line one pixel wide, as every drawing of such lines
// finds them, whatever it draws on.
#pragma once

#include "platform/graphics/Types.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

// Bresenham from `from`, stopping before `to`, clipped to a width x height
// picture: run(y, x0, x1) for each piece inside it, x0 <= x1 inclusive.
template <typename Run> void WalkLine(TPoint from, TPoint to, int width, int height, Run run)
{
    const int64_t dx = std::llabs(int64_t { to.X } - from.X);
    const int64_t dy = std::llabs(int64_t { to.Y } - from.Y);
    if (width <= 0 || height <= 0 || (dx == 0 && dy == 0))
        return;
    const int sx = from.X < to.X ? 1 : -1;
    const int sy = from.Y < to.Y ? 1 : -1;
    int64_t px = from.X, py = from.Y;
    if (dy == 0) { // horizontal: one run
        const int64_t lastX = int64_t { to.X } - sx;
        const int64_t x0 = std::max<int64_t>(std::min(px, lastX), 0);
        const int64_t x1 = std::min<int64_t>(std::max(px, lastX), width - 1);
        if (py >= 0 && py < height && x0 <= x1)
            run(static_cast<int>(py), static_cast<int>(x0), static_cast<int>(x1));
        return;
    }
    const int64_t steps = std::max(dx, dy);
    int64_t error = (dx > dy ? dx : -dy) / 2;
    for (int64_t i = 0; i < steps; ++i) {
        if (px >= 0 && py >= 0 && px < width && py < height)
            run(static_cast<int>(py), static_cast<int>(px), static_cast<int>(px));
        const int64_t e = error;
        if (e > -dx) {
            error -= dy;
            px += sx;
        }
        if (e < dy) {
            error += dx;
            py += sy;
        }
    }
}
