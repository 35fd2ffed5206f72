// Points and rectangles with the platform's conventions: a rectangle holds
// Left and Top and excludes Right and Bottom.
#pragma once

struct TPoint {
    int X = 0;
    int Y = 0;
    bool operator==(const TPoint&) const = default;
};

struct TRect {
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;

    int Width() const { return Right - Left; }
    int Height() const { return Bottom - Top; }
    bool Contains(TPoint p) const { return p.X >= Left && p.X < Right && p.Y >= Top && p.Y < Bottom; }
    bool operator==(const TRect&) const = default;
};

inline TRect Rect(int left, int top, int right, int bottom)
{
    return TRect { left, top, right, bottom };
}
inline TRect Bounds(int left, int top, int width, int height)
{
    return TRect { left, top, left + width, top + height };
}

// Whether p lies in r (left and top included, right and bottom excluded).
inline bool PtInRect(const TRect& r, TPoint p)
{
    return r.Contains(p);
}
