/** A switch: a hidden checkbox and its slider; `onChange` gets the new state. */
export function Toggle({ checked, onChange, className, label }: { checked: boolean; onChange: (on: boolean) => void; className?: string; label?: string }) {
  return (
    <label className={className ? `toggle ${className}` : "toggle"}>
      <input type="checkbox" checked={checked} aria-label={label} onChange={(event) => onChange(event.target.checked)} />
      <span className="toggle-slider" />
    </label>
  );
}
