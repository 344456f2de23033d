/*
 * Moves one value between a prop, its text form and, for a bound prop, the model property behind
 * it. Typed SetValue calls go through StoreVariant to StoreValue, which keeps the value in m_value
 * or writes it through the property's descriptor; typed getters come back through GetAsVariant by
 * the same split. SetAsVariant adds checking to that path: store, read back, Validate, store the
 * correction. Text enters by SetAsText, whose StoreText override ends in the typed SetValue. A
 * prop must be set up before it is stored to, and activated before SetAsVariant.
 */
#include "dataprops.h"

#include "modelutils.h"
#include "nativeformat.h"

#include <cmath>
#include <cstdlib>

namespace modelstuff {

// ---- TPropChangeEventList

const TPropChangeEvent& TPropChangeEventList::GetHandler(int index) const
{
    // An empty list refuses any index. The check comes before the cast because a negative index
    // would turn into a huge std::size_t.
    CheckLazy(index >= 0 && index < HandlerCount(), [&] {
        return QStringLiteral("TPropChangeEventList.GetHandler: index %1 outside 0 - %2").arg(index).arg(HandlerCount() - 1);
    });
    return m_handlers[std::size_t(index)];
}

int TPropChangeEventList::AddHandler(TPropChangeEvent handler)
{
    m_handlers.push_back(std::move(handler));
    return HandlerCount() - 1;
}

// ---- TStrAndIntList

const TStrAndInt& TStrAndIntList::Items(int index) const
{
    CheckLazy(index >= 0 && index < Count(),
              [&] { return QStringLiteral("TStrAndIntList.Items: index %1 outside 0 - %2").arg(index).arg(Count() - 1); });
    return m_items[std::size_t(index)];
}

// ---- TDataProp

bool TDataProp::Validate(const PropValue&, PropValue&) const
{
    return true;
}

void TDataProp::SetAsText(const QString& text)
{
    // The StoreText overrides convert before they call SetValue, so a failed conversion throws
    // while the old value is still in place.
    try {
        StoreText(text);
    } catch (const std::exception&) {
        // Text that does not convert leaves the value as it was.
    }
}

TDataProp::TExtras& TDataProp::Extras()
{
    // Calling this allocates, so code that only reads or notifies tests m_extras itself and leaves
    // a prop without extras as it is.
    if (!m_extras)
        m_extras = std::make_unique<TExtras>();
    return *m_extras;
}

PropValue TDataProp::GetAsVariant() const
{
    // A bound value is fetched from the model on each call and not kept in m_value, so a change
    // made directly to the model's field shows at the next read.
    return IsStandalone() ? m_value : ReadBoundValue();
}

void TDataProp::StoreValue(const PropValue& value)
{
    CheckLazy(IsInitialized(),
              [&] { return GetClassName() + QStringLiteral(": the prop [") + GetName() + QStringLiteral("] is not set up"); });
    if (IsReadOnly())
        return;
    // A standalone prop keeps a null as null. A bound one writes its default instead: a null
    // stored to a bound TIntegerProp writes 0.
    if (IsStandalone())
        m_value = value;
    else
        WriteBoundValue(value.isNull() ? GetDefaultValue() : value);
}

void TDataProp::StoreVariant(const PropValue& value)
{
    StoreValue(value);
    if (m_extras)
        Notify(m_extras->OnStored, m_extras->StoredHandlers, true);
}

void TDataProp::SetAsVariant(const PropValue& value)
{
    Check(m_activated, QStringLiteral("%1.SetAsVariant: [%2] is not activated").arg(GetClassName(), GetName()));
    Check(!IsReadOnly(), QStringLiteral("%1.SetAsVariant: [%2] is read-only").arg(GetClassName(), GetName()));
    // StoreValue, not StoreVariant, so an editor's store does not run the stored handlers.
    // Validation works on the value read back, which for a bound prop is what the model really
    // holds. With a range of 1 to 10, storing 25 puts 25 in first, then Validate answers 10 and
    // that replaces it; the edited handlers run once, after the correction. Null and empty values
    // skip validation.
    StoreValue(value);
    const PropValue stored = GetAsVariant();
    PropValue corrected;
    if (!stored.isNull() && !stored.isEmpty() && !Validate(stored, corrected))
        StoreValue(corrected);
    if (m_extras)
        Notify(m_extras->OnEdited, m_extras->EditedHandlers, false);
}

bool TDataProp::IsNull() const
{
    return m_value.isNull() || (IsStandalone() && m_value.isEmpty());
}

void TDataProp::Activate()
{
    if (m_activated)
        return;
    // The owner is told before the flag is set, so PropActivated still sees IsActivated() as
    // false, and if it throws the next Activate tells the owner again. The hook must not activate
    // the same prop, as that would recurse.
    if (Owner())
        Owner()->PropActivated(this);
    m_activated = true;
}

void TDataProp::Clear()
{
    StoreVariant(IsStandalone() ? PropValue() : GetDefaultValue());
    Changed();
}

void TDataProp::AssignTo(TProp* destination, bool)
{
    // A null destination also gives a null cast, so one check covers both cases before anything
    // changes. The copy uses the raw path, without the target's Validate, and Attach follows the
    // store so that AttachObject finds the new value in place.
    auto* target = dynamic_cast<TDataProp*>(destination);
    Check(target != nullptr, GetClassName() + QStringLiteral(".AssignTo: the destination ")
                                 + (destination ? destination->GetClassName() : QStringLiteral("(none)"))
                                 + QStringLiteral(" is not a data prop"));
    Changing();
    target->StoreVariant(GetAsVariant());
    target->Attach(this);
    target->Changed();
}

void TDataProp::Notify(const TPropChangeEvent& handler, const TPropChangeEventList& handlers, bool direct)
{
    // The single handler may be unset and is tested, since calling an empty std::function throws.
    // Entries of the list are called untested, so an empty one must not be added.
    if (handler)
        handler(this, direct);
    for (int i = 0; i < handlers.HandlerCount(); ++i)
        handlers.GetHandler(i)(this, direct);
}

std::int32_t TDataProp::ParseIntegerText(const QString& text) const
{
    std::int32_t value = 0;
    if (!TryParseInteger(text, value))
        throw ConversionError(QStringLiteral("'%1' is not a valid integer value").arg(text));
    return value;
}

PropValue TDataProp::ReadBoundValue() const
{
    Check(Owner() != nullptr, GetName());
    const PropInfo& info = *GetPropInfo();
    const TModel& owner = *Owner();
    switch (info.kind) {
    case TypeKind::Integer:
    case TypeKind::Set:
        return std::int32_t(info.readOrdinal(owner));
    case TypeKind::Enumeration:
        // The descriptor has one kind for Booleans and other enumerations, so the prop's class
        // decides whether the ordinal becomes a bool or a number.
        if (dynamic_cast<const TBooleanProp*>(this))
            return info.readOrdinal(owner) != 0;
        Check(dynamic_cast<const TEnumProp*>(this) != nullptr, GetClassName());
        return std::int32_t(info.readOrdinal(owner));
    case TypeKind::Float:
        return info.readFloat(owner);
    case TypeKind::LString:
        return info.readString(owner);
    default:
        throw ConversionError(QStringLiteral("Invalid property type: %1").arg(info.typeName));
    }
}

void TDataProp::WriteBoundValue(const PropValue& value)
{
    Check(Owner() != nullptr, GetName());
    const PropInfo& info = *GetPropInfo();
    TModel& owner = *Owner();
    const auto ordinal = [&]() {
        // Fractions are dropped before the range test: 3.9 is stored as 3. The test is done in
        // double, ahead of the cast, because casting a double that does not fit std::int64_t is
        // undefined. Its negated form also refuses NaN, for which both comparisons are false.
        const double number = std::trunc(value.toDouble());
        if (!(number >= double(info.lowest) && number <= double(info.highest)))
            throw RangeError();
        return std::int64_t(number);
    };
    switch (info.kind) {
    case TypeKind::Integer:
        info.writeOrdinal(owner, ordinal());
        return;
    case TypeKind::Enumeration:
        // Taking the absolute value turns -1 into ordinal 1, so both number forms of true end up
        // the same.
        if (dynamic_cast<const TBooleanProp*>(this)) {
            // A true Boolean is -1 as a number.
            info.writeOrdinal(owner, std::int64_t(std::fabs(std::trunc(value.toDouble()))));
            return;
        }
        Check(dynamic_cast<const TEnumProp*>(this) != nullptr, GetClassName());
        info.writeOrdinal(owner, ordinal());
        return;
    case TypeKind::Float:
        info.writeFloat(owner, value.toDouble());
        return;
    case TypeKind::LString:
        info.writeString(owner, value.toText());
        return;
    case TypeKind::Set:
        info.writeOrdinal(owner, value.toInt());
        return;
    default:
        throw ConversionError(QStringLiteral("Invalid property type: %1").arg(info.typeName));
    }
}

// ---- typed props

QString TStringProp::GetValue() const
{
    return GetAsVariant().toText();
}

void TStringProp::SetValue(const QString& value)
{
    StoreVariant(value);
}

bool TStringProp::Validate(const PropValue& value, PropValue& corrected) const
{
    const QString text = value.toText();
    // With a maximum of 5, "abcdefg" is refused and corrected to "abcde".
    if (m_maxLength == 0 || text.size() <= m_maxLength)
        return true;
    corrected = text.left(m_maxLength);
    return false;
}

double TFloatProp::GetValue() const
{
    return GetAsVariant().toDouble();
}

void TFloatProp::SetValue(double value)
{
    StoreVariant(value);
}

void TFloatProp::SetDigits(int digits)
{
    // Spells the largest number in nines and parses it: 2 digits with 1 decimal give "99.9", so
    // the range is -99.9 to 99.9. The decimals are read now, so SetDecimals must come first; a
    // later change does not move the bounds. With no digits and no decimals both bounds are 0,
    // which Validate takes as no limit.
    QString text(qMax(digits, 0), u'9');
    if (m_decimals > 0)
        text += u'.' + QString(m_decimals, u'9');
    const double largest = text.isEmpty() ? 0.0 : NativeFormatConverter().StrToFloat(text);
    m_maxValue = largest;
    m_minValue = -largest;
}

bool TFloatProp::Validate(const PropValue& value, PropValue& corrected) const
{
    const double number = value.toDouble();
    // Only two zero bounds switch the check off; a single zero is a real limit. With 0 to 100, -5
    // becomes 0 and 150 becomes 100. NaN fails every comparison and is corrected to the maximum.
    if ((m_minValue == 0.0 && m_maxValue == 0.0) || (m_minValue <= number && number <= m_maxValue))
        return true;
    corrected = number < m_minValue ? m_minValue : m_maxValue;
    return false;
}

QString TFloatProp::GetAsText() const
{
    return NativeFormatConverter().FloatToStr(GetValue());
}

void TFloatProp::StoreText(const QString& text)
{
    SetValue(NativeFormatConverter().StrToFloat(text));
}

std::int32_t TIntegerProp::GetValue() const
{
    return GetAsVariant().toInt();
}

void TIntegerProp::SetValue(std::int32_t value)
{
    StoreVariant(value);
}

bool TIntegerProp::Validate(const PropValue& value, PropValue& corrected) const
{
    const std::int32_t number = value.toInt();
    // As for floats, 0 and 0 mean unlimited, so a range admitting only 0 cannot be expressed. With
    // 5 to 10, 3 is corrected to 5.
    if ((m_minValue == 0 && m_maxValue == 0) || (m_minValue <= number && number <= m_maxValue))
        return true;
    corrected = number < m_minValue ? m_minValue : m_maxValue;
    return false;
}

QString TIntegerProp::GetAsText() const
{
    return NativeFormatConverter().IntToStr(GetValue());
}

bool TBooleanProp::GetValue() const
{
    return GetAsVariant().toBool();
}

void TBooleanProp::SetValue(bool value)
{
    StoreVariant(value);
}

QString TBooleanProp::GetAsText() const
{
    return NativeFormatConverter().IntToStr(GetValue() ? 1 : 0);
}

double TAbstractDateTimeProp::GetValue() const
{
    // Normalizing on reading as well is needed because StoreVariant and SetAsVariant store the
    // value as given, and a bound property may hold a full date and time.
    return Normalize(GetAsVariant().toDouble());
}

void TAbstractDateTimeProp::SetValue(double value)
{
    StoreVariant(PropValue::DateTime(Normalize(value)));
}

QString TAbstractDateTimeProp::GetAsText() const
{
    throw ContractFailure(GetClassName() + QStringLiteral(": no text form for this date-time class"));
}

void TAbstractDateTimeProp::StoreText(const QString&)
{
    throw ContractFailure(GetClassName() + QStringLiteral(": no text form for this date-time class"));
}

QString TDateTimeProp::GetAsText() const
{
    return NativeFormatConverter().DateTimeToStr(GetValue());
}

void TDateTimeProp::StoreText(const QString& text)
{
    SetValue(NativeFormatConverter().StrToDateTime(text));
}

double TDateProp::Normalize(double value) const
{
    // 45000.75 gives 45000. Before the base date the result moves toward zero: -1.25 gives -1, not
    // -2.
    return std::trunc(value);
}

QString TDateProp::GetAsText() const
{
    return NativeFormatConverter().DateToStr(GetValue());
}

void TDateProp::StoreText(const QString& text)
{
    SetValue(NativeFormatConverter().StrToDate(text));
}

double TTimeProp::Normalize(double value) const
{
    return TimePart(value);
}

QString TTimeProp::GetAsText() const
{
    return NativeFormatConverter().TimeToStr(GetValue());
}

void TTimeProp::StoreText(const QString& text)
{
    SetValue(NativeFormatConverter().StrToTime(text));
}

std::int32_t TEnumProp::GetValue() const
{
    return GetAsVariant().toInt();
}

void TEnumProp::SetValue(std::int32_t value)
{
    StoreVariant(value);
}

TStrAndIntList TEnumProp::GetValueList() const
{
    // A new list for each call, so FillValueList overrides start from an empty one and need not
    // clear it.
    TStrAndIntList list;
    FillValueList(list);
    return list;
}

void TEnumProp::FillValueList(TStrAndIntList&) const
{
}

QString TEnumProp::GetAsText() const
{
    return NativeFormatConverter().IntToStr(GetValue());
}

std::int32_t TSetProp::GetValue() const
{
    return GetAsVariant().toInt();
}

void TSetProp::SetValue(std::int32_t value)
{
    StoreVariant(value);
}

QString TSetProp::GetAsText() const
{
    return NativeFormatConverter().IntToStr(GetValue());
}

QByteArray TBinaryProp::GetValue() const
{
    // A bound binary prop sits on a string property, so ReadBoundValue returns text and toBytes
    // makes the bytes here.
    return GetAsVariant().toBytes();
}

void TBinaryProp::SetValue(const QByteArray& value)
{
    StoreVariant(value);
}

void TBinaryProp::LoadFromFile(const QString& fileName)
{
    // The file is read in full before the store, and the stored handlers run as for any SetValue.
    SetValue(ReadFileToString(fileName));
}

QString TBinaryProp::GetAsText() const
{
    return QString::fromLatin1(GetValue());
}

void TBinaryProp::StoreText(const QString& text)
{
    SetValue(PropValue(text).toBytes());
}

} // namespace modelstuff
