#!/usr/bin/env python3
# Writes test archives the way other tools do.
#   makezip.py OUT MODE NAME=CONTENT...
# MODE: utf8 (Python's zipfile as is: UTF-8 flag for non-ASCII names), cp949 (a Windows-style
# writer: CP949 names without the flag, made by MS-DOS, archive attribute), rawhex (the name is
# given in hex and stored as those bytes without the flag).
import sys, zipfile


class RawNameInfo(zipfile.ZipInfo):
    raw = b''

    def _encodeFilenameFlags(self):
        return self.raw, self.flag_bits


out, mode = sys.argv[1], sys.argv[2]
with zipfile.ZipFile(out, 'w', zipfile.ZIP_DEFLATED) as z:
    for arg in sys.argv[3:]:
        name, _, content = arg.partition('=')
        if mode == 'utf8':
            info = zipfile.ZipInfo(name, date_time=(2021, 3, 4, 5, 6, 8))
        else:
            info = RawNameInfo('x', date_time=(2021, 3, 4, 5, 6, 8))
            info.raw = bytes.fromhex(name) if mode == 'rawhex' else name.encode('cp949')
            info.filename = name
            info.create_system = 0
            info.external_attr = 0x20
        info.compress_type = zipfile.ZIP_DEFLATED
        z.writestr(info, content.encode())
