// The URL cleaner over a table of cited URLs.
#include <gtest/gtest.h>

#include "vekra_sources/vekra_sources.h"

using vekra_sources::clean;

TEST(AnswerClean, DropsTrackingParametersAndKeepsTheRest) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {"https://site.test/a?utm_source=x&b=2&UTM_Medium=y&a=1#top", "https://site.test/a?b=2&a=1#top"},
      {"https://site.test/a?utm_source=x&utm_campaign=y", "https://site.test/a"},
      {"https://site.test/a?b=2&b=1&b=2", "https://site.test/a?b=2&b=1&b=2"},
      // A parameter without "=" comes back with one; empty pieces go.
      {"https://site.test/a?flag&&x=", "https://site.test/a?flag=&x="},
      // Escapes are decoded and written again as a form: a space as "+".
      {"https://site.test/s?q=red%20shoes&r=a+b&t=%C3%BC&u=%zz", "https://site.test/s?q=red+shoes&r=a+b&t=%C3%BC&u=%25zz"},
      {"https://site.test/s?q=a/b:c~d", "https://site.test/s?q=a%2Fb%3Ac~d"},
      // The scheme is lowered; host, path and fragment stay as written.
      {"HTTPS://WWW.Site.test:8443/Path?utm_id=1#Frag", "https://WWW.Site.test:8443/Path#Frag"},
      // An empty query or fragment leaves no delimiter.
      {"https://site.test/a?#", "https://site.test/a"},
      // Without scheme or network location: a path with query and fragment.
      {"/about?utm_term=z&k=v", "/about?k=v"},
      {"mailto:team@site.test", "mailto:team@site.test"},
      // An unmatched bracket in the network location: returned unchanged.
      {"https://[::1/a?utm_source=x", "https://[::1/a?utm_source=x"},
      {"https://site.test]/a?utm_source=x", "https://site.test]/a?utm_source=x"},
      {"http://[::1]:8080/a?utm_source=x", "http://[::1]:8080/a"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(clean(in), want) << in;
}
