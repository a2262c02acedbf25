// The extension's origin rule (extension/origin-rule.js) against the site
// lock's own tables, and against site_lock_decide (the C++ rule) on the
// differential test's generated corpus.
//   node --test origin-rule-test.js            (tables only)
//   KORVEL_SITE_LOCK_DECIDE=PATH node --test origin-rule-test.js
'use strict';
const assert = require('assert');
const fs = require('fs');
const path = require('path');
const test = require('node:test');

const root = path.resolve(__dirname, '../..');
const rule = require(path.join(root, 'extension/origin-rule.js'));

// The list and URL table of tests/native/site_lock_test.cpp.
const LIST = 'https://renew.example.jp;https://*.corp.example.jp;http://intra.example.jp:8080;' +
             'https://xn--bcher-kva.example.jp;http://192.0.2.10';
const URL_CASES = [
  [true, "exact host", "https://renew.example.jp/"],
  [true, "no path", "https://renew.example.jp"],
  [true, "path, query and fragment", "https://renew.example.jp/renew/a.html?x=1&y=@evil.jp#top"],
  [true, "query right after the host", "https://renew.example.jp?x"],
  [true, "fragment right after the host", "https://renew.example.jp#x"],
  [true, "upper-case host", "https://RENEW.Example.JP/"],
  [true, "upper-case scheme", "HTTPS://renew.example.jp/"],
  [true, "explicit default port", "https://renew.example.jp:443/"],
  [true, "port with leading zeros", "https://renew.example.jp:0443/"],
  [true, "backslash in the path", "https://renew.example.jp/a\\b"],
  [true, "non-ASCII in the path", "https://renew.example.jp/\u66f4\u65b0"],
  [false, "other port", "https://renew.example.jp:8443/"],
  [false, "port 0", "https://renew.example.jp:0/"],
  [false, "port above 65535", "https://renew.example.jp:65536/"],
  [false, "port 443 plus 65536", "https://renew.example.jp:65979/"],
  [false, "very long port", "https://renew.example.jp:00000000000000000000000000443000/"],
  [false, "empty port", "https://renew.example.jp:/"],
  [false, "port with a sign", "https://renew.example.jp:+443/"],
  [false, "two ports", "https://renew.example.jp:443:443/"],
  [false, "other scheme", "http://renew.example.jp/"],
  [false, "https on the http port", "https://renew.example.jp:80/"],
  [false, "ftp", "ftp://renew.example.jp/"],
  [false, "scheme with a suffix", "httpsx://renew.example.jp/"],
  [false, "javascript", "javascript://renew.example.jp/%0aalert(1)"],
  [false, "one slash", "https:/renew.example.jp/"],
  [false, "no slashes", "https:renew.example.jp/"],
  [false, "three slashes", "https:///renew.example.jp/"],
  [false, "backslashes after the scheme", "https:\\\\renew.example.jp/"],
  [false, "slash and backslash after the scheme", "https:/\\renew.example.jp/"],
  [false, "backslash ending the host", "https://renew.example.jp\\@evil.jp/"],
  [false, "backslash in the host", "https://renew.exa\\mple.jp/"],
  [false, "user information", "https://user@renew.example.jp/"],
  [false, "listed host as user", "https://renew.example.jp@evil.jp/"],
  [false, "listed host as user and password", "https://renew.example.jp:443@evil.jp/"],
  [false, "empty user information", "https://@renew.example.jp/"],
  [false, "percent-encoded dot", "https://renew%2eexample.jp/"],
  [false, "percent-encoded letter", "https://%72enew.example.jp/"],
  [false, "trailing dot", "https://renew.example.jp./"],
  [false, "leading dot", "https://.renew.example.jp/"],
  [false, "empty label", "https://renew..example.jp/"],
  [false, "empty host", "https:///"],
  [false, "empty host with a port", "https://:443/"],
  [false, "host with a suffix", "https://renew.example.jp.evil.jp/"],
  [false, "host with a prefix", "https://evil-renew.example.jp/"],
  [false, "host glued to a prefix", "https://xrenew.example.jp/"],
  [false, "parent domain", "https://example.jp/"],
  [false, "other subdomain", "https://www.example.jp/"],
  [false, "underscore", "https://renew_example.jp/"],
  [false, "full-width dot", "https://renew\u3002example.jp/"],
  [false, "full-width letters", "https://\uff52enew.example.jp/"],
  [false, "Kelvin sign for k", "https://\u212aorvel.corp.example.jp/"],
  [false, "long s for s", "https://renew.example.jp\u017f/"],
  [false, "leading space", " https://renew.example.jp/"],
  [false, "trailing space", "https://renew.example.jp/ "],
  [false, "trailing newline", "https://renew.example.jp/\n"],
  [false, "tab in the host", "https://renew.exam\tple.jp/"],
  [false, "carriage return in the path", "https://renew.example.jp/a\rb"],
  [false, "NUL in the path", "https://renew.example.jp/a\u0000b"],
  [false, "DEL in the path", "https://renew.example.jp/\x7f"],
  [false, "IPv6 literal", "https://[::1]/"],
  [false, "relative URL", "//renew.example.jp/"],
  [false, "no scheme", "renew.example.jp"],
  [false, "empty", ""],
  // Wildcard below corp.example.jp
  [true, "one level below the wildcard", "https://a.corp.example.jp/"],
  [true, "two levels below the wildcard", "https://a.b.corp.example.jp/"],
  [true, "hyphenated label below the wildcard", "https://-a-.corp.example.jp/"],
  [true, "upper case below the wildcard", "https://A.CORP.example.jp/"],
  [false, "the wildcard's own domain", "https://corp.example.jp/"],
  [false, "glued to the wildcard's domain", "https://acorp.example.jp/"],
  [false, "empty label below the wildcard", "https://.corp.example.jp/"],
  [false, "empty inner label below the wildcard", "https://a..corp.example.jp/"],
  [false, "wildcard domain as a prefix", "https://a.corp.example.jp.evil.jp/"],
  [false, "wildcard with http", "http://a.corp.example.jp/"],
  [false, "wildcard on another port", "https://a.corp.example.jp:8443/"],
  [false, "punycode below the wildcard", "https://xn--bcher-kva.corp.example.jp/"],
  [false, "upper-case punycode below the wildcard", "https://a.XN--zz.corp.example.jp/"],
  [true, "xn without hyphens below the wildcard", "https://xnbcher.corp.example.jp/"],
  // Port and IDN entries
  [true, "listed port", "http://intra.example.jp:8080/"],
  [true, "listed port with leading zeros", "http://intra.example.jp:08080/"],
  [false, "listed host on the default port", "http://intra.example.jp/"],
  [false, "listed host and port with https", "https://intra.example.jp:8080/"],
  [true, "IDN in its xn-- form", "https://xn--bcher-kva.example.jp/"],
  [true, "IDN in upper case", "https://XN--BCHER-KVA.example.jp/"],
  [false, "IDN in Unicode", "https://b\u00fccher.example.jp/"],
  // Addresses
  [true, "listed address", "http://192.0.2.10/"],
  [true, "listed address, explicit port", "http://192.0.2.10:80/"],
  [false, "address with a leading zero", "http://192.0.2.010/"],
  [false, "address in hexadecimal", "http://0xc0.0.2.10/"],
  [false, "address as one number", "http://3221226010/"],
  [false, "address in three parts", "http://192.0.522/"],
  [false, "address with a trailing dot", "http://192.0.2.10./"],
  [false, "address part above 255", "http://192.0.2.266/"],
  [false, "address with five parts", "http://1.192.0.2.10/"],
  [false, "name ending in a number", "http://intra.example.123:8080/"],
  [false, "name ending in 0x", "http://intra.example.0x:8080/"],
];

