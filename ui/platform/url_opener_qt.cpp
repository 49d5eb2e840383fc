#include "ui/platform/url_opener.h"

#include <QDesktopServices>
#include <QUrl>

namespace trellion::ui {
namespace {

class DesktopUrlOpener final : public UrlOpener
{
public:
    void open(const QString& url) override
    {
        const QUrl target(url, QUrl::StrictMode);
        if (target.isValid() && !target.isEmpty()) {
            QDesktopServices::openUrl(target);
        }
    }
};

} // namespace

UrlOpener& systemUrlOpener()
{
    static DesktopUrlOpener opener;
    return opener;
}

} // namespace trellion::ui
