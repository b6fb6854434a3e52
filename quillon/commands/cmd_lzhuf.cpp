// quillon lzhuf -c|-d IN OUT: one raw LZHUF stream, for use with other tools.
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/bytes.h"
#include "quillon/base/cli.h"
#include "quillon/commands/commands.h"
#include "quillon/pack/lzhuf_encoder.h"
#include "quillon/pack/source_reader.h"
#include "quillon/read/package_expander.h"

namespace quillon {
namespace {

const char kLzhufHelp[] =
    "usage: quillon lzhuf -c IN OUT\n"
    "       quillon lzhuf -d IN OUT\n"
    "\n"
    "-c compresses the file IN into one LZHUF stream OUT: the expanded size\n"
    "   (4 bytes, little-endian) followed by the coded data, as a member of a\n"
    "   package holds it.\n"
    "-d expands such a stream with the updater's own decoder. A stream whose\n"
    "   last match runs past its size is cut to its size, with a warning (the\n"
    "   updater would write those bytes too).\n"
    "\n"
    "Exits with 1 when IN cannot be read, OUT cannot be written, or the stream\n"
    "is shorter than its 4-byte size.\n";

// The stream written to a file as it is made.
class FileOutput : public LzhufOutput {
public:
    explicit FileOutput(std::FILE* file) : file_(file) {}
    bool Write(const uint8_t* bytes, size_t count) override {
        written_ += count;
        return std::fwrite(bytes, 1, count, file_) == count;
    }
    uint64_t written() const { return written_; }

private:
    std::FILE* file_;
    uint64_t written_ = 0;
};

// Read and written as the encoder goes, so that a file of any size takes the
// same memory.
int Compress(const std::string& in, const std::string& out) {
    SourceReader source;
    std::string error;
    if (!source.Open(in, false, &error)) return Fail(EXIT_FAILED, "%s: cannot read: %s", in.c_str(), error.c_str());
    if (source.size() > UINT32_MAX) return Fail(EXIT_FAILED, "%s: too large for one stream (at most 4 GB - 1)", in.c_str());
    std::FILE* file = std::fopen(out.c_str(), "wb");
    if (file == nullptr) return Fail(EXIT_FAILED, "%s: cannot write: %s", out.c_str(), std::strerror(errno));
    LzhufEncoderOptions options;
    options.threads = 2;
    FileOutput output(file);
    const LzhufEncodeResult result = EncodeLzhufStreaming(source.size(), source, output, options);
    const bool closed = std::fclose(file) == 0;
    if (result == LzhufEncodeResult::OutputFailed || !closed) {
        const std::string why = std::strerror(errno);
        std::remove(out.c_str());
        return Fail(EXIT_FAILED, "%s: cannot write: %s", out.c_str(), why.c_str());
    }
    if (!source.Finish(nullptr, &error)) {
        std::remove(out.c_str());
        return Fail(EXIT_FAILED, "%s: %s", in.c_str(), error.c_str());
    }
    std::printf("%s: %" PRIu64 " bytes -> %" PRIu64 " (%.3f)\n", in.c_str(), source.size(), output.written(),
                source.size() == 0 ? 1.0 : static_cast<double>(output.written()) / static_cast<double>(source.size()));
    return EXIT_OK;
}

int Expand(const std::string& in, const std::string& out) {
    std::vector<uint8_t> stream;
    std::string error;
    if (!ReadWholeFile(in, &stream, &error)) return Fail(EXIT_FAILED, "%s: cannot read: %s", in.c_str(), error.c_str());
    if (stream.size() < 4) return Fail(EXIT_FAILED, "%s: shorter than a stream's 4-byte size", in.c_str());
    if (stream.size() > UINT32_MAX) return Fail(EXIT_FAILED, "%s: larger than a stream can be", in.c_str());
    const uint32_t declared = zv::LoadU32LE(stream.data());
    std::FILE* file = std::fopen(out.c_str(), "wb");
    if (file == nullptr) return Fail(EXIT_FAILED, "%s: cannot write: %s", out.c_str(), std::strerror(errno));
    uint64_t kept = 0;
    const MemberWriter writer = [&](const uint8_t* bytes, uint32_t count) {
        // Bytes past the declared size come from a last match that runs over.
        const uint64_t take = kept + count <= declared ? count : declared - kept;
        if (take != 0 && std::fwrite(bytes, 1, take, file) != take) return false;
        kept += take;
        return true;
    };
    const ExpandResult result = ExpandRawStream(stream.data(), static_cast<uint32_t>(stream.size()), writer);
    const bool closed = std::fclose(file) == 0;
    if (result.outcome == zv::DecodeOutcome::Damaged) {
        std::remove(out.c_str());
        return Fail(EXIT_FAILED, "%s: damaged: its codes run on past the stream's end", in.c_str());
    }
    if (!result.done() || !closed) {
        std::remove(out.c_str());
        return Fail(EXIT_FAILED, "%s: cannot write %s", in.c_str(), out.c_str());
    }
    if (result.written > declared) {
        std::fprintf(stderr, "quillon: warning: %s: the last match runs %llu bytes past the stream's size\n",
                     in.c_str(), static_cast<unsigned long long>(result.written - declared));
    }
    std::printf("%s: %zu bytes -> %u\n", in.c_str(), stream.size(), declared);
    return EXIT_OK;
}

}  // namespace

int RunLzhuf(int argc, char** argv) {
    if (WantsHelp(argc, argv)) {
        std::fputs(kLzhufHelp, stdout);
        return EXIT_OK;
    }
    if (argc != 4 || (std::strcmp(argv[1], "-c") != 0 && std::strcmp(argv[1], "-d") != 0)) {
        std::fputs(kLzhufHelp, stderr);
        return EXIT_USAGE;
    }
    return argv[1][1] == 'c' ? Compress(argv[2], argv[3]) : Expand(argv[2], argv[3]);
}

}  // namespace quillon
