// The tool reaching into the application: refused as well.
#include "app/constants.h"
