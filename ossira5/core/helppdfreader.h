#pragma once
// A reader of the object structure of a PDF file, enough to follow its
// catalogue, page tree and name trees. It finds the objects by their
// "n g obj" headers rather than by the cross-reference table, so a damaged
// table does not matter; a later definition of a number replaces an earlier
// one, as an update appended to the file does. Compressed object streams
// (FlateDecode) are read too. Nothing it reads can make it fail: what it
// cannot read is not there.
#include <QByteArray>

#include <memory>
#include <vector>

namespace ossira5::pdf {

// Bounds that keep a damaged or hostile file from running away.
inline constexpr int kMaxDepth = 64;         // nesting of arrays, dictionaries and references
inline constexpr int kMaxTreeNodes = 100000; // nodes of a page tree or a name tree

struct PdfObject {
    enum class Type { Null, Boolean, Number, String, Name, Array, Dict, Ref, Keyword };
    Type type = Type::Null;
    double number = 0;
    QByteArray text; // string bytes, name without its slash, keyword
    int ref = 0;
    std::vector<QByteArray> keys;   // of a dictionary
    std::vector<PdfObject> items;   // of an array; the values of a dictionary

    bool is(Type t) const { return type == t; }
    bool isInteger() const { return type == Type::Number && number == static_cast<double>(static_cast<int>(number)); }
    const PdfObject* get(const char* key) const {
        for (size_t i = 0; i < keys.size(); ++i)
            if (keys[i] == key)
                return &items[i];
        return nullptr;
    }
};

class PdfFile {
public:
    explicit PdfFile(const QByteArray& data);
    ~PdfFile();
    PdfFile(const PdfFile&) = delete;
    PdfFile& operator=(const PdfFile&) = delete;

    // The object a reference leads to (an object that is no reference is
    // itself); null when it leads nowhere.
    const PdfObject* resolve(const PdfObject* o) const;
    // The resolved value of `key` in the resolved dictionary `dict`.
    const PdfObject* get(const PdfObject* dict, const char* key) const;
    // The catalogue: the Root of the last trailer or cross-reference stream.
    const PdfObject* root() const;

private:
    class Reader;
    std::unique_ptr<Reader> m_reader;
};

} // namespace ossira5::pdf
