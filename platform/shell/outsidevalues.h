#pragma once
// Variants turned into the records of outside libraries (outsidevalue.h),
// with the texts and arrays they point to kept alive by the list.
#include "outsidevalue.h"

#include <QByteArray>
#include <QVariant>
#include <QVariantList>
#include <deque>
#include <vector>

namespace platform::shell {

// A list of integers that becomes OUTSIDE_INT_ARRAY (a QVariant of it:
// QVariant::fromValue(OutsideIntArray{...})).
using OutsideIntArray = QList<qint32>;

class OutsideValues {
public:
    // Converts each value: null or invalid gives OUTSIDE_EMPTY, a text
    // OUTSIDE_STRING, a whole number OUTSIDE_INTEGER, a double OUTSIDE_FLOAT,
    // a date or date-time OUTSIDE_DATETIME (an invalid one OUTSIDE_EMPTY), a
    // Boolean OUTSIDE_BOOLEAN, an OutsideIntArray OUTSIDE_INT_ARRAY. Throws
    // std::invalid_argument naming the type of any other value.
    explicit OutsideValues(const QVariantList& values);
    OutsideValues(const OutsideValues&) = delete;
    OutsideValues& operator=(const OutsideValues&) = delete;

    int size() const { return static_cast<int>(m_values.size()); }
    OutsideValue* at(int index) { return &m_values.at(static_cast<size_t>(index)); }

private:
    std::vector<OutsideValue> m_values;
    std::deque<QByteArray> m_texts;            // the storage of the strings
    std::deque<std::vector<int32_t>> m_arrays; // the storage of the arrays
};

} // namespace platform::shell

Q_DECLARE_METATYPE(platform::shell::OutsideIntArray)
