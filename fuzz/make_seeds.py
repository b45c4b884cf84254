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

# The network parsers take their mode flags from the input's last bytes.
LOGIN = (b"success\nOK\nname\nAlice \xc3\xa9\nmessage\nHello\nfrgrp_maxnum\n40\n"
         b"frgrp_1_name\nFamily\nfrgrp_1_sortorder\n5\nfrgrp_31_name\nBeyond\n"
         b"access_count\n1\naccess_1\nclub\n"
         b"mood_count\n2000000000\nmood_1_id\n1\nmood_1_name\nhappy\nmood_2_id\n2\nmood_2_parent\n1\n"
         b"pickw_count\n1\npickw_1\nme\npickwurl_1\nhttp://p/1/2\ndefaultpicurl\nhttp://p/1/2\n")
SEEDS["net_flat"] = {
    "login": LOGIN,
    "syncitems": b"success\r\nOK\r\nsync_count\r\n2\r\nsync_total\r\n9\r\n"
                 b"sync_1_item\r\nL-7\r\nsync_1_time\r\n2020-01-01 00:00:04\r\nsync_1_action\r\ncreate\r\n"
                 b"sync_2_item\r\nC-5\r\nsync_2_time\r\n2020-01-01 00:00:01\r\nsync_2_action\r\nupdate\r\n",
    "events": b"success\nOK\nevents_count\n1\nevents_1_itemid\n3\nevents_1_event\nhi%20there+x%2\n"
              b"prop_count\n1\nprop_1_itemid\n3\nprop_1_name\nmood\nprop_1_value\nok\n",
    "fail": b"success\nFAIL\nerrmsg\nClient is making repeated requests. Slow down.\n",
    "html": b"<html>Welcome</html>",
}
def member(name, value, kind=b"string"):
    return b"<member><name>" + name + b"</name><value><" + kind + b">" + value + b"</" + kind + b"></value></member>"
def wrap(members):
    return (b"<?xml version=\"1.0\"?><methodResponse><params><param><value><struct>" + members +
            b"</struct></value></param></params></methodResponse>")
SEEDS["net_xmlrpc"] = {
    "challenge": wrap(member(b"auth_scheme", b"c0") + member(b"challenge", b"c0:1&amp;2") +
                      member(b"expire_time", b"99", b"int") + member(b"server_time", b"12", b"i4")) + b"\x01",
    "session": wrap(member(b"ljsession", b"v1:u2:s3:a4")) + b"\x00",
    "fault": b"<methodResponse><fault><value><struct>" + member(b"faultCode", b"101", b"int") +
             member(b"faultString", b"Invalid password") + b"</struct></value></fault></methodResponse>\x01",
}
SEEDS["net_comments"] = {
    "meta": b"<?xml version=\"1.0\" encoding='utf-8'?><livejournal><maxid>1<!-- x -->2</maxid>"
            b"<nextid>9</nextid><comments>"
            b"<comment id='3' posterid='5' state='S'/><comment id='7' posterid='0'/>"
            b"<comment id='8' posterid='6' state='D'/><comment id='9' posterid='5' state='F'/></comments>"
            b"<usermaps><usermap id='6' user='zed'/><usermap id='5' user='amy'/></usermaps></livejournal>\x00\x00",
    "bodies": b"<livejournal><comments>"
              b"<comment id='4' jitemid='2' posterid='5' parentid='3' state='S'><subject>Re: x</subject>"
              b"<body>a &amp; b\nline</body><date>2020-02-29T12:00:00+03:00</date>"
              b"<property name='poster_ip'>1.2.3.4</property><property name='opt_preformatted'>1</property>"
              b"<property name='edit_time'>4102444800</property><odd/></comment>"
              b"<comment id='6' jitemid='2' posterid='0'><body>anon</body><date>2020-01-01T00:00Z</date>"
              b"</comment></comments></livejournal>\x00\x01",
    "html": b"<html><h2>Error</h2>\n<ul>\n <li>You could not be authenticated.</li>\n<li> Second </li></ul></html>"
            b"\x01\x00",
}

LIST_ENTRY = (b"\t\t<Entry ID='{0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9}' User='club' AuthUser='alice' "
              b"CommentsMode='1' Community='1' SyncType='2' SyncEvery='5' LastSync='2024/05/01 12:30:15.250' "
              b"Compress='0'>\r\n\t\t\t<Path>/journals/club.qlo</Path>\r\n"
              b"\t\t\t<Description>\xd0\x9a\xd0\xbb\xd1\x83\xd0\xb1 &amp; &lt;x&gt;</Description>\r\n"
              b"\t\t\t<Description_LJ>title with 'quotes'</Description_LJ>\r\n"
              b"\t\t\t<Server>www.livejournal.com</Server>\r\n\t\t\t<Port>8080</Port>\r\n\t\t</Entry>\r\n")
SEEDS["journal_list"] = {
    "list": BOM + XML_DECL + b"<JrnDB>\r\n\t<Entries>\r\n" + LIST_ENTRY +
            b"\t\t<Entry ID='{11111111-2222-4333-8444-555555555555}' User='bob' SyncType='9' SyncEvery='0' "
            b"LastSync='0'><Port>x</Port><Odd/></Entry>\r\n\t</Entries>\r\n</JrnDB>\r\n",
    "bad_id": b"<JrnDB><Entries><Entry ID='nope' User='x'/>" + LIST_ENTRY + b"</Entries><Other/></JrnDB>",
    "cut": BOM + XML_DECL + b"<JrnDB><Entries>" + LIST_ENTRY[:60],
}

SEEDS["legacy_text"] = {
    "cyrillic": b"Hello \xcf\xf0\xe8\xe2\xe5\xf2 \x81\x98\x00\xff\x01",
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
