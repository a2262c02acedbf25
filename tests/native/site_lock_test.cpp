#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "control/text/site_lock.h"
#include "tests/support/test_names.h"

namespace {

// The 1-based position of `entry` (a view into `list`) among the list's entries.
size_t positionOf(std::string_view list, std::string_view entry) {
  const size_t offset = static_cast<size_t>(entry.data() - list.data());
  size_t position = 1;
  for (size_t i = 0; i < offset; ++i) position += list[i] == ';';
  return position;
}

// The same table cmake/AllowedOrigins.cmake is checked against at test time.
TEST(AllowedOriginsSetting, ReadsAsTheSharedTableSays) {
  std::ifstream table(KORVEL_ORIGIN_TABLE);
  ASSERT_TRUE(table) << KORVEL_ORIGIN_TABLE;
  std::string line;
  int cases = 0;
  while (std::getline(table, line)) {
    if (line.empty() || line[0] == '#') continue;
    ++cases;
    size_t expected = 0;
    std::string list;
    if (line == "ok") {
    } else if (line.compare(0, 3, "ok ") == 0) {
      list = line.substr(3);
    } else {
      ASSERT_EQ(line.compare(0, 4, "bad "), 0) << line;
      const size_t space = line.find(' ', 4);
      ASSERT_NE(space, std::string::npos) << line;
      expected = std::stoul(line.substr(4, space - 4));
      list = line.substr(space + 1);
    }
    const std::optional<std::string_view> bad = korvel::firstBadOrigin(list);
    EXPECT_EQ(bad ? positionOf(list, *bad) : 0, expected) << "list \"" << list << "\"";
  }
  EXPECT_GT(cases, 50);
}

TEST(AllowedOriginsSetting, NamesTheBadEntryItself) {
  const std::string_view list = "https://a.jp;https://b.jp:0;https://c.jp/";
  EXPECT_EQ(korvel::firstBadOrigin(list), std::optional<std::string_view>("https://b.jp:0"));
  const std::optional<std::string_view> empty = korvel::firstBadOrigin("https://a.jp;;https://b.jp");
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->empty());
}

TEST(AllowedOriginsSetting, EntryPartsWithDefaultPorts) {
  const std::optional<korvel::OriginEntry> https = korvel::parseOriginEntry("https://*.corp.example.jp");
  ASSERT_TRUE(https.has_value());
  EXPECT_EQ(https->scheme, "https");
  EXPECT_EQ(https->host, "corp.example.jp");
  EXPECT_TRUE(https->wildcard);
  EXPECT_EQ(https->port, 443);
  const std::optional<korvel::OriginEntry> http = korvel::parseOriginEntry("http://intra.example.jp");
  ASSERT_TRUE(http.has_value());
  EXPECT_FALSE(http->wildcard);
  EXPECT_EQ(http->port, 80);
  EXPECT_EQ(korvel::parseOriginEntry("http://intra.example.jp:8080")->port, 8080);
}

// The build's own list is a valid setting (the default is empty).
TEST(AllowedOriginsSetting, BuiltListIsValid) { EXPECT_FALSE(korvel::firstBadOrigin(korvel::kAllowedOrigins)); }

constexpr std::string_view kList =
    "https://renew.example.jp;https://*.corp.example.jp;http://intra.example.jp:8080;"
    "https://xn--bcher-kva.example.jp;http://192.0.2.10";

struct UrlCase {
  const char* what;
  std::u16string_view url;
  bool allowed;
};

void PrintTo(const UrlCase& row, std::ostream* out) { *out << row.what; }

class DocumentUrl : public ::testing::TestWithParam<UrlCase> {};

TEST_P(DocumentUrl, IsAllowedOnlyForListedOrigins) {
  EXPECT_EQ(korvel::isUrlAllowed(GetParam().url, kList), GetParam().allowed) << GetParam().what;
}

