/*
 * Turns colour values into displayable RGB and into identifier names and back, using two fixed
 * tables. ColorToRGB looks system colours up by index, while the two name functions search one
 * list of pairs from the top and compare unresolved values. Nothing here changes after start-up,
 * so the calls may come in any order.
 */
#include "platform/graphics/Color.h"

#include "platform/core/SysUtils.h"

#include <array>
#include <utility>

namespace
{
// Keep the count equal to the number of rows: a larger one would leave pairs with a null name at
// the end, which IdentToColor would hand to SameText.
const std::array<std::pair<TColor, const char*>, 45> kColorNames { {
    { clBlack, "clBlack" },
    { clMaroon, "clMaroon" },
    { clGreen, "clGreen" },
    { clOlive, "clOlive" },
    { clNavy, "clNavy" },
    { clPurple, "clPurple" },
    { clTeal, "clTeal" },
    { clGray, "clGray" },
    { clSilver, "clSilver" },
    { clRed, "clRed" },
    { clLime, "clLime" },
    { clYellow, "clYellow" },
    { clBlue, "clBlue" },
    { clFuchsia, "clFuchsia" },
    { clAqua, "clAqua" },
    { clWhite, "clWhite" },
    { clMoneyGreen, "clMoneyGreen" },
    { clSkyBlue, "clSkyBlue" },
    { clCream, "clCream" },
    { clMedGray, "clMedGray" },
    { clScrollBar, "clScrollBar" },
    { clBackground, "clBackground" },
    { clActiveCaption, "clActiveCaption" },
    { clInactiveCaption, "clInactiveCaption" },
    { clMenu, "clMenu" },
    { clWindow, "clWindow" },
    { clWindowFrame, "clWindowFrame" },
    { clMenuText, "clMenuText" },
    { clWindowText, "clWindowText" },
    { clCaptionText, "clCaptionText" },
    { clActiveBorder, "clActiveBorder" },
    { clInactiveBorder, "clInactiveBorder" },
    { clAppWorkSpace, "clAppWorkSpace" },
    { clHighlight, "clHighlight" },
    { clHighlightText, "clHighlightText" },
    { clBtnFace, "clBtnFace" },
    { clBtnShadow, "clBtnShadow" },
    { clGrayText, "clGrayText" },
    { clBtnText, "clBtnText" },
    { clInactiveCaptionText, "clInactiveCaptionText" },
    { clBtnHighlight, "clBtnHighlight" },
    { cl3DDkShadow, "cl3DDkShadow" },
    { cl3DLight, "cl3DLight" },
    { clInfoText, "clInfoText" },
    { clInfoBk, "clInfoBk" },
} };

// The classic Windows scheme, so the program looks the same on every desktop.
const std::array<TColor, 25> kSystemColors {
    0xC8C8C8,
    0x808000,
    0x6A240A,
    0x808080,
    0xC0C0C0,
    0xFFFFFF,
    0x000000,
    0x000000,
    0x000000,
    0xFFFFFF,
    0xC0C0C0,
    0xC0C0C0,
    0x808080,
    0x6A240A,
    0xFFFFFF,
    0xC0C0C0,
    0x808080,
    0x808080,
    0x000000,
    0xC0C0C0,
    0xFFFFFF,
    0x404040,
    0xE0E0E0,
    0x000000,
    0xE1FFFF,
};
} // namespace

TColor ColorToRGB(TColor color)
{
    const auto bits = static_cast<uint32_t>(color);
    // clNoColor is -1, so its top byte is 0xFF too; without the exception it would be taken as
    // index 255 and turn black.
    if ((bits & 0xFF000000u) == 0xFF000000u && color != clNoColor) {
        const uint32_t index = bits & 0xFF;
        // For example clHighlight, 0xFF00000D, has index 13 and gives 0x6A240A. An index of 25 or
        // more gives black.
        return index < kSystemColors.size() ? kSystemColors[index] : clBlack;
    }
    return color;
}

std::optional<std::string> ColorToIdent(TColor color)
{
    // The value is compared as it stands, so clBtnFace keeps its own name although it shows as the
    // same 0xC0C0C0 as clSilver. A colour not in the table, clNoColor included, has no name.
    for (const auto& [value, name] : kColorNames)
        if (value == color)
            return std::string(name);
    return std::nullopt;
}

std::optional<TColor> IdentToColor(const std::string& ident)
{
    for (const auto& [value, name] : kColorNames)
        if (SameText(ident, name))
            return value;
    return std::nullopt;
}
