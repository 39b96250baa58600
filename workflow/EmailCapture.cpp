#include "workflow/EmailCapture.h"

#include "core/Session.h"
#include "core/fields/FieldKinds.h"
#include "core/fields/FieldRows.h"
#include "core/pages/DocImport.h"
#include "core/pages/PageDisplay.h"
#include "core/pages/PageFileOps.h"
#include "core/records/DocumentWriter.h"
#include "core/store/ConfinedPaths.h"
#include "core/store/ImageStore.h"
#include "core/store/StorePlacement.h"
#include "core/viewer/WorkspaceView.h"
#include "platform/base/MirlError.h"
#include "platform/db/Connection.h"
#include "platform/db/DbErrors.h"
#include "platform/db/Transaction.h"
#include "platform/mail/MailStore.h"
#include "platform/mail/MimeMessage.h"
#include "workflow/MessageSave.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QScopeGuard>
#include <QTemporaryFile>

#include <optional>
#include <utility>

namespace mirl::workflow {

namespace {

const QString kEmailCaptureSource = QStringLiteral("SaveEmail");

// The e-mail document's own fields, as the document list shows them.
QList<core::DocumentField> emailFields(core::Link& link, qint32 docID, QList<core::FieldRow>& rows) {
    rows = core::documentFieldRows(link);
    db::Connection& conn = link.sharedConn();
    const db::Recordset doc =
        conn.query(QStringLiteral("select * from tblDocuments where DocID = ?"), {docID});
    if (doc.recordCount() == 0)
        throw MirlError(db::err::RowDeleted, kEmailCaptureSource,
                        QStringLiteral("The e-mail's document no longer exists."));
    QList<core::DocumentField> fields;
    for (int i = 2; i < rows.size(); ++i)
        fields.append({rows[i].name, doc.value(rows[i].name)});
    return fields;
}

QString tempFile(core::Link& link, const QByteArray& data) {
    QTemporaryFile f(core::pagefiles::tempFolder(link) + QStringLiteral("/attXXXXXX"));
    f.setAutoRemove(false);
    if (!f.open() || f.write(data) != data.size() || !f.flush()) {
        f.remove();
        throw MirlError(mirl::err::PathFileAccess, kEmailCaptureSource,
                        QStringLiteral("Path/File access error"));
    }
    return f.fileName();
}

} // namespace

qint64 GetCount(const QString& choice, qint64 total) {
    static const QStringList limits{QStringLiteral("25"),  QStringLiteral("50"),  QStringLiteral("75"),
                                    QStringLiteral("100"), QStringLiteral("150"), QStringLiteral("200")};
    if (limits.contains(choice)) return qMin(total, choice.toLongLong());
    return total;
}

QString attachmentExtension(const QString& fileName) {
    // The name's last part only: a folder in it names nothing here.
    const QString name = fileName.mid(
        qMax(fileName.lastIndexOf(QLatin1Char('/')), fileName.lastIndexOf(QLatin1Char('\\'))) + 1);
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0) return {};
    // Kept whole or not at all: part of one would name another kind of file.
    const QString ext = name.mid(dot + 1).normalized(QString::NormalizationForm_C);
    // Letters and digits of any script, counted as characters: a letter
    // beyond the BMP comes as two halves, and Devanagari or Thai write
    // vowels as marks joined to the letter before them.
    const QList<uint> chars = ext.toUcs4();
    if (chars.isEmpty() || chars.size() > 16) return {};
    for (qsizetype i = 0; i < chars.size(); ++i) {
        const uint c = chars[i];
        const bool mark = QChar::isMark(c) && i > 0;
        if (!QChar::isLetterOrNumber(c) && !mark) return {};
    }
    return ext;
}

QString attachmentName(const QString& prefix, const QString& fileName) {
    const QString digits = QStringLiteral("%1")
                               .arg(QRandomGenerator::global()->bounded(0x100000), 5, 16, QLatin1Char('0'))
                               .toUpper();
    return prefix + digits + QLatin1Char('.') + attachmentExtension(fileName);
}

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

