// Reads command arguments the way the back end's dispatcher does, with its messages.

/** What a JSON value is, in the JSON reader's words. */
export function describeValue(value: unknown): string {
  if (value === null) return "null";
  if (typeof value === "boolean") return `boolean \`${value}\``;
  if (typeof value === "number") return Number.isInteger(value) ? `integer \`${value}\`` : `floating point \`${value}\``;
  if (typeof value === "string") return `string ${JSON.stringify(value)}`;
  if (Array.isArray(value)) return "sequence";
  return "map";
}

export type ValueReader<T> = (value: unknown) => T;

export const readString: ValueReader<string> = (value) => {
  if (typeof value !== "string") throw `invalid type: ${describeValue(value)}, expected a string`;
  return value;
};

export const readBoolean: ValueReader<boolean> = (value) => {
  if (typeof value !== "boolean") throw `invalid type: ${describeValue(value)}, expected a boolean`;
  return value;
};

export const readU16: ValueReader<number> = (value) => {
  if (typeof value === "number" && Number.isInteger(value)) {
    if (value < 0 || value > 65535) throw `invalid value: integer \`${value}\`, expected u16`;
    return value;
  }
  throw `invalid type: ${describeValue(value)}, expected u16`;
};

export function readVariant<T extends string>(enumName: string, variants: readonly T[]): ValueReader<T> {
  const expected =
    variants.length === 2
      ? `\`${variants[0]}\` or \`${variants[1]}\``
      : "one of " + variants.map((variant) => `\`${variant}\``).join(", ");
  const check = (text: string): T => {
    if (!(variants as readonly string[]).includes(text)) throw `unknown variant \`${text}\`, expected ${expected}`;
    return text as T;
  };
  return (value) => {
    if (typeof value === "string") return check(value);
    if (value !== null && typeof value === "object" && !Array.isArray(value)) {
      const entries = Object.entries(value);
      if (entries.length === 1 && entries[0]?.[1] === null) return check(entries[0][0]);
    }
    throw `invalid type: ${describeValue(value)}, expected enum ${enumName}`;
  };
}

export interface FieldDescriptor {
  key: string;
  read: ValueReader<unknown>;
  /** Absent from the descriptor: the field is required. */
  defaultValue?: () => unknown;
}

/** A record in object or array form; of several faults the first key in byte order is named. */
export function readRecord<T>(name: string, fields: readonly FieldDescriptor[]): ValueReader<T> {
  return (value) => {
    const result: Record<string, unknown> = {};
    if (Array.isArray(value)) {
      if (value.length > fields.length) throw `invalid length ${value.length}, expected fewer elements in array`;
      fields.forEach((field, position) => {
        if (position < value.length) result[field.key] = field.read(value[position]);
        else if (field.defaultValue) result[field.key] = field.defaultValue();
        else {
          const count = fields.length === 1 ? "1 element" : `${fields.length} elements`;
          throw `invalid length ${position}, expected struct ${name} with ${count}`;
        }
      });
      return result as T;
    }
    if (value === null || typeof value !== "object") throw `invalid type: ${describeValue(value)}, expected struct ${name}`;
    const members = value as Record<string, unknown>;
    for (const key of Object.keys(members).sort()) {
      const field = fields.find((candidate) => candidate.key === key);
      if (field) result[key] = field.read(members[key]);
    }
    const ordered: Record<string, unknown> = {};
    for (const field of fields) {
      if (field.key in result) ordered[field.key] = result[field.key];
      else if (field.defaultValue) ordered[field.key] = field.defaultValue();
      else throw `missing field \`${field.key}\``;
    }
    return ordered as T;
  };
}

export function readList<T>(element: ValueReader<T>): ValueReader<T[]> {
  return (value) => {
    if (!Array.isArray(value)) throw `invalid type: ${describeValue(value)}, expected a sequence`;
    return value.map(element);
  };
}

/**
 * Takes one argument out of a call's argument object: a missing key and a value of the wrong
 * form both reject the call with the dispatcher's "invalid args" message.
 */
export function readArgument<T>(command: string, args: Record<string, unknown>, key: string, read: ValueReader<T>): T {
  const outer = `invalid args \`${key}\` for command \`${command}\`: `;
  if (!Object.hasOwn(args, key)) throw outer + `command ${command} missing required key ${key}`;
  try {
    return read(args[key]);
  } catch (message) {
    throw outer + String(message);
  }
}

/** The one optional argument: absent and null both mean none. */
export function readOptionalArgument<T>(
  command: string,
  args: Record<string, unknown>,
  key: string,
  read: ValueReader<T>,
): T | null {
  if (!Object.hasOwn(args, key) || args[key] === null) return null;
  return readArgument(command, args, key, read);
}
