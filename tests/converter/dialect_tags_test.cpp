#include "converter/dialect_tags.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/conversion_harness.h"

namespace zem::converter {
namespace {

std::string Forum(const std::vector<std::string>& lines, std::vector<std::string> allowed = {},
                  std::string postLink = {}) {
  testing::ConversionHarness harness(false, 64, MarkupKind::Safe);
  std::string unknown;
  EXPECT_TRUE(harness.Host().ChooseDialect(
      {BuiltInDialect("forum"), std::move(allowed), std::move(postLink)}, unknown));
  std::string written = harness.Convert(lines);
  harness.Host().Finish(true);
  return written + harness.Convert({});
}

TEST(DialectTags, Explore) {
  for (const auto& lines : std::vector<std::vector<std::string>>{
           {"[B]bold[/b] [i:1a2b3c4d]it[/i:1a2b3c4d] [u]u[/u] [s]s[/s]"},
           {"[list=1]", "[*]one", "[*]two", "[/list]"},
           {"[quote=\"Ann, post: 3, member: 7\"]hi[/quote]"},
           {"[quote=Ann post_id=3 time=1500000000 user_id=7]hi", "", "x[/quote]"},
           {"[code=php]<?php [b]x[/b]", "", "echo 1;[/code] after"},
           {"[spoiler=Title]s[/spoiler][spoiler]t[/spoiler]"},
           {"[url=http://a.example]a[/url] [url]http://b.example[/url] [youtube]abc_1[/youtube]"},
           {"[video=youtube]https://youtu.be/x[/video] [media]https://m.example/v[/media]"},
           {"[size=150]big[/size] [size=1]tiny[/size] [color=#f00]red[/color] "
            "[font=Arial]f[/font]"},
           {"[h1]Head[/h1]text [indent]in[/indent] [justify]j[/justify] [center]c[/center]"},
           {"[b]a[quote]q[/quote]b[/b]"},
           {"[foo]x[/foo] [/b] [b=1]y [url=javascript:x]z[/url]"},
           {"[list:1a2b3c4d][*:1a2b3c4d]a[/*:m:1a2b3c4d][*:1a2b3c4d]b[/*:m:1a2b3c4d][/"
            "list:u:1a2b3c4d]"},
       }) {
    std::printf("----\n%s", Forum(lines, {}, "https://f.example/p/{POST}").c_str());
  }
}

}  // namespace
}  // namespace zem::converter
