// Built with the Linux layer's include path: the core's interfaces and file helpers are in reach.
#include "platform/linux/processes_linux.h"
#include "platform/processes.h"
#include "util/result.h"
