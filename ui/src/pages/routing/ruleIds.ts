// Rule ids. The page counts up from the time the script was loaded; every id handed out is
// also checked against the rules in hand, since a clock that moved back since an earlier run
// could land on an id the stored rules already use.

let lastRuleId = Date.now();

/** An id from `make` that is not in `taken`; `make` is asked again until it gives one. */
export function unusedId(make: () => string, taken: ReadonlySet<string>): string {
  let id = make();
  while (taken.has(id)) id = make();
  return id;
}

/** The page's next rule id: one more than the last, skipping ids in `taken`. */
export function nextRuleId(taken: ReadonlySet<string> = new Set()): string {
  return unusedId(() => String(++lastRuleId), taken);
}
