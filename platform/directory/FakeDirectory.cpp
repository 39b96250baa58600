/*
 * Answers look-ups from test accounts kept in adding order; a failure set with failWith replaces
 * every answer until clearFailure.
 */
#include "platform/directory/FakeDirectory.h"

namespace mirl::directory {

void FakeDirectory::addUser(const QString& domain, const QString& user, const QString& fullName) {
    entries_.append({domain, {user, fullName}});
}

void FakeDirectory::failWith(Lookup::Status status, long number, const QString& description) {
    failing_ = true;
    // Resetting first drops any account or text left from an earlier failure.
    failure_ = Lookup{};
    failure_.status = status;
    failure_.errorNumber = number;
    failure_.errorDescription = description;
}

void FakeDirectory::clearFailure() {
    failing_ = false;
}

Lookup FakeDirectory::findUser(const QString& domain, const QString& user) const {
    if (failing_) return failure_;
    Lookup r;
    for (const Entry& e : entries_) {
        // The first match in adding order wins; duplicates added later are never returned.
        if (e.domain.compare(domain, Qt::CaseInsensitive) == 0 && e.account.name == user) {
            r.status = Lookup::Found;
            r.account = e.account;
            return r;
        }
    }
    return r;
}

} // namespace mirl::directory
