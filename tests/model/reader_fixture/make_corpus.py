#!/usr/bin/env python3
"""Writes the texts of the reader's answer fixture: the golden states, the fuzz seeds, the rows
of reader_messages_test.cpp, larger states of many servers, and seeded mutations of them all.
Each text is written as "<length>\n<bytes>". The answers are added by capture_answers.

    make_corpus.py SOURCE_ROOT OUT [--seed N] [--mutations N]
"""
import argparse
import pathlib
import random
import re


def c_literals(source):
    """The texts of the rows of a table of {"text"sv, "message"sv} pairs: every first literal."""
    texts = []
    for match in re.finditer(r'\{("(?:[^"\\]|\\.)*")sv,\s*\n?\s*"(?:[^"\\]|\\.)*"sv\}', source):
        texts.append(decode_c_string(match.group(1)[1:-1]))
    return texts


def decode_c_string(body):
    out = bytearray()
    i = 0
    simple = {'n': 10, 'r': 13, 't': 9, 'b': 8, 'f': 12, 'v': 11, 'a': 7, '"': 34, '\\': 92, "'": 39, '?': 63}
    while i < len(body):
        c = body[i]
        if c != '\\':
            out += c.encode()
            i += 1
            continue
        n = body[i + 1]
        if n in simple:
            out.append(simple[n])
            i += 2
        elif n in '01234567':
            j = i + 1
            while j < len(body) and j < i + 4 and body[j] in '01234567':
                j += 1
            out.append(int(body[i + 1:j], 8) & 0xFF)
            i = j
        elif n == 'x':
            j = i + 2
            while j < len(body) and body[j] in '0123456789abcdefABCDEF':
                j += 1
            out.append(int(body[i + 2:j], 16) & 0xFF)
            i = j
        elif n == 'u':
            out += chr(int(body[i + 2:i + 6], 16)).encode()
            i += 6
        else:
            raise ValueError('escape \\' + n)
    return bytes(out)


TOKENS = [b'{', b'}', b'[', b']', b',', b':', b'"', b'\\', b' ', b'\n', b'\t', b'\r', b'0', b'-', b'.', b'e',
          b'null', b'true', b'false', b'tru', b'1.5', b'-1', b'-0', b'1e999', b'1e-999', b'18446744073709551616',
          b'18446744073709551615', b'-9223372036854775809', b'65536', b'4294967296', b'"servers"', b'"x":0,',
          b'"\\u00e9"', b'"\\ud800"', b'"\\uD83D\\uDE00"', b'"\\n"', b'\\"', b'\x00', b'\xef\xbb\xbf', b'\xc3\xa9',
          b'\xff', b'\xed\xa0\x80', b'"xray"', b'"singbox"', b'{"a":1}', b'[1,2]', b'"light"', b'"none"',
          b'"vless"', b'"tcp"', b'"port"', b'"id"', b'    ', b'\n  ']


def mutate(text, rng):
    data = bytearray(text)
    for _ in range(rng.choice([1, 1, 1, 2, 3])):
        at = rng.randrange(len(data) + 1)
        op = rng.randrange(8)
        if op == 0 and data:  # one byte changed
            at = min(at, len(data) - 1)
            data[at] = rng.choice([rng.randrange(256), ord(rng.choice('{}[],:"\\ 0123456789aenlt\n'))])
        elif op == 1:  # a token inserted
            data[at:at] = rng.choice(TOKENS)
        elif op == 2 and data:  # a range removed
            data[at:at + rng.randrange(1, 24)] = b''
        elif op == 3 and data:  # a range repeated
            size = rng.randrange(1, 64)
            data[at:at] = data[at:at + size]
        elif op == 4:  # cut short
            data = data[:at]
        elif op == 5:  # white space where a value or bracket ends
            ends = [m.end() for m in re.finditer(rb'["\]}el0-9]', bytes(data))]
            if ends:
                where = rng.choice(ends)
                data[where:where] = rng.choice([b' ', b'  ', b'\n', b'\n    ', b'\t', b'\r\n'])
        elif op == 6 and data:  # a value swapped for a token
            m = list(re.finditer(rb':\s*("(?:[^"\\]|\\.)*"|-?[0-9][0-9.eE+-]*|true|false|null)', bytes(data)))
            if m:
                one = rng.choice(m)
                data[one.start(1):one.end(1)] = rng.choice(TOKENS)
        elif op == 7 and data:  # a key duplicated or renamed
            m = list(re.finditer(rb'"([a-z_]+)"\s*:', bytes(data)))
            if m:
                one = rng.choice(m)
                if rng.randrange(2):
                    data[one.start():one.start()] = data[one.start():one.end()] + b'0,'
                else:
                    data[one.start(1):one.end(1)] = rng.choice([b'x', b'servers', b'port', b'id', b'name', b''])
    return bytes(data)


