#pragma once

#include <memory>

class QApplication;

namespace trellion::ui {

// Ends the process at once, once the window has gone: workers still inside a bounded ARP
// wait, a name lookup or an HTTP request are neither waited for nor have static destructors
// run under their feet. A clipboard this process holds is first handed to the desktop's
// clipboard manager, so that a copied address can still be pasted afterwards.
[[noreturn]] void endProcess(std::unique_ptr<QApplication> application, int exitCode);

} // namespace trellion::ui