bool isCharsetNameChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '.' || c == ':' || c == '-';
}

// The character set names that <meta ...> tags of `html` declare, in order:
// in each tag the name after its last "charset" followed by "=" (blanks and
// one quote allowed between). The text is scanned once, never copied.
class DeclaredCharsets {
public:
    explicit DeclaredCharsets(QByteArrayView html) : h_(html) {}

    // The next name's place, false when there is none.
    bool next(qsizetype* at, qsizetype* length) {
        while (from_ < h_.size()) {
            const qsizetype open = h_.indexOf('<', from_);
            if (open < 0) break;
            from_ = open + 1;
            if (open + 5 > h_.size() || qstrnicmp(h_.data() + open + 1, "meta", 4) != 0) continue;
            if (gt_ < open) {
                gt_ = h_.indexOf('>', open);
                if (gt_ < 0) gt_ = h_.size();
            }
            bool found = false;
            for (qsizetype i = open + 5; i + 7 <= gt_; ++i) {
                if (qstrnicmp(h_.data() + i, "charset", 7) != 0) continue;
                qsizetype p = i + 7;
                while (p < gt_ && isBlank(h_[p]))
                    ++p;
                if (p >= gt_ || h_[p] != '=') continue;
                ++p;
                while (p < gt_ && isBlank(h_[p]))
                    ++p;
                if (p < gt_ && (h_[p] == '"' || h_[p] == '\'')) ++p;
                qsizetype end = p;
                while (end < gt_ && isCharsetNameChar(h_[end]))
                    ++end;
                if (end == p) continue;
                *at = p;
                *length = end - p;
                found = true;
            }
            if (found) {
                from_ = *at + *length;
                return true;
            }
        }
        return false;
    }

private:
    QByteArrayView h_;
    qsizetype from_ = 0;
    qsizetype gt_ = -1; // the first ">" at or after the tag looked at
};

// Writes `html` (UTF-8) with every character set its tags declare made
// "utf-8", or one declared in front when it declares none (and `front`).
bool writeAsUtf8(QByteArrayView html, const std::function<bool(QByteArrayView)>& write, bool front = true) {
    DeclaredCharsets names(html);
    qsizetype at = 0, length = 0, done = 0;
    if (!names.next(&at, &length)) return (!front || write("<meta charset=\"utf-8\">\n")) && write(html);
    do {
        if (!write(html.sliced(done, at - done)) || !write("utf-8")) return false;
        done = at + length;
    } while (names.next(&at, &length));
    return write(html.sliced(done));
}

// The same for HTML in another character set, made UTF-8 a piece at a
// time: what ends with a whole tag goes out as it comes (a tag longer than
// 64 KB is let through as it is).
bool writeConvertedAsUtf8(const mail::MimeText& html, const std::function<bool(QByteArrayView)>& write) {
    // Its tags are ASCII, so the bytes as held tell whether it declares one.
    qsizetype at = 0, length = 0;
    if (!DeclaredCharsets(html.bytes()).next(&at, &length) && !write("<meta charset=\"utf-8\">\n"))
        return false;
    QByteArray pending;
    const auto out = [&](qsizetype n) {
        const bool ok = writeAsUtf8(QByteArrayView(pending).first(n), write, false);
        pending.remove(0, n);
        return ok;
    };
    return html.forEachPiece([&](QByteArrayView piece) {
        stopIfCancelled();
        pending += piece;
        const qsizetype gt = pending.lastIndexOf('>');
        if (gt >= 0) return out(gt + 1);
        return pending.size() <= (64 << 10) || out(pending.size());
    }) && out(pending.size());
}

