#include "quillon/pack/member_spool.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "quillon/base/cli.h"
#include "quillon/base/output_files.h"

namespace quillon {

namespace {

std::string Reason() { return errno != 0 ? std::strerror(errno) : "the disk may be full"; }

}  // namespace

MemberSpool::~MemberSpool() {
    if (file_ != nullptr) std::fclose(file_);
}

bool MemberSpool::Open(const std::string& besidePath, std::string* error) {
    std::string why;
    file_ = CreateScratchFile(besidePath, &why);
    if (file_ == nullptr) {
        *error = "cannot make a scratch file beside " + besidePath + ": " + why;
        return false;
    }
    return true;
}

bool MemberSpool::Append(const uint8_t* bytes, size_t count, SpooledStream* to, std::string* error) {
    std::lock_guard<std::mutex> hold(lock_);
    errno = 0;
    if (file_ == nullptr || reading_ || (count != 0 && std::fwrite(bytes, 1, count, file_) != count)) {
        *error = "cannot be kept in the scratch file until it is written: " + Reason();
        return false;
    }
    if (!to->pieces.empty() && to->pieces.back().offset + to->pieces.back().size == size_) {
        to->pieces.back().size += count;  // nothing came between
    } else if (count != 0) {
        to->pieces.push_back(SpooledPiece{size_, count});
    }
    to->size += count;
    size_ += count;
    return true;
}

bool MemberSpool::Read(const SpooledStream& stream, uint64_t from, uint8_t* out, size_t length, std::string* error) {
    std::lock_guard<std::mutex> hold(lock_);
    errno = 0;
    if (file_ == nullptr || from > stream.size || length > stream.size - from) {
        *error = "internal error: a read beyond a stream's end";
        return false;
    }
    // Switching from writing to reading takes a flush; a seek follows anyway.
    if (!reading_ && std::fflush(file_) != 0) {
        *error = "the scratch file cannot be written: " + Reason();
        return false;
    }
    reading_ = true;
    uint64_t start = 0;  // the stream's offset of the piece looked at
    for (const SpooledPiece& piece : stream.pieces) {
        if (length == 0) break;
        if (from < start + piece.size) {
            const uint64_t into = from - start;
            const size_t take = static_cast<size_t>(std::min<uint64_t>(piece.size - into, length));
            if (piece.offset + piece.size > size_ || !SeekFile(file_, piece.offset + into) ||
                std::fread(out, 1, take, file_) != take) {
                *error = "the scratch file cannot be read back: " + Reason();
                return false;
            }
            out += take;
            from += take;
            length -= take;
        }
        start += piece.size;
    }
    if (length != 0) {
        *error = "internal error: a stream's pieces miss bytes";
        return false;
    }
    return true;
}

}  // namespace quillon
