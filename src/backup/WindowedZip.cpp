/*
 * Lets minizip read an archive through a memory window by handing it a table of callbacks instead
 * of its own file calls. Open creates the reader object that minizip holds as its opaque stream,
 * and Close deletes it. Seek only moves a position; the file is touched when Read finds that
 * position outside the window.
 */
#include "backup/WindowedZip.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "platform/PositionalFile.h"

namespace parlo {

namespace {

class WindowedFile {
public:
    static constexpr size_t kWindow = 64u << 10;

    static voidpf Open(voidpf, const void* path, int mode) {
        // The mask is compared whole, so a mode that asks for writing as well as reading is
        // refused too.
        if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ || !path) return nullptr;
        try {
            auto f = std::make_unique<WindowedFile>();
            if (!f->file_.Open(static_cast<const char*>(path)).Is(PositionalCode::Done)) return nullptr;
            f->size_ = f->file_.Size().value_or(0);
            // From here minizip owns the object, until Close.
            return f.release();
        } catch (const std::bad_alloc&) {
            // No exception may cross minizip's C frames, so running out of memory, for the object
            // or its window, becomes a failed open.
            return nullptr;
        }
    }
    static uLong Read(voidpf, voidpf stream, void* buf, uLong size) {
        return static_cast<WindowedFile*>(stream)->ReadSome(static_cast<unsigned char*>(buf), size);
    }
    static uLong Write(voidpf, voidpf, const void*, uLong) { return 0; }
    static ZPOS64_T Tell(voidpf, voidpf stream) { return static_cast<WindowedFile*>(stream)->pos_; }
    static long Seek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
        auto* f = static_cast<WindowedFile*>(stream);
        uint64_t base = 0;
        if (origin == ZLIB_FILEFUNC_SEEK_CUR)
            base = f->pos_;
        else if (origin == ZLIB_FILEFUNC_SEEK_END)
            base = f->size_;
        else if (origin != ZLIB_FILEFUNC_SEEK_SET)
            return -1;
        // Nothing is checked against the size: a position beyond the end shows only at the next
        // read.
        f->pos_ = base + offset;
        return 0;
    }
    static int Close(voidpf, voidpf stream) {
        delete static_cast<WindowedFile*>(stream);
        return 0;
    }
    static int Error(voidpf, voidpf stream) { return static_cast<WindowedFile*>(stream)->failed_ ? 1 : 0; }

    static zlib_filefunc64_def Functions() {
        zlib_filefunc64_def f{};
        f.zopen64_file = Open;
        f.zread_file = Read;
        f.zwrite_file = Write;
        f.ztell64_file = Tell;
        f.zseek64_file = Seek;
        f.zclose_file = Close;
        f.zerror_file = Error;
        return f;
    }

private:
    // Copies what the window holds, then refills it at the current position until `size` bytes are
    // delivered. With the window at 0 to 65535 and the position at 65530, a read of 10 takes 6
    // bytes, refills from 65536 and takes 4.
    uLong ReadSome(unsigned char* to, uLong size) {
        uLong done = 0;
        while (done < size) {
            if (pos_ >= start_ && pos_ < start_ + length_) {
                const size_t n = static_cast<size_t>(std::min<uint64_t>(start_ + length_ - pos_, size - done));
                std::memcpy(to + done, window_.get() + (pos_ - start_), n);
                pos_ += n;
                done += static_cast<uLong>(n);
                continue;
            }
            const int64_t n = file_.ReadSome(window_.get(), kWindow, pos_);
            // Stays set for the life of the stream; the caller gets the short count and learns the
            // reason through Error.
            if (n < 0) failed_ = true;
            if (n <= 0) break;
            start_ = pos_;
            length_ = static_cast<size_t>(n);
        }
        return done;
    }

    PositionalFile file_;
    std::unique_ptr<unsigned char[]> window_{new unsigned char[kWindow]};
    uint64_t size_ = 0, pos_ = 0, start_ = 0;
    size_t length_ = 0;
    bool failed_ = false;
};

}  // namespace

unzFile OpenWindowedZip(const std::string& path) {
    zlib_filefunc64_def functions = WindowedFile::Functions();
    return unzOpen2_64(path.c_str(), &functions);
}

}  // namespace parlo
