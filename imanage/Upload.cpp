/*
 * Imports one file into a document server and files it, for both the dialog and the job poller.
 * UploadToIManage first resolves the metadata placeholders in every profile text. It checks
 * session, database and destination before anything reaches the server, then creates the document,
 * sets its attributes, imports the file and files it. A failing attribute step adds a box and the
 * upload goes on; other failing steps end it through Told, which keeps the boxes in order.
 */
#include "imanage/Upload.h"

#include "imanage/ZorpConstants.h"
#include "platform/base/MirlError.h"
#include "platform/ui/BoxStyle.h"

#include <QDateTime>
#include <QLocale>

#include <functional>
#include <optional>

namespace mirl::imanage {

namespace {

core::Box said(const QString& text) {
    return {text, ui::vbOKOnly, QLatin1String(kLibraryTitle)};
}

core::Outcome stepFailed(const MirlError& e) {
    // Example: number 5 with description "x" reads "ErrorCode: 5: Description: x".
    return core::Outcome::failed(
        e, said(QStringLiteral("ErrorCode: %1: Description: %2").arg(e.number()).arg(e.description())));
}

// Runs one step; a failure gives its box.
std::optional<core::Outcome> attempt(const std::function<void()>& f) {
    try {
        f();
        return std::nullopt;
    } catch (const MirlError& e) {
        return stepFailed(e);
    } catch (const std::exception& e) {
        return stepFailed(MirlError(0, QStringLiteral("UploadToIManage"), QString::fromLocal8Bit(e.what())));
    }
}

// The upload as it goes: the boxes of the steps that failed and went on.
struct Told {
    core::Outcome boxes;

