// MirlDocServer: makes a server of the document server of our own, which
// the iManage upload logs in to (imserver/MakeServer.h).

#include "imserver/MakeServer.h"

#include <QCoreApplication>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    return mirl::imanage::dirserver::makeServerCommand(app.arguments().mid(1));
}
