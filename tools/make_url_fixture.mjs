// Writes tests/fixtures/proxy/links/url_cases.json: tricky share-link URLs and what Node's
// built-in WHATWG URL makes of them. Our own URL parser is tested against this file.
//
//   node tools/make_url_fixture.mjs            (from the repository root)
//
// Each case records only what the link parsers read: userinfo, host, port, query, fragment
// and the query's form-urlencoded pairs. Node's getters fold "absent" into "", so presence is
// read from the serialized href instead.
import { writeFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { dirname, join } from 'node:path';

const inputs = [
  // Plain links of every scheme.
  'vless://b831381d-6324-4d53-ad4f-8cda48b30811@example.com:443?type=ws&security=tls&path=%2Fws#Main',
  'vmess://eyJhZGQiOiJ4In0=',
  'trojan://secret@trojan.example.org:8443?sni=trojan.example.org#T',
  'hy2://auth@1.2.3.4:443/?obfs=salamander&obfs-password=p%40ss#hy',
  'hysteria2://user:pass@host.example:8443',
  'tuic://uuid:pass@[2001:db8::1]:443?congestion_control=bbr&alpn=h3',
  'ssh://root:p%40ss@10.0.0.1:2222?host_key=ssh-ed25519%20AAAA',
  'wg://cGFzc3dvcmQ%3D@engage.example:51820?reserved=1,2,3',
  'wireguard://abc/def=@host:51820',
  // Userinfo: last "@" ends it, first ":" splits it, its percent-encode set.
  'vless://a@b@c.example:1',
  'vless://a:b@c:d@host:1',
  'vless://a:b:c@host',
  'vless://user:@host',
  'vless://:pass@host',
  'vless://@host',
  'vless://us er@host',
  'vless://u=s;e,r@host',
  'vless://u"s<e>r`{x}|^@host',
  'vless://ü€😀@host',
  'vless://%40%3A%zz@host',
  'vless://a\\b@host',
  'vless://a[b]c@host',
  'ss://YWVzLTI1Ni1nY206cGFzcw==@1.2.3.4:8388/?plugin=obfs-local%3Bobfs%3Dhttp#Name',
  'ss://YWVz+LTI1/Ni1nY@h:1',
  'ss://2022-blake3-aes-256-gcm:YctPZ6U7xPPcU%2Bgp3u%2B0tx%2FtRizJN9K8y%2BuKlW2qjlI%3D@192.168.100.1:8888#Example3',
  // Hosts: case kept, opaque host encoding, forbidden characters, empty hosts.
  'vless://id@Example.COM:443',
  'vless://id@пример.рф:443',
  'vless://id@host%41:1',
  'vless://id@ho%zzst',
  'vless://id@ho st',
  'vless://id@ho<st',
  'vless://id@ho^st',
  'vless://id@ho|st',
  'vless://id@h{o}st!$&\'()*+,;=',
  'vless://id@ho\u007fst',
  'vless://',
  'vless:///path',
  'vless://user@',
  'vless://user@:443',
  'vless://:443',
  'vless://host:',
  'vless://host:#frag',
  // IPv6.
  'vless://id@[::1]:443',
  'vless://id@[0:0:0:0:0:0:0:1]',
  'vless://id@[2001:DB8:0:0:1:0:0:1]',
  'vless://id@[2001:db8::0:1:0:0:1]',
  'vless://id@[1:0:0:2:0:0:0:3]',
  'vless://id@[::ffff:192.168.0.1]',
  'vless://id@[::]',
  'vless://id@[1::]',
  'vless://id@[1:2:3:4:5:6:7:8]',
  'vless://id@[1:2:3:4:5:6:7::]',
  'vless://id@[::1.2.3.4]',
  'vless://id@[1:2:3:4:5:6:1.2.3.4]',
  'vless://id@[::1',
  'vless://id@[1:2:3:4:5:6:7:8:9]',
  'vless://id@[1:2:3:4:5:6:7]',
  'vless://id@[::1::2]',
  'vless://id@[1.2.3.4]',
  'vless://id@[::1.2.3]',
  'vless://id@[::01.2.3.4]',
  'vless://id@[::256.0.0.1]',
  'vless://id@[::1.2.3.4.5]',
  'vless://id@[12345::]',
  'vless://id@[:1]',
  'vless://id@[1:]',
  'vless://id@[::1]x',
  'vless://id@x[::1]',
  'vless://id@[::1]:',
  'vless://id@[::1%25eth0]',
  'vless://id@[]',
  // Ports.
  'vless://id@h:0',
  'vless://id@h:65535',
  'vless://id@h:65536',
  'vless://id@h:00000000000000000000443',
  'vless://id@h:99999999999999999999999',
  'vless://id@h:443abc',
  'vless://id@h:+443',
  'vless://id@h:-1',
  'hy2://id@h:20000-30000',
  'vless://id@h:1:2',
  'ss://m:p@h:8388/',
  'ss://m:p@h:8388/?plugin=x',
  // Fragments.
  'vless://id@h#',
  'vless://id@h#My%20Server',
  'vless://id@h#a b',
  'vless://id@h#a+b',
  'vless://id@h#a#b',
  'vless://id@h#"<`>\'',
  'vless://id@h#🇩🇪 Германия',
  'vless://id@h#%F0%9F%87%A9%F0%9F%87%AA',
  'vless://id@h#%zz%',
  'vless://id@h#\u0001\u007f',
  'vless://id@h?#',
  // Queries and their pairs.
  'vless://id@h?',
  'vless://id@h?a=1&&b=2&',
  'vless://id@h?a',
  'vless://id@h?=x',
  'vless://id@h?a=b=c',
  'vless://id@h?a+b=c+d',
  'vless://id@h?x=%2B&y=+',
  'vless://id@h?x=%zz&y=%4',
  'vless://id@h?x=%E2%82&y=%FF',
  'vless://id@h?x="\'<>`',
  'vless://id@h?q=é&w=😀',
  'vless://id@h?q=a?b',
  'vless://id@h?type=ws&type=grpc',
  'vless://id@h?alpn=h2,,http/1.1&alpn2=h2, http/1.1',
  'vless://id@h?a=%EF%BB%BFx',
  'vless://id@h?%61=%62',
  'vless://id@h/p/a/t/h?x=1',
  'vless://id@h/..%2F?x=1#f',
  // Clean-up of the input: spaces and controls at the ends, tabs and line breaks inside.
  '  vless://id@h:1  ',
  '\u0001vless://id@h\u001f',
  'vl\tess://i\nd@h\r:4\t43?a\n=1#x\ty',
  // Schemes and opaque paths.
  'VLESS://ID@HOST',
  'Ss://m:p@h:1',
  'ss:abc',
  'ss:abc?x=1#y',
  'vless:/path?x',
  'vless:',
  'a+b.c-d://h',
  '1vless://x',
  '://x',
  'vl ess://x',
  'vless',
  '',
  '#x',
];

function record(input) {
  let url;
  try {
    url = new URL(input);
  } catch {
    return { input, ok: false };
  }
  const href = url.href;
  const afterScheme = href.slice(url.protocol.length);
  const hashAt = href.indexOf('#');
  const beforeHash = hashAt < 0 ? href : href.slice(0, hashAt);
  const queryAt = beforeHash.indexOf('?');
  return {
    input,
    ok: true,
    scheme: url.protocol.slice(0, -1),
    username: url.username,
    password: url.password,
    host: afterScheme.startsWith('//') ? url.hostname : null,
    port: url.port === '' ? null : Number(url.port),
    query: queryAt < 0 ? null : beforeHash.slice(queryAt + 1),
    fragment: hashAt < 0 ? null : href.slice(hashAt + 1),
    pairs: [...url.searchParams],
  };
}

const root = join(dirname(fileURLToPath(import.meta.url)), '..');
const out = join(root, 'tests/fixtures/proxy/links/url_cases.json');
const cases = inputs.map(record);
writeFileSync(out, JSON.stringify({ generator: 'tools/make_url_fixture.mjs', node: process.version, cases }, null, 2) + '\n');
console.log(`${cases.length} cases written to ${out}`);
