// The frames the program hands its restore over in: what goes in comes out, byte for byte,
// also split at any point; what is not such a frame is refused without harm.

#include "runtime/supervisor_protocol.hpp"

#include <gtest/gtest.h>

namespace vorna::runtime::supervisor {
namespace {

ProxyRestore sample() {
  ProxyRestore restore;
  restore.environment = {"HOME=/home/u", "GSETTINGS_BACKEND=keyfile", "EMPTY="};
  restore.limit_ms = 4321;
  restore.checks = {{{"/usr/bin/gsettings", {"gsettings", "get", "org.gnome.system.proxy", "mode"}, true}, "'manual'"},
                    {{"/usr/bin/kreadconfig5", {"kreadconfig5", "--default", "\x01not-set\x01"}, true}, ""}};
  // Words with the frame's own characters, line feeds and a large list.
  restore.restore = {{"/usr/bin/gsettings", {"gsettings", "set", "a", "b", "['1:2,', '3', '\n']"}, true},
                     {"/usr/bin/gdbus", {"gdbus", "emit"}, false},
                     {"/usr/bin/gsettings", {"gsettings", "set", "c", "d", std::string(200000, 'x')}, true}};
  restore.fallback = {{"/usr/bin/gsettings", {"gsettings", "set", "org.gnome.system.proxy", "mode", "'none'"}, true}};
  return restore;
}

// The payloads of every whole frame in `bytes`, fed in pieces of `piece` bytes.
std::vector<std::string> payloads(const std::string& bytes, std::size_t piece) {
  FrameReader reader;
  std::vector<std::string> out;
  for (std::size_t at = 0; at < bytes.size(); at += piece) {
    reader.feed(std::string_view(bytes).substr(at, piece));
    while (auto payload = reader.next()) out.push_back(*payload);
  }
  return out;
}

TEST(RestoreFrame, RoundTripsWholeAndInPieces) {
  const std::vector<std::optional<ProxyRestore>> restores{sample(), std::nullopt, ProxyRestore{}};
  std::string stream;
  for (const auto& restore : restores) stream += restore_frame(restore);
  for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{4096}, stream.size()}) {
    SCOPED_TRACE(piece);
    auto got = payloads(stream, piece);
    ASSERT_EQ(got.size(), restores.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      auto read = read_restore(got[i]);
      ASSERT_TRUE(read.has_value());
      EXPECT_EQ(*read, restores[i]);
    }
  }
  EXPECT_EQ(restore_frame(std::nullopt), "0:");
}

TEST(RestoreFrame, RefusesPayloadsItDoesNotWrite) {
  const std::string whole = restore_frame(sample());
  const std::string payload = whole.substr(whole.find(':') + 1);
  const std::vector<std::string> bad{
      payload.substr(0, payload.size() - 1),  // cut short
      payload + "1:x,",                       // more after the end
      "x",
      "4:1000,",                              // a limit and nothing else
      "4:1000,1:1,",                          // an entry missing
      "4:1000,0:,0:,0:,0:,",                  // an empty count
      "3:abc,0:,0:,0:,0:,",                   // not a number
      "9:999999999,1:0,1:0,1:0,1:0,",         // a limit of more than a day
      "4:1000,1:0,1:1,1:1,1:/,1:0,1:x,1:0,1:0,",      // a run with no words
      "4:1000,1:0,1:1,1:2,1:/,1:1,1:x,1:y,1:0,1:0,",  // a run marked neither required nor not
      "4:1000,1:0,1:1,1:1,0:,1:1,1:x,1:y,1:0,1:0,",   // a run without a path
      "4:1000,6:999999,",                          // a count above the bound
      "4:1000,1:0,1:0,1:0,1:0,1:0,",               // a fallback list too many
      "99999999999:x,",                            // a length past the text
  };
  for (const auto& text : bad) {
    SCOPED_TRACE(text.substr(0, 60));
    EXPECT_FALSE(read_restore(text).has_value());
  }
  // The smallest restore there is reads.
  auto smallest = read_restore("4:1000,1:0,1:0,1:0,1:0,");
  ASSERT_TRUE(smallest.has_value());
  EXPECT_EQ(*smallest, (ProxyRestore{{}, 1000, {}, {}, {}}));
}

TEST(RestoreFrame, AStreamThatIsNotFramesBreaksTheReaderForGood) {
  const std::vector<std::string> streams{"x:", "12345678901:", ":", "-1:", "12345678901", std::to_string(max_frame_bytes + 1) + ":"};
  for (const auto& stream : streams) {
    SCOPED_TRACE(stream);
    FrameReader reader;
    reader.feed(stream);
    EXPECT_FALSE(reader.next().has_value());
    EXPECT_TRUE(reader.broken());
    reader.feed(restore_frame(std::nullopt));
    EXPECT_FALSE(reader.next().has_value());
  }
  FrameReader waiting;
  waiting.feed("10:12345");
  EXPECT_FALSE(waiting.next().has_value());
  EXPECT_FALSE(waiting.broken());
  waiting.feed("67890");
  EXPECT_EQ(waiting.next(), "1234567890");
}

}  // namespace
}  // namespace vorna::runtime::supervisor
