/*
 * An in-memory portal whose entries sit in one list in creation order, each holding its trimmed
 * address and its parent's address; every lookup is a linear, case-insensitive scan of that list.
 * Each portal operation records itself in calls, then throws any error forced on it, and all but
 * openFolder then demand a session. Only an openFolder with the configured account opens that
 * session, and a wrong account closes it. The create operations append an entry only after all
 * their checks pass, so a thrown error leaves the entries as they were.
 */
#include "tests/support/sharepoint/FakePortal.h"

#include "platform/base/MirlError.h"

#include <QFile>
#include <QSaveFile>

namespace mirl::sharepoint {

namespace {

// Strips every trailing slash, so ".../Documents/" and ".../Documents//" both become
// ".../Documents"; an empty address stays empty.
QString trimmed(const QString& address) {
    QString a = address;
    while (a.endsWith(QLatin1Char('/')))
        a.chop(1);
    return a;
}

// The one comparison every lookup uses: letter case and trailing slashes are ignored.
bool same(const QString& a, const QString& b) {
    return trimmed(a).compare(trimmed(b), Qt::CaseInsensitive) == 0;
}

// Everything before the last slash of the trimmed address, e.g. ".../Documents/A/b.doc" gives
// ".../Documents/A".
QString parentOf(const QString& address) {
    const QString a = trimmed(address);
    return a.left(a.lastIndexOf(QLatin1Char('/')));
}

// Marked noreturn so a caller can write `if (!e) fail(...)` and then dereference e.
[[noreturn]] void fail(long number, const QString& address, const QString& what) {
    throw MirlError(number, address, what);
}

} // namespace

// The root entry is added here, so builders and operations can target root() at once; root() is
// derived from the trimmed location.
FakePortal::FakePortal(const QString& location) : location_(trimmed(location)) {
    add(root(), true);
}

void FakePortal::setAccount(const QString& user, const QString& password) {
    user_ = user;
    password_ = password;
}

// Returns the first match; nothing prevents two entries at one address, and then the earlier one
// is always the one found.
FakePortal::Entry* FakePortal::find(const QString& address) {
    for (Entry& e : entries_)
        if (same(e.address, address)) return &e;
    return nullptr;
}

// Reuses the non-const scan, which changes nothing, so casting away const only avoids a second
// copy of the loop.
const FakePortal::Entry* FakePortal::entry(const QString& address) const {
    return const_cast<FakePortal*>(this)->find(address);
}

// The root gets an empty parent, which is what keeps childrenOf from ever listing it. The returned
// reference points into entries_ and is valid only until the next append, so callers fill it in at
// once.
FakePortal::Entry& FakePortal::add(const QString& address, bool folder) {
    Entry e;
    e.address = trimmed(address);
    e.parent = same(address, root()) ? QString() : parentOf(address);
    e.folder = folder;
    entries_ << e;
    return entries_.last();
}

// The parent is set to the folder passed in rather than to the one derived from the child's
// address, so childrenOf(parent) lists the new entry.
QString FakePortal::addFolder(const QString& parent, const QString& name) {
    Entry& e = add(childAddress(parent, name), true);
    e.parent = trimmed(parent);
    return e.address;
}

QString FakePortal::addDocument(const QString& parent, const QString& fileName, const QByteArray& content,
                                const QString& title, const QString& author) {
    Entry& e = add(childAddress(parent, fileName), false);
    e.parent = trimmed(parent);
    e.content = content;
    e.title = title;
    e.author = author;
    return e.address;
}

// Children come back in creation order because entries_ is scanned front to back.
QStringList FakePortal::childrenOf(const QString& folder) const {
    QStringList out;
    for (const Entry& e : entries_)
        if (!e.parent.isEmpty() && same(e.parent, folder)) out << e.address;
    return out;
}

// A forced error stays in force until clearForced, and it carries the operation's address.
void FakePortal::check(Op op, const QString& address) const {
    if (forced_.contains(op)) fail(forced_.value(op), address, QStringLiteral("Forced failure."));
}

void FakePortal::requireSession(const QString& address) const {
    if (!session_) fail(portal::PermissionDenied, address, QStringLiteral("Permission denied."));
}

// The call is recorded before any check, so failed attempts appear in calls too. The session opens
// before the existence check, so a NotFound here still leaves a session open for later calls.
PortalFolder FakePortal::openFolder(const QString& address, const QString& user, const QString& password) {
    calls << QStringLiteral("Open ") + address;
    check(Op::Open, address);
    if (user != user_ || password != password_) {
        session_ = false;
        fail(portal::PermissionDenied, address, QStringLiteral("Permission denied."));
    }
    session_ = true;
    const Entry* folder = entry(address);
    if (!folder || !folder->folder) fail(portal::NotFound, address, QStringLiteral("The folder does not exist."));
    PortalFolder out;
    out.address = folder->address;
    for (const QString& child : childrenOf(address)) {
        // Never null, because child came from a scan of the same entries.
        const Entry& e = *entry(child);
        if (e.folder)
            out.subFolders << PortalSubFolder{addressName(e.address), e.address};
        else
            out.items << PortalItem{addressName(e.address), e.title, e.author, e.address};
    }
    return out;
}

void FakePortal::createFolder(const QString& address, const QString& contentClass,
                              const QString& expectedContentClass, const QStringList& contentClasses) {
    calls << QStringLiteral("CreateFolder ") + address;
    check(Op::CreateFolder, address);
    requireSession(address);
    // Existence is checked before the parent, so an existing address reports AlreadyExists even
    // when its parent is missing.
    if (entry(address)) fail(portal::AlreadyExists, address, QStringLiteral("The item exists already."));
    const Entry* parent = entry(parentOf(address));
    if (!parent || !parent->folder) fail(portal::NotFound, address, QStringLiteral("The parent folder does not exist."));
    // Here the parent is derived from the address itself.
    Entry& e = add(address, true);
    e.contentClass = contentClass;
    e.expectedContentClass = expectedContentClass;
    e.contentClasses = contentClasses;
}

void FakePortal::createDocument(const QString& address, const QString& localFile, const QString& contentClass) {
    calls << QStringLiteral("CreateDocument ") + address;
    check(Op::CreateDocument, address);
    requireSession(address);
    if (entry(address)) fail(portal::AlreadyExists, address, QStringLiteral("The item exists already."));
    const Entry* parent = entry(parentOf(address));
    if (!parent || !parent->folder) fail(portal::NotFound, address, QStringLiteral("The parent folder does not exist."));
    QFile file(localFile);
    // An unreadable local file fails before any entry is added, and the error names the local
    // path, not the portal address.
    if (!file.open(QIODevice::ReadOnly)) fail(portal::Failed, localFile, QStringLiteral("The file cannot be read."));
    Entry& e = add(address, false);
    e.content = file.readAll();
    e.contentClass = contentClass;
}

void FakePortal::saveProperties(const QString& address, const QString& title, const QString& author) {
    calls << QStringLiteral("SaveProperties ") + address;
    check(Op::SaveProperties, address);
    requireSession(address);
    // Any entry matches, folders included.
    Entry* e = find(address);
    if (!e) fail(portal::NotFound, address, QStringLiteral("The item does not exist."));
    e->title = title;
    e->author = author;
}

void FakePortal::addVersion(const QString& address) {
    calls << QStringLiteral("AddVersion ") + address;
    check(Op::AddVersion, address);
    requireSession(address);
    Entry* e = find(address);
    if (!e) fail(portal::NotFound, address, QStringLiteral("The item does not exist."));
    // Only the count changes; the content stays as it was.
    ++e->versions;
}

void FakePortal::download(const QString& address, const QString& localPath) {
    calls << QStringLiteral("Download ") + address;
    check(Op::Download, address);
    requireSession(address);
    const Entry* e = entry(address);
    // A folder at the address counts as no document.
    if (!e || e->folder) fail(portal::NotFound, address, QStringLiteral("The document does not exist."));
    // A transfer the test holds; a cancelled one ends as a client's does.
    if (!downloads.pass()) fail(portal::Failed, address, QStringLiteral("Download: the transfer was cancelled."));
    // QSaveFile writes to a temporary file and replaces localPath only on commit, so a failed
    // write leaves any earlier file there untouched.
    QSaveFile out(localPath);
    // A short write counts as a failure, just as a failed open or commit does.
    if (!out.open(QIODevice::WriteOnly) || out.write(e->content) != e->content.size() || !out.commit())
        fail(portal::Failed, localPath, QStringLiteral("The file cannot be written."));
}

} // namespace mirl::sharepoint
