#pragma once
// The connector classes the main program creates by name, and what it calls
// on them. An object the host creates is asked for these interfaces with
// qobject_cast; the classes declare them with Q_INTERFACES.

#include <QString>
#include <QVariant>
#include <QtPlugin>

namespace mirl::db {
class Connection;
}

namespace mirl::connectors {

// The SharePoint connector (MirlSP).
inline constexpr const char* kSPClassName = "sp_dll.spclass";

class SPClass {
public:
    virtual ~SPClass() = default;
    // Opens the connector's own connection on the caller's connection
    // string (nothing else of `ConnectionSTR` is read or changed), keeps the
    // image-store root, and returns when the user has closed the
    // connector's windows.
    virtual void RunSP(db::Connection& ConnectionSTR, const QString& ImgLoc) = 0;
};

// The iManage connector (Zorp).
inline constexpr const char* kZorpClassName = "vedodirudoz.zorpclassstartup";

class ZorpClassStartup {
public:
    virtual ~ZorpClassStartup() = default;
    // Shows the upload dialog for `FilePath` and returns, always empty, when
    // it has closed.
    virtual QVariant RunZorp(const QString& FilePath) = 0;
};

} // namespace mirl::connectors

Q_DECLARE_INTERFACE(mirl::connectors::SPClass, "org.mirl.Mirl2004.SPClass/1.0")
Q_DECLARE_INTERFACE(mirl::connectors::ZorpClassStartup, "org.mirl.Mirl2004.ZorpClassStartup/1.0")
