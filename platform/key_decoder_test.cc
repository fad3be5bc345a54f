// Tests of the key table and the mouse report parser.
#include "platform/key_decoder.h"

#include <gtest/gtest.h>

#include <string>

namespace qx {
namespace {

// Runs the shared built-in table, which is const here, so sequences that a test adds to a decoder
// of its own cannot reach these cases.
KeyDecode decode(const std::string& bytes, bool more) {
  return builtin_key_decoder().decode(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), more);
}

// The length comes from the string, so a case says exactly how many bytes have arrived; `more`
// says whether the parser may still answer partial.
MouseDecode mouse(const std::string& bytes, bool more) {
  return decode_mouse_report(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), more);
}

// `used` can be smaller than the size of `bytes`: in "two keys in one read" six bytes are given
// and the first key takes three, leaving the other three for the next call.
struct KeyCase {
  const char* name;
  std::string bytes;
  int character;
  int scan;
  bool shift;
  size_t used;
};

// The cases are decoded as if more bytes could follow, so they also show that a finished sequence
// is answered at once, without waiting.
TEST(KeysDecoder, TerminalSequencesGiveThePcPairs) {
  const KeyCase cases[] = {
      {"Esc after the wait", "\x1b", 27, 1, false, 1},
      {"Enter", "\r", 13, 28, false, 1},
      {"line feed as Enter", "\n", 13, 28, false, 1},
      {"keypad Enter", "\x1bOM", 13, 224, false, 3},
      {"Backspace", "\x7f", 8, 14, false, 1},
      {"Ctrl+H", "\b", 8, 35, false, 1},
      {"Tab", "\t", 9, 15, false, 1},
      {"Shift+Tab", "\x1b[Z", 0, 15, true, 3},
      {"F1 xterm", "\x1bOP", 0, 59, false, 3},
      {"F1 rxvt", "\x1b[11~", 0, 59, false, 5},
      {"F1 console", "\x1b[[A", 0, 59, false, 4},
      {"F5", "\x1b[15~", 0, 63, false, 5},
      {"F10", "\x1b[21~", 0, 68, false, 5},
      {"Shift+F1", "\x1b[1;2P", 0, 84, true, 6},
      {"Ctrl+F10", "\x1b[21;5~", 0, 103, false, 7},
      {"Up", "\x1b[A", 0, 72, false, 3},
      {"Up application mode", "\x1bOA", 0, 72, false, 3},
      {"Down", "\x1b[B", 0, 80, false, 3},
      {"Left", "\x1b[D", 0, 75, false, 3},
      {"Right", "\x1b[C", 0, 77, false, 3},
      {"Home", "\x1b[H", 0, 71, false, 3},
      {"Home vt", "\x1b[1~", 0, 71, false, 4},
      {"End", "\x1b[F", 0, 79, false, 3},
      {"End vt", "\x1b[4~", 0, 79, false, 4},
      {"PgUp", "\x1b[5~", 0, 73, false, 4},
      {"PgDn", "\x1b[6~", 0, 81, false, 4},
      {"Ins", "\x1b[2~", 0, 82, false, 4},
      {"Del", "\x1b[3~", 0, 83, false, 4},
      {"Ctrl+PgUp", "\x1b[5;5~", 0, 132, false, 6},
      {"Ctrl+PgDn", "\x1b[6;5~", 0, 118, false, 6},
      {"Ctrl+PgUp rxvt", "\x1b[5^", 0, 132, false, 4},
      {"Ctrl+Left", "\x1b[1;5D", 0, 115, false, 6},
      {"Ctrl+Right", "\x1b[1;5C", 0, 116, false, 6},
      {"Ctrl+Left rxvt", "\x1bOd", 0, 115, false, 3},
      {"Ctrl+Shift+Right", "\x1b[1;6C", 0, 116, true, 6},
      {"Shift+Up", "\x1b[1;2A", '8', 72, true, 6},
      {"Shift+Up rxvt", "\x1b[a", '8', 72, true, 3},
      {"Shift+Left", "\x1b[1;2D", '4', 75, true, 6},
      {"Alt+Up", "\x1b[1;3A", 0, 152, false, 6},
      {"Ctrl+C", "\x03", 3, 46, false, 1},
      {"Ctrl+P", "\x10", 16, 25, false, 1},
      {"Ctrl+Z", "\x1a", 26, 44, false, 1},
      {"Ctrl+A", "\x01", 1, 30, false, 1},
      {"a", "a", 'a', 30, false, 1},
      {"A", "A", 'A', 30, false, 1},
      {"1", "1", '1', 2, false, 1},
      {"!", "!", '!', 2, false, 1},
      {"blank", " ", ' ', 57, false, 1},
      {"tilde", "~", '~', 41, false, 1},
      {"slash", "/", '/', 53, false, 1},
      {"Alt+x", "\x1bx", 0, 45, false, 2},
      {"Alt+1", "\x1b" "1", 0, 120, false, 2},
      {"e acute in UTF-8", "\xc3\xa9", 130, 0, false, 2},
      {"box line in UTF-8", "\xe2\x94\x80", 196, 0, false, 3},
      {"a byte that is not UTF-8", "\xe9x", 0xe9, 0, false, 1},
      {"two keys in one read", "\x1b[A\x1b[B", 0, 72, false, 3},
      {"Esc then a key", "\x1b\x1b[A", 27, 1, false, 1},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    KeyDecode d = decode(c.bytes, true);
    // A lone Esc begins the escape sequences, so with more bytes possible it is partial and the
    // ASSERT below would fail. It becomes the Esc key once nothing more can come.
    if (c.bytes == "\x1b") d = decode(c.bytes, false);
    // ASSERT leaves the whole test at the first case that is not complete, since its key would
    // mean nothing; the EXPECT lines let the remaining cases run.
    ASSERT_EQ(d.result, DecodeResult::complete);
    EXPECT_EQ(d.key.character, c.character);
    EXPECT_EQ(d.key.scan, c.scan);
    EXPECT_EQ(d.key.shift, c.shift);
    EXPECT_EQ(d.used, c.used);
  }
}

