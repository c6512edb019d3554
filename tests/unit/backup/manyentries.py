#!/usr/bin/env python3
# Writes an archive of N small entries below Interface/AddOns/Many with Python's zipfile, then
# gives it the end records under test.
#   manyentries.py OUT N MODE
# MODE: wrapped (no zip64 end record: past 65,535 entries the 16-bit count wraps, as 32-bit
# writers leave it), zip64 (a zip64 end record with the true count, the 16-bit fields 0xFFFF),
# fewer (no zip64 end record, a count one short), cut (no zip64 end record, a directory size that
# ends inside a record).
import struct, sys, zipfile

out, n, mode = sys.argv[1], int(sys.argv[2]), sys.argv[3]
with zipfile.ZipFile(out, 'w', zipfile.ZIP_STORED) as z:
    for i in range(n):
        info = zipfile.ZipInfo('Interface/AddOns/Many/f%05d.lua' % i, date_time=(2021, 3, 4, 5, 6, 8))
        z.writestr(info, b'%d' % i)
data = open(out, 'rb').read()
end = data.rindex(b'PK\x05\x06')
cd_size, cd_offset = struct.unpack('<II', data[end + 12:end + 20])
loc = data.rfind(b'PK\x06\x07', 0, end)
if loc >= 0 and loc + 20 == end:  # zipfile's own zip64 end record
    end64 = struct.unpack('<Q', data[loc + 8:loc + 16])[0]
    cd_size, cd_offset = struct.unpack('<QQ', data[end64 + 40:end64 + 56])
    data = data[:end64]
else:
    data = data[:end]
if mode == 'zip64':
    end64 = len(data)
    data += struct.pack('<IQHHIIQQQQ', 0x06064b50, 44, 45, 45, 0, 0, n, n, cd_size, cd_offset)
    data += struct.pack('<IIQI', 0x07064b50, 0, end64, 1)
    data += struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, 0xffff, 0xffff, 0xffffffff, 0xffffffff, 0)
else:
    count = (n - 1 if mode == 'fewer' else n) & 0xffff
    if mode == 'cut':
        cd_size -= 10
    data += struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, count, count, cd_size, cd_offset, 0)
open(out, 'wb').write(data)
