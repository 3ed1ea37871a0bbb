import { textTable } from "./textTable";

let language = "en";

/** The language in force; "en" until the stored settings are loaded. */
export function currentLanguage(): string {
  return language;
}

/** Sets the language in force. Any text is accepted; nothing is redrawn by this alone. */
export function setLanguage(code: string): void {
  language = code;
}

/**
 * The text of `key` in the language in force: the English text where that language has none
 * (or an empty one), and the key itself for a key the table does not hold.
 */
export function translate(key: string): string {
  const row = textTable.get(key);
  if (row === undefined) return key;
  // Only the row's own columns count: a code such as "constructor" must not reach the prototype.
  const text = Object.hasOwn(row, language) ? (row as Record<string, string | undefined>)[language] : undefined;
  return text ? text : row.en;
}
