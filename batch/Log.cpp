/*
 * Defines lcBatch, the category declared in Log.h, under the name mirl.batch.
 */
#include "batch/Log.h"

Q_LOGGING_CATEGORY(lcBatch, "mirl.batch")
