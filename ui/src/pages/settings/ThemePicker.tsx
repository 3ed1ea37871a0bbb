import { themeTable } from "../../styles/themes";

/** One card per theme, each drawn in its own theme's colours whatever theme is in use. */
export function ThemePicker({ current, onChange }: { current: string; onChange: (theme: string) => void }) {
  return (
    <div className="theme-grid">
      {themeTable.map((theme) => {
        const active = theme.name === current;
        return (
          <button
            key={theme.name}
            type="button"
            className={active ? "theme-card active" : "theme-card"}
            style={{ background: theme.vars["--bg-primary"], borderColor: active ? theme.vars["--accent"] : theme.vars["--border"] }}
            onClick={() => onChange(theme.name)}
          >
            <div className="theme-preview-accent" style={{ background: theme.vars["--accent"] }} />
            <div className="theme-preview-text" style={{ color: theme.vars["--text-primary"] }}>
              {theme.label}
            </div>
          </button>
        );
      })}
    </div>
  );
}
