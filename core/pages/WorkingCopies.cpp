#include "core/pages/WorkingCopies.h"

#include "core/Log.h"
#include "core/Session.h"
#include "core/pages/PageFileOps.h"
#include "core/viewer/ViewerState.h"
#include "core/viewer/WorkspaceView.h"
#include "platform/base/FileLock.h"
#include "platform/base/MirlError.h"
#include "platform/base/SystemError.h"
#include "platform/imaging/PageDocument.h"
#include "platform/imaging/TiffFile.h"
#include "platform/ui/BoxStyle.h"
#include "platform/ui/Hourglass.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace mirl::core {

namespace {

const QString kWorkingCopiesSource = QStringLiteral("QVModule");

QSet<QString>& cleanedThisRun() {
    static QSet<QString> folders;
    return folders;
}

QStringList& foldersToCleanAtExit() {
    static QStringList folders;
    return folders;
}

void cleanAtExit() {
    for (const QString& f : foldersToCleanAtExit()) {
        QDir dir(f);
        for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System))
            dir.remove(name);
    }
}

// The folder, made private, and emptied once a run before the first copy.
QString readyFolder(const Session& s) {
    const QString folder = WorkingCopyFolder(s.link);
    if (!QDir().mkpath(folder))
        throw MirlError(mirl::err::PathNotFound, kWorkingCopiesSource,
                        QStringLiteral("Cannot create the folder ") + folder);
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (!cleanedThisRun().contains(folder)) {
        CleanWorkingCopies(s.link);
        cleanedThisRun().insert(folder);
        if (foldersToCleanAtExit().isEmpty() && QCoreApplication::instance()) qAddPostRoutine(cleanAtExit);
        foldersToCleanAtExit().append(folder);
    }
    return folder;
}

// A stored file is read again through its held folder, never by its path.
Outcome showFile(Session& s, WorkspaceView& v, const FileAt& file) {
    imaging::PageDocument& doc = v.pageDocument();
    doc.setImage(file);
    doc.open();
    return GetImageVariables(s, v);
}

// Yes to a save question: the shown image into the stored file, the copy
// deleted and the stored file shown.
Outcome saveAndShowStored(Session& s, WorkspaceView& v) {
    return SaveShownImage(s, v, [&s, &v](const FileAt& written) {
        DeleteWorkingCopyFile(s);
        return showFile(s, v, written);
    });
}

} // namespace

QString WorkingCopyFolder(const Link& link) {
    QString edition = ui::programTitle();
    for (QChar& c : edition)
        if (!c.isLetterOrNumber()) c = QLatin1Char('-');
    return pagefiles::tempFolder(link) + QStringLiteral("/WorkingCopies/") + edition;
}

void CleanWorkingCopies(const Link& link) {
    QDir dir(WorkingCopyFolder(link));
    if (!dir.exists()) return;
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System))
        if (!dir.remove(name)) qCWarning(lcCore) << "working copy left behind:" << dir.filePath(name);
}

void ClearWorkingCopyState(Session& s) {
    if (!s.handover.WorkingCopyPath.isEmpty()) {
        try {
            DeleteWorkingCopyFile(s);
        } catch (const MirlError& e) {
            qCWarning(lcCore) << "working copy left behind:" << e.description();
        }
    }
    s.handover.WorkingCopyActive = false;
    s.handover.WorkingCopyPath.clear();
    s.handover.OrigImagePath.clear();
    s.handover.OrigImageSnapshot = {};
}

FileAt SaveTarget(const Handover& handover, const imaging::PageDocument& doc) {
    if (!handover.OrigImagePath.isEmpty() && !handover.OrigImageSnapshot.isNull())
        return handover.OrigImageSnapshot.at();
    if (!handover.WorkingCopyActive && !doc.imageAt().isNull()) return doc.imageAt();
    throw MirlError(mirl::err::InvalidProcedureCall, kWorkingCopiesSource,
                    QStringLiteral("The stored file of the working copy is not known; nothing was saved."));
}

