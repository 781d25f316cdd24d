// Built with the Linux layer's include path: the store is not in reach, so this must not compile.
#include "store/data_files.h"
