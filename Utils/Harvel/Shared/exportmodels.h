#pragma once
// The models of the export's XML files: the tables' structure (Metadata.xml),
// their rows (one file a table) and the sealed file list (FileList.xml).
#include "arrayprop.h"
#include "counted.h"
#include "dataprops.h"
#include "model.h"

#include "db/tabledef.h"

#include <QString>

#include <cstdint>

namespace harvel {

using namespace modelstuff;

// Column types of the metadata, by ordinal number as the files store them.
enum class TDataType : std::int32_t {
    dtUnknown = 0,
    dtInteger = 1,
    dtString = 2,
    dtBoolean = 3,
    dtFloat = 4,
    dtDate = 5,
    dtTime = 6,
    dtDateTime = 7,
    dtShortInt = 8,
    dtBinary = 9,
};

class TTableField : public TModel {
    MODELSTUFF_MODEL(TTableField)
public:
    static const PropInfoList& DeclaredProps();
    QString Name;
    TDataType DataType = TDataType::dtUnknown;
    std::int32_t FieldSize = 0;
    std::int32_t Decimals = 0;
};

class TTableFieldList : public TArrayProp {
    MODELSTUFF_PROP_CLASS(TTableFieldList)
public:
    TTableFieldList() { SetItemClass(PropClass::Of<TTableField>()); }
    TTableField* Field(int index) const { return Items<TTableField>(index); }
};

class TTableMetadata : public TModel {
    MODELSTUFF_MODEL(TTableMetadata)
public:
    static const PropInfoList& DeclaredProps();
    QString Name;
    TTableFieldList* Fields = nullptr;
};

class TTableMetadataList : public TArrayProp {
    MODELSTUFF_PROP_CLASS(TTableMetadataList)
public:
    TTableMetadataList() { SetItemClass(PropClass::Of<TTableMetadata>()); }
    TTableMetadata* Table(int index) const { return Items<TTableMetadata>(index); }
    // Whether a table of the name is present (compared without case).
    bool Contains(const QString& tableName) const;
};

class TTablesMetadata : public TModel {
    MODELSTUFF_MODEL(TTablesMetadata)
public:
    static const PropInfoList& DeclaredProps();
    TTableMetadataList* Tables = nullptr;
};

// One row: a dynamic prop per column, added by TTableData.
class TTableRecord : public TModel {
    MODELSTUFF_MODEL(TTableRecord)
public:
    static const PropInfoList& DeclaredProps() { return TModel::DeclaredProps(); }
};

class TTableRecords : public TArrayProp {
    MODELSTUFF_PROP_CLASS(TTableRecords)
public:
    TTableRecords() { SetItemClass(PropClass::Of<TTableRecord>()); }
};

// The rows of one table. It keeps its own copy of the metadata and gives
// every new record one prop per column, in column order.
class TTableData : public TModel {
    MODELSTUFF_MODEL(TTableData)
public:
    static const PropInfoList& DeclaredProps();
    TTableData();
    void SetMetadata(TTableMetadata& metadata);
    TTableMetadata& Metadata() const { return *m_metadata; }
    TTableRecords* Records = nullptr;

protected:
    ~TTableData() override;

private:
    TTableMetadata* m_metadata = nullptr;
};

// Gives the record one prop per column of the metadata (contract failure
// "empty datatype" for dtUnknown).
void AddColumnProps(TTableRecord& record, const TTableMetadata& metadata);

class TFileInfo : public TModel {
    MODELSTUFF_MODEL(TFileInfo)
public:
    static const PropInfoList& DeclaredProps();
    QString FileName;
    QString CheckSum;
};

class TFileInfoList : public TArrayProp {
    MODELSTUFF_PROP_CLASS(TFileInfoList)
public:
    TFileInfoList() { SetItemClass(PropClass::Of<TFileInfo>()); }
    TFileInfo* File(int index) const { return Items<TFileInfo>(index); }
};

class TExportReport : public TModel {
    MODELSTUFF_MODEL(TExportReport)
public:
    static const PropInfoList& DeclaredProps();
    TFileInfoList* Files = nullptr;
    TDateTimeProp* PrepareDate = nullptr;
    QString FileName;
};

// The metadata type of a database column type.
TDataType FieldDataType(platform::db::FieldType type);
// The record prop class of a metadata type; contract failure for dtUnknown.
const PropClass& RecordPropClass(TDataType type);

} // namespace harvel
