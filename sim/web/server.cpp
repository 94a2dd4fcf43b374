#include "web/server.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <deque>
#include <system_error>
#include <optional>

#include "web/messages.h"
#include "web/page_files.h"
#include "web/watchers.h"

namespace sim::web {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using boost::system::error_code;

constexpr auto kRequestTimeout = std::chrono::seconds(30);
constexpr size_t kHeaderLimit = 8192;

// The page's policy: its own scripts, styles and WebSocket only; never in a frame.
constexpr const char* kContentSecurityPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' blob: data:; connect-src 'self'; "
    "frame-ancestors 'none'; base-uri 'none'; form-action 'none'";

using Request = http::request<http::empty_body>;
using Response = http::response<http::string_body>;

Response response(const Request& req, http::status status, std::string_view type, std::string body) {
  Response res{status, req.version()};
  res.set(http::field::server, "trundor-sim");
  res.set(http::field::content_type, beast::string_view(type.data(), type.size()));
  res.set(http::field::cache_control, "no-store");
  res.set("X-Content-Type-Options", "nosniff");
  res.set("Content-Security-Policy", kContentSecurityPolicy);
  res.keep_alive(req.keep_alive());
  res.body() = std::move(body);
  res.prepare_payload();
  if (req.method() == http::verb::head) res.body().clear();
  return res;
}

Response refusal(const Request& req, http::status status, const std::string& why) {
  return response(req, status, "text/plain; charset=utf-8", why + "\n");
}

// Beast's own string views, as the standard's.
std::string_view view(beast::string_view s) { return {s.data(), s.size()}; }

std::string_view path_of(beast::string_view target) { return view(target).substr(0, view(target).find('?')); }

}  // namespace

struct Server::Impl {
  Impl(LiveSession& s, const std::string& address, uint16_t port)
      : session(s), acceptor(io, {net::ip::make_address(address), port}), rule(address, acceptor.local_endpoint().port()),
        watchers(s.hello()) {}

  void accept();
  void page_count_changed(size_t count) { session.watchers_changed(count); }

  net::io_context io{1};
  LiveSession& session;
  tcp::acceptor acceptor;
  OriginRule rule;
  Watchers watchers;
};

namespace {

// One page on the WebSocket.
class LivePage : public Watcher, public std::enable_shared_from_this<LivePage> {
 public:
  LivePage(tcp::socket socket, Server::Impl& server) : ws_(std::move(socket)), server_(server) {}

  void accept(Request req) {
    beast::get_lowest_layer(ws_).expires_never();
    // A page that only watches sends nothing: the pings keep its connection
    // alive, and let go of one that has gone without a word.
    auto timeout = websocket::stream_base::timeout::suggested(beast::role_type::server);
    timeout.keep_alive_pings = true;
    ws_.set_option(timeout);
    ws_.set_option(websocket::stream_base::decorator(
        [](websocket::response_type& res) { res.set(http::field::server, "trundor-sim"); }));
    ws_.async_accept(req, [self = shared_from_this()](error_code ec) {
      if (ec) return;
      self->joined_ = true;
      self->server_.page_count_changed(self->server_.watchers.join(self));
      self->read();
    });
  }

  void send(Message message, bool binary) override {
    if (gone_ || closing_) return;
    queued_bytes_ += message->size();
    if (queued_bytes_ > Server::kMaxQueuedBytes) {
      // The page has stopped reading: let it go rather than hold its backlog.
      closing_ = true;
      while (out_.size() > (writing_ ? 1 : 0)) out_.pop_back();
      if (!writing_) close(websocket::close_code::policy_error);
      return;
    }
    out_.push_back({std::move(message), binary});
    if (!writing_) write_next();
  }

 private:
  struct Outgoing {
    Message message;
    bool binary;
  };

  void read() {
    ws_.async_read_some(in_, kMaxMessageBytes + 1, [self = shared_from_this()](error_code ec, size_t) {
      if (ec) return self->leave();
      self->on_read();
    });
  }

  void on_read() {
    // A message too large is read to its end and then answered; only its
    // first bytes are ever held.
    if (in_.size() > kMaxMessageBytes) {
      oversized_ = true;
      in_.clear();
    }
    if (!ws_.is_message_done()) return read();
    std::string text = beast::buffers_to_string(in_.data());
    in_.clear();
    if (oversized_) {
      oversized_ = false;
      answer("message of more than 4096 bytes");
    } else if (!ws_.got_text()) {
      answer("binary messages are not taken: send JSON text");
    } else {
      Checked checked = check_message(text);
      if (!checked.request) {
        answer(checked.error);
      } else {
        // The session replies on its own thread; the answer goes back on this one.
        server_.session.request(std::move(*checked.request),
                                [weak = weak_from_this(), &io = server_.io](const std::string& error) {
                                  if (error.empty()) return;
                                  net::post(io, [weak, error] {
                                    if (auto self = weak.lock()) self->answer(error);
                                  });
                                });
      }
    }
    read();
  }

  void answer(const std::string& error) { send(std::make_shared<const std::string>(error_reply(error)), false); }

  void write_next() {
    writing_ = true;
    const Outgoing& o = out_.front();
    ws_.binary(o.binary);
    ws_.async_write(net::buffer(*o.message), [self = shared_from_this()](error_code ec, size_t) {
      self->queued_bytes_ -= self->out_.front().message->size();
      self->out_.pop_front();
      self->writing_ = false;
      if (ec) return self->leave();
      if (self->closing_) return self->close(websocket::close_code::policy_error);
      if (!self->out_.empty()) self->write_next();
    });
  }

