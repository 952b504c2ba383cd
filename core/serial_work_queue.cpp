#include "core/serial_work_queue.h"

#include <pthread.h>

#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>

#include "crash/velto_crash.h"

namespace velto {

namespace {
constexpr std::size_t threadNameLimit = 15;
}  // namespace

// Everything the worker touches. Owned jointly by the queue object and the worker, so
// whichever of them goes last frees it.
struct SerialWorkQueue::Shared {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<Job> jobs;
    bool closed = false;

    static void run(std::shared_ptr<Shared> shared, std::string name) {
        pthread_setname_np(pthread_self(), name.c_str());
        // A job that overflows the worker's stack still gets its crash report.
        velto_crash_alternate_stack();
        std::unique_lock lock(shared->mutex);
        for (;;) {
            shared->ready.wait(lock, [&] { return !shared->jobs.empty() || shared->closed; });
            if (shared->jobs.empty()) {
                return;
            }
            Job job = std::move(shared->jobs.front());
            shared->jobs.pop_front();
            lock.unlock();
            job();
            // Released outside the lock: the job may hold the last reference to the queue's
            // owner, whose destruction closes this block and so takes the mutex.
            job = nullptr;
            lock.lock();
        }
    }
};

SerialWorkQueue::SerialWorkQueue(std::string_view label) : label_(label), shared_(std::make_shared<Shared>()) {
    std::thread(&Shared::run, shared_, threadName(label_)).detach();
}

SerialWorkQueue::~SerialWorkQueue() {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->closed = true;
    }
    shared_->ready.notify_one();
}

void SerialWorkQueue::submit(Job job) {
    if (!job) {
        throw std::invalid_argument("SerialWorkQueue::submit: empty job");
    }
    {
        std::lock_guard lock(shared_->mutex);
        shared_->jobs.push_back(std::move(job));
    }
    shared_->ready.notify_one();
}

void SerialWorkQueue::drain() {
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    submit([done] { done->set_value(); });
    finished.wait();
}

std::string SerialWorkQueue::threadName(std::string_view label) {
    while (label.size() > threadNameLimit) {
        std::size_t dot = label.find('.');
        if (dot == std::string_view::npos || dot + 1 == label.size()) {
            label.remove_prefix(label.size() - threadNameLimit);
            break;
        }
        label.remove_prefix(dot + 1);
    }
    return std::string(label);
}

}  // namespace velto
