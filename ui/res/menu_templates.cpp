#include "ui/res/menu_templates.h"

#include "ui/res/resource_ids.h"

namespace trellion::res {

const std::vector<MenuItemTemplate>& copyMenuTemplate()
{
    static const std::vector<MenuItemTemplate> items{
        {CommandCopyIpAddress, "Copy IP Address"},
    };
    return items;
}

} // namespace trellion::res
