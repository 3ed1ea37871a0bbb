import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { commandApi } from "../../api/commandApi";
import { Button } from "../../components/Button";
import { SearchInput } from "../../components/SearchInput";
import { useStore } from "../../store/AppStore";
import { translate } from "../../texts/translate";
import { logLineClass, shownLogLines } from "./logLines";

export const logsPollPeriodMs = 1500;

/** Writes `text` to the clipboard; a refused or missing clipboard is ignored. */
function copyToClipboard(text: string): void {
  try {
    void navigator.clipboard?.writeText(text).catch(() => undefined);
  } catch {
    // No clipboard at all (an insecure context, an old engine): nothing to report.
  }
}

/** The running core's output, polled while the page is shown; filter, follow, copy, clear. */
export function LogsPage() {
  void useStore().state.langTick;
  const [lines, setLines] = useState<string[]>([]);
  const [filter, setFilter] = useState("");
  const [autoScroll, setAutoScroll] = useState(true);
  const container = useRef<HTMLDivElement>(null);

  useEffect(() => {
    let stopped = false;
    const poll = () => {
      commandApi.getLogs().then(
        (answer) => {
          if (!stopped) setLines(answer);
        },
        () => undefined,
      );
    };
    poll();
    const timer = setInterval(poll, logsPollPeriodMs);
    return () => {
      stopped = true;
      clearInterval(timer);
    };
  }, []);

  // Each answer replaces the lines, so the view goes back to the end after every poll.
  useLayoutEffect(() => {
    const box = container.current;
    if (autoScroll && box) box.scrollTop = box.scrollHeight;
  }, [lines, autoScroll]);

  const shown = shownLogLines(lines, filter);
  const clear = () => {
    commandApi.clearLogs().then(
      () => setLines([]),
      () => undefined,
    );
  };

  return (
    <div className="logs-page">
      <div className="logs-header">
        <h2>{translate("nav.logs")}</h2>
        <div className="logs-actions">
          <SearchInput className="logs-filter" value={filter} placeholder={translate("logs.filter")} onChange={setFilter} />
          <label className="logs-autoscroll">
            <input type="checkbox" checked={autoScroll} onChange={(event) => setAutoScroll(event.target.checked)} />
            <span>{translate("logs.autoScroll")}</span>
          </label>
          <Button variant="ghost" size="sm" onClick={() => copyToClipboard(shown.join("\n"))}>
            {translate("logs.copy")}
          </Button>
          <Button variant="ghost" size="sm" onClick={clear}>
            {translate("logs.clear")}
          </Button>
        </div>
      </div>
      <div className="logs-container" ref={container}>
        {shown.length === 0 ? (
          <div className="logs-empty">{translate("logs.empty")}</div>
        ) : (
          shown.map((line, index) => {
            const lineClass = logLineClass(line);
            return (
              <div key={index} className={lineClass ? `log-line ${lineClass}` : "log-line"}>
                {line}
              </div>
            );
          })
        )}
      </div>
    </div>
  );
}
