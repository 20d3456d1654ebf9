#include "connectionworkflow.h"
