#!/usr/bin/env python3
"""Checks that every relative link of README.md and of the pages in docs/
points to a file or folder of the checkout (a moved page is easy to break),
and that every entry of the Service menu that these pages and the user guide
name ("Service > Export", "Service > \"Analyser import\"", "\\f[B]Medians\\f[]
(Service menu)") is an entry of the menu the program shows
(database/data/MenuItems.csv).

Links to other sites (http:, https:, mailto:) and anchors within a page are
not followed. Exits 1 naming each broken link with its file and line."""
import pathlib
import re
import sys

top = pathlib.Path(__file__).resolve().parent.parent
pages = [top / "README.md"] + sorted((top / "docs").rglob("*.md"))
# [text](target) and ![alt](target), the target up to a space or ')'
link = re.compile(r"!?\[[^\]]*\]\(\s*<?([^)\s>]+)>?(?:\s+\"[^\"]*\")?\s*\)")
broken = []
for page in pages:
    in_code = False
    for number, line in enumerate(page.read_text(encoding="utf-8").splitlines(), 1):
        if line.lstrip().startswith("```"):
            in_code = not in_code
            continue
        if in_code:
            continue
        for target in link.findall(re.sub(r"`[^`]*`", "", line)):
            if re.match(r"^[a-zA-Z][a-zA-Z0-9+.-]*:", target) or target.startswith("#"):
                continue
            path = target.split("#", 1)[0]
            if not (page.parent / path).exists():
                broken.append(f"{page.relative_to(top)}:{number}: {target}")

# The Service menu's captions, without their access keys.
menu = set()
for row in (top / "database/data/MenuItems.csv").read_text(encoding="utf-8").splitlines():
    if row.startswith("#") or row.startswith("SpecialID,"):
        continue
    fields = row.split(",")
    if len(fields) > 1:
        menu.add(fields[1].replace("&", ""))
named = [re.compile(r'Service\s*>\s*(?:"([^"]+)"|([A-Z][\w/]*))'),
         re.compile(r'\\f\[B\]([^\\]+)\\f\[\]\s*\(Service menu\)')]
guide = top / "ossira5/help/Ossira5Help.ms"
menu_paths = 0
for page in pages + [guide]:
    for number, line in enumerate(page.read_text(encoding="utf-8").splitlines(), 1):
        for pattern in named:
            for m in pattern.finditer(line):
                entry = next(g for g in m.groups() if g)
                menu_paths += 1
                if entry not in menu:
                    broken.append(f"{page.relative_to(top)}:{number}: Service > {entry} (no such menu entry)")
for entry in broken:
    print(f"broken link {entry}", file=sys.stderr)
if broken:
    sys.exit(1)
print(f"links checked in {len(pages)} pages, {menu_paths} menu entries named in them and the guide")
