#include "quillon/pack/source_reader.h"

#include <cerrno>
#include <cstring>

#include "quillon/base/cli.h"

namespace quillon {

SourceReader::~SourceReader() {
    if (file_ != nullptr) std::fclose(file_);
    zv::Sha256Abandon(&hash_);
}

bool SourceReader::Open(const std::string& path, bool hashing, std::string* error) {
    errno = 0;
    file_ = std::fopen(path.c_str(), "rb");
    if (file_ == nullptr || !OpenFileSize(file_, &size_)) {
        *error = std::strerror(errno);
        return false;
    }
    hashing_ = hashing;
    if (hashing_) hashStatus_ = zv::Sha256Begin(&hash_);
    return true;
}

size_t SourceReader::Read(uint8_t* out, size_t max) {
    if (file_ == nullptr || failed_) return 0;
    const size_t got = std::fread(out, 1, max, file_);
    if (got == 0) {
        failed_ = true;
        return 0;
    }
    read_ += got;
    if (hashing_ && hashStatus_ == zv::Sha256Status::Ok) hashStatus_ = zv::Sha256Update(&hash_, out, got);
    return got;
}

bool SourceReader::Finish(uint8_t digest[zv::SHA256_DIGEST_SIZE], std::string* error) {
    if (file_ == nullptr) {
        *error = "it is not open";
        return false;
    }
    if (std::ferror(file_)) {
        *error = std::string("cannot read: ") + std::strerror(errno);
        return false;
    }
    if (read_ != size_ || std::fgetc(file_) != EOF) {
        *error = "it changed while it was packed (its size is not the one it had)";
        return false;
    }
    if (hashing_) {
        if (hashStatus_ == zv::Sha256Status::Ok) hashStatus_ = zv::Sha256Finish(&hash_, digest);
        if (hashStatus_ != zv::Sha256Status::Ok) {
            *error = std::string("cannot take its SHA-256: ") + zv::Sha256StatusName(hashStatus_);
            return false;
        }
    }
    return true;
}

}  // namespace quillon
