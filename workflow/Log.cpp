/*
 * Defines the workflow logging category, named mirl.workflow.
 */
#include "workflow/Log.h"

Q_LOGGING_CATEGORY(lcWorkflow, "mirl.workflow")
