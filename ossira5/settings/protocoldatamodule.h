#pragma once
// TdmProt
// The protocol data module: the OsConfig row that names the screening
// protocol (bound to the settings window's protocol chooser) and the twelve
// lookup lists of the studies a protocol allows per test kind and syndrome.
#include "db/datamodule.h"

namespace ossira5 {

class TDM;

class TdmProt : public platform::db::DataModule {
public:
    // The datasets sit on the main data module's connections, which must be
    // connected; the module must die before `dm`.
    explicit TdmProt(TDM& dm);
    ~TdmProt() override;

    platform::db::Table& tblConfigProtocol;
    platform::db::DataSource& srcConfigProtocol;
    platform::db::Query& qryComb1stT21;
    platform::db::Query& qryDouble1stT21;
    platform::db::Query& qryTripleT21;
    platform::db::Query& qryDouble2ndT21;
    platform::db::Query& qryComb2ndT21;
    platform::db::Query& qrySingleT21;
    platform::db::Query& qryComb1stT18;
    platform::db::Query& qryComb2ndT18;
    platform::db::Query& qryDouble1stT18;
    platform::db::Query& qryDouble2ndT18;
    platform::db::Query& qryTripleT18;
    platform::db::Query& qrySingleT18;

    // After open: the table password, then the filter to the row Used
    // Markers/Protocol (of any ZProtocol).
    static void tblConfigProtocolAfterOpen(platform::db::Dataset& table);
};

// The module of the run (set while one exists).
extern TdmProt* dmProt;

} // namespace ossira5
