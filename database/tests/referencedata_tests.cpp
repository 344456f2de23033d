// The reference contents of a new database fit together: the protocol names
// risk tests that exist, every test the calculation chooses for the markers of
// the default protocol is there with a complete, positive-definite parameter
// set whose analytes resolve to corrected-MoM columns, every active median list
// gives a median over its marker's gestational-age window, and the NT medians,
// weight regressions and calculation constants are usable.
#include "database/layout.h"
#include "database/schema.h"

#include "db/connection.h"
#include "db/table.h"

#include <QTemporaryDir>
#include <QVariantMap>
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

using namespace suite::database;

namespace {

// One database is laid out before the first test and shared by all of them through the static
// members. The tests only read it, so they can run in any order; one that changed a row would
// affect those after it.
class ReferenceData : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(dir->isValid());
        conn = std::make_unique<platform::db::Connection>(QStringLiteral("refdata"));
        // The folder and the private tables are set before connect(), and layoutDatabase() comes
        // last because it works on the open connection.
        conn->setConnectPath(dir->path());
        conn->setPrivateTables(privateTables());
        conn->connect();
        layoutDatabase(*conn);
    }
    static void TearDownTestSuite() {
        // The connection goes first. QTemporaryDir deletes its folder when destroyed, and on
        // Windows files still held open in it could not be removed.
        conn.reset();
        dir.reset();
    }

    // Every row of `table`, each as column name -> value.
    static std::vector<QVariantMap> rows(const char* table) {
        // The column names come from the schema, so the keys of each row are spelled as the schema
        // spells them. QVariantMap keys are case-sensitive, and looking up a key that is not there
        // gives a null QVariant, not an error: a misspelt column in a test reads as null, 0 or
        // empty text.
        const auto def = schemaTable(QLatin1String(table));
        platform::db::Table t(conn.get(), QStringLiteral("t"), def.name);
        t.open();
        std::vector<QVariantMap> out;
        for (t.first(); !t.eof(); t.next()) {
            QVariantMap row;
            for (const auto& c : def.columns)
                row.insert(c.name, t[c.name].value());
            out.push_back(row);
        }
        return out;
    }

    static std::map<int, QVariantMap> testsByIndex() {
        std::map<int, QVariantMap> out;
        // Rows are keyed by Index, so if two had the same one, the later would replace the
        // earlier.
        for (const auto& r : rows("OsTests"))
            out[r["Index"].toInt()] = r;
        return out;
    }

    // A column of the configuration row visible to protocol 40101; nullopt when missing.
    static std::optional<QVariant> config(const QString& section, const QString& entry, const char* column) {
        // The first matching row in table order wins, and a row with a null ZProtocol applies to
        // every protocol. Only a missing row gives nullopt. A row whose column is null gives an
        // optional holding a null QVariant, so a caller's value_or() default is not used and
        // toInt() then gives 0.
        for (const auto& r : rows("OsConfig"))
            if (r["Section"].toString().compare(section, Qt::CaseInsensitive) == 0 &&
                r["Entry"].toString().compare(entry, Qt::CaseInsensitive) == 0 &&
                (r["ZProtocol"].isNull() || r["ZProtocol"].toInt() == 40101))
                return r[QLatin1String(column)];
        return std::nullopt;
    }

    // Held by pointer so that TearDownTestSuite() can destroy both in a chosen order, rather than
    // leaving it to the end of the program.
    static inline std::unique_ptr<QTemporaryDir> dir;
    static inline std::unique_ptr<platform::db::Connection> conn;
};

// A numbered column: "Analyte" 2 gives Analyte2, "Mean" 1 "Normals" Mean1Normals.
QString at(const char* family, int i, const char* suffix = "") {
    return QStringLiteral("%1%2%3").arg(QLatin1String(family)).arg(i).arg(QLatin1String(suffix));
}

