/*
 * Builds the register list for GDB on the first call and returns a reference to that same string
 * from then on. Registers are grouped by feature, not by number, so each carries its own regnum.
 * Those numbers must agree with the constants in namespace reg: the r and f entries are computed
 * from them, the others are written out in the text.
 */
#include "debug/target_description.h"

namespace sim::debug {

const std::string& target_xml() {
  static const std::string xml = [] {
    std::string x =
        "<?xml version=\"1.0\"?>\n"
        "<!DOCTYPE target SYSTEM \"gdb-target.dtd\">\n"
        "<target version=\"1.0\">\n"
        "  <architecture>mips:isa32r2</architecture>\n"
        "  <feature name=\"org.gnu.gdb.mips.cpu\">\n";
    for (int i = 0; i < 32; ++i)
      x += "    <reg name=\"r" + std::to_string(i) + "\" bitsize=\"32\" regnum=\"" + std::to_string(reg::kGpr0 + i) + "\"/>\n";
    // 32, 35 and 36 are missing from this group because they belong to the cp0 feature below.
    x += "    <reg name=\"lo\" bitsize=\"32\" regnum=\"33\"/>\n"
         "    <reg name=\"hi\" bitsize=\"32\" regnum=\"34\"/>\n"
         "    <reg name=\"pc\" bitsize=\"32\" regnum=\"37\" type=\"code_ptr\"/>\n"
         "  </feature>\n"
         "  <feature name=\"org.gnu.gdb.mips.cp0\">\n"
         "    <reg name=\"status\" bitsize=\"32\" regnum=\"32\"/>\n"
         "    <reg name=\"badvaddr\" bitsize=\"32\" regnum=\"35\"/>\n"
         "    <reg name=\"cause\" bitsize=\"32\" regnum=\"36\"/>\n"
         "  </feature>\n"
         "  <feature name=\"org.gnu.gdb.mips.fpu\">\n";
    // f0 gets 38 and f31 gets 69, just below fcsr at 70.
    for (int i = 0; i < 32; ++i)
      x += "    <reg name=\"f" + std::to_string(i) + "\" bitsize=\"32\" type=\"ieee_single\" regnum=\"" +
           std::to_string(reg::kFpr0 + i) + "\"/>\n";
    x += "    <reg name=\"fcsr\" bitsize=\"32\" group=\"float\" regnum=\"70\"/>\n"
         "    <reg name=\"fir\" bitsize=\"32\" group=\"float\" regnum=\"71\"/>\n"
         "  </feature>\n"
         "  <feature name=\"org.trundor.mips.cp0.extra\">\n"
         "    <reg name=\"epc\" bitsize=\"32\" regnum=\"72\" type=\"code_ptr\"/>\n"
         "    <reg name=\"count\" bitsize=\"32\" regnum=\"73\"/>\n"
         "    <reg name=\"compare\" bitsize=\"32\" regnum=\"74\"/>\n"
         "  </feature>\n"
         "</target>\n";
    return x;
  }();
  return xml;
}

}  // namespace sim::debug
