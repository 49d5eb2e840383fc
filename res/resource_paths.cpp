#include "res/resource_paths.h"

#include <mutex>

using namespace Qt::StringLiterals;

// The images are compiled into a static library, whose resource registration the linker
// would drop unless something refers to it; Q_INIT_RESOURCE must be used outside any
// namespace.
static void registerImageResources()
{
    Q_INIT_RESOURCE(resources);
}

namespace trellion::res {

QString resourcePath(int id)
{
    static std::once_flag registered;
    std::call_once(registered, registerImageResources);
    return u":/res/id/%1"_s.arg(id);
}

} // namespace trellion::res
