// The Windows layer reaching up into the language layer: refused.
#include "i18n/dialogs.h"
