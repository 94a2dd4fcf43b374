// The checks on every message from a page: what is taken, and what is
// refused with a reason that names the field.
#include <gtest/gtest.h>

#include "web/messages.h"

namespace {

using namespace sim::web;

struct Refused {
  const char* name;
  std::string message;
  const char* reason;  // a part of the error
};

void PrintTo(const Refused& r, std::ostream* os) { *os << r.name; }

class RefusedMessage : public ::testing::TestWithParam<Refused> {};

TEST_P(RefusedMessage, IsAnsweredWithItsReason) {
  const Checked c = check_message(GetParam().message);
  EXPECT_FALSE(c.request.has_value());
  EXPECT_NE(c.error.find(GetParam().reason), std::string::npos) << c.error;
}

INSTANTIATE_TEST_SUITE_P(
    Checks, RefusedMessage,
    ::testing::Values(
        Refused{"not_json", "{\"kind\": \"run\"", "not JSON"},
        Refused{"not_an_object", "[\"run\"]", "not a JSON object"},
        Refused{"no_kind", "{\"ms\": 1}", "no \"kind\""},
        Refused{"kind_not_a_string", "{\"kind\": 3}", "no \"kind\""},
        Refused{"unknown_kind", "{\"kind\": \"reset\"}", "unknown kind \"reset\""},
        Refused{"unknown_field", "{\"kind\": \"pause\", \"path\": \"/etc\"}", "unknown field \"path\""},
        Refused{"step_missing", "{\"kind\": \"step\"}", "\"ms\" is missing"},
        Refused{"step_other_length", "{\"kind\": \"step\", \"ms\": 10}", "1 or 50, not 10"},
        Refused{"step_fraction", "{\"kind\": \"step\", \"ms\": 1.5}", "1 or 50"},
        Refused{"speed_too_slow", "{\"kind\": \"speed\", \"value\": 0.05}", "out of range 0.1..100"},
        Refused{"speed_too_fast", "{\"kind\": \"speed\", \"value\": 101}", "out of range"},
        Refused{"speed_word", "{\"kind\": \"speed\", \"value\": \"fast\"}", "a number or \"max\""},
        Refused{"input_channel", "{\"kind\": \"input\", \"channel\": \"an2\", \"code\": 5}", "\"an1\" or \"an5\""},
        Refused{"input_code_high", "{\"kind\": \"input\", \"channel\": \"an1\", \"code\": 1024}", "0..1023, not 1024"},
        Refused{"input_code_negative", "{\"kind\": \"input\", \"channel\": \"an5\", \"code\": -1}", "0..1023"},
        Refused{"input_code_fraction", "{\"kind\": \"input\", \"channel\": \"an5\", \"code\": 2.5}", "whole number"},
        Refused{"input_code_missing", "{\"kind\": \"input\", \"channel\": \"an5\"}", "\"code\" is missing"},
        Refused{"type_empty", "{\"kind\": \"type\", \"text\": \"\"}", "empty"},
        Refused{"type_not_text", "{\"kind\": \"type\", \"text\": 65}", "must be a string"},
        Refused{"type_wide_character", "{\"kind\": \"type\", \"text\": \"20\u20ac\"}", "not a byte"},
        Refused{"type_too_long", "{\"kind\": \"type\", \"text\": \"" + std::string(257, 'a') + "\"}",
                "257 characters, at most 256"},
        Refused{"too_large", "{\"kind\": \"run\", \"pad\": \"" + std::string(4100, ' ') + "\"}", "at most 4096"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TakenMessage, CarriesItsValues) {
  EXPECT_TRUE(std::holds_alternative<RunRequest>(*check_message(R"({"kind":"run"})").request));
  EXPECT_TRUE(std::holds_alternative<PauseRequest>(*check_message(R"({"kind":"pause"})").request));
  EXPECT_EQ(std::get<StepRequest>(*check_message(R"({"kind":"step","ms":50})").request).ms, 50);
  EXPECT_EQ(std::get<SpeedRequest>(*check_message(R"({"kind":"speed","value":0.1})").request).times_real_time, 0.1);
  EXPECT_FALSE(std::get<SpeedRequest>(*check_message(R"({"kind":"speed","value":"max"})").request).times_real_time);
  const auto input = std::get<InputRequest>(*check_message(R"({"code":1023,"kind":"input","channel":"an5"})").request);
  EXPECT_EQ(input.knob, Knob::An5);
  EXPECT_EQ(input.code, 1023);
}

TEST(TakenMessage, TypedCharactersBecomeTheirBytes) {
  // U+00E9 and DEL are single bytes on the line; the page sends them as characters.
  const auto typed = std::get<TypeRequest>(*check_message("{\"kind\":\"type\",\"text\":\"caf\u00e9\\u007f\\r\"}").request);
  EXPECT_EQ(typed.bytes, "caf\xE9\x7F\r");
  const std::string longest = "{\"kind\":\"type\",\"text\":\"" + std::string(256, 'x') + "\"}";
  EXPECT_TRUE(check_message(longest).request.has_value());
}

TEST(ErrorReply, IsJsonEvenForBytesThatAreNotText) {
  EXPECT_EQ(error_reply("unknown kind \"x\""), R"({"error":"unknown kind \"x\"","kind":"error"})");
  EXPECT_NE(error_reply("bad \xFF byte").find("\"kind\":\"error\""), std::string::npos);
}

}  // namespace