void saveHtml(const QString& path,
              const std::function<bool(const std::function<bool(QByteArrayView)>&)>& body) {
    QSaveFile out(path);
    const auto write = [&](QByteArrayView piece) {
        return out.write(piece.data(), piece.size()) == piece.size();
    };
    if (!out.open(QIODevice::WriteOnly) || !body(write) || !write("\n") || !out.commit())
        throw MirlError(mirl::err::PathFileAccess, kEmailCaptureSource,
                        QStringLiteral("Path/File access error"));
}

} // namespace

void SaveBody(const QString& html, const QString& path) {
    // The body is written as UTF-8, so a character set it declares is
    // replaced by that one (or one is added).
    const QByteArray bytes = html.toUtf8();
    saveHtml(path, [&](const auto& write) { return writeAsUtf8(bytes, write); });
}

void SaveBody(const mail::MimeMessage& m, const QString& path) {
    saveHtml(path, [&](const auto& write) {
        // Plain text made HTML declares nothing (its "<" are escaped).
        if (m.htmlPart.isNull())
            return write("<meta charset=\"utf-8\">\n") && m.writeHtmlBody([&](QByteArrayView piece) {
                stopIfCancelled();
                return write(piece);
            });
        if (!m.htmlPart.charset().isEmpty()) return writeConvertedAsUtf8(m.htmlPart, write);
        return writeAsUtf8(m.htmlPart.bytes(), write);
    });
}

QString emailBodyPath(const core::Session& s) {
    return QDir(core::pagefiles::tempFolder(s.link)).filePath(QStringLiteral("eQRTtemp.htm"));
}

void writeEmailBody(const mail::MimeMessage& m, const QString& bodyPath) {
    m.requireMail();
    if (QFile::exists(bodyPath)) {
        QFile::setPermissions(bodyPath, QFile::ReadOwner | QFile::WriteOwner);
        QFile::remove(bodyPath);
    }
    SaveBody(m, bodyPath);
}

EmailDocuments::EmailDocuments(core::Session& s, core::WorkspaceView& view,
                               std::shared_ptr<const mail::MimeMessage> message, const QString& file,
                               const QString& extension, const QString& attachmentPrefix,
                               bool withAttachments)
    : s_(s), v_(view), message_(std::move(message)), file_(file), extension_(extension),
      prefix_(attachmentPrefix), withAttachments_(withAttachments) {
    s_.handover.OrigImagePath = file_;
}

EmailDocuments::~EmailDocuments() {
    end();
    s_.handover.ShowImageOnRowChange = true;
}

void EmailDocuments::end() {
    if (!file_.isEmpty()) QFile::remove(std::exchange(file_, QString()));
}

db::CommandLock EmailDocuments::lock(QObject* owner) {
    return core::documentsLock(owner);
}

int EmailDocuments::steps() const {
    return 1 + (withAttachments_ ? int(message_->attachments.size()) : 0);
}

void EmailDocuments::step(int i) {
    if (i == 0)
        storeMessageFile();
    else
        addAttachment(i);
}

void EmailDocuments::storeMessageFile() {
    const qint32 mainID = core::pagefiles::currentFolderNumber(v_);
    s_.handover.DocFolderName = core::GetDocFolder(s_.link, mainID);
    core::PlacedFile placed =
        core::placeInStoreUnique(s_.link.ImageStoragePath, *core::openOwnFile(file_), mainID,
                                 QStringLiteral("e"), extension_, core::Placement::Move);
    const QString relative = placed.imagePath();
    s_.handover.TargetFileName = relative.section(QLatin1Char('/'), -1);
    s_.handover.TargetFilePath = core::storeFilePath(s_.link.ImageStoragePath, relative);
    // Committed before the file it replaces goes; a failure drops the placed file.
    QString replaced;
    {
        db::Transaction t(s_.link.sharedConn());
        replaced = core::UpdateFileRow(s_, v_, relative);
        t.commit();
    }
    placed.keep();
    saved_.docID = core::pagefiles::currentDocID(v_);
    saved_.imagePath = relative;
    saved_.replacedLeft = core::pagefiles::deleteReplacedFile(s_.link, replaced, placed);
}

