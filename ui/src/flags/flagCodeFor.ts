import { countryCodes } from "./countryCodes";
import { countryNameTable } from "./countryNameTable";

const regionalA = 0x1f1e6;
const regionalZ = regionalA + 25;
const isRegional = (codePoint: number | undefined) => codePoint !== undefined && codePoint >= regionalA && codePoint <= regionalZ;
const letterOf = (codePoint: number) => String.fromCharCode(0x61 + codePoint - regionalA);

const bracketed = /\[([A-Za-z]{2})\]/;
const leading = /^([A-Za-z]{2})\s*[-|:]/;

/** The first adjacent pair of regional indicator symbols (a flag emoji), whatever two letters it spells. */
function flagEmojiCode(name: string): string | null {
  for (let i = 0; i < name.length; i += 1) {
    const first = name.codePointAt(i);
    if (!isRegional(first)) continue;
    const second = name.codePointAt(i + 2);
    if (isRegional(second)) return letterOf(first as number) + letterOf(second as number);
  }
  return null;
}

function memberCode(match: RegExpExecArray | null): string | null {
  const code = match?.[1]?.toLowerCase();
  return code !== undefined && countryCodes.has(code) ? code : null;
}

/**
 * Guesses a server's country from its name: a flag emoji, else the first bracketed code, else
 * a leading code before "-", "|" or ":", else a country or city name anywhere in it.
 * Returns a lower-case two-letter code, or null.
 */
export function flagCodeFor(name: string): string | null {
  const fromEmoji = flagEmojiCode(name);
  if (fromEmoji !== null) return fromEmoji;
  const fromBracket = memberCode(bracketed.exec(name));
  if (fromBracket !== null) return fromBracket;
  const fromLeading = memberCode(leading.exec(name));
  if (fromLeading !== null) return fromLeading;
  const lower = name.toLowerCase();
  for (const [key, code] of countryNameTable) if (lower.includes(key)) return code;
  return null;
}
