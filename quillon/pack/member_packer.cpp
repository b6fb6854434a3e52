#include "quillon/pack/member_packer.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "quillon/pack/lzhuf_encoder.h"
#include "quillon/pack/source_reader.h"

namespace quillon {

namespace {

struct SharedWork {
    std::vector<PackedMember>* members;
    MemberSpool* spool;
    std::vector<size_t> order;       // largest first
    std::atomic<size_t> next{0};     // index into order of the next member to take
    std::atomic<uint64_t> done{0};   // source bytes packed
    std::atomic<size_t> latest{SIZE_MAX};  // the member started last
    size_t pipelined = SIZE_MAX;     // the member coded with a thread for each half, if any
    std::mutex lock;
    std::condition_variable finished;
    unsigned running = 0;
};

// The stream's pieces go to the spool as they are made.
class SpoolOutput : public LzhufOutput {
public:
    SpoolOutput(MemberSpool* spool, SpooledStream* stream) : spool_(spool), stream_(stream) {}
    bool Write(const uint8_t* bytes, size_t count) override { return spool_->Append(bytes, count, stream_, &error_); }
    const std::string& error() const { return error_; }

private:
    MemberSpool* spool_;
    SpooledStream* stream_;
    std::string error_;
};

// Packs a member from its file as it is read, into the spool as the stream
// is made: the memory it takes is the encoder's window and tables, whatever
// the file's size. The file must keep the size it had when the build
// looked at it; its digest is that of exactly the bytes packed, which are
// the bytes the decoder writes back.
void PackOne(SharedWork* work, size_t index) {
    PackedMember* const m = &(*work->members)[index];
    SourceReader source;
    std::string why;
    if (!source.Open(m->sourcePath, true, &why)) {
        m->error = "cannot read: " + why;
        return;
    }
    if (source.size() != m->sourceSize) {
        m->error = "it changed while it was packed (its size is not the one it had)";
        return;
    }
    LzhufEncoderOptions options;
    options.threads = index == work->pipelined ? 2 : 1;
    options.progress = &work->done;
    SpoolOutput output(work->spool, &m->stream);
    switch (EncodeLzhufStreaming(source.size(), source, output, options)) {
    case LzhufEncodeResult::Done: break;
    case LzhufEncodeResult::TooLarge: m->error = "larger than a member can be (4 GB - 1 bytes)"; return;
    case LzhufEncodeResult::OutputFailed: m->error = output.error(); return;
    case LzhufEncodeResult::InputShort: break;  // Finish says why
    }
    if (!source.Finish(m->digest.data(), &why)) m->error = why;
}

void Worker(SharedWork* work) {
    for (;;) {
        const size_t k = work->next.fetch_add(1);
        if (k >= work->order.size()) break;
        work->latest.store(work->order[k]);
        PackOne(work, work->order[k]);
    }
    std::lock_guard<std::mutex> hold(work->lock);
    --work->running;
    work->finished.notify_all();
}

}  // namespace

bool PackMembers(std::vector<PackedMember>* members, unsigned jobs, MemberSpool* spool,
                 const std::function<void(uint64_t done, size_t member)>& progress) {
    SharedWork work;
    work.members = members;
    work.spool = spool;
    for (size_t i = 0; i < members->size(); ++i) work.order.push_back(i);
    std::stable_sort(work.order.begin(), work.order.end(), [members](size_t a, size_t b) {
        return (*members)[a].sourceSize > (*members)[b].sourceSize;
    });
    // A member larger than all others together would be left running alone
    // at the end: it gets a thread for each half of the encoder's pipeline.
    uint64_t total = 0;
    for (const PackedMember& m : *members) total += m.sourceSize;
    if (jobs >= 2 && !work.order.empty() && (*members)[work.order[0]].sourceSize * 2 > total) {
        work.pipelined = work.order[0];
    }
    jobs = std::max(1u, std::min<unsigned>(jobs, static_cast<unsigned>(members->size())));

    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> hold(work.lock);
        work.running = jobs;
    }
    for (unsigned t = 0; t < jobs; ++t) {
        try {
            threads.emplace_back(Worker, &work);
        } catch (const std::exception&) {
            std::lock_guard<std::mutex> hold(work.lock);
            --work.running;  // the others, or this thread below, do the work
        }
    }
    if (threads.empty()) {
        {
            std::lock_guard<std::mutex> hold(work.lock);
            ++work.running;
        }
        Worker(&work);
    }
    {
        std::unique_lock<std::mutex> hold(work.lock);
        while (work.running != 0) {
            work.finished.wait_for(hold, std::chrono::milliseconds(100));
            if (progress) progress(work.done.load(), work.latest.load());
        }
    }
    for (std::thread& t : threads) t.join();
    if (progress) progress(work.done.load(), work.latest.load());
    for (const PackedMember& m : *members) {
        if (!m.error.empty()) return false;
    }
    return true;
}

}  // namespace quillon
