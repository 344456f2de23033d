/*
 * Sets up the datasets behind the protocol chooser and the study lists. The constructor builds the
 * queries from one statement, varied by test kind and syndrome, on the system connection, while
 * the configuration table sits on the Ossira connection. A query needs its parProtocol set before
 * it can give rows.
 */
#include "protocoldatamodule.h"

#include "core/dm.h"
#include "core/tablepasswords.h"

#include "db/engine.h"

namespace ossira5 {

using platform::db::Connection;
using platform::db::Dataset;
using platform::db::Query;
using platform::db::Table;

TdmProt* dmProt = nullptr;

namespace {

// The studies of the protocol :parProtocol for one test kind and syndrome.
Query& testQuery(TdmProt& m, Connection& c, const char* name, const char* test, const char* syndrom) {
    // INDEX is a reserved word in SQL, so the engine quotes the column name in its own way. Test
    // and syndrome are put into the text as literals, which come from the constructor below; the
    // protocol stays a parameter.
    const QString index = c.engine().quoteIdentifier(QStringLiteral("Index"));
    Query& q = m.addQuery(QLatin1String(name), &c,
                          QStringLiteral("SELECT t.Bemerkung AS Study, t.%1 AS ZTest FROM OsProtocolTests pt "
                                         "JOIN OsProtocols p ON p.ZProtocol = pt.ZProtocol "
                                         "JOIN OsTests t ON t.%1 = pt.ZTest "
                                         "WHERE pt.ZProtocol = :parProtocol AND pt.Test = '%2' AND pt.Syndrom = '%3'")
                              .arg(index, QLatin1String(test), QLatin1String(syndrom)));
    // A comparison with NULL is true for no row, so the list is empty until a protocol is set.
    q.setParam(QStringLiteral("parProtocol"), QVariant());
    return q;
}

} // namespace

// Members are initialised in the order the header declares them: srcConfigProtocol takes the
// address of tblConfigProtocol, so the table must stay declared before it.
TdmProt::TdmProt(TDM& dm)
    : tblConfigProtocol(addTable(QStringLiteral("tblConfigProtocol"), &dm.OssiraConnection, QStringLiteral("OsConfig.adt"))),
      srcConfigProtocol(addDataSource(QStringLiteral("srcConfigProtocol"), &tblConfigProtocol)),
      qryComb1stT21(testQuery(*this, dm.SystemConnection, "qryComb1stT21", "Comb1st", "T21")),
      qryDouble1stT21(testQuery(*this, dm.SystemConnection, "qryDouble1stT21", "Double1st", "T21")),
      qryTripleT21(testQuery(*this, dm.SystemConnection, "qryTripleT21", "Triple", "T21")),
      qryDouble2ndT21(testQuery(*this, dm.SystemConnection, "qryDouble2ndT21", "Double2nd", "T21")),
      qryComb2ndT21(testQuery(*this, dm.SystemConnection, "qryComb2ndT21", "Comb2nd", "T21")),
      qrySingleT21(testQuery(*this, dm.SystemConnection, "qrySingleT21", "Single", "T21")),
      qryComb1stT18(testQuery(*this, dm.SystemConnection, "qryComb1stT18", "Comb1st", "T18")),
      qryComb2ndT18(testQuery(*this, dm.SystemConnection, "qryComb2ndT18", "Comb2nd", "T18")),
      qryDouble1stT18(testQuery(*this, dm.SystemConnection, "qryDouble1stT18", "Double1st", "T18")),
      qryDouble2ndT18(testQuery(*this, dm.SystemConnection, "qryDouble2ndT18", "Double2nd", "T18")),
      qryTripleT18(testQuery(*this, dm.SystemConnection, "qryTripleT18", "Triple", "T18")),
      qrySingleT18(testQuery(*this, dm.SystemConnection, "qrySingleT18", "Single", "T18")) {
    // DataModuleCreate: every query gets the statement passwords; the
    // configuration row its own after-open handler.
    AttachPasswordHandlers(*this, {QStringLiteral("tblConfigProtocol")});
    tblConfigProtocol.afterOpen = tblConfigProtocolAfterOpen;
    dmProt = this;
}

TdmProt::~TdmProt() {
    // A newer module may have taken over the pointer, and the end of an older one must not clear
    // it.
    if (dmProt == this)
        dmProt = nullptr;
}

void TdmProt::tblConfigProtocolAfterOpen(Dataset& table) {
    // The cast relies on the handler being attached to a Table, as the constructor does.
    EnableTableEncryption(static_cast<Table&>(table));
    table.setFiltered(false);
    table.setFilter(QStringLiteral("Section='Used Markers' AND Entry='Protocol'"));
    table.setFiltered(true);
}

} // namespace ossira5
