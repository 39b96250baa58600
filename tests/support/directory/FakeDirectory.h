#pragma once
// A directory for tests: the accounts it is given, and on demand the failure
// a real directory could raise. Install it with setDirectory.

#include "platform/directory/Directory.h"

#include <QList>

namespace mirl::directory {

class FakeDirectory final : public Directory {
public:
    // Domains compare without case, user names exactly.
    void addUser(const QString& domain, const QString& user, const QString& fullName = {},
                 const QString& description = {}, bool disabled = false);
    // Every look-up and listing then answers with this failure (Unreachable
    // or Failed).
    void failWith(Lookup::Status status, long number = 0, const QString& description = {});
    void clearFailure();

    Lookup findUser(const QString& domain, const QString& user) const override;
    QStringList domains() const override;
    Listing listUsers(const QString& domain) const override;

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
