/*
 * Exercises the reverse-DNS proof without a network. name_matches and host_name are checked on
 * plain strings; then rdns runs against a TableResolver filled with prepared PTR and forward
 * answers. Because that resolver also records its questions, the last test can check both the
 * result and which names were never looked up.
 */
#include <gtest/gtest.h>

#include <map>
#include <mutex>

#include "vekra_logs/vekra_logs.h"

namespace {

// A resolver answering from tables, recording every question it was asked.
class TableResolver : public vekra_logs::Resolver {
 public:
  // Keys must be written exactly as text() prints an address, or the lookup finds nothing.
  std::map<std::string, std::vector<std::string>> ptr;      // address text (canonical) -> names
  std::map<std::string, std::vector<std::string>> forward;  // name -> addresses
  std::vector<std::string> asked;
  std::vector<std::string> names(const core::ip::Address& a) override {
    std::lock_guard lock(m_);
    asked.push_back("PTR " + a.text());
    auto it = ptr.find(a.text());
    return it == ptr.end() ? std::vector<std::string>{} : it->second;
  }
  std::vector<std::string> addresses(const std::string& name, bool v6) override {
    std::lock_guard lock(m_);
    asked.push_back((v6 ? "AAAA " : "A ") + name);
    auto it = forward.find(name);
    return it == forward.end() ? std::vector<std::string>{} : it->second;
  }

 private:
  std::mutex m_;
};

// Written in lower case and without a leading dot, since name_matches checks for the dot itself.
const std::vector<std::string> GOOGLE = {"googlebot.com", "google.com", "googleusercontent.com"};

TEST(LogVerify, SuffixesMatchWholeLabelsAtTheEnd) {
  struct Case {
    const char* name;
    bool match;
  };
  const Case cases[] = {
      {"crawl-66-249-66-1.googlebot.com", true},
      {"googlebot.com", true},
      {"rate-limited-proxy.google.com", true},
      {"evilgooglebot.com", false},  // the suffix's letters without a dot before them
      {"googlebot.com.evil.example", false},
      {"googlebot.comx", false},
  };
  for (const auto& c : cases) EXPECT_EQ(vekra_logs::name_matches(c.name, GOOGLE), c.match) << c.name;
}

TEST(LogVerify, ReverseNamesAreHostNamesOnly) {
  for (const char* good : {"crawl-66-249-66-1.googlebot.com", "a_b.example", "x"})
    EXPECT_TRUE(vekra_logs::host_name(good)) << good;
  // The rows cover a leading "-", characters outside the allowed set ("/", "+", "@" and a space),
  // and empty labels at the start or in the middle.
  for (const char* bad : {"-f/etc/passwd.googlebot.com", "-x.googlebot.com", "+short.googlebot.com",
                          "@8.8.8.8.googlebot.com", "a..googlebot.com", "a b.googlebot.com", "", ".googlebot.com"})
    EXPECT_FALSE(vekra_logs::host_name(bad)) << bad;
}

TEST(LogVerify, ReverseLookupIsConfirmedByTheAddressItself) {
  TableResolver r;
  // The trailing dot is deliberate: rdns must cut it before it asks the forward table, whose key
  // has none.
  r.ptr["66.249.66.1"] = {"crawl-66-249-66-1.googlebot.com."};
  r.forward["crawl-66-249-66-1.googlebot.com"] = {"66.249.66.1"};
  r.ptr["2001:4860:4801:10::1"] = {"crawl-v6.googlebot.com"};
  r.forward["crawl-v6.googlebot.com"] = {"2001:4860:4801:0010:0000:0000:0000:0001"};  // another text form
  r.ptr["66.249.66.2"] = {"crawl.googlebot.com"};
  // The name is Google's but leads to another address, so it is reported without being confirmed.
  r.forward["crawl.googlebot.com"] = {"66.249.66.99"};
  r.ptr["66.249.66.3"] = {"-f/etc/passwd.googlebot.com"};
  r.ptr["66.249.66.4"] = {"evilgooglebot.com"};
  // The second name would match a suffix, which shows that rdns does not go looking for a better
  // one.
  r.ptr["66.249.66.5"] = {"first.example", "second.googlebot.com"};
  struct Case {
    const char* ip;
    const char* name;
    bool confirmed;
  };
  // The third row writes the IPv6 address with extra zeros. It reaches the same PTR entry because
  // rdns parses the text first, yet got.ip must still return the text as it was given.
  const Case cases[] = {
      {"66.249.66.1", "crawl-66-249-66-1.googlebot.com", true},
      {"2001:4860:4801:10::1", "crawl-v6.googlebot.com", true},
      {"2001:4860:4801:0010::0001", "crawl-v6.googlebot.com", true},  // the log's own text form
      {"66.249.66.2", "crawl.googlebot.com", false},
      {"66.249.66.3", "-f/etc/passwd.googlebot.com", false},
      {"66.249.66.4", "evilgooglebot.com", false},
      {"66.249.66.5", "first.example", false},  // only the first name is judged
      {"192.0.2.1", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ip);
    const auto got = vekra_logs::rdns(r, c.ip, GOOGLE);
    EXPECT_EQ(got.ip, c.ip);
    EXPECT_EQ(got.name, c.name);
    EXPECT_EQ(got.confirmed, c.confirmed);
  }
  // A name that is no host name, or not the company's, is never asked.
  for (const auto& q : r.asked) {
    // These names have no forward entry, so asking for them would also leave confirmed false; only
    // the record of questions reveals a needless lookup.
    EXPECT_EQ(q.find("passwd"), std::string::npos) << q;
    EXPECT_EQ(q.find("evil"), std::string::npos) << q;
    EXPECT_EQ(q.find("first.example"), std::string::npos) << q;
  }
}

}  // namespace
