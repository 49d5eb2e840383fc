#pragma once

#include <span>

namespace trellion::ui {

// Item kinds a dialog template can hold.
enum class ItemKind
{
    PushButton,
    RadioButton,
    StaticText,
    ListView,
    Picture,
    GroupBox,
    BlackRect,
    EtchedLine,
    IpAddress,
};

// Style bits that change behaviour or alignment.
enum ItemStyle : unsigned
{
    NoStyle = 0,
    TabStop = 1u << 0,
    Group = 1u << 1,
    RightAligned = 1u << 2,
    DefaultButton = 1u << 3,
    NoPrefix = 1u << 4,
};

inline constexpr int NoId = -1;

struct TemplateItem
{
    int id;
    ItemKind kind;
    unsigned style;
    const char* text;
    int x, y, width, height; // dialog units
    int resource;            // bitmap of a picture item, 0 for none
};

struct DialogTemplate
{
    int id;
    const char* caption; // empty: set by the dialog
    int width, height;   // dialog units
    std::span<const TemplateItem> items;
};

const DialogTemplate& mainDialogTemplate();  // 102
const DialogTemplate& aboutDialogTemplate(); // 100

// Dialog units to pixels with the fixed base units 6 x 13 at 96 DPI, rounded as MulDiv does.
int dluToPixelsX(int x);
int dluToPixelsY(int y);

struct PixelRect
{
    int x, y, width, height;
};
PixelRect dluRectToPixels(int x, int y, int width, int height);

} // namespace trellion::ui
