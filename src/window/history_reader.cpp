// The history's worker thread: the reading function runs there with a cancel flag and a
// progress callback that only stores three counters; its end is handled on the caller's
// thread.
#include "window/history_reader.h"

#include <exception>
#include <new>

namespace zephyra {

// State shared by the caller's thread and the worker thread. The read function polls `cancel`, and
// the progress callback writes the three counters. `reading` is filled only by the worker, and it
// is read in jobEnded only after wait() has returned. The Job lives in m_job until jobEnded or the
// destructor, and the raw pointers that the thread and the callback hold stay valid because of
// that.
struct HistoryReader::Job {
    std::atomic<bool> cancel{false};
    std::atomic<std::size_t> done{0};
    std::atomic<std::size_t> total{0};
    std::atomic<std::uint64_t> beacons{0};
    HistoryReading reading;
    QThread* thread = nullptr;
};

HistoryReader::HistoryReader(std::size_t limit, QObject* parent)
    : HistoryReader([](const std::vector<std::string>& paths,
                       const HistoryReadOptions& options) { return ReadHistory(paths, options); },
                    limit, parent) {}

HistoryReader::HistoryReader(HistoryReadFunction read, std::size_t limit, QObject* parent)
    : QObject(parent), m_read(std::move(read)), m_limit(limit) {}

// Disconnecting before the wait keeps `finished` from reaching jobEnded, so no signal follows. The
// wait then keeps the thread from touching the Job after m_job frees it.
HistoryReader::~HistoryReader() {
    if (m_job) {
        m_job->cancel = true;
        disconnect(m_job->thread, nullptr, this, nullptr);
        m_job->thread->wait();
        delete m_job->thread;
    }
}

// Only one job runs at a time. New paths wait in m_next, replacing any that were waiting already,
// and start from jobEnded once the cancelled job's thread has finished.
void HistoryReader::read(std::vector<std::string> paths) {
    if (m_job) {
        m_next = std::move(paths);
        m_job->cancel = true;
        return;
    }
    start(std::move(paths));
}

void HistoryReader::cancel() {
    if (m_job) {
        m_job->cancel = true;
    }
}

HistoryReadProgress HistoryReader::progress() const {
    if (!m_job) {
        return m_lastProgress;
    }
    // The counters are loaded one by one with relaxed order, so `done` may come from a later
    // callback than `beacons`; the result is meant only for display.
    return {m_job->done.load(std::memory_order_relaxed),
            m_job->total.load(std::memory_order_relaxed),
            m_job->beacons.load(std::memory_order_relaxed)};
}

HistoryReading HistoryReader::takeReading() {
    return std::move(m_reading);
}

void HistoryReader::start(std::vector<std::string> paths) {
    auto job = std::make_unique<Job>();
    Job* j = job.get();
    HistoryReadOptions options;
    options.limit = m_limit;
    options.cancel = &j->cancel;
    options.progress = [j](std::size_t done, std::size_t total, std::uint64_t beacons) {
        j->done.store(done, std::memory_order_relaxed);
        j->total.store(total, std::memory_order_relaxed);
        j->beacons.store(beacons, std::memory_order_relaxed);
    };
    // `read` is captured by reference to m_read, which lives as long as this reader, and the
    // destructor waits for the thread.
    j->thread = QThread::create(
        [j, paths = std::move(paths), options = std::move(options), &read = m_read] {
            // Nothing may leave the thread: an exception there would end the program.
            try {
                j->reading.result = read(paths, options);
            } catch (const std::bad_alloc&) {
                j->reading.result = {};
                j->reading.failure = "memory ran out while reading; nothing is shown";
            } catch (const std::exception& error) {
                j->reading.result = {};
                j->reading.failure =
                    std::string("reading failed (") + error.what() + "); nothing is shown";
            } catch (...) {
                j->reading.result = {};
                j->reading.failure = "reading failed; nothing is shown";
            }
        });
    // The connection is made before the thread starts, so `finished` cannot be missed. The
    // receiver lives on the caller's thread, so jobEnded runs there and not on the worker.
    connect(j->thread, &QThread::finished, this, &HistoryReader::jobEnded);
    // m_job is set before `started` is emitted, so slots that call reading() see true.
    m_job = std::move(job);
    emit started();
    j->thread->start();
}

void HistoryReader::jobEnded() {
    std::unique_ptr<Job> job = std::move(m_job);
    job->thread->wait();
    delete job->thread;
    // The final counters are kept so that progress() still gives them once m_job is empty.
    m_lastProgress = {job->done.load(), job->total.load(), job->beacons.load()};
    // When paths are waiting, the cancelled reading's result is dropped without `finished`;
    // start() emits `started` for the next one.
    if (m_next) {
        std::vector<std::string> paths = std::move(*m_next);
        m_next.reset();
        start(std::move(paths));
        return;
    }
    m_reading = std::move(job->reading);
    emit finished();
}

}  // namespace zephyra
