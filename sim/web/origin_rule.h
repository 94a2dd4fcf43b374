// Which requests the server answers, so that no other web page can drive
// the board or read its record:
//
// - An HTTP request is answered only if its Host is a name the server is
//   reached by: 127.0.0.1, localhost or [::1] with the server's port, and
//   the address given to --listen. (A page elsewhere that gets its own
//   name to resolve to this machine still sends its own name as the Host.)
//   Listening on every address (0.0.0.0, ::), any Host is answered.
// - A WebSocket is accepted only from the page's own origin: its Origin
//   must be "http://" followed by that same Host. Browsers always send
//   Origin on a WebSocket and a page cannot change it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sim::web {

class OriginRule {
 public:
  // `listen_address` as given (an IPv4 or IPv6 address), `port` the one bound.
  OriginRule(const std::string& listen_address, uint16_t port);

  bool host_allowed(std::string_view host) const;
  bool websocket_allowed(std::string_view host, std::string_view origin) const;

  // The address to show a user: http://127.0.0.1:8400/
  const std::string& page_address() const { return page_address_; }

 private:
  std::vector<std::string> hosts_;  // lower case, with the port
  bool any_host_ = false;
  std::string page_address_;
};

}  // namespace sim::web
