// Writes tests/fixtures/proxy/subscription/whatwg_encoding.json: what a WHATWG Encoding Standard
// implementation makes of charset labels and subscription bodies. The C++ body decoder (glibc
// iconv behind our label table) is checked against it.
//
// The reference implementation is @exodus/bytes, which the web interface's test tools already
// install under ui/node_modules (run scripts/install-deps first).
//
//   node tools/whatwg-encoding-fixture.mjs
import { writeFileSync } from 'node:fs'
import { dirname, join } from 'node:path'
import { fileURLToPath } from 'node:url'

const root = join(dirname(fileURLToPath(import.meta.url)), '..')
const lib = join(root, 'ui/node_modules/@exodus/bytes')
const { default: labelTable } = await import(join(lib, 'fallback/encoding.labels.js'))
const { legacyHookDecode, normalizeEncoding } = await import(join(lib, 'encoding.js'))
const { createMultibyteEncoder } = await import(join(lib, 'multi-byte.js'))

const hex = (bytes) => Buffer.from(bytes).toString('hex')
const codePoints = (text) => Array.from(text, (c) => c.codePointAt(0))

// Every label and name, plus spellings a server might send.
const labels = new Set()
for (const [name, aliases] of Object.entries(labelTable)) {
  // "replacement" names an encoding but is none of its labels.
  if (name !== 'replacement') labels.add(name)
  for (const alias of aliases) labels.add(alias)
}
const variants = ['UTF-8', ' utf-8', 'utf-8\t', '\n\f windows-1251 \r', 'Windows-1251', 'KOI8-R', 'Shift_JIS',
  'utf8 ', 'utf-7', 'utf-32', 'latin-1', 'iso-8859-1x', 'x-mac-roman ', '', ' ', 'utf\u00a0-8', 'unicode-1-1-utf-7',
  'ISO-8859-15', 'ibm-866', 'windows-1250\u0000']
const labelRows = [...labels, ...variants].map((label) => [label, normalizeEncoding(label)])
labelRows.push(['replacement', null])

const singleByteNames = Object.keys(labelTable).filter((name) =>
  /^(ibm866|iso-8859-.*|koi8-.|macintosh|windows-.*|x-mac-cyrillic)$/.test(name))
const singleByte = {}
for (const name of singleByteNames) {
  const high = Uint8Array.from({ length: 128 }, (_, i) => 0x80 + i)
  const text = legacyHookDecode(high, name)
  singleByte[name] = codePoints(text)
  if (singleByte[name].length !== 128) throw new Error(`${name}: not one character per byte`)
}

// Whole bodies: [label or null, bytes]. The label is looked up first, utf-8 when it is unknown.
const bodies = []
const add = (label, bytes) => {
  const name = (label === null ? null : normalizeEncoding(label)) ?? 'utf-8'
  bodies.push({ label, hex: hex(bytes), text: legacyHookDecode(Uint8Array.from(bytes), name) })
}
const utf8 = (text) => [...Buffer.from(text, 'utf8')]
const utf16le = (text) => [...Buffer.from(text, 'utf16le')]
const utf16be = (text) => { const b = Buffer.from(text, 'utf16le'); b.swap16(); return [...b] }
const sample = 'vless://id@h:1#Сервер 🚀\n'

add(null, utf8(sample))
add(null, [0xef, 0xbb, 0xbf, ...utf8(sample)])
add('windows-1251', [0xef, 0xbb, 0xbf, ...utf8(sample)])
add('utf-8', [0xff, 0xfe, ...utf16le(sample)])
add('windows-1251', [0xfe, 0xff, ...utf16be(sample)])
add('utf-16le', utf16le(sample))
add('utf-16', utf16le(sample))
add('utf-16be', utf16be(sample))
add('utf-16le', [...utf16le('ab'), 0x41])                 // odd trailing byte
add('utf-16le', [0x3d, 0xd8, 0x41, 0x00])                 // lone high surrogate, then A
add('utf-16le', [0x41, 0x00, 0x00, 0xde])                 // lone low surrogate
add('utf-16be', [0xd8, 0x3d])                             // high surrogate at the end
add('utf-16le', [0xff, 0xfe])                             // nothing but a BOM
add(null, [0xef, 0xbb])                                   // a cut BOM is plain bad UTF-8
add(null, [0x61, 0xc3, 0x28, 0xe2, 0x82, 0xf0, 0x9f, 0x98, 0x61, 0xed, 0xa0, 0x80, 0xc0, 0xaf, 0xff])
add('hz-gb-2312', utf8('anything'))
add('iso-2022-kr', [])
add('iso-2022-kr', [0xef, 0xbb, 0xbf, 0x61])
add('x-user-defined', [0x61, 0x80, 0xff])
add('windows-1252', [0x80, 0x81, 0x8d, 0x8f, 0x90, 0x9d, 0x9f, 0xa0, 0xff])
add('latin1', [0x81, 0xe9, 0x8e])
add('us-ascii', [0x41, 0xe9, 0x80])
add('windows-1251', [0xcf, 0xf0, 0xe8, 0xe2, 0xe5, 0xf2, 0x98, 0x0a])
add('koi8-u', [0xae, 0xbe, 0xf0, 0xd2, 0xc9, 0xd7, 0xc5, 0xd4])
add('windows-1253', [0xaa, 0xd2, 0xff, 0xe1])
add('shift_jis', [0x82, 0x41, 0x82])                      // bad trail byte, lead cut off at the end
add('euc-kr', [0xb0, 0x41, 0xb0, 0xa1])
add('big5', [0xa4, 0x40, 0xff, 0x61])
add('gbk', [0x80, 0x61])
for (const [name, text] of [
  ['gbk', '中文订阅 €'], ['gb18030', '中文订阅 €😀'], ['big5', '繁體訂閱'], ['euc-jp', '日本語の購読'],
  ['iso-2022-jp', 'abc日本語ｶﾀｶﾅdef'], ['shift_jis', '日本語の購読ｶﾀｶﾅ'], ['euc-kr', '한국어 구독'],
]) {
  add(name, [...createMultibyteEncoder(name)(text)])
}

const out = join(root, 'tests/fixtures/proxy/subscription/whatwg_encoding.json')
writeFileSync(out, JSON.stringify({ labels: labelRows, single_byte: singleByte, bodies }, null, 1) + '\n')
console.log(`wrote ${labelRows.length} labels, ${singleByteNames.length} single-byte tables, ${bodies.length} bodies`)