VALUES = [b'null', b'true', b'0', b'-5', b'1.5e3', b'"a\\u00e9\\n"', b'[]', b'{}', b'[1,{"b":[null]}]',
          b'{"servers":[{"x":1}]}', b'18446744073709551616', b'"\\uD83D\\uDE00"']


def gentle(text, rng):
    """Changes a text that reads in ways it still may: white space between tokens, escapes in
    strings, unknown members, members left out."""
    data = bytearray(text)
    for _ in range(rng.choice([1, 2, 3, 4])):
        op = rng.randrange(5)
        if op == 0:
            spots = [m.end() for m in re.finditer(rb'[,:\[{]', bytes(data))] + \
                    [m.start() for m in re.finditer(rb'[\]}]', bytes(data))]
            if spots:
                at = rng.choice(spots)
                data[at:at] = rng.choice([b' ', b'\n', b'\r\n  ', b'\t', b'      '])
        elif op == 1:
            strings = [m for m in re.finditer(rb'"([A-Za-z0-9._ -]+)"', bytes(data))]
            if strings:
                m = rng.choice(strings)
                at = rng.randrange(m.start(1), m.end(1))
                data[at:at + 1] = rng.choice([b'\\u%04x' % data[at], b'\\u%04X' % data[at]])
        elif op == 2:
            opens = [m.end() for m in re.finditer(rb'\{', bytes(data))]
            if opens:
                at = rng.choice(opens)
                data[at:at] = b'"zz_%d": ' % rng.randrange(100) + rng.choice(VALUES) + b','
        elif op == 3:
            members = list(re.finditer(rb'"[a-z_]+":\s*("[^"\\]*"|-?[0-9]+|true|false|null),\s*', bytes(data)))
            if members:
                m = rng.choice(members)
                data[m.start():m.end()] = b''
        else:
            at = rng.randrange(len(data) + 1)
            data[at:at] = rng.choice(TOKENS)
    return bytes(data)


def many_servers(pretty, count):
    """A state of `count` servers made of the sample's own, repeated."""
    start = pretty.index(b'"servers": [') + len(b'"servers": [')
    while pretty[start:start + 1] in b' \n':
        start += 1
    depth, i = 0, start
    elements, begin = [], None
    while True:
        c = pretty[i:i + 1]
        if c == b'"':  # skip strings
            i += 1
            while pretty[i:i + 1] != b'"':
                i += 2 if pretty[i:i + 1] == b'\\' else 1
        elif c in (b'{', b'['):
            if depth == 0:
                begin = i
            depth += 1
        elif c in (b'}', b']'):
            if depth == 0:
                break
            depth -= 1
            if depth == 0:
                elements.append(pretty[begin:i + 1])
        i += 1
    body = b',\n    '.join(elements[k % len(elements)] for k in range(count))
    return pretty[:start] + body + b'\n  ' + pretty[i:]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('root')
    parser.add_argument('out')
    parser.add_argument('--seed', type=int, default=20261218)
    parser.add_argument('--mutations', type=int, default=20000)
    parser.add_argument('--large', type=int, default=16)
    args = parser.parse_args()
    root = pathlib.Path(args.root)
    rng = random.Random(args.seed)

    fixtures = root / 'tests/fixtures/model'
    bases = [p.read_bytes() for p in sorted(fixtures.rglob('*.json'))]
    rows = c_literals((root / 'tests/model/records/reader_messages_test.cpp').read_text())
    if len(rows) != 273:
        raise SystemExit(f'expected 273 rows, found {len(rows)}')
    texts = bases + rows
    small = [t for t in texts if len(t) < 4096]
    # The states that read, cut to two servers each so that the fixture stays small.
    readable = [p.read_bytes() for p in sorted((fixtures / 'seeds').glob('state_*.json'))]
    for name in ('state_golden.json', 'sample_state_36_pretty.json'):
        readable.append(many_servers((fixtures / name).read_bytes(), 2))
    for k in range(args.mutations):
        if k % 4 != 0:
            texts.append(mutate(rng.choice(small), rng))
        else:
            texts.append(gentle(rng.choice(readable), rng))
    # Larger texts: lists long enough to be read in runs, faults early, late and between runs.
    pretty = (fixtures / 'sample_state_36_pretty.json').read_bytes()
    large = many_servers(pretty, 600)
    texts.append(large)
    for _ in range(args.large):
        text = large
        if rng.randrange(4) == 0:
            text = text.replace(b'\n', b'')  # one long line
        texts.append(mutate(text, rng))
    with open(args.out, 'wb') as out:
        for t in texts:
            out.write(b'%d\n' % len(t) + t)
    print(f'{len(texts)} texts, {sum(map(len, texts))} bytes')


if __name__ == '__main__':
    main()
