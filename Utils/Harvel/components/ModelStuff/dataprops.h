#pragma once
// Data props: props that hold (standalone) or mirror (bound to a property of
// their model) one value, with the same generic operations for every type:
// the value as a PropValue, raw or validated stores, null and default
// values, copying, and the storage text in the native format.
//
// Two ways to write: StoreVariant (and every typed SetValue) is the raw path
// of program code; SetAsVariant is the validating path of an editor and
// needs Activate first.
#include "model.h"
#include "propvalue.h"
#include "strandint.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace modelstuff {

class TDataProp;

// A change handler, called with the prop and whether the change came through
// the raw path (true) or the validating path (false).
using TPropChangeEvent = std::function<void(TDataProp* sender, bool direct)>;

class TPropChangeEventList {
public:
    // Contract failure outside 0 .. HandlerCount() - 1.
    const TPropChangeEvent& GetHandler(int index) const;
    // Appends; answers the handler's index.
    int AddHandler(TPropChangeEvent handler);
    int HandlerCount() const { return int(m_handlers.size()); }

private:
    std::vector<TPropChangeEvent> m_handlers;
};

class TDataProp : public TProp {
    MODELSTUFF_CLASS_NAME(TDataProp)
public:
    // The value of a bound prop that a null store writes, and that Clear gives.
    virtual PropValue GetDefaultValue() const = 0;
    // Whether the value is acceptable; when not, the corrected value.
    virtual bool Validate(const PropValue& value, PropValue& corrected) const;
    // The storage text of the value, in the native format.
    virtual QString GetAsText() const = 0;
    // Stores the value of the text; text that does not convert leaves the
    // value as it was, silently.
    void SetAsText(const QString& text);

    PropValue GetAsVariant() const;
    // The raw store: no activation, read-only or validity check; then the
    // stored handlers.
    void StoreVariant(const PropValue& value);
    // The validating store of an editor; contract failure unless activated
    // and writable. Then the edited handlers.
    void SetAsVariant(const PropValue& value);
    // Null, or never set: only a standalone prop can be.
    bool IsNull() const;

    // The first call tells the owner (PropActivated); required by SetAsVariant.
    void Activate();
    bool IsActivated() const { return m_activated; }
    // Hands the prop an object it may use (after AssignTo, the source prop).
    void Attach(TDataProp* source) { AttachObject(source); }

    QString GetUserText() const { return m_extras ? m_extras->UserText : QString(); }
    void SetUserText(const QString& text) { Extras().UserText = text; }
    bool GetUserFlag() const { return m_extras && m_extras->UserFlag; }
    void SetUserFlag(bool flag) { Extras().UserFlag = flag; }

    // The event of a raw store and of a validating one, each called before
    // its list of handlers.
    TPropChangeEvent& OnStored() { return Extras().OnStored; }
    TPropChangeEvent& OnEdited() { return Extras().OnEdited; }
    TPropChangeEventList& EditedHandlers() { return Extras().EditedHandlers; }
    TPropChangeEventList& StoredHandlers() { return Extras().StoredHandlers; }

    // A standalone prop becomes empty (null), a bound one its default value.
    void Clear() override;
    // Copies the value into another data prop (contract failure for any
    // other destination).
    void AssignTo(TProp* destination, bool includeCalculated) override;

protected:
    TDataProp() = default;
    virtual void AttachObject(TDataProp* source) { (void)source; }
    // Converts the text to the prop's value and stores it through the typed
    // SetValue; raises when the text does not convert.
    virtual void StoreText(const QString& text) = 0;
    // Contract failure when the prop is not set up; a read-only prop ignores
    // the store.
    void StoreValue(const PropValue& value);
    std::int32_t ParseIntegerText(const QString& text) const;

private:
    PropValue ReadBoundValue() const;
    void WriteBoundValue(const PropValue& value);
    void Notify(const TPropChangeEvent& handler, const TPropChangeEventList& handlers, bool direct);

    // What a prop holds for its editors and listeners, made when first
    // asked for: the props of a large file read (millions) never have any.
    struct TExtras {
        TPropChangeEvent OnStored;
        TPropChangeEvent OnEdited;
        TPropChangeEventList EditedHandlers;
        TPropChangeEventList StoredHandlers;
        QString UserText;
        bool UserFlag = false;
    };
    TExtras& Extras();

    std::unique_ptr<TExtras> m_extras;
    PropValue m_value;
    bool m_activated = false;
};

class TStringProp : public TDataProp {
    MODELSTUFF_PROP_CLASS(TStringProp)
public:
    QString GetValue() const;
    void SetValue(const QString& value);
    int GetMaxLength() const { return m_maxLength; }
    void SetMaxLength(int maxLength) { m_maxLength = maxLength; }

    PropValue GetDefaultValue() const override { return QString(); }
    // Not longer than MaxLength (0: no limit); else cut to it.
    bool Validate(const PropValue& value, PropValue& corrected) const override;
    QString GetAsText() const override { return GetValue(); }

protected:
    void StoreText(const QString& text) override { SetValue(text); }

private:
    int m_maxLength = 0;
};

class TFloatProp : public TDataProp {
    MODELSTUFF_PROP_CLASS(TFloatProp)
public:
    double GetValue() const;
    void SetValue(double value);
    double GetMinValue() const { return m_minValue; }
    void SetMinValue(double value) { m_minValue = value; }
    double GetMaxValue() const { return m_maxValue; }
    void SetMaxValue(double value) { m_maxValue = value; }
    int GetDecimals() const { return m_decimals; }
    void SetDecimals(int decimals) { m_decimals = decimals; }
    double GetIncrement() const { return m_increment; }
    void SetIncrement(double increment) { m_increment = increment; }
    // The range of numbers with that many integer digits and Decimals
    // decimals: -999.99 to 999.99 for 3 digits and 2 decimals.
    void SetDigits(int digits);

