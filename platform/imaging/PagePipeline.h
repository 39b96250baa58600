#pragma once
// Work on pages spread over all cores, with the results taken in page order
// on the calling thread. Jobs are handed in one at a time; at most `window`
// of them are queued, in work or finished and waiting for their turn, so
// memory stays bounded however many pages go through. A pipeline given a
// byte window instead bounds what its jobs hold by their bytes whatever the
// number of cores: a job waits while those queued before it, with its own,
// would hold more than the window (one alone always goes). A job that throws
// hands its exception to the sink's turn for that page.
//
//   PagePipeline<Encoded> pipe([&](int page, Encoded& e) { out.write(e); });
//   for (int p = 1; p <= n; ++p) pipe.submit([p] { return encode(p); });
//   pipe.finish();
//
// A caller that must stay able to stop (a scan's Cancel) waits for room a
// little at a time (trySubmit) and, stopping, waits a little for the rest
// (finishWithin); its jobs end early on a word of its own.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace mirl::imaging {

// Worker threads for page work: every core, at least one.
int pageWorkerCount();

template <class T> class PagePipeline {
public:
    // `sink(index, result)` runs on the submitting thread, in submission order
    // (index counts from 0). An exception from a job is rethrown from the
    // sink's turn: a sink given by `onError` gets it instead.
    using Sink = std::function<void(int index, T& result)>;
    using ErrorSink = std::function<void(int index, std::exception_ptr error)>;

    explicit PagePipeline(Sink sink, ErrorSink onError = {}, int workers = 0, int window = 0)
        : sink_(std::move(sink)), onError_(std::move(onError)), shared_(std::make_shared<Shared>()) {
        const int n = workers > 0 ? workers : pageWorkerCount();
        window_ = window > 0 ? window : 2 * n;
        for (int i = 0; i < n; ++i)
            threads_.emplace_back([s = shared_] { work(*s); });
    }

    // Jobs held to `bytes` in all, by the bytes each is said to hold.
    struct ByteWindow {
        std::int64_t bytes = 0;
    };
    PagePipeline(Sink sink, ByteWindow window, int workers = 0)
        : PagePipeline(std::move(sink), {}, workers, std::numeric_limits<int>::max()) {
        bytes_ = std::max<std::int64_t>(window.bytes, 1);
    }
    ~PagePipeline() { halt(); }
    PagePipeline(const PagePipeline&) = delete;
    PagePipeline& operator=(const PagePipeline&) = delete;

    // Queues a job; first hands finished results to the sink and, when the
    // window is full, waits for the oldest one.
    void submit(std::function<T()> job) { queue(job, std::nullopt); }
    // The same for a job that holds about `bytes` until its result is taken.
    void submit(std::function<T()> job, std::int64_t bytes) { queue(job, std::nullopt, bytes); }

    // The same, waiting at most `wait` for room; false (the job left with
    // the caller) when the window stayed full.
    bool trySubmit(std::function<T()>& job, std::chrono::milliseconds wait) { return queue(job, wait); }

    // A result that needs no work, taken in its turn.
    void submitDone(T value) {
        std::unique_lock lock(shared_->mutex);
        deliverReady(lock);
        if (shared_->inOrder.empty()) {
            const int index = submitted_++;
            lock.unlock();
            sink_(index, value);
            return;
        }
        while (full(0)) {
            shared_->doneChanged.wait(lock, [this] { return shared_->inOrder.front().done; });
            deliverReady(lock);
        }
        Slot slot;
        slot.index = submitted_++;
        slot.result.emplace(std::move(value));
        slot.done = true;
        shared_->inOrder.push_back(std::move(slot));
    }

    // Waits for every job and hands the rest to the sink.
    void finish() {
        std::unique_lock lock(shared_->mutex);
        while (!shared_->inOrder.empty()) {
            shared_->doneChanged.wait(lock, [this] { return shared_->inOrder.front().done; });
            deliverReady(lock);
        }
    }

    // Waits for the jobs and hands them to the sink, for at most `wait`;
    // false when some are not done by then (they stay queued).
    bool finishWithin(std::chrono::milliseconds wait) {
        std::unique_lock lock(shared_->mutex);
        const auto until = std::chrono::steady_clock::now() + wait;
        deliverReady(lock);
        while (!shared_->inOrder.empty()) {
            if (!shared_->doneChanged.wait_until(lock, until,
                                                 [this] { return shared_->inOrder.front().done; }))
                return false;
            deliverReady(lock);
        }
        return true;
    }

private:
    struct Slot {
        int index = 0;
        std::function<T()> job;
        std::optional<T> result;
        std::exception_ptr error;
        bool done = false;
        std::int64_t bytes = 0;
    };

    // What the workers share with the pipeline; theirs as long as they run.
    struct Shared {
        std::mutex mutex;
        std::condition_variable workAvailable;
        std::condition_variable doneChanged;
        std::deque<Slot> inOrder;  // in submission order; stable addresses
        std::deque<Slot*> pending; // not yet taken by a worker
        bool stopping = false;
    };

    // No room for a job of `bytes` beside those queued.
    bool full(std::int64_t bytes) const {
        const auto& inOrder = shared_->inOrder;
        return int(inOrder.size()) >= window_ || (!inOrder.empty() && bytes_ > 0 && held_ + bytes > bytes_);
    }

    bool queue(std::function<T()>& job, std::optional<std::chrono::milliseconds> wait, std::int64_t bytes = 0) {
        std::unique_lock lock(shared_->mutex);
        deliverReady(lock);
        const auto until = std::chrono::steady_clock::now() + wait.value_or(std::chrono::milliseconds(0));
        while (full(bytes)) {
            const auto frontDone = [this] { return shared_->inOrder.front().done; };
            if (!wait)
                shared_->doneChanged.wait(lock, frontDone);
            else if (!shared_->doneChanged.wait_until(lock, until, frontDone))
                return false;
            deliverReady(lock);
        }
        Slot slot;
        slot.index = submitted_++;
        slot.job = std::move(job);
        slot.bytes = bytes;
        held_ += bytes;
        shared_->inOrder.push_back(std::move(slot));
        shared_->pending.push_back(&shared_->inOrder.back());
        shared_->workAvailable.notify_one();
        return true;
    }

    static void work(Shared& s) {
        std::unique_lock lock(s.mutex);
        for (;;) {
            s.workAvailable.wait(lock, [&s] { return s.stopping || !s.pending.empty(); });
            if (s.stopping) return;
            Slot* slot = s.pending.front();
            s.pending.pop_front();
            std::function<T()> job = std::move(slot->job);
            lock.unlock();
            std::optional<T> result;
            std::exception_ptr error;
            try {
                result.emplace(job());
            } catch (...) {
                error = std::current_exception();
            }
            job = nullptr;
            lock.lock();
            slot->result = std::move(result);
            slot->error = error;
            slot->done = true;
            s.doneChanged.notify_all();
        }
    }

    // Hands the finished results at the front to the sink, without the lock.
    void deliverReady(std::unique_lock<std::mutex>& lock) {
        auto& inOrder = shared_->inOrder;
        while (!inOrder.empty() && inOrder.front().done) {
            Slot slot = std::move(inOrder.front());
            inOrder.pop_front();
            held_ -= slot.bytes;
            lock.unlock();
            try {
                if (slot.error) {
                    if (!onError_) std::rethrow_exception(slot.error);
                    onError_(slot.index, slot.error);
                } else {
                    sink_(slot.index, *slot.result);
                }
            } catch (...) {
                lock.lock();
                throw;
            }
            lock.lock();
        }
    }

    // No job is begun any more; the ones under way are waited for.
    void halt() {
        {
            std::lock_guard lock(shared_->mutex);
            shared_->stopping = true;
            shared_->pending.clear();
        }
        shared_->workAvailable.notify_all();
        for (auto& t : threads_)
            t.join();
        threads_.clear();
    }

    Sink sink_;
    ErrorSink onError_;
    int window_ = 1;
    std::int64_t bytes_ = 0; // the byte window; 0: none
    std::int64_t held_ = 0;  // what the queued jobs hold, under the lock
    int submitted_ = 0;
    std::shared_ptr<Shared> shared_;
    std::vector<std::thread> threads_;
};

} // namespace mirl::imaging
