// The server of `trundor-sim serve` with the trundor image on a live
// session, seen from a client on loopback: which requests it answers, the
// origin rule on its WebSocket, the answers to refused messages (and that
// nothing changes for them), the downloads, and the pace.
#include <gtest/gtest.h>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <sys/socket.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "web/live_session.h"
#include "web/server.h"

namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using nlohmann::json;

// No answer within this long fails the test instead of hanging it.
void give_up_after_seconds(tcp::socket& s, int seconds) {
  timeval tv{seconds, 0};
  ::setsockopt(s.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

class LiveServer : public ::testing::Test {
 protected:
  void SetUp() override {
    session = std::make_unique<sim::web::LiveSession>(std::string(TRUNDOR_TARGET_DIR) + "/trundor.elf");
    server = std::make_unique<sim::web::Server>(*session, "127.0.0.1", 0);
    session->start(server->frame_sink());
    serving = std::thread([this] { server->run(false); });
    host = "127.0.0.1:" + std::to_string(server->port());
  }
  void TearDown() override {
    server->stop();
    serving.join();
    session->stop();
  }

  struct Reply {
    unsigned status;
    std::string body;
    std::string disposition;
  };
  Reply get(const std::string& target, const std::string& host_header, http::verb verb = http::verb::get) {
    net::io_context io;
    tcp::socket socket(io);
    socket.connect({net::ip::make_address("127.0.0.1"), server->port()});
    give_up_after_seconds(socket, 20);
    http::request<http::empty_body> req{verb, target, 11};
    req.set(http::field::host, host_header);
    http::write(socket, req);
    beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    parser.body_limit(64 << 20);
    http::read(socket, buffer, parser);
    const auto& res = parser.get();
    return {res.result_int(), res.body(), std::string(res[http::field::content_disposition])};
  }

  std::unique_ptr<sim::web::LiveSession> session;
  std::unique_ptr<sim::web::Server> server;
  std::thread serving;
  std::string host;
};

// A page's end of the WebSocket.
class Page {
 public:
  Page(uint16_t port, const std::string& host, const std::string& origin) : ws_(io_) {
    ws_.next_layer().connect({net::ip::make_address("127.0.0.1"), port});
    give_up_after_seconds(ws_.next_layer(), 20);
    ws_.set_option(websocket::stream_base::decorator([origin](websocket::request_type& req) {
      if (!origin.empty()) req.set(http::field::origin, origin);
    }));
    ws_.handshake(host, "/live");
  }
  void send(const std::string& text, bool binary = false) {
    ws_.binary(binary);
    ws_.write(net::buffer(text));
  }
  // The next JSON message that `wanted` takes, skipping the panel and the others.
  json next(const std::function<bool(const json&)>& wanted) {
    for (;;) {
      beast::flat_buffer buffer;
      ws_.read(buffer);
      if (!ws_.got_text()) continue;
      json m = json::parse(beast::buffers_to_string(buffer.data()));
      if (wanted(m)) return m;
    }
  }
  json next_of(const std::string& kind) {
    return next([&](const json& m) { return m["kind"] == kind; });
  }

 private:
  net::io_context io_;
  websocket::stream<tcp::socket> ws_;
};

TEST_F(LiveServer, AnswersOnlyItsOwnHostAndPaths) {
  EXPECT_EQ(get("/", host).status, 200u);
  EXPECT_NE(get("/", host).body.find("<canvas id=\"panel\""), std::string::npos);
  EXPECT_EQ(get("/board.js?v=2", host).status, 200u);
  EXPECT_EQ(get("/", "attacker.example:" + std::to_string(server->port())).status, 403u);
  EXPECT_EQ(get("/", host, http::verb::post).status, 405u);
  for (const char* path : {"/../../etc/passwd", "/download/../../etc/passwd", "/..%2f..%2fetc%2fpasswd", "/download/",
                           "/download/record.vcd/..", "/download/trundor.elf", "/index.html/", "//etc/passwd", "/live"})
    EXPECT_EQ(get(path, host).status, 404u) << path;
}

TEST_F(LiveServer, TakesWebSocketsOnlyFromItsOwnPage) {
  const uint16_t port = server->port();
  for (const std::string origin : {"http://attacker.example", "", "null", "http://127.0.0.1:1"}) {
    EXPECT_THROW(Page(port, host, origin), boost::system::system_error) << "origin \"" << origin << "\"";
  }
  EXPECT_THROW(Page(port, "attacker.example:" + std::to_string(port), "http://attacker.example:" + std::to_string(port)),
               boost::system::system_error);
  Page page(port, host, "http://" + host);
  EXPECT_EQ(page.next_of("hello")["image"], "trundor.elf");
}

TEST_F(LiveServer, RefusedMessagesAreAnsweredAndChangeNothing) {
  Page page(server->port(), host, "http://" + host);
  page.send(R"({"kind":"pause"})");
  page.next([](const json& m) { return m["kind"] == "status" && m["state"] == "paused"; });
  page.send(R"({"kind":"speed","value":2})");
  page.send(R"({"kind":"input","channel":"an1","code":600})");
  const json before = page.next([](const json& m) {
    return m["kind"] == "status" && m["speed"] == 2 && m["inputs"]["an1"]["code"] == 600;
  });

  struct Refused {
    std::string message;
    bool binary;
    const char* reason;
  };
  const Refused refused[] = {
      {R"({"kind":"reset"})", false, "unknown kind"},
      {R"({"kind":"speed","value":500})", false, "out of range"},
      {R"({"kind":"input","channel":"an1","code":2000})", false, "0..1023"},
      {R"({"kind":"step","ms":7})", false, "1 or 50"},
      {R"({"kind":"run","then":"pause"})", false, "unknown field"},
      {"{\"kind\":\"type\",\"text\":\"" + std::string(300, 'x') + "\"}", false, "at most 256"},
      {"{\"kind\":\"type\",\"text\":\"" + std::string(100000, 'x') + "\"}", false, "more than 4096 bytes"},
      {R"({"kind":"run"})", true, "binary messages are not taken"},
      {"run", false, "not JSON"},
  };
  for (const Refused& r : refused) {
    page.send(r.message, r.binary);
    const json error = page.next_of("error");
    EXPECT_NE(error["error"].get<std::string>().find(r.reason), std::string::npos) << error["error"];
  }

  // Still connected, and the board as it was: paused at the same time, same speed and inputs.
  page.send(R"({"kind":"step","ms":1})");
  const json after = page.next([&](const json& m) { return m["kind"] == "status" && m["t_ns"] != before["t_ns"]; });
  EXPECT_EQ(after["state"], "paused");
  EXPECT_EQ(after["speed"], 2);
  EXPECT_EQ(after["inputs"], before["inputs"]);
  EXPECT_EQ(after["typing"], 0);
  EXPECT_GE(after["t_ns"].get<uint64_t>() - before["t_ns"].get<uint64_t>(), 1'000'000u);
}

TEST_F(LiveServer, DownloadsAreThisRunsRecordAndPanel) {
  Page page(server->port(), host, "http://" + host);
  page.next([](const json& m) { return m["kind"] == "status" && m["t_ns"] > 500'000'000; });
  const Reply record = get("/download/record.json", host);
  ASSERT_EQ(record.status, 200u);
  EXPECT_EQ(record.disposition, "attachment; filename=\"trundor.json\"");
  // JSON lines, as `trundor-sim run --json` writes them, the summary last.
  std::map<std::string, int> kinds;
  json summary;
  std::istringstream lines(record.body);
  for (std::string l; std::getline(lines, l);) {
    summary = json::parse(l);
    kinds[summary["type"]]++;
  }
  EXPECT_EQ(summary["type"], "summary");
  EXPECT_GT(summary["simulated_ns"].get<uint64_t>(), 500'000'000u);
  EXPECT_EQ(summary["faults"], 0);
  EXPECT_EQ(summary["pins_from_ns"], 0);
  EXPECT_GT(kinds["pin"], 0);
  EXPECT_GT(kinds["line"], 0);
  const Reply png = get("/download/panel.png", host);
  ASSERT_EQ(png.status, 200u);
  EXPECT_EQ(png.body.substr(0, 8), "\x89PNG\r\n\x1a\n");
}

// The pace can only be checked from above: a busy machine may run the board
// slower than asked, never faster. The wall time counts from before the
// request, so that a status read late cannot make it look short.
TEST_F(LiveServer, NeverRunsAheadOfTheChosenSpeed) {
  Page page(server->port(), host, "http://" + host);
  const auto wall0 = std::chrono::steady_clock::now();
  page.send(R"({"kind":"speed","value":0.1})");
  const json first = page.next([](const json& m) { return m["kind"] == "status" && m["speed"] == 0.1; });
  json last;
  do {
    last = page.next_of("status");
  } while (std::chrono::steady_clock::now() - wall0 < std::chrono::milliseconds(800));
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
  const double simulated = (last["t_ns"].get<double>() - first["t_ns"].get<double>()) / 1e9;
  EXPECT_EQ(last["state"], "running");
  // A slice ends on the first block boundary after its end: a little over.
  EXPECT_LE(simulated, 0.1 * wall + 0.001) << simulated << " s simulated in " << wall << " s";
}

}  // namespace
