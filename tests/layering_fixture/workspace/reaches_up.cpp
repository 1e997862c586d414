// The editor reaching up into the application: refused.
#include "app/application_root.h"
