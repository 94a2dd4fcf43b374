/*
 * Works out once, from the listening address and port, which Host values are answered, then
 * compares each request's Host with that list in lower case.
 */
#include "web/origin_rule.h"

#include <algorithm>
#include <cctype>

namespace sim::web {
namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  // The parameter is unsigned char because std::tolower is undefined for most negative values.
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

bool is_ipv6(const std::string& address) { return address.find(':') != std::string::npos; }

}  // namespace

OriginRule::OriginRule(const std::string& listen_address, uint16_t port) {
  std::string p = ":";
  p += std::to_string(port);
  auto add = [&](const std::string& name) {
    hosts_.push_back(lower(name) + p);
    // Browsers leave out the scheme's own port.
    if (port == 80) hosts_.push_back(lower(name));
  };
  any_host_ = listen_address == "0.0.0.0" || listen_address == "::";
  add("127.0.0.1");
  add("localhost");
  add("[::1]");
  // Brackets keep an IPv6 address apart from the port: ::1 at 8400 becomes [::1]:8400.
  const std::string bound = is_ipv6(listen_address) ? "[" + listen_address + "]" : listen_address;
  if (!any_host_) add(bound);
  page_address_ = "http://" + (any_host_ ? std::string("127.0.0.1") : bound) + p + "/";
}

bool OriginRule::host_allowed(std::string_view host) const {
  // Refused even when listening on every address.
  if (host.empty()) return false;
  if (any_host_) return true;
  return std::find(hosts_.begin(), hosts_.end(), lower(host)) != hosts_.end();
}

bool OriginRule::websocket_allowed(std::string_view host, std::string_view origin) const {
  // Where any Host is answered, the Origin must still match it.
  return host_allowed(host) && lower(origin) == "http://" + lower(host);
}

}  // namespace sim::web