// Cholesky factorisation succeeds: the matrix is symmetric positive definite.
bool positiveDefinite(std::vector<std::vector<double>> m) {
    // The matrix is taken by value because the factor overwrites its lower triangle. The upper
    // triangle is never read, so symmetry is the caller's duty and is not checked here. An empty
    // matrix counts as positive definite.
    const size_t n = m.size();
    for (size_t j = 0; j < n; ++j) {
        double d = m[j][j];
        for (size_t k = 0; k < j; ++k)
            d -= m[j][k] * m[j][k];
        // Written as a negation so that a NaN pivot is refused too; d <= 0 would let it through.
        // With unit variances and correlations r12 = r13 = 0.9 and r23 = -0.9, the pivots are 1,
        // 0.19 and 0.19 - 15.39 = -15.2, so the matrix fails although each correlation alone is
        // allowed.
        if (!(d > 0))
            return false;
        m[j][j] = std::sqrt(d);
        for (size_t i = j + 1; i < n; ++i) {
            double s = m[i][j];
            for (size_t k = 0; k < j; ++k)
                s -= m[i][k] * m[j][k];
            m[i][j] = s / m[j][j];
        }
    }
    return true;
}

// The correlation column of analytes i < j (1-based).
QString corrColumn(int i, int j, const char* population) {
    // Analytes 1 and 3 of "Normals" give Cov13Normals. Despite the prefix, the value is used as a
    // correlation: the parameter test multiplies it by both standard deviations to get the
    // covariance.
    return QStringLiteral("Cov%1%2%3").arg(i).arg(j).arg(QLatin1String(population));
}

TEST_F(ReferenceData, TheProtocolNamesTestsThatExistForItsSyndrome) {
    const auto tests = testsByIndex();
    const auto protocols = rows("OsProtocols");
    // config() and the marker tests below have 40101 written into them, so they describe the
    // default protocol only while this setting names it.
    ASSERT_EQ(config("Used Markers", "Protocol", "IntValue").value_or(QVariant()).toInt(), 40101);
    bool found = false;
    for (const auto& p : protocols) {
        // Availability is asked only of 40101, but the test ids below are checked for every
        // protocol row, available or not.
        found = found || (p["ZProtocol"].toInt() == 40101 && p["Available"].toBool());
        const struct {
            const char* column;
            const char* syndrome;
        } columns[] = {{"QuadTestIDT21", "T21"},      {"CombTest2ndIDT21", "T21"},    {"TripleTestIDT21", "T21"},
                       {"DoubleTest12ndIDT21", "T21"}, {"SingleTestIDT21", "T21"},     {"CombTest1stIDT21", "T21"},
                       {"DoubleTest1stIDT21", "T21"},  {"QuadTestIDT18", "T18"},       {"CombTest2ndIDT18", "T18"},
                       {"TripleTestIDT18", "T18"},     {"DoubleTest12ndIDT18", "T18"}, {"SingleTestIDT18", "T18"},
                       {"CombTestI1stIDT18", "T18"},   {"DoubleTest1stIDT18", "T18"}};
        for (const auto& c : columns) {
            const QVariant id = p[QLatin1String(c.column)];
            // A null id means that the protocol names no test for this combination, which is
            // allowed.
            if (id.isNull())
                continue;
            const auto t = tests.find(id.toInt());
            // This has to be an ASSERT, as the lines below dereference the iterator.
            ASSERT_NE(t, tests.end()) << c.column << " names test " << id.toInt();
            // The parameter check further down skips a test whose Methode is null, so a protocol
            // must not name one.
            EXPECT_FALSE(t->second["Methode"].isNull()) << c.column;
            EXPECT_EQ(t->second["Syndrom"].toString(), QLatin1String(c.syndrome)) << c.column;
        }
    }
    EXPECT_TRUE(found) << "no available row for protocol 40101";
}

