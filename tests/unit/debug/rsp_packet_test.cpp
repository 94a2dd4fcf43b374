// The remote protocol's framing, as GDB writes it: packets checked by their
// checksum, acknowledgements and the interrupt byte between them, binary
// escapes, and packets too long for the buffer refused.
#include "debug/rsp_packet.h"

#include <gtest/gtest.h>

#include "debug/target_description.h"

namespace sim::debug {
namespace {

using Kind = PacketReader::Item::Kind;

TEST(RspPacket, FramesWithTheChecksumGdbExpects) {
  EXPECT_EQ(frame_packet("OK"), "$OK#9a");
  EXPECT_EQ(frame_packet(""), "$#00");
  EXPECT_EQ(frame_packet("qSupported"), "$qSupported#37");
}

TEST(RspPacket, ReaderSplitsAckInterruptAndPacketsAcrossPieces) {
  PacketReader r(8);
  r.feed("+$m1d000000,4#");
  EXPECT_EQ(r.next()->kind, Kind::Ack);
  EXPECT_FALSE(r.next());  // the packet is not whole yet
  r.feed("ba\x03-$OK#00$0123456789#00$g#67");
  auto p = r.next();
  ASSERT_TRUE(p);
  EXPECT_EQ(p->kind, Kind::TooLong);  // 12 bytes in a reader of 8
  EXPECT_EQ(r.next()->kind, Kind::Interrupt);
  EXPECT_EQ(r.next()->kind, Kind::Nak);
  EXPECT_EQ(r.next()->kind, Kind::BadChecksum);
  EXPECT_EQ(r.next()->kind, Kind::TooLong);
  p = r.next();
  ASSERT_TRUE(p);
  EXPECT_EQ(p->kind, Kind::Packet);
  EXPECT_EQ(p->data, "g");
  EXPECT_FALSE(r.next());
}

TEST(RspPacket, HexAndBinaryData) {
  EXPECT_EQ(hex_le32(0xBFC00000), "0000c0bf");
  EXPECT_EQ(from_hex("00ff7A"), std::string("\x00\xff\x7a", 3));
  EXPECT_FALSE(from_hex("0"));
  EXPECT_FALSE(from_hex("zz"));
  EXPECT_EQ(unescape_binary("a}\x03}]b"), "a#}b");
  EXPECT_EQ(parse_hex_number("9D0001A0"), 0x9D0001A0u);
  EXPECT_FALSE(parse_hex_number(""));
  EXPECT_FALSE(parse_hex_number("12345678901234567"));
  EXPECT_FALSE(parse_hex_number("-1"));
}

// The description names every register GDB's MIPS support needs, each once.
TEST(RspPacket, TargetDescriptionHasEveryRegisterOnce) {
  const std::string& xml = target_xml();
  int regs = 0;
  for (size_t at = 0; (at = xml.find("<reg ", at)) != std::string::npos; ++at) ++regs;
  EXPECT_EQ(regs, reg::kRegisters);
  for (const char* name : {"\"r0\"", "\"r31\"", "\"lo\"", "\"hi\"", "\"pc\"", "\"status\"", "\"badvaddr\"", "\"cause\"",
                           "\"f31\"", "\"fcsr\"", "\"fir\"", "\"epc\"", "\"count\"", "\"compare\""})
    EXPECT_NE(xml.find(std::string("name=") + name), std::string::npos) << name;
}

}  // namespace
}  // namespace sim::debug
