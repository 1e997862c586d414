// Reaches up from the model to the processing that uses it.
#include "processing/upscale_road.h"
