#pragma once
// An external viewer for tests: records the files it is asked to open; once
// the event loop runs, the desktop reports the file shown, or with
// `failure` set that reason, as xdg-open does when it ends with a failure.

#include "platform/imaging/ImageControls.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace mirl::test {

// What the desktop's program is handed for a stored file: one copy of this
// account's alone (its folder closed to others), named as the stored file
// and holding its bytes, never the stored file itself.
inline ::testing::AssertionResult handedCopyOf(const QStringList& opened, const QString& stored) {
    if (opened.size() != 1) return ::testing::AssertionFailure() << opened.size() << " files handed over";
    const QString& copy = opened.first();
    if (QFileInfo(copy).absoluteFilePath() == QFileInfo(stored).absoluteFilePath())
        return ::testing::AssertionFailure() << "the stored file itself was handed over";
    if (QFileInfo(copy).fileName() != QFileInfo(stored).fileName())
        return ::testing::AssertionFailure() << "named " << copy.toStdString();
    QFile a(copy), b(stored);
    if (!a.open(QIODevice::ReadOnly) || !b.open(QIODevice::ReadOnly) || a.readAll() != b.readAll())
        return ::testing::AssertionFailure()
               << copy.toStdString() << " does not hold the stored file's bytes";
    struct stat st {};
    if (::stat(QFile::encodeName(QFileInfo(copy).path()).constData(), &st) != 0 || (st.st_mode & 077) != 0)
        return ::testing::AssertionFailure() << "the copy's folder is open to others";
    return ::testing::AssertionSuccess();
}

class RecordingViewer final : public imaging::ExternalViewer {
public:
    bool open(const QString& path, Failed failed, Shown shown) override {
        opened << path;
        QTimer::singleShot(
            0, [failed, shown, reason = failure] { reason.isEmpty() ? shown() : failed(reason); });
        return true;
    }
    QStringList opened;
    QString failure;
};

} // namespace mirl::test
