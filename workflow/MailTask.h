#pragma once
// One user action on the mail stores (filling a folder tree, opening a
// folder, loading a message), run as any action on a peer is (PeerTask):
// on a worker thread, its outcome on the window's thread, cancelled when the
// window closes. A failure that is no MirlError is a store failure.

#include "platform/ui/PeerTask.h"

namespace mirl::workflow {

class MailTask : public ui::PeerTask {
    Q_OBJECT
public:
    explicit MailTask(QObject* owner);
};

} // namespace mirl::workflow
