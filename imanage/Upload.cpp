#include "imanage/Upload.h"

#include "imanage/ZorpConstants.h"
#include "platform/base/MirlError.h"
#include "platform/ui/Prompt.h"

#include <QDateTime>
#include <QLocale>

#include <functional>

namespace mirl::imanage {

namespace {

void say(const QString& text) {
    ui::MsgBox(text, ui::vbOKOnly, QLatin1String(kLibraryTitle));
}

void sayError(const MirlError& e) {
    say(QStringLiteral("ErrorCode: %1: Description: %2").arg(e.number()).arg(e.description()));
}

// Runs one step; a failure is shown and the step reports false.
bool step(const std::function<void()>& f) {
    try {
        f();
        return true;
    } catch (const MirlError& e) {
        sayError(e);
    } catch (const std::exception& e) {
        sayError(MirlError(0, QStringLiteral("UploadToIManage"), QString::fromLocal8Bit(e.what())));
    }
    return false;
}

QString missing() {
    say(QStringLiteral("Missing Required Information"));
    return QLatin1String(kUploadFailed);
}

QString failed(const QString& text) {
    say(text);
    return QLatin1String(kUploadFailed);
}

} // namespace

UploadRequest moduleRequest(const ProfileTexts& profile, const Destination& destination) {
    ZorpModule& m = module();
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
    out << QStringLiteral("[BLANK]");
    return out;
}

QString UploadToIManage(const UploadRequest& r) {
    // Profile values, placeholders resolved.
    const ProfileTexts& in = r.profile;
    const QString author = ResolveMetaData(in.author);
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
        return failed(QStringLiteral("You are not logged in to an iManage server. Please log in and try again."));
    if (!r.database)
        return failed(QStringLiteral("Please choose a database before uploading."));

    // The destination is checked before anything is imported.
    std::shared_ptr<Folder> destination;
    const int option = r.destination.option;
    if (option == 1 || option == 2) {
        if (r.destination.folderId.isEmpty())
            return failed(QStringLiteral("Please select a destination folder."));
        if (option == 2 && newFolder.trimmed().isEmpty())
            return failed(QStringLiteral("Please enter the name of the folder to create."));
        if (!step([&] { destination = r.manager ? r.manager->objectById(r.destination.folderId) : nullptr; }))
            return QLatin1String(kUploadFailed);
        if (!destination)
            return failed(QStringLiteral("The destination folder cannot be found."));
    }

    std::shared_ptr<Document> doc;
    if (!step([&] { doc = r.database->newDocument(); }) || !doc)
        return QLatin1String(kUploadFailed);

    const QString user = r.session->userId();
    auto set = [&](int attribute, const QString& value) { step([&] { doc->setAttribute(attribute, value); }); };
    if (author.isEmpty())
        return missing();
    set(attr::Author, author);
    set(attr::Operator, user);
    if (docClass.isEmpty())
        return missing();
    set(attr::Class, docClass);
    if (!subClass.isEmpty())
        set(attr::SubClass, subClass);
    if (fileType.isEmpty())
        return missing();
    set(attr::Type, fileType);
    set(attr::Description,
        !description.isEmpty()
            ? description
            : QStringLiteral("Zorp Upload by ") + user + QLatin1Char(' ') +
                  QLocale::system().toString(QDateTime::currentDateTime(), QLocale::ShortFormat));
    if (!securityText.isEmpty())
        set(attr::Security, securityText);
    for (const auto& [attribute, value] : optional)
        if (!value.isEmpty())
            set(attribute, value);

    std::shared_ptr<Document> imported;
    if (!step([&] { imported = doc->importFile(r.filePath); }))
        return QLatin1String(kUploadFailed);
    if (!imported)
        return failed(QStringLiteral("The server did not import the file %1.").arg(r.filePath));

    if (!destination)
        return {};
    const bool filed = step([&] {
        std::shared_ptr<Folder> target = destination;
        if (option == 2) {
            target.reset();
            for (const auto& sub : destination->subFolders())
                if (sub->name() == newFolder) {
                    target = sub;
                    break;
                }
            if (!target)
                target = destination->addNewFolder(newFolder, newFolder, security::Inherit);
        }
        target->addDocument(*imported);
    });
    if (!filed) {
        say(QStringLiteral("The document was imported as number %1 but is not filed in the destination folder.")
                .arg(imported->number()));
        return QLatin1String(kUploadNotFiled);
    }
    return {};
}

} // namespace mirl::imanage