// The tests the calculation chooses for the markers of the default protocol
// (its selection tables fix the ids), with the analytes in model order.
TEST_F(ReferenceData, EveryTestTheDefaultMarkersChooseExistsWithItsAnalytes) {
    const struct {
        int index;
        const char* syndrome;
        QStringList analytes;
    } cases[] = {
        // second trimester: quadruple, triple, double, AFP alone
        {60, "T21", {"AFP", "HCG", "UE3", "Inh"}},
        {1, "T21", {"AFP", "HCG", "UE3"}},
        {3, "T21", {"AFP", "HCG"}},
        {6, "T21", {"AFP"}},
        {11, "T18", {"AFP", "HCG", "UE3"}},
        {13, "T18", {"AFP", "HCG"}},
        {16, "T18", {"HCG"}},
        // first trimester: combined, double, single markers, NT alone
        {4, "T21", {"FB", "PAPP", "NT"}},
        {2, "T21", {"FB", "PAPP"}},
        {17, "T21", {"PAPP"}},
        {18, "T21", {"FB"}},
        {50, "T21", {"NT"}},
        {14, "T18", {"FB", "PAPP", "NT"}},
        {12, "T18", {"FB", "PAPP"}},
        {51, "T18", {"NT"}},
        // neural-tube defects: both components, by dating and weight
        {22, "NTD", {"AFP"}},
        {24, "NTD", {"AFP"}},
        {23, "NTD", {"AFP"}},
        {25, "NTD", {"AFP"}},
        {27, "NTD", {"AFP"}},
        {29, "NTD", {"AFP"}},
    };
    const auto tests = testsByIndex();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        const auto t = tests.find(c.index);
        // A missing test ends the whole function, so the cases after it go unchecked until it is
        // there.
        ASSERT_NE(t, tests.end());
        const QVariantMap& row = t->second;
        EXPECT_EQ(row["Syndrom"].toString(), QLatin1String(c.syndrome));
        EXPECT_EQ(row["Methode"].toString(), "1"); // Gaussian
        // The analyte list sets the expected count: test 60 has four names and needs 4, test 6 has
        // one and needs 1.
        ASSERT_EQ(row["NumberOfAnalytes"].toInt(), c.analytes.size());
        // All four columns are compared, including those past the count. For test 3 (AFP, HCG),
        // columns 3 and 4 are compared with QString(), which equals both null and empty text, so a
        // leftover name there fails.
        for (int i = 1; i <= 4; ++i)
            EXPECT_EQ(row[at("Analyte", i)].toString(), i <= c.analytes.size() ? c.analytes[i - 1] : QString())
                << i;
    }
}