void EmailDocuments::addAttachment(int j) {
    if (!fields_) {
        QList<core::FieldRow> rows;
        fields_ = emailFields(s_.link, saved_.docID, rows);
        for (int i = 0; i < fields_->size(); ++i)
            fieldSizes_ << rows[i + 2].definedSize;
        for (int i = 0; i < fields_->size() && suffixed_ < 0; ++i) {
            const QVariant& value = (*fields_)[i].value;
            if (!value.isNull() && !value.toString().isEmpty() &&
                rows[i + 2].kind().is(core::FieldKind::Text))
                suffixed_ = i;
        }
        // The rows come one by one, the row-change display off meanwhile.
        s_.handover.ShowImageOnRowChange = false;
    }
    const mail::MimeAttachment& a = message_->attachments[j - 1];
    core::NewDocument doc;
    doc.mainID = core::pagefiles::currentFolderNumber(v_);
    doc.fields = *fields_;
    if (suffixed_ >= 0) {
        const QString value = (*fields_)[suffixed_].value.toString() + QLatin1Char('-') + QString::number(j);
        const int size = fieldSizes_[suffixed_];
        if (size > 0 && value.size() > size)
            throw MirlError(-2147217887, kEmailCaptureSource,
                            QStringLiteral("The value \"%1\" is too long for the field %2.")
                                .arg(value, (*fields_)[suffixed_].name));
        doc.fields[suffixed_].value = value;
    }
    const QString temp = tempFile(s_.link, a.bytes());
    const auto removeTemp = qScopeGuard([&temp] { QFile::remove(temp); });
    doc.file = core::openOwnFile(temp);
    doc.placement = core::Placement::Move;
    doc.uniqueName = [this, &a] { return attachmentName(prefix_, a.fileName); };
    saved_.attachmentDocs << core::writeDocument(s_.link.sharedConn(), s_.link.ImageStoragePath, doc).docID;
}

core::Outcome EmailDocuments::shown() {
    s_.handover.ShowImageOnRowChange = true;
    core::Outcome told = core::pagefiles::replacedFileBox(saved_.replacedLeft);
    if (!saved_.attachmentDocs.isEmpty()) {
        const qint32 last = saved_.attachmentDocs.last();
        return std::move(told).thenShown([&s = s_, &v = v_, last] { return core::ShowDocs(s, v, last); });
    }
    return std::move(told).thenShown([&s = s_, &v = v_] { return core::GetImage(s, v); });
}

MirlError EmailDocuments::failure(const std::exception& e) {
    if (const auto* m = dynamic_cast<const MirlError*>(&e)) return *m;
    return MirlError(mail::err::StoreFailure, QStringLiteral("frmExchangeBrowse2"),
                     QString::fromLocal8Bit(e.what()));
}

core::Outcome EmailDocuments::messageFailed(const MirlError& e) {
    return core::Outcome::failed(
        e, core::Box(numberDescription(e, QStringLiteral(" ")), ui::vbOKOnly | ui::vbExclamation));
}

core::Outcome EmailDocuments::shownAfter(std::optional<MirlError> failed) {
    s_.handover.ShowImageOnRowChange = true;
    // The earlier file left, if it was, is told first; then the document
    // shown again (the new documents join the list), then the attachments'
    // failure, which a failure of its own does not replace.
    return core::pagefiles::replacedFileBox(saved_.replacedLeft)
        .thenShown([&s = s_, &v = v_, saved = saved_, failed] {
            core::Outcome shown = core::guarded(
                [&s, &v, &saved] {
                    return saved.attachmentDocs.isEmpty() ? core::GetImage(s, v)
                                                          : core::ShowDocs(s, v, saved.docID);
                },
                [failed](const MirlError& e) { return failed ? core::Outcome() : messageFailed(e); },
                QStringLiteral("cmdOK"));
            return std::move(shown).thenShown(
                [failed] { return failed ? messageFailed(*failed) : core::Outcome(); });
        });
}

} // namespace mirl::workflow
