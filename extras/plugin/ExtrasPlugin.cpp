#include "ExtrasPlugin.h"
