#pragma once

// The service components: backup, restore, validation, configuration and
// user accounts over the server's service manager.
#include "ibservice.h"
#include "ibservicebackup.h"
#include "ibserviceconfig.h"
#include "ibservicesecurity.h"
#include "ibservicevalidation.h"
#include "userinfo.h"
