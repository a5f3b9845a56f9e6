// Runtime: the worker pool's io_context, and the bus's and the listeners'
// single-thread ones, that carry every background task; spawn_task starts a
// coroutine whose failure is logged.
#pragma once

#include <exception>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

namespace parvolo {

class Runtime {
 public:
  // threads == 0: one per core, at least two.
  explicit Runtime(unsigned threads = 0);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  boost::asio::io_context& context() { return io_; }
  boost::asio::any_io_executor executor() { return io_.get_executor(); }
  // A thread of its own for the listeners that must keep up with the bus (the
  // event recorder, the trigger task): a crowd of clients keeping the pool
  // busy cannot make them fall behind and lose impulses.
  boost::asio::any_io_executor listeners_executor() { return listeners_.get_executor(); }
  // A thread of its own for the WebSocket bus: a text goes out to every client
  // from the thread that took it in, with no hand-over between threads and no
  // lock fought over per client.
  boost::asio::any_io_executor bus_executor() { return bus_.get_executor(); }

  // Stops the pool and joins its threads.
  void stop();

 private:
  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
  boost::asio::io_context listeners_{1};
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> listeners_work_;
  boost::asio::io_context bus_{1};
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> bus_work_;
  std::vector<std::thread> threads_;
};

// co_spawn(..., detached) would swallow exceptions: this logs them.
void log_task_end(const char* name, std::exception_ptr e);

template <class T>
void spawn_task(const boost::asio::any_io_executor& ex, const char* name, boost::asio::awaitable<T> task) {
  boost::asio::co_spawn(ex, std::move(task), [name](std::exception_ptr e, auto&&...) { log_task_end(name, e); });
}

}  // namespace parvolo
