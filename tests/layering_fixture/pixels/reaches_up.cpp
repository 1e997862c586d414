// Reaches up from the pixels to the picture files.
#include "picture/picture_io.h"
