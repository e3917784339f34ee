#include "numerics/response.h"
