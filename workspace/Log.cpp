/*
 * Defines the workspace's logging category, named "mirl.workspace".
 */
#include "workspace/Log.h"

Q_LOGGING_CATEGORY(lcWorkspace, "mirl.workspace")
