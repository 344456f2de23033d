#pragma once
// The one-time upgrade of the statistics-parameter catalogue OsStatParams in
// the data folder and in each of its language folders: the two text-id
// columns, the text ids of the known fields in the localised copies, renamed
// and re-created rows and the export switched off for some fields. The row
// Startup/SP2 of OsConfig marks it as done; a folder that was upgraded while
// another failed is marked by its own row (Startup/"SP2 <folder>") and is not
// upgraded again.
#include <QString>
#include <QStringList>

namespace platform::db {
class Connection;
}

namespace ossira5 {

class TdmInit;

// What shows the upgrade's progress.
class UpgradeProgress {
public:
    virtual ~UpgradeProgress() = default;
    virtual void setMaximum(int max) = 0;
    virtual void step() = 0;
};

// The language sub-folders, in the order they are upgraded.
const QStringList& StatParamsLanguageFolders();

// Whether the catalogue of a folder path is a localised one (it gets the text
// ids): the upper-cased path holds DEU, ESN, FRA, ITA, NLB or PTG after its
// first character.
bool IsLocalisedFolder(const QString& path);

// Upgrades the catalogue of the database on `connection` (a folder without
// OsStatParams is left alone), every statement of the folder in one
// transaction. `localised` adds the text ids. Throws DbError naming the
// folder's step when it fails; the folder is then as it was (except the
// columns added, which a second run finds).
void UpgradeStatParams(platform::db::Connection& connection, bool localised, UpgradeProgress* progress);

// What InstallServicePack2 did.
struct StatParamsUpgradeResult {
    bool ran = false;          // false: the guard row was there
    QStringList upgraded;      // folders upgraded in this run ("" for the data folder)
    QStringList failed;        // "folder: reason" of the folders that could not be
};

// The whole upgrade on the start-up data module's connection, once: nothing
// when the guard row exists. The data folder first, then each language
// folder that exists; a failing folder does not stop the others. The guard
// row is written when every folder is done; `progress` (may be null) steps
// once a statement.
StatParamsUpgradeResult InstallServicePack2(TdmInit& dmInit, UpgradeProgress* progress = nullptr);

} // namespace ossira5
