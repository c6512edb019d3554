#!/usr/bin/env python3
# Prints one line per entry of a ZIP archive, read by Python's zipfile (an independent reader):
# name (decoded: UTF-8 when flag bit 11 is set, else CP949), size, CRC-32, DOS time, external
# attributes, system that made it, flag bits, whether the content matches its CRC, the method
# (0 stored, 8 deflated) and the stored data's size.
import sys, zipfile, zlib

with zipfile.ZipFile(sys.argv[1]) as z:
    for i in z.infolist():
        name = i.filename
        if not i.flag_bits & 0x800:
            name = i.orig_filename.encode('cp437').decode('cp949')
        data = z.read(i)
        ok = zlib.crc32(data) & 0xffffffff == i.CRC and len(data) == i.file_size
        t = '%04d-%02d-%02d %02d:%02d:%02d' % i.date_time
        print('%s\t%d\t%08x\t%s\t%x\t%d\t%x\t%s\t%d\t%d' % (name, i.file_size, i.CRC, t, i.external_attr,
                                                            i.create_system, i.flag_bits, 'ok' if ok else 'BAD',
                                                            i.compress_type, i.compress_size))
