#include "ui/platform/opener.h"

#include <QDesktopServices>
#include <QProcess>
#include <QUrl>

// After Qt: GIO names a struct member "signals", which Qt's keywords would break.
#include <gio/gio.h>

using namespace Qt::StringLiterals;

namespace trellion::ui {
namespace {

// The application the desktop has for text/plain (the user's choice in mimeapps.list, else
// the first installed one). GIO expands its Exec line into an argument list and starts it
// without a shell.
bool launchTextPlainApplication(const std::string& path)
{
    GAppInfo* application = g_app_info_get_default_for_type("text/plain", FALSE);
    if (application == nullptr) {
        return false;
    }
    GFile* file = g_file_new_for_path(path.c_str());
    GList* files = g_list_append(nullptr, file);
    GError* error = nullptr;
    const bool launched = g_app_info_launch(application, files, nullptr, &error) != FALSE;
    g_clear_error(&error);
    g_list_free(files);
    g_object_unref(file);
    g_object_unref(application);
    return launched;
}

class DesktopOpener final : public Opener
{
public:
    void OpenWithShell(const std::string& path) override
    {
        QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
    }

    void openInTextEditor(const std::string& path) override
    {
        if (!launchTextPlainApplication(path)) {
            QProcess::startDetached(u"xdg-open"_s, {QString::fromStdString(path)});
        }
    }
};

} // namespace

Opener& systemOpener()
{
    static DesktopOpener opener;
    return opener;
}

} // namespace trellion::ui