// Goes through every row of OsTests that has a method, whether or not a protocol names it. The
// names are checked first, then a covariance matrix is built for each population from its standard
// deviations and correlations and handed to positiveDefinite().
TEST_F(ReferenceData, EveryParameterSetIsCompleteAndPositiveDefinite) {
    // Corrected-MoM columns the analytes must name.
    std::set<QString> markerColumns, scanColumns;
    for (const auto& c : schemaTable("OsPatMark").columns)
        markerColumns.insert(c.name.toLower());
    for (const auto& c : schemaTable("OsPatScan").columns)
        scanColumns.insert(c.name.toLower());
    // The order of the MoM truncation limits, which the analytes must follow.
    const QStringList order{"afp", "hcg", "fb", "papp", "ue3", "inh", "nt"};

    const auto tests = testsByIndex();
    // With an empty table the loop would run zero times and the test would pass without checking
    // anything.
    ASSERT_FALSE(tests.empty());
    for (const auto& [index, row] : tests) {
        SCOPED_TRACE(index);
        // A row without a method, null or "0", is not asked for any parameters.
        if (row["Methode"].isNull() || row["Methode"].toString() == "0")
            continue;
        const int k = row["NumberOfAnalytes"].toInt();
        // k sizes the vectors below and picks the numbered columns, which end at 4, so a bad count
        // has to stop the test here. A negative one would turn into a huge vector size.
        ASSERT_TRUE(k >= 1 && k <= 4) << k;
        // Starts at -1, the value indexOf() gives for an unknown name, so an unknown first analyte
        // fails the strict comparison below. FB, PAPP, NT have ranks 2, 3, 6 and pass; PAPP before
        // FB gives 3 then 2 and fails, as does the same analyte twice.
        int lastRank = -1;
        for (int i = 1; i <= k; ++i) {
            const QString name = row[at("Analyte", i)].toString();
            const QString column = (name + "CorrMoM").toLower();
            // NT is looked up among the scan columns and every other analyte among the marker
            // columns: "AFP" needs afpcorrmom in OsPatMark, "NT" needs ntcorrmom in OsPatScan.
            EXPECT_TRUE(name == "NT" ? scanColumns.count(column) : markerColumns.count(column)) << name.toStdString();
            const int rank = static_cast<int>(order.indexOf(name.toLower()));
            EXPECT_GT(rank, lastRank) << "analyte " << i << " out of the order of the MoM limits";
            lastRank = rank;
            EXPECT_TRUE(row[at("Log", i)].toBool()) << i;
            for (const char* family : {"Mean", "StdDev"})
                for (const char* population : {"Normals", "Affected"})
                    EXPECT_FALSE(row[at(family, i, population)].isNull()) << family << i << population;
        }
        for (int i = k + 1; i <= 4; ++i)
            EXPECT_TRUE(row[at("Analyte", i)].toString().isEmpty()) << i;
        for (const char* population : {"Normals", "Affected"}) {
            std::vector<double> sd(k);
            for (int i = 0; i < k; ++i) {
                sd[i] = row[at("StdDev", i + 1, population)].toDouble();
                // A zero deviation would put a zero on the diagonal, and the factorisation could
                // not succeed.
                EXPECT_GT(sd[i], 0.0) << population << i + 1;
            }
            std::vector<std::vector<double>> cov(k, std::vector<double>(k));
            for (int i = 0; i < k; ++i)
                for (int j = 0; j < k; ++j) {
                    if (i == j) {
                        cov[i][j] = sd[i] * sd[i];
                        continue;
                    }
                    // Each pair is stored once, smaller number first. Taking min and max makes (i,
                    // j) and (j, i) read the same column, which gives the symmetric matrix
                    // positiveDefinite() relies on. The loops count from 0 and the columns from 1:
                    // i = 2, j = 0 reads Cov13.
                    const QVariant r = row[corrColumn(std::min(i, j) + 1, std::max(i, j) + 1, population)];
                    ASSERT_FALSE(r.isNull()) << "correlation " << i + 1 << j + 1 << population;
                    // This bound is necessary for each pair but not enough for three or more
                    // analytes together, hence the factorisation afterwards.
                    EXPECT_LT(std::abs(r.toDouble()), 1.0);
                    // Covariance is correlation times both deviations: r = 0.5 with deviations 0.2
                    // and 0.3 gives 0.03, beside 0.04 and 0.09 on the diagonal.
                    cov[i][j] = r.toDouble() * sd[i] * sd[j];
                }
            EXPECT_TRUE(positiveDefinite(cov)) << population;
        }
        EXPECT_FALSE(row["Bemerkung"].toString().isEmpty()); // the study it comes from
    }
}

// The median at `ga` of a list row (the curve forms the default lists use).
std::optional<double> median(const QVariantMap& list, int ga) {
    // With A = 1 and B = 0.01, day 100 gives a + b * x = 2: Lin2 returns 2, Log10 returns 100 and
    // Exp2 about 7.39. The same coefficients mean something quite different under another form.
    const double a = list["A"].toDouble(), b = list["B"].toDouble(), x = ga;
    const QString f = list["Function"].toString();
    if (f == "Exp2")
        return std::exp(a + b * x);
    if (f == "Log10")
        return std::pow(10.0, a + b * x);
    if (f == "Lin2")
        return a + b * x;
    // An unknown form gives no value, so that the caller reports the list instead of testing a
    // made-up median. The names are compared with case.
    return std::nullopt;
}

