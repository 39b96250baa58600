#pragma once
// String values under per-machine and per-user keys, kept in INI files.
// A key path "Software\<title>\<group>..." names the file <title>.ini and the
// group inside it. Value names compare without case. When the per-machine
// file cannot be written (an ordinary user), writes go to a per-user overlay
// that reads consult first. MachineFile is the per-machine file alone, never
// the overlay: for values that decide what the programs trust, which only
// whoever may write that file (the installer) sets and no user can shadow.

#include <QString>
#include <QStringList>

namespace mirl::settings {

enum class Hive { LocalMachine, CurrentUser, MachineFile };

class Registry {
public:
    // "" (or `def`) when the value is missing.
    static QString get(Hive hive, const QString& keyPath, const QString& name, const QString& def = QString());
    static bool exists(Hive hive, const QString& keyPath, const QString& name);
    // Returns false when neither the file nor the overlay could be written
    // (MachineFile: when the file could not be written).
    static bool set(Hive hive, const QString& keyPath, const QString& name, const QString& value);
    static void remove(Hive hive, const QString& keyPath, const QString& name);
    static QStringList valueNames(Hive hive, const QString& keyPath);

    // Folders holding the files; MIRL_USER_CONFIG_DIR and MIRL_MACHINE_CONFIG_DIR override them.
    static QString userDir();
    static QString machineDir();
    static QString overlayDir();
    // The file a key path lives in, for the hive (the machine file, not the overlay).
    static QString fileFor(Hive hive, const QString& keyPath);

    // While a Batch lives, each settings file is read once and written once
    // (when the batch ends), instead of once per value. The batch is the
    // calling thread's; other threads may read and write meanwhile, and see
    // its values before it ends.
    class Batch {
    public:
        Batch();
        ~Batch();
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;
    };
};

} // namespace mirl::settings
