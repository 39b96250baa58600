#pragma once
// The multistatus reader lives in platform/webdav; its names as the
// document-server client has always used them.

#include "platform/webdav/Multistatus.h"

namespace mirl::docushare {
using webdav::DavEntry;
using webdav::davKey;
using webdav::isWithin;
using webdav::parseMultistatus;
} // namespace mirl::docushare