// The build machine's Public Suffix List, which configuring reads too.
const SUFFIX_LIST = process.env.KORVEL_PUBLIC_SUFFIX_LIST || '/usr/share/publicsuffix/public_suffix_list.dat';
const publicSuffixes = rule.readPublicSuffixList(fs.readFileSync(SUFFIX_LIST, 'utf8'));

test('setting values read as tests/native/allowed_origins_table.txt says', () => {
  const table = fs.readFileSync(path.join(root, 'tests/native/allowed_origins_table.txt'), 'utf8');
  let cases = 0;
  for (let line of table.split('\n')) {
    if (line === '' || line.startsWith('#')) continue;
    ++cases;
    const allowHttp = line.startsWith('allow-http ');
    if (allowHttp) line = line.slice('allow-http '.length);
    const policy = { publicSuffixes, allowHttp };
    const says = /^says (.*?) => (.*)$/.exec(line);
    if (says) {
      const bad = rule.firstBadOrigin(says[1], policy);
      assert.strictEqual(bad && bad.message, says[2]);
      continue;
    }
    const match = /^(?:ok(?: (.*))?|bad ([0-9]+) ([a-z-]+) (.*))$/.exec(line);
    assert.ok(match, `table line ${line}`);
    const list = match[2] === undefined ? (match[1] || '') : match[4];
    const expected = match[2] === undefined ? [0, ''] : [Number(match[2]), match[3]];
    const bad = rule.firstBadOrigin(list, policy);
    assert.deepStrictEqual(bad ? [bad.position, bad.reason] : [0, ''], expected,
                           `list "${list}" allowHttp ${allowHttp}: ${bad && bad.message}`);
  }
  assert.ok(cases > 50);
});

test('the Public Suffix List reads as the file has it', () => {
  assert.ok(publicSuffixes.length > 5000);
  const texts = new Set(publicSuffixes.map((each) => (each.kind === 'wildcard' ? '*.' : each.kind === 'exception' ? '!' : '') + each.domain));
  for (const each of ['jp', 'co.jp', '*.ck', '!www.ck', 'github.io', '\u516c\u53f8.cn']) assert.ok(texts.has(each), each);
});

