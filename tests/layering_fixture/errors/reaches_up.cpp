// The error texts reaching up into the editor: refused.
#include "workspace/panel.h"
