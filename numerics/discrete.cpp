#include "numerics/discrete.h"
