#!/usr/bin/env python3
"""Writes the seed inputs of the fuzz targets into fuzz/corpus/<target>/.

The seeds are small valid and nearly valid inputs of each reader, taken from
the cases of the tests; libFuzzer mutates them. Run again after a change here.
"""
import os
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
SIGNATURE = b"{E4B4D2CE-95C4-4FFA-92E3-48F74CEA35E3}"
BOM = b"\xef\xbb\xbf"


def compact(payload):
    """A compressed compact file: the signature, then a zlib stream."""
    return SIGNATURE + zlib.compress(payload, 1)


XML_DECL = b"<?xml version='1.0' encoding='utf-8'?>\r\n"
USR = XML_DECL + (b"<JournalSettings>\r\n\t<ReadPosts>1-500,502</ReadPosts>\r\n"
                  b"\t<Favorites>17,230-231</Favorites>\r\n</JournalSettings>\r\n")
LOG = XML_DECL + (b"<Records>\r\n"
                  b"<R ID='1' D='2024/05/01 12:00:00.000' C='0' S='0' L='1' J='' F='0'>started</R>\r\n"
                  b"<R ID='2' D='2024/05/01 12:00:01.250' C='1' S='1' J='bob' F='1'>sync &amp; fail</R>\r\n"
                  b"<R ID='3' D='0' C='3'><![CDATA[a <b> text]]></R>\r\n"
                  b"</Records>\r\n")

SEEDS = {
    "xml_sax": {
        "elements": b"<r a='1'><p><q>t&amp;u</q>v</p><x/></r>",
        "attributes": b"<R ID=' -12 ' D='2024/05/01 12:00:00.000' J='TRUE' F='x'><fail a='0'/></R>",
        "declaration": XML_DECL + b"<!DOCTYPE r [<!ENTITY e 'ent'>]><r>&e;&#233;<![CDATA[<c>]]><!-- c --><?pi x?></r>",
        "utf16": "\ufeff<r a='\u00e9'>\u0436</r>".encode("utf-16-le"),
        "bom": BOM + b"<a xmlns:n='urn:x' n:b='1'>text</a>",
        "log": LOG,
        "usr": USR,
    },
    "loc_table": {
        "plain": b"# heading\nOK = Ok\nCANCEL = ^OK\nTWO_LINES = one\\ntwo\n\nEMPTY\nOPEN = &Open\nOPEN_HINT = Opens\n",
        "bom_crlf": BOM + b"ok = Ok\r\nOK = dup\r\nLOOP = ^LOOP\r\nA = ^B\r\nB = ^A\r\n",
        "utf16": "\ufeffOK = \u041e\u043a\r\nCANCEL = ^MISSING\r\n".encode("utf-16-le"),
        "utf16be": "\ufeffOK = x\n".encode("utf-16-be"),
    },
    "wide_text": {
        "utf8": b"one\r\ntwo\nthree\rfour\r\n",
        "bom": BOM + "\u00e9t\u00e9\n".encode(),
        "utf16le": "\ufeffa\r\nb".encode("utf-16-le"),
        "utf16be": "\ufeffa\nb\n".encode("utf-16-be"),
        "nul": b"before\x00after\n",
        "odd": b"\xff\xfea",
    },
    "map_text": {
        "ranges": b"1-500,502",
        "mixed": b"4,\tx y ,9;1-3,,;\n\n5\r7-7",
        "bad": b"-5,5-,9-3,2147483648",
        "max": b"2147483646-2147483647,0",
    },
    "dates": {
        "w3c": b"2024-03-05T10:20:30+03:00",
        "w3c_z": b"2024-03-05T10:20Z",
        "w3c_bad": b"2024-03-05T10:20:30.5+01:00",
        "lj": b"2024-05-01 12:00:00",
        "lj_bad": b"2024-02-30 25:00:00",
        "xml": b"2024/05/01 12:00:00.250",
        "zero": b"0",
    },
    "lj_text": {
        "cut": b"Before<lj-cut text=\"More\">hidden</lj-cut>after\nline",
        "users": b"<lj user=\"bob\"> and <lj comm='club'/> <LJ USER=x>",
        "html": b"<p>One &amp; <b>two</b><br>three&nbsp;&#233;&#x41;<script>x</script></p>",
        "url": b"qlo://user/bob",
        "entities": b"&amp;&lt;&gt;&quot;&#0;&#99999999;&unknown;",
    },
    "compact_stream": {
        "plain": b"<a>plain payload</a>" + b"\x00\x10\x00\x05",
        "compressed": compact(b"<a>compressed payload</a>" * 20) + b"\x40\x05\x00\x07",
        "empty_compressed": SIGNATURE + b"\x01\x00\x00\x00",
        "truncated": compact(b"x" * 1000)[:-9] + b"\x07\x00\x01\x02",
    },
    "user_data": {
        "plain": USR,
        "compressed": compact(USR),
        "bad_range": b"<JournalSettings><ReadPosts>1-2,9-3</ReadPosts></JournalSettings>",
        "other": b"<JournalSettings><Favorites/><Other>x</Other><ReadPosts>4</ReadPosts></JournalSettings>",
    },
    "log_file": {
        "records": LOG,
        "cut": LOG[: len(LOG) // 2],
        "wrong_root": XML_DECL + b"<Other><R ID='1'>x</R></Other>",
    },
    "ini_store": {
        "sections": BOM + b"Root=1\r\n; comment=x\r\n# other\r\n[Main]\r\nDec=42\r\nHex=0x1F\r\n"
                    b"  Spaced Name  =value kept \r\n=no name\r\n[Broken\r\nLost=1\r\n"
                    b"[iface\\splitters]\r\nPosts=5\r\n[Toolbars/Main]\r\nVisible=1\r\n",
        "escapes": b"[Main]\nA\\=b=c\\\\d\\r\\n\n\\[x=1\n\\;y=2\nmain=dup\nMAIN=Dup\n[main]\nZ=3\n",
    },
}


# Fixtures of the tests used as seeds as they are: target -> files.
FIXTURES = {
    "journal_file": ["tests/engine/data/journal_compact.qlo", "tests/engine/data/journal_indented.qlo"],
    "lj_export": ["tests/engine/data/lj_export.xml", "tests/engine/data/lj_export_cp1251.xml",
                  "tests/engine/data/lj_export_koi8r.xml"],
}
SEEDS["journal_file"] = {
    "compressed": compact(BOM + XML_DECL + b"<Quillo><Header User='testuser' Community='0'/>"
                          b"<Entries><e i='256'><b>text</b></e></Entries></Quillo>"),
    "user_mismatch": XML_DECL + b"<Quillo><Header User='TestUser' Community='0'/></Quillo>",
}
SEEDS["lj_export"] = {
    "minimal": b"<livejournal><entry><itemid>3</itemid><event>x</event><comment><itemid>1</itemid>"
               b"<parent_itemid>9</parent_itemid></comment></entry></livejournal>",
}


def main():
    root = os.path.dirname(HERE)
    for target, files in FIXTURES.items():
        folder = os.path.join(HERE, "corpus", target)
        os.makedirs(folder, exist_ok=True)
        for path in files:
            with open(os.path.join(root, path), "rb") as src, \
                    open(os.path.join(folder, os.path.basename(path)), "wb") as dst:
                dst.write(src.read())
    for target, seeds in SEEDS.items():
        folder = os.path.join(HERE, "corpus", target)
        os.makedirs(folder, exist_ok=True)
        for name, data in seeds.items():
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data)


if __name__ == "__main__":
    main()
