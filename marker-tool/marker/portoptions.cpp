#include "portoptions.h"
