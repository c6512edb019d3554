#!/usr/bin/env python3
# Writes an archive with one entry, Interface/AddOns/Big/zeros.blp, of MB megabytes of zeros
# (deflated: a few hundred kilobytes).
#   bigzeros.py OUT MB [DECLARED]
# With DECLARED, both headers declare that many bytes as the entry's size; its data still
# inflates to MB megabytes.
import struct, sys, zipfile

out, mb = sys.argv[1], int(sys.argv[2])
declared = int(sys.argv[3]) if len(sys.argv) > 3 else None
with zipfile.ZipFile(out, 'w', zipfile.ZIP_DEFLATED) as z:
    info = zipfile.ZipInfo('Interface/AddOns/Big/zeros.blp', date_time=(2021, 3, 4, 5, 6, 8))
    info.compress_type = zipfile.ZIP_DEFLATED
    with z.open(info, 'w') as f:
        block = bytes(1 << 20)
        for _ in range(mb):
            f.write(block)
if declared is not None:
    data = bytearray(open(out, 'rb').read())
    assert data[:4] == b'PK\x03\x04'
    data[22:26] = struct.pack('<I', declared)
    cd = data.rindex(b'PK\x01\x02')
    data[cd + 24:cd + 28] = struct.pack('<I', declared)
    open(out, 'wb').write(bytes(data))
