#pragma once
// The document-server client over WebDAV (RFC 4918) through libcurl:
// collections are WebDAV collections below the log-on address, documents the
// files inside them, and the item texts (title, summary, description,
// keywords, owner, comment, original file name, content type, creation
// time) dead properties in a namespace of ours. Basic authentication is sent
// with every request; a proxy is used only when asked for. Item numbers come
// from a local ItemMap, opened for each operation on the thread that runs it
// (a database connection serves only the thread that opened it).
//
// Requests are answered one at a time, on the calling thread (a window's
// worker thread): calls from two threads take turns.

#include "platform/docushare/DsServer.h"
#include "platform/docushare/Multistatus.h"
#include "platform/webdav/DavClient.h"

#include <QByteArray>
#include <QHash>
#include <QUrl>

#include <atomic>
#include <memory>
#include <mutex>

class QIODevice;

namespace mirl::docushare {

class ItemMap;

class WebDavClient final : public Server {
public:
    // The map file defaults to ItemMap::defaultFile().
    explicit WebDavClient(const QString& mapFile = QString());
    ~WebDavClient() override;

    // The namespace of our properties.
    static constexpr const char* kNamespace = "urn:x-mirl:item";

    // Milliseconds a request may stall before it fails (default 60 s).
    void setTimeout(int ms) { dav_->setTimeout(ms); }
    // Bounds on the server's answers and the deadline of one request.
    void setLimits(const webdav::DavLimits& limits) { dav_->setLimits(limits); }

    int Logon(const LogonParams& params) override;
    bool IsLoggedOn() const override { return loggedOn_; }
    int LoadChildren(const QString& handle, QList<Item>& children) override;
    int LoadProps(const QString& handle, Item& item) override;
    int CreateCollection(qint64 parent, const Properties& props, Item& created) override;
    int Upload(qint64 parent, const QString& localFile, const Properties& props, Item& created) override;
    int Download(const QString& handle, const QString& localPath) override;
    int Search(const SearchCriteria& criteria, QList<Item>& found) override;
    DeleteResult Delete(qint64 number) override;
    QString lastError() const override;

    // One entry of a PROPFIND answer.
    using Entry = DavEntry;

private:
    struct Answer {
        int code = result::Ok; // 0 for a 2xx status
        int status = 0;
        QByteArray body;
    };
    Answer send(const QByteArray& verb, const QUrl& url, const QByteArray& body = QByteArray(),
                const QList<QPair<QByteArray, QByteArray>>& headers = {}, QIODevice* source = nullptr,
                QIODevice* sink = nullptr);
    Answer answerOf(const webdav::DavClient::Answer& d);
    int propfind(const QUrl& url, const QByteArray& depth, QList<Entry>& entries);
    int proppatch(const QUrl& url, const QHash<QString, QString>& values);
    // The address of a handle or number; nullopt-like empty URL when unknown.
    QUrl urlOfHandle(const QString& handle, int* type);
    QUrl collectionUrl(qint64 number);
    // `number` 0: looked up in the map.
    Item itemOf(const Entry& e, qint64 number = 0);
    // The items of entries, numbered in one go.
    QList<Item> itemsOf(const QList<Entry>& entries);
    QString mapKey(const QUrl& url) const;

    std::unique_ptr<webdav::DavClient> dav_;
    std::unique_ptr<ItemMap> map_;
    QString mapFile_;
    LogonParams params_;
    QUrl base_;
    std::atomic<bool> loggedOn_{false};
    QString lastError_;
    // One operation at a time, whichever thread asks.
    mutable std::recursive_mutex lock_;
    class Turn {
    public:
        explicit Turn(WebDavClient& c);
        ~Turn();
        bool mapOpen() const { return c_.map_ != nullptr; }

    private:
        WebDavClient& c_;
        std::lock_guard<std::recursive_mutex> lock_;
        bool opened_ = false;
    };
};

} // namespace mirl::docushare
