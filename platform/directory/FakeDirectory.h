#pragma once
// A directory for tests: the accounts it is given, and on demand the failure
// a real directory could raise. Install it with setDirectory.

#include "platform/directory/Directory.h"

#include <QList>

namespace mirl::directory {

class FakeDirectory final : public Directory {
public:
    // Domains compare without case, user names exactly.
    void addUser(const QString& domain, const QString& user, const QString& fullName = {});
    // Every look-up then answers with this failure (Unreachable or Failed).
    void failWith(Lookup::Status status, long number = 0, const QString& description = {});
    void clearFailure();

    Lookup findUser(const QString& domain, const QString& user) const override;

private:
    struct Entry {
        QString domain;
        Account account;
    };
    QList<Entry> entries_;
    bool failing_ = false;
    Lookup failure_;
};

} // namespace mirl::directory
