#pragma once
// An external viewer for tests: records the files it is asked to open.

#include "platform/imaging/ImageControls.h"

#include <QStringList>

namespace mirl::test {

class RecordingViewer final : public imaging::ExternalViewer {
public:
    bool open(const QString& path) override {
        opened << path;
        return true;
    }
    QStringList opened;
};

} // namespace mirl::test
