# SPDX-License-Identifier: GPL-3.0-or-later
"""check_copyright.py COPYRIGHT METAINFO COPYING

The licence as the package states it, read with Debian's own reader of the
machine-readable copyright format (python3-debian):
  - COPYRIGHT (usr/share/doc/quarvel/copyright) is in that format, names the
    upstream, and has a stanza for every file (Files: *);
  - each licence a Files stanza names has its text, in the stanza or in a
    License paragraph of its own, and every /usr/share/common-licenses file a
    text points to is on this machine;
  - the text the Files: * licence points to is the project's COPYING, byte
    for byte;
  - METAINFO's project_license is that same licence in SPDX's spelling.
Prints one line per finding on stderr and exits 1; prints the licence and
exits 0 when all hold.
"""

import re
import sys
import xml.etree.ElementTree as ElementTree
from pathlib import Path

from debian.copyright import Copyright, Error as CopyrightError

COMMON_LICENSES = re.compile(r"/usr/share/common-licenses/[A-Za-z0-9.+-]+")
# Families whose plain DEP-5 name means "this version only".
ONLY_VERSION_FAMILIES = ("GPL-", "LGPL-", "AGPL-", "GFDL-")


def fail(message):
    print(f"check-package: {message}", file=sys.stderr)
    sys.exit(1)


def spdx_name(name):
    """The SPDX identifier of a DEP-5 short licence name (GPL-3.0+ is GPL-3.0-or-later)."""
    if name.endswith("+"):
        return name[:-1] + "-or-later"
    if name.startswith(ONLY_VERSION_FAMILIES):
        return name + "-only"
    return name


def licence_names(synopsis):
    """The single licences of a synopsis such as "GPL-2+ or MIT"."""
    return [name for name in re.split(r"\s+(?:or|and)\s+", synopsis.strip()) if name]


def read_copyright(path):
    try:
        with open(path, encoding="utf-8") as file:
            return Copyright(file, strict=True)
    except (CopyrightError, ValueError) as error:
        fail(f"{path} is not in the machine-readable copyright format: {error}")


def licence_texts(copyright_file):
    """Each licence name with its full text, from the License paragraphs and
    from the Files stanzas that carry their text themselves."""
    texts = {}
    for paragraph in copyright_file.all_license_paragraphs():
        texts[paragraph.license.synopsis] = paragraph.license.text
    for paragraph in copyright_file.all_files_paragraphs():
        if paragraph.license.text.strip():
            texts[paragraph.license.synopsis] = paragraph.license.text
    return texts


def check_texts(copyright_file, texts):
    for paragraph in copyright_file.all_files_paragraphs():
        for name in licence_names(paragraph.license.synopsis):
            if not texts.get(name, "").strip():
                fail(f"the licence {name} of Files: {' '.join(paragraph.files)} has no text")
    for name, text in texts.items():
        for pointed in COMMON_LICENSES.findall(text):
            if not Path(pointed).is_file():
                fail(f"the licence {name} points to {pointed}, which this machine lacks")


def whole_tree_licence(copyright_file):
    for paragraph in copyright_file.all_files_paragraphs():
        if paragraph.files == ("*",):
            names = licence_names(paragraph.license.synopsis)
            if len(names) != 1:
                fail(f"Files: * names {paragraph.license.synopsis}; the project has the one licence of its COPYING")
            return names[0]
    fail("the copyright file has no Files: * stanza, so some files have no stated licence")
    return None


def check_copying(name, text, copying):
    pointed = COMMON_LICENSES.findall(text)
    if not pointed:
        fail(f"the licence {name} points to no text in /usr/share/common-licenses")
    if Path(pointed[0]).read_bytes() != Path(copying).read_bytes():
        fail(f"{copying} is not the text of {pointed[0]}, which the licence {name} points to")


def check_metainfo(name, metainfo):
    found = ElementTree.parse(metainfo).getroot().findtext("project_license")
    if found is None:
        fail(f"{metainfo} has no project_license")
    if found.strip() != spdx_name(name):
        fail(f"{metainfo} says project_license {found.strip()}; the copyright file says {name} ({spdx_name(name)})")


def main(arguments):
    if len(arguments) != 3:
        fail("usage: check_copyright.py COPYRIGHT METAINFO COPYING")
    copyright_path, metainfo, copying = arguments
    copyright_file = read_copyright(copyright_path)
    if not (copyright_file.header.upstream_name or "").strip():
        fail("the copyright file names no Upstream-Name")
    texts = licence_texts(copyright_file)
    check_texts(copyright_file, texts)
    name = whole_tree_licence(copyright_file)
    check_copying(name, texts[name], copying)
    check_metainfo(name, metainfo)
    print(f"copyright: machine-readable, {copyright_file.header.upstream_name} under {name} "
          f"({spdx_name(name)}), the text as in {copying}")


if __name__ == "__main__":
    main(sys.argv[1:])
