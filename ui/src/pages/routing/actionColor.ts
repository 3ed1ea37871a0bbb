const colors: Readonly<Record<string, string>> = {
  proxy: "var(--accent)",
  direct: "var(--success)",
  block: "var(--danger)",
};

/** The colour of an action's badge; none for an action the back end does not know. */
export function actionColor(action: string): string | undefined {
  return Object.hasOwn(colors, action) ? colors[action] : undefined;
}
