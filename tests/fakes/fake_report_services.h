#pragma once

#include "ui/platform/opener.h"
#include "ui/platform/save_dialog.h"

#include <QStringList>

namespace trellion::testing {

// Answers the Save dialog with a prepared choice (nothing = Cancel) and records the request.
class ScriptedSaveDialog final : public trellion::ui::SaveDialog
{
public:
    std::optional<trellion::ui::SaveChoice> answer;
    int asked = 0;
    std::string initialName;
    std::vector<std::string> typeLabels;

    std::optional<trellion::ui::SaveChoice>
    askSaveFileName(QWidget*, const std::string& name,
                    const std::vector<std::string>& labels) override
    {
        ++asked;
        initialName = name;
        typeLabels = labels;
        return answer;
    }
};

// Records what would have been opened, as "browser:<path>" or "editor:<path>".
class RecordingOpener final : public trellion::ui::Opener
{
public:
    QStringList opened;
    void OpenWithShell(const std::string& path) override
    {
        opened << QStringLiteral("browser:") + QString::fromStdString(path);
    }
    void openInTextEditor(const std::string& path) override
    {
        opened << QStringLiteral("editor:") + QString::fromStdString(path);
    }
};

} // namespace trellion::testing
