/*
 * Declares the properties of the export's models and ties three type systems together: a database
 * column type becomes a metadata type, and that picks the prop class of a record. Rows have no
 * fixed properties; a table's data must first be given its metadata, after which each new record
 * gets its columns from the copy kept there. The property lists are built once, on first use, and
 * shared by the instances of a class.
 */
#include "exportmodels.h"

#include "modelerrors.h"

namespace harvel {

const PropInfoList& TTableField::DeclaredProps()
{
    // The enumeration is declared with its first and last value, so a data type added after
    // dtBinary has to move the upper bound here too.
    static const PropInfoList props = declare::Extend(TModel::DeclaredProps(), {
        declare::String("Name", &TTableField::Name),
        declare::Enumeration("DataType", &TTableField::DataType, TDataType::dtUnknown, TDataType::dtBinary, "TDataType"),
        declare::Integer("FieldSize", &TTableField::FieldSize),
        declare::Integer("Decimals", &TTableField::Decimals),
    });
    return props;
}

const PropInfoList& TTableMetadata::DeclaredProps()
{
    static const PropInfoList props = declare::Extend(TModel::DeclaredProps(), {
        declare::String("Name", &TTableMetadata::Name),
        declare::Object("Fields", &TTableMetadata::Fields),
    });
    return props;
}

bool TTableMetadataList::Contains(const QString& tableName) const
{
    for (int i = 0; i < Count(); ++i)
        if (Table(i)->Name.compare(tableName, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

const PropInfoList& TTablesMetadata::DeclaredProps()
{
    static const PropInfoList props = declare::Extend(TModel::DeclaredProps(), {
        declare::Object("Tables", &TTablesMetadata::Tables),
    });
    return props;
}

const PropInfoList& TTableData::DeclaredProps()
{
    static const PropInfoList props = declare::Extend(TModel::DeclaredProps(), {
        declare::Object("Records", &TTableData::Records),
    });
    return props;
}

TTableData::TTableData()
{
    // Starts with an empty metadata object, so Metadata() can be dereferenced before SetMetadata.
    // The pointer is owned by hand: replaced in SetMetadata, freed in the destructor.
    m_metadata = Owned<TTableMetadata>::make().release();
}

TTableData::~TTableData()
{
    TAdvInterfacedObject::Free(m_metadata);
}

void TTableData::SetMetadata(TTableMetadata& metadata)
{
    // The rows go first, since their props were made for the columns of the old metadata.
    Records->Clear();
    TAdvInterfacedObject::Free(m_metadata);
    m_metadata = static_cast<TTableMetadata*>(CloneProp(metadata));
    // The handler reads m_metadata through this when a record is made, so it has to be in place
    // before rows are added.
    Records->OnNewItem = [this](TProp* item) { AddColumnProps(*static_cast<TTableRecord*>(item), *m_metadata); };
}

void AddColumnProps(TTableRecord& record, const TTableMetadata& metadata)
{
    // Room for all columns is reserved at once, on top of the props the record already has.
    record.PropList().Reserve(record.PropList().Count() + metadata.Fields->Count());
    for (int i = 0; i < metadata.Fields->Count(); ++i) {
        const TTableField& field = *metadata.Fields->Field(i);
        record.AddProp(field.Name, RecordPropClass(field.DataType));
    }
}

const PropInfoList& TFileInfo::DeclaredProps()
{
    static const PropInfoList props = declare::Extend(TModel::DeclaredProps(), {
        declare::String("FileName", &TFileInfo::FileName),
        declare::String("CheckSum", &TFileInfo::CheckSum),
    });
    return props;
}

const PropInfoList& TExportReport::DeclaredProps()
{
    static const PropInfoList props = declare::Extend(TModel::DeclaredProps(), {
        declare::Object("Files", &TExportReport::Files),
        declare::Object("PrepareDate", &TExportReport::PrepareDate),
        declare::String("FileName", &TExportReport::FileName),
    });
    return props;
}

TDataType FieldDataType(platform::db::FieldType type)
{
    using platform::db::FieldType;
    // Memo and Binary both become dtBinary, and AutoInc becomes dtInteger, so the metadata alone
    // cannot tell these apart again. No column type yields dtTime.
    switch (type) {
    case FieldType::FixedText: return TDataType::dtString;
    case FieldType::SmallInt: return TDataType::dtShortInt;
    case FieldType::Integer:
    case FieldType::AutoInc: return TDataType::dtInteger;
    case FieldType::Boolean: return TDataType::dtBoolean;
    case FieldType::Double: return TDataType::dtFloat;
    case FieldType::Date: return TDataType::dtDate;
    case FieldType::DateTime: return TDataType::dtDateTime;
    case FieldType::Memo:
    case FieldType::Binary: return TDataType::dtBinary;
    }
    Check(false, platform::db::fieldTypeName(type));
    return TDataType::dtUnknown;
}

const PropClass& RecordPropClass(TDataType type)
{
    switch (type) {
    case TDataType::dtInteger:
    case TDataType::dtShortInt: return PropClass::Of<TIntegerProp>();
    case TDataType::dtString: return PropClass::Of<TStringProp>();
    case TDataType::dtBoolean: return PropClass::Of<TBooleanProp>();
    case TDataType::dtFloat: return PropClass::Of<TFloatProp>();
    case TDataType::dtDate: return PropClass::Of<TDateProp>();
    case TDataType::dtTime: return PropClass::Of<TTimeProp>();
    case TDataType::dtDateTime: return PropClass::Of<TDateTimeProp>();
    case TDataType::dtBinary: return PropClass::Of<TBinaryProp>();
    case TDataType::dtUnknown: break;
    }
    // Reached for dtUnknown and for a number outside the enumeration.
    Check(false, QStringLiteral("empty datatype"));
    return PropClass::Of<TStringProp>();
}

} // namespace harvel
