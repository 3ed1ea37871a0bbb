export interface RadioOption {
  value: string;
  label: string;
}

/** A row of radio labels; choosing an option that is not current calls `onChoose`. */
export function RadioGroup({ name, options, current, onChoose }: { name: string; options: readonly RadioOption[]; current: string; onChoose: (value: string) => void }) {
  return (
    <div className="core-radio-group">
      {options.map((option) => (
        <label key={option.value} className={option.value === current ? "core-radio active" : "core-radio"}>
          <input
            type="radio"
            name={name}
            value={option.value}
            checked={option.value === current}
            onChange={() => {
              if (option.value !== current) onChoose(option.value);
            }}
          />
          <span>{option.label}</span>
        </label>
      ))}
    </div>
  );
}
