// A member's source file read for the encoder as its parse goes, with the
// SHA-256 of exactly the bytes given to it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/sha256.h"
#include "quillon/pack/lzhuf_encoder.h"

namespace quillon {

class SourceReader : public LzhufInput {
public:
    SourceReader() = default;
    ~SourceReader() override;
    SourceReader(const SourceReader&) = delete;
    SourceReader& operator=(const SourceReader&) = delete;

    // Opens `path`; with `hashing`, the bytes read are hashed. False with the
    // reason in *error.
    bool Open(const std::string& path, bool hashing, std::string* error);
    // The file's size when it was opened.
    uint64_t size() const { return size_; }

    size_t Read(uint8_t* out, size_t max) override;

    // After the encoder is done: true when exactly size() bytes were read and
    // the file has no more (it did not change size meanwhile), the digest in
    // `digest` when hashing. False with the reason in *error.
    bool Finish(uint8_t digest[zv::SHA256_DIGEST_SIZE], std::string* error);

private:
    std::FILE* file_ = nullptr;
    uint64_t size_ = 0;
    uint64_t read_ = 0;
    bool failed_ = false;
    bool hashing_ = false;
    zv::Sha256Context hash_;
    zv::Sha256Status hashStatus_ = zv::Sha256Status::NotBegun;
};

}  // namespace quillon
