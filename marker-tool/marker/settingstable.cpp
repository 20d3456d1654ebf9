#include "settingstable.h"
