#pragma once

#include <QString>

namespace trellion::res {

// Where an image resource of the program (an id of resource_ids.h) is found: ":/res/id/<id>".
// The images themselves are listed, each under its id, in res/resources.qrc.
QString resourcePath(int id);

} // namespace trellion::res
