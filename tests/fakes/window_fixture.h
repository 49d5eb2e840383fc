#pragma once

#include "fakes/fake_services.h"
#include "ui/main_window.h"

#include <QStringList>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace trellion::testing {

// One usable adapter at address, its /24's .1 as the gateway.
inline std::vector<platform::AdapterRecord> oneAdapter(const std::string& address)
{
    return {adapter(2, address, "255.255.255.0", address.substr(0, address.rfind('.')) + ".1")};
}

// The main window over fake services, on a machine called "labhost" with the given adapter
// table. The window is made by start(), so a test can prepare the fakes first.
struct WindowFixture
{
    FakeServices fakes;
    std::unique_ptr<ui::MainWindow> dialog;

    explicit WindowFixture(
        std::optional<std::vector<platform::AdapterRecord>> table = oneAdapter("192.168.1.37"))
    {
        fakes.adapters.table = std::move(table);
        fakes.hostNames.name = "labhost";
    }
    // Makes the window and runs its start-up; false when the start-up refused.
    bool start()
    {
        dialog = std::make_unique<ui::MainWindow>(fakes.services());
        return dialog->initialise();
    }
    // One column of the results list, top to bottom.
    QStringList column(int index) const
    {
        QStringList texts;
        for (int row = 0; row < dialog->ResultsList->itemCount(); ++row) {
            texts << dialog->ResultsList->itemText(row, index);
        }
        return texts;
    }
};

} // namespace trellion::testing
