#pragma once
// Small PDF help files for the viewer's tests: blank pages, an outline whose
// entries lead to pages, and named destinations in the catalogue's
// dictionary or in its name tree, written plainly or packed into a
// compressed object stream. The writer of the platform makes neither
// outlines nor named destinations, so the file is put together here, object
// by object, with its cross-reference table.
#include <QByteArray>
#include <QFile>
#include <QString>
#include <map>
#include <utility>
#include <vector>

namespace helptest {

struct OutlineEntry {
    QByteArray title;
    int page; // from 0
    std::vector<OutlineEntry> children;
};

struct NamedDest {
    QByteArray name;
    int page;     // from 0
    int left = 0; // the point on the page in PDF units (from the bottom left)
    int top = 400;
};

struct PdfLayout {
    int pages = 1;
    std::vector<OutlineEntry> outline;
    std::vector<NamedDest> dests;
    enum class DestsIn { NameTree, CatalogDictionary } destsIn = DestsIn::NameTree;
    bool utf16Names = false;      // name-tree keys as UTF-16 with a byte-order mark
    bool objectStream = false;    // catalogue and name tree in a compressed object stream
};

class PdfBuilder {
public:
    static QByteArray build(const PdfLayout& layout) {
        PdfBuilder b;
        return b.make(layout);
    }
    static bool write(const QString& path, const PdfLayout& layout) {
        const QByteArray out = build(layout);
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write(out) == out.size();
    }
    static bool write(const QString& path, int pages, const std::vector<OutlineEntry>& outline) {
        PdfLayout layout;
        layout.pages = pages;
        layout.outline = outline;
        return write(path, layout);
    }
    static QByteArray num(qsizetype n) { return QByteArray::number(n); }
    static QByteArray ref(int n) { return num(n) + " 0 R"; }

private:
    // Object numbers: 1 catalogue, 2 page tree, 3 outline root, then the
    // pages, then the outline entries and the destination objects.
    QByteArray make(const PdfLayout& layout) {
        m_firstPage = 4;
        m_next = m_firstPage + layout.pages;
        const std::vector<int> top = numbers(layout.outline.size());
        QByteArray kids;
        for (int i = 0; i < layout.pages; ++i)
            kids += ref(m_firstPage + i) + " ";
        QByteArray catalog = "<< /Type /Catalog /Pages 2 0 R /Outlines 3 0 R";
        if (!layout.dests.empty()) {
            const int destsObject = m_next++;
            catalog += layout.destsIn == PdfLayout::DestsIn::NameTree ? " /Names << /Dests " + ref(destsObject) + " >>"
                                                                   : " /Dests " + ref(destsObject);
            destinations(layout, destsObject);
        }
        packed(layout.objectStream, 1, catalog + " >>");
        object(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + num(layout.pages) + " >>");
        object(3, "<< /Type /Outlines" + links(top) + " /Count " + num(top.size()) + " >>");
        for (int i = 0; i < layout.pages; ++i)
            object(m_firstPage + i, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 400] >>");
        entries(layout.outline, top, 3);
        if (!m_packed.empty())
            objectStream();
        return serialise();
    }

    // The destinations: a dictionary of names, or a name tree of two leaves
    // under one root (so that the reader walks its kids).
    void destinations(const PdfLayout& layout, int root) {
        const auto dest = [&](const NamedDest& d) {
            return "[" + ref(m_firstPage + d.page) + " /XYZ " + num(d.left) + " " + num(d.top) + " 0]";
        };
        if (layout.destsIn == PdfLayout::DestsIn::CatalogDictionary) {
            QByteArray dict = "<<";
            for (const auto& d : layout.dests)
                dict += " /" + d.name + " " + dest(d);
            packed(layout.objectStream, root, dict + " >>");
            return;
        }
        const size_t half = (layout.dests.size() + 1) / 2;
        const int leftLeaf = m_next++;
        const int rightLeaf = m_next++;
        packed(layout.objectStream, root, "<< /Kids [" + ref(leftLeaf) + " " + ref(rightLeaf) + "] >>");
        for (const auto& [leaf, from, to] :
             {std::tuple{leftLeaf, size_t{0}, half}, std::tuple{rightLeaf, half, layout.dests.size()}}) {
            QByteArray names;
            for (size_t i = from; i < to; ++i)
                names += key(layout.dests[i].name, layout.utf16Names) + " " + dest(layout.dests[i]) + " ";
            packed(layout.objectStream, leaf, "<< /Names [" + names + "] >>");
        }
    }