Outcome SaveShownImage(Session& s, WorkspaceView& v, std::function<Outcome(const FileAt& written)> then) {
    const imaging::PageDocument& doc = v.pageDocument();
    const FileAt target = SaveTarget(s.handover, doc);
    // Whatever road led here, an archived copy stays as it was archived.
    if (pagefiles::isArchivedCopy(s.link, target.path()))
        throw MirlError(mirl::err::PermissionDenied, kWorkingCopiesSource, pagefiles::archivedPagesText());
    // While another station saves the file, the user may try again; the
    // change stays shown when they stop.
    const auto stopped = [target]() -> Outcome { throw FileLock::busy(target.path()); };
    Outcome saved;
    if (!s.handover.OrigImageSnapshot.isNull() && s.handover.OrigImageSnapshot.at() == target &&
        !(doc.imageAt() == target)) {
        saved = writeOrOfferRetry(
            [&s, &v, target]() -> Outcome {
                imaging::PageDocument& doc = v.pageDocument();
                try {
                    doc.saveInto(s.handover.OrigImageSnapshot);
                    return {};
                } catch (const MirlError& e) {
                    if (e.number() != imaging::err::ChangedElsewhere) throw;
                    // The copy's change cannot go in: the stored file as it is
                    // now, at the same page (none when its document was
                    // deleted, or something else was put in its place), and
                    // the copy goes. The failure is what the caller shows,
                    // after the viewer's own boxes.
                    ClearWorkingCopyState(s);
                    Outcome shown;
                    bool showing = false;
                    if (target.present()) {
                        try {
                            shown = showFile(s, v, target);
                            showing = true;
                        } catch (const MirlError&) {
                            // Not to be read as it is now: nothing is shown.
                        }
                    }
                    if (!showing) {
                        doc.close();
                        doc.setImage(QString());
                    }
                    return std::move(shown).thenShown([e]() -> Outcome { throw e; });
                }
            },
            stopped);
    } else {
        // The stored file itself, as the viewer read it: saved in place,
        // merged, through its folder.
        saved = writeOrOfferRetry(
            [&v] {
                v.pageDocument().save();
                return Outcome();
            },
            stopped);
    }
    return std::move(saved).then([then = std::move(then), target] { return then(target); });
}

void DeleteWorkingCopyFile(const Session& s) {
    if (s.handover.WorkingCopyPath.isEmpty()) return;
    const QFileInfo fi(s.handover.WorkingCopyPath);
    if (!fi.exists()) return;
    // Only ever a file of our own folder: the path is session state, not a row.
    if (QFileInfo(fi.absolutePath()).canonicalFilePath() !=
        QFileInfo(WorkingCopyFolder(s.link)).canonicalFilePath()) {
        qCWarning(lcCore) << "not a working copy, left alone:" << s.handover.WorkingCopyPath;
        return;
    }
    if (std::remove(QFile::encodeName(s.handover.WorkingCopyPath).constData()) != 0)
        throwSystemError(errno, kWorkingCopiesSource,
                         QStringLiteral("Cannot delete ") + s.handover.WorkingCopyPath);
}

