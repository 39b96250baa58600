#pragma once
// An external viewer for tests: records the files it is asked to open; with
// `failure` set, the desktop reports that reason once the event loop runs,
// as xdg-open does when it ends with a failure.

#include "platform/imaging/ImageControls.h"

#include <QStringList>
#include <QTimer>

namespace mirl::test {

class RecordingViewer final : public imaging::ExternalViewer {
public:
    bool open(const QString& path, Failed failed) override {
        opened << path;
        if (!failure.isEmpty() && failed) QTimer::singleShot(0, [failed, reason = failure] { failed(reason); });
        return true;
    }
    QStringList opened;
    QString failure;
};

} // namespace mirl::test