    static QByteArray key(const QByteArray& name, bool utf16) {
        if (!utf16)
            return "(" + name + ")";
        QByteArray hex = "<FEFF";
        for (char c : name)
            hex += "00" + QByteArray(1, c).toHex().toUpper();
        return hex + ">";
    }

    std::vector<int> numbers(size_t count) {
        std::vector<int> ids;
        for (size_t i = 0; i < count; ++i)
            ids.push_back(m_next++);
        return ids;
    }

    static QByteArray links(const std::vector<int>& ids) {
        if (ids.empty())
            return {};
        return " /First " + ref(ids.front()) + " /Last " + ref(ids.back());
    }

    void entries(const std::vector<OutlineEntry>& level, const std::vector<int>& ids, int parent) {
        for (size_t i = 0; i < level.size(); ++i) {
            const std::vector<int> children = numbers(level[i].children.size());
            QByteArray body = "<< /Title (" + level[i].title + ") /Parent " + ref(parent);
            if (i > 0)
                body += " /Prev " + ref(ids[i - 1]);
            if (i + 1 < level.size())
                body += " /Next " + ref(ids[i + 1]);
            body += links(children);
            if (!children.empty())
                body += " /Count " + num(children.size());
            body += " /Dest [" + ref(m_firstPage + level[i].page) + " /XYZ 0 400 0] >>";
            object(ids[i], body);
            entries(level[i].children, children, ids[i]);
        }
    }

    void object(int n, const QByteArray& body) { m_objects[n] = body; }
    void packed(bool pack, int n, const QByteArray& body) {
        if (pack)
            m_packed[n] = body;
        else
            object(n, body);
    }

    // The packed objects in one compressed object stream.
    void objectStream() {
        QByteArray header, data;
        for (const auto& [n, body] : m_packed) {
            header += num(n) + " " + num(data.size()) + " ";
            data += body + "\n";
        }
        const QByteArray plain = header + data;
        const QByteArray deflated = qCompress(plain).mid(4); // the zlib data without the size prefix
        m_stream = m_next++;
        m_streamBody = "<< /Type /ObjStm /N " + num(m_packed.size()) + " /First " + num(header.size()) +
                       " /Filter /FlateDecode /Length " + num(deflated.size()) + " >>\nstream\n" + deflated +
                       "\nendstream";
    }

    QByteArray serialise() const {
        QByteArray out = "%PDF-1.5\n";
        const int size = m_next;
        std::vector<qsizetype> offsets(size, -1);
        for (const auto& [n, body] : m_objects) {
            offsets[n] = out.size();
            out += num(n) + " 0 obj\n" + body + "\nendobj\n";
        }
        if (m_stream > 0) {
            offsets[m_stream] = out.size();
            out += num(m_stream) + " 0 obj\n" + m_streamBody + "\nendobj\n";
        }
        const qsizetype xref = out.size();
        out += "xref\n0 " + num(size) + "\n0000000000 65535 f \n";
        for (int n = 1; n < size; ++n)
            out += offsets[n] < 0 ? QByteArray("0000000000 65535 f \n")
                                  : num(offsets[n]).rightJustified(10, '0') + " 00000 n \n";
        out += "trailer\n<< /Size " + num(size) + " /Root 1 0 R >>\nstartxref\n" + num(xref) + "\n%%EOF\n";
        return out;
    }

    int m_firstPage = 0;
    int m_next = 0;
    std::map<int, QByteArray> m_objects;
    std::map<int, QByteArray> m_packed;
    int m_stream = 0;
    QByteArray m_streamBody;
};

} // namespace helptest
