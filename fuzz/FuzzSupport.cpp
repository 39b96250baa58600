/*
 * Sets up each fuzz process once and supplies its file helpers: init puts Qt on the offscreen
 * platform with every message dropped, creates one private work folder and registers its removal
 * at exit. freshDir empties that folder before each use, and check turns a broken expectation into
 * an abort.
 */
#include "FuzzSupport.h"

#include "platform/base/FileLock.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>

namespace mirl::fuzz {

namespace {

// Empty until init fills it, so removeWorkDir and freshDir depend on init having run first.
QString& workDir() {
    static QString dir;
    return dir;
}

void removeWorkDir() {
    if (!workDir().isEmpty()) QDir(workDir()).removeRecursively();
}

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

} // namespace

void init() {
    static bool done = false;
    // Each input calls init, and a process may hold only one QGuiApplication, hence the guard.
    if (done) return;
    done = true;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(quiet);
    // Static, because the application object keeps using argc and argv for as long as it lives.
    static int argc = 1;
    static char name[] = "fuzz";
    static char* argv[] = {name, nullptr};
    new QGuiApplication(argc, argv); // lives as long as the process

    const QString base = QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
    QByteArray pattern = QFile::encodeName(base + QStringLiteral("/mirl-fuzz-XXXXXX"));
    // mkdtemp overwrites the six X characters in place, so pattern afterwards names the created
    // folder.
    if (!mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        std::abort();
    }
    workDir() = QFile::decodeName(pattern);
    std::atexit(removeWorkDir);
}

QByteArray bytes(const uint8_t* data, size_t size) {
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

QString freshDir() {
    QDir dir(workDir());
    // Entries are removed one by one so the folder itself and its path stay.
    for (const QString& f : dir.entryList(QDir::Files | QDir::Hidden | QDir::System))
        dir.remove(f);
    for (const QString& d : dir.entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot))
        QDir(dir.filePath(d)).removeRecursively();
    return workDir();
}

void writeFile(const QString& path, const QByteArray& data) {
    QFile f(path);
    check(f.open(QIODevice::WriteOnly) && f.write(data) == data.size(), "cannot write a work file");
}

QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList filesIn(const QString& dir) {
    QStringList names = QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    names.removeOne(FileLock::lockFileName()); // stays beside every file written
    names.sort();
    return names;
}

void check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

} // namespace mirl::fuzz