    // The boxes so far, then how the upload ended.
    core::Result<QString> end(const QString& result) { return {result, std::move(boxes)}; }
    core::Result<QString> failed(core::Outcome why) {
        return {QLatin1String(kUploadFailed), std::move(boxes).endWith(std::move(why))};
    }
    core::Result<QString> failed(const QString& text) { return failed(core::Outcome::stopped(said(text))); }
    core::Result<QString> missing() { return failed(QStringLiteral("Missing Required Information")); }
    core::Result<QString> notFiled(qint64 number) {
        return {QLatin1String(kUploadNotFiled),
                std::move(boxes).endWith(core::Outcome::stopped(said(
                    QStringLiteral(
                        "The document was imported as number %1 but is not filed in the destination folder.")
                        .arg(number))))};
    }
};

// Files `doc` in `destination`, or in its sub-folder named `newFolder`
// (matched exactly, made when missing) when one is named.
void fileInto(const std::shared_ptr<Folder>& destination, const QString& newFolder, Document& doc) {
    std::shared_ptr<Folder> target = destination;
    // An empty name files in the destination itself; otherwise the first subfolder with exactly
    // that name, case included, wins.
    if (!newFolder.isEmpty()) {
        target.reset();
        for (const auto& sub : destination->subFolders())
            if (sub->name() == newFolder) {
                target = sub;
                break;
            }
        // A missing subfolder is created with security::Inherit before the document is added to
        // it.
        if (!target) target = destination->addNewFolder(newFolder, newFolder, security::Inherit);
    }
    target->addDocument(doc);
}

} // namespace

UploadRequest moduleRequest(const ProfileTexts& profile, const Destination& destination) {
    ZorpModule& m = module();
    // Fields follow UploadRequest's order: file path, profile, destination, manager, session,
    // database.
    return UploadRequest{m.UploadFilePath, profile, destination, m.sessionManager, m.workingSession,
                         m.currentDatabase};
}

QString ResolveMetaData(const QString& text) {
    const JobMetaData& meta = module().metaData;
    for (int n = 1; n <= 6; ++n)
        if (text.contains(QStringLiteral("[MetaData%1:").arg(n)))
            return meta.MetaDataValues[size_t(n - 1)];
    return text;
}

QStringList ListMetaDataChoices() {
    QStringList out;
    const JobMetaData& meta = module().metaData;
    for (int n = 1; n <= 6; ++n)
        if (!meta.MetaDataNames[size_t(n - 1)].isEmpty())
            out << QStringLiteral("[MetaData%1: %2]").arg(n).arg(meta.MetaDataNames[size_t(n - 1)]);
    // [BLANK] is always the last entry, even when no metadata field is named.
    out << QStringLiteral("[BLANK]");
    return out;
}

core::Result<QString> UploadToIManage(const UploadRequest& r) {
    Told told;
    // Profile values, placeholders resolved.
    const ProfileTexts& in = r.profile;
    const QString author = ResolveMetaData(in.author);
    // Class, subclass and file type are upper-cased after resolving, so a typed or resolved "doc"
    // is set as "DOC".
    const QString docClass = ResolveMetaData(in.docClass).toUpper();
    const QString subClass = ResolveMetaData(in.subClass).toUpper();
    const QString fileType = ResolveMetaData(in.fileType).toUpper();
    const QString securityText = ResolveMetaData(in.security);
    const QString description = ResolveMetaData(in.description);
    QList<std::pair<int, QString>> optional{{attr::Comments, ResolveMetaData(in.comments)}};
    for (int n = 1; n <= 12; ++n)
        optional.append({attr::custom(n), ResolveMetaData(in.custom[size_t(n - 1)])});
    optional.append({attr::Custom29, ResolveMetaData(in.custom29)});
    optional.append({attr::Custom30, ResolveMetaData(in.custom30)});
    const QString newFolder =
        r.destination.newFolder.isEmpty() ? QString() : ResolveMetaData(r.destination.newFolder);

    if (!r.session || !r.session->connected())
        return told.failed(
            QStringLiteral("You are not logged in to an iManage server. Please log in and try again."));
    if (!r.database) return told.failed(QStringLiteral("Please choose a database before uploading."));

    // The destination is checked before anything is imported.
    std::shared_ptr<Folder> destination;
    const int option = r.destination.option;
    // Only options 1 and 2 look up a folder; 0 or any other value leaves destination null, so the
    // document is imported but not filed.
    if (option == 1 || option == 2) {
        if (r.destination.folderId.isEmpty())
            return told.failed(QStringLiteral("Please select a destination folder."));
        // A name of blanks only counts as missing, checked after its placeholder is resolved.
        if (option == 2 && newFolder.trimmed().isEmpty())
            return told.failed(QStringLiteral("Please enter the name of the folder to create."));
        if (auto why = attempt(
                [&] { destination = r.manager ? r.manager->objectById(r.destination.folderId) : nullptr; }))
            return told.failed(std::move(*why));
        if (!destination) return told.failed(QStringLiteral("The destination folder cannot be found."));
    }

    std::shared_ptr<Document> doc;
    if (auto why = attempt([&] { doc = r.database->newDocument(); })) return told.failed(std::move(*why));
    // A null new document ends as "Failed" with no box of its own.
    if (!doc) return told.end(QLatin1String(kUploadFailed));

    const QString user = r.session->userId();
    auto set = [&](int attribute, const QString& value) {
        // A failing attribute adds its box, and the upload goes on to the next attribute.
        if (auto why = attempt([&] { doc->setAttribute(attribute, value); })) told.boxes.add(std::move(*why));
    };
    // Author, class and file type are required; a missing one stops the upload after the document
    // object exists but before anything is imported.
    if (author.isEmpty()) return told.missing();
    set(attr::Author, author);
    set(attr::Operator, user);
    if (docClass.isEmpty()) return told.missing();
    set(attr::Class, docClass);
    if (!subClass.isEmpty())
        set(attr::SubClass, subClass);
    // File type is the last required value; after it, an empty description becomes "Zorp Upload by
    // <user> <date and time>", in the system locale's short format.
    if (fileType.isEmpty()) return told.missing();
    set(attr::Type, fileType);
    set(attr::Description,
        !description.isEmpty()
            ? description
            : QStringLiteral("Zorp Upload by ") + user + QLatin1Char(' ') +
                  QLocale::system().toString(QDateTime::currentDateTime(), QLocale::ShortFormat));
    if (!securityText.isEmpty())
        set(attr::Security, securityText);
    // Comments and custom fields are set only when not empty, so an empty text sets nothing.
    for (const auto& [attribute, value] : optional)
        if (!value.isEmpty())
            set(attribute, value);

    std::shared_ptr<Document> imported;
    if (auto why = attempt([&] { imported = doc->importFile(r.filePath); }))
        return told.failed(std::move(*why));
    if (!imported)
        return told.failed(QStringLiteral("The server did not import the file %1.").arg(r.filePath));

    // With no destination, the import alone is success: "" along with any attribute boxes.
    if (!destination) return told.end({});
    if (auto why = attempt([&] { fileInto(destination, option == 2 ? newFolder : QString(), *imported); })) {
        told.boxes.add(std::move(*why));
        // A filing failure adds its box, then the NotFiled box that gives the imported document's
        // number.
        return told.notFiled(imported->number());
    }
    return told.end({});
}

} // namespace mirl::imanage
