#pragma once

#include <vector>

namespace trellion::res {

struct MenuItemTemplate
{
    int command;
    const char* text;
};

// Menu 151: its first (and only) popup, the results list's context menu.
const std::vector<MenuItemTemplate>& copyMenuTemplate();

} // namespace trellion::res