TEST_F(ReferenceData, EveryActiveMedianListCoversItsMarkersWindowAndSaysItIsADemonstration) {
    // In weeks, 98 to 126 days is 14+0 to 18+0, 160 days is 22+6, and 56 to 97 days is 8+0 to
    // 13+6. FB has two entries, one per trimester, with separate lists and windows that meet
    // without overlapping.
    const struct {
        const char* trimester; // the section that switches the marker on
        const char* entry;     // ... and its entry there and in ActMedian
        const char* actMedian;
        const char* analyte; // the list's analyte text
        int gaMin, gaMax;    // the marker's default window (days)
    } markers[] = {
        {"2nd Trimester", "AFP", "AFP", "AFP", 98, 126}, {"2nd Trimester", "HCG", "HCG", "HCG", 98, 126},
        {"2nd Trimester", "uE3", "uE3", "uE3", 98, 126}, {"2nd Trimester", "Inh", "Inh", "Inh", 98, 160},
        {"2nd Trimester", "FB", "FB2nd", "FB2", 98, 126}, {"1st Trimester", "FB", "FB1st", "FB1", 56, 97},
        {"1st Trimester", "PAPP", "PAPP", "PAPP", 56, 97},
    };
    const auto lists = rows("OsMedlists");
    for (const auto& m : markers) {
        SCOPED_TRACE(m.actMedian);
        // A marker whose row is missing counts as switched off.
        const bool on = config(m.trimester, m.entry, "BoolValue").value_or(QVariant()).toBool();
        // -1 stands for no list, both as a stored value and as the default for a missing row. A
        // row with a null IntValue reads as 0 and passes neither check below.
        const int list = config("ActMedian", m.actMedian, "IntValue").value_or(-1).toInt();
        if (!on) {
            EXPECT_EQ(list, -1) << "a switched-off marker names no list";
            continue;
        }
        ASSERT_GT(list, 0) << "a switched-on marker needs an active list";
        int actual = 0;
        for (const auto& r : lists) {
            if (r["Analyte"].toString().compare(QLatin1String(m.analyte), Qt::CaseInsensitive) != 0)
                continue;
            // Counted before the list number is compared, so that a second list of the same
            // analyte left in force shows up in the total.
            actual += r["Actual"].toBool();
            if (r["MedianList"].toInt() != list)
                continue;
            EXPECT_TRUE(r["Actual"].toBool());
            EXPECT_TRUE(r["AnalyteDisplay"].toString().contains("demo"));
            EXPECT_TRUE(r["FunctionFull"].toString().contains("DEMONSTRATION"));
            for (int ga = m.gaMin; ga <= m.gaMax; ++ga) {
                const auto v = median(r, ga);
                ASSERT_TRUE(v.has_value()) << "unknown curve " << r["Function"].toString().toStdString();
                // A measured value is divided by the median to give its MoM, so zero, negative or
                // infinite medians are useless. A Lin2 line can fall below zero inside the window
                // even when its start is fine, which is why each day is tried.
                ASSERT_TRUE(std::isfinite(*v) && *v > 0) << "day " << ga;
            }
        }
        EXPECT_EQ(actual, 1) << "exactly one list in force";
    }
}

