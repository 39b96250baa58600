/*
 * Defines the lcCore category that Log.h declares, named "mirl.core".
 */
#include "core/Log.h"

Q_LOGGING_CATEGORY(lcCore, "mirl.core")
