// Built with the Linux layer's include path: no root above the folders, so the core's own path to a
// store header must not compile either.
#include "core/store/data_files.h"
