#pragma once

#include <string>

#include "commands/dispatcher.h"

namespace quorvelle::transfer {

// `export_data_file`: inline, with the `AppState` (key "state"). Under the store guard the idle lock and
// the privacy lock's export check, then the open data space's transfer file; replies its path.
[[nodiscard]] commands::Command export_data_file_command();
// `import_data_file` {`bytes`: an array of byte values}: inline, with the `AppState`. Under the store
// guard for the whole import: the data space, the privacy lock's export check (before the bytes are
// looked at), the import for the open account; replies the snapshot as the snapshot load gives it.
[[nodiscard]] commands::Command import_data_file_command();
// `export_diagnostics`: inline, with the `AppState`; replies the written report's path.
[[nodiscard]] commands::Command export_diagnostics_command(std::string version);

}  // namespace quorvelle::transfer
