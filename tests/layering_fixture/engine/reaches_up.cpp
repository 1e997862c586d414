// An engine file that reaches up into the editor: the layering check must refuse it.
#include "workspace/panel.h"
