import { useState } from "react";
import { interfaceSettings } from "../config";

const twoLetters = /^[a-z]{2}$/;

/** The image address of a code, or null for anything but two letters a-z (nothing else reaches a URL). */
export function flagImageUrl(code: string): string | null {
  const lower = code.toLowerCase();
  return twoLetters.test(lower) ? `${interfaceSettings.flagImageBaseUrl}/${lower}.svg` : null;
}

/**
 * A round flag image of `code`, or a round badge with the code in capitals ("?" with none)
 * when there is no code or the image did not load. A failed image is not tried again.
 */
export function CountryFlag({ code, size = 20 }: { code: string | null; size?: number }) {
  const [failed, setFailed] = useState(false);
  const source = code === null ? null : flagImageUrl(code);
  if (source === null || failed) {
    return (
      <span className="flag-fallback" style={{ width: size, height: size, fontSize: size * 0.45 }}>
        {code === null ? "?" : code.toUpperCase()}
      </span>
    );
  }
  return (
    <img
      className="flag-icon"
      src={source}
      alt={(code as string).toUpperCase()}
      width={size}
      height={size}
      loading="lazy"
      draggable={false}
      onError={() => setFailed(true)}
    />
  );
}
