/*
 * Keeps the test's accounts as a flat list of domain and account pairs and answers every look-up
 * by scanning that list in insertion order. While a failure is set, findUser and listUsers return
 * it instead, but domains still lists what was added.
 */
#include "tests/support/directory/FakeDirectory.h"

namespace mirl::directory {

void FakeDirectory::addUser(const QString& domain, const QString& user, const QString& fullName,
                            const QString& description, bool disabled) {
    entries_.append({domain, {user, fullName, description, disabled}});
}

void FakeDirectory::failWith(Lookup::Status status, long number, const QString& description) {
    failing_ = true;
    // Resets the whole Lookup so no account from an earlier use rides along with the failure.
    failure_ = Lookup{};
    failure_.status = status;
    failure_.errorNumber = number;
    failure_.errorDescription = description;
}

void FakeDirectory::clearFailure() {
    // failure_ is left in place; it is only read while failing_ is true.
    failing_ = false;
}

Lookup FakeDirectory::findUser(const QString& domain, const QString& user) const {
    if (failing_) return failure_;
    Lookup r;
    for (const Entry& e : entries_) {
        // Domain ignores case, user name is exact; with duplicate entries the first added wins.
        if (e.domain.compare(domain, Qt::CaseInsensitive) == 0 && e.account.name == user) {
            r.status = Lookup::Found;
            r.account = e.account;
            return r;
        }
    }
    return r;
}

QStringList FakeDirectory::domains() const {
    QStringList out;
    for (const Entry& e : entries_)
        if (!out.contains(e.domain, Qt::CaseInsensitive)) out << e.domain;
    return out;
}

Listing FakeDirectory::listUsers(const QString& domain) const {
    Listing l;
    if (failing_) {
        l.status = failure_.status;
        l.errorNumber = failure_.errorNumber;
        l.errorDescription = failure_.errorDescription;
        return l;
    }
    // An unknown domain yields NotFound with an empty list, since the loop below then matches
    // nothing.
    if (!domains().contains(domain, Qt::CaseInsensitive)) l.status = Lookup::NotFound;
    for (const Entry& e : entries_)
        if (e.domain.compare(domain, Qt::CaseInsensitive) == 0) l.accounts << e.account;
    return l;
}

} // namespace mirl::directory
