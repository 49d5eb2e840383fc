#pragma once

#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace trellion::ui {

struct SaveChoice
{
    std::string path;  // full path as chosen, '/' separated
    int typeIndex = 0; // 1-based position of the chosen entry in the type list
};

// The modal Save dialog owned by a window.
class SaveDialog
{
public:
    virtual ~SaveDialog() = default;
    // Offers `initialName` with the first type selected and never asks before replacing an
    // existing file. Nothing when the user cancels.
    virtual std::optional<SaveChoice>
    askSaveFileName(QWidget* owner, const std::string& initialName,
                    const std::vector<std::string>& typeLabels) = 0;
};

SaveDialog& systemSaveDialog();

} // namespace trellion::ui
