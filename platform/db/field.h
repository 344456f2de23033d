#pragma once
// A field of a dataset: a column of the current row, a calculated value or a
// value looked up in another dataset.
#include "tabledef.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QVariant>
#include <functional>

namespace platform::db {

class Dataset;

enum class FieldKind { Data, Calculated, Lookup };

class Field {
public:
    Field(Dataset* owner, QString name, FieldType type, int size, FieldKind kind);

    const QString& fieldName() const { return m_name; }
    FieldType dataType() const { return m_type; }
    int size() const { return m_size; }
    FieldKind kind() const { return m_kind; }
    bool isCalculated() const { return m_kind != FieldKind::Data; }
    Dataset* dataSet() const { return m_owner; }

    QVariant value() const;
    QVariant oldValue() const; // the value when the edit began
    bool isNull() const { return value().isNull(); }
    void setValue(const QVariant& v);
    void clear() { setValue(QVariant()); }

    QString asString() const;
    int asInteger() const;
    double asFloat() const;
    bool asBoolean() const;
    QDate asDate() const;
    QDateTime asDateTime() const;
    void setAsString(const QString& s) { setValue(s); }

    // The text shown for the value: OnGetText, else the display format.
    QString displayText() const;

    QString displayFormat;
    QString editMask;
    QString displayLabel;
    bool readOnly = false;
    bool required = false;
    int tag = 0;

    // Lookup definition: the value is `lookupResultField` of the row of
    // `lookupDataSet` whose `lookupKeyFields` equal this dataset's `keyFields`.
    Dataset* lookupDataSet = nullptr;
    QString keyFields;
    QString lookupKeyFields;
    QString lookupResultField;

    std::function<void(Field&)> onChange;
    std::function<void(Field&)> onValidate;
    std::function<void(Field&, QString& text, bool displayText)> onGetText;

private:
    friend class Dataset;
    const QVariant& current() const; // the value, read in place
    Dataset* m_owner;
    QString m_name;
    FieldType m_type;
    int m_size;
    FieldKind m_kind;
    int m_index = -1; // position in the owner's data or calculated buffer
};

// Formats a number with a display format of the form "0", "0.00", "#,##0.0",
// "0.000E+00" is not supported; an empty format gives the shortest text.
QString formatFloat(const QString& format, double value);
// Formats a date or date-time with a format written with d, m, y, h, n, s
// (m after h is minutes) or with Qt's letters.
QString formatDateTime(const QString& format, const QDateTime& value);

// The date format of the database client, written with d, m and y (or Qt's
// letters): how a date field without a display format of its own is shown,
// "dd.MM.yyyy" until the program sets another (its settings' date format).
// Windows show and read typed dates in its order (ui/datetext.h).
void setClientDateFormat(const QString& format);
// Empty while the program has set none.
QString clientDateFormat();

} // namespace platform::db
