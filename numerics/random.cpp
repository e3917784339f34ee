#include "numerics/random.h"
