#pragma once

#include "shell/embedded_assets.h"

namespace quorvelle::app {

// The built front end, generated into the program at build time (embed_assets).
shell::EmbeddedFrontEnd embedded_front_end();

}  // namespace quorvelle::app
