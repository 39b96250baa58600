#!/bin/sh
# Offered by the desktop when the disc is inserted: starts the viewer that
# lies beside this file, on the disc's own database and images.
cd "$(dirname "$0")" && exec ./Mirl2004Viewer "$@"
