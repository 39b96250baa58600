#pragma once
// Work on pages spread over all cores, with the results taken in page order
// on the calling thread. Jobs are handed in one at a time; at most `window`
// of them are queued, in work or finished and waiting for their turn, so
// memory stays bounded however many pages go through. A job that throws
// hands its exception to the sink's turn for that page.
//
//   PagePipeline<Encoded> pipe([&](int page, Encoded& e) { out.write(e); });
//   for (int p = 1; p <= n; ++p) pipe.submit([p] { return encode(p); });
//   pipe.finish();

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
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
        : sink_(std::move(sink)), onError_(std::move(onError)) {
        const int n = workers > 0 ? workers : pageWorkerCount();
        window_ = window > 0 ? window : 2 * n;
        for (int i = 0; i < n; ++i)
            threads_.emplace_back([this] { work(); });
    }
    ~PagePipeline() { stop(); }
    PagePipeline(const PagePipeline&) = delete;
    PagePipeline& operator=(const PagePipeline&) = delete;

    // Queues a job; first hands finished results to the sink and, when the
    // window is full, waits for the oldest one.
    void submit(std::function<T()> job) {
        std::unique_lock lock(mutex_);
        deliverReady(lock);
        while (int(slots_.size()) >= window_) {
            doneChanged_.wait(lock, [this] { return slots_.front().done; });
            deliverReady(lock);
        }
        Slot slot;
        slot.index = submitted_++;
        slot.job = std::move(job);
        slots_.push_back(std::move(slot));
        pending_.push_back(&slots_.back());
        workAvailable_.notify_one();
    }

    // A result that needs no work, taken in its turn.
    void submitDone(T value) {
        std::unique_lock lock(mutex_);
        deliverReady(lock);
        if (slots_.empty()) {
            const int index = submitted_++;
            lock.unlock();
            sink_(index, value);
            return;
        }
        while (int(slots_.size()) >= window_) {
            doneChanged_.wait(lock, [this] { return slots_.front().done; });
            deliverReady(lock);
        }
        Slot slot;
        slot.index = submitted_++;
        slot.result.emplace(std::move(value));
        slot.done = true;
        slots_.push_back(std::move(slot));
    }

    // Waits for every job and hands the rest to the sink.
    void finish() {
        std::unique_lock lock(mutex_);
        while (!slots_.empty()) {
            doneChanged_.wait(lock, [this] { return slots_.front().done; });
            deliverReady(lock);
        }
    }

private:
    struct Slot {
        int index = 0;
        std::function<T()> job;
        std::optional<T> result;
        std::exception_ptr error;
        bool done = false;
    };

    void work() {
        std::unique_lock lock(mutex_);
        for (;;) {
            workAvailable_.wait(lock, [this] { return stopping_ || !pending_.empty(); });
            if (stopping_) return;
            Slot* slot = pending_.front();
            pending_.pop_front();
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
            doneChanged_.notify_all();
        }
    }

    // Hands the finished results at the front to the sink, without the lock.
    void deliverReady(std::unique_lock<std::mutex>& lock) {
        while (!slots_.empty() && slots_.front().done) {
            Slot slot = std::move(slots_.front());
            slots_.pop_front();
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

    void stop() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            pending_.clear();
        }
        workAvailable_.notify_all();
        for (auto& t : threads_)
            t.join();
    }

    Sink sink_;
    ErrorSink onError_;
    int window_ = 1;
    int submitted_ = 0;
    std::mutex mutex_;
    std::condition_variable workAvailable_;
    std::condition_variable doneChanged_;
    std::deque<Slot> slots_;    // in submission order; stable addresses
    std::deque<Slot*> pending_; // not yet taken by a worker
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

} // namespace mirl::imaging
