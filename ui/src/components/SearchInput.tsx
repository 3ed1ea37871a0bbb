/** The text box that filters a list as the user types; `onChange` gets the new text. */
export function SearchInput({ value, onChange, placeholder, className }: { value: string; onChange: (text: string) => void; placeholder: string; className?: string }) {
  return (
    <input
      className={className ? `search-input ${className}` : "search-input"}
      type="text"
      value={value}
      placeholder={placeholder}
      onChange={(event) => onChange(event.target.value)}
    />
  );
}
