// The language layer reaching up into the error texts: refused.
#include "errors/friendly_errors.h"
