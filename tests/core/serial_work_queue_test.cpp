/*
 * Jobs are submitted from the test thread, and the outcome is read after drain(), a future or the
 * end of a child process shows that the worker is done with it. A WorkerGate holds the worker
 * inside a job wherever a test needs it busy at a known moment. Destroying a queue does not wait
 * for its jobs, so tests whose jobs capture locals by reference drain first, and the others let
 * the jobs own their data.
 */
#include "core/serial_work_queue.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "tests/core/exit_child.h"
#include "tests/core/worker_gate.h"

namespace velto {
namespace {

using test::WorkerGate;

constexpr const char* visitsLabel = "com.quorvane.Velto.visits";

TEST(SerialWorkQueueTest, RunsJobsOneAtATimeInSubmissionOrderOnOneWorker) {
    SerialWorkQueue queue(visitsLabel);
    // Plain vectors suffice because jobs must not overlap and drain() comes before the reads. The
    // counters are atomic so that an overlap would be counted reliably.
    std::vector<int> order;
    std::vector<std::thread::id> threads;
    std::atomic<int> running{0};
    std::atomic<int> overlaps{0};
    for (int i = 0; i < 200; ++i) {
        queue.submit([&, i] {
            // fetch_add returns the value before the addition, so anything but 0 means another job
            // is between its own add and subtract.
            if (running.fetch_add(1) != 0) {
                ++overlaps;
            }
            order.push_back(i);
            threads.push_back(std::this_thread::get_id());
            running.fetch_sub(1);
        });
    }
    queue.drain();

    ASSERT_EQ(order.size(), 200u);
    for (int i = 0; i < 200; ++i) {
        EXPECT_EQ(order[i], i);
    }
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_THAT(threads, testing::Each(threads.front()));
    EXPECT_NE(threads.front(), std::this_thread::get_id());
}

TEST(SerialWorkQueueTest, NamesItsWorkerAfterTheLabel) {
    SerialWorkQueue queue(visitsLabel);
    std::string name;
    queue.submit([&] {
        // The name is read inside a job because pthread_self() has to be the worker. The buffer
        // exceeds the 16 bytes a Linux thread name can take, terminator included.
        char buffer[32] = {};
        pthread_getname_np(pthread_self(), buffer, sizeof buffer);
        name = buffer;
    });
    queue.drain();
    EXPECT_EQ(name, "Velto.visits");
    EXPECT_EQ(queue.label(), visitsLabel);
}

TEST(SerialWorkQueueTest, ThreadNameFitsTheKernelLimit) {
    struct Case {
        const char* label;
        const char* name;
    };
    // A long label loses leading dotted parts until the rest fits: "quorvane.Velto.visits" has 21
    // characters, "Velto.visits" 12. If the last part alone is too long, or nothing follows the
    // last dot, the final 15 characters are kept, so the 17 of "abcdefghijklmnop." lose "ab".
    // Exactly 15 stay whole.
    const Case cases[] = {
        {"com.quorvane.Velto.visits", "Velto.visits"},
        {"short", "short"},
        {"exactly15chars.", "exactly15chars."},
        {"a.verylongsinglepartname", "gsinglepartname"},
        {"nodotsinthislonglabel", "inthislonglabel"},
        {"abcdefghijklmnop.", "cdefghijklmnop."},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SerialWorkQueue::threadName(c.label), c.name) << c.label;
        EXPECT_LE(SerialWorkQueue::threadName(c.label).size(), 15u) << c.label;
    }
}

TEST(SerialWorkQueueTest, RejectsAnEmptyJobAndKeepsWorking) {
    SerialWorkQueue queue(visitsLabel);
    // The exception reaches the submitting thread, and the job below shows that the worker still
    // runs.
    EXPECT_THROW(queue.submit(nullptr), std::invalid_argument);
    bool ran = false;
    queue.submit([&] { ran = true; });
    queue.drain();
    EXPECT_TRUE(ran);
}

TEST(SerialWorkQueueTest, SubmittingWhileTheWorkerIsBusyDoesNotWait) {
    SerialWorkQueue queue(visitsLabel);
    WorkerGate gate;
    queue.submit(gate.job());
    // From here until the gate opens the worker cannot touch ran, which makes the plain int
    // readable in the check below.
    gate.waitUntilEntered();
    int ran = 0;
    for (int i = 0; i < 1000; ++i) {
        queue.submit([&] { ++ran; });
    }
    EXPECT_EQ(ran, 0);  // the worker is still held: every submission returned without it
    gate.open();
    queue.drain();
    EXPECT_EQ(ran, 1000);
}

TEST(SerialWorkQueueTest, DestroyingTheQueueDuringAJobNeitherWaitsNorDropsQueuedJobs) {
    // Declared outside the block because the first job still uses it after the queue is gone.
    WorkerGate gate;
    auto finished = std::make_shared<std::promise<int>>();
    std::future<int> result = finished->get_future();
    auto count = std::make_shared<int>(0);
    {
        SerialWorkQueue queue(visitsLabel);
        queue.submit(gate.job());
        queue.submit([count] { ++*count; });
        // This job and the one before hold their data by shared pointer, so nothing they use dies
        // with the block. The value is 2 only if the earlier job ran first.
        queue.submit([count, finished] { finished->set_value(++*count); });
        gate.waitUntilEntered();
    }  // destroyed while its worker is held inside the first job
    gate.open();
    EXPECT_EQ(result.get(), 2);
}

// The owner of a queue released by the last job of that queue: the queue is destroyed on
// its own worker, which must then leave the freed object alone (AddressSanitizer checks).
TEST(SerialWorkQueueTest, LastJobMayDestroyTheQueueItRunsOn) {
    struct Owner {
        SerialWorkQueue queue{visitsLabel};
        std::shared_ptr<std::promise<std::thread::id>> destroyed = std::make_shared<std::promise<std::thread::id>>();
        // The body runs before the members are destroyed, so the promise is still alive here, and
        // the recorded thread is the one that released the last owner.
        ~Owner() { destroyed->set_value(std::this_thread::get_id()); }
    };
    auto owner = std::make_shared<Owner>();
    std::future<std::thread::id> destroyedOn = owner->destroyed->get_future();
    WorkerGate gate;
    std::thread::id worker;
    owner->queue.submit(gate.job());
    // The queue holds a job that holds the queue's owner. The cycle ends when the worker lets go
    // of the finished job, which destroys the queue from inside its own worker.
    owner->queue.submit([owner, &worker] { worker = std::this_thread::get_id(); });
    gate.waitUntilEntered();
    owner.reset();  // only the queued job holds it now
    gate.open();
    // get() returns after the job has written worker, because the owner is released later than
    // that write.
    EXPECT_EQ(destroyedOn.get(), worker);
}

// The shell mode ends with exit(0) without waiting for the worker: static destructors
// then run while one job is running and more are queued.
TEST(SerialWorkQueueTest, ExitWithJobsRunningAndQueuedNeitherHangsNorAborts) {
    std::string end = test::runAndExit([] {
        static SerialWorkQueue queue(visitsLabel);
        // Allocated and never deleted, so static destruction cannot take the gate away from the
        // job waiting in it.
        static auto* gate = new WorkerGate;  // never opened: the job is still running at exit
        queue.submit(gate->job());
        for (int i = 0; i < 10; ++i) {
            queue.submit([] {});
        }
        // Without this the child could exit before the first job has started, which is a different
        // situation.
        gate->waitUntilEntered();
    });
    EXPECT_EQ(end, "exited 0");
}

TEST(SerialWorkQueueTest, ExitWhileTheWorkerIsIdleNeitherHangsNorAborts) {
    std::string end = test::runAndExit([] {
        static SerialWorkQueue queue(visitsLabel);
        // Once the queue is drained, exit meets a worker waiting for work instead of one inside a
        // job.
        queue.drain();
    });
    EXPECT_EQ(end, "exited 0");
}

}  // namespace
}  // namespace velto
