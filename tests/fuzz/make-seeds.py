#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz harnesses into tests/fuzz/corpus/<harness>/.

    tests/fuzz/make-seeds.py            # (re)writes every seed; the output is committed

Seeds are the ordinary inputs of each reader plus every hostile kind the restore and the
replies must survive. Archives are written byte by byte here (not with zipfile), so that names
may hold NULs and control bytes and counts, sizes and flags may lie. The output is deterministic.
Inputs that a fuzz run found are committed under the same folders with a "found-" prefix and are
left alone by this script.
"""
import os
import struct
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, 'corpus')

DOS_TIME = (5 << 11) | (6 << 5) | (8 // 2)           # 05:06:08
DOS_DATE = ((2021 - 1980) << 9) | (3 << 5) | 4       # 2021-03-04
UNIX = 3 << 8


def deflate(data, level=6):
    c = zlib.compressobj(level, zlib.DEFLATED, -15)
    return c.compress(data) + c.flush()


class Entry:
    """One archive member. Anything left None is computed honestly from the data."""

    def __init__(self, name, data=b'', method=8, flag=0, made_by=20, external=0, extra=b'',
                 crc=None, csize=None, usize=None, payload=None, local_name=None, descriptor=False):
        self.name = name if isinstance(name, bytes) else name.encode('utf-8')
        self.data = data
        self.method = method
        self.flag = flag | (8 if descriptor else 0)
        self.made_by = made_by
        self.external = external
        self.extra = extra
        self.payload = payload if payload is not None else (deflate(data) if method == 8 else data)
        self.crc = crc if crc is not None else zlib.crc32(data)
        self.csize = csize if csize is not None else len(self.payload)
        self.usize = usize if usize is not None else len(data)
        self.local_name = local_name if local_name is not None else self.name
        self.descriptor = descriptor
        self.offset = None  # set to share another entry's local header


def build(entries, count=None, cd_size=None, cd_offset=None, prefix=b'', comment=b'', zip64_entries=None,
          shared_local=False):
    out = bytearray(prefix)
    base = len(prefix)  # offsets are written as if the prefix were not there
    for i, e in enumerate(entries):
        if shared_local and i > 0:
            e.offset = entries[0].offset
            continue
        e.offset = len(out) - base
        local_sizes = (0, 0, 0) if e.descriptor else (e.crc, e.csize, e.usize)
        out += struct.pack('<IHHHHHIIIHH', 0x04034b50, 20, e.flag, e.method, DOS_TIME, DOS_DATE, *local_sizes,
                           len(e.local_name), len(e.extra))
        out += e.local_name + e.extra + e.payload
        if e.descriptor:
            out += struct.pack('<IIII', 0x08074b50, e.crc, e.csize, e.usize)
    start = len(out) - base
    for e in entries:
        out += struct.pack('<IHHHHHHIIIHHHHHII', 0x02014b50, e.made_by, 20, e.flag, e.method, DOS_TIME, DOS_DATE,
                           e.crc, e.csize, e.usize, len(e.name), len(e.extra), 0, 0, 0, e.external, e.offset)
        out += e.name + e.extra
    size = len(out) - base - start
    n = len(entries) if count is None else count
    if zip64_entries is not None:
        at = len(out) - base
        out += struct.pack('<IQHHIIQQQQ', 0x06064b50, 44, 45, 45, 0, 0, zip64_entries, zip64_entries, size, start)
        out += struct.pack('<IIQI', 0x07064b50, 0, at, 1)
        n = 0xffff
    out += struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, n & 0xffff, n & 0xffff,
                       size if cd_size is None else cd_size, start if cd_offset is None else cd_offset, len(comment))
    out += comment
    return bytes(out)


def ut_time(seconds):
    return struct.pack('<HHBI', 0x5455, 5, 1, seconds)


def bomb(total, declared=None, chunk=1 << 20):
    """Zeros of `total` bytes deflated at level 9; sizes honest unless `declared` is given."""
    c = zlib.compressobj(9, zlib.DEFLATED, -15)
    parts, crc, zero = [], 0, bytes(chunk)
    left = total
    while left:
        n = min(chunk, left)
        parts.append(c.compress(zero[:n]))
        crc = zlib.crc32(zero[:n], crc)
        left -= n
    parts.append(c.flush())
    payload = b''.join(parts)
    if declared is None:
        return payload, crc, total
    return payload, zlib.crc32(bytes(declared)), declared


def overlapping():
    """Two entries: the first one's stored data holds the second one's local header, so the
    two data ranges overlap."""
    inner = build([Entry('Interface/inner.bin', bytes(4096), method=0)])
    # Only the local record of the inner archive: header and data.
    inner_local = inner[:30 + len('Interface/inner.bin') + 4096]
    outer = Entry('Interface/outer.bin', inner_local, method=0)
    first = build([outer])
    second_offset = 30 + len('Interface/outer.bin')
    # Append a central record for the inner entry pointing inside the first entry's data.
    cd_start = 30 + len('Interface/outer.bin') + len(inner_local)
    cd = first[cd_start:-22]
    name = b'Interface/inner.bin'
    rec = struct.pack('<IHHHHHHIIIHHHHHII', 0x02014b50, 20, 20, 0, 0, 0, 0, zlib.crc32(bytes(4096)), 4096, 4096,
                      len(name), 0, 0, 0, 0, 0, second_offset) + name
    cd = bytes(cd) + rec
    end = struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, 2, 2, len(cd), cd_start, 0)
    return bytes(first[:cd_start]) + cd + end


def archives():
    lua = b'local frame = CreateFrame("Frame")\nframe:RegisterEvent("PLAYER_LOGIN")\n' * 20
    toc = b'## Interface: 30300\n## Title: Foo\nFoo.lua\n'
    plain = build([
        Entry('Interface/', method=0),
        Entry('Interface/AddOns/', method=0),
        Entry('Interface/AddOns/Foo/Foo.toc', toc, extra=ut_time(1600000000)),
        Entry('Interface/AddOns/Foo/Foo.lua', lua, made_by=UNIX | 20, external=0o100644 << 16),
        Entry('Interface/AddOns/Foo/ro.txt', b'read only\n', made_by=UNIX | 20, external=0o100444 << 16),
        Entry('Interface/AddOns/Foo/dosro.txt', b'dos read only\n', external=0x21),
    ])
    honest, lying, mega = bomb(300 << 20), bomb(100 << 20, declared=1000), bomb(1 << 20)
    seeds = {
        # Bombs: honest sizes (the restore's space check stands before these), lying sizes, and
        # many directory records sharing one local header.
        'bomb_honest_300mb.zip': build([Entry('Interface/zeros.bin', payload=honest[0], crc=honest[1],
                                              usize=honest[2])]),
        'bomb_lying_size.zip': build([Entry('Interface/zeros.bin', payload=lying[0], crc=lying[1], usize=lying[2])]),
        'bomb_shared_local.zip': build([Entry('Interface/o/%03d.bin' % i, payload=mega[0], crc=mega[1], usize=mega[2])
                                        for i in range(20)], shared_local=True),

        # The second entry's local header inside the first one's data: one stream read twice.
        'overlap_next_header.zip': overlapping(),
        # Unix writers' permission bits that would open files and folders to everyone.
        'modes_world_writable.zip': build([
            Entry('Interface/open/', method=0, made_by=(3 << 8) | 20, external=0o40777 << 16),
            Entry('Interface/open/a.lua', b'a', made_by=(3 << 8) | 20, external=0o100666 << 16),
            Entry('Interface/b.lua', b'b', made_by=(3 << 8) | 20, external=0o100777 << 16)]),

        # What the client's builder and other writers produce.
        'interface_plain.zip': plain,
        'wdb_with_parents.zip': build([
            Entry('Cache/', method=0), Entry('Cache/WDB/', method=0), Entry('Cache/WDB/koKR/', method=0),
            Entry('Cache/WDB/koKR/itemcache.wdb', b'WDBC' + bytes(range(256)) * 4, method=0),
            Entry('cache/wdb/KOKR/creaturecache.wdb', b'WDBC' + bytes(64)),
        ]),
        'wtf_names.zip': build([
            Entry('WTF/Account/캐릭터.txt'.encode('cp949'), b'cp949 name without the flag'),
            Entry('WTF/Account/설정.wtf', b'SET locale "koKR"\n', flag=1 << 11),
            Entry('WTF/Account/유닉스.txt', b'utf-8 name from a unix zip', made_by=UNIX | 20,
                  external=0o100644 << 16),
        ]),
        'undecodable_name.zip': build([Entry(b'WTF/Account/\xff\xfe.txt', b'neither CP949 nor UTF-8')]),
        'fonts_stored.zip': build([Entry('Fonts/FRIZQT__.TTF', bytes(range(256)) * 16, method=0)]),
        'duplicate_names.zip': build([Entry('Interface/a.txt', b'first'), Entry('Interface/a.txt', b'two')]),
        'big_parallel.zip': build([
            Entry('Interface/big1.bin', bytes(6 << 20), payload=None),
            Entry('Interface/big2.bin', b'abcdefgh' * (5 << 17)),
        ] + [Entry('Interface/small/%02d.txt' % i, b'%d\n' % i) for i in range(12)]),
        'empty.zip': build([]),
        'data_descriptor.zip': build([Entry('Interface/dd.lua', lua, descriptor=True)]),
        'prefix_before_archive.zip': build([Entry('Interface/p.lua', lua)], prefix=b'MZ' + bytes(98)),
        'stored_symlink.zip': build([Entry('Interface/link', b'../../../../etc', method=0, made_by=UNIX | 20,
                                           external=0o120777 << 16)]),
        'archive_comment.zip': build([Entry('Interface/c.lua', lua)], comment=b'PK\x05\x06 in a comment'),

        # Names that must be refused.
        'nul_dotdot_climb.zip': build([Entry(b'Interface/' + b'..\0/' * 40 + b'tmp/parlo-fuzz-escape.txt', b'x')]),
        'nul_in_name.zip': build([Entry(b'Interface/a\0b.lua', b'x')]),
        'control_esc.zip': build([Entry(b'Interface/\x1b[31mred.lua', b'x')]),
        'control_cr.zip': build([Entry(b'Interface/a\rb.lua', b'x')]),
        'control_01.zip': build([Entry(b'Interface/\x01.lua', b'x')]),
        'control_del.zip': build([Entry(b'Interface/x\x7f.lua', b'x')]),
        'control_utf8_flag.zip': build([Entry(b'Interface/\x1b]0;title\x07.lua', b'x', flag=1 << 11)]),
        'absolute_etc.zip': build([Entry('/etc/parlo-fuzz-escape', b'x')]),
        'absolute_interface.zip': build([Entry('/Interface/x.lua', b'x')]),
        'drive_letter.zip': build([Entry('C:/Interface/x.lua', b'x')]),
        'drive_relative.zip': build([Entry('c:Interface/x.lua', b'x')]),
        'backslash_climb.zip': build([Entry('Interface\\..\\..\\escape.txt', b'x')]),
        'backslash_inside.zip': build([Entry('Interface/AddOns\\x.lua', b'x')]),
        'dotdot_climb.zip': build([Entry('Interface/../escape.txt', b'x')]),
        'dotdot_deep.zip': build([Entry('Interface/AddOns/../../../escape.txt', b'x')]),
        'dot_component.zip': build([Entry('Interface/./x.lua', b'x')]),
        'empty_component.zip': build([Entry('Interface//x.lua', b'x')]),
        'other_category.zip': build([Entry('Interface/a.lua', b'x'), Entry('WTF/Config.wtf', b'y')]),
        'wdb_other_locale.zip': build([Entry('Cache/WDB/enUS/x.wdb', b'x')]),
        'file_where_folder.zip': build([Entry('Interface/AddOns', b'file'), Entry('Interface/AddOns/x.lua', b'x')]),
        'folder_then_file.zip': build([Entry('Interface/AddOns/x.lua', b'x'), Entry('Interface/AddOns', b'file')]),
        'folder_entry_and_file.zip': build([Entry('Interface/A/', method=0), Entry('Interface/A', b'file')]),
        'file_is_category.zip': build([Entry('Interface', b'not a folder')]),
        'local_name_differs.zip': build([Entry('Interface/ok.lua', b'x', local_name=b'../../../evil.lu')]),
        'long_component.zip': build([Entry('Interface/' + 'x' * 300 + '.lua', b'x')]),
        'deep_folders.zip': build([Entry('Interface/' + 'd/' * 1000 + 'f.txt', b'deep')]),
        # Two names of 64 KB, 32,000 folders deep: a set of every parent would take 2 GB.
        'deep_names_memory.zip': build([Entry('Interface/%d/' % i + 'a/' * 32000 + 'f', b'x') for i in range(2)]),

        # Entries that cannot be read.
        'encrypted.zip': build([Entry('Interface/secret.lua', b'x', flag=1)]),
        'method_aes.zip': build([Entry('Interface/aes.lua', b'x', method=99, payload=b'x')]),
        'method_bzip2.zip': build([Entry('Interface/bz.lua', b'x', method=12, payload=b'BZh91AY&SY')]),
        'crc_mismatch.zip': build([Entry('Interface/crc.lua', lua, crc=zlib.crc32(lua) ^ 1)]),
        'corrupt_deflate.zip': build([Entry('Interface/bad.lua', lua, payload=b'\xff' * 64)]),
        'size_short.zip': build([Entry('Interface/short.lua', lua, usize=len(lua) + 100)]),

        # Bombs: honest sizes (the restore's space check stands before these), lying sizes, and
        # many directory records sharing one local header.
        # Directories whose count disagrees with their records: 40 records counted as 8 (as
        # 65,544 entries wrap in 16 bits), counted as 50, and zip64 end records claiming 70,000
        # and 8.
        'count_wraps.zip': build([Entry('Interface/w/%02d.txt' % i, b'%d' % i) for i in range(40)], count=8),
        'count_over.zip': build([Entry('Interface/w/%02d.txt' % i, b'%d' % i) for i in range(40)], count=50),
        'zip64_count_70000.zip': build([Entry('Interface/w/%02d.txt' % i, b'%d' % i) for i in range(40)],
                                       zip64_entries=70000),
        'zip64_count_short.zip': build([Entry('Interface/w/%02d.txt' % i, b'%d' % i) for i in range(40)],
                                       zip64_entries=8),
        'cd_size_short.zip': build([Entry('Interface/w/%02d.txt' % i, b'%d' % i) for i in range(10)],
                                   cd_size=200),
        'cd_offset_past_end.zip': build([Entry('Interface/a.lua', b'x')], cd_offset=0x7fffffff),
    }
    # Truncations of an ordinary archive.
    for cut, name in ((len(plain) // 2, 'half'), (len(plain) - 1, 'last_byte'), (len(plain) - 22, 'no_end_record'),
                      (40, 'local_header_only'), (0, 'empty_file')):
        seeds['truncated_%s.zip' % name] = plain[:cut]
    return seeds


def text(s):
    return s.encode('utf-8') if isinstance(s, str) else s


def settings():
    normal = ('MAX_UPLOAD_LIMIT=200<br>DOWNLOAD_INTERVAL=5<br>DOWNLOAD_ADDPOINT_ENABLE=Y<br>'
              'DOWNLOAD_DEFAULT_SIZE=30<br>SIZE_FOR_ADDPOINT=10<br>POINT_FOR_DNLOAD=100<br>'
              'POINT_FOR_EXCEED=50<br>POINT_FOR_WDB=10<br>CRRT_VERSION=1.2')
    return {
        'normal.txt': normal,
        'version_differs.txt': 'CRRT_VERSION=1.3<br>MAX_UPLOAD_LIMIT=20',
        'version_trailing_space.txt': 'MAX_UPLOAD_LIMIT=20<br>CRRT_VERSION=1.2 ',
        'version_alone.txt': 'CRRT_VERSION',
        'version_control_bytes.txt': b'CRRT_VERSION=\x1b[2J\x1b]0;x\x07\r\n',
        'two_equals.txt': 'MAX_UPLOAD_LIMIT==5<br>POINT_FOR_WDB=a=b',
        'huge_numbers.txt': ('MAX_UPLOAD_LIMIT=99999999999999999999999<br>DOWNLOAD_INTERVAL=-9223372036854775808<br>'
                             'DOWNLOAD_DEFAULT_SIZE=9223372036854775807<br>SIZE_FOR_ADDPOINT=2148<br>'
                             'POINT_FOR_DNLOAD=  +42x<br>POINT_FOR_EXCEED=-<br>POINT_FOR_WDB=0x10'),
        'long_pieces.txt': ('MAX_UPLOAD_LIMIT=' + '9' * 120 + '<br>' + 'X' * 200 + '<br>DOWNLOAD_ADDPOINT_ENABLE='
                            + 'Y' * 100 + '<br>' + 'MAX_UPLOAD_LIMIT' + 'Z' * 40 + '=1<br>CRRT_VERSION=' + '1' * 60),
        'nul_bytes.txt': b'MAX_UPLOAD_LIMIT=2\x000<br>CRRT_VERSION=1.2\x00x<br>\x00<br>DOWNLOAD_INTERVAL=\x005',
        'no_separators.txt': 'MAX_UPLOAD_LIMIT20 CRRT_VERSION1.2',
        'only_separators.txt': '<br><br><br>',
        'partial_separators.txt': 'MAX_UPLOAD_LIMIT=20<b<brCRRT_VERSION=1.2<br',
        'empty_value_and_key.txt': '=20<br>MAX_UPLOAD_LIMIT=<br>DOWNLOAD_ADDPOINT_ENABLE',
        'space_before_key.txt': ' MAX_UPLOAD_LIMIT=20<br>\nCRRT_VERSION=1.2<br>MAX_UPLOAD_LIMIT =20',
        'html_page.txt': '<html><body>MAX_UPLOAD_LIMIT=20<br>CRRT_VERSION=1.2</body></html>',
        # A page longer than the splitter accepts: nothing is read.
        'over_long_page.txt': 'MAX_UPLOAD_LIMIT=20<br>' + 'A' * (1048577 - 22 + 1),
    }


def account():
    return {
        'usage_full.txt': ('+OK<br>Data=0|Fonts=2600000|Interface=12000000|WDB=2000000|WTF=2000000|'
                           'LASTUPLOAD=2010-07-06 15:16:00'),
        'usage_no_upload.txt': '+OK<br>LASTUPLOAD=',
        'usage_bare_ok.txt': '+OK',
        'usage_separators.txt': '+OK<br>||Fonts=5|||WDB=6|',
        'usage_huge_numbers.txt': ('+OK<br>Fonts=99999999999999999999999|Interface=-9223372036854775809|'
                                   'WDB=3000000000|WTF=  -12abc'),
        'usage_long_pieces.txt': '+OK<br>' + 'Fonts=' + '9' * 80 + '|' + 'K' * 120 + '=1|LASTUPLOAD=' + '2' * 70,
        'usage_nul_bytes.txt': b'+OK<br>Fonts=1\x00|WTF=2|\x00LASTUPLOAD=2010-07-06\x00 15:16',
        'usage_missing_separators.txt': '+OK<br>FontsInterface=|=5|WTF',
        'usage_short_dates.txt': '+OK<br>LASTUPLOAD=20|LASTUPLOAD=2010-07|LASTUPLOAD=-1-+9-+0 :x:y',
        'usage_control_bytes.txt': b'+OK<br>LASTUPLOAD=\x1b[2J2010-07-06 15:16:00',
        'err_message.txt': '-ERR 0123456789no such member',
        'err_korean.txt': '-ERR 0123456789회원 정보가 없습니다.',
        'err_short.txt': '-ERR short',
        'err_control_bytes.txt': b'-ERR 0123456789\x1b]0;owned\x07\x1b[2Jmessage\r\n',
        'capacity_85.txt': '+OK<br>85%',
        'capacity_90.txt': '+OK<br>90%',
        'capacity_100.txt': '+OK<br>100%',
        'capacity_percent_first.txt': '%+OK',
        'capacity_ok_percent.txt': '+OK%',
        'capacity_no_percent.txt': '+OK<br>lots of room',
        'html_error.txt': '<html><body>500 Internal Server Error</body></html>',
        'nul_first.txt': b'\x00+OK',
        'ok_after_nul_piece.txt': b'\x00' + b'x' * 1022 + b'+OK<br>Fonts=1',
    }


def login():
    def reply(status, text_bytes):
        head = b'H' * 67
        gap = b'-' * 18
        tail = b'T' * 18
        return head + status + gap + text_bytes + tail
    return {
        'ok_name.bin': reply(b'OK', '홍길동'.encode('utf-8')),
        'ok_ascii.bin': reply(b'OK', b'Tester'),
        'ok_exactly_105.bin': reply(b'OK', b''),
        'ok_name_200.bin': reply(b'OK', '가'.encode('utf-8') * 66 + b'ab'),
        'ok_name_201.bin': reply(b'OK', b'n' * 201),
        'ok_invalid_utf8.bin': reply(b'OK', b'\xff\xfe\xc3\x28\xe2\x82'),
        'ok_nul_in_name.bin': reply(b'OK', b'ab\x00cd'),
        'ok_control_bytes.bin': reply(b'OK', b'\x1b[31mred\x1b]0;title\x07\r'),
        'ok_not_in_cp949.bin': reply(b'OK', '😀Ω€'.encode('utf-8')),
        'err_korean.bin': reply(b'ERR', b'-' + '비밀번호가 틀렸습니다.'.encode('utf-8')),
        'err_exactly_106.bin': reply(b'ERR', b'-'),
        'err_control_bytes.bin': reply(b'ERR', b'-\x1b[2J\x1b]0;x\x07'),
        'too_short_66.bin': b'H' * 66,
        'len_67.bin': b'H' * 67,
        'len_68_ok.bin': b'H' * 67 + b'O',
        'ok_too_short.bin': b'H' * 67 + b'OK' + b'x' * 20,
        'err_too_short.bin': b'H' * 67 + b'ERR' + b'x' * 30,
        'neither.bin': b'H' * 67 + b'NO' + b'x' * 60,
        'lowercase_ok.bin': reply(b'ok', b'name'),
    }


def multipart():
    ct = b'multipart/form-data, boundary=AaB03x\n'

    def part(field, filename, data, disposition=b'content-disposition'):
        return (b'--AaB03x\r\n' + disposition + b': form-data; name="' + field + b'"; filename="' + filename +
                b'"\r\nContent-Type: multipart/mixed\r\nContent-Transfer-Encoding: binary\r\n\r\n' + data + b'\r\n')

    client = part(b'UserFile001', b'__Interface.zip', b'PK\x03\x04' + bytes(range(256))) + \
        part(b'UserFile002', b'__WTF.zip', b'PK\x05\x06' + bytes(18)) + b'--AaB03x\r\n\r\n'
    return {
        'client_body.bin': ct + client,
        'standard_close.bin': b'multipart/form-data; boundary="AaB03x"\n' + part(b'UserFile004', b'__Fonts.zip', b'data')
        + b'--AaB03x--\r\nepilogue',
        'preamble.bin': ct + b'preamble text\r\n' + part(b'UserFile003', b'__WDB.zip', b'x') + b'--AaB03x--',
        'quoted_boundary.bin': b'multipart/form-data; boundary="a b:c"\n--a b:c\r\ncontent-disposition: form-data; '
        b'name="f"\r\n\r\nv\r\n--a b:c--',
        'boundary_70.bin': b'multipart/form-data; boundary=' + b'b' * 70 + b'\n--' + b'b' * 70 +
        b'\r\nContent-Disposition: form-data; name="f"\r\n\r\nv\r\n--' + b'b' * 70 + b'--',
        'boundary_71.bin': b'multipart/form-data; boundary=' + b'b' * 71 + b'\n' + part(b'f', b'', b'v'),
        'no_boundary.bin': b'multipart/form-data\n' + client,
        'not_multipart.bin': b'text/plain; boundary=AaB03x\n' + client,
        'delimiter_in_data.bin': ct + part(b'UserFile001', b'__Interface.zip', b'\r\n--AaB03\r\n--AaB0x\r\n-') +
        b'--AaB03x\r\n\r\n',
        'header_16k.bin': ct + b'--AaB03x\r\ncontent-disposition: form-data; name="f"\r\nX-Pad: ' + b'p' * 17000 +
        b'\r\n\r\ndata\r\n--AaB03x--',
        'padding_300.bin': ct + b'--AaB03x' + b' ' * 300 + b'\r\n' + part(b'f', b'', b'v')[10:] + b'--AaB03x--',
        'garbage_after_boundary.bin': ct + b'--AaB03xjunk\r\n' + part(b'f', b'', b'v'),
        'part_without_name.bin': ct + b'--AaB03x\r\ncontent-disposition: form-data; filename="a.zip"\r\n\r\nv\r\n'
        b'--AaB03x--',
        'empty_name.bin': ct + part(b'', b'a.zip', b'v') + b'--AaB03x--',
        'not_form_data.bin': ct + b'--AaB03x\r\ncontent-disposition: attachment; name="f"\r\n\r\nv\r\n--AaB03x--',
        'header_without_colon.bin': ct + b'--AaB03x\r\ncontent-disposition form-data\r\n\r\nv\r\n--AaB03x--',
        'hostile_filename.bin': ct + part(b'UserFile001', b'../../../etc/passwd\x00.zip', b'v') +
        part(b'User"File', b'a"b;c,d', b'w') + b'--AaB03x\r\n\r\n',
        'nul_and_control.bin': ct + b'--AaB03x\r\ncontent-disposition: form-data; name="\x00\x1b[2J"\r\n\x00: \x00\r\n'
        b'\r\n\x00\x00\r\n--AaB03x--',
        'ends_inside_part.bin': ct + part(b'f', b'a.zip', b'data')[:-30],
        'ends_inside_headers.bin': ct + b'--AaB03x\r\ncontent-disposition: form-data; name="f"\r\n',
        'empty_body.bin': ct,
        'only_delimiter.bin': ct + b'--AaB03x',
        'mixed_case_headers.bin': ct + b'--AaB03x\r\nCONTENT-DISPOSITION : Form-Data ; NAME = "f" ; FILENAME = x\r\n'
        b'\r\nv\r\n--AaB03x--',
        'many_parts.bin': ct + b''.join(part(b'f%d' % i, b'', b'%d' % i) for i in range(200)) + b'--AaB03x--',
    }


def write(folder, seeds):
    path = os.path.join(CORPUS, folder)
    os.makedirs(path, exist_ok=True)
    for old in os.listdir(path):
        if not old.startswith('found-'):
            os.remove(os.path.join(path, old))
    for name, data in sorted(seeds.items()):
        with open(os.path.join(path, name), 'wb') as f:
            f.write(text(data))


def main():
    write('archive', archives())
    write('server_settings', settings())
    write('account_replies', account())
    write('login_reply', login())
    write('multipart', multipart())
    for folder in sorted(os.listdir(CORPUS)):
        files = os.listdir(os.path.join(CORPUS, folder))
        size = sum(os.path.getsize(os.path.join(CORPUS, folder, f)) for f in files)
        print('%-16s %3d files %9d bytes' % (folder, len(files), size))


if __name__ == '__main__':
    sys.exit(main())
