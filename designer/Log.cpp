/*
 * Defines the designer's logging category, named mirl.designer.
 */
#include "designer/Log.h"

Q_LOGGING_CATEGORY(lcDesigner, "mirl.designer")
