/*
 * Tests how the request list file becomes report sets, each an identifier with four flags.
 * openRequestList starts at the top of the file, and nextReportSet is then called once per set
 * with the number of sets already read and the pass. The fixture's helpers stand for the two ways
 * to stop: firstPass goes on until no set comes back, while secondPass asks for a known count.
 * Both turn the sets into text, so that whole lists can be compared at once.
 */
#include "core/request_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakes/test_run.h"

namespace nx {
namespace {

// A set as "identifier:flag/flag/flag/flag".
std::string show(const ReportSet& s) {
  // An empty flag leaves its place between the slashes empty: B with the fields No, X and two
  // empty ones shows as B:N/X//.
  return s.identifier + ":" + s.flags[0] + "/" + s.flags[1] + "/" + s.flags[2] + "/" + s.flags[3];
}

class RequestListTest : public ::testing::Test {
 protected:
  // The first pass as the run driver makes it; a FatalError shows as a last entry "FATAL".
  std::vector<std::string> firstPass() {
    std::vector<std::string> sets;
    openRequestList(run.ctx);
    try {
      while (auto set = nextReportSet(run.ctx, static_cast<int>(sets.size()), ListPass::First)) {
        sets.push_back(show(*set));
      }
    } catch (const FatalError&) {
      // The sets read before the failure stay in the list, so a case can check them along with the
      // failure.
      sets.push_back("FATAL");
    }
    return sets;
  }

  // The second pass: reopened, exactly `count` sets without the end test.
  std::vector<std::string> secondPass(int count) {
    std::vector<std::string> sets;
    openRequestList(run.ctx);
    for (int k = 1; k <= count; ++k) {
      auto set = nextReportSet(run.ctx, k - 1, ListPass::Second);
      // ASSERT_TRUE works only in functions that return void, hence the EXPECT here and the
      // separate test before the set is used.
      EXPECT_TRUE(set.has_value());
      if (set) sets.push_back(show(*set));
    }
    return sets;
  }

  // GoogleTest builds a new fixture for each test, and MissingListIsFatal depends on finding no
  // list left by another one.
  TestRun run;
};

TEST_F(RequestListTest, ReadsSetsInEitherLayout) {
  struct Case {
    const char* what;
    std::string file;
    std::vector<std::string> sets;
  };
  // A flag keeps its first letter, in upper case: Yes and y give Y, No gives N, and X stays X. A
  // lone LF is dropped and ends nothing, so A, LF, B reads as the identifier AB. The literal is
  // split after \x1a because the B behind it is a hex digit and would join the escape.
  const Case cases[] = {
      {"one set per line", "KSEA,Y,N,y,N\r\n", {"KSEA:Y/N/Y/N"}},
      {"one field per line", "KSEA\r\nY\r\nN\r\ny\r\nN\r\n", {"KSEA:Y/N/Y/N"}},
      {"words and blanks in flags", "A,Yes,yes,   y,N\r\nB,No,X\r\n\r\n,\r\n",
       {"A:Y/Y/Y/N", "B:N/X//"}},
      {"a blank line between sets is no set", "A,Y,Y,Y,Y\r\n\r\nB,N,N,N,Y\r\n",
       {"A:Y/Y/Y/Y", "B:N/N/N/Y"}},
      {"empty identifiers between commas and in quotes", ",  ,\"\",A,Y,N,N,N\r\n",
       {"A:Y/N/N/N"}},
      {"a last line of blanks", "A,Y,N,N,N\r\n    \r\n", {"A:Y/N/N/N"}},
      {"Ctrl-Z after the last set", "A,Y,N,N,N\r\n\x1a" "B,Y,Y,Y,Y\r\n", {"A:Y/N/N/N"}},
      {"no line end after the last flag", "A,Y,N,N,N", {"A:Y/N/N/N"}},
      {"an empty file", "", {}},
      {"only blank lines", "\r\n  \r\n\r\n", {}},
      {"identifier with blanks inside", "  San Juan Is  ,n,n,n,n\r\n", {"San Juan Is:N/N/N/N"}},
      {"quoted identifier with a comma", "\"Portland, OR\",Y,,,\r\n", {"Portland, OR:Y///"}},
      {"LF-only lines run into one field", "A\nB,Y,N,N,N\n", {"AB:Y/N/N/N"}},
      {"the file ends inside a set", "A,Y,N,N,N\r\nB,Y\r\n", {"A:Y/N/N/N", "FATAL"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeFile(kRequestListFile, c.file);
    EXPECT_EQ(firstPass(), c.sets);
  }
}

TEST_F(RequestListTest, OnlyExactlyYRequestsAKind) {
  writeFile(kRequestListFile, "KSEA,Y,N,y,N\r\n");
  openRequestList(run.ctx);
  auto set = nextReportSet(run.ctx, 0, ListPass::First);
  ASSERT_TRUE(set);
  EXPECT_TRUE(set->requests(ReportKind::Local));
  EXPECT_FALSE(set->requests(ReportKind::Regional));
  // The y in the file was turned into Y on reading, so it counts as a request.
  EXPECT_TRUE(set->requests(ReportKind::Zone));
  EXPECT_FALSE(set->requests(ReportKind::Recreational));
}

TEST_F(RequestListTest, SecondPassGivesTheSameSetsUnderTheSameNumbers) {
  // The tail after set 2 is cut short: the second pass never looks at it.
  writeFile(kRequestListFile, "\r\nA,Y,N,N,N\r\n\r\n  \r\nB,N,Y,N,N\r\nC,Y");
  std::vector<std::string> first = firstPass();
  ASSERT_EQ(first.size(), 3u);
  // C has one flag of its four, so the first pass fails there; the entry is dropped because only
  // the two whole sets are read again.
  EXPECT_EQ(first[2], "FATAL");
  first.pop_back();
  EXPECT_EQ(secondPass(2), first);
}

TEST_F(RequestListTest, SecondPassReadingPastTheEndIsFatal) {
  writeFile(kRequestListFile, "A,Y,N,N,N\r\n\r\n");
  openRequestList(run.ctx);
  ASSERT_TRUE(nextReportSet(run.ctx, 0, ListPass::Second));
  // The first pass takes trailing blank lines as the end of the list. The second has no such test,
  // so it looks for an identifier past them and runs off the file.
  EXPECT_THROW(nextReportSet(run.ctx, 1, ListPass::Second), FatalError);
}

TEST_F(RequestListTest, AcceptsAtMostAThousandSets) {
  std::string file;
  for (int n = 1; n <= 1000; ++n) file += "S" + std::to_string(n) + ",Y,N,N,N\r\n";
  // Only the identifier of the 1001st: reading it would be a read past the end.
  writeFile(kRequestListFile, file + "S1001\r\n");
  std::vector<std::string> sets = firstPass();
  // One more read would have added FATAL and made the size 1001.
  ASSERT_EQ(sets.size(), 1000u);
  EXPECT_EQ(sets.back(), "S1000:Y/N/N/N");
}

TEST_F(RequestListTest, MissingListIsFatal) {
  EXPECT_THROW(openRequestList(run.ctx), FatalError);
}

}  // namespace
}  // namespace nx
