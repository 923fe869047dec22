#pragma once
// The commissioning procedures over the master: scan, restart and find again, rescue, profile
// apply with its report, watch. Each reports progress through a callback and stops promptly when
// the cancel flag rises. No output of their own: the command line and the windows format them.
// Each has its own header; this one is for callers that use several.
#include "formats/csv.h"
#include "formats/iso_time.h"
#include "procedures/accuracy_check.h"
#include "procedures/apply.h"
#include "procedures/procedure_common.h"
#include "procedures/profile.h"
#include "procedures/report.h"
#include "procedures/rescue.h"
#include "procedures/restart.h"
#include "procedures/scan.h"
#include "procedures/watch.h"
