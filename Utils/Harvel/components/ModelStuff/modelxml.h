#pragma once
// The XML storage of models. One fixed mapping for every model class: data
// props are attributes, sub-models and the items of array props are child
// elements named after their prop. The text is Windows-1252, one byte a
// character, lines ended by CR LF, two blanks of indentation a level:
//
//   <?xml version="1.0" encoding="ISO-8859-1" standalone="yes"?>
//   <TablesMetadata>
//     <Tables Name="OsPatient">
//       <Fields Name="Pat_ID" DataType="1" FieldSize="4" Decimals="0"/>
//     </Tables>
//   </TablesMetadata>
//
// The reader is a small tokenizer of its own: it reads tags only (text
// between elements is skipped), knows comments, and refuses with
// InvalidFileFormat ("Invalid file format") what it cannot read.
#include <QByteArray>
#include <QString>

#include <functional>
#include <vector>

class QIODevice;

namespace modelstuff {

class TModel;
class TDataProp;

// One element of a parsed text: its name, the raw text of its attributes,
// and its children.
class TNativeXmlItem {
public:
    TNativeXmlItem() = default;
    TNativeXmlItem(const TNativeXmlItem&) = delete;
    TNativeXmlItem& operator=(const TNativeXmlItem&) = delete;
    // Frees the children and leaves the parent.
    ~TNativeXmlItem();

    QString Name;
    QByteArray Attributes;

    TNativeXmlItem* Parent() const { return m_parent; }
    // Takes the child (from its former parent, if any).
    void Add(TNativeXmlItem* child);
    int Count() const { return int(m_children.size()); }
    TNativeXmlItem* Items(int index) const { return m_children.at(std::size_t(index)); }
    void Clear();

private:
    void Remove(TNativeXmlItem* child);

    TNativeXmlItem* m_parent = nullptr;
    std::vector<TNativeXmlItem*> m_children;
};

class TNativeXmlDocument {
public:
    TNativeXmlItem& Root() { return m_root; }
    // The header tag ("?xml ...") and then the root element with everything
    // in it; what follows the root is not read. The stream is left after the
    // last byte read. InvalidFileFormat when the text does not fit; the part
    // of the tree read before stays in Root().
    void LoadFromStream(QIODevice& stream);
    void LoadFromFile(const QString& fileName);

private:
    TNativeXmlItem m_root;
};

// Reads a text as TNativeXmlDocument::LoadFromStream does, without keeping
// the tree: the root element's own tag (no children) goes to onRoot, then
// each child of the root with its subtree to onChild, and is freed again, so
// that a text of millions of elements is read in the memory of one of them.
// InvalidFileFormat as LoadFromStream, after the children read before.
void ReadXmlChildren(QIODevice& stream, const std::function<void(const TNativeXmlItem&)>& onRoot,
                     const std::function<void(const TNativeXmlItem&)>& onChild);

// The text of the model, its root element named after the model's class
// without the first letter (TConfig: Config). A text value with a character
// that Windows-1252 cannot store raises a ModelError naming the prop.
QByteArray ModelToXml(TModel& model);
// The pieces of ModelToXml, for a file written a row at a time: the header
// line (with its line end), and one model's element named `name` at the
// indentation level (with its children and line ends) appended to out.
QByteArray XmlHeaderLine();
void AppendModelElement(QByteArray& out, TModel& model, const QByteArray& name, int level);
// Writes ModelToXml to the file, replacing it as a whole (never half written).
void SaveModelToXmlFile(const QString& fileName, TModel& model);
// Clears the model and reads the file into it. On any error the model is
// cleared again, errorText receives the message, and the answer is false.
bool TryLoadModelFromXmlFile(const QString& fileName, TModel& model, QString& errorText);
// TryLoadModelFromXmlFile; a failure raises a ModelError with its message
// when raiseOnError is set, else leaves the model cleared.
void LoadModelFromXmlFile(const QString& fileName, TModel& model, bool raiseOnError);
// Clears the model and reads the text into it. A parse error is raised when
// raiseOnError is set; otherwise the part read before the error is applied.
// Errors while applying always reach the caller.
void LoadModelFromXmlText(const QByteArray& text, TModel& model, bool raiseOnError);
// Applies an element to the model: its attributes to the data props of the
// same names, its children to the sub-models and array props of their names
// (an array prop gets a new item per child). Names are compared without
// regard to case; unknown names and calculated props are skipped.
void ReadModelFromXmlItem(TModel& model, const TNativeXmlItem& item);
// The attributes of an element (the text TNativeXmlItem::Attributes holds)
// applied as ReadModelFromXmlItem applies them, each to the data prop that
// `find` gives for the attribute's name as written (none: skipped). A
// reader of many elements alike can find its props once for all of them.
void ReadXmlAttributes(QByteArrayView attributes, const std::function<TDataProp*(QByteArrayView name)>& find);

// "&", the double quote, "<", ">", CR and LF as character references.
QByteArray XmlEscape(const QByteArray& text);
// "&gt;", "&lt;" and "&#<decimal>;" (a byte); anything else is a
// ConversionError, a "&" without ";" InvalidFileFormat.
QByteArray XmlUnescape(const QByteArray& text);
// Two upper-case hexadecimal digits a byte.
QString BinStrToHex(const QByteArray& bytes);
// Half as many bytes as the text has digits (an odd last digit is ignored);
// conversion stops at the first pair that is not hexadecimal, the rest of
// the bytes being 0.
QByteArray HexToBinStr(const QString& hex);

} // namespace modelstuff
