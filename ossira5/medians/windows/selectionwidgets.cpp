/*
 * Builds and serves the controls that two fitting windows have in common, and converts numbers
 * between fields, labels and typed text. The add functions create widgets under the caller's
 * window and return their pointers in a plain struct; connecting signals is left to the caller.
 * Numbers are written by numberText, directly or through fieldNumberText, and typedNumber reads
 * them back, so writer and reader must agree on the notation.
 */
#include "selectionwidgets.h"

#include "db/datasource.h"
#include "db/table.h"
#include "ui/datalink.h"

#include "core/numbertext.h"
#include "db/field.h"


#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QLocale>
#include <QVBoxLayout>
#include <cmath>

namespace ossira5::medianwidgets {

// The values fill the struct by position, so their order must match its members. A null Race box
// yields false.
TMeasurementExclusions ExclusionGroups::exclusions() const {
    return {Mult->isChecked(), Diab->isChecked(),  IVF->isChecked(),          Smoker->isChecked(),
            LMP->isChecked(),  Own->isChecked(),   Race && Race->isChecked()};
}

// The caller still has to place Options in a layout of its own; Exclude is already inside it.
ExclusionGroups addExclusionGroups(QWidget* window, bool withOrigin) {
    ExclusionGroups g;
    g.Options = named(new QGroupBox(QStringLiteral("Calculation options"), window), "GroupBox1", 400253);
    g.OptionsLayout = new QVBoxLayout(g.Options);
    g.Exclude = named(new QGroupBox(QStringLiteral("Exclude"), g.Options), "GroupBox2", 400255);
    auto* grid = new QGridLayout(g.Exclude);
    g.Mult = box("cbExcludeMult", 400457, "Twins", g.Exclude);
    g.Diab = box("cbExcludeDiab", 5017, "Diabetes", g.Exclude);
    g.IVF = box("cbExcludeIVF", 400256, "IVF", g.Exclude);
    g.Smoker = box("cbExcludeSmoker", 5016, "Smoker", g.Exclude);
    g.LMP = box("cbexcludeLMP", 330044, "lmp", g.Exclude);
    g.Own = box("cbExcludeOwn", 400598, "Own exclusion criteria", g.Exclude);
    if (withOrigin)
        g.Race = box("cbExcludeRace", 350005, "Other origin", g.Exclude);
    int i = 0;
    // The counter moves only for boxes that exist, so a missing one leaves no hole: the fifth box
    // (4) goes to row 2, column 0, and Race (6) to row 3, column 0.
    for (QCheckBox* b : {g.Mult, g.Diab, g.IVF, g.Smoker, g.LMP, g.Own, g.Race})
        if (b) {
            grid->addWidget(b, i / 2, i % 2);
            ++i;
        }
    g.OptionsLayout->addWidget(g.Exclude);
    return g;
}

FitButtons addFitButtons(QWidget* window, QVBoxLayout* column) {
    FitButtons b;
    auto* grid = new QGridLayout;
    b.Display = named(new QPushButton(QStringLiteral("Display"), window), "BitBtn1", 400266);
    b.Print = named(new QPushButton(QStringLiteral("Print"), window), "BtnPrint", 4125);
    b.UseNew = named(new QPushButton(QStringLiteral("Apply new median"), window), "BtnUseNew", 400267);
    b.Help = named(new QPushButton(QStringLiteral("&Help"), window), "BitBtn4", 4138);
    b.Close = named(new QPushButton(QStringLiteral("Close"), window), "BitBtn3", 41505);
    grid->addWidget(b.Display, 0, 0);
    grid->addWidget(b.Print, 0, 1);
    grid->addWidget(b.UseNew, 1, 0, 1, 2);
    grid->addWidget(b.Help, 2, 0);
    grid->addWidget(b.Close, 2, 1);
    // The grid is made without a parent and gets its owner here.
    column->addLayout(grid);
    return b;
}

void markActualLists(platform::db::Table& t, const QString& listField, const std::function<int(int)>& listInForce) {
    t.checkBrowseMode();
    for (t.first(); !t.eof(); t.next()) {
        // If marker 1 has list 7 in force, its rows with 7 become true and its others false.
        // `listInForce` is asked once a row, so markers with several lists are looked up
        // repeatedly.
        const bool actual = t[listField].asInteger() == listInForce(t[QStringLiteral("Marker_ID")].asInteger());
        // A null flag is written even when the answer is false, so each row visited ends with a
        // definite value.
        if (t[QStringLiteral("Actual")].isNull() || t[QStringLiteral("Actual")].asBoolean() != actual) {
            t.edit();
            t[QStringLiteral("Actual")].setValue(actual);
            t.post();
        }
    }
}

// With a null source the field name is still set; only the source is taken away.
void bindControls(std::initializer_list<BoundControl> controls, platform::db::DataSource* source) {
    for (const BoundControl& b : controls) {
        b.control->setDataField(QLatin1String(b.field));
        b.control->setDataSource(source);
    }
}

QString numberText(double value, char format, int precision) {
    QLocale locale;
    // With a German locale 1234.5 becomes "1234,5" rather than "1.234,5".
    locale.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator);
    return locale.toString(value, format, precision);
}

QString fieldNumberText(const platform::db::Field& field) {
    const QString& format = field.displayFormat;
    const qsizetype dot = format.indexOf(QLatin1Char('.'));
    if (format.isEmpty())
        return numberText(field.asFloat(), 'g', 15);
    int decimals = 0;
    // Counts the places after the dot, optional ones included: "0.00##" gives 4, "0.00;-0.00"
    // stops at the semicolon with 2, and "0" has no dot and gives none.
    for (qsizetype i = dot + 1; dot >= 0 && i < format.size() && (format[i] == u'0' || format[i] == u'#'); ++i)
        ++decimals;
    return numberText(field.asFloat(), 'f', decimals);
}

std::optional<double> typedNumber(const QString& text) {
    // The workstation's separator is tried first, the full stop only if that fails: where the
    // comma is the separator, "1.5" is read on the second attempt, while "1.402,0" fits neither.
    std::optional<double> v = ParseFloatText(text, CurrentDecimalSeparator());
    if (!v)
        v = ParseFloatText(text, QLatin1Char('.'));
    if (v && !std::isfinite(*v))
        return std::nullopt;
    return v;
}

} // namespace ossira5::medianwidgets
