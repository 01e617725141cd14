/*
 * Checks parseFlags and usageText with plain argument lists. One table holds forms that are read
 * and compares all four fields, so a flag that is not given must keep 0, false or an empty text.
 * Another holds forms that must end in an error with a message and with help unset. A request for
 * help comes back as an error too, told apart by its help member.
 */
#include "start/flags.h"

#include <gtest/gtest.h>

using kivo::Flags;
using kivo::parseFlags;

TEST(Flags, AcceptedForms) {
  struct Case {
    std::vector<std::string> args;
    long long port;
    bool nobrowser;
    std::string datadir, token;
  };
  // A later flag replaces an earlier one: -port=3 and then -port=4 gives 4. Reading ends at the
  // first argument that is no flag, so after "x" the port stays 0.
  const Case cases[] = {
      {{}, 0, false, "", ""},
      {{"-port", "5000"}, 5000, false, "", ""},
      {{"--port=5000"}, 5000, false, "", ""},
      {{"--port", "-7"}, -7, false, "", ""},
      {{"-nobrowser"}, 0, true, "", ""},
      {{"--nobrowser=false"}, 0, false, "", ""},
      {{"-nobrowser=1", "-nobrowser=F"}, 0, false, "", ""},
      {{"-datadir", "/tmp/x y", "-token=abc"}, 0, false, "/tmp/x y", "abc"},
      {{"-datadir", "-token"}, 0, false, "-token", ""},  // a value may start with a dash
      {{"-token="}, 0, false, "", ""},
      // The boolean takes no next argument: "true" ends the flags.
      {{"-nobrowser", "false", "-port", "9"}, 0, true, "", ""},
      {{"-port", "1", "--", "-port", "2"}, 1, false, "", ""},
      {{"-port", "1", "-", "-port", "2"}, 1, false, "", ""},
      {{"x", "-port", "2"}, 0, false, "", ""},
      {{"-port=3", "-port=4"}, 4, false, "", ""},
  };
  for (const auto& c : cases) {
    auto f = parseFlags(c.args);
    ASSERT_TRUE(f.has_value()) << c.args.size() << " " << f.error().message;
    EXPECT_EQ(f->port, c.port);
    EXPECT_EQ(f->nobrowser, c.nobrowser);
    EXPECT_EQ(f->datadir, c.datadir);
    EXPECT_EQ(f->token, c.token);
  }
}

TEST(Flags, RefusedForms) {
  const std::vector<std::vector<std::string>> cases = {
      {"-x"},          {"--porte=1"},        {"-port"},         {"-port=abc"},  {"-port", "5k"},
      {"-port="},      {"-nobrowser=ja"},    {"---port=1"},     {"-=1"},        {"-port=99999999999999999999"},
      {"-datadir"},
  };
  for (const auto& args : cases) {
    auto f = parseFlags(args);
    ASSERT_FALSE(f.has_value()) << args[0];
    EXPECT_FALSE(f.error().help);
    EXPECT_FALSE(f.error().message.empty());
  }
}

TEST(Flags, HelpStopsWithUsage) {
  for (std::string h : {"-h", "--h", "-help", "--help"}) {
    // Help is given before the unknown -x is reached; the error for -x would leave help unset.
    auto f = parseFlags({"-port=1", h, "-x"});
    ASSERT_FALSE(f.has_value());
    EXPECT_TRUE(f.error().help) << h;
  }
  std::string usage = kivo::usageText();
  for (const char* text : {"port (0 = tilfældig)", "åbn ikke vindue (til test)", "mappe til data",
                           "fast adgangsnøgle (til test)"})
    EXPECT_NE(usage.find(text), std::string::npos) << text;
}