    PropValue GetDefaultValue() const override { return 0.0; }
    // MinValue <= value <= MaxValue unless both are 0; else the nearer bound.
    bool Validate(const PropValue& value, PropValue& corrected) const override;
    QString GetAsText() const override;

protected:
    void StoreText(const QString& text) override;

private:
    double m_maxValue = 0.0;
    double m_minValue = 0.0;
    int m_decimals = 2;
    double m_increment = 1.0;
};

class TIntegerProp : public TDataProp {
    MODELSTUFF_PROP_CLASS(TIntegerProp)
public:
    std::int32_t GetValue() const;
    void SetValue(std::int32_t value);
    std::int32_t GetMinValue() const { return m_minValue; }
    void SetMinValue(std::int32_t value) { m_minValue = value; }
    std::int32_t GetMaxValue() const { return m_maxValue; }
    void SetMaxValue(std::int32_t value) { m_maxValue = value; }
    std::int32_t GetIncrement() const { return m_increment; }
    void SetIncrement(std::int32_t increment) { m_increment = increment; }

    PropValue GetDefaultValue() const override { return std::int32_t(0); }
    // MinValue <= value <= MaxValue unless both are 0; else the nearer bound.
    bool Validate(const PropValue& value, PropValue& corrected) const override;
    QString GetAsText() const override;

protected:
    void StoreText(const QString& text) override { SetValue(ParseIntegerText(text)); }

private:
    std::int32_t m_maxValue = 0;
    std::int32_t m_minValue = 0;
    std::int32_t m_increment = 1;
};

class TBooleanProp : public TDataProp {
    MODELSTUFF_PROP_CLASS(TBooleanProp)
public:
    bool GetValue() const;
    void SetValue(bool value);

    PropValue GetDefaultValue() const override { return false; }
    // 1 or 0.
    QString GetAsText() const override;

protected:
    // Any integer; not 0 is true.
    void StoreText(const QString& text) override { SetValue(ParseIntegerText(text) != 0); }
};

// Date-time values, days since 30 December 1899; each class keeps the part
// of the value it stands for (Normalize).
class TAbstractDateTimeProp : public TDataProp {
    MODELSTUFF_CLASS_NAME(TAbstractDateTimeProp)
public:
    double GetValue() const;
    void SetValue(double value);
    double GetMinValue() const { return m_minValue; }
    void SetMinValue(double value) { m_minValue = Normalize(value); }
    double GetMaxValue() const { return m_maxValue; }
    void SetMaxValue(double value) { m_maxValue = Normalize(value); }
    virtual double Normalize(double value) const { return value; }

    PropValue GetDefaultValue() const override { return PropValue::DateTime(0.0); }
    // A contract failure naming the class: only the three classes below
    // have a storage text.
    QString GetAsText() const override;

protected:
    TAbstractDateTimeProp() = default;
    void StoreText(const QString& text) override;

private:
    double m_maxValue = 0.0;
    double m_minValue = 0.0;
};

class TDateTimeProp : public TAbstractDateTimeProp {
    MODELSTUFF_PROP_CLASS(TDateTimeProp)
public:
    QString GetAsText() const override;

protected:
    void StoreText(const QString& text) override;
};

// Whole days, truncated toward zero.
class TDateProp : public TAbstractDateTimeProp {
    MODELSTUFF_PROP_CLASS(TDateProp)
public:
    double Normalize(double value) const override;
    QString GetAsText() const override;

protected:
    void StoreText(const QString& text) override;
};

// The time of day: the fraction of the value.
class TTimeProp : public TAbstractDateTimeProp {
    MODELSTUFF_PROP_CLASS(TTimeProp)
public:
    double Normalize(double value) const override;
    QString GetAsText() const override;

protected:
    void StoreText(const QString& text) override;
};

// An enumeration's ordinal.
class TEnumProp : public TDataProp {
    MODELSTUFF_PROP_CLASS(TEnumProp)
public:
    std::int32_t GetValue() const;
    void SetValue(std::int32_t value);
    // The names and ordinals of the enumeration, as FillValueList gives them
    // (none unless a descendant fills them).
    TStrAndIntList GetValueList() const;

    PropValue GetDefaultValue() const override { return std::int32_t(0); }
    QString GetAsText() const override;

protected:
    virtual void FillValueList(TStrAndIntList& list) const;
    void StoreText(const QString& text) override { SetValue(ParseIntegerText(text)); }
};

// A set, bit n for member n.
class TSetProp : public TDataProp {
    MODELSTUFF_PROP_CLASS(TSetProp)
public:
    std::int32_t GetValue() const;
    void SetValue(std::int32_t value);

    PropValue GetDefaultValue() const override { return std::int32_t(0); }
    QString GetAsText() const override;

protected:
    void StoreText(const QString& text) override { SetValue(ParseIntegerText(text)); }
};

// A byte string. Its text is one character a byte (Latin-1); the XML storage
// writes it in hexadecimal.
class TBinaryProp : public TDataProp {
    MODELSTUFF_PROP_CLASS(TBinaryProp)
public:
    TBinaryProp() { SetBinary(true); }
    QByteArray GetValue() const;
    void SetValue(const QByteArray& value);
    // The whole content of the file (see ReadFileToString).
    void LoadFromFile(const QString& fileName);

    PropValue GetDefaultValue() const override { return QByteArray(); }
    QString GetAsText() const override;

protected:
    void StoreText(const QString& text) override;
};

} // namespace modelstuff
