// Reaches up from the metadata to the picture reader it must not know.
#include "picture/picture_io.h"
