// Reaches up from the picture files to the upscale.
#include "engine/session.h"
