#include "model/population.h"