  void close(websocket::close_code code) {
    ws_.async_close(code, [self = shared_from_this()](error_code) { self->leave(); });
  }

  void leave() {
    if (gone_) return;
    gone_ = true;
    if (joined_) server_.page_count_changed(server_.watchers.leave(this));
  }

  websocket::stream<beast::tcp_stream> ws_;
  Server::Impl& server_;
  beast::flat_buffer in_;
  bool oversized_ = false;
  std::deque<Outgoing> out_;
  size_t queued_bytes_ = 0;
  bool writing_ = false;
  bool closing_ = false;
  bool joined_ = false;
  bool gone_ = false;
};

// One HTTP connection: requests one after another, until either side ends it.
class HttpConnection : public std::enable_shared_from_this<HttpConnection> {
 public:
  HttpConnection(tcp::socket socket, Server::Impl& server) : stream_(std::move(socket)), server_(server) {}

  void read() {
    parser_.emplace();
    parser_->header_limit(kHeaderLimit);
    stream_.expires_after(kRequestTimeout);
    http::async_read(stream_, buffer_, *parser_, [self = shared_from_this()](error_code ec, size_t) {
      if (ec == http::error::end_of_stream || ec == beast::error::timeout || ec == net::error::operation_aborted) {
        self->end();
        return;
      }
      if (ec) {
        // Not a request this server understands: say so and hang up.
        Request req;
        req.version(11);
        req.keep_alive(false);
        self->write(refusal(req, http::status::bad_request, "bad request: " + ec.message()));
        return;
      }
      self->handle(self->parser_->release());
    });
  }

 private:
  void handle(Request req) {
    const std::string host(req[http::field::host]);
    if (!server_.rule.host_allowed(host))
      return write(refusal(req, http::status::forbidden, "this server answers only to its own address"));
    const std::string_view path = path_of(req.target());

    if (websocket::is_upgrade(req)) {
      if (path != "/live") return write(refusal(req, http::status::not_found, "no WebSocket here; the page's is /live"));
      if (!server_.rule.websocket_allowed(host, view(req[http::field::origin])))
        return write(refusal(req, http::status::forbidden, "WebSocket only from this server's own page"));
      stream_.expires_never();
      std::make_shared<LivePage>(stream_.release_socket(), server_)->accept(std::move(req));
      return;
    }
    if (req.method() != http::verb::get && req.method() != http::verb::head) {
      Response res = refusal(req, http::status::method_not_allowed, "only GET and HEAD");
      res.set(http::field::allow, "GET, HEAD");
      return write(std::move(res));
    }
    if (const PageFile* file = find_page_file(path))
      return write(response(req, http::status::ok, file->content_type, std::string(file->body)));
    if (const auto kind = download_for(path)) {
      // Made on the session's thread, sent from this one.
      server_.session.download(*kind, [self = shared_from_this(), req](std::shared_ptr<const Download> d) {
        net::post(self->server_.io, [self, req, d] { self->send_download(req, d); });
      });
      return;
    }
    write(refusal(req, http::status::not_found, "not found"));
  }

  void send_download(const Request& req, const std::shared_ptr<const Download>& d) {
    if (!d) return write(refusal(req, http::status::internal_server_error, "the download could not be made"));
    Response res = response(req, http::status::ok, d->content_type, d->body);
    res.set(http::field::content_disposition, "attachment; filename=\"" + d->file_name + "\"");
    write(std::move(res));
  }

  void write(Response res) {
    auto held = std::make_shared<Response>(std::move(res));
    stream_.expires_after(kRequestTimeout);
    http::async_write(stream_, *held, [self = shared_from_this(), held](error_code ec, size_t) {
      if (ec) return;
      if (held->need_eof()) return self->end();
      self->read();
    });
  }

  void end() {
    error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
  }

  beast::tcp_stream stream_;
  Server::Impl& server_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::empty_body>> parser_;
};

}  // namespace

void Server::Impl::accept() {
  acceptor.async_accept([this](error_code ec, tcp::socket socket) {
    if (!acceptor.is_open()) return;
    if (!ec) std::make_shared<HttpConnection>(std::move(socket), *this)->read();
    accept();
  });
}

Server::Server(LiveSession& session, const std::string& address, uint16_t port) try
    : impl_(std::make_unique<Impl>(session, address, port)) {
} catch (const boost::system::system_error& e) {
  // As the standard's, so that callers need not know the library.
  throw std::system_error(e.code().value(), std::system_category(), "cannot listen on " + address);
}

Server::~Server() = default;

uint16_t Server::port() const { return impl_->acceptor.local_endpoint().port(); }
const OriginRule& Server::rule() const { return impl_->rule; }

LiveSession::FrameSink Server::frame_sink() {
  return [impl = impl_.get()](std::shared_ptr<const Frame> frame) {
    net::post(impl->io, [impl, frame] { impl->watchers.show(*frame); });
  };
}

void Server::run(bool stop_on_signals) {
  std::optional<net::signal_set> signals;
  if (stop_on_signals) {
    signals.emplace(impl_->io, SIGINT, SIGTERM);
    signals->async_wait([this](error_code ec, int) {
      if (!ec) stop();
    });
  }
  impl_->accept();
  impl_->io.run();
}

void Server::stop() {
  net::post(impl_->io, [impl = impl_.get()] {
    error_code ec;
    impl->acceptor.close(ec);
    impl->io.stop();
  });
}

}  // namespace sim::web
