#pragma once
// A store folder a deletion can no longer reach once its rows are gone: at
// the removal's "committed" step the folder is moved aside and a link to an
// empty folder of the test's own takes its name, so each file of it stays
// where it is and the deletion names it, with why, in its box. Put back and
// the hook removed when this goes.

#include "core/StepSeam.h"
#include "tests/support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <string>

namespace mirl::test {

class FolderGoneAfterCommit {
public:
    explicit FolderGoneAfterCommit(const QString& folder) : folder_(QDir::cleanPath(folder)) {
        const QString own = freshDir(QStringLiteral("own"));
        core::seam::setStepHook([this, own](const char* step) {
            if (std::string(step) != "committed" || swapped_) return;
            swapped_ = QDir().rename(folder_, aside()) && QFile::link(own, folder_);
        });
    }
    ~FolderGoneAfterCommit() {
        core::seam::setStepHook({});
        if (swapped_ && QFile::remove(folder_)) QDir().rename(aside(), folder_);
    }
    FolderGoneAfterCommit(const FolderGoneAfterCommit&) = delete;
    FolderGoneAfterCommit& operator=(const FolderGoneAfterCommit&) = delete;

    // The box's line for a file of the folder, and where the file is now.
    QString line(const QString& file) const {
        return QDir::cleanPath(file) +
               QStringLiteral(" stays: The path passes through a symbolic link, which is not "
                              "followed: ") +
               folder_;
    }
    QString keptAt(const QString& file) const {
        return aside() + QLatin1Char('/') + QFileInfo(file).fileName();
    }
    bool swapped() const { return swapped_; }

    // The box that names the files a deletion left.
    static QString box(const QStringList& lines) {
        return QStringLiteral("Deleted, but these files were left where they are:\n\n") +
               lines.join(QStringLiteral("\n\n"));
    }

private:
    QString aside() const { return folder_ + QStringLiteral(".aside"); }

    QString folder_;
    bool swapped_ = false;
};

} // namespace mirl::test
