#include "logscan/binkd_marks.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "logscan/binkd_line.h"
#include "support/kernels.h"

namespace kestrane::logscan {
namespace {

using testing::KernelName;
using testing::MachineKernels;

// The marks of a block, as MarkBinkdBlock leaves them.
struct BlockMarks {
  std::vector<std::uint64_t> line_ends;
  std::vector<std::uint64_t> wanted;
};

BlockMarks MarksOf(const std::string& block, Kernel kernel) {
  const std::size_t words = (block.size() + 63) / 64;
  BlockMarks marks{std::vector<std::uint64_t>(words, ~std::uint64_t{0}),
                   std::vector<std::uint64_t>(words, ~std::uint64_t{0})};
  MarkBinkdBlock(block, {marks.line_ends, marks.wanted}, kernel);
  return marks;
}

bool Bit(const std::vector<std::uint64_t>& bits, std::size_t at) {
  return ((bits[at / 64] >> (at % 64)) & 1) != 0;
}

// Whether any byte from `begin` to `end` is marked wanted.
bool AnyWanted(const BlockMarks& marks, std::size_t begin, std::size_t end) {
  for (std::size_t at = begin; at < end; ++at) {
    if (Bit(marks.wanted, at)) {
      return true;
    }
  }
  return false;
}

// Every line feed of the block is marked and no other byte; no bit stands past the data.
void ExpectLineEnds(const std::string& block, const BlockMarks& marks) {
  for (std::size_t at = 0; at < marks.line_ends.size() * 64; ++at) {
    SCOPED_TRACE(at);
    EXPECT_EQ(Bit(marks.line_ends, at), at < block.size() && block[at] == '\n');
    if (at >= block.size()) {
      EXPECT_FALSE(Bit(marks.wanted, at));
    }
  }
}

constexpr const char* kPrefix = "+ 24 Mar 08:22:25 [";

struct Case {
  std::string message;
  bool wanted;                 // some byte of its line is marked
  bool may_be_wanted = false;  // looks alike: the closer test of a wider machine leaves it out
};

// The lines of the cases, each a prefix with a PID of its own length and the message, in a
// block shifted by a few bytes in each round, so that every line's bytes fall across words
// and vector halves somewhere; as lines of binkd's other levels too, which the marks may or
// may not want (the parser tells them).
template <std::size_t N>
void MarkEveryCaseShifted(const Case (&kCases)[N], Kernel kernel) {
  for (std::size_t shift = 0; shift < 70; ++shift) {
    SCOPED_TRACE(shift);
    std::string block(shift, 'x');
    struct Placed {
      std::size_t begin;
      std::size_t end;
      const Case* c;
    };
    std::vector<Placed> placed;
    block += '\n';
    std::size_t pid = 7;
    for (int round = 0; round < 4; ++round) {
      for (const Case& c : kCases) {
        std::string line = kPrefix + std::to_string(pid) + "] " + c.message;
        if (round == 3) {
          line[0] = '-';  // a remote's text
        }
        pid = pid * 10 % 999983 + 3;
        placed.push_back({block.size(), block.size() + line.size(), &c});
        block += line;
        block += round == 1 ? "\r\n" : "\n";
      }
    }
    const BlockMarks marks = MarksOf(block, kernel);
    ExpectLineEnds(block, marks);
    for (const Placed& line : placed) {
      SCOPED_TRACE(block.substr(line.begin, line.end - line.begin));
      const std::string_view text(block.data() + line.begin, line.end - line.begin);
      if (ParseBinkdLine(text).Kind != BinkdLineKind::Other) {
        EXPECT_TRUE(AnyWanted(marks, line.begin, line.end));
      }
      if (!line.c->may_be_wanted && text.front() == '+') {
        EXPECT_EQ(AnyWanted(marks, line.begin, line.end), line.c->wanted);
      }
    }
  }
}

// Every kind of line and lines that look alike, by every form of the pass, their bytes across
// words and vector halves somewhere.
TEST(MarkBinkdBlock, MarksEveryLineThatMayMeetARule) {
  const Case kCases[] = {
      {"incoming session with hub.example.org [192.0.2.10]", true},
      {"outgoing session with hub.example.org:24554 [192.0.2.10]", true},
      {"call to 2:250/11@fidonet", true},
      {"addr: 2:250/11@fidonet", true},
      {"addr: 2:250/11@fidonet (n/a or busy)", true},
      {"pwd protected session (MD5)", true},
      {"0001abcd.pkt -> /var/spool/ftn/inb/0001abc0.pkt", true},
      {"rcvd: 0001abcd.pkt (3, 3.00 CPS, 2:250/11@fidonet)", true},
      {"done (from 2:250/11@fidonet, OK, S/R: 0/1 (0/3 bytes))", true},
      // A remote names its files: bytes past the keyword may be any, the top bit set too.
      {"rcvd: abc\xE9\xE9.pkt (3, 3.00 CPS, 2:250/11@fidonet)", true},
      {"rcvd: \xE9\xE9\xE9\xE9\xE9.pkt (3, 3.00 CPS, 2:250/11@fidonet)", true},
      {"done (\xE9\xE9\xE9\xE9 2:250/11@fidonet, OK, S/R: 0/1 (0/3 bytes))", true},
      {"call to\xE9\xE9\xE9", true, true},
      {"incoming from 192.0.2.10 (24554)", false, true},
      {"rc(2751)=0", false, true},
      {"SYS Hub, Kiel", false},
      {"ZYZ Joe Sysop", false},
      {"receiving 0001abcd.pkt (3 byte(s), off 0)", false},
      {"already have 0001abcd.pkt (/inb/0001abcd.pkt, 7 byte(s))", false},
      {"Remote supports EXTCMD mode", false},
      {"session closed, quitting...", false},
      {"BEGIN, binkd/1.1a-115/Linux -q /etc/binkd/binkd.cfg", false},
      // Files whose names look like binkd's lines, and their receipts.
      {"rcvd: -> /inb/rcvd_", true},
      {"addr: -> /inb/addr_", true},
      {"-> -> /inb/->", true},
      {"rcvd:\\x20x.pkt\\x20(1,\\x201.00\\x20CPS) -> /inb/rcvd_ x.pkt (1, 1.00 CPS)", true},
      {"rcvd: -> (10, 10.00 CPS, 2:250/99@fidonet)", true},
      {"rcvd: rcvd: (10, 10.00 CPS, 2:250/99@fidonet)", true},
  };
  for (const Kernel kernel : MachineKernels()) {
    SCOPED_TRACE(KernelName(kernel));
    MarkEveryCaseShifted(kCases, kernel);
  }
}

// Lines of every kind whose parts that a remote chooses (names, hosts, addresses, PIDs) hold
// any byte but a line feed, in random blocks: every line that the parser gives a kind is
// marked. A keyword's bytes are changed now and then too, so that near misses are asked.
std::string AnyBytes(std::mt19937& random, std::size_t most) {
  std::string bytes(std::uniform_int_distribution<std::size_t>(0, most)(random), ' ');
  for (char& byte : bytes) {
    do {
      byte = static_cast<char>(std::uniform_int_distribution<int>(0, 255)(random));
    } while (byte == '\n');
  }
  return bytes;
}

TEST(MarkBinkdBlock, MarksEveryLineOfAKindWhateverItsOtherBytes) {
  const std::string_view kKeywords[] = {binkd::kIncoming, binkd::kOutgoing,  binkd::kCall,
                                        binkd::kAddress,  binkd::kProtected, binkd::kReceived,
                                        binkd::kDone};
  std::mt19937 random(20261222);
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    std::string block = AnyBytes(random, 80);
    std::vector<std::pair<std::size_t, std::size_t>> lines;  // begin, end
    for (int i = 0; i < 40; ++i) {
      block += '\n';
      const std::size_t begin = block.size();
      block += std::string(kPrefix) + AnyBytes(random, 9) + "] ";
      const int kind = std::uniform_int_distribution<int>(0, 9)(random);
      std::string message;
      if (kind < 7) {
        message = std::string(kKeywords[kind]) + AnyBytes(random, 40);
      } else if (kind == 7) {
        message = AnyBytes(random, 20) + std::string(binkd::kStoredArrow) + AnyBytes(random, 40);
      } else if (kind == 8) {
        // A stored file named like a keyword, up to its blank: "rcvd: -> PATH".
        const std::string_view keyword = kKeywords[random() % std::size(kKeywords)];
        message = std::string(keyword.substr(0, keyword.find(' '))) +
                  std::string(binkd::kStoredArrow) + AnyBytes(random, 40);
      } else {
        message = AnyBytes(random, 60);
      }
      if (!message.empty() && random() % 8 == 0) {
        message[random() % message.size()] = static_cast<char>(random());
      }
      block += message;
      lines.emplace_back(begin, block.size());
      if (random() % 2 == 0) {
        block += '\r';
      }
    }
    for (const Kernel kernel : MachineKernels()) {
      SCOPED_TRACE(KernelName(kernel));
      const BlockMarks marks = MarksOf(block, kernel);
      ExpectLineEnds(block, marks);
      for (const auto& [begin, end] : lines) {
        const std::string_view line(block.data() + begin, end - begin);
        if (ParseBinkdLine(line).Kind != BinkdLineKind::Other) {
          SCOPED_TRACE(line);
          EXPECT_TRUE(AnyWanted(marks, begin, end));
        }
      }
    }
  }
}

// Blocks shorter than a word, a word long, and ending in the middle of a line: the line
// feeds are marked and nothing past the data, and a line that ends the block is marked too.
TEST(MarkBinkdBlock, StopsAtTheEndOfTheData) {
  struct BlockCase {
    std::string block;
    std::size_t wanted_line;  // where a line that must be marked begins; npos for none
  };
  const std::string kLine = std::string(kPrefix) + "7] done (";
  const BlockCase kBlocks[] = {
      {"", std::string::npos},
      {"\n", std::string::npos},
      {kLine, 0},
      {"x -> y\n", 0},
      {std::string(63, 'a') + "\n", std::string::npos},
      {std::string(64, '\n'), std::string::npos},
      {std::string(63, '\n') + kLine, 63},
      {std::string(100, '\n') + kLine, 100},
      {std::string(127, '\n') + kLine + "\n", 127},
      {std::string(62, 'a') + "\nb -> " + std::string(70, 'c'), 63},
  };
  for (const Kernel kernel : MachineKernels()) {
    for (const BlockCase& c : kBlocks) {
      SCOPED_TRACE(KernelName(kernel) + ": " + c.block);
      const BlockMarks marks = MarksOf(c.block, kernel);
      ExpectLineEnds(c.block, marks);
      if (c.wanted_line != std::string::npos) {
        EXPECT_TRUE(AnyWanted(marks, c.wanted_line, c.block.size()));
      }
    }
  }
}

}  // namespace
}  // namespace kestrane::logscan
