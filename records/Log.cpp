/*
 * Defines the "mirl.records" logging category the record windows log under.
 */
#include "records/Log.h"

Q_LOGGING_CATEGORY(lcRecords, "mirl.records")