const UrlCase kUrlCases[] = {
    {"exact host", u"https://renew.example.jp/", true},
    {"no path", u"https://renew.example.jp", true},
    {"path, query and fragment", u"https://renew.example.jp/renew/a.html?x=1&y=@evil.jp#top", true},
    {"query right after the host", u"https://renew.example.jp?x", true},
    {"fragment right after the host", u"https://renew.example.jp#x", true},
    {"upper-case host", u"https://RENEW.Example.JP/", true},
    {"upper-case scheme", u"HTTPS://renew.example.jp/", true},
    {"explicit default port", u"https://renew.example.jp:443/", true},
    {"port with leading zeros", u"https://renew.example.jp:0443/", true},
    {"backslash in the path", u"https://renew.example.jp/a\\b", true},
    {"non-ASCII in the path", u"https://renew.example.jp/\u66f4\u65b0", true},
    {"other port", u"https://renew.example.jp:8443/", false},
    {"port 0", u"https://renew.example.jp:0/", false},
    {"port above 65535", u"https://renew.example.jp:65536/", false},
    {"port 443 plus 65536", u"https://renew.example.jp:65979/", false},
    {"very long port", u"https://renew.example.jp:00000000000000000000000000443000/", false},
    {"empty port", u"https://renew.example.jp:/", false},
    {"port with a sign", u"https://renew.example.jp:+443/", false},
    {"two ports", u"https://renew.example.jp:443:443/", false},
    {"other scheme", u"http://renew.example.jp/", false},
    {"https on the http port", u"https://renew.example.jp:80/", false},
    {"ftp", u"ftp://renew.example.jp/", false},
    {"scheme with a suffix", u"httpsx://renew.example.jp/", false},
    {"javascript", u"javascript://renew.example.jp/%0aalert(1)", false},
    {"one slash", u"https:/renew.example.jp/", false},
    {"no slashes", u"https:renew.example.jp/", false},
    {"three slashes", u"https:///renew.example.jp/", false},
    {"backslashes after the scheme", u"https:\\\\renew.example.jp/", false},
    {"slash and backslash after the scheme", u"https:/\\renew.example.jp/", false},
    {"backslash ending the host", u"https://renew.example.jp\\@evil.jp/", false},
    {"backslash in the host", u"https://renew.exa\\mple.jp/", false},
    {"user information", u"https://user@renew.example.jp/", false},
    {"listed host as user", u"https://renew.example.jp@evil.jp/", false},
    {"listed host as user and password", u"https://renew.example.jp:443@evil.jp/", false},
    {"empty user information", u"https://@renew.example.jp/", false},
    {"percent-encoded dot", u"https://renew%2eexample.jp/", false},
    {"percent-encoded letter", u"https://%72enew.example.jp/", false},
    {"trailing dot", u"https://renew.example.jp./", false},
    {"leading dot", u"https://.renew.example.jp/", false},
    {"empty label", u"https://renew..example.jp/", false},
    {"empty host", u"https:///", false},
    {"empty host with a port", u"https://:443/", false},
    {"host with a suffix", u"https://renew.example.jp.evil.jp/", false},
    {"host with a prefix", u"https://evil-renew.example.jp/", false},
    {"host glued to a prefix", u"https://xrenew.example.jp/", false},
    {"parent domain", u"https://example.jp/", false},
    {"other subdomain", u"https://www.example.jp/", false},
    {"underscore", u"https://renew_example.jp/", false},
    {"full-width dot", u"https://renew\u3002example.jp/", false},
    {"full-width letters", u"https://\uff52enew.example.jp/", false},
    {"Kelvin sign for k", u"https://\u212aorvel.corp.example.jp/", false},
    {"long s for s", u"https://renew.example.jp\u017f/", false},
    {"leading space", u" https://renew.example.jp/", false},
    {"trailing space", u"https://renew.example.jp/ ", false},
    {"trailing newline", u"https://renew.example.jp/\n", false},
    {"tab in the host", u"https://renew.exam\tple.jp/", false},
    {"carriage return in the path", u"https://renew.example.jp/a\rb", false},
    {"NUL in the path", std::u16string_view(u"https://renew.example.jp/a\0b", 28), false},
    {"DEL in the path", u"https://renew.example.jp/\x7f", false},
    {"IPv6 literal", u"https://[::1]/", false},
    {"relative URL", u"//renew.example.jp/", false},
    {"no scheme", u"renew.example.jp", false},
    {"empty", u"", false},
    // Wildcard below corp.example.jp
    {"one level below the wildcard", u"https://a.corp.example.jp/", true},
    {"two levels below the wildcard", u"https://a.b.corp.example.jp/", true},
    {"hyphenated label below the wildcard", u"https://-a-.corp.example.jp/", true},
    {"upper case below the wildcard", u"https://A.CORP.example.jp/", true},
    {"the wildcard's own domain", u"https://corp.example.jp/", false},
    {"glued to the wildcard's domain", u"https://acorp.example.jp/", false},
    {"empty label below the wildcard", u"https://.corp.example.jp/", false},
    {"empty inner label below the wildcard", u"https://a..corp.example.jp/", false},
    {"wildcard domain as a prefix", u"https://a.corp.example.jp.evil.jp/", false},
    {"wildcard with http", u"http://a.corp.example.jp/", false},
    {"wildcard on another port", u"https://a.corp.example.jp:8443/", false},
    {"punycode below the wildcard", u"https://xn--bcher-kva.corp.example.jp/", false},
    {"upper-case punycode below the wildcard", u"https://a.XN--zz.corp.example.jp/", false},
    {"xn without hyphens below the wildcard", u"https://xnbcher.corp.example.jp/", true},
    // Port and IDN entries
    {"listed port", u"http://intra.example.jp:8080/", true},
    {"listed port with leading zeros", u"http://intra.example.jp:08080/", true},
    {"listed host on the default port", u"http://intra.example.jp/", false},
    {"listed host and port with https", u"https://intra.example.jp:8080/", false},
    {"IDN in its xn-- form", u"https://xn--bcher-kva.example.jp/", true},
    {"IDN in upper case", u"https://XN--BCHER-KVA.example.jp/", true},
    {"IDN in Unicode", u"https://b\u00fccher.example.jp/", false},
    // Addresses
    {"listed address", u"http://192.0.2.10/", true},
    {"listed address, explicit port", u"http://192.0.2.10:80/", true},
    {"address with a leading zero", u"http://192.0.2.010/", false},
    {"address in hexadecimal", u"http://0xc0.0.2.10/", false},
    {"address as one number", u"http://3221226010/", false},
    {"address in three parts", u"http://192.0.522/", false},
    {"address with a trailing dot", u"http://192.0.2.10./", false},
    {"address part above 255", u"http://192.0.2.266/", false},
    {"address with five parts", u"http://1.192.0.2.10/", false},
    {"name ending in a number", u"http://intra.example.123:8080/", false},
    {"name ending in 0x", u"http://intra.example.0x:8080/", false},
};

