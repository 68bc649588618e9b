// The multipart uploads (scanned documents, form files, single files such as
// a logo or a supplier import) and the list of scanned documents.
#include <QFile>
#include <QFileInfo>
#include <QHttpMultiPart>
#include <QMimeDatabase>
#include <QNetworkRequest>
#include <QTimer>
#include <memory>
#include <stdexcept>

#include "app/services/api_service.h"

namespace norix {

namespace {

struct FilePart {
    QString fieldName;
    QString filePath;
};

// A name inside a quoted Content-Disposition parameter: quotes are
// percent-encoded and line breaks dropped, as browsers do, so a file name
// cannot end the header early.
QByteArray quotedName(const QString& name) {
    QByteArray bytes = name.toUtf8();
    bytes.replace('"', "%22");
    bytes.replace('\r', "");
    bytes.replace('\n', "");
    return '"' + bytes + '"';
}

QHttpPart textPart(const QString& name, const QString& value) {
    QHttpPart part;
    part.setRawHeader("Content-Disposition", "form-data; name=" + quotedName(name));
    part.setBody(value.toUtf8());
    return part;
}

// Opens every file before anything is sent: a file that cannot be read fails
// here, with the file system's own reason.
std::unique_ptr<QHttpMultiPart> buildForm(const FormFields& fields, const QList<FilePart>& files) {
    auto form = std::make_unique<QHttpMultiPart>(QHttpMultiPart::FormDataType);
    for (const auto& [name, value] : fields) form->append(textPart(name, value));
    static const QMimeDatabase mimes;
    for (const FilePart& f : files) {
        auto* file = new QFile(f.filePath, form.get());
        if (!file->open(QIODevice::ReadOnly))
            throw std::runtime_error(QStringLiteral("Cannot read %1: %2")
                                         .arg(f.filePath, file->errorString())
                                         .toStdString());
        QHttpPart part;
        part.setRawHeader("Content-Disposition",
                          "form-data; name=" + quotedName(f.fieldName) +
                              "; filename=" + quotedName(QFileInfo(f.filePath).fileName()));
        part.setHeader(QNetworkRequest::ContentTypeHeader,
                       mimes.mimeTypeForFile(f.filePath).name());
        part.setBodyDevice(file);
        form->append(part);
    }
    return form;
}

// The client headers less "Content-Type", which the multipart body sets.
HeaderList uploadHeaders() {
    HeaderList sent = ApiService::headers();
    sent.removeIf([](const auto& h) { return h.first == QLatin1String("Content-Type"); });
    return sent;
}

// When the time limit of an upload starts.
enum class LimitFrom { Start, LastByteSent };

// As ApiService::finishWithin, with the limit counted from the moment the
// last byte of the request went out: the sending itself is covered by the
// stall limit, so a large document on a slow line is not cut while it still
// moves, and a back-end that then keeps it waiting is still given up on.
QCoro::Task<HttpAnswer> finishAfterSending(QNetworkReply* reply, std::chrono::milliseconds limit) {
    QTimer deadline;
    deadline.setSingleShot(true);
    bool expired = false;
    QObject::connect(&deadline, &QTimer::timeout, reply, [reply, &expired] {
        if (reply->isFinished()) return;
        expired = true;
        reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::uploadProgress, &deadline,
                     [&deadline, limit](qint64 sent, qint64 total) {
                         if (total >= 0 && sent >= total && !deadline.isActive())
                             deadline.start(limit);
                     });
    bool reached = true;
    HttpAnswer answer;
    try {
        answer = co_await ApiService::finish(reply);
    } catch (const TransportFailure&) {
        reached = false;
    }
    deadline.stop();
    if (!reached || expired) throw NetworkUnavailable();
    co_return answer;
}

QCoro::Task<Json> upload(QString path, FormFields fields, QList<FilePart> files,
                         std::chrono::milliseconds limit, bool unauthorisedEndsSession,
                         LimitFrom from = LimitFrom::Start) {
    const auto token = co_await ApiService::getToken();
    if (!token)
        throw ApiException(QString::fromUtf8(ApiService::kNotSignedInText), 401, std::nullopt,
                           false);

    std::unique_ptr<QHttpMultiPart> form = buildForm(fields, files);
    const QUrl address = ApiService::url(path);
    if (!ApiService::isAllowedBase(address)) throw NetworkUnavailable();
    QNetworkRequest req(address);
    for (const auto& [name, value] : uploadHeaders())
        req.setRawHeader(name.toUtf8(), value.toUtf8());

    QNetworkReply* reply = ApiService::network().post(req, form.get());
    // The form and its open files live as long as the reply that reads them.
    form.release()->setParent(reply);
    HttpAnswer answer;
    if (from == LimitFrom::LastByteSent)
        answer = co_await finishAfterSending(reply, limit);
    else
        answer = co_await ApiService::finishWithin(reply, limit);

    if (answer.status >= 200 && answer.status <= 299 && answer.object) co_return *answer.object;
    if (answer.status == 401 && unauthorisedEndsSession) {
        co_await ApiService::endSession();
        throw ApiException(QString::fromUtf8(ApiService::kSessionEndedText), 401, answer.object);
    }
    throw ApiException(ApiService::errorMessage(
                           answer.object, QStringLiteral("Upload failed (%1)").arg(answer.status)),
                       answer.status, answer.object);
}

}  // namespace

QCoro::Task<Json> ApiService::uploadScan(QStringList pagePaths, bool allowDuplicate,
                                         QString clientRef, QString docType,
                                         std::optional<Json> warehouseId) {
    FormFields fields;
    fields.append({QStringLiteral("doc_type"), docType});
    if (warehouseId) fields.append({QStringLiteral("warehouse_id"), toText(*warehouseId)});
    if (allowDuplicate) fields.append({QStringLiteral("allow_duplicate"), QStringLiteral("1")});
    fields.append({QStringLiteral("client_ref"), clientRef});
    QList<FilePart> files;
    for (const QString& p : pagePaths) files.append({QStringLiteral("files[]"), p});
    const QString path = QStringLiteral("/scans");
    const auto limit = limitFor(RequestLimits::scanUpload);
    co_return co_await upload(path, fields, files, limit, true, LimitFrom::LastByteSent);
}

QCoro::Task<Json> ApiService::uploadMultipart(FormFields fields, QString filePath) {
    const QList<FilePart> files{{QStringLiteral("file"), filePath}};
    const QString path = QStringLiteral("/field/sync/files");
    const auto limit = limitFor(RequestLimits::formFileUpload);
    co_return co_await upload(path, fields, files, limit, true);
}

QCoro::Task<Json> ApiService::uploadFile(QString path, QString fieldName, QString filePath) {
    const QList<FilePart> files{{fieldName, filePath}};
    const FormFields none;
    const auto limit = limitFor(RequestLimits::singleFileUpload);
    // A 401 here is an ordinary refusal: the session is kept.
    co_return co_await upload(path, none, files, limit, false);
}

QCoro::Task<Json> ApiService::requestList(QString path) {
    const auto token = co_await getToken();
    if (!token) throw ApiException(QString::fromUtf8(kNotSignedInText), 401, std::nullopt, false);

    const QString method = QStringLiteral("GET");
    const QUrl address = url(path);
    const HeaderList sent = headers();
    const HttpAnswer answer = co_await exchange(method, address, sent, std::nullopt, std::nullopt);

    if (answer.status == 401) {
        co_await endSession();
        throw ApiException(QString::fromUtf8(kSessionEndedText), 401);
    }
    if (answer.status == 200) {
        if (auto list = parseJson(answer.bytes); list && list->is_array()) co_return *list;
    }
    throw ApiException(QStringLiteral("Request failed (%1)").arg(answer.status), answer.status);
}

}  // namespace norix
