/*
 * Runs benchmark work through table datasets and a query, and folds what the table functions read
 * or count into a Digest. Those that read whole rows share PatientFields, which binds the columns
 * of one table and copies out whichever row is current. Functions given a connection open their
 * own dataset and drop it on return, while locateCodes and findNames move the cursor of the
 * caller's table. Both coldOpenFirst forms end in readFirst, as openFirst does.
 */
#include "layerside.h"

#include "db/query.h"

namespace bench::layer {

using platform::db::Connection;
using platform::db::Field;
using platform::db::Table;

namespace {

// The fields of the benchmark table, looked up once per open.
struct PatientFields {
    // Holds references into the table, so it must not outlive it; moving the cursor changes what
    // the same references read.
    explicit PatientFields(Table& t)
        : id(t["Pat_ID"]), last(t["LastName"]), first(t["FirstName"]), dob(t["DOB"]), code(t["PatCode"]),
          weight(t["Weight"]), lastSample(t["LastSampleDate"]) {}

    // Copies the current row out, as the caller's own variables, and digests it.
    void read(Digest& d) const {
        const int pid = id.asInteger();
        const QString l = last.asString();
        const QString f = first.asString();
        const QDate b = dob.asDate();
        const QString c = code.asString();
        const double w = weight.asFloat();
        const QDate s = lastSample.asDate();
        // The date argument counts valid dates, 0 to 2, and the ASCII flag covers both names but
        // not the code.
        d.add(pid, l.size() + f.size() + c.size(), w, b.isValid() + s.isValid(), Digest::isAscii(l) && Digest::isAscii(f));
    }

    Field& id;
    Field& last;
    Field& first;
    Field& dob;
    Field& code;
    Field& weight;
    Field& lastSample;
};

Digest readFirst(Connection& conn, const QString& table, const QString& index, int rows) {
    Table t(&conn, QStringLiteral("bench"), table);
    t.setIndexName(index);
    t.open();
    const PatientFields f(t);
    Digest d;
    for (int n = 0; !t.eof() && n < rows;) {
        f.read(d);
        // Moves on only if another row is wanted: with rows = 3, next() runs at most twice, so no
        // fourth row is fetched and timed.
        if (++n < rows)
            t.next();
    }
    return d;
}

} // namespace

void encryptDatabase(Connection& conn, const QString& table) {
    conn.engine().enableEncryption(table, QString::fromLatin1(kKey));
    conn.engine().encryptTable(table);
}

Digest openFirst(Connection& conn, const QString& table, const QString& index, int rows) {
    return readFirst(conn, table, index, rows);
}

Digest coldOpenFirst(const QString& folder, const QString& table, const QString& index, int rows) {
    // The lambda does not convert to QString, so this picks the std::function overload and does
    // not recurse.
    return coldOpenFirst([&](Connection& c) { c.setConnectPath(folder); }, table, index, rows);
}

Digest coldOpenFirst(const std::function<void(Connection&)>& place, const QString& table, const QString& index,
                     int rows) {
    Connection conn(QStringLiteral("cold"));
    place(conn);
    conn.connect();
    // Asked once connected, and the key is handed over before readFirst opens the table.
    if (conn.engine().isEncrypted(table))
        conn.engine().enableEncryption(table, QString::fromLatin1(kKey));
    return readFirst(conn, table, index, rows);
}

Digest locateCodes(Table& t, const QStringList& codes) {
    const PatientFields f(t);
    Digest d;
    for (const auto& c : codes)
        if (t.locate(QStringLiteral("PatCode"), c))
            f.read(d);
    return d;
}

Digest findNames(Table& t, const std::vector<std::pair<QString, QString>>& names) {
    const PatientFields f(t);
    Digest d;
    for (const auto& [last, first] : names)
        if (t.findKey({last, first}))
            f.read(d);
    return d;
}

Digest countRows(Connection& conn, const QString& table) {
    Table t(&conn, QStringLiteral("bench"), table);
    t.open();
    Digest d;
    d.rows = static_cast<quint64>(t.recordCount());
    return d;
}

Digest walk(Connection& conn, const QString& table, const QString& index) {
    Table t(&conn, QStringLiteral("bench"), table);
    t.setIndexName(index);
    t.open();
    const PatientFields f(t);
    Digest d;
    for (; !t.eof(); t.next())
        f.read(d);
    return d;
}

Digest append(Connection& conn, const QString& table, qint64 first, int count) {
    Table t(&conn, QStringLiteral("bench"), table);
    t.open();
    const PatientFields f(t);
    Digest d;
    conn.inTransaction([&] {
        // Half-open range: first = 5 and count = 3 append rows 5, 6 and 7.
        for (qint64 i = first; i < first + count; ++i) {
            const PatientRow r = patientRow(i);
            t.append();
            f.last.setValue(r.lastName);
            f.first.setValue(r.firstName);
            f.dob.setValue(r.dob);
            f.code.setValue(r.patCode);
            f.weight.setValue(r.weight);
            if (r.lastSampleDate.isValid())
                f.lastSample.setValue(r.lastSampleDate);
            t.post();
            // Pat_ID is not set above, so it is read back after the post.
            d.add(f.id.asInteger(), 0, 0, 0);
        }
    });
    return d;
}

qint64 walkQuery(Connection& conn, const QString& sql, bool forwardOnly) {
    platform::db::Query q(&conn, QStringLiteral("QryWalk"));
    q.setForwardOnly(forwardOnly);
    q.setSql(sql);
    q.open();
    std::vector<Field*> fields;
    for (const auto& f : q.fields())
        fields.push_back(f.get());
    qint64 rows = 0;
    qsizetype chars = 0;
    for (; !q.eof(); q.next()) {
        for (Field* f : fields)
            chars += f->asString().size();
        ++rows;
    }
    // The character sum feeds the result, giving the string reads a use; sizes are not negative,
    // so an empty result returns 0.
    return chars >= 0 ? rows : -1;
}

} // namespace bench::layer
