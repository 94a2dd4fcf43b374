// Everything the firmware needs of the chip: register names and the
// peripheral-library routines.
#pragma once

#include "cpu_access.h"
#include "plib.h"
#include "sfr.h"
