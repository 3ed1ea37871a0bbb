import { useState } from "react";
import type { DeviceInfo } from "../../api/types";
import { translate } from "../../texts/translate";

export const copiedFeedbackMs = 1500;

/** Writes to the clipboard without waiting; a missing or refusing clipboard is ignored. */
function writeClipboard(text: string): void {
  void Promise.resolve()
    .then(() => navigator.clipboard.writeText(text))
    .catch(() => undefined);
}

/** The device information sent with subscription requests, with a copy button for the HWID. */
export function DeviceCard({ info }: { info: DeviceInfo }) {
  const [copied, setCopied] = useState(false);

  const copy = () => {
    writeClipboard(info.hwid);
    setCopied(true);
    // Every click has a timer of its own and none is cancelled: the feedback ends 1500 ms
    // after the first click of a quick series.
    setTimeout(() => setCopied(false), copiedFeedbackMs);
  };

  const rows: [string, string][] = [
    [translate("settings.hwidPlatform"), info.platform],
    [translate("settings.hwidOsVersion"), info.os_version],
    [translate("settings.hwidModel"), info.model],
  ];
  return (
    <div className="hwid-card">
      <div className="hwid-row">
        <span className="hwid-label">HWID</span>
        <span className="hwid-value">{info.hwid}</span>
        <button type="button" className="hwid-copy-btn" onClick={copy}>
          {translate(copied ? "settings.hwidCopied" : "settings.hwidCopy")}
        </button>
      </div>
      {rows.map(([label, value]) => (
        <div className="hwid-row" key={label}>
          <span className="hwid-label">{label}</span>
          {value}
        </div>
      ))}
    </div>
  );
}
