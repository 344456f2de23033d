#!/usr/bin/env python3
"""The anchor of the viewer's rebuild: the table files of an unpacked export
(every *.xml of the folder but Metadata.xml and FileList.xml, each
<TableData> a <Records column="value" .../> a row) parsed with the standard
library and written into a new SQLite file, a table each, in one
transaction. Prints the milliseconds it took.

    xml_to_sqlite.py <folder> <database>
"""
import os
import sqlite3
import sys
import time
import xml.etree.ElementTree as ET


def main():
    folder, database = sys.argv[1], sys.argv[2]
    start = time.perf_counter()
    db = sqlite3.connect(database)
    rows_written = 0
    for name in sorted(os.listdir(folder)):
        if not name.lower().endswith(".xml") or name.lower() in ("metadata.xml", "filelist.xml"):
            continue
        table = name[:-4]
        rows, columns = [], {}
        for _, element in ET.iterparse(os.path.join(folder, name)):
            if element.tag == "Records":
                rows.append(dict(element.attrib))
                for c in element.attrib:
                    columns.setdefault(c, None)
                element.clear()
        if not columns:
            continue
        names = list(columns)
        quoted = ", ".join('"%s"' % c.replace('"', '""') for c in names)
        db.execute('CREATE TABLE "%s" (%s)' % (table, quoted))
        db.executemany('INSERT INTO "%s" (%s) VALUES (%s)' % (table, quoted, ", ".join("?" * len(names))),
                       ([r.get(c) for c in names] for r in rows))
        rows_written += len(rows)
    db.commit()
    db.close()
    print("%.1f %d" % ((time.perf_counter() - start) * 1000, rows_written))


if __name__ == "__main__":
    main()
