#pragma once

#include <QString>

namespace trellion::ui {

// Asks the desktop to open a web address. Failures are silent: the user simply sees nothing.
class UrlOpener
{
public:
    virtual ~UrlOpener() = default;
    virtual void open(const QString& url) = 0;
};

// The desktop's default handler (xdg-open here).
UrlOpener& systemUrlOpener();

} // namespace trellion::ui
