#pragma once
// The four yes/no category choices of the command that is running.
#include "backup/BackupCategory.h"

namespace parlo {

struct UploadSelection {
    bool interface = false;
    bool wtf = false;
    bool wdb = false;
    bool fonts = false;

    bool& For(const BackupCategory& c) {
        switch (c.bit) {
            case kInterfaceBit: return interface;
            case kWtfBit: return wtf;
            case kWdbBit: return wdb;
            default: return fonts;
        }
    }
    bool For(const BackupCategory& c) const { return const_cast<UploadSelection*>(this)->For(c); }

    void Clear() { interface = wtf = wdb = fonts = false; }
    bool Any() const { return interface || wtf || wdb || fonts; }

    // The category byte handed to a worker: each bit tested on its own.
    CategoryFlags Flags() const {
        CategoryFlags f = 0;
        if (fonts) f |= kFontsBit;
        if (interface) f |= kInterfaceBit;
        if (wdb) f |= kWdbBit;
        if (wtf) f |= kWtfBit;
        return f;
    }
};

}  // namespace parlo
