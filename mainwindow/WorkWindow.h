#pragma once
// The main tool window as the other windows reach it. Its operation state, the routines the
// automation server and the window messages call, and the message queue sit in gislink, which
// delivers those calls; the window itself implements TWorkWindow.

#include "gislink/WorkWindowLink.h"
