#pragma once
// The commissioning procedures over the master: scan, restart and find again, rescue, profile
// apply with its report, watch. Each reports progress through a callback and stops promptly when
// the cancel flag rises. No output of their own: the command line and the windows format them.
// Each has its own header; this one is for callers that use several.
#include "master/accuracy_check.h"
#include "master/apply.h"
#include "master/csv.h"
#include "master/iso_time.h"
#include "master/procedure_common.h"
#include "master/profile.h"
#include "master/report.h"
#include "master/rescue.h"
#include "master/restart.h"
#include "master/scan.h"
#include "master/watch.h"