// The same bytes are decoded twice. While more may come the answer is partial with no bytes used,
// so a caller can keep its buffer and try again with a longer one. After the wait the first key is
// taken from the front: of the five bytes of "half a modified key" two make Alt+[ (scan 26), and
// "1;5" is left to be decoded as ordinary keys.
TEST(KeysDecoder, SequenceCutShortWaitsThenGivesItsFirstKey) {
  struct Case {
    const char* name;
    std::string bytes;
    int character, scan;
    size_t used;
  };
  const Case cases[] = {
      {"lone Esc", "\x1b", 27, 1, 1},
      {"Esc [", "\x1b[", 0, 26, 2},  // Alt+[ once nothing more comes
      {"Esc O", "\x1bO", 0, 24, 2},
      {"half a modified key", "\x1b[1;5", 0, 26, 2},
      {"half an F5", "\x1b[15", 0, 26, 2},
      {"half a UTF-8 character", "\xc3", 0xc3, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KeyDecode waiting = decode(c.bytes, true);
    EXPECT_EQ(waiting.result, DecodeResult::partial);
    EXPECT_EQ(waiting.used, 0u);
    KeyDecode last = decode(c.bytes, false);
    ASSERT_EQ(last.result, DecodeResult::complete);
    EXPECT_EQ(last.key.character, c.character);
    EXPECT_EQ(last.key.scan, c.scan);
    EXPECT_EQ(last.used, c.used);
  }
}

// What is dropped must be dropped whole, or its tail would be read as typed keys. The unknown
// sequence ends at its final letter x, so 5 of the 6 bytes go and the q stays; the euro sign takes
// its three UTF-8 bytes with it.
TEST(KeysDecoder, UnknownSequencesAndUnmappableCharactersAreDropped) {
  KeyDecode unknown = decode("\x1b[99xq", true);
  EXPECT_EQ(unknown.result, DecodeResult::not_mine);
  EXPECT_EQ(unknown.used, 5u);
  KeyDecode unknown_ss3 = decode("\x1bOz", true);
  EXPECT_EQ(unknown_ss3.result, DecodeResult::not_mine);
  EXPECT_EQ(unknown_ss3.used, 3u);
  KeyDecode euro = decode("\xe2\x82\xac", true);  // no code page 437 byte for it
  EXPECT_EQ(euro.result, DecodeResult::not_mine);
  EXPECT_EQ(euro.used, 3u);
}

// With the added sequence, ESC [ A is both a finished key and the beginning of a longer one. It
// therefore waits while more may come, gives Up (72) when the wait is over, and gives way to scan
// 99 once the fourth byte is there.
TEST(KeysDecoder, LongerSequenceOfTheTerminalWinsOverAShorterOne) {
  KeyDecoder decoder;
  decoder.add_sequence("\x1b[A!", PcKey{0, 99, false});
  auto run = [&](const std::string& s, bool more) {
    return decoder.decode(reinterpret_cast<const unsigned char*>(s.data()), s.size(), more);
  };
  EXPECT_EQ(run("\x1b[A", true).result, DecodeResult::partial);
  KeyDecode up = run("\x1b[A", false);
  EXPECT_EQ(up.key.scan, 72);
  KeyDecode longer = run("\x1b[A!", true);
  EXPECT_EQ(longer.key.scan, 99);
  EXPECT_EQ(longer.used, 4u);
  // A terminal whose Backspace sends Ctrl+H.
  decoder.add_sequence("\b", PcKey{8, 14, false});
  // The built-in table reads this byte as Ctrl+H with scan 35; adding the same sequence again
  // replaces that entry, and the key is now Backspace with scan 14.
  EXPECT_EQ(run("\b", true).key.scan, 14);
}

// The flags start false and are set only from a matching name, so a capability missing from the
// list fails the test just as a wrong key does.
TEST(KeysDecoder, CapabilitiesNameTheKeysOfTheTable) {
  bool f1 = false, shift_up = false, ctrl_pgup = false;
  for (const KeyCapability& cap : KeyDecoder::capabilities()) {
    std::string name = cap.name;
    if (name == "kf1") f1 = cap.key == PcKey{0, 59, false};
    if (name == "kUP") shift_up = cap.key == PcKey{'8', 72, true};
    if (name == "kPRV5") ctrl_pgup = cap.key == PcKey{0, 132, false};
  }
  EXPECT_TRUE(f1);
  EXPECT_TRUE(shift_up);
  EXPECT_TRUE(ctrl_pgup);
}

// `column` and `row` count from 0 while the reports count from 1, so "11;6" on the wire is
// expected as column 10, row 5.
struct MouseCase {
  const char* name;
  std::string bytes;
  MouseButton button;
  MouseAction action;
  int column, row;
  size_t used;
};

// The button number also carries flags: 16 is left out as Ctrl, 32 marks motion and 64 the wheel.
// The old form adds 32 to its three values: a blank is button 0, "!" (33) is position 1 and so
// cell 0, and "#" (35) is value 3, a release that does not name its button.
TEST(KeysMouse, ReportsGiveButtonActionAndCell) {
  const MouseCase cases[] = {
      {"left press", "\x1b[<0;11;6M", MouseButton::left, MouseAction::press, 10, 5, 10},
      {"left release", "\x1b[<0;11;6m", MouseButton::left, MouseAction::release, 10, 5, 10},
      {"right press at the corner", "\x1b[<2;1;1M", MouseButton::right, MouseAction::press, 0, 0, 9},
      {"middle press", "\x1b[<1;80;25M", MouseButton::middle, MouseAction::press, 79, 24, 11},
      {"left press with Ctrl", "\x1b[<16;3;4M", MouseButton::left, MouseAction::press, 2, 3, 10},
      {"motion", "\x1b[<32;3;3M", MouseButton::left, MouseAction::motion, 2, 2, 10},
      {"wheel up", "\x1b[<64;5;5M", MouseButton::wheel_up, MouseAction::press, 4, 4, 10},
      {"wheel down", "\x1b[<65;5;5M", MouseButton::wheel_down, MouseAction::press, 4, 4, 10},
      {"two reports", "\x1b[<0;2;2M\x1b[<0;2;2m", MouseButton::left, MouseAction::press, 1, 1, 9},
      {"old X10 report", "\x1b[M !!", MouseButton::left, MouseAction::press, 0, 0, 6},
      {"old X10 release", "\x1b[M#!!", MouseButton::other, MouseAction::release, 0, 0, 6},
  };
  for (const MouseCase& c : cases) {
    SCOPED_TRACE(c.name);
    MouseDecode d = mouse(c.bytes, true);
    ASSERT_EQ(d.result, DecodeResult::complete);
    EXPECT_EQ(d.report.button, c.button);
    EXPECT_EQ(d.report.action, c.action);
    EXPECT_EQ(d.report.column, c.column);
    EXPECT_EQ(d.report.row, c.row);
    EXPECT_EQ(d.used, c.used);
  }
}

// A not_mine answer has two forms, told apart by `used`: 0 means the bytes may still be a key, and
// more than 0 means they were a broken report and should be discarded.
TEST(KeysMouse, PartialForeignAndMalformedReports) {
  EXPECT_EQ(mouse("\x1b[<0;11", true).result, DecodeResult::partial);
  EXPECT_EQ(mouse("\x1b[", true).result, DecodeResult::partial);
  EXPECT_EQ(mouse("\x1b[M !", true).result, DecodeResult::partial);
  MouseDecode cut = mouse("\x1b[<0;11", false);
  EXPECT_EQ(cut.result, DecodeResult::not_mine);
  EXPECT_EQ(cut.used, 0u);  // left to the key decoder

  MouseDecode key = mouse("\x1b[A", true);
  EXPECT_EQ(key.result, DecodeResult::not_mine);
  EXPECT_EQ(key.used, 0u);
  EXPECT_EQ(mouse("a", true).result, DecodeResult::not_mine);

  // The report breaks at the x, the sixth byte, and the bytes up to and including it are given up;
  // the rest is decoded anew.
  MouseDecode bad = mouse("\x1b[<0;x;1Mz", true);
  EXPECT_EQ(bad.result, DecodeResult::not_mine);
  EXPECT_EQ(bad.used, 6u);
  // The form is right but the column is out of range, so the whole report of 15 bytes goes,
  // including its final M, which would otherwise be read as a typed letter.
  MouseDecode huge = mouse("\x1b[<0;9999999;1M", true);
  EXPECT_EQ(huge.result, DecodeResult::not_mine);
  EXPECT_EQ(huge.used, 15u);
  MouseDecode zero = mouse("\x1b[<0;0;1M", true);  // positions count from 1
  EXPECT_EQ(zero.result, DecodeResult::not_mine);
  EXPECT_EQ(zero.used, 9u);
}

}  // namespace
}  // namespace qx
