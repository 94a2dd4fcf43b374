// The HTTP and WebSocket server of `trundor-sim serve`, all on the thread
// that calls run():
//
//   GET /  /board.css  /board.js           the page, from the files built in
//   GET /download/record.vcd               this run's pins as a value change dump
//   GET /download/record.json              this run's record
//   GET /download/panel.png                the panel as it is now
//   /live                                  the WebSocket: frames to the page
//                                          (watchers.h), requests from it (messages.h)
//
// Nothing else is served: another path is 404, a method other than GET or
// HEAD is 405, a request with another Host or a WebSocket from another
// origin is 403 (origin_rule.h). A message from a page larger than
// kMaxMessageBytes is read to its end and answered with an error, as is
// any message the checks refuse; nothing changes for it. A page that stops
// reading is let go once kMaxQueuedBytes wait for it, so that it cannot
// hold the server's memory; the others go on as before.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "web/live_session.h"
#include "web/origin_rule.h"

namespace sim::web {

class Server {
 public:
  static constexpr size_t kMaxQueuedBytes = 16 << 20;

  // Binds `address`:`port` (0: a free port) and listens; throws
  // std::system_error if it cannot.
  Server(LiveSession& session, const std::string& address, uint16_t port);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  uint16_t port() const;
  const OriginRule& rule() const;

  // What the session calls with each frame: passed to the pages on the server's thread.
  LiveSession::FrameSink frame_sink();

  // Serves until stop(), or until SIGINT or SIGTERM if `stop_on_signals`.
  void run(bool stop_on_signals);
  // From any thread.
  void stop();

  struct Impl;  // the server's state, in server.cpp

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace sim::web
