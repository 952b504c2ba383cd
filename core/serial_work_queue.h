#pragma once
// A serial work queue with one worker thread of its own: jobs run one at a time, in the
// order in which they were submitted, and submitting never waits for the worker.
//
// The worker is detached and shares only a small heap block with the queue object. That
// keeps two situations safe that a joined std::thread would get wrong:
// - the process ends with exit() while jobs are queued or running: static destructors
//   may destroy the queue object, which then neither joins (no hang) nor destroys a
//   joinable std::thread (no terminate); the worker goes on with the shared block, which
//   the queue object's destruction does not free;
// - the last job releases the owner of the queue, so the queue is destroyed on its own
//   worker: the destructor only closes the shared block, and the worker touches nothing
//   but that block afterwards.
// A closed queue still runs the jobs submitted before it closed, then its worker ends.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace velto {

class SerialWorkQueue {
public:
    using Job = std::function<void()>;

    // The label names the worker thread (see threadName).
    explicit SerialWorkQueue(std::string_view label);
    ~SerialWorkQueue();

    SerialWorkQueue(const SerialWorkQueue&) = delete;
    SerialWorkQueue& operator=(const SerialWorkQueue&) = delete;

    const std::string& label() const { return label_; }

    // Queues a job behind every job submitted before it. An empty job is rejected with
    // std::invalid_argument, since running it would end the worker.
    void submit(Job job);

    // Waits until every job submitted before this call has run. Meant for tests and for
    // an orderly shutdown; calling it from one of this queue's jobs would wait forever.
    void drain();

    // The worker thread's name: Linux keeps at most 15 bytes, so the label loses its
    // leading dot-separated parts until it fits ("com.quorvane.Velto.visits" becomes
    // "Velto.visits"); a last part that is still too long keeps its final 15 bytes.
    static std::string threadName(std::string_view label);

private:
    struct Shared;

    std::string label_;
    std::shared_ptr<Shared> shared_;
};

}  // namespace velto