TEST_F(ReferenceData, TheProtocolsMarkersAreTheOnesSwitchedOn) {
    QVariantMap p;
    for (const auto& r : rows("OsProtocols"))
        if (r["ZProtocol"].toInt() == 40101)
            p = r;
    ASSERT_FALSE(p.isEmpty());
    // Padding to seven digits keeps each marker at its fixed place. A Number of 40101 becomes
    // "0040101"; unpadded, its first digit would be read as AFP instead of uE3.
    const QString digits = QStringLiteral("%1").arg(p["Number"].toInt(), 7, 10, QLatin1Char('0'));
    // Digits 0 and 1 mean that the marker belongs to the protocol, 2 and above that it does not.
    // In "0040101" only place 2, uE3, is out.
    const auto inProtocol = [&](int place) { return digits[place].digitValue() <= 1; };
    const auto on = [&](const char* section, const char* entry) {
        return config(section, entry, "BoolValue").value_or(QVariant()).toBool();
    };
    // Places from the millions: AFP, HCG, uE3, PAPP, FB, Inh, NT.
    EXPECT_EQ(inProtocol(0), on("2nd Trimester", "AFP"));
    EXPECT_EQ(inProtocol(1), on("2nd Trimester", "HCG"));
    EXPECT_EQ(inProtocol(2), on("2nd Trimester", "uE3"));
    EXPECT_EQ(inProtocol(3), on("1st Trimester", "PAPP"));
    // FB has one place for both trimesters, so Trim1 and Trim2 decide which of its two switches
    // must be on. If both are set, both must be.
    EXPECT_EQ(inProtocol(4) && p["Trim1"].toBool(), on("1st Trimester", "FB"));
    EXPECT_EQ(inProtocol(4) && p["Trim2"].toBool(), on("2nd Trimester", "FB"));
    EXPECT_EQ(inProtocol(5), on("2nd Trimester", "Inh"));
    EXPECT_EQ(inProtocol(6), on("1st Trimester", "NT"));
}

TEST_F(ReferenceData, TheDefaultNTMedianSetGivesPlausibleMediansOverTheCRLRange) {
    // Without a configuration row, set 1 is expected to exist and is the one tested.
    const int set = config("ActMedian", "NTDefaultMedian", "IntValue").value_or(1).toInt();
    QVariantMap s;
    for (const auto& r : rows("OsNTMedians"))
        if (r["ID"].toInt() == set)
            s = r;
    ASSERT_FALSE(s.isEmpty()) << "no NT median set " << set;
    for (int crl = 38; crl <= 84; ++crl) {
        // The curve is quadratic in CRL on a log10 scale. The limits 0.5 and 3.0 mm correspond to
        // exponents of about -0.30 and 0.48, so a small slip in c shows quickly: at CRL 84 it is
        // multiplied by 7056.
        const double mm = std::pow(10.0, s["a"].toDouble() + s["b"].toDouble() * crl + s["c"].toDouble() * crl * crl);
        EXPECT_TRUE(mm > 0.5 && mm < 3.0) << "CRL " << crl << ": " << mm;
    }
}

TEST_F(ReferenceData, ActiveWeightRegressionsLowerTheExpectedMoMWithWeight) {
    const struct {
        const char* entry;
        const char* analyte;
    } markers[] = {{"AFP", "AFP"}, {"HCG", "HCG"}, {"uE3", "uE3"}, {"PAPP", "PAPP"},
                   {"FB1st", "FB1"}, {"FB2nd", "FB2"}, {"Inh", "Inh"}};
    const auto regressions = rows("OsWeightRegr");
    // Markers without a regression are passed over, so this count shows that at least one was
    // really checked.
    int used = 0;
    for (const auto& m : markers) {
        const int list = config("ActWeightRegr", m.entry, "IntValue").value_or(1).toInt();
        for (const auto& r : regressions) {
            if (r["WeightRegrList"].toInt() != list ||
                r["Analyte"].toString().compare(QLatin1String(m.analyte), Qt::CaseInsensitive) != 0)
                continue;
            SCOPED_TRACE(m.analyte);
            ++used;
            EXPECT_TRUE(r["Actual"].toBool());
            // The formula below holds only for "Rec", so another form must stop the test rather
            // than be judged by it.
            ASSERT_EQ(r["Function"].toString(), "Rec");
            // A constant plus a reciprocal term: it falls with weight when B is positive, towards
            // A. A = 0.25 and B = 48.75 give 1.47 at 40 kg, 1.0 at 65 kg and 0.625 at 130 kg.
            const auto expected = [&](double kg) { return r["A"].toDouble() + r["B"].toDouble() / kg; };
            // Compares neighbours 10 kg apart, from 40 against 50 up to 120 against 130.
            for (double kg = 40; kg < 130; kg += 10) {
                EXPECT_GT(expected(kg), expected(kg + 10)) << kg;
                EXPECT_GT(expected(kg + 10), 0.0) << kg;
            }
            EXPECT_NEAR(expected(65), 1.0, 0.15); // about 1 MoM at a typical weight
        }
    }
    EXPECT_GT(used, 0);
}