INSTANTIATE_TEST_SUITE_P(Table, DocumentUrl, ::testing::ValuesIn(kUrlCases),
                         [](const ::testing::TestParamInfo<UrlCase>& info) {
                           return testing_support::caseNameFrom(info.param.what);
                         });

TEST(DocumentUrl, EmptyListAllowsNothing) {
  EXPECT_FALSE(korvel::isUrlAllowed(u"https://renew.example.jp/", ""));
}

TEST(DocumentUrl, BadEntriesNeverMatch) {
  const std::string_view list = "https://Renew.example.jp;https://renew.example.jp/;;https://x.jp:0;https://*.192.0.2.10";
  for (const std::u16string_view url :
       {u"https://renew.example.jp/", u"https://x.jp:0/", u"https://1.192.0.2.10/", u"https://x.jp/"}) {
    EXPECT_FALSE(korvel::isUrlAllowed(url, list));
  }
}

TEST(DocumentUrl, GivesTheAllowingEntry) {
  EXPECT_EQ(korvel::allowingOrigin(u"https://a.b.corp.example.jp:443/x", kList),
            std::optional<std::string_view>("https://*.corp.example.jp"));
  EXPECT_EQ(korvel::allowingOrigin(u"https://evil.jp/", kList), std::nullopt);
}

}  // namespace
