#include "identityuser.h"