TEST_F(ReferenceData, CalculationConstantsAreRowsTheCalculationReadsWithTheirSources) {
    // Every Calc_ID the calculation reads; K columns a row must fill.
    std::map<int, int> needs;
    // These ids need K1 only; the loops below add those needing K1 to K3 and K1 to K4.
    for (int id : {1, 11, 61, 62, 9, 63, 64, 3, 13, 22, 10, 19, 65, 4, 14, 23, 40, 32, 54, 68, 5, 15, 24, 41, 33, 55,
                   70, 42, 44, 52, 46, 48, 50, 69, 43, 45, 53, 47, 49, 51, 71, 7, 17, 26, 31, 72, 66, 8, 29, 74, 30, 73,
                   67, 60, 35, 36, 4123})
        needs[id] = 1;
    for (int id = 4101; id <= 4120; ++id)
        needs[id] = 1;
    for (int id : {27, 37, 59, 56, 57, 58})
        needs[id] = 3;
    for (int id : {4121, 4122})
        needs[id] = 4;
    const auto calcs = rows("OsCalcs");
    ASSERT_FALSE(calcs.empty());
    std::set<int> seen;
    for (const auto& r : calcs) {
        const int id = r["Calc_ID"].toInt();
        SCOPED_TRACE(id);
        EXPECT_TRUE(seen.insert(id).second) << "twice";
        const auto need = needs.find(id);
        // Every row must have its id in `needs`, so a new row in OsCalcs also needs an entry above
        // with its count of K columns.
        ASSERT_NE(need, needs.end()) << "a row no calculation reads";
        for (int k = 1; k <= need->second; ++k)
            EXPECT_FALSE(r[QStringLiteral("K%1").arg(k)].isNull()) << "K" << k;
        // Ids 35 and 36 need a value but may be zero or negative. Rows with several K columns are
        // not tested for sign either, as they hold coefficients.
        if (need->second == 1 && id != 35 && id != 36) {
            EXPECT_GT(r["K1"].toDouble(), 0.0); // a factor or ratio
        }
        EXPECT_FALSE(r["Paper"].toString().trimmed().isEmpty()) << "no source";
    }
    // The maternal-age coefficients reproduce their published table of 1 in
    // 1/p at 20 .. 45 years. The table's ages enter the exponent as they are,
    // which is the formula's (age - 0.5) at half a year more.
    const auto age = std::find_if(calcs.begin(), calcs.end(), [](const auto& r) { return r["Calc_ID"].toInt() == 27; });
    ASSERT_NE(age, calcs.end());
    const std::pair<double, double> table[] = {{20, 1529}, {25, 1352}, {30, 910}, {35, 385}, {40, 113}, {45, 29}};
    for (const auto& [years, odds] : table) {
        // K1 is a constant part and the exponential adds the part that depends on age. At 35 years
        // p has to lie between 1/386 and 1/384. The tolerance of 1 is on the "1 in" scale, so it
        // is relatively tightest at 20 years and loosest at 45.
        const double p =
            (*age)["K1"].toDouble() + std::exp((*age)["K2"].toDouble() + (*age)["K3"].toDouble() * years);
        EXPECT_NEAR(1 / p, odds, 1.0) << years;
    }
}

} // namespace
