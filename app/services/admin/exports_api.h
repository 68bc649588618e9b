// The back-end's spreadsheet exports: the list of those on offer, and one
// export fetched as a file. The files go into a folder of the application's
// own inside the temporary folder, so a name the back-end serves can only
// ever replace an earlier export.
#pragma once

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

#include "app/services/json.h"

namespace norix {

struct ExportEntry {
    QString key;
    QString label;
    QString group;

    static ExportEntry fromJson(const Json& row);
};

class ExportsApi {
  public:
    static constexpr const char* kRoleRefusedText = "Your role may not export this.";
    static constexpr const char* kFolderName = "norix-exports";

    // GET "/exports": the list under "data", empty when it is missing.
    static QCoro::Task<QList<ExportEntry>> available();
    // GET "/export/{key}/{format}" with "from" and "to" when given, saved
    // through `save`; gives the saved file's path. ApiException for every
    // refusal (a 401 ends the session); a transport failure passes unchanged.
    static QCoro::Task<QString> download(QString key, QString format,
                                         std::optional<QString> from = std::nullopt,
                                         std::optional<QString> to = std::nullopt);

    // Writes the file (name, bytes) and gives its path; the default writer
    // (`saveInExportsFolder`) is put in on first use. Throws when it could
    // not write.
    static std::function<QString(const QString&, const QByteArray&)> save;
    static QString saveInExportsFolder(const QString& name, const QByteArray& bytes);
    // The temporary folder's "norix-exports".
    static QString exportsFolder();

    // The name the file is saved under: the Content-Disposition's file name
    // less any folder part, or "norix-" + key + "." + format when there is
    // none or it is no name a file may have.
    static QString fileNameFor(const QString& contentDisposition, const QString& key,
                               const QString& format);

    static void resetForTests();
};

}  // namespace norix
