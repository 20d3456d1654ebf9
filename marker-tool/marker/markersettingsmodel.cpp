#include "markersettingsmodel.h"
