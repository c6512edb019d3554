#!/usr/bin/env python3
# Writes hostile test archives.
#   hostilezip.py OUT overlap N      N directory records naming one shared deflate stream
#   hostilezip.py OUT modes NAME...  Unix entries with the permission bits 0666 / 0777
#   hostilezip.py OUT parents        only the folders above the cache: Cache/ and Cache/WDB/
import struct, sys, zipfile, zlib

out, kind = sys.argv[1], sys.argv[2]
if kind == 'overlap':
    n = int(sys.argv[3])
    data = b'\0' * (1 << 20)
    packed = zlib.compress(data, 9)[2:-4]
    crc = zlib.crc32(data)
    name = b'Interface/a0'
    local = struct.pack('<IHHHHHIIIHH', 0x04034b50, 20, 0, 8, 0, 0, crc, len(packed), len(data), len(name), 0) + name
    body = local + packed
    central = b''
    for i in range(n):
        nm = b'Interface/a%d' % i
        central += struct.pack('<IHHHHHHIIIHHHHHII', 0x02014b50, 20, 20, 0, 8, 0, 0, crc, len(packed), len(data),
                               len(nm), 0, 0, 0, 0, 0, 0) + nm
    end = struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, n, n, len(central), len(body), 0)
    open(out, 'wb').write(body + central + end)
elif kind == 'modes':
    with zipfile.ZipFile(out, 'w', zipfile.ZIP_DEFLATED) as z:
        for i, name in enumerate(sys.argv[3:]):
            info = zipfile.ZipInfo(name, date_time=(2021, 3, 4, 5, 6, 8))
            info.create_system = 3
            info.external_attr = ((0o40777 if name.endswith('/') else (0o100666 if i % 2 else 0o100777)) << 16)
            z.writestr(info, b'' if name.endswith('/') else b'x')
elif kind == 'parents':
    with zipfile.ZipFile(out, 'w') as z:
        for name in ('Cache/', 'Cache/WDB/'):
            z.writestr(zipfile.ZipInfo(name, date_time=(2021, 3, 4, 5, 6, 8)), b'')
