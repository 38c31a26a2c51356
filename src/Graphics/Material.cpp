// Material: construction, drawing, changes and effect-update handling.
#include "Engine/Material.h"