// Every internationalized rule of the list, written in xn-- form by Node's
// own IDNA code, decodes back to the rule.
test('punycode labels decode to the list\'s UTF-8 rules', () => {
  const url = require('url');
  let idn = 0;
  for (const each of publicSuffixes) {
    if (/^[\x00-\x7f]*$/.test(each.domain)) continue;
    ++idn;
    const ascii = url.domainToASCII(each.domain);
    assert.ok(ascii !== '', each.domain);
    assert.deepStrictEqual(rule.unicodeDomainOf(ascii), { domain: each.domain }, ascii);
  }
  assert.ok(idn > 100, `${idn} internationalized rules`);
  for (const bad of ['xn--zz.jp', 'a.xn--', 'xn---', 'xn--99999999999999.jp']) {
    assert.ok(rule.unicodeDomainOf(bad).badLabel.startsWith('xn--'), bad);
  }
});

test('a wildcard entry needs the Public Suffix List', () => {
  assert.throws(() => rule.firstBadOrigin('https://*.example.jp', { allowHttp: false }));
  assert.strictEqual(rule.firstBadOrigin('https://renew.example.jp', { allowHttp: false }), null);
});

test('document URLs are allowed only for listed origins', async (t) => {
  for (const [allowed, what, url] of URL_CASES) {
    await t.test(what, () => assert.strictEqual(rule.isUrlAllowed(url, LIST), allowed, url));
  }
});

test('origins as a browser gives them (sender.origin)', () => {
  const list = 'http://127.0.0.1:8765;http://*.korvel.localhost:8765';
  const cases = [
    ['http://127.0.0.1:8765', true],
    ['http://a.korvel.localhost:8765', true],
    ['http://a.b.korvel.localhost:8765', true],
    ['http://korvel.localhost:8765', false],   // a Chrome match pattern "*.korvel.localhost" takes it
    ['http://a.korvel.localhost:8766', false],  // a pattern without a port takes it
    ['http://127.0.0.1', false],
    ['https://127.0.0.1:8765', false],
    ['null', false],
    ['chrome-extension://abcdefghijklmnopabcdefghijklmnop', false],
    ['', false],
  ];
  for (const [origin, allowed] of cases) assert.strictEqual(rule.isUrlAllowed(origin, list), allowed, origin);
});

test('an empty list (unlocked build) serves every https origin and nothing else', () => {
  const cases = [
    ['https://renew.example.jp', true],
    ['https://anything.example:8443', true],
    ['http://renew.example.jp', false],
    ['https://user@renew.example.jp', false],
    ['https://renew.example.jp.', false],
    ['null', false],
    [undefined, false],
  ];
  for (const [origin, served] of cases) assert.strictEqual(rule.isOriginServed(origin, ''), served, String(origin));
  assert.strictEqual(rule.isOriginServed('https://evil.jp', LIST), false);
  assert.strictEqual(rule.isOriginServed('https://a.corp.example.jp', LIST), true);
  assert.strictEqual(rule.isUrlAllowed('https://renew.example.jp/', ''), false);
});

test('bad entries never match', () => {
  const list = 'https://Renew.example.jp;https://renew.example.jp/;;https://x.jp:0;https://*.192.0.2.10';
  for (const url of ['https://renew.example.jp/', 'https://x.jp:0/', 'https://1.192.0.2.10/', 'https://x.jp/']) {
    assert.strictEqual(rule.isUrlAllowed(url, list), false, url);
  }
});

test('content-script match patterns of entries', () => {
  const cases = [
    ['https://renew.example.jp', 'https://renew.example.jp/*'],
    ['https://renew.example.jp:443', 'https://renew.example.jp:443/*'],
    ['https://*.example.jp:8443', 'https://*.example.jp:8443/*'],
    ['http://127.0.0.1:8765', 'http://127.0.0.1:8765/*'],
    ['https://xn--bcher-kva.example.jp', 'https://xn--bcher-kva.example.jp/*'],
    ['https://renew.example.jp/', null],
    ['ftp://renew.example.jp', null],
  ];
  for (const [entry, pattern] of cases) assert.strictEqual(rule.matchPattern(entry), pattern, entry);
});

test('decides as site_lock_decide on the differential corpus', { skip: !process.env.KORVEL_SITE_LOCK_DECIDE }, () => {
  const differential = require(path.join(root, 'tests/site-lock/differential.js'));
  const urls = differential.generateCorpus();
  const theirs = differential.decide(path.resolve(process.env.KORVEL_SITE_LOCK_DECIDE), urls);
  const list = differential.LIST.join(';');
  const disagreements = urls.filter((url, i) => rule.isUrlAllowed(url, list) !== theirs[i]);
  assert.deepStrictEqual(disagreements.slice(0, 20), [], `${disagreements.length} of ${urls.length} URLs`);
  assert.ok(theirs.some((allowed) => allowed) && theirs.some((allowed) => !allowed));
});
