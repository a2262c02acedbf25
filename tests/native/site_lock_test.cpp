#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "control/text/origin_setting.h"
#include "control/text/site_lock.h"
#include "tests/support/test_names.h"

namespace {

std::string readFile(const char* path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The build machine's Public Suffix List, which configuring reads too.
const korvel::PublicSuffixRules& publicSuffixes() {
  static const korvel::PublicSuffixRules rules = korvel::readPublicSuffixList(readFile(KORVEL_PUBLIC_SUFFIX_LIST));
  return rules;
}

// The same table cmake/AllowedOrigins.cmake and the extension's rule are
// checked against at test time.
TEST(AllowedOriginsSetting, ReadsAsTheSharedTableSays) {
  ASSERT_GT(publicSuffixes().size(), 5000u) << KORVEL_PUBLIC_SUFFIX_LIST;
  std::ifstream table(KORVEL_ORIGIN_TABLE);
  ASSERT_TRUE(table) << KORVEL_ORIGIN_TABLE;
  std::string line;
  int cases = 0;
  while (std::getline(table, line)) {
    if (line.empty() || line[0] == '#') continue;
    ++cases;
    korvel::OriginPolicy policy{publicSuffixes(), false};
    if (line.compare(0, 11, "allow-http ") == 0) {
      policy.allowHttp = true;
      line.erase(0, 11);
    }
    size_t expected = 0;
    std::string reason;
    std::string list;
    std::string message;
    if (line == "ok") {
    } else if (line.compare(0, 3, "ok ") == 0) {
      list = line.substr(3);
    } else if (line.compare(0, 5, "says ") == 0) {
      const size_t arrow = line.find(" => ");
      ASSERT_NE(arrow, std::string::npos) << line;
      list = line.substr(5, arrow - 5);
      message = line.substr(arrow + 4);
    } else {
      ASSERT_EQ(line.compare(0, 4, "bad "), 0) << line;
      const size_t space = line.find(' ', 4);
      const size_t reasonEnd = line.find(' ', space + 1);
      ASSERT_NE(reasonEnd, std::string::npos) << line;
      expected = std::stoul(line.substr(4, space - 4));
      reason = line.substr(space + 1, reasonEnd - space - 1);
      list = line.substr(reasonEnd + 1);
    }
    const std::optional<korvel::BadOrigin> bad = korvel::firstBadOrigin(list, policy);
    if (!message.empty()) {
      ASSERT_TRUE(bad.has_value()) << line;
      EXPECT_EQ(korvel::describeBadOrigin(*bad), message);
      continue;
    }
    EXPECT_EQ(bad ? bad->position : 0, expected) << "list \"" << list << "\" allowHttp " << policy.allowHttp;
    EXPECT_EQ(bad ? korvel::reasonName(bad->reason) : "", reason) << "list \"" << list << "\"";
  }
  EXPECT_GT(cases, 50);
}

TEST(AllowedOriginsSetting, NamesTheBadEntryItself) {
  const korvel::OriginPolicy policy{publicSuffixes(), false};
  const std::string_view list = "https://a.jp;https://b.jp:0;https://c.jp/";
  const std::optional<korvel::BadOrigin> bad = korvel::firstBadOrigin(list, policy);
  ASSERT_TRUE(bad.has_value());
  EXPECT_EQ(bad->entry, "https://b.jp:0");
  EXPECT_EQ(bad->entry.data(), list.data() + 13);
  const std::optional<korvel::BadOrigin> empty = korvel::firstBadOrigin("https://a.jp;;https://b.jp", policy);
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->entry.empty());
  EXPECT_EQ(korvel::describeBadOrigin(*empty), "entry 2 \"\" is not an allowed origin: an empty entry");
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

// The build's own list is one its configuring accepted (the default is empty).
TEST(AllowedOriginsSetting, BuiltListIsAccepted) {
  const korvel::OriginPolicy policy{publicSuffixes(), KORVEL_BUILD_ALLOWS_HTTP != 0};
  EXPECT_FALSE(korvel::firstBadOrigin(korvel::kAllowedOrigins, policy));
}

// The reading of the list's format, on a small list of its own.
TEST(PublicSuffixList, ReadsRulesUpToWhiteSpace) {
  const korvel::PublicSuffixRules rules = korvel::readPublicSuffixList(
      "\xEF\xBB\xBF// comment line\n"
      "jp\n"
      "co.jp trailing words are ignored\n"
      "*.ck\r\n"
      "!www.ck\t// note\n"
      "\n"
      "  indented.jp\n"
      "// ===BEGIN PRIVATE DOMAINS===\n"
      "github.io");
  ASSERT_EQ(rules.size(), 5u);
  EXPECT_EQ(korvel::ruleText(rules[0]), "jp");
  EXPECT_EQ(korvel::ruleText(rules[1]), "co.jp");
  EXPECT_EQ(rules[2].kind, korvel::PublicSuffixRule::Kind::wildcard);
  EXPECT_EQ(rules[2].domain, "ck");
  EXPECT_EQ(rules[3].kind, korvel::PublicSuffixRule::Kind::exception);
  EXPECT_EQ(korvel::ruleText(rules[3]), "!www.ck");
  EXPECT_EQ(korvel::ruleText(rules[4]), "github.io");
}

TEST(PublicSuffixList, WildcardAndExceptionRules) {
  const korvel::PublicSuffixRules rules = korvel::readPublicSuffixList("jp\nco.jp\n*.ck\n!www.ck\n*.kobe.jp\n!city.kobe.jp\n");
  const auto ruleOf = [&rules](std::string_view domain) {
    const std::optional<korvel::PublicSuffixRule> rule = korvel::publicSuffixRuleOf(domain, rules);
    return rule ? korvel::ruleText(*rule) : std::string("-");
  };
  EXPECT_EQ(ruleOf("jp"), "jp");
  EXPECT_EQ(ruleOf("co.jp"), "co.jp");
  EXPECT_EQ(ruleOf("example.co.jp"), "-");
  EXPECT_EQ(ruleOf("ck"), "-");  // only the list's implicit "*"
  EXPECT_EQ(ruleOf("a.ck"), "*.ck");
  EXPECT_EQ(ruleOf("www.ck"), "-");
  EXPECT_EQ(ruleOf("a.www.ck"), "-");
  EXPECT_EQ(ruleOf("b.a.ck"), "-");
  EXPECT_EQ(ruleOf("kobe.jp"), "-");
  EXPECT_EQ(ruleOf("chuo.kobe.jp"), "*.kobe.jp");
  EXPECT_EQ(ruleOf("city.kobe.jp"), "-");
  const auto below = [&rules](std::string_view domain) {
    const std::optional<korvel::PublicSuffixRule> rule = korvel::publicSuffixRuleBelow(domain, rules);
    return rule ? korvel::ruleText(*rule) : std::string("-");
  };
  EXPECT_EQ(below("jp"), "co.jp");
  EXPECT_EQ(below("kobe.jp"), "*.kobe.jp");
  EXPECT_EQ(below("city.kobe.jp"), "-");
  EXPECT_EQ(below("ck"), "*.ck");
  EXPECT_EQ(below("www.ck"), "-");
  EXPECT_EQ(below("o.jp"), "-");  // "co.jp" ends in "o.jp" but is not below it
}

TEST(PublicSuffixList, DecodesPunycodeLabels) {
  EXPECT_EQ(korvel::unicodeDomainOf("xn--wgv71a.jp"), std::optional<std::string>("\u65e5\u672c.jp"));
  EXPECT_EQ(korvel::unicodeDomainOf("xn--bcher-kva.example.jp"), std::optional<std::string>("b\u00fccher.example.jp"));
  EXPECT_EQ(korvel::unicodeDomainOf("xn--j1aef.xn--p1acf"), std::optional<std::string>("\u043a\u043e\u043c.\u0440\u0443\u0441"));
  EXPECT_EQ(korvel::unicodeDomainOf("renew.example.jp"), std::optional<std::string>("renew.example.jp"));
  // U+1F600 (four UTF-8 bytes), from Node's url.domainToASCII.
  EXPECT_EQ(korvel::unicodeDomainOf("xn--e28h.jp"), std::optional<std::string>("\xF0\x9F\x98\x80.jp"));
  for (const std::string_view bad : {"xn--zz.jp", "a.xn--", "xn---", "xn--99999999999999.jp"}) {
    std::string_view label;
    EXPECT_EQ(korvel::unicodeDomainOf(bad, &label), std::nullopt) << bad;
    EXPECT_EQ(label.substr(0, 4), "xn--") << bad;
  }
}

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
