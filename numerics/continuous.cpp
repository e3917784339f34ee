#include "numerics/continuous.h"