Outcome CreateWorkingCopy(Session& s, WorkspaceView& v) {
    ui::Hourglass busy;
    QString reserved;
    Outcome out;
    try {
        imaging::PageDocument& doc = v.pageDocument();
        const QString shown = doc.image();
        // The copy is the file exactly as the viewer read it, from the
        // descriptor it was read by (never its name again), so that a save
        // finds which of its pages the user changed; a file named since and
        // not read yet is read as the viewer reads it.
        imaging::TiffSnapshot seen = doc.snapshot();
        if (seen.isNull() || !(seen.at() == doc.imageAt()))
            seen = imaging::TiffFile(doc.imageAt()).snapshot();
        // A copy of a copy: the stored file stays the one a "Yes" saves into.
        const bool nested = s.handover.WorkingCopyActive && !s.handover.OrigImagePath.isEmpty() &&
                            pagefiles::samePath(shown, s.handover.WorkingCopyPath);
        const QString previousCopy = nested ? s.handover.WorkingCopyPath : QString();
        const QString folder = readyFolder(s);
        reserved = folder + QLatin1Char('/') +
                   imaging::TiffFile::reserveUniqueName(folder, QStringLiteral("i"), QStringLiteral("tif"));
        seen.copyTo(reserved);
        if (!nested) {
            s.handover.OrigImagePath = shown;
            s.handover.OrigImageSnapshot = seen;
        }
        s.handover.WorkingCopyPath = reserved;
        reserved.clear();
        doc.setImage(s.handover.WorkingCopyPath);
        doc.open();
        if (!previousCopy.isEmpty() && !pagefiles::samePath(previousCopy, s.handover.WorkingCopyPath))
            QFile::remove(previousCopy);
        out.add(GetImageVariables(s, v));
        s.handover.WorkingCopyActive = true;
    } catch (const MirlError& e) {
        if (!reserved.isEmpty()) QFile::remove(reserved);
        out = std::move(out).endWith(
            Outcome::failed(QStringLiteral("CreateWorkingCopy"), e, Outcome::Form::SourceNumberDescription));
    }
    return out;
}

Outcome PromptSaveChanges(Session& s, WorkspaceView& v) {
    return Outcome::ask({QStringLiteral("Save Changes?"), ui::vbYesNo | ui::vbExclamation,
                         QStringLiteral("Modifications made")},
                        [&s, &v](int answer) {
                            if (answer == ui::vbYes) return saveAndShowStored(s, v);
                            v.pageDocument().open();
                            return Outcome::cancelled();
                        });
}

Outcome PromptSaveAnnotations(Session& s, WorkspaceView& v) {
    if (!v.pageDocument().isModified()) return {};
    return SettleAnnotationChanges(s, v).then([&s] {
        s.handover.AnnotationMode = false;
        return Outcome();
    });
}

Outcome SettleAnnotationsBeforeClose(Session& s, WorkspaceView& v) {
    if (!v.pageDocument().isModified()) return {};
    return Outcome::ask({QStringLiteral("Save changes?"), ui::vbYesNoCancel | ui::vbInformation,
                         QStringLiteral("Annotations Made")},
                        [&s, &v](int answer) {
                            if (answer == ui::vbCancel) return Outcome::cancelled();
                            const auto letCopyGo = [&s] {
                                if (s.handover.WorkingCopyActive) {
                                    DeleteWorkingCopyFile(s);
                                    s.handover.WorkingCopyActive = false;
                                }
                                return Outcome();
                            };
                            if (answer == ui::vbYes)
                                return SaveShownImage(s, v,
                                                      [letCopyGo](const FileAt&) { return letCopyGo(); });
                            return letCopyGo();
                        });
}

Outcome SettleAnnotationChanges(Session& s, WorkspaceView& v) {
    return Outcome::ask(
        {QStringLiteral("Save changes?"), ui::vbYesNo | ui::vbInformation,
         QStringLiteral("Annotations Made")},
        [&s, &v](int answer) {
            if (answer == ui::vbYes) return saveAndShowStored(s, v);
            // The marks go. Each refresh's boxes are closed before the next
            // step runs; a working copy gives way to the stored file.
            const auto hadCopy = std::make_shared<bool>(false);
            return inTurn({
                              [&s, &v] { return GetImageVariables(s, v); },
                              [&s, &v] {
                                  v.pageDocument().deleteAnnotationGroup(s.handover.AnnotGroupName);
                                  return GetImageVariables(s, v);
                              },
                              [&s, &v, hadCopy] {
                                  s.handover.AnnotationMode = false;
                                  *hadCopy = s.handover.WorkingCopyActive;
                                  if (!*hadCopy) return Outcome();
                                  return showFile(s, v, SaveTarget(s.handover, v.pageDocument()));
                              },
                              [&s, hadCopy] {
                                  if (*hadCopy) {
                                      DeleteWorkingCopyFile(s);
                                      s.handover.WorkingCopyActive = false;
                                  }
                                  return Outcome();
                              },
                          })
                .then([] { return Outcome::cancelled(); });
        });
}

} // namespace mirl::core
